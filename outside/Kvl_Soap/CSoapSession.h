#pragma once

#include <functional>
#include <string>

struct soap;

// One gSOAP client context for one ONVIF call: made with the time-outs, the input limits, our
// User-Agent and the HTTP digest plug-in; cleaned and freed with the object. A call that the
// device answers with HTTP 401 is sent once more with digest credentials from its challenge.
class CSoapSession
{
public:
    // Time-outs of connect, send, receive and accept in seconds.
    explicit CSoapSession(int vl_nTimeOutSec);
    ~CSoapSession();
    CSoapSession(const CSoapSession &) = delete;
    CSoapSession &operator=(const CSoapSession &) = delete;

    struct soap *m_F_p_Soap() const { return vm_pSoap; }

    // Runs pl_call (a soap_call_... on this context); on 401 saves digest credentials from
    // the challenge's realm and runs it once more. SOAP_OK (0) on success, else the error;
    // false without a context.
    bool m_F_b_Call(const std::string &vl_sUser, const std::string &vl_sPass,
                    const std::function<int(struct soap *)> &pl_call);

    // Namespace table, time-outs, limits on what a device may send, and the User-Agent.
    static void s_S_InitSoap(struct soap *pl_pSoap, int vl_nTimeOutSec);
    // Frees what the last call deserialised and ends the connection.
    static void s_S_ClearSoap(struct soap *pl_pSoap);

    // The User-Agent value of every request.
    static constexpr const char *vs_szUserAgent = "Velmorant";
    // Largest answer read, and largest text in it.
    static constexpr unsigned long vs_nMaxAnswer = 1024 * 1024;
    static constexpr long vs_nMaxText = 64 * 1024;

private:
    struct soap *vm_pSoap = nullptr;
};
