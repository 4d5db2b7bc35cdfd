/*
 * Fills the tiles of a live camera wall from the division and system documents and reacts to
 * clicks, layout changes and timers. Setting a display mode loads the camera list, then the cells
 * of either the division layouts or one group, shows the layout and reads its fisheye settings.
 * The cell and fisheye arrays, indexed by layout and cell, are the shared state that loading,
 * scanning and saving work on. Three single-shot timers refresh titles, step the scan and write
 * cells back after a delay. While a group is shown, its layout number blocks writes to that layout
 * in division.xml.
 */
#include "console/liveview/CWndDivCtrl_Live.h"

#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "console/liveview/group/CDivGroupDoc.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "platform/QxSystem.h"

#include <QMenu>
#include <QStringList>
#include <QThread>

#include <cstring>

namespace
{
    // The position counts: m_F_b_Init loads entry i into vm_imgMenu[i], so a new picture must not
    // shift the others. The title picture stands twice on purpose of its index, at 20 and 24.
    const char *const kMenuPictures[CWndDivCtrl_Live::vs_nMenuPictures] = {
        "camera_menu_16.png",         "division_menu_16.png",          "snapshot_menu_16.png",
        "fullscreen_division_menu_16.png", "remove_camera_display_menu_16.png", "reset_divition_default_menu_16.png",
        "one_division_menu_16.png",   "four_division_menu_16.png",     "six_division_menu_16.png",
        "nine_division_menu_16.png",  "sixteen_division_menu_16.png",  "twentyfive_division_menu_16.png",
        "thirtytwo_division_menu_16.png", "fourtynine_division_menu_16.png", "sixtyfour_division_menu_16.png",
        "check_menu_16.png",          "uncheck1_menu_16.png",          "Ratio_menu_16.png",
        "FitWnd_menu_16.png",         "KeepRario_menu_16.png",         "Title_menu_16.png",
        "Name_menu_16.png",           "FPS_menu_16.png",               "Bitrate_menu_16.png",
        "Title_menu_16.png",          "Preset_menu_16.png",            "AddGroup_menu_16.png"};

    // A layout outside 0..8 has 0 cells, so loops over its cells simply do not run.
    int Cells(int vl_nLayout)
    {
        return vl_nLayout >= 0 && vl_nLayout <= 8 ? CPreDef_Base::s_nDivWndCountArray[vl_nLayout] : 0;
    }

    // Dewarp views of a fisheye mode (0 for a mode outside 0..9).
    int ModeViews(int vl_nMode)
    {
        // Indexed by mode: mode 3 has 6 views, mode 4 has 9, mode 0 has none.
        static constexpr int kViews[10] = {0, 1, 4, 6, 9, 1, 4, 9, 1, 2};
        return vl_nMode >= 0 && vl_nMode <= 9 ? kViews[vl_nMode] : 0;
    }

    // A stored device or channel outside 0..63 names no camera: the cell stays empty.
    bool InRange(int vl_nDevice, int vl_nChannel)
    {
        return vl_nDevice >= 0 && vl_nDevice < 64 && vl_nChannel >= 0 && vl_nChannel < 64;
    }

    // Layout 3, cell 7 gives "/root/Division/Div003/Ch007". Loading, fisheye loading and saving
    // share this path, so a changed format would lose the cells already stored.
    QString DivPath(int vl_nLayout, int vl_nCell)
    {
        return QString::asprintf("/root/Division/Div%03d/Ch%03d", vl_nLayout, vl_nCell);
    }

    // The views of a stored fisheye element (PanTile "%f,%f,%f" and Zoom under Wnd%03d).
    void ReadViews(const CXmlObj &vl_doc, const QString &vl_sPath, stDef_FishEye &vl_fish)
    {
        const int n = std::min(ModeViews(vl_fish.vm_nMode), 9);
        for (int v = 0; v < n; ++v)
        {
            const QString sWnd = vl_sPath + QString::asprintf("/Wnd%03d", v);
            const QStringList parts = vl_doc.m_F_s_GetValue(sWnd, QStringLiteral("PanTile")).split(QLatin1Char(','));
            float angles[3] = {0, 0, 0};
            // Missing or unreadable parts stay 0: "10,20" gives the angles 10, 20 and 0.
            for (int i = 0; i < 3 && i < parts.size(); ++i)
                angles[i] = parts[i].trimmed().toFloat();
            // With false the codec turns angles into a matrix; m_S_SaveDivision passes true for
            // the way back.
            CDewarp::s_S_CodecMatrix(&vl_fish.vm_matrix[v], angles, false);
            vl_fish.vm_fZoom[v] = vl_doc.m_F_s_GetValue(sWnd, QStringLiteral("Zoom")).trimmed().toFloat();
        }
    }
}

