#pragma once

#include <memory>
#include <mutex>
#include <string>

class CEnvObj;
class CXmlObj;
typedef struct _GstRTSPMountPoints GstRTSPMountPoints;
typedef struct _GMainContext GMainContext;

// The session lookup of the RTSP server. Every request path (query kept) is a stream name;
// a name is served while its channel's device block and encoded-video ring exist and the
// ring streams; a playback name also while its range holds recorded video (the codecs
// then come from the recordings). A served name gets a media factory of its own on first use (keyed by the
// exact name, reused afterwards); one that is not served has none, so the client gets
// "not found". Each client gets its own media: appsrc fed by a CShmSource, the codec's
// parser and RTP payloader; the SDP's parameter sets come from the ring header's text.
//
// Each client runs on a thread of its own, so a media that waits for its first frames holds
// up only its own client; a media not prepared within vs_nPrepareSec fails cleanly. The
// lookup, the factories and the environment are guarded by s_F_r_Lock().
class CRtspMounts
{
public:
    static constexpr int vs_nPrepareSec = 10;
    // The lock over the server's environment (device blocks, rings, system.xml) and the
    // factory table, for the client threads.
    static std::recursive_mutex &s_F_r_Lock();

    // The codec text of a streaming ring and what the lookup read on the way.
    struct stDef_Served
    {
        std::string sCodec; // "H264", "H265", "MP4V-ES", "JPEG"
        int nRingCh = -1;
        std::string sSprop;
        int nFps = 30;
        std::string sAudioCodec; // "PCMU", "G726-32", "L16"; empty: no audio track
    };

    // vl_pEnv: the server's own environment (device blocks, rings); vl_pContext: the server
    // loop's context, which runs the preparation deadlines.
    CRtspMounts(CEnvObj *pl_pEnv, GMainContext *pl_pContext);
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

    // The size of the newest image of a JPEG ring (up to 10 tries, 50 ms apart); false
    // without a usable image.
    static bool s_F_b_ProbeJpeg(int vl_nChannel, int vl_nRingCh, int vl_nStream, int &vl_nWidth, int &vl_nHeight);
    // Session descriptions of JPEG tracks get "a=framesize" and "a=x-dimensions" lines.
    static void s_S_InstallSdpRule();

    // Factories held now.
    int m_F_n_Factories() const;

    struct stDef_Impl;

private:
    std::unique_ptr<stDef_Impl> vm_p;
};
