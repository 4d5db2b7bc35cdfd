/*
 * Shows a tree of nested maps and cameras next to either a picture map with icon windows or a web
 * page with an online map, and keeps the selection, the open map and the alarm marks in step
 * between them. A tree item stores a pointer to its icon, and the icon's position data points back
 * to the item and holds its document path, so code can start from either side. The tree and icons
 * are built first, then the starting map is opened, and the alarm timer starts last. Changes of
 * map after that go through m_S_StepS, which relies on vm_pCurMap still naming the map being left.
 * Calls to the page are dropped until a page has been navigated to, so the same steps serve both
 * views.
 */
#include "emap/CDlg_EMap.h"

#include "emap/CEMapDoc.h"
#include "emap/CExplorer_googlemap.h"
#include "emap/CWndAlarm.h"
#include "emap/CWndMapContainer.h"
#include "emap/CWndPosition.h"
#include "emap/CWnd_CameraView.h"
#include "emap/EMapBitmaps.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmDev_QX.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/tree/CTreeCtrlEx.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include <cmath>

namespace
{
    // Number of state bytes scanned per camera, indexes 0 to 19. The same index picks the event
    // name in CPreDef_QX::s_sAlarmEvent, so the two must stay in step.
    constexpr int s_nAlarmKinds = 20;
    constexpr int s_nSkippedKind = 18; // snapshots are no alarm
    // Role under which an item keeps its icon pointer; the role after it keeps the number of the
    // tree image.
    constexpr int s_nItemData = Qt::UserRole;
    constexpr int s_nExpandReach = 19; // a click this far left of the text still expands

    // Gives null for a null item and for one without stored data, so callers can chain it without
    // a check. The pointer is not owned and is not reset when the icon is deleted, which is why
    // reload and close clear the tree before they destroy the icons.
    CWndPosition *IconOf(QTreeWidgetItem *pl_pItem)
    {
        return pl_pItem ? reinterpret_cast<CWndPosition *>(pl_pItem->data(0, s_nItemData).value<quintptr>()) : nullptr;
    }

    // Returns a snapshot of the direct children, empty for a null item. Callers may therefore pass
    // vm_pCurMap while no map is open.
    QList<QTreeWidgetItem *> Children(QTreeWidgetItem *pl_pItem)
    {
        QList<QTreeWidgetItem *> list;
        if (pl_pItem)
            for (int i = 0; i < pl_pItem->childCount(); ++i)
                list.append(pl_pItem->child(i));
        return list;
    }

    // Whole numbers as the page reads them.
    QJsonValue Num(double vl_f) { return QJsonValue(vl_f); }
}

CDlg_EMap::CDlg_EMap(QWidget *pl_pParent, CXmlObj *pl_pSystemXml, CEnvObj *pl_pEnv)
    : QDialog(pl_pParent), vm_pSystemXml(pl_pSystemXml), vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv)
{
    setObjectName(QStringLiteral("CDlg_EMap"));
    setModal(false);
    // Single shot: OnAlarmTimer starts the next wait after its scan is done, so slow scans cannot
    // pile up.
    vm_tmAlarm.setSingleShot(true);
    connect(&vm_tmAlarm, &QTimer::timeout, this, &CDlg_EMap::OnAlarmTimer);
}

// Preview and icons are deleted here because the dialog's child widgets are destroyed only after
// this body has run. The caller's pointer is reset only if it still names this dialog, since after
// m_S_Close it may already hold a newer one.
CDlg_EMap::~CDlg_EMap()
{
    vm_tmAlarm.stop();
    m_S_DestroyPreview();
    m_S_DestroyIcons();
    delete vm_pDoc;
    if (vm_ppSelf && *vm_ppSelf == this)
        *vm_ppSelf = nullptr;
}

QString CDlg_EMap::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// The name comes from channel 0 of the device: camera 7 reads /root/Device/D007/C000. A missing
// settings document or the -1 of a camera without a number gives an empty name.
QString CDlg_EMap::m_F_s_SystemName(int vl_nCam) const
{
    if (!vm_pSystemXml || vl_nCam < 0)
        return QString();
    return vm_pSystemXml->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d/C%03d", vl_nCam, 0),
                                         QStringLiteral("Name"));
}

// An address in the system settings wins over the local page. The local path is joined without a
// separator, so the program folder has to end with one.
QUrl CDlg_EMap::m_F_url_Page() const
{
    const QString sSet =
        vm_pSystemXml ? vm_pSystemXml->m_F_s_GetValue(QStringLiteral("/root/EMap"), QStringLiteral("MapViewUrl"))
                      : QString();
    if (!sSet.isEmpty())
        return QUrl(sSet);
    return QUrl::fromLocalFile(vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("GoogleMap/mapView.html"));
}

CPngBtn *CDlg_EMap::m_F_p_Button(int vl_nID) const
{
    switch (vl_nID)
    {
    case vs_nBtnChangeMap:
        return vm_pBtnChange;
    case vs_nBtnPreMap:
        return vm_pBtnPre;
    case vs_nBtnNextMap:
        return vm_pBtnNext;
    default:
        return nullptr;
    }
}

CWndPosition *CDlg_EMap::m_F_p_Icon(QTreeWidgetItem *pl_pItem) const
{
    return IconOf(pl_pItem);
}

// Read from the document through the icon's path on each call, with -1 when no number is stored.
// Icons must therefore be rebuilt whenever the document is reloaded.
int CDlg_EMap::m_F_n_Cam(CWndPosition *pl_pIcon) const
{
    return vm_pDoc->m_F_n_GetInt(pl_pIcon->m_F_p_GetData()->sPath, QStringLiteral("Cam"), -1);
}

// 0 stands for no stored zoom; m_S_FocusStep then frames an area instead of going to one camera.
int CDlg_EMap::m_F_n_Zoom(CWndPosition *pl_pIcon) const
{
    return vm_pDoc->m_F_n_GetInt(pl_pIcon->m_F_p_GetData()->sPath, QStringLiteral("GMapZoom"), 0);
}

// Splits a handle into four 16-bit numbers, highest first, because a JavaScript number holds whole
// numbers exactly only up to 53 bits. 0x0000123456789ABC becomes 0, 4660, 22136, 39612.
QJsonArray CDlg_EMap::s_F_a_Parts(quint64 vl_nItem)
{
    return QJsonArray{Num(double((vl_nItem >> 48) & 0xFFFF)), Num(double((vl_nItem >> 32) & 0xFFFF)),
                      Num(double((vl_nItem >> 16) & 0xFFFF)), Num(double(vl_nItem & 0xFFFF))};
}

