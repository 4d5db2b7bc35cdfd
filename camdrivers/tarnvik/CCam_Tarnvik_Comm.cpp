// Tarnvik PTZ and camera commands, tour and preset lists and the communication worker.

#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include "base/xml/CXmlObj.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <cstring>

// Integer division drops the remainder, so 55 gives 5; 1 to 9 would give 0 and are raised to 1,
// which keeps a nonzero speed from turning into a standstill.
int CCam_Tarnvik::s_F_n_ScaleSpeed(uint64_t vl_nValue)
{
    // Tested on the 64-bit value, before the narrowing to int below, so a huge value cannot wrap
    // into a small or negative speed.
    if (vl_nValue > 100)
        return 10;
    if (vl_nValue == 0)
        return 0;
    const int s = int(vl_nValue) * 10 / 100;
    return s < 1 ? 1 : s;
}

// Puts the channel line in front of the command's own lines. The result is dropped, so callers
// cannot tell whether the camera accepted the command.
void CCam_Tarnvik::m_S_ExecPTZCmd(const QByteArray &vl_szCmd, int)
{
    s_F_n_Post(vm_objHttp, "cgi-bin/ptz.cgi?action=ControlPTZ", QByteArray("channel=0\r\n") + vl_szCmd,
               vs_nCmdTimeOutMs);
}

// Refreshes vm_nZoomPos from the camera. Every failure on the way leaves the last known position
// in place, which the zoom commands then build on.
void CCam_Tarnvik::m_S_GetPtzCurPos()
{
    const int r = s_F_n_Post(vm_objHttp, "cgi-bin/ptz.cgi?action=getStatus", "channel=0\r\n", 1000);
    if (!s_F_b_Answered(vm_objHttp, r))
        return;
    const char *answer = s_F_p_Answer(vm_objHttp);
    const char *at = strstr(answer, "status.Position=");
    if (!at)
        return;
    // The number after the last comma of the position's own line; without a comma the
    // position stays.
    QByteArray line(at + strlen("status.Position="));
    // The text still holds the rest of the answer; without the cut the last comma could come from
    // a later line.
    const qsizetype end = line.indexOf('\r') >= 0 ? line.indexOf('\r') : line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    const qsizetype comma = line.lastIndexOf(',');
    if (comma < 0)
        return;
    bool ok = false;
    // A line value of "10,5,3" gives 3; a last part that is not a whole number is ignored.
    const int pos = line.mid(comma + 1).trimmed().toInt(&ok);
    if (ok)
        vm_nZoomPos = pos;
}

void CCam_Tarnvik::m_S_ExecCommand(int vl_nCmd, uint64_t vl_nValue, int64_t, bool, int, int)
{
    // For 10, 11 and 23 the value is a tour or preset number, sent unscaled through v, so no speed
    // is derived from it.
    const int s = (vl_nCmd == 10 || vl_nCmd == 11 || vl_nCmd == 23) ? 0 : s_F_n_ScaleSpeed(vl_nValue);
    const int v = int(vl_nValue > uint64_t(INT32_MAX) ? INT32_MAX : vl_nValue);
    auto fmt = [](const char *pl_szFmt, auto... vl_args) { return QByteArray(QString::asprintf(pl_szFmt, vl_args...).toLatin1()); };
    // Sends a relative move, with twice as large a step in x as in y. Command 0 at value 50 has s
    // = 5 and sends RBS_x=-20 and RBS_y=10.
    auto rel = [&](int vl_nX, int vl_nY) {
        // Zero components are sent as a plain 0.
        const QByteArray x = vl_nX < 0 ? "-" + QByteArray::number(4 * s) : vl_nX > 0 ? QByteArray::number(4 * s) : "0";
        const QByteArray y = vl_nY < 0 ? "-" + QByteArray::number(2 * s) : vl_nY > 0 ? QByteArray::number(2 * s) : "0";
        m_S_ExecPTZCmd("action=1\r\ncode=23\r\nRBS_x=" + x + "\r\nRBS_y=" + y + "\r\nRBS_z=0\r\n");
    };
    switch (vl_nCmd)
    {
    case 0: rel(-1, 1); break;
    case 1: rel(0, 1); break;
    case 2: rel(1, 1); break;
    case 3: rel(-1, 0); break;
    case 4: rel(1, 0); break;
    case 5: rel(-1, -1); break;
    case 6: rel(0, -1); break;
    case 7: rel(1, -1); break;
    case 8: m_S_ExecPTZCmd("action=1\r\ncode=22\r\nABS_x=100\r\nABS_y=45\r\nABS_z=2\r\n"); break;
    case 10: m_S_ExecPTZCmd(fmt("action=1\r\ncode=19\r\ntour=%d\r\n", v)); break;
    case 11: m_S_ExecPTZCmd(fmt("action=0\r\ncode=19\r\ntour=%d\r\n", v)); break;
    case 15:
    case 16:
    {
        // Start and stop go out back to back, so each command makes one short movement. (s + 1) /
        // 2 maps 1-10 onto 1-5, rounding up so that 1 stays 1.
        const int code = vl_nCmd == 15 ? 8 : 9;
        m_S_ExecPTZCmd(fmt("action=1\r\ncode=%d\r\nspeed=%d\r\n", code, (s + 1) / 2));
        m_S_ExecPTZCmd(fmt("action=0\r\ncode=%d\r\nspeed=%d\r\n", code, (s + 1) / 2));
        break;
    }
    case 18:
    case 19:
    {
        // The step is relative but the command is absolute, so the current position is fetched
        // first. From 10 at full speed, 18 goes to 30, while 19 reaches -10 and is held at 1.
        m_S_GetPtzCurPos();
        int pos = vl_nCmd == 18 ? vm_nZoomPos + 2 * s : vm_nZoomPos - 2 * s;
        pos = pos > 90 ? 90 : pos < 1 ? 1 : pos;
        // Remembered as the base for the next step in case the camera then gives no position.
        vm_nZoomPos = pos;
        m_S_ExecPTZCmd(fmt("action=1\r\ncode=22\r\nABS_x=0\r\nABS_y=0\r\nABS_z=%d\r\n", pos));
        break;
    }
    case 20: m_S_ExecPTZCmd(fmt("action=1\r\ncode=14\r\nspeed=%d", 8 * s)); break;
    case 21: m_S_ExecPTZCmd("action=0\r\ncode=14\r\n"); break;
    case 23: m_S_ExecPTZCmd(fmt("action=1\r\ncode=15\r\npreset=%d\r\n", v)); break;
    default: break;
    }
}

