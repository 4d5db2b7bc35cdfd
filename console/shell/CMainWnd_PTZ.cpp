// The main window's PTZ and fisheye entry points: the pad's and the joystick's requests for
// the focused live view, the pad's lists, and the PTZ worker and joystick they go through.
#include "console/shell/CMainWnd.h"

#include "base/media/CDewarp.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWnd_PTZ_Joystick.h"
#include "console/liveview/group/CDivGroupDoc.h"
#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"
#include "console/liveview/toolbox/CTabToolWnd_PTZ.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"
#include "console/shell/ConsoleDialogs.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/divwnd/CWndDivView_Base.h"

#include <QComboBox>
#include <QMessageBox>

#include <algorithm>

namespace MainWndImpl
{
    // Refers to a flag defined elsewhere; when it is set, m_S_LoadCamList does not wait on its
    // error box.
    bool &Headless();
}

namespace MainWndPTZImpl
{
    // Position plus one is the mode number kept as the item's data: "1O" is mode 1 and "2P" is
    // mode 9.
    const char *const kModes[9] = {"1O", "1O3R", "1O5R", "1O8R", "1R", "4R", "9R", "1P", "2P"};
}

using namespace MainWndPTZImpl;

void CMainWnd::m_S_CreatePTZ()
{
    if (!vm_pPTZCtrl)
        vm_pPTZCtrl = std::make_unique<CPTZCtrl>(vm_pEnv);
}

// The window's own side of the hooks, called next to ConsoleDialogs::s_F_n_RunHook with the same
// codes. Stops are harmless when the worker or the joystick does not exist yet; other codes are
// ignored.
void CMainWnd::m_S_OnPTZHook(int vl_nHook, int vl_nArg)
{
    switch (vl_nHook)
    {
    case ConsoleDialogs::vs_nHookPtzStart:
        if (vm_pPTZCtrl)
            vm_pPTZCtrl->m_F_b_Start();
        break;
    case ConsoleDialogs::vs_nHookPtzStop:
        // What follows a stop frees drivers or tiles: a pass still talking to a camera ends first.
        if (vm_pPTZCtrl)
        {
            vm_pPTZCtrl->m_F_b_Stop();
            // Must follow the stop: waiting first would leave room for a new pass to begin.
            vm_pPTZCtrl->m_S_AwaitPass();
        }
        break;
    case ConsoleDialogs::vs_nHookJoystickStart:
        // Created at the first start and kept; later starts only load the setting again, so
        // changed values take effect.
        if (!vm_pJoystick)
            vm_pJoystick = new CWnd_PTZ_Joystick(vm_pEnv, vm_pSystemXml, this, this);
        vm_pJoystick->m_S_LoadSetting();
        break;
    case ConsoleDialogs::vs_nHookJoystickStop:
        if (vm_pJoystick)
            vm_pJoystick->m_S_StopPolling();
        break;
    case ConsoleDialogs::vs_nHookPtzSetDevice:
        if (CTabToolWnd_PTZ *pane = m_F_p_PTZPane())
            pane->m_S_SetDevice(vl_nArg);
        break;
    default:
        break;
    }
}

// Returns null if the tool panel is absent or of another type, or if it has no tab control.
CTabToolWnd_PTZ *CMainWnd::m_F_p_PTZPane() const
{
    auto *panel = qobject_cast<CWndMiddleLeft *>(vm_pToolPanel);
    CTabCtrlOO_LIve *tabs = panel ? panel->m_F_p_TabCtrl() : nullptr;
    return tabs ? tabs->m_F_p_PTZ() : nullptr;
}

// The view and the device are separate answers: a focused view without a device in 0 to 63 is
// still returned, with -1 as its device. Callers that need a camera must test both.
CWndDivView_Base *CMainWnd::m_F_p_FocusView(int *pl_pDevice) const
{
    if (pl_pDevice)
        *pl_pDevice = -1;
    CWndDivView_Base *view = vm_pDivManager ? vm_pDivManager->m_F_p_GetFocusViewWnd() : nullptr;
    if (!view)
        return nullptr;
    stDef_WndViewChInfo info;
    view->m_S_GetChInfo(&info);
    if (pl_pDevice)
        *pl_pDevice = info.nDevice >= 0 && info.nDevice < 64 ? info.nDevice : -1;
    return view;
}

// Hands out the view's mutex unlocked; the caller locks it before changing the fisheye data. The
// lock pointer is set whenever a view has the focus, even if the result is null.
stDef_FishEye *CMainWnd::m_F_p_FocusFishEye(std::recursive_mutex **pl_ppLock, int *pl_pWidth, int *pl_pHeight) const
{
    CWndDivView_Base *view = m_F_p_FocusView(nullptr);
    if (!view)
        return nullptr;
    if (pl_ppLock)
        *pl_ppLock = &view->m_F_cs_Lock();
    return view->m_F_p_GetFishEye(pl_pWidth, pl_pHeight);
}

