/*
 * Builds the CRLF-ended text lines that report the recorder, 64 cameras and 100 I/O modules.
 * m_F_s_Block turns a type and a device word into calls of the single builders, which can also be
 * called alone. The builders look up shared blocks through CgiCommon and read settings from the
 * environment's documents. A missing block gives zeros or an empty field, so positions in a line
 * still match camera or module numbers. The destructor closes the views the builders opened.
 */
#include "webworker/cgi/CGetStatus.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_ExternalIOInfo.h"
#include "global/shm/stDef_SystemInfo.h"
#include "webworker/cgi/CgiCommon.h"

#include <algorithm>

using namespace CgiCommon;

namespace
{
    constexpr int kCameras = 64;
    constexpr int kModules = 100;
    // Channel 0 holds five input and five output state bytes.
    constexpr int kPoints = 5;

    // Limits a count from shared memory or a document before it bounds a loop: with hi 5, a count
    // of 9 becomes 5 and -1 becomes 0.
    int Clamp(long long v, int hi) { return int(std::clamp<long long>(v, 0, hi)); }

    // The points of a camera as "1"/"0" characters.
    std::string CameraPoints(const nsBase::stDef_DeviceInfo *dev, bool outputs)
    {
        const int count = Clamp(outputs ? dev->chRecord[0].nDONum.Load() : dev->chRecord[0].nDINum.Load(), kPoints);
        std::string s;
        // Only a state byte of exactly 1 prints as '1', whereas the alarm and detection bytes
        // below count when they are non-zero.
        for (int i = 0; i < count; ++i)
            s += dev->chInfo[0].byEvent[(outputs ? nsBase::QX_EV_DO0 : nsBase::QX_EV_DI0) + i] == 1 ? '1' : '0';
        return s;
    }

    // The 30 alarm characters of a camera's channel 0; position 23 from the notify pick.
    std::string AlarmText(const nsBase::stDef_DeviceInfo *dev, bool notify)
    {
        // Positions that nothing below writes (1 to 3, 15 and 24 to 29) stay '0', so the text
        // keeps its length of 30.
        std::string s(30, '0');
        const BYTE *a = dev->chInfo[0].byAlarmState;
        s[0] = a[0] ? '1' : '0';
        // Positions 4 to 14 take alarm bytes 1 to 11; position 10, for example, reads byte 7.
        for (int p = 4; p <= 14; ++p)
            s[size_t(p)] = a[p - 3] ? '1' : '0';
        // Position 15 is skipped, so the offset grows to 4: position 16 reads byte 12 and position
        // 22 reads byte 18.
        for (int p = 16; p <= 22; ++p)
            s[size_t(p)] = a[p - 4] ? '1' : '0';
        s[23] = notify ? '1' : '0';
        return s;
    }
}

// The recorder block is looked up once here and may be null; camera and module blocks are looked
// up again on each pass.
CGetStatus::CGetStatus(CEnvObj *pl_pEnv, CXmlObj *pl_pSystem)
    : vm_pEnv(pl_pEnv), vm_pSystem(pl_pSystem),
      vm_pIOBox(pl_pEnv ? pl_pEnv->m_F_p_GetExternalIOXML() : nullptr), vm_pShm(s_F_p_SystemBlock())
{
}

// s_S_CloseDevice works on the shared environment, so a device pointer obtained from
// s_F_p_DeviceBlock must not be used after this object is destroyed.
CGetStatus::~CGetStatus()
{
    // No view or document outlives its block of text: the next one reads them afresh.
    for (int n = 0; n < kCameras; ++n)
        s_S_CloseDevice(n);
    if (vm_pEnv)
    {
        for (int m = 0; m < kModules; ++m)
            vm_pEnv->m_F_n_CloseShmExternalIOInfo(m, true);
        vm_pEnv->m_F_p_GetExternalIOXML()->m_F_b_Close();
        vm_pEnv->m_F_p_GetEventXML()->m_F_b_Close();
    }
}

// Without a recorder block the sizes print as 0.00GB, the bitrate as 0 and the monitor flags as
// 00, so the set of lines does not change.
std::string CGetStatus::m_F_s_GetLocalStatus()
{
    const stDef_SystemInfo *shm = vm_pShm;
    const uint64_t total = shm ? shm->qwTotalMB.Load() : 0, spare = shm ? shm->qwSpareMB.Load() : 0,
                   freeMB = shm ? shm->qwFreeMB.Load() : 0;
    std::string s = s_F_s_TimeLine() + "\r\n";
    s += "Local.Status.DiskSize=" + s_F_s_GB(spare) + "GB / " + s_F_s_GB(total) + "GB\r\n";
    s += "Local.Status.FreeSize=" + s_F_s_GB(freeMB) + "GB\r\n";
    s += "Local.Status.TotalBitrate=" + std::to_string(int(shm ? shm->dwKbps.Load() : 0)) + "\r\n";
    s += std::string("Local.Status.Monitor=") + (shm && shm->byScheduleMonitor == 1 ? "1" : "0") +
         (shm && shm->byAlarmMonitor == 1 ? "1" : "0") + "\r\n";
    s += "Local.Status.DI=0000\r\nLocal.Status.DO=0000\r\nLocal.Status.DiskError=0\r\n";
    return s;
}

