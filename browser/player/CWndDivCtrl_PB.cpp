/*
 * Runs the grid of playback cells: for each layout it keeps which camera and which fisheye view
 * every cell has, and it turns clicks and the context menu into changes of those tables. The
 * shared slot table supplies the cameras at start and on reset, slot s going to cell s. After a
 * click the base class acts first, then the focused cell's channel goes to the environment and an
 * open ePTZ window is pointed at that cell. Menu choices come back as ids and are carried out in
 * m_S_OnCommand. vm_nCurLayout and vm_nFocusCell index the tables, so the focus cell has to be
 * checked against the layout's cell count before use.
 */
#include "browser/player/CWndDivCtrl_PB.h"

#include "browser/player/CDlgEPTZ.h"
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CWndDivView_PB.h"
#include "browser/player/PlayerFunc.h"
#include "browser/player/PlayerSnapshot.h"

#include "base/media/CDewarp.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "snapshot/Kvl_Snapshot.h"

#include <QCursor>
#include <QMenu>

#include <algorithm>

namespace nsPlayerOcx
{
    namespace
    {
        // The layout is used as an index without a check, so callers must pass one from 0 to
        // vm_nMaxLayout.
        int Cells(int vl_nLayout) { return CPreDef_Base::s_nDivWndCountArray[vl_nLayout]; }
    }

    // The slot table is borrowed, not owned, and has to outlive this window. It may be null, in
    // which case every slot reads as empty.
    CWndDivCtrl_PB::CWndDivCtrl_PB(CEnvObj *pl_pEnv, const std::atomic<int> *pl_pSlots, QWidget *pl_pParent)
        : CWndDivCtrl_Base(vs_nMaxLayout, pl_pParent), vm_pEnv(pl_pEnv), vm_pSlots(pl_pSlots)
    {
        setObjectName(QStringLiteral("CWndDivCtrl_PB"));
        vm_nFocusCell = 0;
        // Only the interval is set here; the timer starts in m_F_b_Init once the base is ready.
        vm_tmNoVideo.setInterval(100);
        connect(&vm_tmNoVideo, &QTimer::timeout, this, [this] { m_S_OnNoVideoTimer(); });
    }

    CWndDivCtrl_PB::~CWndDivCtrl_PB()
    {
        // The ePTZ window holds pointers into vm_arrFish and to a view's lock, so it goes first.
        // Drawing is stopped here, not left to the base, while the members that m_F_n_VideoRun
        // reads still exist.
        m_S_CloseEPtz();
        m_S_StopDraw();
    }

