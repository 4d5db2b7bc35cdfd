// The main window's messages from other programs and its set-up commands: the set-up cycle
// with its stamps and log records, the reload after another program changed system.xml,
// the autostart entry, the ONVIF client proxy, layouts and the settings archive.
#include "console/shell/CMainWnd.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/CLiveAudioPlayer.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/LiveRights.h"
#include "console/shell/ConfigCleanup.h"
#include "console/shell/ConsoleDialogs.h"
#include "global/env/CEnvObj.h"
#include "global/env/CLangXML.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_SystemInfo.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"
#include "setupcore/CSettingArchive.h"

#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include <cstring>

namespace MainWndCommandsImpl
{
    constexpr const char *vs_szRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Both autostart programs share this one value name, so m_S_KeepRunValue replaces or deletes
    // the same entry and two of them cannot stand side by side.
    constexpr const char *vs_szRunName = "RUZOZE";
    // Serves both as the window name to look for and as the program name that a process id is
    // checked against.
    constexpr const char *vs_szOnvifProxy = "Kiv_OnvifService";
    // Layout numbers run from 0 to 8, which matches commands 8 to 16 in m_S_SetDivision.
    constexpr int vs_nLayouts = 9;

    // The fixed pauses of the set-up cycle; the GUI thread waits them out as a whole.
    void Pause(int vl_nMs) { QThread::msleep(unsigned(vl_nMs)); }
}

using namespace MainWndCommandsImpl;

// The default travels with the key into the environment's lookup, which fills the string. The log
// records use this for their "OK" and "Cancel" texts.
QString CMainWnd::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// Closes the current document and takes the pointer anew from the environment. It has to run
// before any step that reads vm_pSystemXml after a change on disk. The result may be null, which
// is why readers here test the pointer and fall back to a default.
void CMainWnd::m_S_ReopenSystemXml()
{
    if (vm_pSystemXml)
        vm_pSystemXml->m_F_b_Close();
    vm_pSystemXml = vm_pEnv->m_F_p_GetSystemXML();
}

// Hands the stored type to two places: the shared block, from which m_S_CreateDivManager takes it
// when the live area is built later, and the division manager if one exists already. Without a
// document or an entry the type is 1. The narrowing casts keep the low 8 bits only.
void CMainWnd::m_S_ApplyRenderType()
{
    const long type = vm_pSystemXml ? vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/System"),
                                                                       QStringLiteral("RenderType"), 1)
                                    : 1;
    if (vm_pSystem)
        vm_pSystem->byRenderType = BYTE(type);
    if (vm_pDivManager)
        vm_pDivManager->m_S_SetRenderType(uint8_t(type));
}

// The pointer to member chooses which shared field is stamped, so one routine serves the system,
// event, schedule and I/O box stamps. Without the shared block nothing is written or remembered.
void CMainWnd::m_S_WriteStamp(CShmField<uint64_t> stDef_SystemInfo::*pl_pStamp)
{
    if (!vm_pSystem)
        return;
    // Read once, so that the shared stamp and the console's remembered value are equal; two reads
    // could differ and make the console's own change look foreign.
    const uint64_t tick = QxSys::GetTickCount64();
    vm_pSystem->*pl_pStamp = tick;
    // The console's own change is no reload for itself.
    if (pl_pStamp == &stDef_SystemInfo::qwStampSystem)
        vm_nSystemStamp = tick;
}

// Runs one modal command with the window's current environment and system.xml. The callers take a
// result of 1 as confirmed and treat other values as cancelled.
int CMainWnd::m_F_n_RunDialog(int vl_nCommand)
{
    ConsoleDialogs::stDef_DialogCall call;
    call.pParent = this;
    call.pEnv = vm_pEnv;
    call.pSystemXml = vm_pSystemXml;
    // The sheet is known only while the call below runs. The pointer is cleared right after it, so
    // that it does not outlast the dialog.
    call.fnOpenSheet = [this](QWidget *pl_pSheet) { vm_pOpenSheet = pl_pSheet; };
    const int rc = ConsoleDialogs::s_F_n_RunDialog(vl_nCommand, call);
    vm_pOpenSheet = nullptr;
    return rc;
}

// -- messages --

