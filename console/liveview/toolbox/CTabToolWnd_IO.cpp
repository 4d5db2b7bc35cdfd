/*
 * Builds the tree of input or output points for one pane and keeps it in step with the device
 * state. m_S_CreateChildObj makes the tree widget, loads the pictures, fills the tree through
 * m_S_ReloadTree and starts the timer. Each tick runs m_S_RefreshState, which reads shared memory
 * and passes changed points to m_F_b_ShowState. The node vectors tie device, channel and module
 * numbers to tree items: the rebuild writes them and the refresh relies on them, so items and
 * nodes have to be replaced together.
 */
#include "console/liveview/toolbox/CTabToolWnd_IO.h"

#include "base/xml/CXmlObj.h"
#include "console/liveview/toolbox/CToolList.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "gui/toolbox/CTabToolCaptionWnd.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>

namespace IOPaneImpl
{
    // The order is fixed: positions 0 to 2 match vs_nImgCamera, vs_nImgOpen and vs_nImgClose, and
    // m_S_ReloadTree uses 3 and 4 for modules and the root.
    const char *const kInputImages[] = {"camera_16.png", "open_di_16.png", "close_di_16.png", "device_16.png",
                                        "setup_16.png"};
    // The extra picture at position 3 belongs to the switch items and moves the module and root
    // pictures to 4 and 5.
    const char *const kOutputImages[] = {"camera_16.png", "open_do_16.png", "close_do_16.png", "set_16.png",
                                         "device_16.png", "setup_16.png"};
    // Item data role that holds the picture index. Icons can't be compared usefully, so this
    // number is what tells a refresh which state an item shows.
    constexpr int kRole = Qt::UserRole + 1;
}

using namespace IOPaneImpl;

// The three pointers are stored but not owned. The timer is only wired here; it first starts in
// m_S_CreateChildObj.
CTabToolWnd_IO::CTabToolWnd_IO(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, CXmlObj *pl_pIOXml, bool vl_bOutput)
    : vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pSystemXml), vm_pIOXml(pl_pIOXml), vm_bOutput(vl_bOutput)
{
    vm_moduleNodes.resize(vs_nModules);
    // Single shot, because m_S_OnTimer starts it again after its pass; a slow pass then delays the
    // next one and ticks can't pile up.
    vm_timer.setSingleShot(true);
    connect(&vm_timer, &QTimer::timeout, this, [this] { m_S_OnTimer(); });
}

CTabToolWnd_IO::~CTabToolWnd_IO() = default;

bool CTabToolWnd_IO::m_F_b_HasWnd() const
{
    return m_F_p_Caption() && m_F_p_Caption()->m_F_b_Created();
}

QString CTabToolWnd_IO::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return CToolList::s_F_s_Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

QString CTabToolWnd_IO::m_F_s_PointLabel() const
{
    return vm_bOutput ? m_F_s_Text("DO", "Digital Output") : m_F_s_Text("DI", "Digital Input");
}

// Three digits with leading zeros, so module 7 gives "/root/IOBox/I007".
QString CTabToolWnd_IO::s_F_s_ModulePath(int vl_nModule)
{
    return QString::asprintf("/root/IOBox/I%03d", vl_nModule);
}

// Point 3 of an output pane reads "DO003". A null document, a missing attribute and an empty one
// all end in the general point label.
QString CTabToolWnd_IO::m_F_s_ModulePointName(int vl_nModule, int vl_nPoint) const
{
    QString sName;
    if (vm_pIOXml)
        vm_pIOXml->m_F_n_GetValue(s_F_s_ModulePath(vl_nModule),
                                  QString::asprintf(vm_bOutput ? "DO%03d" : "DI%03d", vl_nPoint), sName, QString());
    return sName.isEmpty() ? m_F_s_PointLabel() : sName;
}

