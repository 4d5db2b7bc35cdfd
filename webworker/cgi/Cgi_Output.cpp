// output: the wanted state of a digital output of a camera or an I/O module. No answer.
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_ExternalIOInfo.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

using namespace CgiCommon;

namespace
{
    // Output number and state of "n:state"; false when malformed or n is out of range.
    bool Action(const std::string &action, int maxOutput, int &n, int &state)
    {
        const size_t colon = action.find(':');
        if (colon == std::string::npos)
            return false;
        n = s_F_n_Ranged(action.substr(0, colon), 0, maxOutput, false);
        state = action.substr(colon + 1) == "/" ? 1 : 0;
        return n >= 0;
    }
}

int g_F_n_Cgi_Output(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string action = s_F_s_Query(pl_pCtx, "action");
    if (action == "Error")
        return vs_nNothing;
    int n = -1, state = 0;
    if (const std::string camera = s_F_s_Query(pl_pCtx, "camera"); camera != "Error")
    {
        const int cam = s_F_n_Ranged(camera, 0, 63, false);
        nsBase::stDef_DeviceInfo *dev = cam >= 0 && pl_pCtx->m_F_b_MayView(cam) ? s_F_p_DeviceBlock(cam) : nullptr;
        if (!dev || !Action(action, 4, n, state))
            return 1;
        dev->chInfo[0].nWantDO[n].Store(state);
        return vs_nDone;
    }
    if (const std::string module = s_F_s_Query(pl_pCtx, "externalio"); module != "Error")
    {
        const int m = s_F_n_Ranged(module, 0, 99, false);
        nsBase::stDef_ExternalIOInfo *io = m >= 0 ? s_F_p_IOBlock(m) : nullptr;
        if (!io || !Action(action, nsBase::QX_EXTIO_POINTS - 1, n, state))
            return 1;
        io->nDOWant[n].Store(state);
        return vs_nDone;
    }
    return 1;
}