CWndDivCtrl_Live::CWndDivCtrl_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : CWndDivCtrl_Base(8, pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CWndDivCtrl_Live"));
    for (stDef_WndViewChInfo &r : vm_arrCamera)
        r = stDef_WndViewChInfo{};
    // Single-shot, because the title and scan handlers start their timer again after their work.
    // The period thus counts from the end of a step, and slow steps do not pile up.
    for (QTimer *p : {&vm_tmTitle, &vm_tmScan, &vm_tmSave})
        p->setSingleShot(true);
    connect(&vm_tmTitle, &QTimer::timeout, this, [this] { m_S_OnTitleTimer(); });
    connect(&vm_tmScan, &QTimer::timeout, this, [this] { m_S_OnScanTimer(); });
    connect(&vm_tmSave, &QTimer::timeout, this, [this] { m_S_OnSaveTimer(); });
}

CWndDivCtrl_Live::~CWndDivCtrl_Live()
{
    // The draw thread started by m_S_StartOwnDraw holds a pointer to this object, so it has to end
    // before the members are destroyed.
    m_S_StopDraw();
}

void CWndDivCtrl_Live::m_S_CreateViews(int vl_nCount)
{
    // The second limit keeps the index inside vm_pViews when a larger count is asked for.
    for (int i = 0; i < vl_nCount && i < vs_nMaxViews; ++i)
        vm_pViews[i] = new CWndDivView_Live(vm_pEnv, this);
}

CWndDivView_Live *CWndDivCtrl_Live::m_F_p_GetLiveView(int vl_nCell) const
{
    // The cast holds because m_S_CreateViews makes live tiles; a null tile stays null, and callers
    // test for it.
    return static_cast<CWndDivView_Live *>(m_F_p_GetViewWnd(vl_nCell));
}

bool CWndDivCtrl_Live::m_F_b_Init(stDef_WndDivCtrlInit vl_init)
{
    // The status pictures are there before a draw thread first steps the tiles.
    if (vm_pEnv)
        vm_pEnv->m_S_PrepareImages();
    // When the base fails, no pictures, headers or title timer are set up.
    if (!CWndDivCtrl_Base::m_F_b_Init(vl_init))
        return false;
    if (vm_pEnv)
    {
        const QString sSkin = vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("skin/");
        for (int i = 0; i < vs_nMenuPictures; ++i)
            vm_imgMenu[i].load(sSkin + QString::fromLatin1(kMenuPictures[i]));
    }
    // Comes before the headers, which are built according to vm_bOverlap.
    m_S_ReadTitle();
    for (int i = 0; i < vm_nCellCount; ++i)
        if (CWndDivView_Live *p = m_F_p_GetLiveView(i))
            p->m_S_CreateHeaders(vm_bOverlap);
    // The headers exist now, so the first title tick updates them instead of building them again.
    vm_bHeaderPending = false;
    vm_tmTitle.start(vs_nTitleMs);
    return true;
}

void CWndDivCtrl_Live::m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf)
{
    // The thread must be stopped and the caller's pointer cleared before the delete. The wall has
    // to come from new, and nothing may touch it after this call.
    m_S_StopDraw();
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}

void CWndDivCtrl_Live::m_S_Place(CRect vl_rc)
{
    // In full screen the call has no effect; the rectangle is not kept for later either.
    if (vm_bFullScreen)
        return;
    vm_rcRestore = vl_rc;
    setGeometry(vl_rc.ToQRect());
    m_F_n_CalculateDivisions();
    // Goes straight to the base, so neither the auto scan nor a shown group is affected by a mere
    // move.
    CWndDivCtrl_Base::m_S_SetQuad(-1, false);
}

void CWndDivCtrl_Live::m_S_StartOwnDraw()
{
    // A second call while the thread exists does nothing.
    if (!vm_thDraw.m_F_b_IsCreate())
        vm_thDraw.m_F_n_CreaetThread(&CWndDivCtrl_Base::s_F_n_DrawRun, this);
}

bool CWndDivCtrl_Live::m_F_b_DocReady(CXmlObj *pl_pDoc) const
{
    // The loaders and savers ask this first. Besides an open document it needs a display mode and
    // id that are not negative, so those must be set before loading.
    return pl_pDoc && pl_pDoc->m_F_b_IsOpen() && vm_nDisplayMode >= 0 && vm_nDisplayId >= 0;
}

void CWndDivCtrl_Live::m_S_ReadTitle()
{
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    // A missing document turns the flag on, and so does a missing key through the default 1. A
    // stored value other than 1, such as 0 or 2, turns it off.
    auto flag = [pSys](const char *pl_szKey) {
        return !pSys || pSys->m_F_n_GetValueInt(QStringLiteral("/root/Title"), QString::fromLatin1(pl_szKey), 1) == 1;
    };
    vm_bOverlap = flag("Overlap");
    vm_bName = flag("Name");
    vm_bFps = flag("FPS");
    vm_bBitrate = flag("Bitrate");
}