bool CMainWnd::s_F_b_ParsePreview(const char *pl_szText, size_t vl_nField, CXmlObj *pl_pSystem, int &vl_nLayout,
                                  stDef_WndViewChInfo *pl_pCells)
{
    if (!pl_szText || !pl_pCells)
        return false;
    // The search for the terminator stays within both the caller's field and the format's own
    // maximum, whichever is smaller.
    const size_t field = std::min(vl_nField, size_t(vs_nPreviewTextMax));
    const size_t len = strnlen(pl_szText, field);
    if (len >= field)
        return false; // no terminator: a text being written or a broken block
    const QString text = QString::fromUtf8(pl_szText, qsizetype(len));
    const qsizetype semi = text.indexOf(u';');
    const QString head = semi < 0 ? text : text.left(semi);
    // The leading number of the layout part.
    qsizetype digits = 0;
    // Four digits at most, so the conversion cannot overflow. "12345" is read as 1234 and then
    // refused by the range check, while "3x" is read as 3.
    while (digits < head.size() && head[digits].isDigit() && digits < 4)
        ++digits;
    const int layout = digits ? head.left(digits).toInt() : 0;
    // An empty layout part means layout 0, but text that does not begin with a digit is refused,
    // even when a number follows later, as in "x3".
    if (layout < 0 || layout >= vs_nLayouts || (digits == 0 && !head.trimmed().isEmpty()))
        return false;
    const QStringList fields = (semi < 0 ? QString() : text.mid(semi + 1)).split(u',');
    for (int i = 0; i < vs_nPreviewCells; ++i)
    {
        stDef_WndViewChInfo cell; // empty: -1, -1, fit
        if (i < fields.size())
        {
            bool ok = false;
            const QString f = fields[i].trimmed();
            int dev = f.isEmpty() ? 0 : f.toInt(&ok);
            if (!f.isEmpty() && !ok)
                dev = 0;
            // Device numbers run from 0 to 63. A negative or larger one leaves the cell empty
            // instead of refusing the whole text.
            if (dev >= 0 && dev < 64)
            {
                cell.nDevice = dev;
                cell.nChannel = 0;
                // Device 5 is looked up under "/root/Device/D005/C000". A missing entry or a
                // missing document gives 1, which fits the picture to the window; 0 or a negative
                // value turns that off.
                const long ratio = pl_pSystem ? pl_pSystem->m_F_n_GetValueInt(
                                                    QString::asprintf("/root/Device/D%03d/C000", dev),
                                                    QStringLiteral("ViewRatio"), 1)
                                              : 1;
                cell.bFitWindow = ratio > 0 ? 1 : 0;
            }
        }
        pl_pCells[i] = cell;
    }
    vl_nLayout = layout;
    return true;
}

// The document is reopened before either hook runs, so that code started by the hook finds the new
// one. Only the tree reload reports back: 1 if the hook returned 1, otherwise 0. Codes other than
// 0, 1 and 4 change nothing.
LRESULT CMainWnd::m_F_n_OnConfigMessage(WPARAM vl_nWhat)
{
    switch (vl_nWhat)
    {
    case 0:
    case 1:
        m_S_ReopenSystemXml();
        return ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookGroupTreeReload) == 1 ? 1 : 0;
    case 4:
        m_S_ReopenSystemXml();
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookToolBoxRebuild);
        return 0;
    default:
        CSFunc::s_S_Debug("No Command");
        return 0;
    }
}

// vl_nIndex has two meanings: with vl_bNotify it is a notification slot of channel 0, otherwise it
// is the channel whose own preview text is shown. Out-of-range numbers and missing shared data end
// the call without a message.
void CMainWnd::m_S_OnPreviewMessage(int vl_nDevice, int vl_nIndex, bool vl_bNotify)
{
    if (vl_nDevice < 0 || vl_nDevice >= 64 || vl_nIndex < 0)
        return;
    CShmDev_QX *block = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDevice, false);
    nsBase::stDef_DeviceInfo *info = block ? block->m_F_p_GetData() : nullptr;
    if (!info)
        return;
    // A copy first: the sender's process may write the field again at any time.
    char text[vs_nPreviewTextMax];
    if (vl_bNotify)
    {
        nsBase::stDef_DevChInfo *ch0 = info->m_F_p_GetChInfo(0);
        // The slot indexes a fixed array inside channel 0, so it needs this upper bound; a plain
        // channel number is left to m_F_p_GetChInfo, whose null result is tested.
        if (!ch0 || vl_nIndex >= nsBase::QX_HTTP_NOTIFY_SLOTS)
            return;
        // Copies vs_nPreviewTextMax bytes whatever the text's length, so the shared field must be
        // at least that long. A copy that caught no terminator is refused by the parser.
        std::memcpy(text, ch0->szNotifyPreview[vl_nIndex], sizeof text);
    }
    else
    {
        nsBase::stDef_DevChInfo *ch = info->m_F_p_GetChInfo(vl_nIndex);
        if (!ch)
            return;
        std::memcpy(text, ch->szPreviewText, sizeof text);
    }
    int layout = 0;
    stDef_WndViewChInfo cells[vs_nPreviewCells];
    // Parsed before the division manager is tested, so a refused text reaches the debug output
    // even when there is no live area to show it.
    if (!s_F_b_ParsePreview(text, sizeof text, vm_pSystemXml, layout, cells))
    {
        CSFunc::s_S_Debug("Velmorant Kiv: preview text of device %d refused", vl_nDevice);
        return;
    }
    if (!vm_pDivManager)
        return;
    vm_pDivManager->m_S_SetQuadData(-1, layout, cells);
    vm_pDivManager->m_S_SetQuad(-1, layout);
}