QTreeWidgetItem *CDlg_EMap::m_F_p_ItemOf(quint64 vl_nItem) const
{
    // A page hands back numbers; only an item of this tree is ever used.
    if (vl_nItem == 0)
        return nullptr;
    // The number is compared with the handles of the icons in the lists and is not cast to a
    // pointer, so one without a match gives null.
    for (const QList<CWndPosition *> *pList : {&vm_listCameras, &vm_listPlaces})
        for (CWndPosition *p : *pList)
            if (s_F_n_Handle(p->m_F_p_GetData()->pItem) == vl_nItem)
                return p->m_F_p_GetData()->pItem;
    return nullptr;
}

// -- creation --

bool CDlg_EMap::m_F_b_Create(CDlg_EMap **pl_ppSelf)
{
    // The caller's pointer is set before anything is built and is reset by m_S_Close or the
    // destructor, so it has to outlive the dialog.
    vm_ppSelf = pl_ppSelf;
    if (vm_ppSelf)
        *vm_ppSelf = this;
    vm_pDoc = new CEMapDoc;
    vm_pDoc->m_F_b_Load(vm_pEnv->m_F_sz_GetConfigFolder());

    resize(800, 560);
    vm_pBtnChange = new CPngBtn(this);
    vm_pBtnChange->m_S_Create(this, vs_nBtnChangeMap, CRect(210, 6, 410, 34), QString(), QString(), false);
    vm_pBtnPre = new CPngBtn(this);
    vm_pBtnPre->m_S_Create(this, vs_nBtnPreMap, CRect(420, 6, 560, 34), QString(), QString(), false);
    vm_pBtnNext = new CPngBtn(this);
    vm_pBtnNext->m_S_Create(this, vs_nBtnNextMap, CRect(570, 6, 710, 34), QString(), QString(), false);
    connect(vm_pBtnChange, &QPushButton::clicked, this, &CDlg_EMap::OnBnClickedBtnChangemap);
    connect(vm_pBtnPre, &QPushButton::clicked, this, &CDlg_EMap::OnBnClickedBtnPreMap);
    connect(vm_pBtnNext, &QPushButton::clicked, this, &CDlg_EMap::OnBnClickedBtnNextMap);

    vm_pTree = new CTreeCtrlEx(this);
    vm_pTree->setObjectName(QStringLiteral("tree"));
    vm_pTree->setGeometry(6, 6, 196, 548);
    vm_pTree->setHeaderHidden(true);
    vm_pTree->setIconSize(QSize(16, 16));
    // Mouse presses in a tree widget arrive at its viewport, so the filter has to sit there and
    // not on the tree.
    vm_pTree->viewport()->installEventFilter(this);
    connect(vm_pTree, &QTreeWidget::itemExpanded, this, &CDlg_EMap::OnTvnItemexpandedTreeMap);
    connect(vm_pTree, &QTreeWidget::itemCollapsed, this, &CDlg_EMap::OnTvnItemexpandedTreeMap);

    vm_pBrowser = new CExplorer_googlemap(this);
    vm_pBrowser->setObjectName(QStringLiteral("browser"));
    const QRect rcBrowser(210, 40, 584, 514);
    vm_pBrowser->setGeometry(rcBrowser);
    vm_pBrowser->hide();
    // Without an answer the page counts as not held, so calls stop and the next switch to the
    // online map navigates again.
    connect(vm_pBrowser, &CExplorer_googlemap::m_sig_NoAnswer, this, &CDlg_EMap::m_S_ReleasePage);

    // The picture map takes the same rectangle as the browser; OnBnClickedBtnChangemap shows one
    // and hides the other.
    vm_pMap = new CWndMapContainer;
    vm_pMap->m_S_Create(rcBrowser, this, vs_nMapWnd, vm_pEnv);
    vm_pMap->show();
    // The container reports icon actions as numbered messages. The icon argument is ignored
    // because the handlers find the icon through the tree item.
    connect(vm_pMap, &CWndMapContainer::m_sig_Message, this,
            [this](unsigned vl_nMsg, QTreeWidgetItem *pl_pItem, CWndPosition *) {
                switch (vl_nMsg)
                {
                case CWndPosition::vs_nMsgSelect:
                    OnChangeFocus(pl_pItem);
                    break;
                case CWndPosition::vs_nMsgOpenMap:
                    OnEnterMap(pl_pItem);
                    break;
                case CWndPosition::vs_nMsgPreview:
                    OnCameraView(pl_pItem);
                    break;
                case CWndMapContainer::vs_nMsgPlaceIcons:
                    OnRePosition(pl_pItem);
                    break;
                default:
                    break;
                }
            });
    // The slot writes into a string that belongs to the sender, so it must finish before the
    // signal returns. A queued call could write after that string is gone.
    connect(vm_pMap, &CWndMapContainer::m_sig_ToolTipText, this, &CDlg_EMap::OnToolTip, Qt::DirectConnection);

    // The order matters: m_S_StartMap picks from the items made here, and the alarm timer below
    // walks the same tree.
    m_S_FillEMap(QStringLiteral("/root"), nullptr);
    m_S_StartMap();
    m_S_SetTexts();
    vm_tmAlarm.start(vs_nAlarmMs);
    show();
    return true;
}

void CDlg_EMap::m_S_SetTexts()
{
    setWindowTitle(m_F_s_Text("EMap", "e-Map"));
    // The caption names the map the button switches to, not the one on show.
    const QString sChange = vm_bOnline ? m_F_s_Text("SwitchToNormalMap", "Switch To Normal Map")
                                       : m_F_s_Text("SwitchToGoogleMap", "Switch To Google Map");
    vm_pBtnChange->setText(sChange);
    vm_pBtnChange->setToolTip(sChange);
    vm_pBtnPre->setText(m_F_s_Text("LastLayer", "Last Layer"));
    vm_pBtnNext->setText(m_F_s_Text("NextLayer", "Next Layer"));
}