void CMainWnd::m_S_PTZCommand(int vl_nCommand, int vl_nSpeed, int vl_nValue, bool vl_bFishEye, int vl_nProfile,
                              int vl_nWindow)
{
    int dev = -1;
    if (!vm_pPTZCtrl || !m_F_p_FocusView(&dev) || dev < 0)
        return;
    auto *cmd = new stDef_PTZCmd;
    cmd->nDevice = dev;
    cmd->nFishEye = vl_bFishEye ? 1 : 0;
    cmd->nCameraCmd = 1;
    cmd->nCommand = vl_nCommand;
    cmd->nSpeed = vl_nSpeed;
    cmd->nValue = vl_nValue;
    cmd->nProfile = vl_nProfile;
    cmd->nWindow = vl_nWindow;
    // The command belongs to the worker from here on and is not touched again.
    vm_pPTZCtrl->m_F_b_Add(cmd);
}

// Moves the picture inside the fisheye view instead of the camera, hence nCameraCmd = 0. No device
// is needed, only a focused view with fisheye data.
void CMainWnd::m_S_FishEyePTZCommand(int vl_nCommand, int vl_nSpeed)
{
    if (!vm_pPTZCtrl || !vm_pDivManager)
        return;
    std::recursive_mutex *lock = nullptr;
    int w = -1, h = -1;
    stDef_FishEye *fish = m_F_p_FocusFishEye(&lock, &w, &h);
    if (!fish)
        return;
    auto *cmd = new stDef_PTZCmd;
    cmd->nFishEye = 1;
    cmd->nCameraCmd = 0;
    cmd->nCommand = vl_nCommand;
    cmd->nSpeed = vl_nSpeed;
    cmd->nValue = 0;
    cmd->nPicWidth = w;
    cmd->nPicHeight = h;
    // The worker gets the view's own data and its mutex, not a copy, so the view must live until
    // the command is done. That is why a PTZ stop waits for the running pass.
    cmd->pFishEye = fish;
    cmd->pLock = lock;
    vm_pPTZCtrl->m_F_b_Add(cmd);
    m_S_RestartFishEyeSave();
}

// The focused wall stores its fisheye views in "division.xml" 2000 ms after the last change;
// every change starts that time again unless the auto scan runs.
void CMainWnd::m_S_RestartFishEyeSave()
{
    CWndDivView_Base *view = m_F_p_FocusView(nullptr);
    auto *ctrl = view ? dynamic_cast<CWndDivCtrl_Live *>(view->m_F_p_Ctrl()) : nullptr;
    if (ctrl)
        ctrl->m_S_StartDeferredSave(true);
}

// "a\nb\nc" gives "a" and "b"; an empty line between two feeds is kept as an empty entry. A line
// longer than vs_nMaxListLine is cut and its rest dropped, because the search goes on after the
// line feed.
QStringList CMainWnd::s_F_l_ListLines(const QString &vl_sText)
{
    QStringList lines;
    qsizetype from = 0;
    while (lines.size() < vs_nMaxListLines)
    {
        const qsizetype end = vl_sText.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            break; // text after the last line feed is no entry
        lines.push_back(vl_sText.mid(from, std::min<qsizetype>(end - from, vs_nMaxListLine)));
        from = end + 1;
    }
    return lines;
}

// The list is cleared before anything can fail, so without a focused camera or after an error it
// is empty and does not show another camera's entries.
void CMainWnd::m_S_LoadCamList(QComboBox *pl_pList, int vl_nKind)
{
    if (!pl_pList)
        return;
    // 1.
    pl_pList->clear();
    // 2.
    int dev = -1;
    if (!m_F_p_FocusView(&dev) || dev < 0)
        return;
    CDevice_Base *obj = vm_pEnv->m_F_p_GetObjDevice(dev);
    if (!obj)
        return;
    // 3.
    QString text;
    const int rc = obj->m_F_n_GetCamInfo(vl_nKind, 0, int64_t(intptr_t(&text)));
    // 4.
    if (rc < 0)
    {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("PTZ Motion"), QStringLiteral("connect Error"),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("PTZMotion"));
        // Nobody could dismiss the box in headless mode, and exec() would then not return.
        if (!MainWndImpl::Headless())
            box->exec();
        delete box;
        return;
    }
    pl_pList->addItems(s_F_l_ListLines(text));
}

void CMainWnd::m_S_LoadTourList(QComboBox *pl_pList)
{
    m_S_LoadCamList(pl_pList, 0);
}

void CMainWnd::m_S_LoadPresetList(QComboBox *pl_pList)
{
    m_S_LoadCamList(pl_pList, 1);
}

