/*
 * Lets the user arrange the e-map: a tree of places and cameras beside either the picture of the
 * current place or an online map page, with changes saved on OK. One icon object stands for each
 * tree item; item and icon point at each other, and the icon holds the path of its element in the
 * XML document, through which names, zooms and pictures are read and written. Picture positions
 * and coordinates live in the icons until OK copies them into the document, while other edits go
 * into the document at once. Calls to the online page are answered later through callbacks, so
 * these check that the dialog, icon or item still exists. The tree is emptied before the icons are
 * destroyed, because its items hold plain pointers to them.
 */
#include "emap/CDlg_EMapManagement.h"

#include "emap/CDlg_CamManagement.h"
#include "emap/CDlg_GoogleMap.h"
#include "emap/CDlg_PlaceManagement.h"
#include "emap/CDlg_EMap.h"
#include "emap/CEMapDoc.h"
#include "emap/CExplorer_googlemap.h"
#include "emap/CIDispatchEx.h"
#include "emap/CKvl_EMapApp.h"
#include "emap/CWndAlarm.h"
#include "emap/CWndMapContainer.h"
#include "emap/CWndPosition.h"
#include "emap/EMapBitmaps.h"
#include "emap/EMapManage.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/tree/CTreeCtrlEx.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

namespace
{
    // Each tree item carries two values: the address of its icon, and the number of its tree
    // image, which cannot be read back from a QIcon.
    constexpr int s_nItemData = Qt::UserRole;
    constexpr int s_nItemImage = Qt::UserRole + 1;
    constexpr int s_nExpandReach = 19; // a click this far left of the text still expands
    constexpr int s_nToolTipChars = 63;
    // A static map picture of 640 x 640 is far smaller; a longer answer is refused.
    constexpr qint64 s_nMaxPictureBytes = 16LL * 1024 * 1024;

    // Returns a copy of the child list, so a loop over it keeps its footing when the tree changes
    // underneath. A null item gives an empty list, which lets callers pass the current place
    // without testing it.
    QList<QTreeWidgetItem *> Children(QTreeWidgetItem *pl_pItem)
    {
        QList<QTreeWidgetItem *> list;
        if (pl_pItem)
            for (int i = 0; i < pl_pItem->childCount(); ++i)
                list.append(pl_pItem->child(i));
        return list;
    }

    // A null icon gives -1, so callers can compare the type of an item's icon directly instead of
    // testing for null first.
    int TypeOf(CWndPosition *pl_pIcon) { return pl_pIcon ? pl_pIcon->m_F_p_GetData()->nType : -1; }

    // QString::asprintf writes a decimal point whatever the user's locale is, so the numbers put
    // into the XML do not change form between machines.
    QString Fixed(const char *pl_szFormat, double vl_f) { return QString::asprintf(pl_szFormat, vl_f); }
}

// A null environment falls back to the process's own. No child window exists yet; m_S_Setup builds
// them on the first DoModal, so methods that use the tree, map or buttons must not run before
// that.
CDlg_EMapManagement::CDlg_EMapManagement(QWidget *pl_pParent, CEnvObj *pl_pEnv)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv)
{
    setObjectName(QStringLiteral("CDlg_EMapManagement"));
    setModal(true);
}

// Icons are deleted here, while the map window still exists, since the child widgets go only later
// in the base class destructor. The tree is cleared first so that no item is left pointing at a
// deleted icon.
CDlg_EMapManagement::~CDlg_EMapManagement()
{
    qApp->removeEventFilter(this);
    if (vm_pTree)
        vm_pTree->clear();
    m_S_DestroyIcons();
    delete vm_pDoc;
}

// The dialog takes ownership and deletes the former document; passing the one already held changes
// nothing. Call it before DoModal: the set-up makes a new CEMapDoc when none was given, and the
// tree is filled from the document only then.
void CDlg_EMapManagement::m_S_SetEMapDoc(CEMapDoc *pl_pDoc)
{
    if (pl_pDoc != vm_pDoc)
        delete vm_pDoc;
    vm_pDoc = pl_pDoc;
}

QString CDlg_EMapManagement::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// The name sits in the system document at the device's channel 0: camera 7 is read from
// "/root/Device/D007/C000". Without a system document, or with the -1 of an element that has no
// camera number, the name is empty.
QString CDlg_EMapManagement::m_F_s_SystemName(int vl_nCam) const
{
    if (!vm_pSystemXml || vl_nCam < 0)
        return QString();
    return vm_pSystemXml->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d/C%03d", vl_nCam, 0),
                                         QStringLiteral("Name"));
}

// The camera number is not kept in the icon but read from the document each time, so a change made
// there shows at once. A missing attribute gives -1.
int CDlg_EMapManagement::m_F_n_Cam(CWndPosition *pl_pIcon) const
{
    return vm_pDoc->m_F_n_GetInt(pl_pIcon->m_F_p_GetData()->sPath, QStringLiteral("Cam"), -1);
}

int CDlg_EMapManagement::m_F_n_Zoom(CWndPosition *pl_pIcon) const
{
    return vm_pDoc->m_F_n_GetInt(pl_pIcon->m_F_p_GetData()->sPath, QStringLiteral("GMapZoom"), 0);
}

// Camera 7 named Gate becomes "[C007] Gate". The same text serves as the tooltip and as the label
// of the marker on the page.
QString CDlg_EMapManagement::m_F_s_Label(CWndPosition *pl_pIcon) const
{
    const int nCam = m_F_n_Cam(pl_pIcon);
    return QString::asprintf("[C%03d] ", nCam) + m_F_s_SystemName(nCam);
}

// The address is stored as an integer in the item's data. An item whose data was cleared yields 0
// and so a null icon, which is why callers test the result even for an existing item.
CWndPosition *CDlg_EMapManagement::s_F_p_Icon(QTreeWidgetItem *pl_pItem)
{
    return pl_pItem ? reinterpret_cast<CWndPosition *>(pl_pItem->data(0, s_nItemData).value<quintptr>()) : nullptr;
}

int CDlg_EMapManagement::m_F_n_TreeImage(QTreeWidgetItem *pl_pItem) const
{
    return pl_pItem ? pl_pItem->data(0, s_nItemImage).toInt() : -1;
}

QTreeWidgetItem *CDlg_EMapManagement::m_F_p_ItemOf(quint64 vl_nItem) const
{
    // A page hands back numbers; only an item of this tree is ever used.
    if (vl_nItem == 0)
        return nullptr;
    // The number is compared with the handles of known items and never turned back into a pointer,
    // so a stale or invented number simply finds nothing. Cost grows with the number of icons,
    // which matters little for single page events.
    for (const QList<CWndPosition *> *pList : {&vm_listCams, &vm_listMaps})
        for (CWndPosition *p : *pList)
            if (CDlg_EMap::s_F_n_Handle(p->m_F_p_GetData()->pItem) == vl_nItem)
                return p->m_F_p_GetData()->pItem;
    return nullptr;
}

CPngBtn *CDlg_EMapManagement::m_F_p_Button(int vl_nID) const
{
    switch (vl_nID)
    {
    case vs_nBtnPlace:
        return vm_pBtnPlace;
    case vs_nBtnCamera:
        return vm_pBtnCamera;
    case vs_nBtnSwitch:
        return vm_pBtnSwitch;
    case vs_nBtnOK:
        return vm_pBtnOK;
    case vs_nBtnCancel:
        return vm_pBtnCancel;
    default:
        return nullptr;
    }
}

// The system document may name another server for the still pictures; an absent or empty attribute
// means the public one.
QString CDlg_EMapManagement::m_F_s_StaticMapServer() const
{
    const QString s =
        vm_pSystemXml ? vm_pSystemXml->m_F_s_GetValue(QStringLiteral("/root/EMap"), QStringLiteral("StaticMapUrl"))
                      : QString();
    return s.isEmpty() ? QStringLiteral("https://maps.googleapis.com") : s;
}

// A ManagementUrl in the system document wins over the page in the program folder. The folder text
// and the relative path are joined as they are, so the folder has to end with its separator.
QUrl CDlg_EMapManagement::m_F_url_Page() const
{
    const QString s =
        vm_pSystemXml ? vm_pSystemXml->m_F_s_GetValue(QStringLiteral("/root/EMap"), QStringLiteral("ManagementUrl"))
                      : QString();
    if (!s.isEmpty())
        return QUrl(s);
    return QUrl::fromLocalFile(vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("GoogleMap/mapManagement.html"));
}

// Sub-dialogs go through this one place, so that a caller can supply vm_fnRunDialog and decide the
// result without a window. The function is also handed on to the place and camera dialogs.
int CDlg_EMapManagement::m_F_n_Run(QDialog *pl_pDlg)
{
    return vm_fnRunDialog ? vm_fnRunDialog(pl_pDlg) : pl_pDlg->exec();
}