// -- camera list, division document and groups --

void CWndDivCtrl_Live::m_S_LoadCameraList()
{
    for (stDef_WndViewChInfo &r : vm_arrCamera)
        r = stDef_WndViewChInfo{};
    vm_nCameraCount = 0;
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    if (!m_F_b_DocReady(pSys))
        return;
    // Packs the enabled devices without gaps: if only devices 2 and 5 are enabled, entries 0 and 1
    // hold devices 2 and 5. A list index is therefore not a device number.
    for (int i = 0; i < 64 && vm_nCameraCount < vs_nMaxViews; ++i)
    {
        const QString sPath = QString::asprintf("/root/Device/D%03d/C000", i);
        if (pSys->m_F_n_GetValueInt(sPath, QStringLiteral("Enable"), 0) <= 0)
            continue;
        const uint8_t bFit = pSys->m_F_n_GetValueInt(sPath, QStringLiteral("ViewRatio"), 1) > 0 ? 1 : 0;
        vm_arrCamera[vm_nCameraCount++] = {i, 0, bFit};
    }
}

// Fills the cells of the division layouts and returns the layout to show: the first one with room
// for the listed cameras, or 0 without cameras.
int CWndDivCtrl_Live::m_F_n_LoadDivision()
{
    for (int l = 0; l <= vm_nMaxLayout; ++l)
        std::fill(vm_arrChInfo[l].begin(), vm_arrChInfo[l].end(), stDef_WndViewChInfo{});
    CXmlObj *pDiv = vm_pEnv ? vm_pEnv->m_F_p_GetDivisionXML() : nullptr;
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    // The cells are already cleared here, so without a usable document they stay empty and the
    // current layout is kept.
    if (!m_F_b_DocReady(pDiv))
        return vm_nCurLayout;
    int n = 0;
    // Counts the leading filled records; the first negative device or channel ends the list.
    while (n < vm_nCellCount && n < vs_nMaxViews && vm_arrCamera[n].nDevice >= 0 && vm_arrCamera[n].nChannel >= 0)
        ++n;
    for (int l = 0; l <= vm_nMaxLayout; ++l)
    {
        for (int c = 0; c < Cells(l); ++c)
        {
            const QString sPath = DivPath(l, c);
            QString sDev, sCh;
            pDiv->m_F_n_GetValue(sPath, QStringLiteral("Dev"), sDev);
            pDiv->m_F_n_GetValue(sPath, QStringLiteral("DevCh"), sCh);
            stDef_WndViewChInfo &rec = vm_arrChInfo[l][size_t(c)];
            if (sDev.isEmpty() || sCh.isEmpty())
            {
                // A cell never stored shows the camera with the same list index. That differs from
                // a stored "-1", which fails InRange below and leaves the cell empty, as a forced
                // save intends.
                rec = vm_arrCamera[c];
                continue;
            }
            const int nDev = sDev.toInt(), nCh = sCh.toInt();
            if (!InRange(nDev, nCh))
                continue;
            const LONG nRatio =
                pSys ? pSys->m_F_n_GetValueInt(QString::asprintf("/root/Device/D%03d/C%03d", nDev, nCh),
                                               QStringLiteral("ViewRatio"), 1)
                     : 1;
            rec = {nDev, nCh, uint8_t(nRatio > 0 ? 1 : 0)};
        }
    }
    if (n == 0)
        return 0;
    for (int l = 0; l <= vm_nMaxLayout; ++l)
        if (Cells(l) >= n)
            return l;
    return vm_nMaxLayout;
}

// Reads fisheye settings just for cells with a stored, valid camera. Cells that m_F_n_LoadDivision
// filled from the camera list keep a cleared record.
void CWndDivCtrl_Live::m_S_LoadDivisionFishEye()
{
    for (int l = 0; l <= vm_nMaxLayout; ++l)
        std::fill(vm_arrFish[l].begin(), vm_arrFish[l].end(), stDef_FishEye{});
    CXmlObj *pDiv = vm_pEnv ? vm_pEnv->m_F_p_GetDivisionXML() : nullptr;
    if (!m_F_b_DocReady(pDiv))
        return;
    for (int l = 0; l <= vm_nMaxLayout; ++l)
        for (int c = 0; c < Cells(l); ++c)
        {
            const QString sPath = DivPath(l, c);
            QString sDev, sCh;
            pDiv->m_F_n_GetValue(sPath, QStringLiteral("Dev"), sDev);
            pDiv->m_F_n_GetValue(sPath, QStringLiteral("DevCh"), sCh);
            if (sDev.isEmpty() || sCh.isEmpty() || !InRange(sDev.toInt(), sCh.toInt()))
                continue;
            stDef_FishEye &fish = vm_arrFish[l][size_t(c)];
            fish.vm_nMode = int32_t(pDiv->m_F_n_GetValueInt(sPath, QStringLiteral("Mode"), 0));
            // Mode 0 means no fisheye, so no view or selection is read.
            if (fish.vm_nMode <= 0)
                continue;
            fish.vm_nSelWnd = int32_t(pDiv->m_F_n_GetValueInt(sPath, QStringLiteral("Wnd"), 0));
            ReadViews(*pDiv, sPath, fish);
        }
}

