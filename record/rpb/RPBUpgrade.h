#pragma once

// The HTTP step in front of a remote-playback connection: the client asks
// "GET /RemotePlayback HTTP/1.1" with "Upgrade: RemotePlayback" and its Authorization, the
// worker answers "HTTP/1.1 101 Switching Protocols" and packages follow. Both sides read
// the head byte by byte so that nothing after it is taken from the connection.

#include <string>

namespace RPBUpgrade
{
    inline constexpr const char *vs_szPath = "/RemotePlayback";
    inline constexpr const char *vs_szSwitching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: RemotePlayback\r\n"
                                                  "Connection: Upgrade\r\n\r\n";
    inline constexpr size_t vs_nMaxHead = 8192;

    // Reads one message head up to and including its blank line; false on time-out, close,
    // or a head above vs_nMaxHead.
    bool s_F_b_ReadHead(int vl_fd, std::string &vl_sHead, int vl_nTimeOutMs);
    bool s_F_b_WriteAll(int vl_fd, const std::string &vl_sData, int vl_nTimeOutMs);
    // The request of the client, with its Authorization line (may be empty).
    std::string s_F_s_Request(const std::string &vl_sHost, const std::string &vl_sAuthLine);
    // The status code of an answer head, 0 when it is not one.
    int s_F_n_Status(const std::string &vl_sHead);
}