void CDlg_EMapManagement::m_S_Message(const QString &vl_sText, const QString &vl_sCaption)
{
    if (vm_fnMessage)
        vm_fnMessage(vl_sText, vl_sCaption);
    else
        QMessageBox::information(this, vl_sCaption, vl_sText, QMessageBox::Ok);
}

// -- set-up --

void CDlg_EMapManagement::m_S_Setup()
{
    // The set-up runs once per object. Since closing empties the tree and a later DoModal does not
    // fill it again, one object serves one run.
    if (vm_bSetUp)
        return;
    vm_bSetUp = true;
    if (!vm_pDoc)
        vm_pDoc = new CEMapDoc;
    resize(900, 600);
    auto *pGroup = new QGroupBox(this);
    pGroup->setObjectName(QStringLiteral("group"));
    pGroup->setGeometry(4, 2, 892, 546);

    vm_pTree = new CTreeCtrlEx(this);
    vm_pTree->setObjectName(QStringLiteral("tree"));
    vm_pTree->setGeometry(12, 22, 230, 518);
    vm_pTree->setHeaderHidden(true);
    vm_pTree->setIconSize(QSize(16, 16));
    // The clicks of the tree are taken from its viewport, because that is the widget which
    // receives them; see eventFilter.
    vm_pTree->viewport()->installEventFilter(this);

    // The rectangle is kept because the browser, created only on the first switch to online mode,
    // has to cover exactly the area of the picture.
    vm_rcMap = QRect(250, 22, 638, 518);
    vm_pMap = new CWndMapContainer;
    vm_pMap->m_S_Create(vm_rcMap, this, vs_nMapWnd, vm_pEnv);
    vm_pMap->show();
    // Both messages name a tree item: a selected icon moves the tree's selection, and a request to
    // place icons repeats the layout for that place's children.
    connect(vm_pMap, &CWndMapContainer::m_sig_Message, this,
            [this](unsigned vl_nMsg, QTreeWidgetItem *pl_pItem, CWndPosition *) {
                if (vl_nMsg == CWndPosition::vs_nMsgSelect)
                    OnFocusRequest(pl_pItem);
                else if (vl_nMsg == CWndMapContainer::vs_nMsgPlaceIcons)
                    OnRePosition(pl_pItem);
            });
    // The handler writes its text through a pointer given by the sender, so it must have finished
    // when the signal returns. A queued call would come too late and might write to a string that
    // is gone.
    connect(vm_pMap, &CWndMapContainer::m_sig_ToolTipText, this, &CDlg_EMapManagement::OnToolTip,
            Qt::DirectConnection);

    const auto button = [this](int vl_nID, const CRect &vl_rc, const char *pl_szName) {
        auto *p = new CPngBtn(this);
        p->m_S_Create(this, vl_nID, vl_rc, QString(), QString(), false);
        p->setObjectName(QString::fromLatin1(pl_szName));
        return p;
    };
    vm_pBtnPlace = button(vs_nBtnPlace, CRect(12, 556, 132, 584), "place");
    vm_pBtnCamera = button(vs_nBtnCamera, CRect(140, 556, 260, 584), "camera");
    vm_pBtnSwitch = button(vs_nBtnSwitch, CRect(268, 556, 478, 584), "switch");
    vm_pBtnOK = button(vs_nBtnOK, CRect(700, 556, 790, 584), "ok");
    vm_pBtnCancel = button(vs_nBtnCancel, CRect(798, 556, 888, 584), "cancel");
    connect(vm_pBtnPlace, &QPushButton::clicked, this, &CDlg_EMapManagement::OnBnClickedPlace);
    connect(vm_pBtnCamera, &QPushButton::clicked, this, &CDlg_EMapManagement::OnBnClickedCamera);
    connect(vm_pBtnSwitch, &QPushButton::clicked, this, &CDlg_EMapManagement::OnBnClickedSwitch);
    connect(vm_pBtnOK, &QPushButton::clicked, this, &CDlg_EMapManagement::OnBnClickedOK);
    connect(vm_pBtnCancel, &QPushButton::clicked, this, &CDlg_EMapManagement::OnBnClickedCancel);
    // QDialog makes its push buttons auto-default, so Enter would press one of them. Switching
    // both properties off leaves Enter entirely to eventFilter.
    for (QPushButton *p : findChildren<QPushButton *>())
    {
        p->setAutoDefault(false);
        p->setDefault(false);
    }

    // The order matters: icons are created on the map window and items in the tree, so both must
    // exist. The start place is chosen from the filled tree, and the picture is loaded for the
    // chosen place.
    m_S_FillTree(QStringLiteral("/root"), nullptr);
    m_S_ChooseStartPlace();
    m_S_LoadPlacePicture();
    m_S_SetTexts();
    pGroup->setTitle(windowTitle());
    // Enter is looked at before any window of the dialog gets it.
    qApp->installEventFilter(this);
}

int CDlg_EMapManagement::DoModal()
{
    m_S_Setup();
    return exec();
}

// Called again after each switch of mode, because the caption of the switch button names the mode
// it leads to, not the present one.
void CDlg_EMapManagement::m_S_SetTexts()
{
    setWindowTitle(m_F_s_Text("e-MapManagement", "e-Map Management"));
    vm_pBtnOK->setText(m_F_s_Text("OK", "OK"));
    vm_pBtnCancel->setText(m_F_s_Text("Cancel", "Cancel"));
    vm_pBtnCamera->setText(m_F_s_Text("CameraSetup", "Camera Setup"));
    vm_pBtnPlace->setText(m_F_s_Text("PlaceSetup", "Place Setup"));
    vm_pBtnSwitch->setText(vm_bOnline ? m_F_s_Text("SwitchToNormalMap", "Switch To Normal Map")
                                      : m_F_s_Text("SwitchToGoogleMap", "Switch To Google Map"));
}

// Icon and number are set together, so m_F_n_TreeImage keeps telling which image is shown. Change
// the image through this method only.
void CDlg_EMapManagement::m_S_SetTreeImage(QTreeWidgetItem *pl_pItem, int vl_nImage)
{
    pl_pItem->setIcon(0, QIcon(QPixmap::fromImage(EMapBitmaps::s_F_img_TreeImage(vl_nImage))));
    pl_pItem->setData(0, s_nItemImage, vl_nImage);
}

// Ties the two objects together in both directions: the item's data gets the icon's address and
// the icon's data gets the item. The icon must not be null. Code that sends an item's handle to
// the page relies on this link, so it must come after this call.
QTreeWidgetItem *CDlg_EMapManagement::m_F_p_NewItem(QTreeWidgetItem *pl_pParent, const QString &vl_sText,
                                                   int vl_nImage, CWndPosition *pl_pIcon)
{
    auto *pItem = pl_pParent ? new QTreeWidgetItem(pl_pParent) : new QTreeWidgetItem(vm_pTree);
    pItem->setText(0, vl_sText);
    m_S_SetTreeImage(pItem, vl_nImage);
    QFont f = pItem->font(0);
    f.setBold(true);
    pItem->setFont(0, f);
    pItem->setData(0, s_nItemData, QVariant::fromValue(quintptr(pl_pIcon)));
    pl_pIcon->m_F_p_GetData()->pItem = pItem;
    return pItem;
}

// Walks the XML depth first and makes one icon and one item per element. Each place is added to
// vm_listMaps before its own children are visited, so a parent stands ahead of what lies below it.
void CDlg_EMapManagement::m_S_FillTree(const QString &vl_sPath, QTreeWidgetItem *pl_pParent)
{
    QStringList keys;
    vm_pDoc->m_F_p_Xml()->m_F_n_GetChildKey(vl_sPath, keys);
    QStringList seen;
    for (const QString &sName : keys)
    {
        // Only element names that make a path of their own, each once.
        if (sName.startsWith(u'#') || !CXmlObj::s_F_b_IsValidName(sName) || seen.contains(sName))
            continue;
        seen.append(sName);
        const QString q = vl_sPath + QLatin1Char('/') + sName;
        // All siblings have the same number of slashes in their path, so once one is too deep the
        // rest are as well and the loop can end. This also bounds the recursion for a document
        // nested without limit.
        if (q.count(QLatin1Char('/')) > CEMapDoc::vs_nMaxDepth)
            break;
        const CEMapDoc::stDef_Element e = vm_pDoc->m_F_st_Read(q);
        nsWndPosition::stDef_Position pos;
        pos.sPath = q;
        pos.nType = e.nType;
        pos.fX = e.fX;
        pos.fY = e.fY;
        pos.nRotate = e.nRotate;
        pos.fLat = e.fLat;
        pos.fLng = e.fLng;
        auto *pIcon = new CWndPosition;
        // Identifiers come from one counter, which is lent to the sub-dialogs and taken back after
        // they are accepted, so icons made there do not reuse a number given here.
        pIcon->m_S_Create(vm_pMap, vm_nNextID++, pos, e.nType == CEMapDoc::emDef_Camera ? 0 : e.nLayer, true);
        QTreeWidgetItem *pItem =
            e.nType == CEMapDoc::emDef_Camera
                ? m_F_p_NewItem(pl_pParent, m_F_s_SystemName(e.nCam), vs_nImgCamera, pIcon)
                : m_F_p_NewItem(pl_pParent, e.sName, e.nLayer, pIcon);
        (e.nType == CEMapDoc::emDef_Camera ? vm_listCams : vm_listMaps).append(pIcon);
        m_S_FillTree(q, pItem);
    }
}