int CWndDivCtrl_Live::m_F_n_LoadGroup()
{
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    if (!m_F_b_DocReady(pSys))
        return vm_nCurLayout;
    const QString sGroup = QString::asprintf("/root/Group/G%03d", vm_nDisplayId);
    const int nLayout = int(pSys->m_F_n_GetValueInt(sGroup, QStringLiteral("DivType"), 0));
    // -1 tells m_S_SetDisplayModeAndID to keep the present display. It is returned before any cell
    // is cleared.
    if (nLayout < 0 || nLayout > vm_nMaxLayout)
        return -1;
    // Just the group's layout is overwritten; the other layouts keep their cells.
    std::fill(vm_arrChInfo[nLayout].begin(), vm_arrChInfo[nLayout].end(), stDef_WndViewChInfo{});
    for (int c = 0; c < Cells(nLayout); ++c)
    {
        // A cell without a device reads as -1, fails InRange and stays empty. Group cells use
        // channel 0.
        const int nDev =
            int(pSys->m_F_n_GetValueInt(sGroup + QString::asprintf("/Ch%03d", c), QStringLiteral("Dev"), -1));
        if (!InRange(nDev, 0))
            continue;
        const LONG nRatio =
            pSys->m_F_n_GetValueInt(QString::asprintf("/root/Device/D%03d/C000", nDev), QStringLiteral("ViewRatio"), 1);
        vm_arrChInfo[nLayout][size_t(c)] = {nDev, 0, uint8_t(nRatio > 0 ? 1 : 0)};
    }
    return nLayout;
}

void CWndDivCtrl_Live::m_S_LoadGroupFishEye()
{
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    if (!m_F_b_DocReady(pSys))
        return;
    const QString sGroup = CDivGroupDoc::s_F_s_GroupPath(vm_nDisplayId);
    const int nLayout = int(pSys->m_F_n_GetValueInt(sGroup, QStringLiteral("DivType"), 0));
    // The same range test as in m_F_n_LoadGroup, so cameras and fisheye records land in the same
    // layout.
    if (nLayout < 0 || nLayout > vm_nMaxLayout)
        return;
    std::fill(vm_arrFish[nLayout].begin(), vm_arrFish[nLayout].end(), stDef_FishEye{});
    for (int c = 0; c < Cells(nLayout); ++c)
    {
        const QString sCell = CDivGroupDoc::s_F_s_CellPath(vm_nDisplayId, c);
        const int nDev = int(pSys->m_F_n_GetValueInt(sCell, QStringLiteral("Dev"), -1));
        if (!InRange(nDev, 0) || !CDivGroupDoc::s_F_b_IsFishEyeCell(pSys, sCell, nDev))
            continue;
        CDivGroupDoc::s_S_ReadFishEye(pSys, sCell, vm_arrFish[nLayout][size_t(c)]);
    }
}

