/*
 * Reports inputs, outputs, disk figures and monitoring switches from shared memory to the page,
 * and takes output and PTZ commands over the same stream. An open message attaches the system
 * block and a device block for each permitted camera, then starts the sender, whose loop compares
 * the blocks with the states last sent and sends the differences. The device list is complete
 * before the sender starts, since both sides use it from then on. Commands are checked against the
 * user's rights when they arrive.
 */
#include "services/https/CTaskStreamState.h"

#include "services/https/CHttpsConfig.h"

namespace
{
    // Appends the low byte first by shifting, so the message layout does not depend on the byte
    // order of the machine.
    void PutU32(std::string &s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    }
    void PutU64(std::string &s, uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    }
}

CTaskStreamState::CTaskStreamState(std::string vl_sUser) : CTaskStreamBase(std::move(vl_sUser)) {}

CTaskStreamState::~CTaskStreamState()
{
    // The sender goes first, as its loop still uses the shared blocks and the PTZ sender.
    m_S_StopThreads();
    vm_objPtz.m_S_Stop();
}

void CTaskStreamState::m_S_Reset()
{
    CTaskStreamBase::m_S_Reset();
    vm_objPtz.m_S_Stop();
    vm_arrDev.clear();
    vm_objSystem.m_S_CloseSM();
    vm_bSystem = false;
}

bool CTaskStreamState::m_F_b_Open()
{
    vm_arrDev.clear();
    vm_bSystem = vm_objSystem.m_F_n_Init(false) > 0 && vm_objSystem.m_F_p_GetData();
    if (!vm_bSystem || !vm_pConfig)
        return false;
    const Json::Value &cams = vm_pConfig->jCameras["Camera"];
    for (auto it = cams.begin(); it != cams.end(); ++it)
    {
        const int id = CHttpsConfig::s_F_n_DeviceId(it.name());
        // Only the cameras the user may see.
        if (!CHttpsConfig::s_F_b_MayControl(*vm_pConfig, m_F_r_User(), CHttpsConfig::emDef_RemoteLogin, id))
            continue;
        auto d = std::make_unique<stDef_Device>();
        // One block that cannot be attached fails the whole open, so a running stream covers all
        // the cameras the user may see.
        if (d->shm.m_F_n_Init(id, false) <= 0 || !d->shm.m_F_p_GetData())
            return false;
        vm_arrDev.push_back(std::move(d));
    }
    return true;
}

// The stored states start at 0, so the first call reports just the lines that are on. If input 2
// of camera 5 turns on, the message is 1, then the count 1 in four bytes, then 5, 2, 1.
std::string CTaskStreamState::m_F_s_Changes(bool vl_bOutputs)
{
    std::string entries;
    uint32_t n = 0;
    for (auto &pd : vm_arrDev)
    {
        const BYTE *ev = pd->shm.m_F_p_GetData()->chInfo[0].byEvent;
        std::array<uint8_t, 5> &last = vl_bOutputs ? pd->arrOut : pd->arrIn;
        for (int e = 0; e < 5; ++e)
        {
            const uint8_t now = ev[(vl_bOutputs ? nsBase::QX_EV_DO0 : nsBase::QX_EV_DI0) + e] ? 1 : 0;
            if (now == last[size_t(e)])
                continue;
            last[size_t(e)] = now;
            entries += char(pd->shm.m_F_n_GetID());
            entries += char(e);
            entries += char(now);
            ++n;
        }
    }
    if (!n)
        return {};
    std::string msg(1, char(vl_bOutputs ? 2 : 1));
    PutU32(msg, n);
    return msg + entries;
}

// Always 27 bytes: the type, three 8-byte figures and two flags. Error entry 2 is written before
// entry 0. It reads the system block unchecked, so m_F_b_Open must have succeeded.
std::string CTaskStreamState::m_F_s_Disks() const
{
    const stDef_SystemInfo *sys = vm_objSystem.m_F_p_GetData();
    std::string msg(1, char(4));
    PutU64(msg, sys->qwTotalMB.Load());
    PutU64(msg, sys->qwFreeMB.Load());
    PutU64(msg, sys->qwSpareMB.Load());
    msg += char(sys->byRecError[2] ? 1 : 0);
    msg += char(sys->byRecError[0] ? 1 : 0);
    return msg;
}

