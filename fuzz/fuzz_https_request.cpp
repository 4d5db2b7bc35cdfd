// Bytes a page sends the HTTPS service: request heads (route, query values, headers, the
// login cookie, Basic credentials, the file path), chunked talk bodies, and login and search
// bodies.

#include "services/https/CHttpsHead.h"
#include "services/https/CHttpsServer.h"
#include "services/https/CLoginTokens.h"
#include "services/https/CTaskControlTransmitAudio.h"
#include "services/https/CTaskDataAccess.h"
#include "services/https/CTaskDataJsonEventSearch.h"
#include "services/https/CTaskFile.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);

    CHttpsHead::s_F_o_QueryInt(text, "id");
    CHttpsHead::s_F_o_Query(text, "action");
    CHttpsHead::s_F_o_Header(text, "Content-Length");
    CHttpsHead::s_F_s_SessionCookie(text);
    CHttpsServer::s_F_b_KeepAlive(text);
    static CLoginTokens tokens;
    static stDef_HttpsConfig config = [] {
        stDef_HttpsConfig c;
        c.sProgramFolder = "/nonexistent/";
        c.jUsers["User"]["U000"]["UID"] = "web";
        c.jUsers["User"]["U000"]["PWD"] = "pw";
        c.jUsers["User"]["U000"]["Enable"] = true;
        c.jUsers["User"]["U000"]["Privilege"] = "1111111111111";
        return c;
    }();
    CHttpsServer::s_F_s_Authenticate(text, config, tokens);
    if (const auto path = CHttpsHead::s_F_o_Path(text, "GET"))
    {
        const std::string file = CTaskFile::s_F_s_Resolve(config, std::string(*path));
        if (!file.empty())
            std::abort(); // nothing exists under the folder
    }

    std::string body = text, chunk;
    bool last = false;
    for (int i = 0; i < 10000; ++i)
    {
        const int r = CTaskControlTransmitAudio::s_F_n_TakeChunk(body, chunk, last);
        if (r <= 0 || last)
            break;
        if (chunk.size() > CTaskControlTransmitAudio::vs_nMaxChunk)
            std::abort();
    }
    // Login and search bodies as they came; the reader's limits are tested just past them in
    // the service's tests (HttpsBodyLimits), so every input here runs at full speed.
    std::string uid, pwd;
    CTaskDataAccess::s_F_n_ReadCredentials(text, uid, pwd);
    CTaskDataJsonEventSearch::s_F_j_Search("/nonexistent", text, nullptr);
    return 0;
}