// Builds one tree item and one icon per child key, then recurses into that key with the new item
// as parent. Type 2 is a camera, type 1 a place that can be opened as a map, and type 0 an entry
// that groups them and is not opened by a click.
void CDlg_EMap::m_S_FillEMap(const QString &vl_sPath, QTreeWidgetItem *pl_pParent)
{
    QStringList keys;
    vm_pDoc->m_F_p_Xml()->m_F_n_GetChildKey(vl_sPath, keys);
    for (const QString &sName : keys)
    {
        const QString q = vl_sPath + QLatin1Char('/') + sName;
        // Depth is the number of slashes, so /root/A/B has depth 3. Siblings share one depth, so
        // leaving the loop at the first path that is too deep skips none that would fit, and it
        // bounds the recursion.
        if (q.count(QLatin1Char('/')) > CEMapDoc::vs_nMaxDepth)
            break;
        // An entry without a stored type is taken as a camera.
        const int nType = vm_pDoc->m_F_n_GetInt(q, QStringLiteral("Type"), 2);
        const int nLayer = vm_pDoc->m_F_n_GetInt(q, QStringLiteral("Layer"), 0);
        auto *pItem = pl_pParent ? new QTreeWidgetItem(pl_pParent) : new QTreeWidgetItem(vm_pTree);
        int nImage = nLayer;
        if (nType != 2)
            pItem->setText(0, vm_pDoc->m_F_s_GetText(q, QStringLiteral("Name")));
        else
        {
            // A camera's name is kept in the system settings under its device number, not in the
            // map document.
            pItem->setText(0, m_F_s_SystemName(vm_pDoc->m_F_n_GetInt(q, QStringLiteral("Cam"), -1)));
            nImage = vs_nImgCamera;
        }
        pItem->setIcon(0, QIcon(QPixmap::fromImage(EMapBitmaps::s_F_img_TreeImage(nImage))));
        pItem->setData(0, Qt::UserRole + 1, nImage);
        nsWndPosition::stDef_Position pos;
        pos.sPath = q;
        pos.nType = nType;
        // Link back from icon to item; m_F_p_ItemOf, the tooltip and the online markers depend on
        // it.
        pos.pItem = pItem;
        // Positions are fractions of the map's width and height, which OnRePosition turns into
        // pixels.
        pos.fX = CEMapDoc::s_F_f_ToDouble(vm_pDoc->m_F_p_Xml()->m_F_s_GetValue(q, QStringLiteral("PositionX"), QStringLiteral("0")));
        pos.fY = CEMapDoc::s_F_f_ToDouble(vm_pDoc->m_F_p_Xml()->m_F_s_GetValue(q, QStringLiteral("PositionY"), QStringLiteral("0")));
        pos.nRotate = vm_pDoc->m_F_n_GetInt(q, QStringLiteral("RotateAngle"), 0);
        // 2000 is no possible latitude or longitude, so it marks an entry without a place on the
        // online map.
        pos.fLat = CEMapDoc::s_F_f_ToDouble(vm_pDoc->m_F_p_Xml()->m_F_s_GetValue(q, QStringLiteral("GMapLat"), QStringLiteral("2000")));
        pos.fLng = CEMapDoc::s_F_f_ToDouble(vm_pDoc->m_F_p_Xml()->m_F_s_GetValue(q, QStringLiteral("GMapLng"), QStringLiteral("2000")));
        auto *pIcon = new CWndPosition;
        pIcon->m_S_Create(vm_pMap, vm_nNextID++, pos, nLayer, false);
        QFont f = pItem->font(0);
        f.setBold(true);
        pItem->setFont(0, f);
        // The item only refers to the icon; the two lists own it, and m_S_DestroyIcons deletes it
        // through them.
        pItem->setData(0, s_nItemData, QVariant::fromValue(quintptr(pIcon)));
        (nType == 2 ? vm_listCameras : vm_listPlaces).append(pIcon);
        m_S_FillEMap(q, pItem);
    }
}

// Opens the first child of the first top-level item, or that item itself if it has no children. An
// empty tree clears the map instead. The page is not moved here; after a reload m_S_InitGoogleMap
// does that.
void CDlg_EMap::m_S_StartMap()
{
    QTreeWidgetItem *pRoot = vm_pTree->topLevelItem(0);
    if (!pRoot)
    {
        vm_pCurMap = nullptr;
        vm_pMap->m_S_LoadMap(QString(), nullptr);
        return;
    }
    pRoot->setExpanded(true);
    QTreeWidgetItem *pStart = pRoot->childCount() ? pRoot->child(0) : pRoot;
    vm_pTree->setCurrentItem(pStart);
    vm_pCurMap = pStart;
    CWndPosition *pIcon = IconOf(pStart);
    if (pIcon && pIcon->m_F_p_GetData()->nType != 0)
        m_S_ShowChildren(pStart, false);
    vm_pMap->m_S_LoadMap(vm_pDoc->m_F_s_GetText(pIcon->m_F_p_GetData()->sPath, QStringLiteral("MapPath")), pStart);
    OnRePosition(pStart);
}

// -- steps --

void CDlg_EMap::m_S_ChangeIcon(CWndPosition *pl_pIcon, int vl_nFocus, int vl_nShown, int vl_nAlarm)
{
    // Marker 0 means the icon is not on the page, so nothing is sent. Callers pass 1 or 0 for the
    // state they change and -1 for the ones they leave alone.
    if (pl_pIcon && pl_pIcon->m_F_p_GetData()->nMarker)
        m_F_st_CallJavaScript(QStringLiteral("ChangeCameraIcon"),
                              QJsonArray{pl_pIcon->m_F_p_GetData()->nMarker, vl_nFocus, vl_nShown, vl_nAlarm});
}

// Takes the focus off the current item, on its icon and on its page marker. Call it before
// setCurrentItem, since it finds the old icon through the tree's selection.
void CDlg_EMap::m_S_StepU()
{
    CWndPosition *pIcon = IconOf(vm_pTree->currentItem());
    if (!pIcon)
        return;
    pIcon->m_S_SetFource(false);
    m_S_ChangeIcon(pIcon, 0, -1, -1);
}

// Shows the icons of a map's direct children, with the alarm window following the alarm state
// stored in the icon. Without vl_bPageCalls the page markers stay as they are.
void CDlg_EMap::m_S_ShowChildren(QTreeWidgetItem *pl_pMap, bool vl_bPageCalls)
{
    for (QTreeWidgetItem *pChild : Children(pl_pMap))
    {
        CWndPosition *pIcon = IconOf(pChild);
        if (!pIcon)
            continue;
        pIcon->setVisible(true);
        if (CWndAlarm *pAlarm = pIcon->m_F_p_Alarm())
            pAlarm->m_S_ShowWindow(pIcon->m_F_b_GetAlarm() ? 5 : 0);
        if (vl_bPageCalls)
            m_S_ChangeIcon(pIcon, -1, 1, -1);
    }
}

