/*
 * Keeps, for each layout, a table of which camera and which fisheye view sits in each cell, and
 * pushes those records to the live views. Choosing a display mode first rebuilds the camera list
 * from the XML, then fills the layout tables from that list or from a stored group, and ends in
 * m_S_ShowQuad, which shows the layout. Mouse and menu commands edit the records of the focused
 * cell in the current layout and hand them to its view. Separately, a self-restarting timer
 * carries the title options to the visible cells and clears leftover OSD text.
 */
#include "browser/live/CWndDivCtrl_Live.h"

#include "browser/live/CWndDivHeader_Live.h"
#include "browser/live/CWndDivView_Live.h"
#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"
#include "snapshot/Kvl_Snapshot.h"

#include <QCursor>
#include <QMenu>
#include <QStringList>

#include <cstring>
#include <vector>

namespace nsLiveOcx
{
    namespace
    {
        // The channel part is fixed at C000, so device 5 gives "/root/Device/D005/C000".
        QString DevPath(int vl_nDev) { return QString::asprintf("/root/Device/D%03d/C000", vl_nDev); }
        QString GroupPath(int vl_nId) { return QString::asprintf("/root/Group/G%03d", vl_nId); }
        // The index is not checked here, so callers must have brought the layout into the table's
        // range first.
        int Cells(int vl_nLayout) { return CPreDef_Base::s_nDivWndCountArray[vl_nLayout]; }
    }