int CTabToolWnd_IO::s_F_n_Image(const QTreeWidgetItem *pl_pItem)
{
    const QVariant v = pl_pItem ? pl_pItem->data(0, kRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

// The index is stored even when it has no picture, in which case the icon is cleared. State
// comparison therefore still works when skin files are absent.
void CTabToolWnd_IO::m_S_SetImage(QTreeWidgetItem *pl_pItem, int vl_nImage)
{
    pl_pItem->setData(0, kRole, vl_nImage);
    pl_pItem->setIcon(0, vl_nImage >= 0 && vl_nImage < int(vm_images.size()) ? vm_images[size_t(vl_nImage)] : QIcon());
}

// A null parent makes a top-level item, so vm_pTree must exist by then. The tree owns the item;
// callers keep plain pointers that die with it.
QTreeWidgetItem *CTabToolWnd_IO::m_F_p_Insert(QTreeWidgetItem *pl_pParent, const QString &vl_sText, int vl_nImage)
{
    auto *pItem = pl_pParent ? new QTreeWidgetItem(pl_pParent) : new QTreeWidgetItem(vm_pTree);
    pItem->setText(0, vl_sText);
    m_S_SetImage(pItem, vl_nImage);
    return pItem;
}

void CTabToolWnd_IO::m_S_CreateChildObj()
{
    // A second create (the pane placed again) starts from a fresh tree.
    delete vm_pTree;
    vm_pTree = new QTreeWidget(this);
    vm_pTree->setObjectName(QString::number(vm_bOutput ? 2266 : 2267));
    vm_pTree->setHeaderHidden(true);
    vm_pTree->setRootIsDecorated(true);
    vm_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pTree->setIconSize(QSize(16, 16));
    vm_pTree->setGeometry(50, 50, 150, 150);
    vm_pTree->show();
    // Pictures come before the tree is filled, since m_S_SetImage copies icons out of vm_images at
    // the moment an item is inserted.
    m_S_LoadImages();
    m_S_ReloadTree();
    m_S_OnSizeChild();
    vm_timer.start(vs_nRefreshMs);
}

void CTabToolWnd_IO::m_S_OnSizeChild()
{
    if (!vm_pTree || !m_F_p_Caption())
        return;
    const QRect rc = contentsRect();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A caption at 0 with
    // height 24 gives 24, so the tree starts at 29; with contents 300 high from 0 it gets 266 rows
    // and ends 5 short of the edge.
    const int nCaptionBottom = m_F_p_Caption()->geometry().bottom() + 1;
    vm_pTree->setGeometry(rc.left() + 5, nCaptionBottom + 5, std::max(0, rc.width() - 10),
                          std::max(0, rc.height() - nCaptionBottom - 10));
}

void CTabToolWnd_IO::m_S_LoadImages()
{
    vm_images.clear();
    const char *const *files = vm_bOutput ? kOutputImages : kInputImages;
    const int n = vm_bOutput ? int(std::size(kOutputImages)) : int(std::size(kInputImages));
    for (int i = 0; i < n; ++i)
    {
        const QPixmap pix(CToolList::s_F_s_SkinFile(vm_pEnv, QString::fromLatin1(files[i])));
        // A picture that fails to load still takes its place as an empty icon; skipping it would
        // shift every later index.
        vm_images.push_back(pix.isNull() ? QIcon() : QIcon(pix.scaled(16, 16)));
    }
    if (m_F_p_Caption())
        m_F_p_Caption()->m_S_SetBtnPng(CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("minimize_white_16.png")),
                                      CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("restore_white_16.png")),
                                      QString(), QString());
}

void CTabToolWnd_IO::m_S_ReopenDocs()
{
    // The console closes the environment's documents after a dialog saved them (the I/O
    // module dialog, the set-up sheet); asking the environment loads them again, so the
    // panes read the saved files and not an empty closed copy.
    if (!vm_pEnv)
        return;
    // The returned pointers are not used: the pane goes on reading through the document pointers
    // it got in the constructor.
    vm_pEnv->m_F_p_GetExternalIOXML();
    vm_pEnv->m_F_p_GetSystemXML();
}

