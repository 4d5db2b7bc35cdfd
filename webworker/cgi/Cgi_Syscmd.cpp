// syscmd: shutdown and restart requests to the system manager, and the stored-password test.
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/stDef_SystemInfo.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

using namespace CgiCommon;

int g_F_n_Cgi_Syscmd(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string type = s_F_s_Query(pl_pCtx, "type");
    if (type == "action")
    {
        stDef_SystemInfo *shm = s_F_p_SystemBlock();
        const std::string command = s_F_s_Query(pl_pCtx, "command");
        const long long wait = s_F_n_Atoi(s_F_s_Query(pl_pCtx, "waitttm"));
        if (shm && !command.empty())
        {
            if (wait == 0)
                shm->byAtOnce = 1;
            else if (wait > 0)
                shm->qwDelaySec.Store(uint64_t(wait));
        }
        const bool known = command == "shutdown" || command == "restart";
        if (shm && command == "shutdown")
            shm->byShutdown = 1;
        else if (shm && command == "restart")
            shm->byRestart = 1;
        return pl_pCtx->m_F_b_TextAnswer(known && shm ? "ok" : "fail") ? vs_nDone : vs_nNothing;
    }
    if (type == "pwd")
    {
        const long long n = s_F_n_Atoi(s_F_s_Query(pl_pCtx, "cameraid"));
        QString plain;
        if (n >= 0 && n < 1000 && pl_pCtx->m_F_b_MayView(n))
        {
            const QString pwd = s_F_p_System(pl_pCtx)->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d", int(n)),
                                                                      QStringLiteral("PWD"));
            plain = pwd.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Decrypt(pwd);
        }
        // Only the absence of a password is told, never the password.
        if (plain.isEmpty())
            return pl_pCtx->m_F_b_TextAnswer("None") ? vs_nDone : vs_nNothing;
        return vs_nNothing;
    }
    return vs_nNothing;
}