// Two separate rights decide here: one for the PTZ pad, the other for sound. A user may therefore
// steer a camera without hearing it, or the reverse.
void CMainWnd::m_S_OnFocusMessage(int vl_nDevice)
{
    // 1. Two-way audio follows no focus change.
    m_S_StopTwoWayAudio();
    // 2. The PTZ pad: the device, or none without the PTZ right.
    vm_nPtzDevice = LiveRights::s_F_b_HasPrivilege(vm_pSystem, 9) ? vl_nDevice : -1;
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookPtzSetDevice, vm_nPtzDevice);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookPtzSetDevice, vm_nPtzDevice);
    // 3. Live sound only of a camera the user may preview.
    if (!vm_pAudioPlayer)
        return;
    // Closing the player also ends the sound of the camera that had the focus before, so it does
    // not play on under a view the user may not preview.
    if (!LiveRights::s_F_b_CanPreview(vm_pSystem, vl_nDevice))
        vm_pAudioPlayer->m_S_Close();
    else
        vm_pAudioPlayer->m_F_b_Start();
}

// -- set-up commands --

void CMainWnd::m_S_RunSetup()
{
    // 1.
    m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogEnterSetup, QString());
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookJoystickStop);
    // Each of these codes goes out twice: to the registered hook and to the window's own handler.
    // For the PTZ stop the handler also waits until a running pass has ended, so it must return
    // before devices are touched.
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookJoystickStop);
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookPtzStop);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookPtzStop);
    // 2.
    const int rc = m_F_n_RunDialog(ConsoleDialogs::vs_nCmdRunSetup);
    if (rc == 1)
    {
        // 3.1 - 3.4
        m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogLeaveSetup, m_F_s_Text("OK", "OK"));
        // First among the working steps, because the render type, both cleanups and the autostart
        // entry are all read from vm_pSystemXml.
        m_S_ReopenSystemXml();
        m_S_StopTwoWayAudio(); // the microphone is closed with it
        m_S_ApplyRenderType();
        // The cleanups come before the device reload, so that the reload starts from settings
        // already brought into line with the saved cameras.
        m_S_CheckConfigByDevice();
        m_S_CleanAddressBookPicture();
        m_S_ReloadDevice();
        // The tool box's panes list the cameras as saved now.
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookReloadTexts);
        // 3.5 - 3.8
        m_S_KeepRunValue();
        // Holds the GUI thread for at least two seconds, and for two and a half when no proxy
        // window is found.
        m_S_RestartOnvifProxy();
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookJoystickStart);
        m_S_OnPTZHook(ConsoleDialogs::vs_nHookJoystickStart);
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookPtzStart);
        m_S_OnPTZHook(ConsoleDialogs::vs_nHookPtzStart);
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookEMapUpdate);
        // 3.9
        m_S_WriteStamp(&stDef_SystemInfo::qwStampSystem);
        Pause(1000);
        m_S_RedisplayDivision();
        return;
    }
    // 4.
    m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogLeaveSetup, m_F_s_Text("Cancel", "Cancel"));
    // Tested after the modal dialog, whose event loop may have changed the window's state. Nothing
    // was saved on this path, so there is no reopening, stamp or pause.
    if (vm_pWnd)
    {
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookReloadTexts);
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookJoystickStart);
        m_S_OnPTZHook(ConsoleDialogs::vs_nHookJoystickStart);
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookPtzStart);
        m_S_OnPTZHook(ConsoleDialogs::vs_nHookPtzStart);
    }
}