void CDlg_EMapManagement::m_S_ChooseStartPlace()
{
    QTreeWidgetItem *pRoot = vm_pTree->topLevelItem(0);
    vm_pCurPlace = nullptr;
    if (!pRoot)
        return;
    pRoot->setExpanded(true);
    // The first place below the root is preferred, and the root itself is taken only when nothing
    // lies below it. With an empty document there is no item and the current place stays null,
    // which the later steps accept.
    vm_pCurPlace = pRoot->childCount() ? pRoot->child(0) : pRoot;
    vm_pBtnCamera->setEnabled(pRoot->childCount() > 0);
    vm_pTree->setCurrentItem(vm_pCurPlace);
    if (vm_pCurPlace != pRoot)
        for (QTreeWidgetItem *pChild : Children(vm_pCurPlace))
            if (CWndPosition *pIcon = s_F_p_Icon(pChild))
                m_S_ShowIcon(pIcon);
}

// An item without an icon gives an empty path, and a null place does the same, so the map window
// is still told to load. The layout follows because the icons' positions are fractions of the
// map's size.
void CDlg_EMapManagement::m_S_LoadPlacePicture()
{
    CWndPosition *pIcon = s_F_p_Icon(vm_pCurPlace);
    vm_pMap->m_S_LoadMap(pIcon ? vm_pDoc->m_F_s_GetText(pIcon->m_F_p_GetData()->sPath, QStringLiteral("MapPath"))
                               : QString(),
                         vm_pCurPlace);
    OnRePosition(vm_pCurPlace);
}

