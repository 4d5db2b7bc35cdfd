/*
 * Starts one camera move from five numbers in a GET query. The run checks the numbers, the camera
 * and the user's right before it hands the move to the sender, which the task owns. Both reset and
 * destruction stop the sender, so it does not outlast the task.
 */
#include "services/https/CTaskControlPTZ.h"

#include "services/https/CHttpsConfig.h"
#include "services/https/CHttpsHead.h"

#include <climits>

CTaskControlPTZ::~CTaskControlPTZ() { vm_objSender.m_S_Stop(); }

void CTaskControlPTZ::m_S_Reset()
{
    vm_objSender.m_S_Stop();
    CTaskBase::m_S_Reset();
}

bool CTaskControlPTZ::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET"))
        return *done;
    const std::string &head = m_F_r_Head();
    int v[5];
    const char *keys[5] = {"id", "action", "value1", "value2", "speed"};
    for (int i = 0; i < 5; ++i)
    {
        const auto n = CHttpsHead::s_F_o_QueryInt(head, keys[i]);
        // A missing number is refused like one out of range. The limit is 2147483, so an accepted
        // value still fits an int after multiplying by 1000.
        if (!n || *n < INT_MIN / 1000 || *n > INT_MAX / 1000)
        {
            m_S_SendFixed(vs_sz400);
            return true;
        }
        v[i] = int(*n);
    }
    const Json::Value *cam = CHttpsConfig::s_F_p_Camera(*vm_pConfig, v[0]);
    if (!cam)
    {
        m_S_SendFixed(vs_sz400);
        return true;
    }
    if (!CHttpsConfig::s_F_b_MayControl(*vm_pConfig, vm_sUser, CHttpsConfig::emDef_PTZControl, v[0]))
    {
        m_S_SendFixed(vs_sz401);
        return true;
    }
    vm_objSender.m_S_Start((*cam)["IP"].asString(), vm_pConfig->nOnvifPort, (*cam)["UID"].asString(),
                           (*cam)["PWD"].asString(), v[1], v[2], v[3], v[4], 500);
    // Sent directly, since m_S_SendFixed would set the state to 0 and end the connection even
    // after a success.
    if (!m_F_b_Send(vs_szOK, std::char_traits<char>::length(vs_szOK)))
        m_S_SetState(vs_nStateEnd);
    return true;
}
