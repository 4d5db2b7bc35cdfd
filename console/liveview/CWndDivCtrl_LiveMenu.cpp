// The view menu of the live wall and its commands.
#include "console/liveview/CWndDivCtrl_Live.h"

#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/CWndDivView_Live.h"
#include "console/liveview/LiveRights.h"
#include "console/liveview/toolbox/CTabToolWnd_DivisionGroup.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/CShmSystem.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "snapshot/Kvl_Snapshot.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <mutex>

namespace
{
    // Indexes into the menu pictures.
    enum
    {
        // The nine layout pictures take kPicLayout0 to kPicLayout0 + 8, which is 6 to 14, so
        // kPicCheck is set to 15 to leave them room. The order must match the pictures held in
        // vm_imgMenu.
        kPicCamera = 0, kPicDivision, kPicSnapshot, kPicFullScreen, kPicRemove, kPicReset, kPicLayout0,
        kPicCheck = 15, kPicUncheck, kPicRatio, kPicFit, kPicKeep, kPicTitle, kPicName, kPicFps, kPicBitrate,
        kPicOverlap, kPicPreset, kPicAddGroup
    };

    // Number of cells of a layout. An index outside 0..8 gives 0, so a loop bounded by the result
    // does not run and the cell test in m_F_p_FocusRecord fails.
    int Cells(int vl_nLayout)
    {
        return vl_nLayout >= 0 && vl_nLayout <= 8 ? CPreDef_Base::s_nDivWndCountArray[vl_nLayout] : 0;
    }
}

// The channel record of the focused cell in the current layout, or null when the layout or the
// cell is out of range. The cell is tested against the layout's cell count and against the real
// length of the record list. The pointer goes straight into that list, so it goes stale when the
// list is resized.
stDef_WndViewChInfo *CWndDivCtrl_Live::m_F_p_FocusRecord()
{
    const int l = vm_nCurLayout;
    if (l < 0 || l > vm_nMaxLayout || vm_nFocusCell < 0 || vm_nFocusCell >= Cells(l) ||
        size_t(vm_nFocusCell) >= vm_arrChInfo[l].size())
        return nullptr;
    return &vm_arrChInfo[l][size_t(vm_nFocusCell)];
}

// Null exactly when m_F_p_FocusRecord is null, which is why callers that tested the one use the
// other without a test. The range check is made on vm_arrChInfo, so vm_arrFish must hold at least
// as many entries for the layout.
stDef_FishEye *CWndDivCtrl_Live::m_F_p_FocusFish()
{
    return m_F_p_FocusRecord() ? &vm_arrFish[vm_nCurLayout][size_t(vm_nFocusCell)] : nullptr;
}