// Changes the open map: hides the old children, moves vm_pCurMap, shows the new children, then
// loads the picture and places the icons. Hiding has to come first because it finds the old icons
// through vm_pCurMap. Only a left click in the tree passes vl_bFocusStep, which also moves the
// view of the online page.
void CDlg_EMap::m_S_StepS(QTreeWidgetItem *pl_pMap, bool vl_bFocusStep)
{
    for (QTreeWidgetItem *pChild : Children(vm_pCurMap))
        if (CWndPosition *pIcon = IconOf(pChild))
        {
            pIcon->m_S_ShowWindow(0);
            m_S_ChangeIcon(pIcon, -1, 0, -1);
        }
    vm_pCurMap = pl_pMap;
    m_S_ShowChildren(pl_pMap, true);
    if (vl_bFocusStep)
        m_S_FocusStep(pl_pMap);
    CWndPosition *pIcon = IconOf(pl_pMap);
    vm_pMap->m_S_LoadMap(pIcon ? vm_pDoc->m_F_s_GetText(pIcon->m_F_p_GetData()->sPath, QStringLiteral("MapPath"))
                               : QString(),
                         pl_pMap);
    OnRePosition(pl_pMap);
}

void CDlg_EMap::OnRePosition(QTreeWidgetItem *pl_pItem)
{
    const int W = vm_pMap->width(), H = vm_pMap->height();
    for (QTreeWidgetItem *pChild : Children(pl_pItem))
    {
        CWndPosition *pIcon = IconOf(pChild);
        if (!pIcon)
            continue;
        const int w = pIcon->width(), h = pIcon->height();
        // Centres the icon on its point. With a map 584 wide and an icon 32 wide, 0.5 gives 276.5
        // and so 276; 1.0 gives 568, which would stick out and is pulled back to 552; 0 gives -15
        // and becomes 0.
        int x = int(std::trunc(W * pIcon->m_F_p_GetData()->fX - w * 0.5 + 0.5));
        int y = int(std::trunc(H * pIcon->m_F_p_GetData()->fY - h * 0.5 + 0.5));
        if (x + w > W)
            x = W - w;
        else if (x < 0)
            x = 0;
        if (y + h > H)
            y = H - h;
        else if (y < 0)
            y = 0;
        pIcon->move(x, y);
        pIcon->update();
    }
}

// The member is cleared before close(), so code that runs during closing and comes back here finds
// no preview and cannot delete it twice.
void CDlg_EMap::m_S_DestroyPreview()
{
    if (vm_pPreview)
    {
        CWnd_CameraView *p = vm_pPreview;
        vm_pPreview = nullptr;
        p->close();
        delete p;
    }
}

// The lists are emptied before the icons are deleted, so nothing that runs meanwhile can find a
// dying icon in them. The items' own pointers are left as they are, so a tree that stays in use
// must be cleared first.
void CDlg_EMap::m_S_DestroyIcons()
{
    for (QList<CWndPosition *> *pList : {&vm_listPlaces, &vm_listCameras})
    {
        const QList<CWndPosition *> list = *pList;
        pList->clear();
        qDeleteAll(list);
    }
}

// -- buttons and tree --

void CDlg_EMap::OnBnClickedBtnChangemap()
{
    if (vm_bOnline)
    {
        vm_bOnline = false;
        vm_pMap->show();
        vm_pBrowser->hide();
        vm_pBtnPre->setEnabled(true);
        vm_pBtnNext->setEnabled(true);
        // Map changes made online went through the same icons, so showing the children of the
        // current map is enough. The markers did not change, hence no page calls.
        m_S_ShowChildren(vm_pCurMap, false);
    }
    else
    {
        // The page is loaded on the first switch only and stays loaded behind the picture map,
        // which keeps its markers for the next switch.
        if (!vm_bPageHeld)
        {
            vm_pBrowser->m_S_Navigate(m_F_url_Page());
            vm_bPageHeld = true;
        }
        vm_bOnline = true;
        vm_pMap->hide();
        vm_pBrowser->show();
        vm_pBtnPre->setEnabled(false);
        vm_pBtnNext->setEnabled(false);
    }
    m_S_SetTexts();
}

// Selects the clicked item and opens its map. A click on empty space still closes an offline
// preview and removes the focus.
void CDlg_EMap::OnNMClickTreeMap(const QPoint &vl_pt)
{
    if (vm_pPreview && !vm_bOnline)
        m_S_DestroyPreview();
    m_S_StepU();
    QTreeWidgetItem *pItem = vm_pTree->itemAt(vl_pt);
    if (!pItem)
        return;
    vm_pTree->setCurrentItem(pItem);
    QRect rc = vm_pTree->visualItemRect(pItem);
    // Moves the left edge to the start of the text and back by the reach. With 16 pixel icons that
    // is 16 + 4 - 19, only 1 pixel inside the item.
    rc.setLeft(rc.left() + vm_pTree->iconSize().width() + 4 - s_nExpandReach);
    if (rc.contains(vl_pt))
        pItem->setExpanded(true);
    CWndPosition *pIcon = IconOf(pItem);
    if (!pIcon || pIcon->m_F_p_GetData()->nType == 0)
        return;
    QTreeWidgetItem *pMap = pItem;
    // A camera has no map of its own, so it is focused and the map it lies on, its parent, is
    // opened. A place opens itself.
    if (pIcon->m_F_p_GetData()->nType == 2)
    {
        pIcon->m_S_SetFource(true);
        m_S_ChangeIcon(pIcon, 1, -1, -1);
        pMap = pItem->parent();
    }
    // The map is already open, and stepping to it again would only hide and reload it.
    if (pMap == vm_pCurMap)
        return;
    m_S_StepS(pMap, true);
}

