#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

typedef struct _GSocket GSocket;

// The request-head limits for every message of an RTSP client connection after the first
// (which the server's accept handler reads itself): a head longer than vs_nMaxHead bytes is
// answered 400 and the connection closed at once; a head not whole vs_nHeadMs after its
// first byte closes the connection. Interleaved data ("$", channel, 16-bit length) and
// bodies (by their Content-Length) pass unlooked at; a body announced over 1 MB is refused
// as an oversized head.
// The halves of an RTSP-over-HTTP tunnel keep the same limits: the POST half's Base64 text
// is decoded (as the server decodes it) and its RTSP messages tracked; a GET half whose
// POST (the one with its "x-sessioncookie") has not come vs_nHeadMs after it is closed.
namespace CRtspHeadGuard
{
    enum emDef_Mode
    {
        emVal_Direct,
        emVal_TunnelPost,
        emVal_TunnelGet,
    };
    // Whether a tunnel's POST has come for its GET half.
    struct stDef_Pairing;

    inline constexpr size_t vs_nMaxHead = 65536;
    inline constexpr int vs_nHeadMs = 10000;

    // Follows the message framing of the bytes a client sends.
    class CTracker
    {
    public:
        enum emDef_Result
        {
            emVal_Ok,
            emVal_TooLarge,
            emVal_TooSlow,
        };
        // vl_sFirstHead: the connection's first request head, read already; its body (by
        // Content-Length) is skipped first.
        explicit CTracker(const std::string &vl_sFirstHead, size_t vl_nMaxHead = vs_nMaxHead,
                          int vl_nHeadMs = vs_nHeadMs);
        // A tunnel half after its HTTP head, made at vl_nNowMs; a GET half waits for
        // vl_pPairing to be set.
        CTracker(emDef_Mode vl_eMode, std::shared_ptr<stDef_Pairing> vl_pPairing, int64_t vl_nNowMs,
                 size_t vl_nMaxHead = vs_nMaxHead, int vl_nHeadMs = vs_nHeadMs);
        // Takes bytes received at vl_nNowMs (any steady origin).
        emDef_Result m_F_e_Feed(const char *pl_pData, size_t vl_nLen, int64_t vl_nNowMs);
        // emVal_TooSlow once a head has been open too long.
        emDef_Result m_F_e_Check(int64_t vl_nNowMs) const;

        // The Content-Length of a head; 0 without one or when it is no plain number.
        static uint64_t s_F_n_ContentLength(const std::string &vl_sHead);

        emDef_Mode m_F_e_Mode() const { return vm_eMode; }

    private:
        emDef_Result m_F_e_FeedRtsp(const char *pl_pData, size_t vl_nLen, int64_t vl_nNowMs);

        enum emDef_State
        {
            emVal_Start,
            emVal_DataHead,
            emVal_Head,
            emVal_Skip,
        };
        size_t vm_nMaxHead;
        int vm_nHeadMs;
        emDef_State vm_eState = emVal_Start;
        std::string vm_sHead;    // the open head, or the interleaved header bytes
        uint64_t vm_nSkip = 0;   // body or data bytes still to pass
        int64_t vm_nHeadSince = 0;
        bool vm_bRefused = false; // a head or body over its limit was seen
        emDef_Mode vm_eMode = emVal_Direct;
        std::shared_ptr<stDef_Pairing> vm_pPairing;
        int64_t vm_nMadeAt = 0;
        int vm_nB64State = 0; // the server's Base64 decoding state of a POST half
        unsigned vm_nB64Save = 0;
    };

    // The pairing of a GET half with the tunnel cookie of its head (none without one).
    std::shared_ptr<stDef_Pairing> s_F_p_AwaitPost(const std::string &vl_sGetHead);
    // A POST half's head: marks its GET half paired.
    void s_S_PostCame(const std::string &vl_sPostHead);
    // The "x-sessioncookie" of a tunnel half's head; empty without one.
    std::string s_F_s_Cookie(const std::string &vl_sHead);

    // Marks a connected client socket, before the RTSP server makes its connection of it,
    // so that the connection reads through a CTracker started after vl_sFirstHead (a
    // tunnel half's by its HTTP request line).
    void s_S_Guard(GSocket *pl_pSocket, const std::string &vl_sFirstHead);
}
