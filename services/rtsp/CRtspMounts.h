#pragma once

#include <memory>
#include <string>

class CEnvObj;
class CXmlObj;
typedef struct _GstRTSPMountPoints GstRTSPMountPoints;

// The session lookup of the RTSP server. Every request path (query kept) is a stream name;
// a name is served while its channel's device block and encoded-video ring exist and the
// ring streams. A served name gets a media factory of its own on first use (keyed by the
// exact name, reused afterwards); one that is not served has none, so the client gets
// "not found". Each client gets its own media: appsrc fed by a CShmSource, the codec's
// parser and RTP payloader; the SDP's parameter sets come from the ring header's text.
//
// Used on the server thread only.
class CRtspMounts
{
public:
    // The codec text of a streaming ring and what the lookup read on the way.
    struct stDef_Served
    {
        std::string sCodec; // "H264", "H265", "MP4V-ES", "JPEG"
        int nRingCh = -1;
        std::string sSprop;
        int nFps = 30;
        std::string sAudioCodec; // "PCMU", "G726-32", "L16"; empty: no audio track
    };

    // vl_pEnv: the server thread's own environment (device blocks, rings).
    explicit CRtspMounts(CEnvObj *pl_pEnv);
    ~CRtspMounts();
    CRtspMounts(const CRtspMounts &) = delete;
    CRtspMounts &operator=(const CRtspMounts &) = delete;

    // The server's mount points (owned here; the caller takes a reference when it keeps them).
    GstRTSPMountPoints *m_F_p_Mounts() const;

    // The lookup of one name (without leading "/"): served or not, and the ring's codec.
    static bool s_F_b_Lookup(CEnvObj *pl_pEnv, const std::string &vl_sName, stDef_Served &vl_stOut);
    // The launch description of a codec; empty when the codec is not served.
    static std::string s_F_s_Launch(const std::string &vl_sCodec, int vl_nFps = 0, const std::string &vl_sAudio = {});
    static std::string s_F_s_LaunchVideo(const std::string &vl_sCodec, int vl_nFps);
    // The channel's frame rate: ProfileMainFPS or ProfileSecondFPS (default 30), lowered to
    // MaxFPS when that is set (not -1).
    static int s_F_n_FrameRate(CXmlObj *pl_pSystem, int vl_nChannel, int vl_nStream);

    // Factories held now.
    int m_F_n_Factories() const;

    struct stDef_Impl;

private:
    std::unique_ptr<stDef_Impl> vm_p;
};
