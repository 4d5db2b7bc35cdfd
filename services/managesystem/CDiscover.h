#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CEnvObj;

// The LAN search responder: one UDP socket; a datagram that begins with "DaVe" or with the
// ORBX camera search's bytes 41 76 43 6D, from a requester on one of our directly connected
// subnets, gets the 431-byte answer, once to the requester and once by broadcast to the
// requester's port on the interface it came in on (when that interface broadcasts), both
// from the address the request reached. The camera search's answer begins with
// '7', the mark of a camera reply. At most one request a second is answered.
class CDiscover
{
public:
    static constexpr int vs_nPort = 4416;
    static constexpr int vs_nRequestSize = 300;
    static constexpr int vs_nAnswerSize = 431;
    static constexpr int vs_nReceiveTimeoutMs = 1000;

    // One network adapter as the answer needs it; addresses in host order.
    struct stDef_Adapter
    {
        std::string sName;
        uint32_t nAddr = 0;     // first IPv4 address
        uint32_t nMask = 0;
        uint32_t nGateway = 0;  // default gateway through this adapter, 0 none
        BYTE byMac[6] = {};
        bool bEthernet = false; // Ethernet with a 6-byte hardware address
    };
    struct stDef_NetInfo
    {
        std::vector<stDef_Adapter> adapters; // in the system's order
        std::vector<uint32_t> hostAddrs;     // addresses of our host name
        uint32_t nDns[2] = {};
    };

    // Binds the socket to any local address at vl_nPort (0: a free port).
    explicit CDiscover(CEnvObj *pl_pEnv, int vl_nPort = vs_nPort);
    ~CDiscover();
    CDiscover(const CDiscover &) = delete;
    CDiscover &operator=(const CDiscover &) = delete;

    bool m_F_b_IsBound() const { return vm_bBound.load(); }
    int m_F_n_GetPort() const { return vm_nPort; }
    // Receive procedure of the discovery worker; always 0 (no pause before the next call).
    unsigned long m_F_n_Receive();
    // Stops the procedure at once; a receive in progress returns.
    void m_S_Close();

    // The answer from the machine's network information and our settings.
    void m_S_BuildAnswer(const stDef_NetInfo &vl_stNet, BYTE *pl_pOut);

    // The machine's adapters, host-name addresses and DNS servers. False when the adapter
    // list cannot be read; missing gateways and DNS servers stay 0.
    static bool s_F_b_ReadNetInfo(stDef_NetInfo &vl_stInfo, const char *pl_szResolvConf = "/etc/resolv.conf");
    static void s_S_ReadDns(const char *pl_szResolvConf, uint32_t pl_nDns[2]);
    // True when the address lies on the subnet of one of the adapters.
    static bool s_F_b_OnConnectedSubnet(const stDef_NetInfo &vl_stInfo, uint32_t vl_nAddr);
    // The adapter whose fields go into the answer, null for none.
    static const stDef_Adapter *s_F_p_MatchAdapter(const stDef_NetInfo &vl_stInfo);
    // Turns a filled answer into the one for the ORBX camera search's probe.
    static void s_S_MarkDriverAnswer(BYTE *pl_pAnswer);
    static void s_S_FillAnswer(BYTE *pl_pOut, const stDef_NetInfo &vl_stInfo, const QString &vl_sHostName,
                               int vl_nHttpPort, uint64_t vl_nQorv);

private:
    // vl_nLocalNet: our address the request reached, network order (0: none known).
    void m_S_Answer(const BYTE *pl_pAnswer, uint32_t vl_nTo, uint16_t vl_nPort, int vl_nIfIndex, uint32_t vl_nLocalNet);
    void m_S_Rest();

    CEnvObj *vm_pEnv = nullptr;
    int vm_fd = -1;
    int vm_nPort = 0;
    std::atomic<bool> vm_bBound{false};
    std::atomic<bool> vm_bStop{false};
    // Wakes a worker without a socket when the responder closes.
    std::mutex vm_csStop;
    std::condition_variable vm_cvStop;
};
