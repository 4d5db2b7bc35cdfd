#pragma once

#include <cstdint>
#include <string>

// What a client asks for in the path of an RTSP URL (query included), read by one set of
// rules wherever a stream name is read. Markers are found in the upper-cased name, so any
// letter case works, except "audio=1", which is case-sensitive.
struct CStreamName
{
    std::string sName;     // as received
    bool bHasChannel = false; // a "CH" with a number after it was found
    int nChannel = 0;      // the number after that "CH" (atoi rules, so possibly negative)
    int nStream = 0;       // 1 (sub stream) when "S" comes right before that "CH"
    bool bPlayback = false; // "REPLAY=1"
    int64_t nStart = 0;    // "START=": 10 characters, seconds since 1970 UTC
    int64_t nEnd = 0;      // "END=": the same
    double dScale = 1.0;   // "SCALE=" up to "&": -4..16, else 1.0
    double dSpeed = 1.0;   // "SPEED=": the same
    bool bAudioRequest = false; // "audio=1" as received

    static constexpr int vs_nMaxChannel = 64;

    static CStreamName s_F_o_Parse(const std::string &vl_sName);

    // A channel 0..64 was named: the name may be served.
    bool m_F_b_Served() const { return bHasChannel && nChannel >= 0 && nChannel <= vs_nMaxChannel; }
    // Playback names without a start or an end stream live.
    bool m_F_b_Live() const { return !bPlayback || nStart == 0 || nEnd == 0; }
    // The name asks for audio and names neither "scale" nor "speed=" (lower case, as received).
    bool m_F_b_AudioWanted() const;
};