std::string CGetStatus::s_F_s_GetLocalEvent()
{
    return "Local.Event=" + std::string(30, '0') + "\r\nLocal.Event.DI=0000\r\n";
}

// The values are joined without separators, so a camera's position equals its number only while
// each Enable value is one character.
std::string CGetStatus::m_F_s_EnableLine()
{
    std::string s = "Camera.Status.Enable=";
    for (int n = 0; n < kCameras; ++n)
        s += s_F_s_Enable(vm_pSystem, n);
    return s + "\r\n";
}

// Each check opens and closes a video ring, which makes 128 openings for one line. The main-stream
// flags come first, then a comma and the sub-stream flags.
std::string CGetStatus::s_F_s_NetStateLine()
{
    std::string main, sub;
    for (int n = 0; n < kCameras; ++n)
    {
        main += s_F_b_Streaming(n, 0) ? '1' : '0';
        sub += s_F_b_Streaming(n, 1) ? '1' : '0';
    }
    return "Camera.Status.NetState=" + main + "," + sub + "\r\n";
}

// Each camera adds two characters, so camera n starts at offset 2n of the value.
std::string CGetStatus::s_F_s_RecordStateLine()
{
    std::string s = "Camera.Status.RecordState=";
    for (int n = 0; n < kCameras; ++n)
        s += s_F_s_RecordState(n);
    return s + "\r\n";
}

std::string CGetStatus::m_F_s_GetCameraStatus()
{
    std::string s = m_F_s_EnableLine() + s_F_s_NetStateLine();
    std::string di = "Camera.Status.DI=", dout = "Camera.Status.DO=";
    for (int n = 0; n < kCameras; ++n)
    {
        // The comma goes in before the block is looked up, so a camera without a block leaves an
        // empty field and later cameras keep their place. Fields need separators here because the
        // number of points differs between cameras.
        if (n > 0)
        {
            di += ',';
            dout += ',';
        }
        if (const nsBase::stDef_DeviceInfo *dev = s_F_p_DeviceBlock(n))
        {
            di += CameraPoints(dev, false);
            dout += CameraPoints(dev, true);
        }
    }
    s += di + "\r\n" + dout + "\r\n" + s_F_s_RecordStateLine();
    const struct
    {
        const char *name;
        int byte;
    } states[] = {{"Motion", nsBase::QX_EV_MOTION},
                  {"PIR", nsBase::QX_EV_PIR},
                  {"VideoTamper", nsBase::QX_EV_TAMPER},
                  {"AudioDetection", nsBase::QX_EV_AUDIO}};
    for (const auto &st : states)
    {
        s += std::string("Camera.Status.") + st.name + "=";
        for (int n = 0; n < kCameras; ++n)
        {
            const nsBase::stDef_DeviceInfo *dev = s_F_p_DeviceBlock(n);
            // The condition is the whole of dev && byte, so a missing block gives '0' without
            // being read.
            s += dev && dev->chInfo[0].byEvent[st.byte] ? '1' : '0';
        }
        s += "\r\n";
    }
    return s;
}

std::string CGetStatus::m_F_s_GetCameraEvent()
{
    CXmlObj *event = vm_pEnv ? vm_pEnv->m_F_p_GetEventXML() : nullptr;
    std::string ev = "Camera.Event=", di = "Camera.Event.DI=", notify = "Camera.Event.HttpNotify=";
    for (int n = 0; n < kCameras; ++n)
    {
        if (n > 0)
        {
            di += ',';
            notify += ',';
        }
        const nsBase::stDef_DeviceInfo *dev = s_F_p_DeviceBlock(n);
        // Both streams must be running for a camera to report events; otherwise its three fields
        // stay empty.
        if (dev && s_F_b_Streaming(n, 0) && s_F_b_Streaming(n, 1))
        {
            // The alarmed slot with the newest time; a tie keeps the lower slot.
            const nsBase::stDef_DevChInfo &ch = dev->chInfo[0];
            // With flagged slots timed 100, 250 and 250, slot 0 is taken first, slot 1 replaces
            // it, and slot 2 is not newer, so pick ends as 1. Slots with time 0 are passed over,
            // and -1 means no slot qualified.
            int pick = -1;
            uint64_t best = 0;
            for (int k = 0; k < nsBase::QX_HTTP_NOTIFY_SLOTS; ++k)
            {
                const uint64_t t = ch.qwNotifyTime[k].Load();
                if (ch.byNotifyFlag[k] && t != 0 && (pick < 0 || t > best))
                {
                    pick = k;
                    best = t;
                }
            }
            // Position 23 depends on the pick alone, so it is set even when the event document is
            // missing and no name can be added.
            ev += AlarmText(dev, pick >= 0);
            di += CameraPoints(dev, false);
            if (pick >= 0 && event)
            {
                // The slot holds only a set number; the name comes from the event document. Camera
                // 3 with set 7 reads /root/D003/C000/Set007.
                const int set = ch.nNotifyIndex[pick].Load();
                notify += s_F_s_Narrow(event->m_F_s_GetValue(QString::asprintf("/root/D%03d/C000/Set%03d", n, set),
                                                             QStringLiteral("HttpNotifyEventName")));
            }
        }
        // This comma follows every camera, the last included, while the DI and HttpNotify fields
        // have commas only between cameras.
        ev += ',';
    }
    return ev + "\r\n" + di + "\r\n" + notify + "\r\n";
}