// Follows the confirmed half of m_S_RunSetup without a dialog, and logs entering and leaving in
// one go. It writes no stamp, because the change has been announced already and a new stamp would
// announce it again. Address book pictures and the ONVIF proxy are left alone.
void CMainWnd::m_S_ReloadSystemConfig()
{
    m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogEnterSetup, QString());
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookJoystickStop);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookJoystickStop);
    m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogLeaveSetup, m_F_s_Text("OK", "OK"));
    // A changed language is read again with the document.
    if (CLangXML *lang = vm_pEnv->m_F_p_GetLangXml())
        lang->vm_objXml.m_F_b_Close();
    m_S_StopTwoWayAudio(); // the microphone is closed with it
    // Has to precede the render type, the cleanup and the autostart entry, which would otherwise
    // work from the old settings.
    m_S_ReopenSystemXml();
    m_S_ApplyRenderType();
    m_S_CheckConfigByDevice();
    m_S_ReloadDevice();
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookReloadTexts);
    m_S_KeepRunValue();
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookJoystickStart);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookJoystickStart);
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookEMapUpdate);
    Pause(1000);
    m_S_RedisplayDivision();
}

// The stamp needs both a confirmed dialog and a window handle that is still set once the modal
// loop has returned.
void CMainWnd::m_S_RunEventSetting()
{
    if (m_F_n_RunDialog(ConsoleDialogs::vs_nCmdRunEventSetting) == 1 && vm_pWnd)
        m_S_WriteStamp(&stDef_SystemInfo::qwStampEvent);
}

// The result is dropped: neither this command nor the AI detection one writes a stamp or reopens a
// document afterwards.
void CMainWnd::m_S_RunServerSetup() { m_F_n_RunDialog(ConsoleDialogs::vs_nCmdRunServerSetup); }

void CMainWnd::m_S_RunAIDetection() { m_F_n_RunDialog(ConsoleDialogs::vs_nCmdRunAIDetection); }

void CMainWnd::m_S_RunIOBoxSetting()
{
    if (m_F_n_RunDialog(ConsoleDialogs::vs_nCmdRunIOBoxSetting) == 1)
    {
        // Both documents are closed before the stamps go out, so the console has let go of its old
        // copies by the time the change is announced. Two stamps follow because the dialog's
        // result concerns events as well as I/O boxes.
        vm_pEnv->m_F_p_GetExternalIOXML()->m_F_b_Close();
        vm_pEnv->m_F_p_GetEventXML()->m_F_b_Close();
        m_S_WriteStamp(&stDef_SystemInfo::qwStampEvent);
        m_S_WriteStamp(&stDef_SystemInfo::qwStampIOBox);
    }
    // Runs after a cancelled dialog too.
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookReloadTexts);
}

// Each entry record gets exactly one leaving record, with the "OK" or the "Cancel" text; the
// schedule stamp follows a confirmed dialog only.
void CMainWnd::m_S_RunScheduleSetting()
{
    m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogEnterSchedule, QString());
    if (m_F_n_RunDialog(ConsoleDialogs::vs_nCmdRunSchedule) == 1)
    {
        m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogLeaveSchedule, m_F_s_Text("OK", "OK"));
        m_S_WriteStamp(&stDef_SystemInfo::qwStampSchedule);
    }
    else
        m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogLeaveSchedule, m_F_s_Text("Cancel", "Cancel"));
}

// Commands 8 to 16 stand for layouts 0 to 8: command 12 selects layout 4 and logs type
// vs_nLogDivision + 4. The record is written even without a division manager. Command 17 only
// shows a message, and other values are ignored.
void CMainWnd::m_S_SetDivision(int vl_nCommand)
{
    if (vl_nCommand >= 8 && vl_nCommand <= 16)
    {
        if (vm_pDivManager)
            vm_pDivManager->m_S_SetQuad(-1, vl_nCommand - 8);
        m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogDivision + (vl_nCommand - 8), QString());
    }
    else if (vl_nCommand == 17)
        QMessageBox::warning(this, QStringLiteral("Main"), QStringLiteral("N*N"));
}