// Places the children's icons by their centres, which are stored as fractions of the map. With a
// map 638 wide, fX 0.5 and an icon 25 wide, x is 319 - 12.5 + 0.5 = 307. An icon reaching over an
// edge is moved back inside; only the window moves, and the stored fraction stays unchanged, so a
// later layout starts from the original value.
void CDlg_EMapManagement::OnRePosition(QTreeWidgetItem *pl_pItem)
{
    const int W = vm_pMap->width(), H = vm_pMap->height();
    for (QTreeWidgetItem *pChild : Children(pl_pItem))
    {
        CWndPosition *pIcon = s_F_p_Icon(pChild);
        if (!pIcon)
            continue;
        const int w = pIcon->width(), h = pIcon->height();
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

// -- tree, icons and places --

void CDlg_EMapManagement::m_S_ChangeIcon(CWndPosition *pl_pIcon, int vl_nFocus, int vl_nShown)
{
    // A marker number of 0 means the camera is not on the page, so nothing is sent. Callers pass
    // -1 for the state they do not mean to change: focus alone is sent as (1, -1), visibility
    // alone as (-1, 1).
    if (pl_pIcon && pl_pIcon->m_F_p_GetData()->nMarker)
        m_F_b_CallPage(QStringLiteral("ChangeCameraIcon"),
                       QJsonArray{pl_pIcon->m_F_p_GetData()->nMarker, vl_nFocus, vl_nShown});
}

// Works on the tree's current item, so it has to be called before the selection moves. Afterwards
// it would take the focus from the new item and leave the old one marked.
void CDlg_EMapManagement::m_S_ClearFocus()
{
    CWndPosition *pIcon = s_F_p_Icon(vm_pTree->currentItem());
    if (!pIcon)
        return;
    pIcon->m_S_SetFource(false);
    m_S_ChangeIcon(pIcon, 0, -1);
}

void CDlg_EMapManagement::m_S_FocusCamera(CWndPosition *pl_pIcon)
{
    pl_pIcon->m_S_SetFource(true);
    m_S_ChangeIcon(pl_pIcon, 1, -1);
}

// Brings up the icon and, if it is on the page, its marker. The alarm window belonging to it
// follows the icon's alarm state and is not shown just because the icon is.
void CDlg_EMapManagement::m_S_ShowIcon(CWndPosition *pl_pIcon)
{
    if (CWndAlarm *pAlarm = pl_pIcon->m_F_p_Alarm())
        pAlarm->m_S_ShowWindow(pl_pIcon->m_F_b_GetAlarm() ? 5 : 0);
    pl_pIcon->setVisible(true);
    m_S_ChangeIcon(pl_pIcon, -1, 1);
}

// The icons of the old place are hidden while vm_pCurPlace still names it, and only then does the
// new one take over. Picture and online view are left to the caller, since not every caller wants
// the online map to move.
void CDlg_EMapManagement::m_S_SwitchPlace(QTreeWidgetItem *pl_pPlace)
{
    for (QTreeWidgetItem *pChild : Children(vm_pCurPlace))
        if (CWndPosition *pIcon = s_F_p_Icon(pChild))
        {
            pIcon->m_S_ShowWindow(0);
            m_S_ChangeIcon(pIcon, -1, 0);
        }
    vm_pCurPlace = pl_pPlace;
    for (QTreeWidgetItem *pChild : Children(vm_pCurPlace))
        if (CWndPosition *pIcon = s_F_p_Icon(pChild))
            m_S_ShowIcon(pIcon);
}

// A click on a camera selects its parent as the place and gives the camera the focus; a click on a
// place selects that place itself. The root has no picture to switch to here, so it only disables
// the camera button.
void CDlg_EMapManagement::OnNMClickTreeMap(const QPoint &vl_pt)
{
    m_S_ClearFocus();
    QTreeWidgetItem *pItem = vm_pTree->itemAt(vl_pt);
    if (!pItem)
        return;
    vm_pTree->setCurrentItem(pItem);
    QRect rc = vm_pTree->visualItemRect(pItem);
    // Widens the text area to the left by the reach. With icons 16 wide the text is taken to start
    // 20 right of the item's edge, so the zone begins 16 + 4 - 19 = 1 pixel inside it. Clicks in
    // the zone expand but never collapse; the branch sign further left remains with the tree.
    rc.setLeft(rc.left() + vm_pTree->iconSize().width() + 4 - s_nExpandReach);
    if (rc.contains(vl_pt))
        pItem->setExpanded(true);
    CWndPosition *pIcon = s_F_p_Icon(pItem);
    if (!pIcon || TypeOf(pIcon) == CEMapDoc::emDef_TopMap)
    {
        vm_pBtnCamera->setEnabled(false);
        return;
    }
    vm_pBtnCamera->setEnabled(true);
    QTreeWidgetItem *pPlace = pItem;
    if (TypeOf(pIcon) == CEMapDoc::emDef_Camera)
    {
        m_S_FocusCamera(pIcon);
        pPlace = pItem->parent();
    }
    // Choosing another camera of the same place ends here, so the picture is not loaded again and
    // the online view stays still.
    if (pPlace == vm_pCurPlace)
        return;
    m_S_SwitchPlace(pPlace);
    m_S_FitOnline(vm_pCurPlace);
    m_S_LoadPlacePicture();
}

// Prepares the selection and returns a menu owned by the dialog, or null when no item lies under
// the point. It does not show the menu, so the caller also decides when it is deleted.
QMenu *CDlg_EMapManagement::m_F_p_ContextMenu(const QPoint &vl_pt)
{
    m_S_ClearFocus();
    QTreeWidgetItem *pItem = vm_pTree->itemAt(vl_pt);
    if (!pItem)
        return nullptr;
    vm_pTree->setCurrentItem(pItem);
    pItem->setExpanded(true);
    CWndPosition *pIcon = s_F_p_Icon(pItem);
    auto *pMenu = new QMenu(this);
    pMenu->setObjectName(QStringLiteral("contextMenu"));
    const auto add = [&](QMenu *pl_pTo, const char *pl_szKey, const char *pl_szDefault, int vl_nCmd,
                         bool vl_bEnabled, const QString &vl_sAdd = QString()) {
        QAction *a = pl_pTo->addAction(m_F_s_Text(pl_szKey, pl_szDefault) + vl_sAdd);
        a->setData(vl_nCmd);
        a->setEnabled(vl_bEnabled);
        // Only the command number is captured. OnCommand acts on the item that is current when the
        // entry is chosen, which is why the clicked item was made current above.
        connect(a, &QAction::triggered, this, [this, vl_nCmd] { OnCommand(vl_nCmd); });
    };
    if (!pIcon || TypeOf(pIcon) == CEMapDoc::emDef_TopMap)
    {
        vm_pBtnCamera->setEnabled(false);
        add(pMenu, "PlaceSetup", "Place Setup", vs_nCmdPlaceSetup, true);
        return pMenu;
    }
    vm_pBtnCamera->setEnabled(true);
    QTreeWidgetItem *pPlace = pItem;
    const bool bCamera = TypeOf(pIcon) == CEMapDoc::emDef_Camera;
    if (bCamera)
    {
        m_S_FocusCamera(pIcon);
        pPlace = pItem->parent();
    }
    if (pPlace != vm_pCurPlace)
    {
        // A right click switches the place but leaves the online map where it is.
        m_S_SwitchPlace(pPlace);
        m_S_LoadPlacePicture();
    }
    // Moving all cameras makes sense only if at least one direct child has a marker; cameras in
    // nested places do not count, just as m_S_MoveAllHere skips them.
    bool bChildMarker = false;
    if (!bCamera)
        for (QTreeWidgetItem *pChild : Children(pPlace))
            if (CWndPosition *p = s_F_p_Icon(pChild); p && p->m_F_p_GetData()->nMarker)
                bChildMarker = true;
    const bool bPage = vm_bPageHeld;
    if (!bCamera)
    {
        if (vm_bOnline)
            add(pMenu, "MoveAllCameraToHere", "Move All Camera To Here", vs_nCmdMoveAll, bPage && bChildMarker);
        else
        {
            QMenu *pSub = pMenu->addMenu(m_F_s_Text("ChangeMapImage", "Change Map Image"));
            pSub->setObjectName(QStringLiteral("changeMapImage"));
            add(pSub, "Browse", "Browse", vs_nCmdBrowse, true, QStringLiteral(" ..."));
            add(pSub, "SnapshotFromGoogleMap", "Snapshot From Google Map", vs_nCmdSnapshot, true);
        }
        pMenu->addSeparator();
        add(pMenu, "PlaceSetup", "Place Setup", vs_nCmdPlaceSetup, true);
        add(pMenu, "CameraSetup", "Camera Setup", vs_nCmdCameraSetup, true);
    }
    else if (vm_bOnline)
    {
        if (!pIcon->m_F_p_GetData()->nMarker)
            add(pMenu, "AddCameraToGoogleMap", "Add Camera To Google Map", vs_nCmdAddOnline, bPage);
        else
        {
            add(pMenu, "MoveCameraToHere", "Move Camera To Here", vs_nCmdMoveHere, bPage);
            add(pMenu, "RemoveCameraFromGoogleMap", "Remove Camera From Google Map", vs_nCmdRemoveOnline, bPage);
        }
    }
    return pMenu;
}

void CDlg_EMapManagement::OnNMRClickTreeMap(const QPoint &vl_pt)
{
    QMenu *pMenu = m_F_p_ContextMenu(vl_pt);
    if (!pMenu)
        return;
    // popup returns at once, so the menu cannot be deleted here; it deletes itself when it closes.
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(QCursor::pos());
}

// The first press of the double click has already made the item current. A place, or a camera
// without a marker, has nothing to show on the page, so nothing happens.
void CDlg_EMapManagement::OnNMDblclkTreeMap()
{
    CWndPosition *pIcon = s_F_p_Icon(vm_pTree->currentItem());
    if (pIcon && pIcon->m_F_p_GetData()->nMarker)
        m_F_b_CallPage(QStringLiteral("ShowCamera"), QJsonArray{pIcon->m_F_p_GetData()->nMarker, m_F_n_Zoom(pIcon)});
}

// Comes from an icon in the picture, whose item therefore belongs to the place on show; no switch
// of place is needed. For a camera only the page is told of the new focus here.
void CDlg_EMapManagement::OnFocusRequest(QTreeWidgetItem *pl_pItem)
{
    m_S_ClearFocus();
    if (!pl_pItem)
        return;
    vm_pTree->setCurrentItem(pl_pItem);
    vm_pBtnCamera->setEnabled(true);
    CWndPosition *pIcon = s_F_p_Icon(pl_pItem);
    if (TypeOf(pIcon) == CEMapDoc::emDef_Camera)
        m_S_ChangeIcon(pIcon, 1, -1);
}

void CDlg_EMapManagement::OnToolTip(CWndPosition *pl_pIcon, QString *pl_pText)
{
    if (!pl_pIcon || !pl_pText)
        return;
    const nsWndPosition::stDef_Position *pos = pl_pIcon->m_F_p_GetData();
    QString s = pos->nType == CEMapDoc::emDef_Camera ? m_F_s_Label(pl_pIcon)
                                                     : EMapManage::s_F_s_PlaceChain(*vm_pDoc, pos->sPath);
    // The text fits 63 characters; a longer one is cut between characters.
    if (s.size() > s_nToolTipChars)
    {
        // Characters outside the basic range take two units. If unit 63 is the first half of such
        // a pair, the cut moves back to 62, so no broken half remains at the end.
        int n = s_nToolTipChars;
        if (s.at(n - 1).isHighSurrogate())
            --n;
        s.truncate(n);
    }
    *pl_pText = s;
}

// Installed on the application as well, so it sees the events of every window; the test of
// window() confines Enter to this dialog, and a sub-dialog keeps its own handling.
bool CDlg_EMapManagement::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (pl_pEvent->type() == QEvent::KeyPress)
    {
        auto *e = static_cast<QKeyEvent *>(pl_pEvent);
        auto *w = qobject_cast<QWidget *>(pl_pObj);
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && w && w->window() == this)
        {
            // Enter on OK presses it; anywhere else it never ends the dialog and never reaches
            // the page, and it swallows the next OK.
            if (w == vm_pBtnOK)
                OnBnClickedOK();
            else
                vm_bIgnoreOK = true;
            return true;
        }
        // Other keys pass on unchanged, so Escape still reaches QDialog and ends in reject.
        return false;
    }
    if (vm_pTree && pl_pObj == vm_pTree->viewport())
    {
        if (pl_pEvent->type() == QEvent::MouseButtonPress)
        {
            auto *e = static_cast<QMouseEvent *>(pl_pEvent);
            const QPoint pt = e->position().toPoint();
            QTreeWidgetItem *pItem = vm_pTree->itemAt(pt);
            // A point left of the item's rectangle lies on the branch sign. That press is let
            // through so the tree can open or close the branch; other presses are consumed, since
            // the handlers have already set the selection.
            const bool bBranch = pItem && pt.x() < vm_pTree->visualItemRect(pItem).left();
            if (e->button() == Qt::LeftButton)
                OnNMClickTreeMap(pt);
            else if (e->button() == Qt::RightButton)
                OnNMRClickTreeMap(pt);
            return !bBranch;
        }
        if (pl_pEvent->type() == QEvent::MouseButtonDblClick)
        {
            if (static_cast<QMouseEvent *>(pl_pEvent)->button() == Qt::LeftButton)
                OnNMDblclkTreeMap();
            return true;
        }
    }
    return QDialog::eventFilter(pl_pObj, pl_pEvent);
}

// -- commands --

void CDlg_EMapManagement::OnCommand(int vl_nCmd)
{
    // The selection may differ from the one for which a menu was built, so the marker commands
    // check type and marker again before acting.
    QTreeWidgetItem *pItem = vm_pTree->currentItem();
    CWndPosition *pIcon = s_F_p_Icon(pItem);
    switch (vl_nCmd)
    {
    case vs_nCmdCameraSetup:
        OnBnClickedCamera();
        break;
    case vs_nCmdPlaceSetup:
        OnBnClickedPlace();
        break;
    case vs_nCmdBrowse:
        m_S_Browse();
        break;
    case vs_nCmdSnapshot:
        m_S_Snapshot();
        break;
    case vs_nCmdMoveAll:
        m_S_MoveAllHere();
        break;
    case vs_nCmdAddOnline:
        if (TypeOf(pIcon) == CEMapDoc::emDef_Camera && !pIcon->m_F_p_GetData()->nMarker)
            m_S_AddMarker(pIcon, true);
        break;
    case vs_nCmdRemoveOnline:
        if (TypeOf(pIcon) == CEMapDoc::emDef_Camera && pIcon->m_F_p_GetData()->nMarker)
        {
            // The page is told first because the call needs the marker number that is cleared just
            // below. The zoom goes into the document at once, while the coordinates wait in the
            // icon for m_S_WritePositions.
            m_F_b_CallPage(QStringLiteral("RemoveCamera"), QJsonArray{pIcon->m_F_p_GetData()->nMarker});
            nsWndPosition::stDef_Position *pos = pIcon->m_F_p_GetData();
            pos->fLat = pos->fLng = CEMapDoc::vs_fOffMap;
            pos->nMarker = 0;
            vm_pDoc->m_F_p_Xml()->m_F_b_SetValue(pos->sPath, QStringLiteral("GMapZoom"), LONG(0));
            m_S_SetTreeImage(pItem, vs_nImgCamera);
        }
        break;
    case vs_nCmdMoveHere:
        if (TypeOf(pIcon) == CEMapDoc::emDef_Camera && pIcon->m_F_p_GetData()->nMarker)
        {
            // The off-map values stand where coordinates would go, so no position is given to the
            // page. m_S_TakeCameraData then asks for the marker's position and stores the answer
            // in the icon.
            QJsonArray args{pIcon->m_F_p_GetData()->nMarker, CEMapDoc::vs_fOffMap, CEMapDoc::vs_fOffMap};
            for (const QJsonValue &v : CDlg_EMap::s_F_a_Parts(CDlg_EMap::s_F_n_Handle(pItem)))
                args.append(v);
            m_F_b_CallPage(QStringLiteral("MoveCamera"), args);
            m_S_TakeCameraData(pIcon);
        }
        break;
    default:
        break;
    }
}

