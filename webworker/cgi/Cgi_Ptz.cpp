// ptz: camera moves, lenses, presets and tours through the driver's command operation.
#include "global/device/CDevice_Base.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"
#include "webworker/cgi/CgiDrivers.h"

using namespace CgiCommon;

namespace
{
    // A camera without the user's grant is treated as a missing one: nothing is done.
    struct Ptz
    {
        long long camera;
        bool granted;
        void operator()(int code, uint64_t speed, int64_t arg) const
        {
            if (CDevice_Base *dev = granted ? CgiDrivers::s_F_p_Get(camera) : nullptr)
                dev->m_S_ExecCommand(code, speed, arg, false, -1, -1);
        }
    };

    int Move(const std::string &v)
    {
        static const char *const names[] = {"upleft", "up", "upright", "left", "right", "downleft", "down", "downright", "home"};
        for (int i = 0; i < 9; ++i)
            if (v == names[i])
                return i;
        if (v == "irisup")
            return 12;
        if (v == "irisdown")
            return 13;
        if (v == "focusup")
            return 15;
        if (v == "focusdown")
            return 16;
        return -1;
    }
}

int g_F_n_Cgi_Ptz(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    CgiDrivers::s_S_Rebuild(s_F_p_System(pl_pCtx));
    auto q = [&](const char *key) { return s_F_s_Query(pl_pCtx, key); };
    const long long camera = s_F_n_Atoi(q("camera"));
    const Ptz ptz{camera, pl_pCtx->m_F_b_MayView(camera)};
    const uint64_t speed = uint64_t(int64_t(int(s_F_n_Atoi(q("speed")))));
    if (const std::string move = q("move"); move != "Error")
    {
        const int code = Move(move);
        if (code >= 0)
            ptz(code, code >= 12 ? 0 : speed, 0);
    }
    if (const std::string v = q("rzoom"); v == "1" || v == "-1")
        ptz(v == "1" ? 18 : 19, speed, 0);
    if (q("autofocus") == "on")
        ptz(17, 1, 0);
    if (q("autoiris") == "on")
        ptz(14, 1, 0);
    if (const std::string v = q("autopan"); v == "on" || v == "off")
        ptz(v == "on" ? 20 : 21, speed, 0);
    if (const std::string v = q("gotoserverpresetno"); v != "Error")
        ptz(23, uint64_t(int64_t(int(s_F_n_Atoi(v)))), 0);
    if (const std::string num = q("tournum"); num != "Error")
    {
        const std::string tour = q("tour");
        if (tour == "on" || tour == "off")
            ptz(tour == "on" ? 10 : 11, uint64_t(int64_t(int(s_F_n_Atoi(num)))), 0);
    }
    if (const std::string v = q("continuouspantiltmove"); v != "Error")
    {
        const size_t colon = v.find(':');
        const std::string x = v.substr(0, colon), y = colon == std::string::npos ? std::string() : v.substr(colon + 1);
        if (x == "0" && y == "0")
            ptz(25, 50, 0);
        else
        {
            const uint32_t lo = uint16_t(int(s_F_n_Atoi(x))), hi = uint16_t(int(s_F_n_Atoi(y)));
            ptz(24, 50, int64_t(uint64_t((hi << 16) | lo)));
        }
    }
    return pl_pCtx->m_F_b_TextAnswer("OK") ? vs_nDone : vs_nNothing;
}