// AutoStartUI = 1 registers the console whatever AutoStartAP says. AutoStartAP = 1 registers the
// service program only if AutoStartUI is exactly 0, so the pair 2 and 1 registers nothing. A
// missing document counts as 0 and 0.
void CMainWnd::m_S_KeepRunValue()
{
    const long ui = vm_pSystemXml ? vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/System"),
                                                                     QStringLiteral("AutoStartUI"), 0)
                                  : 0;
    const long ap = vm_pSystemXml ? vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/System"),
                                                                     QStringLiteral("AutoStartAP"), 0)
                                  : 0;
    QString program;
    if (ui == 1)
        program = QStringLiteral("Velmorant Kiv");
    else if (ap == 1 && ui == 0)
        program = QStringLiteral("Kiv_ManageSystemService");
    const QString key = QString::fromLatin1(vs_szRunKey);
    // No program chosen means the entry must go; leaving it would keep an earlier choice starting
    // with Windows.
    if (program.isEmpty())
    {
        CSFunc::s_F_RegDelKeyValue(key, QString::fromLatin1(vs_szRunName));
        return;
    }
    // Quoted: the console's own name holds a blank.
    const QString path = u'"' + vm_pEnv->m_F_s_GetApFolder() + program + u'"';
    const std::u16string text = path.toStdU16String();
    // The registry wants the size in bytes with the terminator included: a text of 10 UTF-16 units
    // is written as (10 + 1) * 2 = 22 bytes.
    CSFunc::s_F_RegWrite(key, CSFunc::REG_SZ, QString::fromLatin1(vs_szRunName), text.c_str(),
                         DWORD((text.size() + 1) * sizeof(char16_t)));
}

// Ends the running proxy in two stages, first by a polite close message and then by process id.
// Nothing in this method starts it again.
void CMainWnd::m_S_RestartOnvifProxy()
{
    const QString name = QString::fromLatin1(vs_szOnvifProxy);
    // Looks for the window up to five times, 100 ms apart. A window found at once costs no wait
    // here; finding none costs 500 ms.
    for (int i = 0; i < 5; ++i)
    {
        if (const HWND h = QxMsg::FindWindow(name))
        {
            // A posted message returns at once without waiting for the window to act on it; the
            // two seconds after the loop give the proxy time to close by itself.
            QxMsg::PostMessage(h, QxMsg::WM_CLOSE, 0, 0);
            break;
        }
        Pause(100);
    }
    Pause(2000);
    // Only the proxy its heartbeat names: never another instance's program of that name.
    const int pid = vm_pSystem ? int(vm_pSystem->hb[QX_AP_ONVIF].dwProcessId.Load()) : 0;
    // Windows reuses process ids, so the id from the heartbeat counts only while it still belongs
    // to a program of that name. Without the shared block the id is 0 and no process is ended.
    if (pid > 0 && QxProcess::IsProgram(pid, name))
        CSFunc::s_F_b_CloseProc(name, DWORD(pid));
}

// Works on vm_pSystemXml as it stands, so callers reopen that document first.
void CMainWnd::m_S_CheckConfigByDevice()
{
    ConfigCleanup::s_F_b_CheckConfigByDevice(vm_pSystemXml, vm_pEnv->m_F_p_GetEventXML(),
                                             vm_pEnv->m_F_p_GetDivisionXML(), vm_pEnv->m_F_sz_GetConfigFolder());
}

// Called after a confirmed set-up only, not on the reload caused by another program.
void CMainWnd::m_S_CleanAddressBookPicture()
{
    ConfigCleanup::s_F_n_CleanAddressBookPicture(vm_pSystemXml, vm_pEnv->m_F_s_GetApFolder());
}

// -- the settings archive --

