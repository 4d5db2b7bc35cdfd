#pragma once

#include "base/CShareMem.h"
#include "global/shm/CEncRateMeter.h"
#include "global/shm/stDef_EncRing.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// Ring of encoded video frames grouped by GOP: one writer appends, any number of readers
// follow with cursors of their own. Readers never wait for the writer and the writer never
// waits for a reader. How a reader that falls behind goes on is its lag policy (emDef_Lag):
// readers that keep video read in order, live readers skip to the newest GOP.
// The writer notifies the ring's signal (CShareMem::m_F_p_Signal) after each stored frame and
// after a reset, so an idle reader sleeps on it instead of looking again and again.
class CShmEncVideo : public CShareMem
{
public:
    using st_VideoInfo = stDef_EncVideoInfo;
    using st_GopInfo = stDef_EncGopInfo;

    static constexpr int vs_nMaxFrameOneGop = QX_ENC_MAX_FRAME_ONE_GOP;
    static constexpr int vs_nHeadSize = int(sizeof(st_VideoInfo));
    static constexpr int vs_nGopInfoSize = int(sizeof(st_GopInfo));
    static constexpr int vs_nFrameTypeKey = 4;

    struct stDef_AddFrame
    {
        bool bNewGop = false;
        int nFrameType = 0;   // 4 = key frame
        int nWidth = 0;
        int nHeight = 0;
        const BYTE *pData = nullptr;
        int nLen = 0;
        int nKeyExtra = 0;
        int nValue = 0;
        uint64_t nTm = 0;
    };

    struct stDef_FrameInfo
    {
        const nsRecord::stDef_FrameHeader *pFrame = nullptr; // payload follows the header
        int nValue = 0;
        uint64_t nDelay = 0;    // newest frame time minus this frame's time
        bool bNewestGop = false;
        BYTE byType = 0;
        int nFrameIdx = 0;
        int nGopIdx = -1;       // where the frame lies, for m_F_b_FrameIntact
        uint32_t nGopGen = 0;
        uint32_t nSize = 0;     // payload bytes when found; the frame fits its GOP's data area
        // What the reader passed over just before this frame: frames and their time. In
        // order, what the writer overwrote before the reader got to it (bOverwritten); live,
        // the GOPs skipped to reach the newest one.
        uint32_t nLostFrames = 0;
        uint64_t nLostMs = 0;
        bool bOverwritten = false;
    };

    // How a reader lags behind the writer.
    enum emDef_Lag
    {
        // Every frame the ring still holds, in order. When the writer overtakes the cursor,
        // the read goes on at the oldest whole GOP and the frame says what was lost.
        emLag_InOrder,
        // Caught up in order while the next GOP lies no more than the live bound behind the
        // newest frame; further behind, a reader that has finished its GOP goes on at the
        // newest GOP. An overtaken cursor is lost (2) and starts again at the newest GOP.
        emLag_Live,
    };
    static constexpr uint64_t vs_nLiveBoundMs = 1000;

    struct stDef_GetPeriodFrame
    {
        uint64_t nStartTm = 0;
        uint64_t nEndTm = 0;
        int nGopIdx = -1;       // out
        int nFrameIdx = 0;      // out
        uint64_t nFrameTm = 0;  // out
        const nsRecord::stDef_FrameHeader *pFrame = nullptr; // out
        uint32_t nGopGen = 0;   // out: generation of the GOP the frame was read from
        uint32_t nSize = 0;     // out: payload bytes when found
    };

    CShmEncVideo();
    virtual ~CShmEncVideo();
    CShmEncVideo(const CShmEncVideo &) = default;
    CShmEncVideo &operator=(const CShmEncVideo &) = default;

    virtual void m_S_DeleteSelf(CShmEncVideo **pl_pSelf) = 0;

    // Maps the ring with the GOP count and size set by the derived class. 1, or 0 closed.
    int m_F_n_Init(const QString &vl_sName, bool vl_bCreate);
    st_VideoInfo *m_F_p_GetData() const { return vm_pVideoInfo; }
    // The header's codec text ("H264" ...) in narrow characters, '?' for any other than
    // ASCII; empty while the ring is not open.
    std::string m_F_s_Codec() const;
    void m_S_ResetBuf();
    // Keeps the SDP's "sprop-parameter-sets" (only the list: see s_F_s_ParamSetList) and its
    // profile-level-id in the header.
    void m_S_SetSdp(const char *pl_szSdp);
    // The parameter-set list at the start of a text: up to the first character other than
    // base64 and comma (a camera's SDP goes on with "; profile-level-id=..." and the like),
    // and at most vl_nMax bytes. Writer and readers of the header's text go through it.
    static std::string s_F_s_ParamSetList(const char *pl_szText, size_t vl_nMax);

    // Writer: true when the frame was stored. The header's frame rate and bit rates follow
    // the frames stored (see CEncRateMeter).
    bool m_F_n_AddFrame(stDef_AddFrame vl_stFrame);

    // The reader's lag policy (live with vs_nLiveBoundMs until set); a bound of 0 skips to
    // the newest GOP as soon as the reader has finished a GOP that is not the newest.
    void m_S_SetLag(emDef_Lag vl_eLag, uint64_t vl_nLiveBoundMs = vs_nLiveBoundMs);
    emDef_Lag m_F_e_GetLag() const { return vm_eLag; }

