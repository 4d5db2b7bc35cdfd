/*
 * Runs a periodic pass on its own thread that keeps the public address in the shared system block
 * current and registers it, with the HTTP port, at the configured server. The address check and
 * the registration are linked through the registration state: a changed address zeroes the next
 * registration time, which makes the same pass register. That state is shared with the dialog, so
 * it is touched under the dialog's mutex, which is released during the lookup and the registration
 * call.
 */
#include "services/managesystem/CPublicAddrWorker.h"

#include "base/CSFunc.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace
{
    constexpr int64_t kCheckEvery = 600;
    constexpr int64_t kRetry = 60;
    constexpr int64_t kRegisterEvery = 86400;

    std::string TextSetting(const char *name, const char *def, size_t maxLen)
    {
        char16_t buf[512] = {};
        // The size passed is one unit short of the zeroed buffer, so the text stays terminated
        // even when the value fills it.
        const int rc = CSFunc::s_F_RegGetKeyValue(CGFunc::vs_szSettingsKey, CSFunc::REG_SZ, QString::fromLatin1(name),
                                                  buf, sizeof buf - sizeof buf[0]);
        // Code 2 yields the default, while another failure yields an empty text; a host that
        // cannot be read therefore counts as no server rather than as the built-in one.
        std::string s = rc == 2 ? std::string(def) : rc == 0 ? QString::fromUtf16(buf).toStdString() : std::string();
        if (s.size() > maxLen)
            s.resize(maxLen);
        return s;
    }

    template <size_t N>
    void Copy(char (&dst)[N], const std::string &src)
    {
        // Longer texts are cut to N - 1 bytes, and the zero fill supplies the terminator.
        std::memset(dst, 0, N);
        std::memcpy(dst, src.data(), std::min(N - 1, src.size()));
    }

    int64_t NowSec() { return int64_t(std::time(nullptr)); }
}

CPublicAddrWorker::stDef_Server CPublicAddrWorker::s_F_st_ReadServer()
{
    stDef_Server s;
    s.sHost = TextSetting("ServerHost", g_szQorvServerHost, 299);
    s.sScript = TextSetting("ServerScript", g_szQorvServerScript, 299);
    s.sUser = TextSetting("ServerUser", g_szQorvUser, 63);
    // Kept encrypted with the installation's key; the built-in default is plain.
    const std::string stored = TextSetting("ServerPassword", "", 1023);
    s.sPassword = stored.empty() ? std::string(g_szQorvPassword)
                                 : CWinAES_QX::s_F_sz_Decrypt(QString::fromStdString(stored)).toStdString();
    if (s.sPassword.size() > 63)
        s.sPassword.resize(63);
    s.sSuccess = TextSetting("SuccessText", g_szQorvSuccess, 63);
    DWORD port = 0;
    const int rc =
        CSFunc::s_F_RegGetKeyValue(CGFunc::vs_szSettingsKey, CSFunc::REG_DWORD, QStringLiteral("ServerPort"), &port, sizeof port);
    // A failed read, 0 or a value above 65535 gives the built-in port.
    s.nPort = rc == 0 && port > 0 && port <= 65535 ? int(port) : g_nQorvServerPort;
    return s;
}

bool CPublicAddrWorker::s_F_b_HasServer(const stDef_Server &vl_stServer)
{
    return !vl_stServer.sHost.empty() && !vl_stServer.sScript.empty();
}

CPublicAddrWorker::CPublicAddrWorker(CEnvObj *pl_pEnv, std::mutex &vl_csReg, RegState &vl_stReg, Clock vl_fnClock,
                                     GetPublicIP vl_fnGetIP, UpdateQORV vl_fnUpdate)
    : vm_pEnv(pl_pEnv), vm_csReg(vl_csReg), vm_stReg(vl_stReg),
      vm_fnClock(vl_fnClock ? std::move(vl_fnClock) : Clock(NowSec)),
      vm_fnGetIP(vl_fnGetIP ? std::move(vl_fnGetIP) : GetPublicIP([](char *out) { return CGFunc().m_F_b_GetPublicIP(out); })),
      vm_fnUpdate(vl_fnUpdate ? std::move(vl_fnUpdate)
                              : UpdateQORV([](CGFunc::stDef_QorvInfo info) { return CGFunc().m_F_n_UpdateQORV(info); }))
{
}