// False without an environment, without an open document or when the save fails. The commands here
// ignore the result: a value they set stays in the document in memory even if the file was not
// written.
bool CWndDivCtrl_Live::m_F_b_SaveSystemXml()
{
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    return pSys && pSys->m_F_b_IsOpen() && pSys->m_F_b_Save(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
}

// Builds the menu anew for each right click, so ticks, camera names and the user's right show the
// state of that moment. Along the way vm_vMenuIds gathers the ids of the enabled items, which
// m_S_OnCommand later uses as its list of permitted commands.
QMenu *CWndDivCtrl_Live::m_F_p_BuildMenu()
{
    // Destroys the previous menu with its sub-menus and actions. A command still queued from it
    // carries a plain id, which is then looked up in the new list.
    vm_pMenu = std::make_unique<QMenu>();
    vm_vMenuIds.clear();
    CShmSystem *pShm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    // Looked up once per menu: every command item below is enabled or greyed by this one result.
    const bool bRight = LiveRights::s_F_b_HasPrivilege(pShm ? pShm->m_F_p_GetData() : nullptr, vs_nRightDivisionControl);
    // Falls back to the default text when there is no environment or the loaded string is empty,
    // so an item is not left without a label.
    auto text = [this](const char *pl_szKey, const char *pl_szDefault) {
        QString s;
        if (vm_pEnv)
            vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
        return s.isEmpty() ? QString::fromLatin1(pl_szDefault) : s;
    };
    auto pic = [this](int i) { return QIcon(QPixmap::fromImage(vm_imgMenu[i])); };
    // Texts from the configuration (camera names) can be of any length: an item is at most
    // half the screen wide, so a sub-menu beside the root menu still fits.
    const QScreen *pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    // On a screen 1920 pixels wide this allows 960 pixels of text; longer text ends in an
    // ellipsis. Without any screen the limit is 800.
    const int nMaxText = pScreen ? pScreen->availableGeometry().width() / 2 : 800;
    const QFontMetrics fm(vm_pMenu->font());
    auto fit = [&](const QString &s) { return fm.elidedText(s, Qt::ElideRight, nMaxText); };
    // A command item: greyed without the right; ticked items show the check picture.
    auto item = [&](QMenu *pl_pMenu, const QString &s, int id, int nPic, bool bChecked) {
        // Root items keep their own picture; sub-menu items show the tick when checked.
        const bool bTickPic = bChecked && pl_pMenu != vm_pMenu.get();
        QAction *a = pl_pMenu->addAction(bTickPic ? pic(kPicCheck) : pic(nPic), fit(s));
        // Made checkable for all items; plain commands switch it off again on the returned action,
        // as Qt would otherwise toggle a tick on them when clicked.
        a->setCheckable(true);
        a->setChecked(bChecked);
        a->setData(id);
        a->setEnabled(bRight);
        // A greyed item leaves its id out of the list, so m_S_OnCommand refuses the command too,
        // not just the menu.
        if (bRight)
            vm_vMenuIds.push_back(id);
        return a;
    };
    auto sub = [&](const QString &s, int nPic) {
        QMenu *p = vm_pMenu->addMenu(pic(nPic), fit(s));
        p->menuAction()->setEnabled(true); // the sub-menu titles stay enabled
        return p;
    };
    const stDef_WndViewChInfo *pc = m_F_p_FocusRecord();
    // Without a focused cell a default record is used, so the ticks and the camera test below need
    // no null checks.
    const stDef_WndViewChInfo c = pc ? *pc : stDef_WndViewChInfo{};
    const bool bCamera = m_F_b_HasCamera(c);
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;

    // 1. Cameras.
    QMenu *pCams = sub(text("ShowLiveCamera", "Show Live Camera"), kPicCamera);
    // Ends at the first entry without a camera: vm_arrCamera must be filled without gaps, or the
    // cameras behind a gap are not offered.
    for (int i = 0; i < vs_nMaxViews && m_F_b_HasCamera(vm_arrCamera[i]); ++i)
    {
        const stDef_WndViewChInfo &e = vm_arrCamera[i];
        // Device 3, channel 0 is looked up at /root/Device/D003/C000.
        const QString sName = pSys ? pSys->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d/C%03d", e.nDevice, e.nChannel),
                                                          QStringLiteral("Name"), QStringLiteral("No Camera"))
                                   : QStringLiteral("No Camera");
        const bool bTick = e.nDevice == c.nDevice && e.nChannel == c.nChannel;
        // The label counts devices from 1, so device 0 reads "C01". The command id holds the
        // position in vm_arrCamera, not the device number, and OnShowCamera turns it back into
        // that position.
        QAction *a = item(pCams, QString::asprintf("C%02d   ", e.nDevice + 1) + sName, vs_nCmdCamera + i, kPicUncheck, bTick);
        (void)a;
    }
    // 2. Layouts.
    QMenu *pDiv = sub(text("Division", "Division"), kPicDivision);
    const QString sDivision = text("Division", "Division");
    // Layout i has its picture at kPicLayout0 + i and its command at vs_nCmdDivision + i, so
    // pictures and ids must both follow the layout order.
    for (int i = 0; i <= 8; ++i)
        item(pDiv, QStringLiteral("%1 %2").arg(Cells(i)).arg(sDivision), vs_nCmdDivision + i, kPicLayout0 + i,
             i == vm_nCurLayout);
    // 3. - 8.
    const stDef_FishEye *pFish = m_F_p_FocusFish();
    if (bCamera)
    {
        item(vm_pMenu.get(), text("Snapshot", "Snapshot"), vs_nCmdSnapshot, kPicSnapshot, false)->setCheckable(false);
        if (pFish && pFish->vm_nMode >= 1)
            item(vm_pMenu.get(), text("ePTZPreset", "ePTZ Preset"), vs_nCmdPreset, kPicPreset, false)->setCheckable(false);
        QMenu *pRatio = sub(text("DisplayRatio", "Display Ratio"), kPicRatio);
        // Any value other than 1 counts as keeping the ratio, so exactly one of the two items is
        // ticked.
        item(pRatio, text("FitWindow", "Fit Window"), vs_nCmdFit, kPicFit, c.bFitWindow == 1);
        item(pRatio, text("KeepRatio", "Keep Ratio"), vs_nCmdKeepRatio, kPicKeep, c.bFitWindow != 1);
    }
    item(vm_pMenu.get(), text("FullScreen", "Full Screen"), vs_nCmdFullScreen, kPicFullScreen, m_F_b_IsFullScreen());
    if (bCamera)
        item(vm_pMenu.get(), text("RemoveCameraDisplay", "Remove Camera Display"), vs_nCmdRemove, kPicRemove, false)
            ->setCheckable(false);
    item(vm_pMenu.get(), text("AddNewDivitionGroup", "Add New Divition Group"), vs_nCmdAddGroup, kPicAddGroup, false)
        ->setCheckable(false);
    item(vm_pMenu.get(), text("ResetDivitionDefault", "Reset Divition Default"), vs_nCmdReset, kPicReset, false)
        ->setCheckable(false);
    // 9. Title bars.
    vm_pMenu->addSeparator();
    QMenu *pTitle = sub(text("TitleConfig", "Title Configuration"), kPicTitle);
    item(pTitle, text("Name", "Camera Name"), vs_nCmdName, kPicName, vm_bName);
    item(pTitle, text("FPS", "FPS"), vs_nCmdFps, kPicFps, vm_bFps);
    item(pTitle, text("Bitrate", "Bitrate"), vs_nCmdBitrate, kPicBitrate, vm_bBitrate);
    pTitle->addSeparator();
    item(pTitle, text("TitleOverlap", "Title Overlap"), vs_nCmdOverlap, kPicOverlap, vm_bOverlap);

    // Qt reports actions of the sub-menus at the root menu as well, so this one connection serves
    // the whole tree. Separators carry no data and are passed over.
    connect(vm_pMenu.get(), &QMenu::triggered, this, [this](QAction *a) {
        if (a && a->data().isValid())
        {
            // Read now and captured by value, because the action may be gone when the queued call
            // runs.
            const int id = a->data().toInt();
            // After the menu has closed: a command may rebuild or remove it.
            QMetaObject::invokeMethod(this, [this, id] { m_S_OnCommand(id); }, Qt::QueuedConnection);
        }
    });
    return vm_pMenu.get();
}

