#include "services/rtsp/CStreamName.h"

#include <cctype>
#include <cstdlib>

namespace
{
    // A rate after its key, up to "&" or the end; 0 when it does not begin with a number.
    double Rate(const std::string &upper, const std::string &orig, const char *key)
    {
        const size_t at = upper.find(key);
        if (at == std::string::npos)
            return 1.0;
        const size_t from = at + std::char_traits<char>::length(key);
        const size_t amp = orig.find('&', from);
        const std::string text = orig.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        const double v = std::strtod(text.c_str(), nullptr);
        return (v < -4.0 || v > 16.0) ? 1.0 : v;
    }

    int64_t Seconds(const std::string &upper, const char *key)
    {
        const size_t at = upper.find(key);
        if (at == std::string::npos)
            return 0;
        const std::string text = upper.substr(at + std::char_traits<char>::length(key), 10);
        return std::strtoll(text.c_str(), nullptr, 10);
    }
}

CStreamName CStreamName::s_F_o_Parse(const std::string &vl_sName)
{
    CStreamName n;
    n.sName = vl_sName;
    std::string upper = vl_sName;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));

    // The first "CH" with a number after it: a name with no number there ("/archive",
    // "/search") names no channel, rather than channel 0.
    for (size_t ch = upper.find("CH"); ch != std::string::npos; ch = upper.find("CH", ch + 1))
    {
        // strtol's rules: leading blanks and a sign, up to the first non-digit; clamp far
        // out-of-range values so that they stay out of range.
        const char *from = upper.c_str() + ch + 2;
        char *end = nullptr;
        const long v = std::strtol(from, &end, 10);
        if (end == from)
            continue;
        n.bHasChannel = true;
        n.nChannel = v > 100000 ? 100000 : v < -100000 ? -100000 : int(v);
        n.nStream = (ch > 0 && upper[ch - 1] == 'S') ? 1 : 0;
        break;
    }
    const size_t replay = upper.find("REPLAY=");
    n.bPlayback = replay != std::string::npos && replay + 7 < upper.size() && upper[replay + 7] == '1';
    n.nStart = Seconds(upper, "START=");
    n.nEnd = Seconds(upper, "END=");
    n.dScale = Rate(upper, vl_sName, "SCALE=");
    n.dSpeed = Rate(upper, vl_sName, "SPEED=");
    n.bAudioRequest = vl_sName.find("audio=1") != std::string::npos;
    return n;
}

bool CStreamName::m_F_b_AudioWanted() const
{
    return bAudioRequest && sName.find("scale") == std::string::npos && sName.find("speed=") == std::string::npos;
}