void CTaskStreamState::m_S_SetOutput(int vl_nDev, int vl_nOutput, int vl_nState)
{
    // The range test protects the index into nWantDO, which comes straight from the message.
    if (vl_nOutput < 0 || vl_nOutput > 4 || !vm_pConfig ||
        !CHttpsConfig::s_F_b_MayControl(*vm_pConfig, m_F_r_User(), CHttpsConfig::emDef_SystemSetting, vl_nDev))
        return;
    for (auto &pd : vm_arrDev)
        if (pd->shm.m_F_n_GetID() == vl_nDev)
        {
            // Only the wish is stored here and nothing is answered; the page sees the effect when
            // the event state changes and m_F_s_Changes reports it. Zero and negative states both
            // mean off.
            pd->shm.m_F_p_GetData()->chInfo[0].nWantDO[vl_nOutput] = vl_nState > 0 ? 1 : 0;
            return;
        }
}

void CTaskStreamState::m_S_Ptz(const BYTE *pl_pData)
{
    const int cam = pl_pData[1];
    const Json::Value *c = vm_pConfig ? CHttpsConfig::s_F_p_Camera(*vm_pConfig, cam) : nullptr;
    if (!c || !CHttpsConfig::s_F_b_MayControl(*vm_pConfig, m_F_r_User(), CHttpsConfig::emDef_PTZControl, cam))
        return;
    // The movement bytes are signed, so 0xFF is -1 and not 255.
    const auto sb = [&](int i) { return int(int8_t(pl_pData[i])); };
    vm_objPtz.m_S_Start((*c)["IP"].asString(), vm_pConfig->nOnvifPort, (*c)["UID"].asString(), (*c)["PWD"].asString(),
                        sb(2), sb(3), sb(4), sb(5), 0);
}

bool CTaskStreamState::m_F_b_OnMessage(const BYTE *pl_pData, size_t vl_nLen, size_t)
{
    const int type = pl_pData[0];
    if (type == 2 && vl_nLen >= 4 && !vm_arrDev.empty())
        m_S_SetOutput(pl_pData[1], pl_pData[2], int8_t(pl_pData[3]));
    if (type == 3 && vl_nLen >= 6)
        m_S_Ptz(pl_pData);
    // A command that arrives before an open finds no sender running, and the result is false.
    if (type != 0)
        return m_F_b_SenderRunning();
    // A second open on a running stream fails the first test and is treated like a failed one: PTZ
    // stops and the result is false.
    if (!m_F_b_SenderRunning() && m_F_b_Open() && m_F_b_StartSender())
        return true;
    vm_objPtz.m_S_Stop();
    return false;
}

void CTaskStreamState::m_S_SendLoop()
{
    // Starting at 0 means a switch that is already on is reported in the first pass, while one
    // that is off is not mentioned.
    uint8_t lastSchedule = 0, lastMonitor = 0;
    for (long pass = 0; m_F_b_ReceiverRunning(); ++pass)
    {
        if (!m_F_b_SenderPause(vs_nPassMs))
            break;
        bool ok = true;
        for (bool outputs : {false, true})
        {
            const std::string m = m_F_s_Changes(outputs);
            if (ok && !m.empty())
                ok = m_F_b_SendFrame(m.data(), m.size());
        }
        // Pass 0 sends the disk figures at once; after that they follow every 300 passes, about 3
        // seconds at 10 ms each.
        if (ok && pass % vs_nDiskEvery == 0)
        {
            const std::string m = m_F_s_Disks();
            ok = m_F_b_SendFrame(m.data(), m.size());
        }
        // Not null here, because the sender starts only after m_F_b_Open has found the block.
        const stDef_SystemInfo *sys = vm_objSystem.m_F_p_GetData();
        const uint8_t schedule = sys->byScheduleMonitor ? 1 : 0, monitor = sys->byAlarmMonitor ? 1 : 0;
        if (ok && schedule != lastSchedule)
        {
            lastSchedule = schedule;
            const char m[2] = {5, char(schedule)};
            ok = m_F_b_SendFrame(m, 2);
        }
        if (ok && monitor != lastMonitor)
        {
            lastMonitor = monitor;
            const char m[2] = {6, char(monitor)};
            ok = m_F_b_SendFrame(m, 2);
        }
        if (!ok)
            break;
    }
    // Every way out of the loop leads here, so the PTZ sender is stopped when the stream ends.
    vm_objPtz.m_S_Stop();
}