CPublicAddrWorker::~CPublicAddrWorker()
{
    m_S_Stop();
}

bool CPublicAddrWorker::m_F_b_Start()
{
    return vm_objThread.m_F_n_CreaetThread(s_F_n_Proc, this) == 1;
}

void CPublicAddrWorker::m_S_Stop()
{
    vm_objThread.m_F_n_CloseThread(20000);
}

unsigned long CPublicAddrWorker::s_F_n_Proc(void *pl_pArg)
{
    return static_cast<CPublicAddrWorker *>(pl_pArg)->m_F_n_Run();
}

void CPublicAddrWorker::m_S_CheckAddress(int64_t vl_nNow)
{
    char ip[16] = {};
    if (!vm_fnGetIP(ip))
    {
        std::lock_guard lock(vm_csReg);
        // The old address stays in the system block; just the next attempt is brought closer.
        vm_stReg.nNextAddrCheck = vl_nNow + kRetry;
        return;
    }
    ip[sizeof ip - 1] = 0;
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    stDef_SystemInfo *sys = shm ? shm->m_F_p_GetData() : nullptr;
    std::lock_guard lock(vm_csReg);
    vm_stReg.nNextAddrCheck = vl_nNow + kCheckEvery;
    // Without a system block the address is dropped and looked up again at the next regular check.
    if (sys && strncmp(sys->szPublicIP, ip, sizeof sys->szPublicIP) != 0)
    {
        std::memcpy(sys->szPublicIP, ip, sizeof sys->szPublicIP);
        // The pass compares with now > nNextRegister, so 0 makes registration due as soon as this
        // check returns, unless the state is -1.
        vm_stReg.nNextRegister = 0; // register at once
    }
}

unsigned long CPublicAddrWorker::m_F_n_Run()
{
    const int64_t now = vm_fnClock();
    int64_t nextCheck;
    {
        // The time is copied out and the lock released because m_S_CheckAddress takes the same
        // mutex, which is not recursive.
        std::lock_guard lock(vm_csReg);
        nextCheck = vm_stReg.nNextAddrCheck;
    }
    if (now > nextCheck)
        m_S_CheckAddress(now);

    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    stDef_SystemInfo *sys = shm ? shm->m_F_p_GetData() : nullptr;
    if (!sys)
        return 1000;

    CGFunc::stDef_QorvInfo info{};
    {
        std::lock_guard lock(vm_csReg);
        const int32_t port = sys->nHttpPort;
        // State -1 keeps registration off. Otherwise the state holds the port last sent: with
        // state 80 and port 8080 registration is due at once, with equal ports it waits until the
        // time has passed.
        const bool due = vm_stReg.nState != -1 && (vm_stReg.nState != port || now > vm_stReg.nNextRegister);
        if (!due)
            return 1000;
        std::memcpy(info.szIP, sys->szPublicIP, sizeof info.szIP);
        info.szIP[sizeof info.szIP - 1] = 0;
        info.nPort = port;
        // The port is noted before the attempt, so a failure is retried by time and not on the
        // next pass because of a port mismatch.
        vm_stReg.nState = port;
    }
    info.nID = vm_pEnv->m_F_n_GetQorvID();
    const stDef_Server server = s_F_st_ReadServer();
    Copy(info.szServer, server.sHost);
    info.nServerPort = server.nPort;
    Copy(info.szScript, server.sScript);
    Copy(info.szUser, server.sUser);
    Copy(info.szPassword, server.sPassword);
    Copy(info.szSuccess, server.sSuccess);

    // Called without the lock, so a slow server does not block the dialog when it needs the
    // registration state.
    const int rc = vm_fnUpdate(info);
    std::memset(info.szPassword, 0, sizeof info.szPassword);
    std::lock_guard lock(vm_csReg);
    // Counted from the start of the pass, not from the server's answer. This also overwrites a
    // time the dialog may have set during the call.
    vm_stReg.nNextRegister = now + (rc == CGFunc::QORV_REGISTERED ? kRegisterEvery : kRetry);
    return 1000;
}