// Fills the list with one number per line. It is cleared before any lookup, so an early return
// leaves it empty; 1 is also returned for kinds not handled here and for a tour query without an
// answer.
int CCam_Tarnvik::m_F_n_GetCamInfo(int vl_nKind, uint64_t, int64_t vl_nList)
{
    if (vl_nKind != 0 && vl_nKind != 1)
        return 1;
    // The pointer travels as an integer, so the caller must pass the address of a live QString.
    auto *list = reinterpret_cast<QString *>(static_cast<intptr_t>(vl_nList));
    if (!list)
        return -1;
    list->clear();
    if (!vm_pSystemXml)
        return vl_nKind == 0 ? 0 : 1;
    const QString ch = QString::asprintf("/root/Device/D%03d/C%03d", vm_nDevIndex, 0);
    if (vl_nKind == 1)
    {
        const int lo = int(vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("PresetMin"), 0));
        const int hi = int(vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("PresetMax"), 0));
        // Without a positive maximum nothing is listed; otherwise the defaults 0 and 0 would yield
        // a preset 0.
        for (int i = lo; hi > 0 && i <= hi; ++i)
            *list += QString::asprintf("%d\n", i);
        return 1;
    }
    const int hi = int(vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("TourMax"), 0));
    const int lo = int(vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("TourMin"), 0));
    if (hi == 0 || lo == 0)
        return 0;
    const int r = s_F_n_Post(vm_objHttp, "cgi-bin/ptz.cgi?action=getTours", "channel=0\r\n", vs_nCmdTimeOutMs);
    if (!s_F_b_Answered(vm_objHttp, r))
        return 1;
    const char *answer = s_F_p_Answer(vm_objHttp);
    // The camera counts tours from 0 and the list from 1: tour 3 is listed when the answer holds
    // "tour[2].enable=true".
    for (int i = lo; i <= hi; ++i)
        if (strstr(answer, QString::asprintf("tour[%d].enable=true", i - 1).toLatin1().constData()))
            *list += QString::asprintf("%d\n", i);
    return 1;
}

// ---- communication worker ----

void CCam_Tarnvik::m_S_CommStart()
{
    if (vm_bRunning || !vm_pSubRing || !vm_pDevInfo || !vm_pLast)
        return;
    // A ring that is not open yet is only initialised here; the worker starts on a later call that
    // finds it open.
    if (vm_pSubRing->m_F_n_IsOpen() <= 0)
    {
        vm_pSubRing->m_S_Init(vm_nDevIndex, 0, 1, false);
        return;
    }
    // The previous thread must be gone before its object is reused; if it outlasts the wait, no
    // second one is started.
    vm_objCommThread.m_F_n_CloseThread(vs_nCommCloseMs);
    if (vm_objCommThread.m_F_b_IsCreate())
        return;
    // Set before the thread exists, so the worker never runs with the flag still false; taken back
    // when creation fails.
    vm_bRunning = true;
    if (!vm_objCommThread.m_F_n_CreaetThread(s_F_n_CommThreadRun, this))
        vm_bRunning = false;
}

void CCam_Tarnvik::m_S_CommStop()
{
    if (!vm_bRunning)
        return;
    vm_bRunning = false;
    vm_objCommThread.m_S_SetStopFlag();
    if (vm_objCommThread.m_F_b_IsCreate())
        vm_objCommThread.m_F_n_CloseThread(vs_nCommCloseMs);
}

// Thread entry: the argument is the driver given by m_S_CommStart, which must outlive the thread.
unsigned long CCam_Tarnvik::s_F_n_CommThreadRun(void *pl_pDev)
{
    return static_cast<unsigned long>(static_cast<CCam_Tarnvik *>(pl_pDev)->m_F_n_CommRun());
}

int CCam_Tarnvik::m_F_n_CommRun()
{
    // The camera raises no events here: the pass only looks at the ring.
    (void)(vm_pSubRing ? vm_pSubRing->m_F_p_GetData() : nullptr);
    return 10;
}