void CWndDivCtrl_Live::m_S_SaveDivision(int vl_nLayout, int vl_nCell, bool vl_bForce)
{
    CXmlObj *pDiv = vm_pEnv ? vm_pEnv->m_F_p_GetDivisionXML() : nullptr;
    if (!m_F_b_DocReady(pDiv))
        return;
    // Turns a negative layout into the full range: -1 covers 0..vm_nMaxLayout, while 2 covers
    // layout 2 alone. The cell below is treated alike.
    const int l0 = vl_nLayout < 0 ? 0 : vl_nLayout, l1 = vl_nLayout < 0 ? vm_nMaxLayout : vl_nLayout;
    for (int l = l0; l <= l1 && l <= vm_nMaxLayout; ++l)
    {
        // The layout a shown group fills stays the operator's in the document.
        if (l == vm_nGroupLayout)
            continue;
        const int c0 = vl_nCell < 0 ? 0 : vl_nCell, c1 = vl_nCell < 0 ? Cells(l) - 1 : vl_nCell;
        for (int c = c0; c <= c1 && c < Cells(l); ++c)
        {
            const stDef_WndViewChInfo &rec = vm_arrChInfo[l][size_t(c)];
            const bool bCamera = rec.nDevice >= 0 && rec.nChannel >= 0;
            // Without force an empty cell leaves its node untouched. With force it is written as
            // device -1 and channel -1, which keeps it empty at the next load.
            if (!bCamera && !vl_bForce)
                continue;
            const QString sPath = DivPath(l, c);
            pDiv->m_F_b_SetValue(sPath, QStringLiteral("Dev"), LONG(bCamera ? rec.nDevice : -1));
            pDiv->m_F_b_SetValue(sPath, QStringLiteral("DevCh"), LONG(bCamera ? rec.nChannel : -1));
            const stDef_FishEye &fish = vm_arrFish[l][size_t(c)];
            if (!bCamera || fish.vm_nMode <= 0)
                continue;
            pDiv->m_F_b_SetValue(sPath, QStringLiteral("Mode"), LONG(fish.vm_nMode));
            pDiv->m_F_b_SetValue(sPath, QStringLiteral("Wnd"), LONG(fish.vm_nSelWnd));
            for (int v = 0; v < std::min(ModeViews(fish.vm_nMode), 9); ++v)
            {
                // The codec gets a writable pointer, so it works on a copy and the matrix in use
                // stays as it is.
                XMFLOAT4X4 m = fish.vm_matrix[v];
                float angles[3] = {0, 0, 0};
                CDewarp::s_S_CodecMatrix(&m, angles, true);
                const QString sWnd = sPath + QString::asprintf("/Wnd%03d", v);
                pDiv->m_F_b_SetValue(sWnd, QStringLiteral("PanTile"),
                                     QString::asprintf("%f,%f,%f", double(angles[0]), double(angles[1]),
                                                       double(angles[2])));
                pDiv->m_F_b_SetValue(sWnd, QStringLiteral("Zoom"), QString::asprintf("%f", double(fish.vm_fZoom[v])));
            }
        }
    }
    // Writes the file once after the loops; the counter rises only when that succeeds.
    if (pDiv->m_F_b_Save(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("division.xml")))
        ++vm_nDivisionSaves;
}

// A negative cell removes the whole layout node. A negative layout is refused here, whereas in
// m_S_SaveDivision it means all layouts.
void CWndDivCtrl_Live::m_S_RemoveDivisionNode(int vl_nLayout, int vl_nCell, bool vl_bSave)
{
    CXmlObj *pDiv = vm_pEnv ? vm_pEnv->m_F_p_GetDivisionXML() : nullptr;
    if (!m_F_b_DocReady(pDiv) || vl_nLayout < 0 || vl_nLayout == vm_nGroupLayout)
        return;
    if (vl_nCell < 0)
        pDiv->m_F_b_RemoveNods(QStringLiteral("/root/Division"), QString::asprintf("Div%03d", vl_nLayout));
    else
        pDiv->m_F_b_RemoveNods(QString::asprintf("/root/Division/Div%03d", vl_nLayout),
                               QString::asprintf("Ch%03d", vl_nCell));
    // Without vl_bSave the removal stays in memory until the document is saved later, as
    // m_S_ChangeView does right after it.
    if (vl_bSave)
        pDiv->m_F_b_Save(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("division.xml"));
}

// -- display modes and layouts --

void CWndDivCtrl_Live::m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool vl_bFromScan)
{
    // The old group layout, mode and id are noted before the base replaces them, for the way back
    // when the group cannot be loaded.
    const int nGroupLayout = vm_nGroupLayout;
    int nOldMode = 0, nOldId = 0;
    m_S_GetDisplayModeAndID(&nOldMode, &nOldId);
    // Must precede the loaders: m_F_b_DocReady checks the new mode and id, and m_F_n_LoadGroup
    // builds its path from the id.
    CWndDivCtrl_Base::m_S_SetDisplayModeAndID(vl_nMode, vl_nId, vl_bFromScan);
    m_S_LoadCameraList();
    if (vl_nMode != 1)
        vm_nGroupLayout = -1;
    if (vl_nMode == 0)
    {
        const int nLayout = m_F_n_LoadDivision();
        m_S_ShowQuad(nLayout, vl_bFromScan);
        m_S_LoadDivisionFishEye();
    }
    else if (vl_nMode == 1)
    {
        const int nLayout = m_F_n_LoadGroup();
        if (nLayout < 0)
        {
            vm_nGroupLayout = nGroupLayout;
            CWndDivCtrl_Base::m_S_SetDisplayModeAndID(nOldMode, nOldId, vl_bFromScan);
            return; // a group of no known layout leaves the display as it is
        }
        // From here on m_S_SaveDivision and m_S_RemoveDivisionNode skip this layout.
        vm_nGroupLayout = nLayout;
        // Calls m_S_ShowQuad, not m_S_SetQuad, which would take a call not coming from the scan as
        // the user's choice and leave the group at once.
        m_S_ShowQuad(nLayout, vl_bFromScan);
        m_S_LoadGroupFishEye();
    }
    else
        m_S_ShowQuad(0, vl_bFromScan);
}