void CTabToolWnd_IO::m_S_ReloadTree()
{
    if (!m_F_b_HasWnd() || !vm_pTree)
        return;
    m_S_ReopenDocs();
    // 1. Reset.
    vm_chNodes.clear();
    vm_nModuleCount = 0;
    // This deletes the items, so the node vectors and vm_pRoot are reset along with it. A node
    // left over would hand the next refresh a dangling pointer.
    vm_pTree->clear();
    vm_pRoot = nullptr;
    vm_listDevKeys.clear();
    vm_listChKeys.clear();
    vm_moduleNodes.assign(vs_nModules, stDef_Node());
    const int nImgDevice = vm_bOutput ? 4 : 3;
    const int nImgRoot = vm_bOutput ? 5 : 4;
    const int nImgSet = 3;
    const QString sCount = vm_bOutput ? QStringLiteral("DONum") : QStringLiteral("DINum");
    const QString sLabel = m_F_s_PointLabel();
    const QString sOpen = m_F_s_Text("Open", "Open");
    const QString sSetClose = m_F_s_Text("Set_To_Close", "Set to Close");

    // Each point starts as open, for example "Digital Input[0]_Open", whatever its real state. The
    // stored picture says open too, so the next refresh sees the difference and corrects closed
    // points.
    auto addPoint = [&](stDef_Node &node, int i, const QString &label) {
        node.vm_pState[i] = m_F_p_Insert(node.vm_pItem, label + QString::asprintf("[%d]_", i) + sOpen, vs_nImgOpen);
        if (vm_bOutput)
            node.vm_pSwitch[i] = m_F_p_Insert(node.vm_pState[i], sSetClose, nImgSet);
    };

    // 2., 3. Camera channels in device order.
    if (vm_pSystemXml)
        vm_pSystemXml->m_F_n_GetChildKey(QStringLiteral("/root/Device"), vm_listDevKeys);
    vm_pRoot = m_F_p_Insert(nullptr, m_F_s_Text("Device", "Device"), nImgRoot);
    // Counting through the numbers and looking for the matching key makes the order independent of
    // the document's order. Keys outside D000 to D063 get no items.
    for (int d = 0; d < vs_nDevices && vm_pSystemXml; ++d)
    {
        const QString sDevKey = QString::asprintf("D%03d", d);
        for (const QString &devKey : std::as_const(vm_listDevKeys))
        {
            if (devKey != sDevKey)
                continue;
            const QString sDevPath = QStringLiteral("/root/Device/") + sDevKey;
            vm_listChKeys.clear();
            vm_pSystemXml->m_F_n_GetChildKey(sDevPath, vm_listChKeys);
            for (const QString &chKey : std::as_const(vm_listChKeys))
            {
                // Leaves only the channel loop; devices that follow reach the same limit at their
                // first channel.
                if (int(vm_chNodes.size()) >= vs_nMaxChNodes)
                    break;
                stDef_Node node;
                node.vm_nDev = d;
                // The last three characters are the number: "C002" gives 2, and text that is no
                // number gives 0.
                node.vm_nCh = chKey.right(3).toInt();
                const QString sChPath = sDevPath + QString::asprintf("/C%03d", node.vm_nCh);
                QString sName;
                vm_pSystemXml->m_F_n_GetValue(sChPath, QStringLiteral("Name"), sName, QString());
                node.vm_pItem = m_F_p_Insert(vm_pRoot, sName, vs_nImgCamera);
                // The clamp keeps the count within the point arrays: a configured 8 becomes 5, a
                // negative value 0.
                node.vm_nCount = std::clamp(int(vm_pSystemXml->m_F_n_GetValueInt(sChPath, sCount, 0)), 0, vs_nChSlots);
                for (int i = 0; i < node.vm_nCount; ++i)
                    addPoint(node, i, sLabel);
                vm_chNodes.push_back(node);
            }
        }
    }
    // 4. Modules with a protocol.
    for (int m = 0; m < vs_nModules && vm_pIOXml; ++m)
    {
        const QString sPath = s_F_s_ModulePath(m);
        QString sProtocol;
        vm_pIOXml->m_F_n_GetValue(sPath, QStringLiteral("Protocol"), sProtocol, QString());
        if (sProtocol.isEmpty())
            continue;
        // Used slots are packed from the front. If only I003 and I007 have a protocol, they take
        // slots 0 and 1, and vm_nModule keeps the real number for later lookups.
        stDef_Node &node = vm_moduleNodes[size_t(vm_nModuleCount)];
        QString sName;
        vm_pIOXml->m_F_n_GetValue(sPath, QStringLiteral("Name"), sName, QString());
        node.vm_pItem = m_F_p_Insert(vm_pRoot, sName, nImgDevice);
        node.vm_nModule = m;
        node.vm_nCount = std::clamp(int(vm_pIOXml->m_F_n_GetValueInt(sPath, sCount, 0)), 0, vs_nModuleSlots);
        for (int j = 0; j < node.vm_nCount; ++j)
            addPoint(node, j, m_F_s_ModulePointName(m, j));
        ++vm_nModuleCount;
    }
    // 5.
    vm_pTree->expandAll();
    vm_pTree->scrollToTop();
}