    // Reader: 1 a frame, 0 nothing new yet, 2 position lost (the cursor starts again; in
    // order, only when there was no position to go on from). The frame's nLost* fields say
    // what was passed over before it. pFrame points into the ring: see m_F_b_FrameIntact.
    int m_F_n_GetFrameNext(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey);
    int m_F_n_GetFrameNewestFromI(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey);
    // As m_F_n_GetFrameNewestFromI, from the oldest GOP that began after vl_nTm instead (the
    // newest when none did).
    int m_F_n_GetFrameAfterFromI(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey, uint64_t vl_nTm);
    // -1 no usable data, 0 not yet available, 1 a frame before the end time, 2 at or after it.
    int m_F_n_GetPeriodFrame(stDef_GetPeriodFrame &pl_stReq, const stDef_GetPeriodFrame *pl_pPrev, bool vl_bFromKey);

    // Safe reads: the frame (header and payload) is copied into the caller's buffer and
    // checked after the copy; pFrame then points into that buffer. The results are those of
    // the calls above; a frame overwritten during the copy, or larger than the buffer, is
    // reported lost (2, or -1 for the period walk) and the next read starts at a key frame.
    // A buffer of m_F_n_GetGopSize() bytes holds any frame.
    int m_F_n_ReadFrameNext(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey, BYTE *pl_pBuf, int vl_nCap);
    int m_F_n_ReadPeriodFrame(stDef_GetPeriodFrame &pl_stReq, const stDef_GetPeriodFrame *pl_pPrev, bool vl_bFromKey,
                              BYTE *pl_pBuf, int vl_nCap);
    // True while the frame handed out by a read has not been overwritten; call it after the
    // last access to the frame's bytes in the ring.
    bool m_F_b_FrameIntact(const stDef_FrameInfo &pl_stInfo) const;
    bool m_F_b_FrameIntact(const stDef_GetPeriodFrame &pl_stReq) const;

    int m_F_n_GetGopCount() const { return vm_nGopCount; }
    int m_F_n_GetGopSize() const { return vm_nOneGopSize; }
    // Mapping size for a GOP count and size.
    static int s_F_n_MapSize(int vl_nGopCount, int vl_nGopSize);

protected:
    int vm_nGopCount = 0;
    int vm_nOneGopSize = 0;

private:
    struct GopSnap
    {
        int nCount = 0;
        int nUsed = 0;
        int nKey = -1;
        uint64_t nTm = 0;
        uint32_t nGen = 0;
    };

    bool m_F_b_ValidGop(int g) const { return g >= 0 && g < vm_nGopCount; }
    bool m_F_b_Snap(int g, GopSnap &s) const;
    void m_S_BeginChange(st_GopInfo &gop, uint32_t &seq, bool vl_bReuse);
    bool m_F_b_GenIs(int g, uint32_t vl_nGen) const;
    // Copies a frame handed out by a read (GOP, header, payload size when found) into the
    // caller's buffer, never reading outside the GOP's data area: its size, 0 when it does
    // not fit the buffer, -1 when its header changed since it was found.
    int m_F_n_CopyOut(int g, const nsRecord::stDef_FrameHeader *pl_pFrame, uint32_t vl_nSize, BYTE *pl_pBuf,
                      int vl_nCap) const;
    void m_S_EndChange(st_GopInfo &gop, uint32_t seq);
    // The frame header at an offset of a GOP's data area, null when it would not fit; its
    // time and payload size as read.
    const nsRecord::stDef_FrameHeader *m_F_p_Frame(int g, int vl_nIdx, uint64_t *pl_nTm,
                                                   uint32_t *pl_nSize = nullptr) const;
    void m_S_ResetCursor();
    // In order: the cursor was overtaken; goes on at the oldest whole GOP that began after
    // the last frame handed on. False when there is none (yet).
    bool m_F_b_SeekOldest();
    int m_F_n_GetFrameNextOnce(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey);
    uint64_t m_F_n_Step() const;

    st_VideoInfo *vm_pVideoInfo = nullptr;
    st_GopInfo *vm_pGopInfo = nullptr;
    std::vector<BYTE *> vm_pGopData;
    bool vm_bOverflow = false;
    CEncRateMeter vm_objRate;     // writer's figures

    // reader cursor
    int vm_nCurGop = -1;
    int vm_nCurFrame = 0;
    uint64_t vm_nCurGopKeyTm = 0;
    uint32_t vm_nCurGopGen = 0;
    bool vm_bNeedKey = false;     // a frame was lost: the next one handed on is a key frame
    emDef_Lag vm_eLag = emLag_Live;
    uint64_t vm_nLiveBoundMs = vs_nLiveBoundMs;
    uint64_t vm_nLastTm = 0;      // time of the frame handed on last; 0 without a position
    uint64_t vm_nLastStep = 0;    // the step between the last two frames handed on in order
    bool vm_bPassed = false;      // frames were passed over before the next one handed on
    bool vm_bPassedOverwritten = false;
};