void CWndDivCtrl_Live::m_S_SetQuad(int vl_nLayout, bool vl_bFromScan)
{
    // A layout the user chooses while a group is shown leaves the group: the operator's
    // layout of that size, as division.xml holds it.
    if (vl_nLayout >= 0 && vl_nLayout <= vm_nMaxLayout && !vl_bFromScan && !vm_bKeepGroup && vm_nGroupLayout >= 0)
    {
        // Scan steps and double-click zooms do not get here, because vl_bFromScan or vm_bKeepGroup
        // holds them in the group.
        m_S_ShowDivision(vl_nLayout);
        return;
    }
    m_S_ShowQuad(vl_nLayout, vl_bFromScan);
}

void CWndDivCtrl_Live::m_S_ShowDivision(int vl_nLayout)
{
    // A scan left running could bring a group back at its next step.
    if (vm_nScanMs > 0)
        m_S_SetAutoScan(0);
    m_S_LeaveGroup();
    m_S_ShowQuad(vl_nLayout, false);
}

void CWndDivCtrl_Live::m_S_LeaveGroup()
{
    // The base's method is enough here: the override would also show a layout, which is left to
    // the callers.
    CWndDivCtrl_Base::m_S_SetDisplayModeAndID(0, 0, false);
    vm_nGroupLayout = -1;
    m_S_LoadCameraList();
    // The suggested layout is ignored, since the callers have their own to show.
    m_F_n_LoadDivision();
    m_S_LoadDivisionFishEye();
}

void CWndDivCtrl_Live::m_S_SetQuadData(int vl_nLayout, const stDef_WndViewChInfo *pl_pInfo)
{
    // Cells handed in (a device's preview) replace a shown group.
    if (vm_nGroupLayout >= 0 && pl_pInfo && vl_nLayout <= vm_nMaxLayout)
        m_S_LeaveGroup();
    // Leaving the group reloads the cells from division.xml, so it has to be finished before the
    // given cells are handed on.
    CWndDivCtrl_Base::m_S_SetQuadData(vl_nLayout, pl_pInfo);
}

void CWndDivCtrl_Live::m_S_ShowQuad(int vl_nLayout, bool vl_bFromScan)
{
    // A negative layout goes to the base without stopping the scan or carrying a fisheye over.
    if (vl_nLayout < 0)
    {
        CWndDivCtrl_Base::m_S_SetQuad(vl_nLayout, vl_bFromScan);
        return;
    }
    if (vm_nScanMs > 0 && !vl_bFromScan)
        m_S_SetAutoScan(0);
    // Leaving the single view carries its fisheye settings to the same camera in the new layout.
    // If layout 0 shows device 5 in mode 3 and cell 1 of layout 2 holds device 5 on the same
    // channel, vm_arrFish[2][1] takes the copy. The first matching cell gets it and the search
    // ends.
    if (vm_nCurLayout == 0 && vl_nLayout != 0 && vl_nLayout <= vm_nMaxLayout && vm_arrFish[0][0].vm_nMode > 0)
    {
        const stDef_WndViewChInfo &single = vm_arrChInfo[0][0];
        for (int c = 0; c < Cells(vl_nLayout); ++c)
            if (vm_arrChInfo[vl_nLayout][size_t(c)].nDevice == single.nDevice &&
                vm_arrChInfo[vl_nLayout][size_t(c)].nChannel == single.nChannel)
            {
                vm_arrFish[vl_nLayout][size_t(c)] = vm_arrFish[0][0];
                m_S_StartDeferredSave();
                break;
            }
    }
    CWndDivCtrl_Base::m_S_SetQuad(vl_nLayout, vl_bFromScan);
}

void CWndDivCtrl_Live::m_S_FullScreen(bool vl_bOn, CRect vl_rc)
{
    // Headers are rebuilt only when overlap is on and the state really changes; otherwise just the
    // base's call runs.
    const bool bChange = vm_bOverlap && (vl_bOn != (vm_bFullScreen != 0));
    if (bChange)
    {
        vm_tmTitle.stop();
        for (int i = 0; i < vm_nCellCount; ++i)
        {
            if (CWndDivView_Base *p = vm_pViews[i]; p && p->m_F_p_Display())
                p->m_F_p_Display()->m_S_HideOsd();
            if (CWndDivView_Live *p = m_F_p_GetLiveView(i))
                p->m_S_DeleteHeaders();
        }
    }
    CWndDivCtrl_Base::m_S_FullScreen(vl_bOn, vl_rc);
    if (bChange)
    {
        // The headers come back at the next title tick, 100 ms from now instead of the usual 900,
        // when the base has finished the switch.
        vm_bHeaderPending = true;
        vm_tmTitle.start(100);
    }
}

