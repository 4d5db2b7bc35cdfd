// GetObject: one of the two installer files of the www folder, without credentials.
#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <cstdio>
#include <vector>

using namespace CgiCommon;

namespace
{
    // 1 when the whole file was sent, else 0.
    int g_S_GetPath(CWebContext *ctx, const std::string &value)
    {
        // The query value only selects one of two fixed names and never becomes part of the path.
        // Another value returns 0 before anything is sent.
        const char *name = value == "vcredist12" ? "vcredist12.exe" : value == "vcredist13" ? "vcredist13.exe" : nullptr;
        if (!name)
            return 0;
        const std::string path = s_F_s_Narrow(s_F_p_Env()->m_F_s_GetApFolder()) + "www/" + name;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
        {
            CSFunc::s_S_Debug("g_S_GetPath FILE fopen Error");
            return 0;
        }
        // The size is needed before the first byte goes out, because Content-Length stands in the
        // header. The second seek goes back to the start; without it the loop would find nothing
        // to read.
        fseeko(f, 0, SEEK_END);
        const long long size = ftello(f);
        fseeko(f, 0, SEEK_SET);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                 "\r\nContent-Type: application/x-msdownload; name=" + name +
                                 "\r\nContent-Disposition: attachment; filename=" + name + "\r\n\r\n";
        if (!ctx->m_F_b_Send(head))
        {
            CSFunc::s_S_Debug("ReadAndOutputFile Send HttpHeader Error.");
            fclose(f);
            return 0;
        }
        // The file goes out in pieces, so memory use does not grow with its size: 250000 bytes are
        // sent as 102400, 102400 and 45200.
        std::vector<char> chunk(102400);
        long long sent = 0;
        while (sent < size)
        {
            const size_t n = fread(chunk.data(), 1, chunk.size(), f);
            // Nothing read before size is reached means a read error or a file that became
            // shorter. Leaving here prevents an endless loop, and the final comparison then gives
            // 0.
            if (n == 0)
                break;
            if (!ctx->m_F_b_Send(std::string(chunk.data(), n)))
            {
                CSFunc::s_S_Debug("ReadAndOutputFile Send HttpContent Error.");
                fclose(f);
                return 0;
            }
            sent += (long long)n;
        }
        fclose(f);
        return sent == size ? 1 : 0;
    }
}

int g_F_n_Cgi_GetObject(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string path = s_F_s_Query(pl_pCtx, "path");
    return path != "Error" && g_S_GetPath(pl_pCtx, path) == 1 ? vs_nDone : vs_nNothing;
}
