// CHT: disk sizes and the connection state of all cameras as text lines.
#include "global/shm/stDef_SystemInfo.h"
#include "webworker/cgi/CGetStatus.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

using namespace CgiCommon;

// Needs a non-null context. A missing system block prints sizes of 0.00GB instead of failing, and
// the net-state line is built without a CGetStatus object. The result is 5 if the text answer
// succeeds, otherwise 0.
int g_F_n_Cgi_CHT(CWebContext *pl_pCtx)
{
    const stDef_SystemInfo *shm = s_F_p_SystemBlock();
    const uint64_t total = shm ? shm->qwTotalMB.Load() : 0, spare = shm ? shm->qwSpareMB.Load() : 0,
                   freeMB = shm ? shm->qwFreeMB.Load() : 0;
    std::string text = "Local.Status.DiskSize=" + s_F_s_GB(spare) + "GB / " + s_F_s_GB(total) + "GB\r\n";
    text += "Local.Status.FreeSize=" + s_F_s_GB(freeMB) + "GB\r\n";
    text += CGetStatus::s_F_s_NetStateLine();
    return pl_pCtx->m_F_b_TextAnswer(text) ? vs_nDone : vs_nNothing;
}