// Like the left click, but it expands the item wherever it was hit and leaves the view of the
// online page where it is.
void CDlg_EMap::OnNMRClickTreeMap(const QPoint &vl_pt)
{
    if (vm_pPreview && !vm_bOnline)
        m_S_DestroyPreview();
    m_S_StepU();
    QTreeWidgetItem *pItem = vm_pTree->itemAt(vl_pt);
    if (!pItem)
        return;
    vm_pTree->setCurrentItem(pItem);
    pItem->setExpanded(true);
    CWndPosition *pIcon = IconOf(pItem);
    if (!pIcon || pIcon->m_F_p_GetData()->nType == 0)
        return;
    QTreeWidgetItem *pMap = pItem;
    if (pIcon->m_F_p_GetData()->nType == 2)
    {
        pIcon->m_S_SetFource(true);
        m_S_ChangeIcon(pIcon, 1, -1, -1);
        pMap = pItem->parent();
    }
    if (pMap == vm_pCurMap)
        return;
    m_S_StepS(pMap, false);
}

// Goes to the camera on the online page with its stored zoom. Items without a marker have no
// position there and are skipped.
void CDlg_EMap::OnNMDblclkTreeMap()
{
    CWndPosition *pIcon = IconOf(vm_pTree->currentItem());
    if (pIcon && pIcon->m_F_p_GetData()->nMarker)
        m_F_st_CallJavaScript(QStringLiteral("ShowCamera"),
                              QJsonArray{pIcon->m_F_p_GetData()->nMarker, m_F_n_Zoom(pIcon)});
}

bool CDlg_EMap::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (vm_pTree && pl_pObj == vm_pTree->viewport())
    {
        if (pl_pEvent->type() == QEvent::MouseButtonPress)
        {
            auto *e = static_cast<QMouseEvent *>(pl_pEvent);
            const QPoint pt = e->position().toPoint();
            QTreeWidgetItem *pItem = vm_pTree->itemAt(pt);
            // The branch sign left of an item keeps its own expand and collapse.
            const bool bBranch = pItem && pt.x() < vm_pTree->visualItemRect(pItem).left();
            if (e->button() == Qt::LeftButton)
                OnNMClickTreeMap(pt);
            else if (e->button() == Qt::RightButton)
                OnNMRClickTreeMap(pt);
            // Eating the press keeps the tree from applying its own selection on top of the
            // handler's. A press on the branch sign is passed on, or the sign would stop working.
            return !bBranch;
        }
        if (pl_pEvent->type() == QEvent::MouseButtonDblClick)
        {
            if (static_cast<QMouseEvent *>(pl_pEvent)->button() == Qt::LeftButton)
                OnNMDblclkTreeMap();
            // Eaten as well, since the tree's default double click would toggle the item.
            return true;
        }
    }
    return QDialog::eventFilter(pl_pObj, pl_pEvent);
}

// Handles a selection made on the picture map: the old focus goes, the tree follows and a camera's
// page marker is lit. The open map does not change.
void CDlg_EMap::OnChangeFocus(QTreeWidgetItem *pl_pItem)
{
    m_S_StepU();
    if (!pl_pItem)
        return;
    vm_pTree->setCurrentItem(pl_pItem);
    CWndPosition *pIcon = IconOf(pl_pItem);
    if (pIcon && pIcon->m_F_p_GetData()->nType == 2)
        m_S_ChangeIcon(pIcon, 1, -1, -1);
}

void CDlg_EMap::OnEnterMap(QTreeWidgetItem *pl_pItem)
{
    m_S_DestroyPreview();
    if (CWndPosition *pSel = IconOf(vm_pTree->currentItem()))
        pSel->m_S_SetFource(false);
    if (!pl_pItem)
        return;
    vm_pTree->setCurrentItem(pl_pItem);
    // Colour 0 takes away the red mark of an alarm. m_S_CheckAlarm colours only on a change of
    // state, so it does not bring the mark back at its next run.
    vm_pTree->m_S_SetItemTextColor(pl_pItem, 0, 0);
    m_S_StepS(pl_pItem, false);
}

// One preview window serves all cameras: if it is open it is pointed at the new camera, otherwise
// it is created. Its corner lies 160 left of and 120 above the map's centre on the screen, so a
// centre at 600, 400 gives 440, 280.
void CDlg_EMap::OnCameraView(QTreeWidgetItem *pl_pItem)
{
    CWndPosition *pIcon = IconOf(pl_pItem);
    if (!pIcon)
        return;
    const int nDev = m_F_n_Cam(pIcon);
    if (vm_pPreview)
    {
        vm_pPreview->m_S_SetViewDev(nDev, pl_pItem->text(0));
        return;
    }
    const QPoint c = vm_pMap->mapToGlobal(vm_pMap->rect().center());
    vm_pPreview = new CWnd_CameraView(vm_pEnv);
    vm_pPreview->m_S_Create(nDev, this, pl_pItem->text(0), c.x() - 160, c.y() - 120, vm_pSystemXml);
}

void CDlg_EMap::OnToolTip(CWndPosition *pl_pIcon, QString *pl_pText)
{
    if (!pl_pIcon || !pl_pText)
        return;
    const nsWndPosition::stDef_Position *pos = pl_pIcon->m_F_p_GetData();
    QString s;
    if (pos->nType == 2)
        s = QString::asprintf("[C%03d] ", m_F_n_Cam(pl_pIcon)) + m_F_s_SystemName(m_F_n_Cam(pl_pIcon));
    else
    {
        s = vm_pDoc->m_F_s_GetText(pos->sPath, QStringLiteral("Name"));
        QTreeWidgetItem *pItem = pos->pItem;
        CWndPosition *pIcon = pl_pIcon;
        // Walks up and puts each ancestor's name in front, as in Site / Hall / Room. The type is
        // tested before the step, so the name of the first type 0 ancestor is still included and
        // the walk ends there.
        while (pIcon && pIcon->m_F_p_GetData()->nType != 0 && pItem && pItem->parent())
        {
            pItem = pItem->parent();
            pIcon = IconOf(pItem);
            if (pIcon)
                s = vm_pDoc->m_F_s_GetText(pIcon->m_F_p_GetData()->sPath, QStringLiteral("Name")) +
                    QStringLiteral(" / ") + s;
        }
    }
    // The text fits the tooltip's 64 places with the terminator; a longer one is cut
    // between characters.
    if (s.size() > vs_nToolTipChars)
    {
        int n = vs_nToolTipChars;
        // A character outside the basic plane takes two units. If the last unit kept is the first
        // half of such a pair, the cut moves one place left.
        if (s.at(n - 1).isHighSurrogate())
            --n;
        s.truncate(n);
    }
    *pl_pText = s;
}

