#pragma once

#include <cstdint>
#include <memory>

class CAppEnv;
class CEnvObj;
class CFfmpegEncA;
class CHTTP;
class CPtrListCS;
class CXmlObj;

// Two-way audio: the console's microphone packets, encoded and sent to a camera's speaker.
// The console fills a locked list of stDef_AudioPacket records; the uploader takes them off,
// deletes each record after use and never touches the samples' memory.
class CUploadAudio_Base
{
public:
    // One captured block, made with new by the console.
    struct stDef_AudioPacket
    {
        int16_t *pSamples = nullptr; // not owned by the packet
        int nLen = 0;                // bytes
        uint64_t nTime = 0;          // capture time, ms
    };

    // Codecs of the camera's audio stream.
    static constexpr int vs_nCodecNone = -1;
    static constexpr int vs_nCodecPCMU = 1;
    static constexpr int vs_nCodecG726 = 3;
    static constexpr int vs_nCodecL16 = 4;

    CUploadAudio_Base();
    virtual ~CUploadAudio_Base();
    CUploadAudio_Base(const CUploadAudio_Base &) = delete;
    CUploadAudio_Base &operator=(const CUploadAudio_Base &) = delete;

    // Releases *pl_ppObj through its own deletion and nulls the pointer.
    static void s_S_ReleaseObject(CUploadAudio_Base **pl_ppObj);
    // Takes the packet list (not owned); a null list is ignored.
    void m_S_SetAudioList(CPtrListCS *pl_pList);

    virtual void m_S_StartUpload() = 0;
    virtual void m_S_StopUpload() = 0;
    virtual void m_S_DeleteSelf(CUploadAudio_Base **pl_ppSelf) = 0;
    virtual int m_F_n_Init() = 0;

    int m_F_n_GetCodec() const { return vm_nCodec; }
    bool m_F_b_IsReady() const { return vm_nReady != 0; }
    // The codec of a ring header's name; -2 for a name that is none of the known ones.
    static int s_F_n_CodecOfName(const char *pl_szName, int vl_nSize);
    // The upload path of an index, and the index after a POST's result.
    static const char *s_F_sz_UploadPath(int vl_nIndex);
    static int s_F_n_NextPath(int vl_nIndex, long vl_nResult);

protected:
    CPtrListCS *vm_pList = nullptr;
    CEnvObj *vm_pEnv;
    CXmlObj *vm_pSystemXml = nullptr;
    int vm_nCodec = vs_nCodecNone;
    int vm_nReady = 0;
    std::unique_ptr<CHTTP> vm_pHttp;
    CFfmpegEncA *vm_pEnc = nullptr;
    int vm_nPath = 0;
};