    CWndDivCtrl_Live::CWndDivCtrl_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent)
        : CWndDivCtrl_Base(8, pl_pParent), vm_pEnv(pl_pEnv)
    {
        setObjectName(QStringLiteral("CWndDivCtrl_Live"));
        // Single shot, because m_S_OnTitleTimer starts the timer again as its last step; ticks
        // therefore cannot pile up behind a slow one.
        vm_tmTitle.setSingleShot(true);
        connect(&vm_tmTitle, &QTimer::timeout, this, [this] { m_S_OnTitleTimer(); });
    }

    CWndDivCtrl_Live::~CWndDivCtrl_Live()
    {
        // Drawing has to stop here, while the members of this class still exist; by the time the
        // base destructor runs they are already gone.
        m_S_StopDraw();
    }

    // Gives null both without an environment and when the document is not open, so callers need
    // just one test before they read or write settings.
    CXmlObj *CWndDivCtrl_Live::m_F_p_Xml() const
    {
        CXmlObj *xml = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
        return xml && xml->m_F_b_IsOpen() ? xml : nullptr;
    }

    void CWndDivCtrl_Live::m_S_CreateViews(int vl_nCount)
    {
        // A count above vs_nMaxViews is cut off, which keeps the writes inside the view array.
        // Since live views are what gets stored here, m_F_p_LiveView can use a static_cast.
        for (int i = 0; i < vl_nCount && i < vs_nMaxViews; ++i)
            vm_pViews[i] = new CWndDivView_Live(vm_pEnv, this);
    }

    // The caller's pointer is cleared before the delete so that it does not dangle. The object
    // must come from new, and nothing may touch it after this call.
    void CWndDivCtrl_Live::m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf)
    {
        if (pl_pSelf)
            *pl_pSelf = nullptr;
        delete this;
    }

    // Out-of-range cells, such as a focus cell of -1, give null instead of a stray pointer, so
    // callers test the result rather than the index.
    CWndDivView_Live *CWndDivCtrl_Live::m_F_p_LiveView(int vl_nCell) const
    {
        return vl_nCell >= 0 && vl_nCell < vm_nCellCount ? static_cast<CWndDivView_Live *>(vm_pViews[vl_nCell]) : nullptr;
    }

    // The privilege text decides whether menu entries are enabled: its ninth character must be
    // '1'. A text of eight characters or fewer, including the initial empty one, leaves them
    // disabled.
    void CWndDivCtrl_Live::m_S_SetPrivilege(const QString &vl_sPreview, const QString &vl_sPrivilege)
    {
        vm_sPreview = vl_sPreview;
        vm_sPrivilege = vl_sPrivilege;
    }

    void CWndDivCtrl_Live::m_S_ReadTitle()
    {
        CXmlObj *xml = m_F_p_Xml();
        // An option is on when there is no XML or when its key is missing, because the default is
        // 1. Any stored value other than 1, for example 0 or 2, turns it off.
        auto on = [xml](const char *name) {
            return !xml || xml->m_F_n_GetValueInt(QStringLiteral("/root/Title"), QString::fromLatin1(name), 1) == 1;
        };
        vm_bOverlap = on("Overlap");
        vm_bName = on("Name");
        vm_bFps = on("FPS");
        vm_bBitrate = on("Bitrate");
    }

    // The title options must be read before the bars are rebuilt, since the rebuild hands
    // vm_bOverlap to the views. If the base fails, the title timer is not started.
    bool CWndDivCtrl_Live::m_F_b_Init(stDef_WndDivCtrlInit vl_init)
    {
        if (!CWndDivCtrl_Base::m_F_b_Init(vl_init))
            return false;
        m_S_ReadTitle();
        m_S_RebuildBars();
        vm_bReapply = false;
        vm_tmTitle.start(vs_nTitleMs);
        return true;
    }

    void CWndDivCtrl_Live::m_S_RebuildBars()
    {
        for (int i = 0; i < vm_nCellCount; ++i)
            if (CWndDivView_Live *v = m_F_p_LiveView(i))
                v->m_S_ApplyTitleOverlap(vm_bOverlap);
    }

    void CWndDivCtrl_Live::m_S_SetTitleOptions(bool vl_bOverlap, bool vl_bName, bool vl_bFps, bool vl_bBitrate)
    {
        // The comparison has to come before the members are overwritten; only a changed overlap
        // setting needs the bars rebuilt.
        const bool rebuild = vl_bOverlap != vm_bOverlap;
        vm_bOverlap = vl_bOverlap;
        vm_bName = vl_bName;
        vm_bFps = vl_bFps;
        vm_bBitrate = vl_bBitrate;
        if (rebuild)
            m_S_RebuildBars();
        // Running the tick directly shows the new options without waiting up to 900 ms. It also
        // restarts the timer, so no second tick sequence appears.
        m_S_OnTitleTimer();
    }

    void CWndDivCtrl_Live::m_S_OnTitleTimer()
    {
        // The first tick after a full screen switch only rebuilds the bars; the option and OSD
        // work follows one normal interval later.
        if (vm_bReapply)
        {
            m_S_RebuildBars();
            vm_bReapply = false;
        }
        else
        {
            const int cells = Cells(vm_nCurLayout);
            // Two limits apply: the cells of the current layout, and the views that were really
            // created.
            for (int i = 0; i < cells && i < vm_nCellCount; ++i)
            {
                CWndDivView_Live *v = m_F_p_LiveView(i);
                if (!v || !v->m_F_b_IsWindow())
                    continue;
                v->m_S_SetTitleOption(vm_bName, vm_bFps, vm_bBitrate);
                // Options are handed over even to a hidden view, but the OSD part needs a visible
                // view that has a display.
                if (!v->isVisible() || !v->m_F_p_Display())
                    continue;
                stDef_WndViewChInfo ch;
                v->m_S_GetChInfo(&ch);
                bool alarm = false;
                // An alarm counts only in state 2 and with shared device information at hand. One
                // display count above zero among the 20 is enough, and the loop stops there.
                if (v->m_F_n_GetState() == 2 && vm_pEnv)
                    if (nsBase::stDef_DeviceInfo *dev = vm_pEnv->m_F_p_GetShmDevInfo(ch.nDevice))
                        for (int k = 0; k < 20 && !alarm; ++k)
                            alarm = dev->chInfo[0].nDisplayCount[k].Load() > 0;
                // Text that is still on screen without an active alarm is cleared. While an alarm
                // is active the text is left alone, and an empty text costs no call.
                if (!alarm && !v->m_F_p_Display()->m_F_s_OsdText().isEmpty())
                    v->m_F_p_Display()->m_S_SetOsdString(QString(), m_F_b_IsFullScreen());
            }
        }
        vm_tmTitle.start(vs_nTitleMs);
    }

    void CWndDivCtrl_Live::m_S_FullScreen(bool vl_bOn, CRect vl_rc)
    {
        // Must be worked out before the base call, which changes the full screen state. Without
        // title overlap, or when the state stays the same, the OSD and the timer are left
        // untouched.
        const bool change = vm_bOverlap && vl_bOn != m_F_b_IsFullScreen();
        if (change)
        {
            // The timer is stopped and the OSD hidden before the windows change size, so no tick
            // works on the bars halfway through the switch.
            vm_tmTitle.stop();
            for (int i = 0; i < vm_nCellCount; ++i)
                if (CWndDivView_Live *v = m_F_p_LiveView(i))
                    if (v->m_F_p_Display())
                        v->m_F_p_Display()->m_S_HideOsd();
        }
        CWndDivCtrl_Base::m_S_FullScreen(vl_bOn, vl_rc);
        if (change)
        {
            // The bars are rebuilt by the next tick, 100 ms later instead of 900, once the switch
            // has gone through.
            vm_bReapply = true;
            vm_tmTitle.start(100);
        }
    }

    void CWndDivCtrl_Live::m_S_LoadCameraList(int vl_nMode, int vl_nId)
    {
        // Clearing first means that a missing XML or a negative mode or id leaves an empty list,
        // not the cameras of the previous mode.
        for (stDef_WndViewChInfo &r : vm_arrCamera)
            r = stDef_WndViewChInfo{};
        CXmlObj *xml = m_F_p_Xml();
        if (!xml || vl_nMode < 0 || vl_nId < 0)
            return;
        int n = 0;
        for (int i = 0; i < 64; ++i)
        {
            if (xml->m_F_n_GetValueInt(DevPath(i), QStringLiteral("Enable"), 0) <= 0)
                continue;
            const uint8_t fit = xml->m_F_n_GetValueInt(DevPath(i), QStringLiteral("ViewRatio"), 1) > 0 ? 1 : 0;
            // Enabled devices are packed without gaps: if only 2 and 5 are enabled, they become
            // entries 0 and 1. Readers rely on this, because they stop at the first negative
            // device number.
            vm_arrCamera[n++] = {i, 0, fit};
        }
    }

    void CWndDivCtrl_Live::m_S_LoadAll()
    {
        int count = 0;
        while (count < vs_nMaxViews && vm_arrCamera[count].nDevice >= 0)
            ++count;
        for (int l = 0; l <= vm_nMaxLayout; ++l)
        {
            // Camera c goes to cell c in every layout. With three cameras, cells 0 to 2 are filled
            // and later cells are blanked, so nothing remains from an earlier mode.
            for (int c = 0; c < Cells(l); ++c)
                vm_arrChInfo[l][size_t(c)] = c < count ? vm_arrCamera[c] : stDef_WndViewChInfo{};
            // The stored fisheye views belonged to the previous cameras and would otherwise be
            // applied to the new ones.
            std::fill(vm_arrFish[l].begin(), vm_arrFish[l].end(), stDef_FishEye{});
        }
        for (int c = 0; c < vm_nCellCount; ++c)
            if (CWndDivView_Live *v = m_F_p_LiveView(c))
                v->m_S_ForgetPicture();
        // Until each connection reports again, its cameras show "closed".
        for (int c = 0; c < count && vm_pEnv; ++c)
            nsOcx::s_S_SetConnState(vm_pEnv->m_F_p_GetShmDevInfo(vm_arrCamera[c].nDevice), nsOcx::emVal_StateClosed);
        int layout = 0;
        // Looks for the first layout with enough cells for all cameras and stops at 8 even if that
        // one is too small. With no cameras it stays at layout 0.
        if (count > 0 && count <= 64)
            while (layout < 8 && Cells(layout) < count)
                ++layout;
        m_S_ShowQuad(layout);
    }

    void CWndDivCtrl_Live::m_S_LoadGroup(int vl_nId)
    {
        CXmlObj *xml = m_F_p_Xml();
        if (!xml || vl_nId < 0)
            return;
        const QString g = GroupPath(vl_nId);
        int layout = xml->m_F_n_GetValueInt(g, QStringLiteral("DivType"), 0);
        // The value comes from the document and is used as an array index below, so anything
        // outside 0 to 8 falls back to layout 0.
        if (layout < 0 || layout > 8)
            layout = 0;
        // Only the group's own layout is replaced; the tables of the other layouts keep their
        // contents.
        std::fill(vm_arrChInfo[layout].begin(), vm_arrChInfo[layout].end(), stDef_WndViewChInfo{});
        std::fill(vm_arrFish[layout].begin(), vm_arrFish[layout].end(), stDef_FishEye{});
        for (int j = 0; j < Cells(layout); ++j)
        {
            const int dev = xml->m_F_n_GetValueInt(g + QString::asprintf("/Ch%03d", j), QStringLiteral("Dev"), -1);
            // A missing "Dev" reads as -1 and leaves the cell blank, as does a number above 63.
            if (dev >= 0 && dev <= 63)
            {
                const uint8_t fit = xml->m_F_n_GetValueInt(DevPath(dev), QStringLiteral("ViewRatio"), 1) > 0 ? 1 : 0;
                vm_arrChInfo[layout][size_t(j)] = {dev, 0, fit};
            }
        }
        m_S_ShowQuad(layout);
        for (int j = 0; j < Cells(layout); ++j)
        {
            if (vm_arrChInfo[layout][size_t(j)].nDevice < 0)
                continue;
            const QString cell = g + QString::asprintf("/Ch%03d", j);
            int mode = xml->m_F_n_GetValueInt(cell, QStringLiteral("Mode"), 0);
            // The mode indexes vs_nFishViews, which has ten entries. Mode 2, for example, has four
            // views and so reads Wnd000 to Wnd003.
            if (mode < 0 || mode > 9)
                mode = 0;
            stDef_FishEye &fish = vm_arrFish[layout][size_t(j)];
            fish.vm_nMode = mode;
            for (int u = 0; u < vs_nFishViews[mode]; ++u)
            {
                const QString wnd = cell + QString::asprintf("/Wnd%03d", u);
                const QStringList parts = xml->m_F_s_GetValue(wnd, QStringLiteral("PanTile")).split(QLatin1Char(','));
                float angles[3] = {0, 0, 0};
                // Missing or unreadable parts stay 0: "10,20" gives the angles 10, 20 and 0.
                for (int k = 0; k < 3 && k < parts.size(); ++k)
                    angles[k] = parts[k].trimmed().toFloat();
                // With false, angles are turned into a matrix; the saving code passes true for the
                // way back.
                CDewarp::s_S_CodecMatrix(&fish.vm_matrix[u], angles, false);
                fish.vm_fZoom[u] = xml->m_F_s_GetValue(wnd, QStringLiteral("Zoom")).toFloat();
            }
        }
    }

    void CWndDivCtrl_Live::m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool vl_bFlag)
    {
        CWndDivCtrl_Base::m_S_SetDisplayModeAndID(vl_nMode, vl_nId, vl_bFlag);
        // The camera list must be loaded before the mode is handled, because m_S_LoadAll fills the
        // cells from it.
        m_S_LoadCameraList(vl_nMode, vl_nId);
        if (vl_nMode == 0)
        {
            // Without a document or with a negative id, the grid keeps what it is showing.
            if (m_F_p_Xml() && vl_nId >= 0)
                m_S_LoadAll();
        }
        else if (vl_nMode == 1)
            m_S_LoadGroup(vl_nId);
        else
            m_S_ShowQuad(0);
    }

    void CWndDivCtrl_Live::m_S_ShowQuad(int vl_nLayout)
    {
        if (vl_nLayout < 0 || vl_nLayout > vm_nMaxLayout)
            return;
        if (vm_nCurLayout == 0 && vm_nDisplayMode == 0 && vl_nLayout > 0)
        {
            // The single cell's dewarped view goes to the target cell of the same camera.
            const stDef_WndViewChInfo &one = vm_arrChInfo[0][0];
            for (int c = 0; c < Cells(vl_nLayout); ++c)
                if (one.nDevice >= 0 && vm_arrChInfo[vl_nLayout][size_t(c)].nDevice == one.nDevice &&
                    vm_arrChInfo[vl_nLayout][size_t(c)].nChannel == one.nChannel)
                {
                    vm_arrFish[vl_nLayout][size_t(c)] = vm_arrFish[0][0];
                    break;
                }
        }
        // The divisions are recalculated before the base class applies the layout, so that it
        // works with the current size.
        m_F_n_CalculateDivisions();
        CWndDivCtrl_Base::m_S_SetQuad(vl_nLayout, false);
    }

    void CWndDivCtrl_Live::m_S_Place(CRect vl_rc)
    {
        // In full screen the whole call is ignored, including the update of vm_rcRestore, so the
        // new rectangle is not kept for later.
        if (m_F_b_IsFullScreen())
            return;
        vm_rcRestore = vl_rc;
        setGeometry(vl_rc.ToQRect());
        m_F_n_CalculateDivisions();
        CWndDivCtrl_Base::m_S_SetQuad(-1, false);
    }

    // The cell number is looked up in the current layout, so the result depends on when this is
    // called relative to a layout change. An invalid cell leaves the previous focus in place.
    void CWndDivCtrl_Live::m_S_SetEnvFocus(int vl_nCell)
    {
        const int layout = vm_nCurLayout;
        if (!vm_pEnv || vl_nCell < 0 || vl_nCell >= Cells(layout))
            return;
        const stDef_WndViewChInfo &ch = vm_arrChInfo[layout][size_t(vl_nCell)];
        vm_pEnv->m_S_SetFocus(ch.nDevice, ch.nChannel);
    }

    void CWndDivCtrl_Live::m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen)
    {
        CWndDivCtrl_Base::m_S_ChangeView(pl_pView, vl_ptScreen);
        // Reads vm_nFocusCell only after the base call, so that it uses the focus the view change
        // leaves behind.
        m_S_SetEnvFocus(vm_nFocusCell);
        if (auto *v = m_F_p_LiveView(vm_nFocusCell))
            QTimer::singleShot(50, v, [v] { v->update(); });
    }

    void CWndDivCtrl_Live::m_S_OnLButtonDown(int vl_nCell)
    {
        CWndDivCtrl_Base::m_S_OnLButtonDown(vl_nCell);
        m_S_SetEnvFocus(vl_nCell);
    }

    void CWndDivCtrl_Live::m_S_OnRButtonDown(int vl_nCell)
    {
        CWndDivCtrl_Base::m_S_OnRButtonDown(vl_nCell);
        m_S_SetEnvFocus(vl_nCell);
    }

    void CWndDivCtrl_Live::m_S_OnLButtonDblClk(int vl_nCell)
    {
        // Unlike the single clicks, the focus is set before the base call: the clicked number
        // belongs to the layout on screen at that moment and could name another camera after a
        // layout change.
        m_S_SetEnvFocus(vl_nCell);
        CWndDivCtrl_Base::m_S_OnLButtonDblClk(vl_nCell);
    }

    QMenu *CWndDivCtrl_Live::m_F_p_BuildMenu()
    {
        // The built-in English text is both the starting value and the default, so entries have a
        // caption without an environment too.
        auto lang = [this](const char *key, const char *def) {
            QString t = QString::fromLatin1(def);
            if (vm_pEnv)
                vm_pEnv->m_F_n_LoadString(QString::fromLatin1(key), t, QString::fromLatin1(def));
            return t;
        };
        const bool allowed = m_F_b_CommandsAllowed();
        const int layout = vm_nCurLayout;
        const bool hasCell = vm_nFocusCell >= 0 && vm_nFocusCell < Cells(layout);
        const stDef_WndViewChInfo cell = hasCell ? vm_arrChInfo[layout][size_t(vm_nFocusCell)] : stDef_WndViewChInfo{};
        const bool hasCamera = cell.nDevice >= 0 && cell.nChannel >= 0;
        auto *menu = new QMenu(this);
        // Each entry carries its command id as data, which m_S_OnRButtonUp reads back. Without the
        // privilege, entries are still listed but disabled.
        auto add = [&](QMenu *m, const QString &text, int id, bool checkable = false, bool checked = false) {
            QAction *a = m->addAction(text);
            a->setData(id);
            a->setCheckable(checkable);
            a->setChecked(checked);
            a->setEnabled(allowed);
            return a;
        };
        QMenu *cams = menu->addMenu(lang("ShowLiveCamera", "Show Live Camera"));
        CXmlObj *xml = m_F_p_Xml();
        for (int k = 0; k < vs_nMaxViews && vm_arrCamera[k].nDevice >= 0; ++k)
        {
            const int d = vm_arrCamera[k].nDevice;
            QString name = xml ? xml->m_F_s_GetValue(DevPath(d), QStringLiteral("Name")) : QString();
            if (name.isEmpty())
                name = QStringLiteral("No Camera");
            // The caption counts from 1, while the id uses the position in the list, not the
            // device. If device 5 is the second camera, it shows as "C06" and sends 2001.
            add(cams, QString::asprintf("C%02d   ", d + 1) + name, emVal_CmdCamera + k, true,
                hasCamera && cell.nDevice == d && cell.nChannel == vm_arrCamera[k].nChannel);
        }
        QMenu *div = menu->addMenu(lang("Division", "Division"));
        for (int i = 0; i <= 8; ++i)
            add(div, QStringLiteral("%1 %2").arg(Cells(i)).arg(lang("Division", "Division")), emVal_CmdLayout + i, true,
                i == layout);
        stDef_FishEye *fish = hasCell ? &vm_arrFish[layout][size_t(vm_nFocusCell)] : nullptr;
        if (hasCamera)
        {
            add(menu, lang("Snapshot", "Snapshot"), emVal_CmdSnapshot);
            if (fish && fish->vm_nMode > 0)
                add(menu, lang("ePTZPreset", "ePTZ Preset"), emVal_CmdEPtzPreset);
            QMenu *ratio = menu->addMenu(lang("DisplayRatio", "Display Ratio"));
            add(ratio, lang("FitWindow", "Fit Window"), emVal_CmdFitWindow, true, cell.bFitWindow == 1);
            add(ratio, lang("KeepRatio", "Keep Ratio"), emVal_CmdKeepRatio, true, cell.bFitWindow == 0);
        }
        add(menu, lang("FullScreen", "Full Screen"), emVal_CmdFullScreen, true, m_F_b_IsFullScreen());
        if (hasCamera)
            add(menu, lang("RemoveCameraDisplay", "Remove Camera Display"), emVal_CmdRemove);
        add(menu, lang("AddNewDivitionGroup", "Add New Divition Group"), emVal_CmdAddGroup);
        add(menu, lang("ResetDivitionDefault", "Reset Divition Default"), emVal_CmdReset);
        menu->addSeparator();
        QMenu *title = menu->addMenu(lang("TitleConfig", "Title Configuration"));
        add(title, lang("Name", "Camera Name"), emVal_CmdName, true, vm_bName);
        add(title, lang("FPS", "FPS"), emVal_CmdFps, true, vm_bFps);
        add(title, lang("Bitrate", "Bitrate"), emVal_CmdBitrate, true, vm_bBitrate);
        title->addSeparator();
        add(title, lang("TitleOverlap", "Title Overlap"), emVal_CmdOverlap, true, vm_bOverlap);
        return menu;
    }

    void CWndDivCtrl_Live::m_S_OnRButtonUp()
    {
        QMenu *menu = m_F_p_BuildMenu();
        QAction *chosen = menu->exec(QCursor::pos());
        // Closing the menu without a choice gives 0, which cannot clash with a command because the
        // ids start at 2000.
        const int id = chosen ? chosen->data().toInt() : 0;
        // The id has already been copied out, so the menu and its actions can go before the
        // command runs.
        delete menu;
        if (id)
            m_S_OnCommand(id);
    }

    void CWndDivCtrl_Live::m_S_SetRatio(uint8_t vl_bFit)
    {
        const int layout = vm_nCurLayout;
        if (vm_nFocusCell < 0 || vm_nFocusCell >= Cells(layout))
            return;
        const stDef_WndViewChInfo cell = vm_arrChInfo[layout][size_t(vm_nFocusCell)];
        if (cell.nDevice < 0 || cell.nChannel < 0)
            return;
        // The camera list is changed as well, because a reset or a layout change to another camera
        // copies its entries into cells and would bring the old ratio back.
        for (stDef_WndViewChInfo &c : vm_arrCamera)
            if (c.nDevice == cell.nDevice && c.nChannel == cell.nChannel)
                c.bFitWindow = vl_bFit;
        // A camera may sit in several layouts and in several cells, so all its records are
        // updated; only those of the current layout have a view to refresh now.
        for (int l = 0; l <= vm_nMaxLayout; ++l)
            for (int c = 0; c < Cells(l); ++c)
            {
                stDef_WndViewChInfo &r = vm_arrChInfo[l][size_t(c)];
                if (r.nDevice != cell.nDevice || r.nChannel != cell.nChannel)
                    continue;
                r.bFitWindow = vl_bFit;
                if (l == layout)
                    if (CWndDivView_Live *v = m_F_p_LiveView(c))
                        v->m_S_SetChInfo(r, &vm_arrFish[l][size_t(c)]);
            }
        if (CXmlObj *xml = m_F_p_Xml())
            xml->m_F_b_SetValue(QString::asprintf("/root/Device/D%03d/C%03d", cell.nDevice, cell.nChannel),
                                QStringLiteral("ViewRatio"), LONG(vl_bFit));
    }

    // Writes the layout number, then one part per cell with device and mode, then zoom and three
    // angles for each fisheye view. Layout 0 showing device 5 in mode 0 gives "0,005:0"; in mode 1
    // that is followed by one "#zoom&a&b&c" block.
    QString CWndDivCtrl_Live::m_F_s_GroupText() const
    {
        const int layout = vm_nCurLayout;
        QString text = QString::number(layout);
        for (int c = 0; c < Cells(layout); ++c)
        {
            const stDef_WndViewChInfo &r = vm_arrChInfo[layout][size_t(c)];
            const stDef_FishEye &fish = vm_arrFish[layout][size_t(c)];
            const int mode = fish.vm_nMode >= 0 && fish.vm_nMode <= 9 ? fish.vm_nMode : 0;
            text += QString::asprintf(",%03d:%d", r.nDevice, mode);
            for (int u = 0; u < vs_nFishViews[mode]; ++u)
            {
                // The conversion works on a local copy, so the stored matrix of the cell is not
                // exposed to it.
                XMFLOAT4X4 m = fish.vm_matrix[u];
                float a[3] = {0, 0, 0};
                CDewarp::s_S_CodecMatrix(&m, a, true);
                // QString's formatting always writes a '.' whatever the process locale says.
                text += QString::asprintf("#%f&%f&%f&%f", double(fish.vm_fZoom[u]), double(a[0]), double(a[1]), double(a[2]));
            }
        }
        return text;
    }

    void CWndDivCtrl_Live::m_S_AddGroupToXml()
    {
        CXmlObj *xml = m_F_p_Xml();
        if (!xml)
            return;
        QStringList names;
        xml->m_F_n_GetChildKey(QStringLiteral("/root/Group"), names);
        int id = -1;
        for (const QString &n : names)
        {
            bool ok = false;
            // Takes the highest number found in the last three characters of the keys: G000 and
            // G004 lead to G005, so gaps are not reused. Without groups, -1 is raised to 0.
            const int v = n.right(3).toInt(&ok);
            if (ok)
                id = std::max(id, v);
        }
        ++id;
        const QString g = GroupPath(id);
        const int layout = vm_nCurLayout;
        xml->m_F_b_SetValue(g, QStringLiteral("DivType"), LONG(layout));
        xml->m_F_b_SetValue(g, QStringLiteral("Name"), QStringLiteral("New Gruop"));
        xml->m_F_b_SetValue(g, QStringLiteral("Remark"), QString());
        for (int c = 0; c < Cells(layout); ++c)
        {
            const stDef_WndViewChInfo &r = vm_arrChInfo[layout][size_t(c)];
            const QString cell = g + QString::asprintf("/Ch%03d", c);
            // A blank cell stores just -1, which m_S_LoadGroup reads back as empty, and skips the
            // fisheye keys.
            xml->m_F_b_SetValue(cell, QStringLiteral("Dev"), LONG(r.nDevice >= 0 ? r.nDevice : -1));
            if (r.nDevice < 0)
                continue;
            const stDef_FishEye &fish = vm_arrFish[layout][size_t(c)];
            const int mode = fish.vm_nMode >= 0 && fish.vm_nMode <= 9 ? fish.vm_nMode : 0;
            xml->m_F_b_SetValue(cell, QStringLiteral("Mode"), LONG(mode));
            // Uses the same Wnd keys and the same comma-separated angle order that m_S_LoadGroup
            // reads.
            for (int u = 0; u < vs_nFishViews[mode]; ++u)
            {
                XMFLOAT4X4 m = fish.vm_matrix[u];
                float a[3] = {0, 0, 0};
                CDewarp::s_S_CodecMatrix(&m, a, true);
                const QString wnd = cell + QString::asprintf("/Wnd%03d", u);
                xml->m_F_b_SetValue(wnd, QStringLiteral("PanTile"),
                                    QString::asprintf("%f,%f,%f", double(a[0]), double(a[1]), double(a[2])));
                xml->m_F_b_SetValue(wnd, QStringLiteral("Zoom"), QString::asprintf("%f", double(fish.vm_fZoom[u])));
            }
        }
    }

    void CWndDivCtrl_Live::m_S_SnapshotCell()
    {
        const int layout = vm_nCurLayout;
        if (vm_nFocusCell < 0 || vm_nFocusCell >= Cells(layout))
            return;
        // A copy: the draw thread goes on with the record while the dialog shows it.
        std::vector<unsigned char> picture;
        const CWndDivView_Live *v = m_F_p_LiveView(vm_nFocusCell);
        const size_t size = v ? v->m_F_n_CopyPicture(picture) : 0;
        QList<stDef_SnapshotChInfo> list;
        stDef_SnapshotChInfo e;
        // The entry only points into the local buffer, which must stay alive and unchanged until
        // the dialog call returns. Without a picture the dialog is still opened, with a null
        // record.
        e.vm_pDecInfo = size ? reinterpret_cast<const stDef_VideoDecInfo *>(picture.data()) : nullptr;
        e.vm_nDecSize = size;
        e.vm_nCh = vm_nFocusCell;
        e.vm_pFishEye = &vm_arrFish[layout][size_t(vm_nFocusCell)];
        list.append(e);
        stDef_SnapshotInfo info;
        info.vm_pLang = vm_pEnv ? vm_pEnv->m_F_p_GetLangXml() : nullptr;
        info.vm_pZone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
        info.vm_pChList = &list;
        gLib_S_SnapshotOne(info);
    }

    void CWndDivCtrl_Live::m_S_OnCommand(int vl_nId)
    {
        const int layout = vm_nCurLayout;
        const bool hasCell = vm_nFocusCell >= 0 && vm_nFocusCell < Cells(layout);
        // The ranges are tested before the single commands: 2003 means camera list entry 3, and
        // 2068 means layout 3.
        if (vl_nId >= emVal_CmdCamera && vl_nId < emVal_CmdCamera + vs_nMaxViews)
        {
            const stDef_WndViewChInfo cam = vm_arrCamera[vl_nId - emVal_CmdCamera];
            if (!hasCell || cam.nDevice < 0)
                return;
            stDef_WndViewChInfo &r = vm_arrChInfo[layout][size_t(vm_nFocusCell)];
            // Choosing the camera that is already there changes nothing, which preserves its
            // current fisheye view.
            if (r.nDevice == cam.nDevice && r.nChannel == cam.nChannel)
                return;
            r = cam;
            stDef_FishEye &fish = vm_arrFish[layout][size_t(vm_nFocusCell)];
            // The old view angles belong to the camera just replaced, so the new one starts with a
            // default record.
            fish = stDef_FishEye{};
            if (CWndDivView_Live *v = m_F_p_LiveView(vm_nFocusCell))
            {
                v->m_S_SetChInfo(r, &fish);
                if (vm_pManager)
                    vm_pManager->m_S_SetFocusViewWnd(v);
            }
            return;
        }
        if (vl_nId >= emVal_CmdLayout && vl_nId <= emVal_CmdLayout + 8)
        {
            m_S_ShowQuad(vl_nId - emVal_CmdLayout);
            return;
        }
        switch (vl_nId)
        {
        case emVal_CmdSnapshot:
            if (hasCell)
                m_S_SnapshotCell();
            break;
        case emVal_CmdEPtzPreset:
            if (hasCell)
                CDewarp::s_S_CalculateMatrix(&vm_arrFish[layout][size_t(vm_nFocusCell)], 0, 0, 0, 0);
            break;
        case emVal_CmdFullScreen:
            m_S_FullScreen(!m_F_b_IsFullScreen(), CRect());
            break;
        case emVal_CmdRemove:
            if (hasCell)
            {
                vm_arrChInfo[layout][size_t(vm_nFocusCell)] = stDef_WndViewChInfo{};
                vm_arrFish[layout][size_t(vm_nFocusCell)] = stDef_FishEye{};
                if (CWndDivView_Live *v = m_F_p_LiveView(vm_nFocusCell))
                {
                    // The view is told about the blank record too; clearing the tables alone would
                    // not reach it.
                    v->m_S_SetChInfo(stDef_WndViewChInfo{}, &vm_arrFish[layout][size_t(vm_nFocusCell)]);
                    if (vm_pManager)
                        vm_pManager->m_S_SetFocusViewWnd(v);
                }
            }
            break;
        case emVal_CmdReset:
            // Cell c gets camera c again. Cells beyond the end of the list receive its unset
            // entries and so become blank.
            for (int c = 0; c < Cells(layout); ++c)
                vm_arrChInfo[layout][size_t(c)] = vm_arrCamera[c];
            std::fill(vm_arrFish[layout].begin(), vm_arrFish[layout].end(), stDef_FishEye{});
            m_S_ShowQuad(layout);
            break;
        case emVal_CmdFitWindow: m_S_SetRatio(1); break;
        case emVal_CmdKeepRatio: m_S_SetRatio(0); break;
        // The three text options only flip a member here; the next title tick passes them to the
        // views, at most about 900 ms later. Overlap needs the bars rebuilt and does so at once.
        case emVal_CmdName: vm_bName = !vm_bName; break;
        case emVal_CmdFps: vm_bFps = !vm_bFps; break;
        case emVal_CmdBitrate: vm_bBitrate = !vm_bBitrate; break;
        case emVal_CmdOverlap:
            vm_bOverlap = !vm_bOverlap;
            m_S_RebuildBars();
            break;
        // Only sends the text out; the document is not changed here, as that is the separate job
        // of m_S_AddGroupToXml.
        case emVal_CmdAddGroup: emit sigWebSocketCmd(0, m_F_s_GroupText()); break;
        default: break;
        }
    }
}