void CWndDivCtrl_Live::m_S_SetEnvFocusCell(int vl_nCell)
{
    if (!vm_pEnv || vl_nCell < 0 || vl_nCell >= Cells(vm_nCurLayout))
        return;
    const stDef_WndViewChInfo &rec = vm_arrChInfo[vm_nCurLayout][size_t(vl_nCell)];
    vm_pEnv->m_S_SetFocus(rec.nDevice, rec.nChannel);
}

void CWndDivCtrl_Live::m_S_OnLButtonDown(int vl_nCell)
{
    CWndDivCtrl_Base::m_S_OnLButtonDown(vl_nCell);
    // Uses the focus cell as the base leaves it, which need not be the clicked one.
    m_S_SetEnvFocusCell(vm_nFocusCell);
}

void CWndDivCtrl_Live::m_S_OnRButtonDown(int vl_nCell)
{
    CWndDivCtrl_Base::m_S_OnRButtonDown(vl_nCell);
    m_S_SetEnvFocusCell(vm_nFocusCell);
}

void CWndDivCtrl_Live::m_S_OnLButtonDblClk(int vl_nCell)
{
    // Done before the base's call, because the cell number refers to the current layout and the
    // double click may change that layout.
    m_S_SetEnvFocusCell(vl_nCell);
    // Zooming a cell of a shown group in and out stays in the group.
    vm_bKeepGroup = true;
    CWndDivCtrl_Base::m_S_OnLButtonDblClk(vl_nCell);
    vm_bKeepGroup = false;
}


void CWndDivCtrl_Live::m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen)
{
    const int nFrom = vm_nFocusCell;
    CWndDivCtrl_Base::m_S_ChangeView(pl_pView, vl_ptScreen);
    // An unchanged focus cell is the sign that no tile was moved, so nothing is written.
    if (vm_nFocusCell == nFrom)
        return; // nothing moved
    m_S_SetEnvFocusCell(vm_nFocusCell);
    for (int c : {nFrom, vm_nFocusCell})
    {
        // Removing the node first clears an old fisheye mode and its views, which m_S_SaveDivision
        // does not overwrite for a cell without fisheye.
        m_S_RemoveDivisionNode(vm_nCurLayout, c, false);
        // Forced, so a cell left empty is stored too. If cell 2 ends up empty, it gets device -1;
        // without a stored value the next load would fill it with entry 2 of the camera list.
        m_S_SaveDivision(vm_nCurLayout, c, true);
    }
}

int CWndDivCtrl_Live::m_F_n_VideoRun()
{
    // The tick is stored before the tiles draw, even if none of them draws in this pass. The cast
    // requires the manager of a live wall to be a CWndDivManager_Live.
    if (auto *pMgr = static_cast<CWndDivManager_Live *>(vm_pManager))
        pMgr->m_S_StoreDrawTick(QxSys::GetTickCount());
    return CWndDivCtrl_Base::m_F_n_VideoRun();
}

// -- auto scan, deferred save, titles --

void CWndDivCtrl_Live::m_S_StartDeferredSave(bool vl_bRestart)
{
    // Two changes at 0 and 1500 ms are saved at 2000 ms without restart and at 3500 ms with it. A
    // running scan blocks both ways.
    if (vl_bRestart ? vm_nScanMs >= 1 : (vm_nSavePending > 0 || vm_nScanMs > 0))
        return;
    vm_tmSave.stop();
    // Serves as a flag, above 0 while a save waits; it is not counted down.
    vm_nSavePending = vs_nSaveDelayMs;
    vm_nSaveStartMs = vm_fnSaveClock ? vm_fnSaveClock() : 0;
    if (!vm_fnSaveClock) // an injected clock drives the save through m_S_PollDeferredSave
        vm_tmSave.start(vs_nSaveDelayMs);
}

void CWndDivCtrl_Live::m_S_PollDeferredSave()
{
    // A start at clock value 5000 saves at the first poll that reads 7000 or more.
    if (vm_nSavePending > 0 && vm_fnSaveClock && vm_fnSaveClock() - vm_nSaveStartMs >= uint64_t(vs_nSaveDelayMs))
        m_S_OnSaveTimer();
}

void CWndDivCtrl_Live::m_S_OnSaveTimer()
{
    vm_tmSave.stop();
    vm_nSavePending = 0;
    // Saves the cells that show a camera in each layout except one filled by a group.
    m_S_SaveDivision(-1, -1, false);
}