// Goes up from the open map to its parent, whatever is selected below it. With the first top-level
// item selected there is nothing to do.
void CDlg_EMap::OnBnClickedBtnPreMap()
{
    m_S_DestroyPreview();
    QTreeWidgetItem *pSel = vm_pTree->currentItem();
    if (!pSel || pSel == vm_pTree->topLevelItem(0))
        return;
    m_S_StepU();
    QTreeWidgetItem *pOld = vm_pCurMap;
    if (!pOld)
        return;
    vm_pTree->setCurrentItem(pOld);
    QTreeWidgetItem *pParent = pOld->parent();
    CWndPosition *pParentIcon = IconOf(pParent);
    // The parent cannot be opened as a map, so only the selection moves, back to the map that is
    // open.
    if (!pParentIcon || pParentIcon->m_F_p_GetData()->nType == 0)
        return;
    vm_pTree->setCurrentItem(pParent);
    // On the parent's map the map just left is an icon of its own, and it gets the focus there.
    if (CWndPosition *pOldIcon = IconOf(pOld))
        pOldIcon->m_S_SetFource(true);
    m_S_StepS(pParent, false);
}

// Goes down into the first child place and passes over cameras. Without such a child the map stays
// as it is.
void CDlg_EMap::OnBnClickedBtnNextMap()
{
    m_S_DestroyPreview();
    m_S_StepU();
    QTreeWidgetItem *pFrom = vm_pCurMap;
    CWndPosition *pSel = IconOf(vm_pTree->currentItem());
    // A type 0 item can be selected without being opened, so vm_pCurMap would be the wrong
    // starting point for it.
    if (pSel && pSel->m_F_p_GetData()->nType == 0)
        pFrom = vm_pTree->currentItem();
    for (QTreeWidgetItem *pChild : Children(pFrom))
    {
        CWndPosition *pIcon = IconOf(pChild);
        if (pIcon && pIcon->m_F_p_GetData()->nType == 1)
        {
            vm_pTree->setCurrentItem(pChild);
            m_S_StepS(pChild, false);
            return;
        }
    }
}

// Serves expanding and collapsing alike and recolours the current item. A collapsed place in alarm
// turns red because its cameras are out of sight; once expanded, the children carry the mark.
void CDlg_EMap::OnTvnItemexpandedTreeMap(QTreeWidgetItem *)
{
    QTreeWidgetItem *pSel = vm_pTree->currentItem();
    CWndPosition *pIcon = IconOf(pSel);
    if (!pIcon || pIcon->m_F_p_GetData()->nType == 2)
        return;
    vm_pTree->m_S_SetItemTextColor(pSel, pIcon->m_F_b_GetAlarm() && !pSel->isExpanded() ? COLORREF(255) : 0, 0);
}

// -- reload and close --

void CDlg_EMap::m_S_UpdateEMap(bool vl_bTextOnly)
{
    m_S_SetTexts();
    if (vl_bTextOnly)
        return;
    m_S_DestroyPreview();
    // The items go before their icons, so no item is left pointing at a deleted one. The text
    // colours and vm_pCurMap refer to these items too and are reset with them, all before the tree
    // is filled again.
    vm_pTree->clear();
    vm_pTree->m_S_ClearTextColor();
    m_F_st_CallJavaScript(QStringLiteral("RemoveAllCamera"), QJsonArray());
    vm_pCurMap = nullptr;
    m_S_DestroyIcons();
    vm_pDoc->m_F_b_Load(vm_pEnv->m_F_sz_GetConfigFolder(), true);
    m_S_FillEMap(QStringLiteral("/root"), nullptr);
    m_S_StartMap();
    // Adds the markers again, because the new icons start without marker numbers. Without a page
    // the calls are dropped.
    m_S_InitGoogleMap();
}

// The one way out for close, reject and m_S_Destroy, guarded because they can arrive one after
// another. The timer stops first so no scan meets the cleared tree. Deletion is deferred since the
// call may come from one of the dialog's own event handlers, while the caller's pointer is reset
// at once.
void CDlg_EMap::m_S_Close()
{
    if (vm_bClosing)
        return;
    vm_bClosing = true;
    vm_tmAlarm.stop();
    m_S_DestroyPreview();
    vm_pTree->clear();
    m_S_DestroyIcons();
    if (vm_ppSelf && *vm_ppSelf == this)
        *vm_ppSelf = nullptr;
    hide();
    deleteLater();
}

void CDlg_EMap::m_S_Destroy()
{
    m_S_Close();
}

// QDialog's own version would only hide the dialog; here Escape has to end it.
void CDlg_EMap::reject()
{
    m_S_Close();
}

void CDlg_EMap::closeEvent(QCloseEvent *pl_pEvent)
{
    pl_pEvent->accept();
    m_S_Close();
}

// -- the online map --

bool CDlg_EMap::m_F_st_CallJavaScript(const QString &vl_sFunc, const QJsonArray &vl_args,
                                      std::function<void(const QVariant &)> vl_fn)
{
    // False means that nothing was sent and the callback will not run, so callers that count
    // answers must check it.
    if (!vm_bPageHeld || !vm_pBrowser)
        return false;
    // The answer can come after the dialog is deleted; the guarded pointer then drops it.
    QPointer<CDlg_EMap> self(this);
    vm_pBrowser->m_S_Call(vl_sFunc, vl_args, [self, fn = std::move(vl_fn)](const QVariant &vl_v) {
        if (self && fn)
            fn(vl_v);
    });
    return true;
}

void CDlg_EMap::m_S_ReleasePage()
{
    vm_bPageHeld = false;
}