void CWndDivCtrl_Live::m_S_OnRButtonUp()
{
    // popup() returns at once, so the menu has to live on in vm_pMenu while it is open.
    if (QMenu *p = m_F_p_BuildMenu())
        p->popup(QCursor::pos());
}

// Hands a menu id to its handler. Cameras, layouts and title flags are recognised by id range, so
// the camera ids must all lie below vs_nCmdDivision, the layout ids below vs_nCmdSnapshot, and the
// title ids together from vs_nCmdName to vs_nCmdOverlap.
void CWndDivCtrl_Live::m_S_OnCommand(int vl_nId)
{
    if (std::find(vm_vMenuIds.begin(), vm_vMenuIds.end(), vl_nId) == vm_vMenuIds.end())
        return; // no item was built for it (or it was greyed out of reach)
    if (vl_nId >= vs_nCmdCamera && vl_nId < vs_nCmdDivision)
        OnShowCamera(vl_nId);
    else if (vl_nId >= vs_nCmdDivision && vl_nId < vs_nCmdSnapshot)
        OnDivision(vl_nId);
    else if (vl_nId == vs_nCmdSnapshot)
        OnSnapshot();
    else if (vl_nId == vs_nCmdPreset)
        OnEPTZPreset();
    else if (vl_nId == vs_nCmdFullScreen)
        OnFullScreen();
    else if (vl_nId == vs_nCmdRemove)
        OnRemoveCameraDisplay();
    else if (vl_nId == vs_nCmdReset)
        OnResetDivisionDefault();
    else if (vl_nId == vs_nCmdFit || vl_nId == vs_nCmdKeepRatio)
        OnDisplayRatio(vl_nId);
    else if (vl_nId >= vs_nCmdName && vl_nId <= vs_nCmdOverlap)
        OnTitleConfig(vl_nId);
    else if (vl_nId == vs_nCmdAddGroup)
        OnAddNewDivisionGroup();
}