// Uses the texts that m_S_RefreshState loads at the start of its pass, so it must run after them.
// vl_nPoint has to lie within the node's arrays; it is not checked here.
bool CTabToolWnd_IO::m_F_b_ShowState(stDef_Node &vl_node, int vl_nPoint, bool vl_bClosed, const QString &vl_sLabel)
{
    QTreeWidgetItem *pItem = vl_node.vm_pState[vl_nPoint];
    const int nWanted = vl_bClosed ? vs_nImgClose : vs_nImgOpen;
    if (!pItem || s_F_n_Image(pItem) == nWanted)
        return false;
    m_S_SetImage(pItem, nWanted);
    // The switch item names the opposite action: a closed output offers "Set to Open".
    if (vm_bOutput && vl_node.vm_pSwitch[vl_nPoint])
        vl_node.vm_pSwitch[vl_nPoint]->setText(0, vl_bClosed ? vm_sSetOpen : vm_sSetClose);
    pItem->setText(0, vl_sLabel + QString::asprintf("[%d]_", vl_nPoint) + (vl_bClosed ? vm_sClose : vm_sOpen));
    return true;
}

void CTabToolWnd_IO::m_S_RefreshState()
{
    if (!m_F_b_HasWnd() || !vm_pEnv)
        return;
    m_S_ReopenDocs();
    vm_sOpen = m_F_s_Text("Open", "Open");
    vm_sClose = m_F_s_Text("Close", "Close");
    vm_sSetClose = m_F_s_Text("Set_To_Close", "Set to Close");
    vm_sSetOpen = m_F_s_Text("Set_To_Open", "Set to Open");
    vm_sLabel = m_F_s_PointLabel();
    const int nFirst = vm_bOutput ? nsBase::QX_EV_DO0 : nsBase::QX_EV_DI0;
    for (stDef_Node &node : vm_chNodes)
    {
        // Each step may yield null. The channel is then skipped and its items keep the state last
        // shown.
        CShmDev_QX *pShm = vm_pEnv->m_F_p_GetShmDevInfo(node.vm_nDev, false);
        nsBase::stDef_DeviceInfo *pInfo = pShm ? pShm->m_F_p_GetData() : nullptr;
        nsBase::stDef_DevChRecord *pRec = pInfo ? pInfo->m_F_p_GetChRecord(node.vm_nCh) : nullptr;
        nsBase::stDef_DevChInfo *pCh = pInfo ? pInfo->m_F_p_GetChInfo(node.vm_nCh) : nullptr;
        if (!pRec || !pCh)
            continue;
        // The block's count is held to the items made for the channel.
        const int n = std::clamp(int(vm_bOutput ? pRec->nDONum.Load() : pRec->nDINum.Load()), 0, node.vm_nCount);
        for (int i = 0; i < n; ++i)
            m_F_b_ShowState(node, i, pCh->byEvent[nFirst + i] == 1, vm_sLabel);
    }
    for (int k = 0; k < vm_nModuleCount; ++k)
    {
        stDef_Node &node = vm_moduleNodes[size_t(k)];
        CShmExternalIO *pShm = vm_pEnv->m_F_p_GetShmExternalIOInfo(node.vm_nModule, false);
        nsBase::stDef_ExternalIOInfo *pIO = pShm ? pShm->m_F_p_GetData() : nullptr;
        if (!pIO)
            continue;
        int n = node.vm_nCount;
        // Inputs read their count again on each pass, so a lowered count stops updates at once. A
        // raised one is held to the items that exist until the tree is rebuilt.
        if (!vm_bOutput && vm_pIOXml)
            n = std::clamp(int(vm_pIOXml->m_F_n_GetValueInt(s_F_s_ModulePath(node.vm_nModule), QStringLiteral("DINum"), 0)),
                           0, node.vm_nCount);
        for (int j = 0; j < n; ++j)
        {
            const int nState = vm_bOutput ? pIO->nDO[j].Load() : pIO->nDI[j].Load();
            QTreeWidgetItem *pItem = node.vm_pState[j];
            // The same test as in m_F_b_ShowState, made earlier to spare unchanged points the name
            // lookup in the configuration.
            if (pItem && s_F_n_Image(pItem) != (nState == 1 ? vs_nImgClose : vs_nImgOpen))
                m_F_b_ShowState(node, j, nState == 1, m_F_s_ModulePointName(node.vm_nModule, j));
        }
    }
}

void CTabToolWnd_IO::m_S_OnTimer()
{
    m_S_RefreshState();
    // Runs even when the refresh returned early, so the pane picks up again once its window
    // exists.
    vm_timer.start(vs_nRefreshMs);
}