void CMainWnd::m_S_GotoPreset(QComboBox *pl_pList)
{
    int dev = -1;
    if (!pl_pList || pl_pList->currentIndex() < 0 || !m_F_p_FocusView(&dev) || dev < 0)
        return;
    CDevice_Base *obj = vm_pEnv->m_F_p_GetObjDevice(dev);
    if (!obj)
        return;
    const int preset = CTabToolWnd_PTZ::s_F_n_LeadingNumber(pl_pList->currentText());
    obj->m_S_ExecCommand(23, uint64_t(preset), 0, false, -1, -1);
}

// "ALL" has data 0 and view i has data i, so position and data agree. With four views a selection
// of 3 is kept, while 6 is not found, gives -1 and falls back to "ALL".
void CMainWnd::m_S_FillViewList(QComboBox *pl_pView, int vl_nMode, int vl_nSelect)
{
    pl_pView->clear();
    pl_pView->addItem(QStringLiteral("ALL"), 0);
    const int views = CDivGroupDoc::s_F_n_ModeViews(vl_nMode);
    for (int i = 1; i <= views; ++i)
        pl_pView->addItem(QString::asprintf("%d", i), i);
    pl_pView->setCurrentIndex(std::max(0, pl_pView->findData(vl_nSelect)));
}

void CMainWnd::m_S_SetFishEyeMode(QComboBox *pl_pMode, QComboBox *pl_pView)
{
    // 1.
    std::recursive_mutex *lock = nullptr;
    stDef_FishEye *fish = m_F_p_FocusFishEye(&lock, nullptr, nullptr);
    if (!fish || !pl_pMode || !pl_pView || pl_pMode->currentIndex() < 0)
        return;
    // Read before m_S_FillViewList clears the list; -1 stands for no earlier selection.
    const int prev = pl_pView->currentIndex() >= 0 ? pl_pView->currentData().toInt() : -1;
    const int mode = pl_pMode->currentData().toInt();
    if (mode < 1 || mode > 9)
        return;
    // Held to the end, so that mode, selected view and matrix change as one step for others that
    // use this mutex.
    std::lock_guard<std::recursive_mutex> guard(*lock);
    // 2.
    fish->vm_nMode = mode;
    // 3.
    m_S_FillViewList(pl_pView, mode, prev);
    // If view 6 was selected and the new mode has four views, the list now stands on 0, which
    // differs from 6, and the selection returns to all views.
    if (pl_pView->currentData().toInt() != prev)
        fish->vm_nSelWnd = 0;
    // 4.
    CDewarp::s_S_CalculateMatrix(fish, 0, 0, 0, 0);
    m_S_RestartFishEyeSave();
}

void CMainWnd::m_S_SetFishEyeView(QComboBox *pl_pView)
{
    std::recursive_mutex *lock = nullptr;
    stDef_FishEye *fish = m_F_p_FocusFishEye(&lock, nullptr, nullptr);
    if (!fish || !pl_pView || pl_pView->currentIndex() < 0)
        return;
    {
        // The block ends before the deferred save is started, so the mutex is free again by then.
        std::lock_guard<std::recursive_mutex> guard(*lock);
        fish->vm_nSelWnd = std::clamp(pl_pView->currentData().toInt(), 0, 9);
    }
    m_S_RestartFishEyeSave();
}

void CMainWnd::m_S_InitFishEyeCombo(int vl_nDevice, QComboBox *pl_pMode, QComboBox *pl_pView)
{
    if (!pl_pMode || !pl_pView)
        return;
    // 1.
    stDef_FishEye *fish = m_F_p_FocusFishEye(nullptr, nullptr, nullptr);
    pl_pMode->clear();
    pl_pView->clear();
    for (int i = 0; i < 9; ++i)
        pl_pMode->addItem(QString::fromLatin1(kModes[i]), i + 1);
    const int mode = fish ? fish->vm_nMode : 0;
    const int sel = fish ? fish->vm_nSelWnd : 0;
    // Without fisheye data the mode is 0, which no item carries; findData gives -1 and nothing is
    // selected.
    pl_pMode->setCurrentIndex(pl_pMode->findData(mode));
    // 2.
    CShmDev_QX *shm = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDevice, false);
    nsBase::stDef_DeviceInfo *info = shm ? shm->m_F_p_GetData() : nullptr;
    if (!info)
        return;
    int division = 0, stream = 0;
    vm_pEnv->m_S_GettFocus(division, stream);
    // Any value but 1 becomes 0, which keeps the index within the two streams.
    stream = stream == 1 ? 1 : 0;
    if (info->fishEye.nFishEyeMode[stream].Load() == 1)
    {
        m_S_FillViewList(pl_pView, mode, sel);
        return;
    }
    // The camera's own views, bounded by the largest layout.
    const int count = std::clamp(int(info->fishEye.nFishEyeViews[stream].Load()), 0, 9);
    for (int i = 0; i < count; ++i)
        pl_pView->addItem(QString::asprintf("%d", i), i);
    if (count > 0)
        pl_pView->setCurrentIndex(0);
}