// Puts a camera on the page and keeps the marker number from the answer. The item must exist
// already, as its handle goes along. A new camera is sent without coordinates and shown; an
// existing one is sent with its own and shown only if it belongs to the current place.
void CDlg_EMapManagement::m_S_AddMarker(CWndPosition *pl_pIcon, bool vl_bNew, std::function<void()> vl_fnDone)
{
    nsWndPosition::stDef_Position *pos = pl_pIcon->m_F_p_GetData();
    const bool bShown = vl_bNew || (pos->pItem && pos->pItem->parent() == vm_pCurPlace);
    QJsonArray args{vl_bNew ? CEMapDoc::vs_fOffMap : pos->fLat, vl_bNew ? CEMapDoc::vs_fOffMap : pos->fLng,
                    m_F_s_Label(pl_pIcon), vl_bNew ? 1 : 0, bShown ? 1 : 0};
    for (const QJsonValue &v : CDlg_EMap::s_F_a_Parts(CDlg_EMap::s_F_n_Handle(pos->pItem)))
        args.append(v);
    // The tree shows the camera as placed even when no page answers.
    m_S_SetTreeImage(pos->pItem, vs_nImgCameraOnline);
    QPointer<CWndPosition> icon(pl_pIcon);
    // Shared by the answer and the line after the call, since the callback object is gone when no
    // page takes the call. Either way the step that follows is run.
    auto fnDone = std::make_shared<std::function<void()>>(std::move(vl_fnDone));
    const bool bCalled =
        m_F_b_CallPage(QStringLiteral("AddCamera"), args, [this, icon, vl_bNew, fnDone](const QVariant &v) {
            if (icon)
            {
                bool ok = false;
                const int nMarker = v.toInt(&ok);
                // An answer that is not a number leaves the marker at 0, meaning not on the page.
                icon->m_F_p_GetData()->nMarker = ok ? nMarker : 0;
                if (vl_bNew && icon->m_F_p_GetData()->nMarker)
                    m_S_TakeCameraData(icon);
            }
            // Runs even if the icon has gone meanwhile, because m_S_InitGoogleMap counts these
            // calls and would otherwise never reach zero.
            if (*fnDone)
                (*fnDone)();
        });
    if (!bCalled && *fnDone)
        (*fnDone)();
}

// The answer is "latitude,longitude,zoom": from "25.03,121.5,15" the icon gets 25.03 and 121.5,
// and the document gets "15" as GMapZoom. The icon may be deleted while the page works, so it is
// watched through a QPointer. Missing parts read as empty strings, not as an index error.
void CDlg_EMapManagement::m_S_TakeCameraData(CWndPosition *pl_pIcon)
{
    QPointer<CWndPosition> icon(pl_pIcon);
    m_F_b_CallPage(QStringLiteral("GetCameraData"), QJsonArray{pl_pIcon->m_F_p_GetData()->nMarker},
                   [this, icon](const QVariant &v) {
                       if (!icon)
                           return;
                       const QStringList parts = v.toString().split(u',');
                       nsWndPosition::stDef_Position *pos = icon->m_F_p_GetData();
                       pos->fLat = CEMapDoc::s_F_f_ToDouble(parts.value(0));
                       pos->fLng = CEMapDoc::s_F_f_ToDouble(parts.value(1));
                       vm_pDoc->m_F_p_Xml()->m_F_b_SetValue(pos->sPath, QStringLiteral("GMapZoom"), parts.value(2));
                       emit m_sig_CameraData();
                   });
}

// Spreads the marked cameras of the selected place over the part of the map now in view.
// Everything after the request for the bounds runs when the page answers, not when this method
// returns.
void CDlg_EMapManagement::m_S_MoveAllHere()
{
    QTreeWidgetItem *pPlace = vm_pTree->currentItem();
    if (TypeOf(s_F_p_Icon(pPlace)) != CEMapDoc::emDef_Place)
        return;
    m_F_b_CallPage(QStringLiteral("GetMapBounds"), QJsonArray{}, [this, pPlace](const QVariant &v) {
        // The captured pointer may be stale by now. It is only compared as a number against the
        // living items here, and used further down only if it was found.
        if (!m_F_p_ItemOf(CDlg_EMap::s_F_n_Handle(pPlace)))
            return; // the place went meanwhile
        double s, w, n, e;
        EMapManage::s_S_ParseBounds(v.toString(), s, w, n, e);
        QList<CWndPosition *> marked;
        for (QTreeWidgetItem *pChild : Children(pPlace))
            if (CWndPosition *p = s_F_p_Icon(pChild); p && p->m_F_p_GetData()->nMarker)
                marked.append(p);
        // The grid needs the number of markers before the first is moved, hence the list. It has
        // to give one point per marker; x holds the latitude and y the longitude.
        const QList<QPointF> pts = EMapManage::s_F_list_MoveAllGrid(s, w, n, e, int(marked.size()));
        for (int i = 0; i < marked.size(); ++i)
        {
            nsWndPosition::stDef_Position *pos = marked[i]->m_F_p_GetData();
            pos->fLat = pts[i].x();
            pos->fLng = pts[i].y();
            QJsonArray args{pos->nMarker, pos->fLat, pos->fLng};
            for (const QJsonValue &p : CDlg_EMap::s_F_a_Parts(CDlg_EMap::s_F_n_Handle(pos->pItem)))
                args.append(p);
            m_F_b_CallPage(QStringLiteral("MoveCamera"), args);
        }
        emit m_sig_CameraData();
    });
}

// Fits the page to all markers below the place, those of nested places included. Markers at (24,
// 120) and (25, 121) give ShowAreaCamera(24, 120, 25, 121), whereas a lone marker with zoom 15
// gives ShowCamera(marker, 15). If the zoom is 0 the single point is sent as an area.
void CDlg_EMapManagement::m_S_FitOnline(QTreeWidgetItem *pl_pPlace)
{
    // Real latitudes and longitudes lie within 180 degrees of zero, so 2000 serves as "nothing
    // found yet": the first marker replaces all four values, and unchanged ones mean there is no
    // marker to show.
    double fMaxLat = -2000, fMaxLng = -2000, fMinLat = 2000, fMinLng = 2000;
    int nZoom = 0, nMarker = 0;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *pl_pItem) {
        for (QTreeWidgetItem *pChild : Children(pl_pItem))
        {
            CWndPosition *pIcon = s_F_p_Icon(pChild);
            if (pIcon && pIcon->m_F_p_GetData()->nMarker)
            {
                const nsWndPosition::stDef_Position *pos = pIcon->m_F_p_GetData();
                fMaxLat = std::max(fMaxLat, pos->fLat);
                fMaxLng = std::max(fMaxLng, pos->fLng);
                fMinLat = std::min(fMinLat, pos->fLat);
                fMinLng = std::min(fMinLng, pos->fLng);
                // Keeps the first zoom above or below 0 met in tree order, together with the
                // marker it belongs to, so ShowCamera gets a matching pair.
                if (nZoom == 0)
                {
                    nZoom = m_F_n_Zoom(pIcon);
                    nMarker = pos->nMarker;
                }
            }
            walk(pChild);
        }
    };
    walk(pl_pPlace);
    if (fMaxLat == -2000 || fMinLat == 2000)
        return;
    if (fMinLat == fMaxLat && fMinLng == fMaxLng && nZoom > 0 && nMarker)
        m_F_b_CallPage(QStringLiteral("ShowCamera"), QJsonArray{nMarker, nZoom});
    else
        m_F_b_CallPage(QStringLiteral("ShowAreaCamera"), QJsonArray{fMinLat, fMinLng, fMaxLat, fMaxLng});
}

