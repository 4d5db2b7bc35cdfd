/*
 * Streams input and output changes of the configured cameras as server-sent events on the
 * request's own thread. m_F_b_Run opens one shared memory block per camera, sends the response
 * head and then loops: m_F_s_Changes compares each block with the states remembered beside it, and
 * the socket wait that follows sets the pace. The remembered states start at 0, so the first round
 * reports whatever is already on. The blocks stay open after the stream ends, until m_S_Reset or
 * the next opening.
 */
#include "services/https/CTaskStateSystem.h"

#include "services/https/CHttpsConfig.h"
#include "services/https/CTlsIo.h"

#include <openssl/err.h>

#include <cstdio>

#include <poll.h>

CTaskStateSystem::~CTaskStateSystem() = default;

void CTaskStateSystem::m_S_Reset()
{
    vm_arrDev.clear();
    CTaskBase::m_S_Reset();
}

bool CTaskStateSystem::m_F_b_OpenDevices(const stDef_HttpsConfig &vl_stConfig)
{
    vm_arrDev.clear();
    const Json::Value &cams = vl_stConfig.jCameras["Camera"];
    for (auto it = cams.begin(); it != cams.end(); ++it)
    {
        auto d = std::make_unique<stDef_Device>();
        const int id = CHttpsConfig::s_F_n_DeviceId(it.name());
        // One camera without a block fails the whole call; those opened before it stay in
        // vm_arrDev until the next clear.
        if (d->shm.m_F_n_Init(id, false) <= 0 || !d->shm.m_F_p_GetData())
            return false;
        vm_arrDev.push_back(std::move(d));
    }
    return true;
}

std::string CTaskStateSystem::m_F_s_Changes()
{
    std::string lines;
    char line[96];
    for (auto &pd : vm_arrDev)
    {
        stDef_Device &d = *pd;
        const BYTE *ev = d.shm.m_F_p_GetData()->chInfo[0].byEvent;
        for (int e = 0; e < 5; ++e)
        {
            // Reduced to 0 or 1 before comparing, so a byte going from 1 to 2 is no change.
            const uint8_t in = ev[nsBase::QX_EV_DI0 + e] ? 1 : 0, out = ev[nsBase::QX_EV_DO0 + e] ? 1 : 0;
            if (in != d.arrIn[size_t(e)])
            {
                d.arrIn[size_t(e)] = in;
                std::snprintf(line, sizeof line, "{\"cam\":%d,\"type\":%d,\"id\":%d,\"state\":%d}\n",
                              d.shm.m_F_n_GetID(), 0, e, in);
                lines += line;
            }
            if (out != d.arrOut[size_t(e)])
            {
                d.arrOut[size_t(e)] = out;
                std::snprintf(line, sizeof line, "{\"cam\":%d,\"type\":%d,\"id\":%d,\"state\":%d}\n",
                              d.shm.m_F_n_GetID(), 1, e, out);
                lines += line;
            }
        }
    }
    // The additional newline makes the blank line that ends an event. Input 2 of camera 3 going on
    // gives data: {"cam":3,"type":0,"id":2,"state":1} and a blank line.
    return lines.empty() ? lines : "data: " + lines + "\n";
}

bool CTaskStateSystem::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                 const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET"))
        return *done;
    if (!m_F_b_OpenDevices(*vm_pConfig))
    {
        m_S_SendFixed(vs_sz404);
        return true;
    }
    static const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                               "Connection: keep-alive\r\n\r\n";
    if (!m_F_b_Send(head, sizeof head - 1))
    {
        m_S_SetState(vs_nStateEnd);
        return false;
    }
    for (;;)
    {
        const std::string changes = m_F_s_Changes();
        if (!changes.empty() && !m_F_b_Send(changes))
        {
            m_S_SetState(vs_nStateEnd);
            break;
        }
        // Anything from the page ends the stream; its bytes stay for the next request.
        if (SSL_pending(vm_pSsl) == 0)
        {
            // Bytes the TLS library has already decrypted don't make the socket readable, so this
            // wait is skipped while some are pending.
            const int w = CTlsIo::s_F_n_Wait(vm_nSocket, POLLIN, 100);
            if (w < 0)
            {
                m_S_SetState(vs_nStateEnd);
                break;
            }
            if (w == 0)
                continue;
        }
        char c;
        const int n = SSL_peek(vm_pSsl, &c, 1);
        if (n > 0)
        {
            m_S_SetState(vs_nStateGoOn);
            break;
        }
        // A readable socket may hold only part of a TLS record. That gives a want, not an end, and
        // the stream goes on.
        const int err = SSL_get_error(vm_pSsl, n);
        ERR_clear_error();
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
        {
            m_S_SetState(vs_nStateEnd);
            break;
        }
    }
    return m_F_n_GetState() > 0;
}
