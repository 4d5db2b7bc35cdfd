/*
 * Wraps one gSOAP context: the constructor sets its limits and hooks, m_F_b_Call runs a request on
 * it, and the destructor clears and frees it. Outgoing headers pass through PostHeader, which
 * swaps in our User-Agent and hands on to the writer kept in a process-wide pointer. If set-up
 * fails the context is null, and m_F_b_Call then returns false.
 */
#include "outside/Kvl_Soap/CSoapSession.h"

#include "soapH.h"
#include "httpda.h"

// The namespace table of the bindings; gSOAP's library reads it by this global name.
#include "Device.nsmap"

#include <atomic>
#include <cstring>

namespace
{
    using PostHeaderFn = int (*)(struct soap *, const char *, const char *);
    // gSOAP's own header writer; the same for every context.
    std::atomic<PostHeaderFn> g_fnPostHeader{nullptr};

    int PostHeader(struct soap *soap, const char *key, const char *val)
    {
        if (key && val && std::strcmp(key, "User-Agent") == 0)
            val = CSoapSession::vs_szUserAgent;
        PostHeaderFn next = g_fnPostHeader.load();
        return next ? next(soap, key, val) : SOAP_OK;
    }
}

CSoapSession::CSoapSession(int vl_nTimeOutSec)
{
    vm_pSoap = soap_new();
    if (!vm_pSoap)
        return;
    s_S_InitSoap(vm_pSoap, vl_nTimeOutSec);
    if (soap_register_plugin(vm_pSoap, http_da) != SOAP_OK)
    {
        soap_free(vm_pSoap);
        vm_pSoap = nullptr;
    }
}

CSoapSession::~CSoapSession()
{
    if (!vm_pSoap)
        return;
    s_S_ClearSoap(vm_pSoap);
    soap_free(vm_pSoap); // ends the context and its plug-ins
}

void CSoapSession::s_S_InitSoap(struct soap *pl_pSoap, int vl_nTimeOutSec)
{
    soap_set_namespaces(pl_pSoap, namespaces);
    soap_set_mode(pl_pSoap, SOAP_C_UTFSTRING);
    pl_pSoap->connect_timeout = vl_nTimeOutSec;
    pl_pSoap->send_timeout = vl_nTimeOutSec;
    pl_pSoap->recv_timeout = vl_nTimeOutSec;
    pl_pSoap->accept_timeout = vl_nTimeOutSec;
    pl_pSoap->recv_maxlength = vs_nMaxAnswer;
    pl_pSoap->maxlength = vs_nMaxText;
    pl_pSoap->maxlevel = 64;
    // Caps on nesting depth and repeated elements, so that an answer cannot grow without bound
    // while it is parsed.
    pl_pSoap->maxoccurs = 4096;
    // Hooked before the digest plug-in, which then chains to us for every header.
    if (pl_pSoap->fposthdr != PostHeader)
    {
        g_fnPostHeader.store(pl_pSoap->fposthdr);
        pl_pSoap->fposthdr = PostHeader;
    }
}

void CSoapSession::s_S_ClearSoap(struct soap *pl_pSoap)
{
    // The C++ objects must be destroyed before soap_end releases the remaining managed memory.
    soap_destroy(pl_pSoap);
    soap_end(pl_pSoap);
    soap_closesock(pl_pSoap);
}

bool CSoapSession::m_F_b_Call(const std::string &vl_sUser, const std::string &vl_sPass,
                              const std::function<int(struct soap *)> &pl_call)
{
    if (!vm_pSoap)
        return false;
    // pl_call may run twice, so it must be repeatable and must not rely on state used up by the
    // first run.
    int err = pl_call(vm_pSoap);
    if (err == 401)
    {
        http_da_info info;
        http_da_save(vm_pSoap, &info, vm_pSoap->authrealm ? vm_pSoap->authrealm : "", vl_sUser.c_str(),
                     vl_sPass.c_str());
        err = pl_call(vm_pSoap);
        http_da_restore(vm_pSoap, &info);
        http_da_release(vm_pSoap, &info);
    }
    // Both the returned code and the context's own error must be clean for the call to count as a
    // success.
    return err == SOAP_OK && vm_pSoap->error == SOAP_OK;
}