void CDlg_EMapManagement::m_S_Browse()
{
    CWndPosition *pIcon = s_F_p_Icon(vm_pTree->currentItem());
    if (TypeOf(pIcon) != CEMapDoc::emDef_Place)
        return;
    // The file dialog runs its own event loop, in which this dialog may be destroyed; after it,
    // members may be touched only if the pointer still holds.
    QPointer<CDlg_EMapManagement> self(this);
    const QString sPath =
        vm_fnOpenPicture ? vm_fnOpenPicture()
                         : QFileDialog::getOpenFileName(nullptr, QString(), QStringLiteral("*.bmp;*.jpg"),
                                                        QStringLiteral("BMP Files (*.bmp);;JPEG Files (*.jpg)"));
    if (!self || sPath.isEmpty())
        return;
    vm_pDoc->m_F_p_Xml()->m_F_b_SetValue(pIcon->m_F_p_GetData()->sPath, QStringLiteral("MapPath"), sPath);
    vm_pMap->m_S_LoadMap(sPath, vm_pTree->currentItem());
    OnRePosition(vm_pTree->currentItem());
}

void CDlg_EMapManagement::m_S_Snapshot()
{
    QTreeWidgetItem *pItem = vm_pTree->currentItem();
    CWndPosition *pIcon = s_F_p_Icon(pItem);
    if (TypeOf(pIcon) != CEMapDoc::emDef_Place)
        return;
    // Both the dialog and the icon may go while the sub-dialog runs, so each is watched and tested
    // before use.
    QPointer<CDlg_EMapManagement> self(this);
    QPointer<CWndPosition> icon(pIcon);
    CDlg_GoogleMap dlg(this, vm_pEnv);
    dlg.vm_fLat = CEMapDoc::vs_fOffMap;
    dlg.vm_fLng = CEMapDoc::vs_fOffMap;
    dlg.vm_nZoom = 0;
    dlg.vm_sFilePath.clear();
    dlg.vm_bPositionOnly = false;
    dlg.m_S_SetPageUrl(vm_pSystemXml);
    const int nResult = m_F_n_Run(&dlg);
    if (!self || !icon || nResult != QDialog::Accepted || dlg.vm_sFilePath.isEmpty())
        return;
    // The new path is stored only after the picture has been written. A failed download therefore
    // leaves the place with its former picture in both the document and the window.
    if (!m_F_b_DownloadStaticMap(dlg.vm_fLat, dlg.vm_fLng, dlg.vm_nZoom, dlg.vm_sFilePath))
    {
        m_S_Message(m_F_s_Text("ErrorSavingMap", "Error in saving map !"), m_F_s_Text("Error", "Error"));
        return;
    }
    vm_pDoc->m_F_p_Xml()->m_F_b_SetValue(icon->m_F_p_GetData()->sPath, QStringLiteral("MapPath"), dlg.vm_sFilePath);
    vm_pMap->m_S_LoadMap(dlg.vm_sFilePath, pItem);
    OnRePosition(pItem);
}

bool CDlg_EMapManagement::m_F_b_DownloadStaticMap(double vl_fLat, double vl_fLng, int vl_nZoom,
                                                  const QString &vl_sFile)
{
    // Slashes at the end of the configured server are dropped, so it may be written with or
    // without them before the query is appended.
    QString sServer = m_F_s_StaticMapServer();
    while (sServer.endsWith(u'/'))
        sServer.chop(1);
    return EMapManage::s_F_b_DownloadPicture(sServer + EMapManage::s_F_s_StaticMapQuery(vl_fLat, vl_fLng, vl_nZoom),
                                             vl_sFile, s_nMaxPictureBytes);
}

// -- place and camera set-up --

void CDlg_EMapManagement::OnBnClickedPlace()
{
    // Opens the place set-up and then brings tree, icons and page into line with its lists of
    // removed, renamed and new places. With a camera selected, its parent is the place to edit.
    QTreeWidgetItem *pSel = vm_pTree->currentItem();
    CWndPosition *pSelIcon = s_F_p_Icon(pSel);
    if (!pSelIcon)
        return;
    CWndPosition *pCur = TypeOf(pSelIcon) == CEMapDoc::emDef_Camera ? s_F_p_Icon(pSel->parent()) : pSelIcon;
    QPointer<CDlg_EMapManagement> self(this);
    CDlg_PlaceManagement dlg(this, vm_pEnv);
    // The dialog gets a text copy of the document to work on as well as a pointer to the real one.
    // The icon list is also lent by pointer, so it must not change while the dialog runs.
    dlg.vm_xmlEMap.m_F_b_LoadText(vm_pDoc->m_F_p_Xml()->m_F_s_GetXML());
    dlg.vm_pXmlEMap = vm_pDoc;
    dlg.vm_pListPlace = &vm_listMaps;
    dlg.vm_pCurPlace = pCur;
    dlg.vm_nNextWndID = vm_nNextID;
    dlg.vm_pWndMapParent = vm_pMap;
    dlg.vm_fnRunDialog = vm_fnRunDialog;
    dlg.vm_fnOpenPicture = vm_fnOpenPicture;
    if (m_F_n_Run(&dlg) != QDialog::Accepted || !self)
        return;
    vm_nNextID = dlg.vm_nNextWndID;

    // Removed places with their cameras.
    for (CWndPosition *pPlace : dlg.vm_listDelPlace)
    {
        // This first pass removes the cameras of every removed place. It reads the places' items,
        // so no item may be deleted until the pass is over.
        vm_listMaps.removeAll(pPlace);
        for (QTreeWidgetItem *pChild : Children(pPlace->m_F_p_GetData()->pItem))
        {
            CWndPosition *pCam = s_F_p_Icon(pChild);
            if (TypeOf(pCam) != CEMapDoc::emDef_Camera)
                continue;
            vm_listCams.removeAll(pCam);
            if (pCam->m_F_p_GetData()->nMarker)
                m_F_b_CallPage(QStringLiteral("RemoveCamera"), QJsonArray{pCam->m_F_p_GetData()->nMarker});
            // The camera's item lives on until its place's item is deleted; with the address
            // cleared, s_F_p_Icon returns null for it instead of a dead icon.
            pChild->setData(0, s_nItemData, QVariant());
            delete pCam;
        }
    }
    // Places below a removed one follow it in the list: the inner items go first.
    for (auto it = dlg.vm_listDelPlace.crbegin(); it != dlg.vm_listDelPlace.crend(); ++it)
    {
        CWndPosition *pPlace = *it;
        QTreeWidgetItem *pItem = pPlace->m_F_p_GetData()->pItem;
        if (pItem)
        {
            if (pItem == vm_pCurPlace)
                vm_pCurPlace = nullptr;
            // The item goes with everything still below it; a current place among them goes too.
            for (QTreeWidgetItem *p = vm_pCurPlace; p; p = p->parent())
                if (p == pItem)
                    vm_pCurPlace = nullptr;
            // Deleting an item also deletes its children. Going backwards, inner places have
            // already lost their own items, so none is deleted twice.
            delete pItem;
        }
        delete pPlace;
    }
    dlg.vm_listDelPlace.clear();

    // Renamed places.
    for (CWndPosition *pPlace : dlg.vm_listChangedPlace)
        if (QTreeWidgetItem *pItem = pPlace->m_F_p_GetData()->pItem)
            pItem->setText(0, vm_pDoc->m_F_s_GetText(pPlace->m_F_p_GetData()->sPath, QStringLiteral("Name")));

    // New places, pass after pass until each has its parent's tree item.
    const int W = std::max(1, vm_pMap->width()), H = std::max(1, vm_pMap->height());
    // A place can be inserted only when its parent has an item. If C lies below B, both are new
    // and C comes first, the first pass skips C and inserts B, and the second inserts C. Each pass
    // places at least one entry or empties the list, so the loop ends.
    while (!dlg.vm_listNewPlace.isEmpty())
    {
        bool bAny = false;
        for (int i = 0; i < dlg.vm_listNewPlace.size();)
        {
            CDlg_PlaceManagement::stDef_PlaceItem *pEntry = dlg.vm_listNewPlace[i];
            QTreeWidgetItem *pParentItem = pEntry->pParent ? pEntry->pParent->m_F_p_GetData()->pItem : nullptr;
            if (!pParentItem)
            {
                ++i;
                continue;
            }
            CWndPosition *pNew = pEntry->pWnd;
            // The new place goes right behind its parent: with root, A, B and a new place below A,
            // the parent is at 1 and the place goes to 2. That keeps parents ahead of their
            // children in the list.
            const int nAt = int(vm_listMaps.indexOf(pEntry->pParent));
            vm_listMaps.insert(nAt < 0 ? vm_listMaps.size() : nAt + 1, pNew);
            const QString sPath = pNew->m_F_p_GetData()->sPath;
            m_F_p_NewItem(pParentItem, vm_pDoc->m_F_s_GetText(sPath, QStringLiteral("Name")),
                          vm_pDoc->m_F_n_GetInt(sPath, QStringLiteral("Layer"), 0), pNew);
            // Puts the icon's centre 12.5 pixels from the left edge and 15 from the top. The size
            // was raised to at least 1 above, so the division is never by zero.
            pNew->m_F_p_GetData()->fX = 12.5 / W;
            pNew->m_F_p_GetData()->fY = 15.0 / H;
            dlg.vm_listNewPlace.removeAt(i);
            delete pEntry;
            bAny = true;
        }
        if (!bAny)
        {
            // An entry whose parent never got an item cannot be placed; it goes.
            for (CDlg_PlaceManagement::stDef_PlaceItem *pEntry : dlg.vm_listNewPlace)
            {
                delete pEntry->pWnd;
                delete pEntry;
            }
            dlg.vm_listNewPlace.clear();
        }
    }

    QTreeWidgetItem *pRoot = vm_pTree->topLevelItem(0);
    // The current place may have been deleted, or the root may have stood in for lack of places;
    // now the first place is taken if there is one.
    if (!vm_pCurPlace || TypeOf(s_F_p_Icon(vm_pCurPlace)) == CEMapDoc::emDef_TopMap)
    {
        if (pRoot)
        {
            pRoot->setExpanded(true);
            vm_pCurPlace = pRoot->childCount() ? pRoot->child(0) : pRoot;
        }
    }
    // Icons of new places are not on show yet and are brought up here. While the online map covers
    // the picture, isVisible is false for all of them, and showing them again does no harm.
    if (vm_pCurPlace && TypeOf(s_F_p_Icon(vm_pCurPlace)) != CEMapDoc::emDef_TopMap)
        for (QTreeWidgetItem *pChild : Children(vm_pCurPlace))
            if (CWndPosition *pIcon = s_F_p_Icon(pChild); pIcon && !pIcon->isVisible())
                m_S_ShowIcon(pIcon);
    if (!vm_pTree->currentItem() && vm_pCurPlace)
        vm_pTree->setCurrentItem(vm_pCurPlace);
    vm_pBtnCamera->setEnabled(TypeOf(s_F_p_Icon(vm_pTree->currentItem())) != CEMapDoc::emDef_TopMap);
    m_S_FitOnline(vm_pCurPlace);
    m_S_LoadPlacePicture();
    vm_pTree->viewport()->update();
}

