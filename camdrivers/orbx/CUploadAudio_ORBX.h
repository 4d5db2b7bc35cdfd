#pragma once

#include "camdrivers/CUploadAudio_Base.h"

#include "base/CStdThread.h"

// Two-way audio to an ORBX camera: each packet is encoded in the codec of the camera's own
// audio stream and POSTed to "audio/toserver.cgi" (or, for one packet after a failure
// there, "audio/transmit.cgi").
class CUploadAudio_ORBX : public CUploadAudio_Base
{
public:
    // Runs m_F_n_Init at once. Without a document the environment's system document is used.
    explicit CUploadAudio_ORBX(int vl_nDevIndex, CXmlObj *pl_pSystemXml = nullptr);
    ~CUploadAudio_ORBX() override;

    void m_S_StartUpload() override;
    // Ends the worker (up to vs_nStopMs) and drops the encoder.
    void m_S_StopUpload() override;
    void m_S_DeleteSelf(CUploadAudio_Base **pl_ppSelf) override;
    int m_F_n_Init() override;

    static unsigned long s_F_n_TreadRunAudioDataEnc(void *pl_pSelf);
    // One worker pass; the pause before the next.
    unsigned long m_F_n_RunPass();
    bool m_F_b_IsUploading() const { return vm_pEnc != nullptr; }

    static constexpr int vs_nStopMs = 10000;
    static constexpr int vs_nPostTimeOutMs = 2000;

private:
    CStdThread vm_objThread;
    int vm_nDevIndex;
};
