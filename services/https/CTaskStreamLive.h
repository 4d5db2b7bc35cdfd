#pragma once

#include "global/shm/CShmDev_QX.h"
#include "services/https/CTaskStreamBase.h"
#include "services/https/CTransmitAudio.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CShmEncAudio_QX;
class CShmEncVideo_QX;

// "stream.cgi?type=live": one camera's live video and audio from the encoded rings, read
// with the stream's own cursors, with the stream status and the recording state; the
// page's talk audio goes to the camera.
class CTaskStreamLive : public CTaskStreamBase
{
public:
    static constexpr int vs_nPassMs = 10;
    // Longest sleep of an idle sender between looks (the video ring signals every frame; a
    // status or recording change comes without a signal).
    static constexpr int vs_nIdleLookMs = 50;
    // Shortest time from one batch to the next: the frames stored meanwhile leave together.
    static constexpr int vs_nBatchMs = 100;
    // Most passes one wake runs (those that came due since the last wake).
    static constexpr int vs_nMaxBatch = 32;
    // The gathered video bytes: one GOP of a main-stream ring.
    static constexpr size_t vs_nMaxGathered = 13045312;
    // Talk messages carrying more are refused.
    static constexpr uint32_t vs_nMaxTalk = 64 * 1024;

    explicit CTaskStreamLive(std::string vl_sUser = {});
    ~CTaskStreamLive() override;

    void m_S_Reset() override;

    // Codec numbers of the video and audio messages.
    static int s_F_n_VideoCodec(const std::string &vl_sCodec);
    static int s_F_n_AudioCodec(const std::string &vl_sCodec);
    // True for a frame of parameter sets only (H.264 or H.265 units without a picture); such
    // frames are gathered in front of the next picture. A frame of a type below 4 that holds
    // a picture (writers mark plain pictures so too) is a picture.
    static bool s_F_b_ParameterSets(int vl_nCodec, const BYTE *pl_pData, size_t vl_nLen);

protected:
    bool m_F_b_OnMessage(const BYTE *pl_pData, size_t vl_nLen, size_t vl_nHeadLen) override;
    void m_S_SendLoop() override;

private:
    bool m_F_b_Open(int vl_nDev, int vl_nStream);
    void m_S_Close();
    void m_S_Talk(const BYTE *pl_pData, size_t vl_nLen);
    int m_F_n_RecordState() const;

    // The process's mapping of the video ring, shared by the streams of that ring (each
    // first touch of a ring page costs a fault per mapping); vm_pVideo is this stream's
    // reader of it, with its own cursor.
    std::shared_ptr<CShmEncVideo_QX> vm_pVideoMap;
    CShmEncVideo_QX *vm_pVideo = nullptr;
    CShmEncAudio_QX *vm_pAudio = nullptr;
    CShmDev_QX vm_objDev;
    bool vm_bDev = false;
    CTransmitAudio vm_objTalk;
};