void CDlg_EMapManagement::OnBnClickedCamera()
{
    QTreeWidgetItem *pSel = vm_pTree->currentItem();
    CWndPosition *pSelIcon = s_F_p_Icon(pSel);
    if (!pSelIcon || TypeOf(pSelIcon) == CEMapDoc::emDef_TopMap)
        return;
    QTreeWidgetItem *pPlace = TypeOf(pSelIcon) == CEMapDoc::emDef_Camera ? pSel->parent() : pSel;
    CWndPosition *pPlaceIcon = s_F_p_Icon(pPlace);
    if (!pPlaceIcon)
        return;
    // The dialog gets only the cameras directly below this place. The list is declared before the
    // dialog that points to it and so outlives it.
    QList<CWndPosition *> listCam;
    for (QTreeWidgetItem *pChild : Children(pPlace))
        if (CWndPosition *p = s_F_p_Icon(pChild); TypeOf(p) == CEMapDoc::emDef_Camera)
            listCam.append(p);
    QPointer<CDlg_EMapManagement> self(this);
    CDlg_CamManagement dlg(this, vm_pEnv);
    dlg.vm_xmlEMap.m_F_b_LoadText(vm_pDoc->m_F_p_Xml()->m_F_s_GetXML());
    dlg.vm_pXmlEMap = vm_pDoc;
    dlg.vm_pXmlSystem = vm_pSystemXml;
    dlg.vm_pListCam = &listCam;
    dlg.vm_pPlace = pPlaceIcon;
    dlg.vm_nNextWndID = vm_nNextID;
    dlg.vm_pWndMapParent = vm_pMap;
    dlg.vm_fnRunDialog = vm_fnRunDialog;
    if (m_F_n_Run(&dlg) != QDialog::Accepted || !self)
        return;
    vm_nNextID = dlg.vm_nNextWndID;

    // The item is deleted before its icon, which knows where it is; the marker number is read
    // before the icon goes.
    for (CWndPosition *pCam : dlg.vm_listDelCam)
    {
        delete pCam->m_F_p_GetData()->pItem;
        if (pCam->m_F_p_GetData()->nMarker)
            m_F_b_CallPage(QStringLiteral("RemoveCamera"), QJsonArray{pCam->m_F_p_GetData()->nMarker});
        vm_listCams.removeAll(pCam);
        delete pCam;
    }
    dlg.vm_listDelCam.clear();

    // The coordinates may have been edited, so they are read again from the document. Four cases
    // follow: a marker that lost its position is removed, one that still has a position is moved,
    // a camera that gained a position gets a marker, and one with neither just takes the plain
    // image.
    for (CWndPosition *pCam : dlg.vm_listMovedCam)
    {
        nsWndPosition::stDef_Position *pos = pCam->m_F_p_GetData();
        pos->fLat = CEMapDoc::s_F_f_ToDouble(vm_pDoc->m_F_s_GetText(pos->sPath, QStringLiteral("GMapLat")));
        pos->fLng = CEMapDoc::s_F_f_ToDouble(vm_pDoc->m_F_s_GetText(pos->sPath, QStringLiteral("GMapLng")));
        const bool bPlaced = CEMapDoc::s_F_b_OnOnlineMap(pos->fLat, pos->fLng);
        if (pos->nMarker)
        {
            if (!bPlaced)
            {
                m_F_b_CallPage(QStringLiteral("RemoveCamera"), QJsonArray{pos->nMarker});
                pos->nMarker = 0;
                m_S_SetTreeImage(pos->pItem, vs_nImgCamera);
            }
            else
            {
                QJsonArray args{pos->nMarker, pos->fLat, pos->fLng};
                for (const QJsonValue &v : CDlg_EMap::s_F_a_Parts(CDlg_EMap::s_F_n_Handle(pos->pItem)))
                    args.append(v);
                m_F_b_CallPage(QStringLiteral("MoveCamera"), args);
            }
        }
        else if (bPlaced)
            m_S_AddMarker(pCam, false);
        else
            m_S_SetTreeImage(pos->pItem, vs_nImgCamera);
    }
    dlg.vm_listMovedCam.clear();

    const int W = std::max(1, vm_pMap->width()), H = std::max(1, vm_pMap->height());
    for (CWndPosition *pCam : dlg.vm_listNewCam)
    {
        vm_listCams.append(pCam);
        nsWndPosition::stDef_Position *pos = pCam->m_F_p_GetData();
        // The item must exist before m_S_AddMarker below, which sends its handle and changes its
        // image.
        m_F_p_NewItem(pPlace, m_F_s_SystemName(m_F_n_Cam(pCam)), vs_nImgCamera, pCam);
        pos->fX = 16.0 / W;
        pos->fY = 12.5 / H;
        pos->fLat = CEMapDoc::s_F_f_ToDouble(vm_pDoc->m_F_s_GetText(pos->sPath, QStringLiteral("GMapLat")));
        pos->fLng = CEMapDoc::s_F_f_ToDouble(vm_pDoc->m_F_s_GetText(pos->sPath, QStringLiteral("GMapLng")));
        // Cameras of another place stay hidden until that place becomes current.
        if (pPlace == vm_pCurPlace)
            m_S_ShowIcon(pCam);
        if (CEMapDoc::s_F_b_OnOnlineMap(pos->fLat, pos->fLng))
            m_S_AddMarker(pCam, false);
    }
    dlg.vm_listNewCam.clear();
    OnRePosition(vm_pCurPlace);
    vm_pTree->viewport()->update();
}

// -- online mode --

bool CDlg_EMapManagement::m_F_b_CallPage(const QString &vl_sFunc, const QJsonArray &vl_args,
                                         std::function<void(const QVariant &)> vl_fn)
{
    // Without a page the call is dropped and the callback is never run; the false result tells the
    // caller to go on by itself, as m_S_AddMarker does.
    if (!vm_bPageHeld || !vm_pBrowser)
        return false;
    QPointer<CDlg_EMapManagement> self(this);
    // An answer may arrive after the dialog is gone. The check here covers the dialog for every
    // callback, so these need to guard only the icons and items they use themselves.
    vm_pBrowser->m_S_Call(vl_sFunc, vl_args, [self, fn = std::move(vl_fn)](const QVariant &vl_v) {
        if (self && fn)
            fn(vl_v);
    });
    return true;
}

// Only the flag is cleared, which stops further calls; the browser object stays. The next switch
// to online mode finds no page held and loads it anew.
void CDlg_EMapManagement::m_S_ReleasePage()
{
    vm_bPageHeld = false;
}

