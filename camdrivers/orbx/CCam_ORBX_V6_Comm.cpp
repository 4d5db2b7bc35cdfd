// The ORBX communication worker: every 200 ms while the sub stream streams, one part of the
// camera's event stream into channel 0's event bytes, then the pending output, preset and
// auto-pan requests to the camera.

#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DeviceInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{
    constexpr int vs_nStreaming = 2;
    constexpr int vs_nOutputTimeOutMs = 3000;
    constexpr int vs_nPartTimeOutMs = 1000;
    const char *const vs_szEventPath = "eventdetectiondata.cgi";

    // Schedule-active byte of an event type in a channel part.
    constexpr int vs_nScheduleActive = 47;
    static_assert(offsetof(nsBase::stDef_DevChInfo, bySchActive) == vs_nScheduleActive);

    // Leading number of the text at vl_nAt (blanks, sign, digits), saturated; 0 without digits.
    int NumberAt(std::string_view vl_s, size_t vl_nAt)
    {
        if (vl_nAt >= vl_s.size())
            return 0;
        return CCam_ORBX_V6::s_F_n_ToInt(
            QByteArray::fromRawData(vl_s.data() + vl_nAt, qsizetype(std::min<size_t>(vl_s.size() - vl_nAt, 32))));
    }

    bool Contains(std::string_view vl_s, const char *pl_sz)
    {
        return vl_s.find(pl_sz) != std::string_view::npos;
    }

    // 1, 0, or -1 when neither "<prefix>1" nor "<prefix>0" is in the part.
    int Status(std::string_view vl_s, const char *pl_szPrefix)
    {
        char key[64];
        snprintf(key, sizeof(key), "%s1", pl_szPrefix);
        if (Contains(vl_s, key))
            return 1;
        snprintf(key, sizeof(key), "%s0", pl_szPrefix);
        return Contains(vl_s, key) ? 0 : -1;
    }
}

void CCam_ORBX_V6::m_S_CommStart()
{
    if (vm_bRunning)
        return;
    if (!vm_pSubRing || !vm_pDevInfo || !vm_pMonitor)
        return;
    if (vm_pSubRing->m_F_n_IsOpen() <= 0)
    {
        vm_pSubRing->m_S_Init(vm_nDevIndex, 0, 1, false);
        return;
    }
    vm_objCommThread.m_F_n_CloseThread(vs_nCommCloseMs);
    if (vm_objCommThread.m_F_b_IsCreate())
        return;
    vm_bRunning = true;
    if (!vm_objCommThread.m_F_n_CreaetThread(s_F_n_CommThreadRun, this))
        vm_bRunning = false;
}

void CCam_ORBX_V6::m_S_CommStop()
{
    if (!vm_bRunning)
        return;
    vm_bRunning = false;
    vm_objCommThread.m_S_SetStopFlag();
    if (vm_objCommThread.m_F_b_IsCreate())
        vm_objCommThread.m_F_n_CloseThread(vs_nCommCloseMs);
}

unsigned long CCam_ORBX_V6::s_F_n_CommThreadRun(void *pl_pDev)
{
    return static_cast<unsigned long>(static_cast<CCam_ORBX_V6 *>(pl_pDev)->m_F_n_CommRun());
}

int CCam_ORBX_V6::m_F_n_CommRun()
{
    const auto *head = vm_pSubRing ? vm_pSubRing->m_F_p_GetData() : nullptr;
    if (!head || head->nStatus.Load() != vs_nStreaming)
        return 10;
    if (!vm_pDevInfo || !vm_pMonitor)
        return 500;
    if (vm_bRunning)
    {
        m_S_GetDeviceStatus();
        if (vm_bRunning)
            m_S_OutputAction();
    }
    return 200;
}

void CCam_ORBX_V6::m_S_GetDeviceStatus()
{
    if (!vm_pStatusHttp || !vm_pPollBuf || !vm_pDevInfo)
        return;
    char *buf = vm_pPollBuf.get();
    memset(buf, 0, vs_nPollBufSize);
    const long got = vm_pStatusHttp->m_F_n_MultiPartStreamGet(vs_szEventPath, buf, vs_nPollBufSize, vs_nPartTimeOutMs);
    // A time-out or a dropped stream leaves the buffer empty: nothing is written then.
    if (got <= 0 || buf[0] == 0)
        return;
    m_S_ParseDeviceStatus(buf, vs_nPollBufSize);
}