// Sends the icon pictures and one marker for each camera with an online position. The page answers
// later with the marker numbers, and the last answer moves the view and reports that the map is
// ready.
void CDlg_EMap::m_S_InitGoogleMap()
{
    if (vm_bClosing)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString sIcons;
    const QString sFolder = vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("GoogleMap/images/");
    for (const char *sz : {"Cam.gif", "CamA.gif", "CamF.gif", "CamFA.gif"})
        sIcons += QUrl::fromLocalFile(sFolder + QLatin1String(sz)).toString(QUrl::FullyEncoded) + QLatin1Char('|');
    m_F_st_CallJavaScript(QStringLiteral("InitCameraIcon"), QJsonArray{sIcons});
    int nPending = 0;
    // Shared by the callbacks because they run after this function has returned.
    auto pending = std::make_shared<int>(0);
    QPointer<CDlg_EMap> self(this);
    QTreeWidgetItem *pMapAtStart = vm_pCurMap;
    for (CWndPosition *pIcon : vm_listCameras)
    {
        nsWndPosition::stDef_Position *pos = pIcon->m_F_p_GetData();
        if (!CEMapDoc::s_F_b_OnOnlineMap(pos->fLat, pos->fLng))
            continue;
        const int nCam = m_F_n_Cam(pIcon);
        const QString sLabel = QString::asprintf("[C%03d] ", nCam) + m_F_s_SystemName(nCam);
        // The fourth argument is 1 for a camera on the open map and 0 for the others, whose map is
        // opened later.
        QJsonArray args{pos->fLat, pos->fLng, sLabel, vm_pCurMap && vm_pCurMap == pos->pItem->parent() ? 1 : 0};
        for (const QJsonValue &v : s_F_a_Parts(s_F_n_Handle(pos->pItem)))
            args.append(v);
        // The callback keeps the handle instead of the item, because a reload may delete the item
        // before the answer comes. The lookup then fails and the number is dropped.
        const quint64 nHandle = s_F_n_Handle(pos->pItem);
        const bool bCalled = m_F_st_CallJavaScript(QStringLiteral("AddCamera"), args, [self, nHandle, pending, pMapAtStart](const QVariant &vl_v) {
            if (!self)
                return;
            if (QTreeWidgetItem *pItem = self->m_F_p_ItemOf(nHandle))
            {
                bool bOk = false;
                const double f = vl_v.toDouble(&bOk);
                CWndPosition *pIcon = IconOf(pItem);
                // Accepts whole numbers from 1 to 2147483646, so the conversion to int is exact
                // and 0 keeps its meaning of no marker. A failed answer or 12.5 leaves the icon
                // without one.
                if (bOk && f >= 1 && f < 2147483647.0 && f == std::floor(f))
                {
                    pIcon->m_F_p_GetData()->nMarker = int(f);
                    // A camera already in alarm shows it on its new marker at once; the monitor
                    // only reports changes.
                    if (pIcon->m_F_b_GetAlarm())
                        self->m_S_ChangeIcon(pIcon, -1, -1, 1);
                }
            }
            // Counts down even if the item is gone, or the total would not reach 0. If another map
            // was opened meanwhile, the view is left alone and readiness is not reported.
            if (--*pending == 0 && self->vm_pCurMap == pMapAtStart)
            {
                self->m_S_FocusStep(self->vm_pCurMap);
                emit self->m_sig_OnlineReady();
            }
        });
        // Only calls really sent are counted. This relies on answers arriving after the call has
        // returned, not during it.
        if (bCalled)
            ++*pending, ++nPending;
        pos->pItem->setIcon(0, QIcon(QPixmap::fromImage(EMapBitmaps::s_F_img_TreeImage(vs_nImgCameraOnline))));
        pos->pItem->setData(0, Qt::UserRole + 1, vs_nImgCameraOnline);
    }
    // With no answer to wait for, the closing step has to happen here.
    if (nPending == 0)
    {
        m_S_FocusStep(vm_pCurMap);
        if (vm_bPageHeld)
            emit m_sig_OnlineReady();
    }
    QApplication::restoreOverrideCursor();
}

// Widens the caller's box by the markers at all levels below the item. The caller must start with
// the maxima below and the minima above real coordinates, so that the first marker sets all four.
void CDlg_EMap::m_S_GetBounds(QTreeWidgetItem *pl_pItem, double *pl_pMaxLat, double *pl_pMaxLng, double *pl_pMinLat,
                              double *pl_pMinLng, int *pl_pZoom, int *pl_pMarker)
{
    for (QTreeWidgetItem *pChild : Children(pl_pItem))
    {
        CWndPosition *pIcon = IconOf(pChild);
        if (pIcon && pIcon->m_F_p_GetData()->nMarker)
        {
            const nsWndPosition::stDef_Position *pos = pIcon->m_F_p_GetData();
            *pl_pMaxLat = std::max(*pl_pMaxLat, pos->fLat);
            *pl_pMaxLng = std::max(*pl_pMaxLng, pos->fLng);
            *pl_pMinLat = std::min(*pl_pMinLat, pos->fLat);
            *pl_pMinLng = std::min(*pl_pMinLng, pos->fLng);
            // Takes zoom and marker from the first camera with a zoom other than 0: for zooms 0,
            // 0, 15 the third one wins.
            if (*pl_pZoom == 0)
            {
                *pl_pZoom = m_F_n_Zoom(pIcon);
                *pl_pMarker = pos->nMarker;
            }
        }
        m_S_GetBounds(pChild, pl_pMaxLat, pl_pMaxLng, pl_pMinLat, pl_pMinLng, pl_pZoom, pl_pMarker);
    }
}

void CDlg_EMap::m_S_FocusStep(QTreeWidgetItem *pl_pMap)
{
    double fMaxLat = -2000, fMaxLng = -2000, fMinLat = 2000, fMinLng = 2000;
    int nZoom = 0, nMarker = 0;
    if (pl_pMap)
        m_S_GetBounds(pl_pMap, &fMaxLat, &fMaxLng, &fMinLat, &fMinLng, &nZoom, &nMarker);
    // The starting values are still there, so no camera below this map has a marker and the view
    // stays.
    if (!(fMaxLat > -2000 && fMinLat < 2000 && fMaxLng > -2000 && fMinLng < 2000))
        return;
    // A single point has no area to frame, so the stored zoom is used. Cameras at 25.0, 121.5 and
    // 25.2, 121.3 instead give the area 25.0, 121.3 to 25.2, 121.5.
    if (fMinLat == fMaxLat && fMinLng == fMaxLng && nZoom > 0 && nMarker)
        m_F_st_CallJavaScript(QStringLiteral("ShowCamera"), QJsonArray{nMarker, nZoom});
    else
        m_F_st_CallJavaScript(QStringLiteral("ShowAreaCamera"), QJsonArray{fMinLat, fMinLng, fMaxLat, fMaxLng});
}

// Selects the camera behind a handle and opens its map if needed, without moving the page's view.
// The old focus is removed even if the handle is unknown.
void CDlg_EMap::m_S_ChangeFocus(quint64 vl_nItem)
{
    m_S_StepU();
    QTreeWidgetItem *pItem = m_F_p_ItemOf(vl_nItem);
    if (!pItem)
        return;
    vm_pTree->setCurrentItem(pItem);
    if (CWndPosition *pIcon = IconOf(pItem))
        pIcon->m_S_SetFource(true);
    QTreeWidgetItem *pMap = pItem->parent();
    if (pMap == vm_pCurMap)
        return;
    m_S_StepS(pMap, false);
}

