#pragma once

#include <QString>

#include <cstdint>

// The playback control's rules that need no player window: the host taken from the page's
// address, the HTTP port, the size text, the time arguments and the audio mode. The control
// calls these; they are plain so they are tested by tables.
class CPlayerCtrlFunc
{
public:
    // The host of "scheme://host[:port]/path": an IPv6 host in square brackets comes without
    // them; a text without a "/" after the host gives an empty host.
    static QString s_F_s_HostFromURL(const QString &vl_sURL);
    // The environment keeps at most this many bytes of the host, terminator included.
    static constexpr int vs_nHostBytes = 260;
    // The host as the environment's narrow field holds it: UTF-8, cut to fit, never inside a
    // character.
    static QByteArray s_F_ba_HostField(const QString &vl_sHost);
    // The page's port, or 80 when it is below 1; 0 above 65535 (no such port: the
    // initialisation fails).
    static int s_F_n_HttpPort(long long vl_nPort);
    // "%d_%d_%d_%d" of the four sides.
    static QString s_F_s_ChangeSize(long long vl_nLeft, long long vl_nTop, long long vl_nRight, long long vl_nBottom);
    // Decimal milliseconds from the page: leading blanks skipped, digits up to the first
    // other character; no digits, or more than 64 bits hold, give 0.
    static uint64_t s_F_u64_TimeFromText(const QString &vl_sText);
    // The environment's audio mode for the page's mute flag (any non-zero value mutes).
    static int s_F_n_AudioMode(long long vl_bMute) { return vl_bMute != 0 ? 0 : 2; }
    // A method that acts only after initialisation: 0 while the main window is missing.
    template <typename T, typename F>
    static long s_F_n_WhenInit(T *pl_pMain, F &&vl_fn)
    {
        return pl_pMain ? long(vl_fn(pl_pMain)) : 0;
    }
};