void CCam_ORBX_V6::m_S_ParseDeviceStatus(const char *pl_szPart, size_t vl_nLen)
{
    if (!vm_pDevInfo || !pl_szPart)
        return;
    const std::string_view part(pl_szPart, strnlen(pl_szPart, vl_nLen));
    // Text without any event field is no event part (on a new connection the client can
    // hand over the rest of the stream's head first): it must not clear the motion bytes.
    static const char *const fields[] = {"Motion:group=", "Input:input", "Output:output", ":status=", "ADetection:"};
    if (std::none_of(std::begin(fields), std::end(fields), [&](const char *f) { return Contains(part, f); }))
        return;
    nsBase::stDef_DevChInfo &ch = vm_pDevInfo->chInfo[0];
    BYTE *bytes = reinterpret_cast<BYTE *>(&ch);

    // Motion: "Motion:group=" g, then "level=" l, then "threshold=" t, again and again.
    bool qualified[vs_nMotionWindows] = {};
    bool any = false;
    size_t at = 0;
    for (;;)
    {
        const size_t g = part.find("Motion:group=", at);
        if (g == std::string_view::npos)
            break;
        const int group = NumberAt(part, g + 13);
        const size_t l = part.find("level=", g + 13);
        if (l == std::string_view::npos)
            break;
        const int level = NumberAt(part, l + 6);
        const size_t t = part.find("threshold=", l + 6);
        if (t == std::string_view::npos)
            break;
        const int threshold = NumberAt(part, t + 10);
        at = t;
        if (group >= 0 && group < vs_nMotionWindows && level > 0 && level >= threshold)
        {
            qualified[group] = true;
            any = true;
        }
    }
    for (int k = 0; k < vs_nMotionWindows; ++k)
        ch.byEvent[nsBase::QX_EV_MOTION_WND0 + k] = (vm_bWatched[k] && qualified[k]) ? 1 : 0;
    ch.byEvent[nsBase::QX_EV_MOTION] = any ? 1 : 0;

    char prefix[32];
    const int inputs = std::min(vm_pDevInfo->chRecord[0].nDINum.Load(), 5);
    for (int i = 0; i < inputs; ++i)
    {
        snprintf(prefix, sizeof(prefix), "Input:input%d=", i);
        if (const int s = Status(part, prefix); s >= 0)
            ch.byEvent[nsBase::QX_EV_DI0 + i] = BYTE(s);
    }
    const int outputs = std::min(vm_pDevInfo->chRecord[0].nDONum.Load(), 5);
    for (int i = 0; i < outputs; ++i)
    {
        snprintf(prefix, sizeof(prefix), "Output:output%d=", i);
        if (const int s = Status(part, prefix); s >= 0)
            ch.byEvent[nsBase::QX_EV_DO0 + i] = BYTE(s);
    }

    // The detectors only while alarms are watched and a rule of their type is in schedule.
    if (!vm_pMonitor || *vm_pMonitor != 1)
        return;
    auto inSchedule = [&](int type) { return bytes[vs_nScheduleActive + type] == 1; };
    if (inSchedule(10))
    {
        const size_t a = part.find("ADetection:level=");
        if (a != std::string_view::npos)
        {
            const size_t t = part.find("threshold=", a + 17);
            if (t != std::string_view::npos)
            {
                const int level = NumberAt(part, a + 17);
                ch.byEvent[nsBase::QX_EV_AUDIO] = (level > 0 && level >= NumberAt(part, t + 10)) ? 1 : 0;
            }
        }
    }
    const struct
    {
        int type;
        int byte;
        const char *prefix;
    } detectors[] = {
        {9, nsBase::QX_EV_TAMPER, "CTampering:status="},   {8, nsBase::QX_EV_PIR, "PIR:status="},
        {13, nsBase::QX_EV_FACE, "FDetection:status="},    {14, nsBase::QX_EV_OBJECT, "ObjDetection:status="},
        {15, nsBase::QX_EV_CROSS_LINE, "CrossLine:status="},
    };
    for (const auto &d : detectors)
        if (inSchedule(d.type))
            if (const int s = Status(part, d.prefix); s >= 0)
                ch.byEvent[d.byte] = BYTE(s);
}

bool CCam_ORBX_V6::m_F_b_SendOutput(const char *pl_szPath)
{
    // One request at a time: while one runs the others stay pending for a later pass.
    if (!vm_pOutputHttp || vm_pOutputHttp->m_F_n_GetRunningState() != 0)
        return false;
    const unsigned long r = vm_pOutputHttp->m_F_n_HTTPGetData(pl_szPath, vs_nOutputTimeOutMs);
    return r != 0 && r != 0xFFFFFFFBUL;
}

void CCam_ORBX_V6::m_S_OutputAction()
{
    if (!vm_pDevInfo)
        return;
    nsBase::stDef_DevChInfo &ch = vm_pDevInfo->chInfo[0];
    const int out = ch.nWantDO[0].Load();
    if (vm_pDevInfo->chRecord[0].nDONum.Load() >= 1 && out >= 0)
        if (m_F_b_SendOutput(out > 0 ? "io/output.cgi?action=1:/" : "io/output.cgi?action=1:\\"))
            ch.nWantDO[0].Store(-1);
    const int preset = ch.nWantPreset.Load();
    if (preset >= 0)
    {
        char path[64];
        snprintf(path, sizeof(path), "com/ptz.cgi?gotoserverpresetno=%d", preset);
        if (m_F_b_SendOutput(path))
            ch.nWantPreset.Store(-1);
    }
    const int pan = ch.nAutoPan.Load();
    if (pan >= 0)
        if (m_F_b_SendOutput(pan > 0 ? "ptz.cgi?autopan=on" : "ptz.cgi?autopan=off"))
            ch.nAutoPan.Store(-1);
}