void CDlg_EMap::m_S_CameraView(quint64 vl_nItem)
{
    if (QTreeWidgetItem *pItem = m_F_p_ItemOf(vl_nItem))
        OnCameraView(pItem);
}

// Works in two ways. With vl_bAny it stops at the first byte equal to 1; with a list it collects
// the index of each byte other than 0 and returns true even if none was found. A byte of 2 is
// therefore listed but does not raise the alarm by itself. A negative number or missing shared
// data gives false.
bool CDlg_EMap::m_F_b_DeviceAlarm(int vl_nDev, bool vl_bAny, QList<int> *pl_pKinds) const
{
    if (vl_nDev < 0)
        return false;
    CShmDev_QX *pDev = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false);
    if (!pDev || !pDev->m_F_p_GetData())
        return false;
    // The event engine writes these bytes from its own process; each is read once.
    const volatile BYTE *pState = pDev->m_F_p_GetData()->m_F_p_GetChInfo(0)->byAlarmState;
    for (int k = 0; k < s_nAlarmKinds; ++k)
    {
        if (k == s_nSkippedKind)
            continue;
        const BYTE b = pState[k];
        if (pl_pKinds && b != 0)
            pl_pKinds->append(k);
        if (vl_bAny && b == 1)
            return true;
    }
    return pl_pKinds != nullptr;
}

QString CDlg_EMap::m_S_CameraAlarmInfo(quint64 vl_nItem)
{
    QTreeWidgetItem *pItem = m_F_p_ItemOf(vl_nItem);
    CWndPosition *pIcon = IconOf(pItem);
    if (!pIcon || pIcon->m_F_p_GetData()->nType != 2 || !pIcon->m_F_b_GetAlarm())
        return QString();
    // The icon's alarm flag is from the last scan, while the kinds are read now, so an alarm that
    // has just ended can leave the heading with no entries.
    QList<int> kinds;
    if (!m_F_b_DeviceAlarm(m_F_n_Cam(pIcon), false, &kinds))
        return QString();
    // The page shows this as HTML: every text in it is escaped.
    QString s = QStringLiteral("<h3><b><img src=\"images/Alarm.png\" align=\"absmiddle\">&nbsp;") +
                m_F_s_Text("AlarmList", "Alarm List").toHtmlEscaped() + QStringLiteral("</b></h3>");
    for (int k : kinds)
    {
        const QString sName = CPreDef_QX::s_sAlarmEvent[k].toString();
        QString sText;
        // The language key is the event name with underscores for spaces, so Signal Lost is looked
        // up as Signal_Lost, with the plain name as default.
        vm_pEnv->m_F_n_LoadString(QString(sName).replace(QLatin1Char(' '), QLatin1Char('_')), sText, sName);
        s += QStringLiteral("<img src=\"images/Event.png\" align=\"absmiddle\">&nbsp;") + sText.toHtmlEscaped() +
             QStringLiteral("<br>");
    }
    return s;
}

void CDlg_EMap::m_S_Error()
{
    // Gives up the page first, so the next switch to the online map loads it afresh.
    m_S_ReleasePage();
    auto *pBox = new QMessageBox(QMessageBox::NoIcon, m_F_s_Text("Error", "Error"),
                                 m_F_s_Text("GoogleMapFailedToLoad", "Google Map Failed To Load!"), QMessageBox::Ok, this);
    pBox->setObjectName(QStringLiteral("pageError"));
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once instead of waiting in a nested event loop; the box deletes itself when
    // closed.
    pBox->open();
}

// -- the alarm monitor --

void CDlg_EMap::OnAlarmTimer()
{
    vm_tmAlarm.stop();
    const bool a = m_S_CheckAlarm(vm_pTree->topLevelItem(0));
    // Flashing is switched only when the overall state changes, so a lasting alarm does not
    // restart it at each scan.
    if (a != vm_bFlash)
    {
        vm_bFlash = a;
        vm_pTree->m_S_SetFlashTimer(a);
    }
    // A closing dialog must not start the timer again, as its tree has been cleared.
    if (!vm_bClosing)
        vm_tmAlarm.start(vs_nAlarmMs);
}

// Scans the given item and the siblings after it, going down through first children, and returns
// whether one of them is in alarm. Children are done before their parent's state is set, so a
// camera's alarm reaches all the places above it in the same pass.
bool CDlg_EMap::m_S_CheckAlarm(QTreeWidgetItem *pl_pItem)
{
    bool bResult = false;
    if (!pl_pItem)
        return false;
    QTreeWidgetItem *pParent = pl_pItem->parent();
    const int nCount = pParent ? pParent->childCount() : vm_pTree->topLevelItemCount();
    const int nFirst = pParent ? pParent->indexOfChild(pl_pItem) : vm_pTree->indexOfTopLevelItem(pl_pItem);
    for (int i = nFirst; i < nCount; ++i)
    {
        QTreeWidgetItem *I = pParent ? pParent->child(i) : vm_pTree->topLevelItem(i);
        CWndPosition *pIcon = IconOf(I);
        if (!pIcon)
            continue;
        bool bOwn = false;
        if (pIcon->m_F_p_GetData()->nType == 2)
            bOwn = m_F_b_DeviceAlarm(m_F_n_Cam(pIcon), true, nullptr);
        // Runs whatever the item's own state is, because the call also updates the icons below.
        const bool bBelow = I->childCount() ? m_S_CheckAlarm(I->child(0)) : false;
        const bool A = bBelow || bOwn;
        // Only changes are passed on, which keeps the page from getting a call per icon at each
        // scan.
        if (A != pIcon->m_F_b_GetAlarm())
        {
            pIcon->m_S_SetAlarm(A);
            m_S_ChangeIcon(pIcon, -1, -1, A ? 1 : 0);
            // An expanded place is not coloured, since its children show the alarm;
            // OnTvnItemexpandedTreeMap handles later folding.
            if (pIcon->m_F_p_GetData()->nType == 2 || !I->isExpanded())
                vm_pTree->m_S_SetItemTextColor(I, A ? COLORREF(255) : 0, 0);
        }
        bResult = bResult || A;
    }
    return bResult;
}