void CDlg_EMapManagement::OnBnClickedSwitch()
{
    // Leaving online mode merely hides the browser. The page stays held with its markers, keeps
    // receiving changes, and is shown again without loading.
    if (vm_bOnline)
    {
        vm_bOnline = false;
        vm_pMap->show();
        if (vm_pBrowser)
            vm_pBrowser->hide();
    }
    else
    {
        if (!vm_pBrowser)
        {
            vm_pBrowser = new CExplorer_googlemap(this);
            vm_pBrowser->setObjectName(QStringLiteral("browser"));
            vm_pBrowser->setGeometry(vm_rcMap);
            connect(vm_pBrowser, &CExplorer_googlemap::m_sig_NoAnswer, this, &CDlg_EMapManagement::m_S_ReleasePage);
            // The dispatch object belongs to the application and outlives the dialog. The
            // connection is made only where the browser is created, so repeated switching does not
            // add further ones and run each event several times.
            connect(CKvl_EMapApp::s_F_p_App()->m_F_p_Dispatch(), &CIDispatchEx::m_sig_Management, this,
                    [this](int vl_nID, double vl_fLat, double vl_fLng, int vl_nZoom, quint64 vl_nItem) {
                        // Events are ignored when no page is held, except number 0, for which
                        // m_S_InitGoogleMap makes its own test.
                        if (!vm_bPageHeld && vl_nID != 0)
                            return;
                        switch (vl_nID)
                        {
                        case 0:
                            m_S_InitGoogleMap();
                            break;
                        case 1:
                            m_S_ChangeFocus(vl_nItem);
                            break;
                        case 2:
                            m_S_SetCameraData(vl_fLat, vl_fLng, vl_nZoom, vl_nItem);
                            break;
                        case 3:
                            m_S_Error();
                            break;
                        default:
                            break;
                        }
                    });
        }
        if (!vm_bPageHeld)
        {
            vm_pBrowser->m_S_Navigate(m_F_url_Page());
            vm_bPageHeld = true;
        }
        vm_bOnline = true;
        vm_pMap->hide();
        vm_pBrowser->show();
    }
    m_S_SetTexts();
}

// Runs when the page reports that it is ready: sends the icon pictures, then a marker for each
// camera with a position. Once the dialog is closing it does nothing, since the icons are gone.
void CDlg_EMapManagement::m_S_InitGoogleMap()
{
    if (vm_bDone || !vm_bPageHeld)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString sIcons;
    const QString sFolder = vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("GoogleMap/images/");
    // The order is plain icon, then focused icon, each address closed by a bar. Full encoding
    // keeps spaces of the folder name out of the text.
    for (const char *sz : {"Cam.gif", "CamF.gif"})
        sIcons += QUrl::fromLocalFile(sFolder + QLatin1String(sz)).toString(QUrl::FullyEncoded) + QLatin1Char('|');
    m_F_b_CallPage(QStringLiteral("InitCameraIcon"), QJsonArray{sIcons});
    // Starts at 1 for the loop itself. With two cameras it rises to at most 3, and the closing
    // done() takes the extra one off. Without it, an answer arriving at once would bring the count
    // to 0 after the first camera and fit the view too early.
    auto pending = std::make_shared<int>(1);
    QPointer<CDlg_EMapManagement> self(this);
    const auto done = [self, pending] {
        if (--*pending == 0 && self)
        {
            // The view is fitted only now because m_S_FitOnline counts just the icons that already
            // have a marker number.
            self->m_S_FitOnline(self->vm_pCurPlace);
            emit self->m_sig_OnlineReady();
        }
    };
    for (CWndPosition *pIcon : vm_listCams)
        if (CEMapDoc::s_F_b_OnOnlineMap(pIcon->m_F_p_GetData()->fLat, pIcon->m_F_p_GetData()->fLng))
        {
            ++*pending;
            m_S_AddMarker(pIcon, false, done);
        }
    done();
    QApplication::restoreOverrideCursor();
}

// The user picked a marker on the page. The tree and the picture follow, switching place if
// needed, but no view command is sent, so the online map stays where the user has it.
void CDlg_EMapManagement::m_S_ChangeFocus(quint64 vl_nItem)
{
    m_S_ClearFocus();
    QTreeWidgetItem *pItem = m_F_p_ItemOf(vl_nItem);
    if (!pItem)
        return;
    vm_pTree->setCurrentItem(pItem);
    vm_pBtnCamera->setEnabled(true);
    if (CWndPosition *pIcon = s_F_p_Icon(pItem))
        pIcon->m_S_SetFource(true);
    QTreeWidgetItem *pParent = pItem->parent();
    if (!pParent || pParent == vm_pCurPlace)
        return;
    m_S_SwitchPlace(pParent);
    m_S_LoadPlacePicture();
}

// The page reports a camera's new position. An unknown handle, or that of a place, is ignored.
// Coordinates stay in the icon until OK; the zoom is written to the document here because no icon
// field takes it.
void CDlg_EMapManagement::m_S_SetCameraData(double vl_fLat, double vl_fLng, int vl_nZoom, quint64 vl_nItem)
{
    CWndPosition *pIcon = s_F_p_Icon(m_F_p_ItemOf(vl_nItem));
    if (TypeOf(pIcon) != CEMapDoc::emDef_Camera)
        return;
    pIcon->m_F_p_GetData()->fLat = vl_fLat;
    pIcon->m_F_p_GetData()->fLng = vl_fLng;
    vm_pDoc->m_F_p_Xml()->m_F_b_SetValue(pIcon->m_F_p_GetData()->sPath, QStringLiteral("GMapZoom"), LONG(vl_nZoom));
    emit m_sig_CameraData();
}

void CDlg_EMapManagement::m_S_Error()
{
    // The page is released first, so that nothing calls it while the message box is open.
    m_S_ReleasePage();
    m_S_Message(m_F_s_Text("GoogleMapFailedToLoad", "Google Map Failed To Load!"), m_F_s_Text("Error", "Error"));
}

// -- confirmation --

void CDlg_EMapManagement::m_S_WritePositions()
{
    // Copies what only the icons know into the document. Three decimals for the fractions are
    // enough: 12.5 / 638 is stored as 0.020, and a step of 0.001 is about 0.6 pixel at that width.
    // Seven decimals of a degree come to about a centimetre of latitude. GMapZoom is not written,
    // as it is already there.
    CXmlObj *x = vm_pDoc->m_F_p_Xml();
    for (CWndPosition *p : vm_listMaps)
    {
        const nsWndPosition::stDef_Position *pos = p->m_F_p_GetData();
        if (pos->nType == CEMapDoc::emDef_TopMap)
            continue;
        x->m_F_b_SetValue(pos->sPath, QStringLiteral("PositionX"), Fixed("%.03f", pos->fX));
        x->m_F_b_SetValue(pos->sPath, QStringLiteral("PositionY"), Fixed("%.03f", pos->fY));
    }
    for (CWndPosition *p : vm_listCams)
    {
        const nsWndPosition::stDef_Position *pos = p->m_F_p_GetData();
        x->m_F_b_SetValue(pos->sPath, QStringLiteral("PositionX"), Fixed("%.03f", pos->fX));
        x->m_F_b_SetValue(pos->sPath, QStringLiteral("PositionY"), Fixed("%.03f", pos->fY));
        x->m_F_b_SetValue(pos->sPath, QStringLiteral("RotateAngle"), LONG(pos->nRotate));
        x->m_F_b_SetValue(pos->sPath, QStringLiteral("GMapLat"), Fixed("%.07f", pos->fLat));
        x->m_F_b_SetValue(pos->sPath, QStringLiteral("GMapLng"), Fixed("%.07f", pos->fLng));
    }
}

void CDlg_EMapManagement::OnBnClickedOK()
{
    // Set by an Enter pressed elsewhere in the dialog; one OK is used up to clear it, and the next
    // one saves.
    if (vm_bIgnoreOK)
    {
        vm_bIgnoreOK = false;
        return;
    }
    m_S_WritePositions();
    if (!vm_pDoc->m_F_b_Save(vm_pEnv->m_F_sz_GetConfigFolder()))
    {
        // Nothing is lost: the dialog stays open with every change.
        m_S_Message(m_F_s_Text("ErrorSavingEMap", "Error in saving e-map !"), m_F_s_Text("Error", "Error"));
        return;
    }
    // Set before the icons go, so that a page becoming ready late no longer starts adding cameras.
    vm_bDone = true;
    vm_pTree->clear();
    m_S_DestroyIcons();
    done(QDialog::Accepted);
}

void CDlg_EMapManagement::OnBnClickedCancel()
{
    reject();
}

// Cancel, Escape and the close box all end here. The positions held in the icons are dropped and
// nothing is saved to disk.
void CDlg_EMapManagement::reject()
{
    vm_bDone = true;
    if (vm_pTree)
        vm_pTree->clear();
    m_S_DestroyIcons();
    QDialog::reject();
}

void CDlg_EMapManagement::m_S_DestroyIcons()
{
    // The current place points to a tree item, and callers have cleared the tree, so it is reset
    // as well.
    vm_pCurPlace = nullptr;
    for (QList<CWndPosition *> *pList : {&vm_listMaps, &vm_listCams})
    {
        // The list is emptied before its icons are deleted, so anything that looks through it
        // during the deletion finds no half-destroyed icon.
        const QList<CWndPosition *> list = *pList;
        pList->clear();
        qDeleteAll(list);
    }
}