QString CMainWnd::s_F_s_ExportFileName(const QDateTime &vl_tm)
{
    const QDate d = vl_tm.date();
    const QTime t = vl_tm.time();
    QString name = QString::asprintf("%s_Setting_Backup_%04d%02d%02d%02d%02d%02d%03d.pck", "Velmorant Kiv", d.year(),
                                     d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
    return name.replace(u' ', u'_');
}

// One trailing slash is removed from the folder before packing, so "cfg/" becomes "cfg". Returns 0
// on success and otherwise the archive's own code, which is also written to the debug output.
int CMainWnd::m_F_n_ExportSettingTo(const QString &vl_sArchive)
{
    QString folder = vm_pEnv->m_F_sz_GetConfigFolder();
    if (folder.endsWith(u'/'))
        folder.chop(1);
    const int rc = CSettingArchive::s_F_n_Pack(vl_sArchive.toStdString(), folder.toStdString());
    if (rc != 0)
        CSFunc::s_S_Debug("Velmorant Kiv: settings export failed (%d)", rc);
    return rc;
}

int CMainWnd::m_F_n_ImportSettingFrom(const QString &vl_sArchive)
{
    QString folder = vm_pEnv->m_F_sz_GetConfigFolder();
    if (folder.endsWith(u'/'))
        folder.chop(1);
    // Checked and swapped in first; the documents are closed after the swap, so that one
    // read meanwhile on another thread cannot reopen the old file and keep it.
    const int rc = CSettingArchive::s_F_n_Unpack(vl_sArchive.toStdString(), folder.toStdString());
    // Leaves before any document is closed or any device stopped, so after a refused archive the
    // console runs on with what it had loaded.
    if (rc != 0)
    {
        CSFunc::s_S_Debug("Velmorant Kiv: settings import refused (%d); nothing changed", rc);
        return rc;
    }
    vm_pSystemXml->m_F_b_Close();
    vm_pEnv->m_F_p_GetDivisionXML()->m_F_b_Close();
    if (CLangXML *lang = vm_pEnv->m_F_p_GetLangXml())
        lang->vm_objXml.m_F_b_Close();
    // Fetched again only after the close, and before the render type below is read from it.
    vm_pSystemXml = vm_pEnv->m_F_p_GetSystemXML();
    vm_pEnv->m_F_p_GetEventXML()->m_F_b_Close();
    vm_pEnv->m_F_p_GetDivisionXML();
    // The reload frees the device objects: nothing that holds one may run meanwhile.
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookJoystickStop);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookJoystickStop);
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookPtzStop);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookPtzStop);
    m_S_StopTwoWayAudio();
    m_S_ApplyRenderType();
    m_S_ReloadDevice();
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookJoystickStart);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookJoystickStart);
    ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookPtzStart);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookPtzStart);
    // Both stamps are needed, because the archive brings new system settings and new event
    // settings alike.
    m_S_WriteStamp(&stDef_SystemInfo::qwStampSystem);
    m_S_WriteStamp(&stDef_SystemInfo::qwStampEvent);
    if (vm_pToolPanel)
        ConsoleDialogs::s_F_n_RunHook(ConsoleDialogs::vs_nHookToolBoxRebuild);
    Pause(1000);
    m_S_RedisplayDivision();
    // Comes last, since it only reports and does not hold up the import; folder has already lost
    // its trailing slash here.
    m_S_ReportForeignPasswords(folder);
    return 0;
}

// Passwords enciphered by another installation's key cannot be opened here: name them, so
// that they are entered again, instead of letting the cameras fail their log-in unexplained.
void CMainWnd::m_S_ReportForeignPasswords(const QString &vl_sFolder)
{
    const std::vector<std::string> foreign = CSettingArchive::s_F_v_ForeignPasswords(vl_sFolder.toStdString());
    if (foreign.empty())
        return;
    QString list;
    for (const std::string &name : foreign)
    {
        CSFunc::s_S_Debug("Velmorant Kiv: imported password of %s must be entered again", name.c_str());
        list += QStringLiteral("\n") + QString::fromStdString(name);
    }
    // Created on the heap because open() returns at once: a local box would be destroyed while
    // still on screen. The delete-on-close attribute frees it when the user dismisses it.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Import Setting"),
                                QStringLiteral("These passwords were saved by another installation and cannot be "
                                               "read here; enter them again:") + list,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ImportForeignPasswords"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CMainWnd::m_S_ExportSetting()
{
    const QString name = s_F_s_ExportFileName(QDateTime::currentDateTime());
    QFileDialog dlg(nullptr, QString(), name, QStringLiteral("pck files (*.pck)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the user types a name without an extension, so "backup" is saved as "backup.pck".
    dlg.setDefaultSuffix(QStringLiteral("pck"));
    dlg.selectFile(name);
    // exec() runs its own event loop, during which the window's state may change, so vm_pWnd is
    // tested after it and not before.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty() || !vm_pWnd)
        return;
    m_F_n_ExportSettingTo(dlg.selectedFiles().first());
}

void CMainWnd::m_S_ImportSetting()
{
    QFileDialog dlg(nullptr, QString(), QStringLiteral("*.pck"), QStringLiteral("pck files (*.pck)"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // Limits the choice to one file that exists, so the import is not started with a name that was
    // merely typed in.
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("pck"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty() || !vm_pWnd)
        return;
    m_F_n_ImportSettingFrom(dlg.selectedFiles().first());
}
