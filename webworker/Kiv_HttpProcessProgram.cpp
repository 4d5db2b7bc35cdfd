// The HTTP worker: serves the one connection named by its argument and ends.
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "webworker/CHttpWorker.h"
#include "webworker/websetup/CWebSetupChannel.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "C.UTF-8");
    long long fd = -1;
    if (argc == 2)
    {
        char *end = nullptr;
        const long long v = strtoll(argv[1], &end, 10);
        if (end && *end == 0 && end != argv[1] && v >= 0 && v <= 0x7fffffff)
            fd = v;
    }
    CHttpWorker::s_S_SetWebSocketHandler(
        [](CEnvObj *pl_pEnv, CStdSocket *pl_pSocket, const CHttpRequest::stDef_Head &vl_stHead) {
            CWebSetupChannel::s_S_Run(pl_pEnv, pl_pSocket, vl_stHead);
        });
    CHttpWorker worker(&CAppEnv::vs_objEnv, fd);
    worker.m_S_Run();
    return 0;
}