// Puts a camera of the list into the focused cell. Choosing the camera that is already there
// changes nothing and starts no save.
void CWndDivCtrl_Live::OnShowCamera(int vl_nId)
{
    const int i = vl_nId - vs_nCmdCamera;
    stDef_WndViewChInfo *pc = m_F_p_FocusRecord();
    if (!pc || i < 0 || i >= vs_nMaxViews)
        return;
    const stDef_WndViewChInfo e = vm_arrCamera[i];
    if (e.nDevice == pc->nDevice && e.nChannel == pc->nChannel)
        return;
    CWndDivView_Base *pView = m_F_p_GetViewWnd(vm_nFocusCell);
    stDef_FishEye *pFish = m_F_p_FocusFish();
    {
        // Holds no mutex until one is assigned, so a cell without a window is changed without a
        // lock. With a window it is the lock of the tile's run step, which then cannot meet the
        // new camera with the old fisheye record.
        std::unique_lock<std::recursive_mutex> lk;
        if (pView)
            lk = std::unique_lock(pView->m_F_cs_Lock());
        *pc = e;
        *pFish = stDef_FishEye{};
    }
    if (pView)
    {
        pView->m_S_SetChInfo(e, pFish);
        // The focus stays on the same tile, but the live manager sends its focus message on every
        // call, and that is how the main window learns the new device and channel.
        if (vm_pManager)
            vm_pManager->m_S_SetFocusViewWnd(pView);
    }
    m_S_RemoveDivisionNode(vm_nCurLayout, vm_nFocusCell, false);
    m_S_StartDeferredSave(true);
}

// The layout is not switched here: the index goes to the vm_fnSetDivision callback, and without a
// callback the command has no effect.
void CWndDivCtrl_Live::OnDivision(int vl_nId)
{
    if (vm_fnSetDivision)
        vm_fnSetDivision(vl_nId - 2057);
}

// Passes a private copy of the focused tile's picture to the snapshot dialog. The info structure
// holds bare pointers to the list and, through it, to the picture buffer, so both locals must
// outlive the call at the end.
void CWndDivCtrl_Live::OnSnapshot()
{
    auto *pView = m_F_p_GetLiveView(vm_nFocusCell);
    if (!pView)
        return;
    std::vector<unsigned char> vPicture;
    const size_t nSize = pView->m_F_n_LogSnapshot(vPicture);
    QList<stDef_SnapshotChInfo> list;
    stDef_SnapshotChInfo ch;
    // No picture gives a null pointer with size 0, and the snapshot call is made all the same.
    ch.vm_pDecInfo = nSize ? reinterpret_cast<const stDef_VideoDecInfo *>(vPicture.data()) : nullptr;
    ch.vm_nDecSize = nSize;
    ch.vm_nCh = vm_nFocusCell;
    ch.vm_pFishEye = m_F_p_FocusFish();
    list.append(ch);
    stDef_SnapshotInfo info;
    info.vm_pLang = vm_pEnv ? vm_pEnv->m_F_p_GetLangXml(QString()) : nullptr;
    info.vm_pZone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
    info.vm_pChList = &list;
    gLib_S_SnapshotOne(info);
}

