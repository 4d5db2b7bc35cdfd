/*
 * Turns a GET with "id", "do" and "state" into one write to the device's shared memory block. The
 * numbers are checked first, then the user's right, and only then is the block opened. The 200
 * answer means that the wish was stored, not that the output has switched.
 */
#include "services/https/CTaskControlDO.h"

#include "global/shm/CShmDev_QX.h"
#include "services/https/CHttpsConfig.h"
#include "services/https/CHttpsHead.h"

bool CTaskControlDO::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                               const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET"))
        return *done;
    const std::string &head = m_F_r_Head();
    const auto id = CHttpsHead::s_F_o_QueryInt(head, "id");
    const auto out = CHttpsHead::s_F_o_QueryInt(head, "do");
    const auto state = CHttpsHead::s_F_o_QueryInt(head, "state");
    // Presence is tested before the values are read. Outputs 0 to 4 pass, and the state must fit
    // the 32-bit word it is cast to below.
    if (!id || !out || !state || *id < 0 || *id >= nsBase::QX_DEV_SLOTS || *out < 0 || *out > 4 ||
        *state < INT32_MIN || *state > INT32_MAX)
    {
        m_S_SendFixed(vs_sz400);
        return true;
    }
    if (!CHttpsConfig::s_F_b_MayControl(*vm_pConfig, vm_sUser, CHttpsConfig::emDef_SystemSetting, int(*id)))
    {
        m_S_SendFixed(vs_sz401);
        return true;
    }
    CShmDev_QX dev;
    if (dev.m_F_n_Init(int(*id), false) <= 0 || !dev.m_F_p_GetData())
    {
        m_S_SendFixed(vs_sz400);
        return true;
    }
    dev.m_F_p_GetData()->chInfo[0].nWantDO[*out] = int32_t(*state);
    if (!m_F_b_Send(vs_szOK, std::char_traits<char>::length(vs_szOK)))
        m_S_SetState(vs_nStateEnd);
    return true;
}
