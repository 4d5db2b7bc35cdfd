#pragma once

#include "global/shm/CShmEncVideo.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CEnvObj;
class CShmEncVideo_QX;
class CShmDecVideo_QX;
class CVDecBase;
class CScaleYV12;

// One decoded stream: its encoded ring read with a cursor of its own, its decoder and the
// decoded-picture block it writes. Only the worker whose list holds the job decodes it; the
// scan changes its expiry. A picture larger than the stream's limit (a fisheye camera's sub
// stream) is decoded apart and scaled down into the block, its shape kept; one beyond the
// main stream's limit is skipped. Either is said once per size on the debug output.
class CDecParam
{
public:
    static constexpr uint32_t vs_nLimitMain = 13045312; // bytes the decoder may write, stream 0
    static constexpr uint32_t vs_nLimitSub = 1638400;   // stream 1
    static constexpr uint64_t vs_nBehindMs = 2000;      // a frame this far behind restarts the job

    // Results of m_F_n_DecodeStep.
    enum emDef_Step
    {
        QX_STEP_NONE = 0,   // nothing decoded
        QX_STEP_FRAME = 1,  // one frame went to the decoder
        QX_STEP_RETIRE = 2, // the ring's codec changed: the job must end
    };

    CDecParam();
    virtual ~CDecParam();
    CDecParam(const CDecParam &) = delete;
    CDecParam &operator=(const CDecParam &) = delete;

    // Opens the ring (never created) and the block (created and reset), picks the decoder by
    // the ring's codec and writes the fisheye record. false when any of it fails.
    bool m_F_b_InitDecode(CEnvObj *pl_pEnv, int vl_nDev, int vl_nCh, int vl_nStream);
    // One read and decode. pl_pBuf (vl_nCap bytes) receives the frame copied out of the ring.
    int m_F_n_DecodeStep(BYTE *pl_pBuf, int vl_nCap);
    // Zeroes the block and sets an empty YV12 record, so that viewers show no picture.
    void m_S_ResetBlock();
    // Bytes of the largest frame the ring can hold (the reader's buffer size).
    int m_F_n_FrameCap() const;

    bool m_F_b_Is(int vl_nDev, int vl_nCh, int vl_nStream) const
    {
        return vm_nDev == vl_nDev && vm_nCh == vl_nCh && vm_nStream == vl_nStream;
    }

    int vm_nDev = -1;
    int vm_nCh = -1;
    int vm_nStream = -1;
    uint32_t vm_nOutLimit = 0;
    CShmEncVideo_QX *vm_pEnc = nullptr;
    CShmDecVideo_QX *vm_pDec = nullptr;
    CVDecBase *vm_pDecoder = nullptr;
    std::atomic<uint64_t> vm_nExpiry{0};
    char vm_szCodec[16] = {};
    bool vm_bRestart = true;
    uint64_t vm_nLastDecodeUs = 0;

    // Counters for diagnostics and tests (worker writes, anyone reads).
    std::atomic<uint64_t> vm_nFrames{0};   // frames handed to the decoder
    std::atomic<uint64_t> vm_nRestarts{0}; // reads that started again at the newest key frame
    std::atomic<uint64_t> vm_nLastKeyTm{0}; // time of the last key frame handed to the decoder

private:
    // The ring's codec text, narrowed.
    void m_S_RingCodec(char (&pl_szOut)[16]) const;
    // Copies a frame handed out by an unsafe read into the buffer; false when it does not
    // fit or was overwritten meanwhile.
    bool m_F_b_CopyFrame(CShmEncVideo::stDef_FrameInfo &pl_stInfo, BYTE *pl_pBuf, int vl_nCap);
    void m_S_Decode(const CShmEncVideo::stDef_FrameInfo &vl_stInfo);

    // The size a picture of the decoder's current size is written at; false when none fits.
    bool m_F_b_OutputSize(int64_t vl_nLimit, int &pl_nW, int &pl_nH);

    BITMAPINFOHEADER vm_stBmi{}; // the decoder's own record of the picture size
    bool vm_bOverLimit = false;  // the limit diagnostic was written for the current size
    std::vector<BYTE> vm_vFull;  // a picture over the limit, before it is scaled
    std::unique_ptr<CScaleYV12> vm_pScale;
};