void CWndDivCtrl_Live::m_S_SetAutoScan(int vl_nSeconds)
{
    if (vl_nSeconds <= 0)
    {
        if (vm_nScanMs > 0)
        {
            vm_tmScan.stop();
            vm_nScanMs = 0;
        }
        vm_groupScan.m_S_Stop();
        return;
    }
    // The period goes to 0 before the first picture is shown. The calls below pass false for
    // vl_bFromScan, and m_S_ShowQuad would otherwise stop the very scan being started.
    if (vm_nScanMs > 0)
    {
        vm_tmScan.stop();
        vm_nScanMs = 0;
    }
    vm_nScanIndex = 0;
    vm_bGroupScan = false;
    CXmlObj *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    // Groups come first; if the group scan does not start, the scan goes through the camera list.
    // 10 seconds become 10000 ms.
    if (vm_groupScan.m_F_b_Start(pSys, vl_nSeconds * 1000))
    {
        vm_bGroupScan = true;
        m_S_SetDisplayModeAndID(1, vm_groupScan.m_F_n_Current(), false);
    }
    if (!vm_bGroupScan)
    {
        const stDef_WndViewChInfo entry = vm_arrCamera[0];
        if (vm_pEnv)
            vm_pEnv->m_S_SetFocus(entry.nDevice, entry.nChannel);
        // Fisheye settings belong to a camera, so they are dropped when another one takes the
        // cell.
        if (!(vm_arrChInfo[0][0].nDevice == entry.nDevice && vm_arrChInfo[0][0].nChannel == entry.nChannel))
            vm_arrFish[0][0] = stDef_FishEye{};
        vm_arrChInfo[0][0] = entry;
        m_S_ShowQuad(0, false);
    }
    // Set after the first display, since from now on a layout change not made by the scan stops
    // it.
    vm_nScanMs = vl_nSeconds * 1000;
    vm_tmScan.start(vm_nScanMs);
}

void CWndDivCtrl_Live::m_S_PollGroupScan()
{
    if (vm_nScanMs <= 0 || !vm_bGroupScan)
        return;
    const int nGroup = vm_groupScan.m_F_n_Poll();
    if (nGroup < 0)
        return;
    m_S_SetDisplayModeAndID(1, nGroup, true);
    // Starts the period anew, so the timer does not step again shortly after a polled step.
    vm_tmScan.start(vm_nScanMs);
}

void CWndDivCtrl_Live::m_S_OnScanTimer()
{
    vm_tmScan.stop();
    if (vm_nScanMs <= 0)
        return;
    ++vm_nScanIndex;
    if (vm_bGroupScan)
    {
        // A negative group leaves the display as it is, yet the timer below keeps running.
        const int nGroup = vm_groupScan.m_F_n_Next();
        if (nGroup >= 0)
            m_S_SetDisplayModeAndID(1, nGroup, true);
    }
    else
        m_S_ScanCameraStep();
    vm_tmScan.start(vm_nScanMs);
}

void CWndDivCtrl_Live::m_S_ScanCameraStep()
{
    // Wraps around: with 3 cameras the index runs 0, 1, 2, 0. An empty list stays at entry 0, a
    // cleared record.
    if (vm_nScanIndex >= vm_nCameraCount)
        vm_nScanIndex = 0;
    const stDef_WndViewChInfo entry = vm_arrCamera[vm_nScanIndex];
    if (vm_pEnv)
        vm_pEnv->m_S_SetFocus(entry.nDevice, entry.nChannel);
    if (!(vm_arrChInfo[0][0].nDevice == entry.nDevice && vm_arrChInfo[0][0].nChannel == entry.nChannel))
        vm_arrFish[0][0] = stDef_FishEye{};
    vm_arrChInfo[0][0] = entry;
    // Changes tile 0 directly, as m_S_SetAutoScan has already shown layout 0, so a step needs no
    // layout change.
    if (CWndDivView_Base *p = vm_pViews[0])
    {
        p->m_S_SetChInfo(entry, &vm_arrFish[0][0]);
        if (vm_pManager)
            vm_pManager->m_S_SetFocusViewWnd(p);
    }
}

void CWndDivCtrl_Live::m_S_OnTitleTimer()
{
    vm_tmTitle.stop();
    // A tick either updates the tiles of the current layout or, after a full-screen switch, builds
    // the headers of all tiles.
    if (!vm_bHeaderPending)
    {
        for (int c = 0; c < Cells(vm_nCurLayout) && c < vm_nCellCount; ++c)
            if (CWndDivView_Live *p = m_F_p_GetLiveView(c); p && p->m_F_b_IsWindow())
            {
                p->m_S_UpdateTitle(vm_bName, vm_bFps, vm_bBitrate);
                p->m_S_UpdateAlarmOsd();
            }
    }
    else
    {
        // Child bars need no pause between tiles.
        for (int c = 0; c < vm_nCellCount; ++c)
            if (CWndDivView_Live *p = m_F_p_GetLiveView(c))
                p->m_S_CreateHeaders(vm_bOverlap);
        vm_bHeaderPending = false;
    }
    // Also brings the timer back to its 900 ms after the 100 ms wait of a full-screen switch.
    vm_tmTitle.start(vs_nTitleMs);
}