// Recalculates the focused cell's fisheye matrix with zero for the height and for all three steps,
// then writes the cell at once instead of through the deferred save of the mouse handlers. The
// lock keeps the draw step off the record meanwhile.
void CWndDivCtrl_Live::OnEPTZPreset()
{
    stDef_FishEye *pFish = m_F_p_FocusFish();
    if (!pFish)
        return;
    {
        CWndDivView_Base *pView = m_F_p_GetViewWnd(vm_nFocusCell);
        std::unique_lock<std::recursive_mutex> lk;
        if (pView)
            lk = std::unique_lock(pView->m_F_cs_Lock());
        CDewarp::s_S_CalculateMatrix(pFish, 0, 0.0f, 0.0f, 0.0f);
    }
    m_S_RemoveDivisionNode(vm_nCurLayout, vm_nFocusCell, false);
    m_S_SaveDivision(vm_nCurLayout, vm_nFocusCell, false);
}

void CWndDivCtrl_Live::OnFullScreen()
{
    m_S_FullScreen(!m_F_b_IsFullScreen(), CRect());
}

// Empties the focused cell. Both records are cleared under the tile's lock first; the tile, the
// focus message and the stored division follow from the cleared state.
void CWndDivCtrl_Live::OnRemoveCameraDisplay()
{
    stDef_WndViewChInfo *pc = m_F_p_FocusRecord();
    if (!pc)
        return;
    stDef_FishEye *pFish = m_F_p_FocusFish();
    CWndDivView_Base *pView = m_F_p_GetViewWnd(vm_nFocusCell);
    {
        std::unique_lock<std::recursive_mutex> lk;
        if (pView)
            lk = std::unique_lock(pView->m_F_cs_Lock());
        *pc = stDef_WndViewChInfo{};
        *pFish = stDef_FishEye{};
    }
    if (pView)
    {
        // *pc is already empty at this point, so the tile is told to show no camera.
        pView->m_S_SetChInfo(*pc, pFish);
        if (vm_pManager)
            vm_pManager->m_S_SetFocusViewWnd(pView);
    }
    m_S_RemoveDivisionNode(vm_nCurLayout, vm_nFocusCell, false);
    m_S_SaveDivision(vm_nCurLayout, vm_nFocusCell, true);
}

// Gives cell c the camera at position c of the camera list again: a layout of four cells shows the
// first four. The fisheye records are cleared cell by cell, each under the lock of its own tile.
void CWndDivCtrl_Live::OnResetDivisionDefault()
{
    const int l = vm_nCurLayout;
    if (l < 0 || l > vm_nMaxLayout)
        return;
    for (int c = 0; c < Cells(l) && size_t(c) < vm_arrChInfo[l].size(); ++c)
        vm_arrChInfo[l][size_t(c)] = vm_arrCamera[c];
    m_S_ShowQuad(l, false);
    for (int c = 0; c < Cells(l) && size_t(c) < vm_arrFish[l].size(); ++c)
    {
        CWndDivView_Base *pView = m_F_p_GetViewWnd(c);
        std::unique_lock<std::recursive_mutex> lk;
        if (pView)
            lk = std::unique_lock(pView->m_F_cs_Lock());
        vm_arrFish[l][size_t(c)] = stDef_FishEye{};
    }
    m_S_RemoveDivisionNode(l, -1, true);
}