    QString CWndDivCtrl_PB::m_F_s_Lang(const char *pl_szKey, const char *pl_szDefault) const
    {
        // Preset to the default so that there is a usable text even without an environment.
        QString t = QString::fromLatin1(pl_szDefault);
        if (vm_pEnv)
            vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), t, QString::fromLatin1(pl_szDefault));
        return t;
    }

    void CWndDivCtrl_PB::m_S_CreateViews(int vl_nCount)
    {
        for (int i = 0; i < vl_nCount && i < vs_nMaxViews; ++i)
            vm_pViews[i] = new CWndDivView_PB(vm_pEnv, this);
    }

    // The caller's pointer is cleared before the object goes. The object must have been made with
    // new, and nothing may touch it after this call.
    void CWndDivCtrl_PB::m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf)
    {
        if (pl_pSelf)
            *pl_pSelf = nullptr;
        delete this;
    }

    // Gives null outside the current cells, so callers test the result instead of the index. The
    // cast holds because m_S_CreateViews puts only CWndDivView_PB objects into the array.
    CWndDivView_PB *CWndDivCtrl_PB::m_F_p_View(int vl_nCell) const
    {
        return vl_nCell >= 0 && vl_nCell < vm_nCellCount ? static_cast<CWndDivView_PB *>(vm_pViews[vl_nCell]) : nullptr;
    }

    // A missing table and a slot out of range both read as -1, which callers treat like an empty
    // slot. The atomic is read afresh on each call, so two calls may differ.
    int CWndDivCtrl_PB::m_F_n_SlotChannel(int vl_nSlot) const
    {
        return vm_pSlots && vl_nSlot >= 0 && vl_nSlot < PlayerFunc::vs_nSlots ? vm_pSlots[vl_nSlot].load() : -1;
    }

    int CWndDivCtrl_PB::m_F_n_SlotOf(int vl_nChannel) const
    {
        // Empty slots read as negative too, so without this test a search for -1 would find the
        // first empty slot. If a channel stands in several slots, the lowest one wins.
        if (vl_nChannel < 0)
            return -1;
        for (int s = 0; s < PlayerFunc::vs_nSlots; ++s)
            if (m_F_n_SlotChannel(s) == vl_nChannel)
                return s;
        return -1;
    }

    bool CWndDivCtrl_PB::m_F_b_Init(stDef_WndDivCtrlInit vl_init)
    {
        if (!CWndDivCtrl_Base::m_F_b_Init(vl_init))
            return false;
        // All layouts are filled, the highest included, so a later switch finds its cells ready.
        // With slots 4, 7, -1, cell 0 gets {0, 4, 1}, cell 1 gets {0, 7, 1} and cell 2 an empty
        // record, in each layout that has those cells.
        for (int l = 0; l <= vm_nMaxLayout; ++l)
            for (int c = 0; c < Cells(l); ++c)
            {
                const int ch = m_F_n_SlotChannel(c);
                vm_arrChInfo[l][size_t(c)] = ch >= 0 ? stDef_WndViewChInfo{0, ch, 1} : stDef_WndViewChInfo{};
            }
        vm_tmNoVideo.start();
        return true;
    }

    // A placement that arrives during full screen is ignored, so vm_rcRestore keeps the last
    // rectangle set outside it.
    void CWndDivCtrl_PB::m_S_Place(CRect vl_rc)
    {
        if (m_F_b_IsFullScreen())
            return;
        vm_rcRestore = vl_rc;
        setGeometry(vl_rc.ToQRect());
        m_F_n_CalculateDivisions();
        CWndDivCtrl_Base::m_S_SetQuad(-1, false);
    }

    void CWndDivCtrl_PB::m_S_FullScreen(bool vl_bOn, CRect vl_rc)
    {
        // Noted before closing, because m_S_CloseEPtz clears the pointer. The window is built anew
        // after the switch and takes the cell that has the focus then.
        const bool reopenEPtz = vm_pDlgEPTZ != nullptr;
        m_S_CloseEPtz();
        CWndDivCtrl_Base::m_S_FullScreen(vl_bOn, vl_rc);
        if (reopenEPtz)
            m_S_OpenEPtz();
        // The titles are children of their cells and go with them; they are placed again.
        for (int i = 0; i < vm_nCellCount; ++i)
            if (CWndDivView_PB *v = m_F_p_View(i))
                v->m_S_PlaceHeader();
    }

    void CWndDivCtrl_PB::m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool)
    {
        // The unnamed last argument is not used; the base gets false whatever the caller passed.
        // The layout is then applied from vm_nCurLayout, read after the base call.
        CWndDivCtrl_Base::m_S_SetDisplayModeAndID(vl_nMode, vl_nId, false);
        m_S_SetLayout(vm_nCurLayout);
    }

    void CWndDivCtrl_PB::m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen)
    {
        // While this is false, m_F_n_VideoRun gives 0 without reaching the base, so no new drawing
        // pass begins during the exchange. It must be set again on every way out, or the cells
        // would stop drawing.
        vm_bVideoRun = false;
        CWndDivCtrl_Base::m_S_ChangeView(pl_pView, vl_ptScreen);
        const int layout = vm_nCurLayout;
        if (vm_pEnv && vm_nFocusCell >= 0 && vm_nFocusCell < Cells(layout))
            vm_pEnv->m_S_SetFocus(0, vm_arrChInfo[layout][size_t(vm_nFocusCell)].nChannel);
        vm_bVideoRun = true;
    }

    int CWndDivCtrl_PB::m_F_n_VideoRun()
    {
        return vm_bVideoRun.load() ? CWndDivCtrl_Base::m_F_n_VideoRun() : 0;
    }

    // Passes the focused cell's channel to the environment, then re-aims the ePTZ window.
    // m_S_SequentialSearch later reads that focus back from the environment, so the two must stay
    // in step.
    void CWndDivCtrl_PB::m_S_FocusStep()
    {
        const int layout = vm_nCurLayout;
        if (!vm_pEnv || vm_nFocusCell < 0 || vm_nFocusCell >= Cells(layout))
            return;
        vm_pEnv->m_S_SetFocus(0, vm_arrChInfo[layout][size_t(vm_nFocusCell)].nChannel);
        m_S_EPtzFollowFocus();
    }

    void CWndDivCtrl_PB::m_S_SnapshotCell()
    {
        const int layout = vm_nCurLayout;
        CWndDivView_PB *v = m_F_p_View(vm_nFocusCell);
        if (!v || !vm_pEnv)
            return;
        // This points at the live table entry and is not a copy, so the snapshot uses the view the
        // cell has at that moment.
        stDef_FishEye *fish = &vm_arrFish[layout][size_t(vm_nFocusCell)];
        QList<stDef_SnapshotChInfo> list;
        stDef_SnapshotChInfo e;
        if (!PlayerSnapshot::s_F_b_EntryOf(v->m_F_p_Buffer(), vm_arrChInfo[layout][size_t(vm_nFocusCell)].nChannel, fish,
                                           e))
        {
            // No picture: the entry still names the channel.
            e = stDef_SnapshotChInfo{};
            e.vm_nCh = vm_arrChInfo[layout][size_t(vm_nFocusCell)].nChannel;
            e.vm_pFishEye = fish;
        }
        list.append(e);
        // The info holds the address of a local list, so it is good only for the length of the
        // call below.
        stDef_SnapshotInfo info;
        info.vm_pLang = vm_pEnv->m_F_p_GetLangXml();
        info.vm_pZone = vm_pEnv->m_F_p_GetTimeZoneInfo();
        info.vm_pChList = &list;
        gLib_S_SnapshotOne(info);
    }

    // Pauses playback, lets the user pick a moment between the picture now shown and the end of
    // the loaded file, and jumps there. It needs the main window to be a CMainWnd_PB; with any
    // other the cast gives null and nothing happens.
    void CWndDivCtrl_PB::m_S_SequentialSearch()
    {
        auto *owner = qobject_cast<CMainWnd_PB *>(vm_pMainWnd.data());
        const int layout = vm_nCurLayout;
        if (!owner || !vm_pEnv || vm_nFocusCell < 0 || vm_nFocusCell >= Cells(layout))
            return;
        CPlayback &pb = owner->m_F_r_Playback();
        pb.m_S_SetControl(CPlayback::PLAYBACK_PAUSE, nullptr);
        // With no focus set, the channel stays -1, m_F_n_SlotOf gives -1 as well, and the search
        // ends below.
        int division = 0, channel = -1;
        vm_pEnv->m_S_GettFocus(division, channel);
        // Slot s plays as the playback's channel s.
        const int slot = m_F_n_SlotOf(channel);
        if (slot < 0 || slot >= pb.m_F_n_GetChannelCount())
            return;
        int64_t loadedStart = 0, loadedEnd = 0;
        pb.m_S_GetSelFileTime(slot, &loadedStart, &loadedEnd);
        // The search ends at the file's end or the playback's end, whichever is earlier: 500 and
        // 300 give 300. A negative file end is raised to 0 before the cast, as it would otherwise
        // become a huge unsigned number and the playback's end would win.
        const uint64_t end = std::min(uint64_t(std::max<int64_t>(loadedEnd, 0)), pb.m_F_n_GetEndTime());
        CPlaybackDecVideo *buf = vm_pEnv->m_F_p_GetPlaybackDecVideo(unsigned(slot), false);
        // The start is the time of the record last read for this slot, or 0 when there is none.
        const uint64_t start = buf && buf->m_F_p_GetReadData() ? buf->m_F_p_GetReadData()->nTm.Load() : 0;
        ISearchCalls *lib = owner->m_F_p_SearchCalls();
        if (!lib)
            return;
        // Set before the search begins, because the callback is a static function and the search
        // is handed only the owner, not the cell's view.
        owner->m_S_SetSeqFishEye(&vm_arrFish[layout][size_t(vm_nFocusCell)]);
        const uint64_t chosen = lib->gLib_F_n_SequentialSearch(vm_pEnv, channel, start, end, owner,
                                                               &CMainWnd_PB::s_S_OnSequentialSearch,
                                                               vm_pEnv->m_F_p_GetTimeZoneInfo());
        // A result of 0 means no moment was chosen, and the play position is left alone.
        if (chosen != 0)
            pb.m_S_SetPlayTime(chosen, true);
    }

    void CWndDivCtrl_PB::m_S_OpenEPtz()
    {
        const int layout = vm_nCurLayout;
        if (vm_pDlgEPTZ || vm_nFocusCell < 0 || vm_nFocusCell >= Cells(layout))
            return;
        auto *dlg = new CDlgEPTZ(this);
        dlg->setWindowFlag(Qt::Window);
        // Gives the dialog the address of the member, so that it can clear vm_pDlgEPTZ itself when
        // the user closes it.
        dlg->vm_ppOwnerSlot = &vm_pDlgEPTZ;
        // The dialog works on the table entry itself, so its changes need no copying back. For the
        // same reason it must not outlive this window.
        dlg->vm_pFishEye = &vm_arrFish[layout][size_t(vm_nFocusCell)];
        if (CWndDivView_PB *v = m_F_p_View(vm_nFocusCell))
        {
            // The lock is the one the ePTZ preset command takes, so both sides guard the cell's
            // fisheye data with the same mutex.
            dlg->vm_pLock = &v->m_F_cs_Lock();
            v->m_F_p_GetFishEye(&dlg->vm_nPicWidth, &dlg->vm_nPicHeight);
        }
        vm_pDlgEPTZ = dlg;
        dlg->m_F_b_Create();
        dlg->show();
    }

    void CWndDivCtrl_PB::m_S_CloseEPtz()
    {
        if (!vm_pDlgEPTZ)
            return;
        // A local copy is needed because closing may clear the member.
        CDlgEPTZ *dlg = vm_pDlgEPTZ;
        dlg->close(); // the dialog deletes itself and clears the pointer, later
        // If the member is still set, the dialog's own deletion is only pending. Deleting it now
        // means that it is gone on return, which the destructor and the full-screen switch count
        // on. If the member was cleared, dlg must not be touched again.
        if (vm_pDlgEPTZ == dlg)
        {
            delete dlg;
            vm_pDlgEPTZ = nullptr;
        }
    }

    // Keeps the open dialog and gives it the new cell's entry, lock and picture size. Without a
    // view for the cell, the lock stays null and the size 0 by 0.
    void CWndDivCtrl_PB::m_S_EPtzFollowFocus()
    {
        const int layout = vm_nCurLayout;
        if (!vm_pDlgEPTZ || vm_nFocusCell < 0 || vm_nFocusCell >= Cells(layout))
            return;
        int w = 0, h = 0;
        std::recursive_mutex *lock = nullptr;
        if (CWndDivView_PB *v = m_F_p_View(vm_nFocusCell))
        {
            lock = &v->m_F_cs_Lock();
            v->m_F_p_GetFishEye(&w, &h);
        }
        vm_pDlgEPTZ->m_S_SetFishEye(&vm_arrFish[layout][size_t(vm_nFocusCell)], lock, w, h);
    }

    void CWndDivCtrl_PB::m_S_OnLButtonDown(int vl_nCell)
    {
        // The base goes first because m_S_FocusStep reads the focus cell and layout that its
        // handling leaves behind. The double click and the right button keep the same order.
        CWndDivCtrl_Base::m_S_OnLButtonDown(vl_nCell);
        m_S_FocusStep();
    }

    void CWndDivCtrl_PB::m_S_OnLButtonDblClk(int vl_nCell)
    {
        CWndDivCtrl_Base::m_S_OnLButtonDblClk(vl_nCell);
        m_S_FocusStep();
    }

    void CWndDivCtrl_PB::m_S_OnRButtonDown(int vl_nCell)
    {
        CWndDivCtrl_Base::m_S_OnRButtonDown(vl_nCell);
        m_S_FocusStep();
    }

    void CWndDivCtrl_PB::m_S_OnNoVideoTimer()
    {
        const QString text = m_F_s_Lang("NoVideo", "No Video");
        for (int i = 0; i < vm_nCellCount; ++i)
        {
            CWndDivView_PB *v = m_F_p_View(i);
            if (!v || !v->isVisible() || !v->m_F_p_Display())
                continue;
            CPlaybackDecVideo *buf = v->m_F_p_Buffer();
            const auto *rec = buf ? buf->m_F_p_GetReadData() : nullptr;
            // The text needs a record that is not current or a buffer with a preview error. A cell
            // without a buffer or a record gets an empty text, which also clears an earlier one.
            const QString want = rec && (rec->byNotCurrent || buf->m_F_b_IsPreviewError()) ? text : QString();
            // This runs ten times a second for each cell, so the display is touched only when the
            // text changes.
            if (want != v->m_F_p_Display()->m_F_s_OsdText())
                v->m_F_p_Display()->m_S_SetOsdString(want, m_F_b_IsFullScreen());
        }
    }

    // Only the first n entries of the array are set, and only those are passed on. Empty cells are
    // included, so positions in the list match the cells.
    QString CWndDivCtrl_PB::m_S_GetCameraText() const
    {
        const int layout = vm_nCurLayout;
        int ch[vs_nMaxViews];
        const int n = Cells(layout);
        for (int i = 0; i < n; ++i)
            ch[i] = vm_arrChInfo[layout][size_t(i)].nChannel;
        return PlayerFunc::s_F_s_CameraText(ch, n);
    }

    void CWndDivCtrl_PB::m_S_SetLayout(int vl_nLayout)
    {
        if (vl_nLayout > vm_nMaxLayout)
            return;
        // The single fisheye cell's view goes with its camera into the new layout.
        if (vl_nLayout > 0 && vm_nCurLayout == 0 && vm_arrFish[0][0].vm_nMode > 0)
        {
            const stDef_WndViewChInfo single = vm_arrChInfo[0][0];
            // Only the first cell with the same device and channel takes the view over. If the
            // single cell shows channel 3 and layout 2 has it in cell 1, vm_arrFish[2][1] becomes
            // a copy of vm_arrFish[0][0]. This has to come before the base call, while
            // vm_nCurLayout still names the layout being left.
            for (int c = 0; c < Cells(vl_nLayout); ++c)
                if (vm_arrChInfo[vl_nLayout][size_t(c)].nDevice == single.nDevice &&
                    vm_arrChInfo[vl_nLayout][size_t(c)].nChannel == single.nChannel)
                {
                    vm_arrFish[vl_nLayout][size_t(c)] = vm_arrFish[0][0];
                    break;
                }
        }
        CWndDivCtrl_Base::m_S_SetQuad(vl_nLayout, false);
    }

    // Builds the menu for the focused cell; the caller shows and deletes it. Each action carries
    // its command id as data, which m_S_OnRButtonUp hands to m_S_OnCommand.
    QMenu *CWndDivCtrl_PB::m_F_p_BuildMenu()
    {
        const int layout = vm_nCurLayout;
        const bool hasCell = vm_nFocusCell >= 0 && vm_nFocusCell < Cells(layout);
        const stDef_WndViewChInfo cell = hasCell ? vm_arrChInfo[layout][size_t(vm_nFocusCell)] : stDef_WndViewChInfo{};
        const bool hasCamera = cell.nDevice >= 0 && cell.nChannel >= 0;
        // With this option the division, snapshot and sequential search entries are left out,
        // while choosing or removing a camera, full screen and reset stay.
        const bool restricted = vm_bOption != 0;
        auto *menu = new QMenu(this);
        auto add = [](QMenu *m, const QString &text, int id, bool checkable = false, bool checked = false) {
            QAction *a = m->addAction(text);
            a->setData(id);
            a->setCheckable(checkable);
            a->setChecked(checked);
            return a;
        };
        QMenu *cams = menu->addMenu(m_F_s_Lang("ShowPlaybackCamera", "Show Playback Camera"));
        for (int s = 0; s < PlayerFunc::vs_nSlots; ++s)
        {
            const int ch = m_F_n_SlotChannel(s);
            if (ch < 0)
                continue;
            // The label counts from one but the id from zero: channel 4 reads "C05" and has the id
            // emVal_CmdCamera + 4. The id carries the channel, not the slot.
            add(cams, QString::asprintf("C%02d", ch + 1), emVal_CmdCamera + ch, true,
                cell.nDevice == 0 && cell.nChannel == ch);
        }
        if (!restricted)
        {
            QMenu *div = menu->addMenu(m_F_s_Lang("Division", "Division"));
            for (int l = 0; l <= vm_nMaxLayout; ++l)
                add(div, QStringLiteral("%1 %2").arg(Cells(l)).arg(m_F_s_Lang("Division", "Division")),
                    emVal_CmdLayout + l, true, l == layout);
        }
        if (hasCamera && !restricted)
            add(menu, m_F_s_Lang("Snapshot", "Snapshot"), emVal_CmdSnapshot);
        if (hasCamera && vm_arrFish[layout][size_t(vm_nFocusCell)].vm_nMode > 0)
            add(menu, m_F_s_Lang("ePTZPreset", "ePTZ Preset"), emVal_CmdEPtzPreset);
        if (hasCamera && vm_arrFish[layout][size_t(vm_nFocusCell)].vm_nMode > 0)
            add(menu, m_F_s_Lang("ePTZ", "ePTZ"), emVal_CmdEPtz, true, vm_pDlgEPTZ != nullptr);
        if (hasCamera && !restricted)
            add(menu, m_F_s_Lang("SequentialSearch", "SequentialSearch"), emVal_CmdSequential);
        add(menu, m_F_s_Lang("FullScreen", "Full Screen"), emVal_CmdFullScreen, true, m_F_b_IsFullScreen());
        if (hasCamera)
            add(menu, m_F_s_Lang("RemoveCameraDisplay", "Remove Camera Display"), emVal_CmdRemove);
        add(menu, m_F_s_Lang("ResetDivitionDefault", "Reset Divition Default"), emVal_CmdReset);
        return menu;
    }

    void CWndDivCtrl_PB::m_S_OnRButtonUp()
    {
        CWndDivCtrl_Base::m_S_OnRButtonUp();
        QMenu *menu = m_F_p_BuildMenu();
        QAction *chosen = menu->exec(QCursor::pos());
        // The id is read before the menu is deleted, since the action belongs to it. A dismissed
        // menu gives 0, so 0 cannot serve as a command id.
        const int id = chosen ? chosen->data().toInt() : 0;
        delete menu;
        if (id)
            m_S_OnCommand(id);
    }

    void CWndDivCtrl_PB::m_S_OnCommand(int vl_nId)
    {
        const int layout = vm_nCurLayout;
        const bool hasCell = vm_nFocusCell >= 0 && vm_nFocusCell < Cells(layout);
        // Gives the focused cell a new record and starts its fisheye data afresh, as the old view
        // belonged to the former camera. The view receives the address of the table entry, not a
        // copy. Callers must have checked hasCell, because the indexes are not tested here.
        auto setCell = [&](stDef_WndViewChInfo rec) {
            vm_arrChInfo[layout][size_t(vm_nFocusCell)] = rec;
            stDef_FishEye &fish = vm_arrFish[layout][size_t(vm_nFocusCell)];
            fish = stDef_FishEye{};
            if (CWndDivView_PB *v = m_F_p_View(vm_nFocusCell))
            {
                v->m_S_SetChInfo(rec, &fish);
                if (vm_pManager)
                    vm_pManager->m_S_SetFocusViewWnd(v);
            }
        };
        // A block of 64 ids stands for the channels 0 to 63; subtracting the base gives the
        // channel back.
        if (vl_nId >= emVal_CmdCamera && vl_nId < emVal_CmdCamera + 64)
        {
            const int ch = vl_nId - emVal_CmdCamera;
            // Choosing the camera already shown does nothing, which keeps its fisheye view from
            // being reset.
            if (hasCell && !(vm_arrChInfo[layout][size_t(vm_nFocusCell)] == stDef_WndViewChInfo{0, ch, 1}))
                setCell({0, ch, 1});
        }
        else if (vl_nId >= emVal_CmdLayout && vl_nId <= emVal_CmdLayoutEnd)
            m_S_SetLayout(vl_nId - emVal_CmdLayout);
        else if (vl_nId == emVal_CmdRemove)
        {
            if (hasCell)
                setCell(stDef_WndViewChInfo{});
        }
        else if (vl_nId == emVal_CmdEPtzPreset)
        {
            if (hasCell)
            {
                // The matrix is recalculated under the view's lock, the same one that is handed to
                // the ePTZ window.
                std::lock_guard<std::recursive_mutex> lk(m_F_p_View(vm_nFocusCell)->m_F_cs_Lock());
                CDewarp::s_S_CalculateMatrix(&vm_arrFish[layout][size_t(vm_nFocusCell)], 0, 0, 0, 0);
            }
        }
        else if (vl_nId == emVal_CmdSnapshot)
        {
            if (hasCell)
                m_S_SnapshotCell();
        }
        else if (vl_nId == emVal_CmdEPtz)
        {
            // The menu entry is a toggle: an open window is closed, whichever cell it was opened
            // for.
            if (vm_pDlgEPTZ)
                m_S_CloseEPtz();
            else if (hasCell)
                m_S_OpenEPtz();
        }
        else if (vl_nId == emVal_CmdFullScreen)
        {
            if (!vm_pManager)
                return;
            // Full screen is left only when it is on and the main window is hidden. In every other
            // case the manager is asked to turn it on.
            const bool leave = m_F_b_IsFullScreen() && vm_pMainWnd && !vm_pMainWnd->isVisible();
            vm_pManager->m_S_FullScreen(-1, !leave, CRect());
        }
        else if (vl_nId == emVal_CmdSequential)
        {
            if (hasCell)
                m_S_SequentialSearch();
        }
        else if (vl_nId == emVal_CmdReset)
        {
            // Only the current layout goes back to the slot order; the other layouts keep their
            // cells.
            for (int c = 0; c < Cells(layout); ++c)
            {
                const int ch = m_F_n_SlotChannel(c);
                vm_arrChInfo[layout][size_t(c)] = ch >= 0 ? stDef_WndViewChInfo{0, ch, 1} : stDef_WndViewChInfo{};
            }
            // The fisheye views are cleared before the layout is applied again, so the cells do
            // not start with views of their former cameras.
            std::fill(vm_arrFish[layout].begin(), vm_arrFish[layout].end(), stDef_FishEye{});
            m_S_SetLayout(layout);
        }
    }
}
