// Authentication headers from peers: a camera's or server's challenges (client side) and a
// client's Authorization value (server side).

#include "base/net/CHttpAuth.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::vector<CHttpAuth::stDef_Params> challenges;
    CHttpAuth::s_F_b_ParseChallenges(text, challenges);
    CHttpAuth::s_F_v_HeaderValues(text, "WWW-Authenticate");

    // Whatever the challenge, an answer is one header line, and this server side accepts it.
    CHttpAuth client;
    if (client.m_F_b_TakeChallenge(text))
    {
        const std::string line = client.m_F_s_Authorization("user", "pass word", "GET", "/cgi-bin/a?b=1");
        if (!line.empty())
        {
            if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0 ||
                line.find_first_of("\r\n") != line.size() - 2 || line.compare(0, 15, "Authorization: ") != 0)
                std::abort();
            CHttpAuth::stDef_Credentials cred;
            if (!CHttpAuth::s_F_b_ParseAuthorization(line.substr(15, line.size() - 17), cred) ||
                !CHttpAuth::s_F_b_Verify(cred, "pass word", "GET", "/cgi-bin/a?b=1", client.m_F_s_Realm(),
                                         client.m_F_s_Nonce()))
                std::abort();
        }
    }

    CHttpAuth::stDef_Credentials cred;
    if (CHttpAuth::s_F_b_ParseAuthorization(text, cred))
        CHttpAuth::s_F_b_Verify(cred, "pass", "GET", "/x", "realm", "nonce");
    return 0;
}