// The ratio belongs to the camera, not to the cell. The choice is therefore copied to the camera
// list and to the records of that camera in every layout, and kept in the system document as
// ViewRatio, 1 for fit and 0 for keep.
void CWndDivCtrl_Live::OnDisplayRatio(int vl_nId)
{
    stDef_WndViewChInfo *pc = m_F_p_FocusRecord();
    if (!pc || !m_F_b_HasCamera(*pc))
        return;
    const uint8_t bFit = vl_nId == vs_nCmdFit ? 1 : 0;
    const int nDev = pc->nDevice, nCh = pc->nChannel;
    pc->bFitWindow = bFit;
    // Updated as well because OnShowCamera and the reset copy their records from this list;
    // otherwise they would bring the old ratio back.
    for (int i = 0; i < vs_nMaxViews; ++i)
        if (vm_arrCamera[i].nDevice == nDev && vm_arrCamera[i].nChannel == nCh)
        {
            vm_arrCamera[i].bFitWindow = bFit;
            break;
        }
    for (int l = 0; l <= vm_nMaxLayout; ++l)
        for (int c = 0; c < Cells(l) && size_t(c) < vm_arrChInfo[l].size(); ++c)
        {
            stDef_WndViewChInfo &r = vm_arrChInfo[l][size_t(c)];
            if (r.nDevice != nDev || r.nChannel != nCh)
                continue;
            r.bFitWindow = bFit;
            // Tiles exist for the current layout; the other layouts just have their records
            // changed.
            if (l == vm_nCurLayout)
                if (CWndDivView_Base *pView = m_F_p_GetViewWnd(c))
                {
                    pView->m_S_SetChInfo(r, &vm_arrFish[l][size_t(c)]);
                    pView->m_S_ForceDrawVidwo(); // the same picture again, in the new ratio
                }
        }
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    // Without an open document the new ratio holds in memory for this run.
    if (!pSys || !pSys->m_F_b_IsOpen())
        return;
    pSys->m_F_b_SetValue(QString::asprintf("/root/Device/D%03d/C%03d", nDev, nCh), QStringLiteral("ViewRatio"), LONG(bFit));
    m_F_b_SaveSystemXml();
}

// Flips one title flag and stores it. The offset from vs_nCmdName indexes both tables, so ids,
// names and flags must keep the same order: offset 2 is "Bitrate" and vm_bBitrate.
void CWndDivCtrl_Live::OnTitleConfig(int vl_nId)
{
    static const char *const kAttr[4] = {"Name", "FPS", "Bitrate", "Overlap"};
    bool *const flags[4] = {&vm_bName, &vm_bFps, &vm_bBitrate, &vm_bOverlap};
    const int i = vl_nId - vs_nCmdName;
    if (i < 0 || i > 3)
        return;
    *flags[i] = !*flags[i];
    if (CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr; pSys && pSys->m_F_b_IsOpen())
    {
        pSys->m_F_b_SetValue(QStringLiteral("/root/Title"), QString::fromLatin1(kAttr[i]), LONG(*flags[i] ? 1 : 0));
        m_F_b_SaveSystemXml();
    }
    // Overlap changes the window attributes of the bars and the room left for the picture, so the
    // bars are created anew. The other flags just change what a bar draws.
    if (vl_nId == vs_nCmdOverlap)
        for (int c = 0; c < vm_nCellCount; ++c)
            if (CWndDivView_Live *p = m_F_p_GetLiveView(c); p && p->m_F_b_IsWindow())
                p->m_S_CreateHeaders(vm_bOverlap);
}

void CWndDivCtrl_Live::OnAddNewDivisionGroup()
{
    QWidget *pMain = vm_pMainWnd ? vm_pMainWnd.data() : nullptr;
    const int l = vm_nCurLayout;
    if (!pMain || l < 0 || l > vm_nMaxLayout)
        return;
    // The division-group pane of the main window's tool box.
    const auto panes = pMain->findChildren<CTabToolWnd_DivisionGroup *>();
    // The first pane found gets the bare record arrays of the current layout, whose length follows
    // from the layout index l.
    if (!panes.isEmpty())
        panes.first()->m_S_SaveLayoutAsGroup(l, vm_arrChInfo[l].data(), vm_arrFish[l].data());
}