// The Used values run together without separators, while the DI and DO points form one
// comma-separated field per module.
std::string CGetStatus::m_F_s_GetExternalIOStatus()
{
    std::string used = "ExternalIO.Status.Used=", di = "ExternalIO.Status.DI=", dout = "ExternalIO.Status.DO=";
    for (int m = 0; m < kModules; ++m)
    {
        const QString path = QString::asprintf("/root/IOBox/I%03d", m);
        if (vm_pIOBox)
            used += s_F_s_Narrow(vm_pIOBox->m_F_s_GetValue(path, QStringLiteral("Used"), QStringLiteral("0")));
        else
            used += '0';
        if (m > 0)
        {
            di += ',';
            dout += ',';
        }
        const nsBase::stDef_ExternalIOInfo *io = s_F_p_IOBlock(m);
        // Used and the separators are already written, so skipping here only leaves this module's
        // point fields empty.
        if (!io || !vm_pIOBox)
            continue;
        // The point counts come from the document and the states from the block, so the count is
        // limited before it indexes the state arrays.
        const int nDi = Clamp(vm_pIOBox->m_F_n_GetValueInt(path, QStringLiteral("DINum"), 0), nsBase::QX_EXTIO_POINTS);
        const int nDo = Clamp(vm_pIOBox->m_F_n_GetValueInt(path, QStringLiteral("DONum"), 0), nsBase::QX_EXTIO_POINTS);
        for (int i = 0; i < nDi; ++i)
            di += io->nDI[i].Load() == 1 ? '1' : '0';
        for (int i = 0; i < nDo; ++i)
            dout += io->nDO[i].Load() == 1 ? '1' : '0';
    }
    return used + "\r\n" + di + "\r\n" + dout + "\r\n";
}

std::string CGetStatus::m_F_s_GetExternalIOEvent()
{
    std::string s = "ExternalIO.Event=";
    for (int m = 0; m < kModules; ++m)
    {
        const nsBase::stDef_ExternalIOInfo *io = s_F_p_IOBlock(m);
        const QString used = vm_pIOBox ? vm_pIOBox->m_F_s_GetValue(QString::asprintf("/root/IOBox/I%03d", m),
                                                                   QStringLiteral("Used"), QStringLiteral("0"))
                                       : QStringLiteral("0");
        // Any Used value other than "0" counts as in use. A module that is unused or has no block
        // adds just its comma.
        if (io && used != QLatin1String("0"))
        {
            std::string e(30, '0');
            // Alarm byte 7 lands at position 10, the same place it has in a camera's alarm text.
            e[10] = io->byAlarmState[7] ? '1' : '0';
            s += e;
        }
        s += ',';
    }
    return s + "\r\n";
}

// The words are matched exactly, and "all" selects every group on its axis. "event" with "camera"
// returns only the camera event lines; an unknown word in either argument gives an empty text.
std::string CGetStatus::m_F_s_Block(const std::string &vl_sType, const std::string &vl_sDevice)
{
    const bool status = vl_sType == "all" || vl_sType == "status", event = vl_sType == "all" || vl_sType == "event";
    const bool nvr = vl_sDevice == "all" || vl_sDevice == "nvr", cam = vl_sDevice == "all" || vl_sDevice == "camera",
               io = vl_sDevice == "all" || vl_sDevice == "externalio";
    std::string s;
    if (nvr && status)
        s += m_F_s_GetLocalStatus();
    if (nvr && event)
        s += s_F_s_GetLocalEvent();
    if (cam && status)
        s += m_F_s_GetCameraStatus();
    if (cam && event)
        s += m_F_s_GetCameraEvent();
    if (io && status)
        s += m_F_s_GetExternalIOStatus();
    if (io && event)
        s += m_F_s_GetExternalIOEvent();
    return s;
}
