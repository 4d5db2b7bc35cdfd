#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QStringList>

typedef struct _GstAppSrc GstAppSrc;
class CEnvObj;
class CXmlObj;

// The live video source of one client's media: reads the channel's encoded-video ring with
// a cursor of its own and pushes each frame's payload into the media's appsrc. It starts at
// the newest key frame, sleeps on the ring's signal when nothing is new (woken by the next
// frame, at the latest after vs_nWaitMs; every 5 ms without a signal), starts again at the newest key
// frame after a lost position, skips a frame larger than 550000 bytes and ends the stream
// on a negative frame size. Each buffer carries its frame's marks (CFrameMarks). While the
// media does not play, nothing is gathered: it goes on at the newest key frame (a pause keeps
// the read waiting on the ring, so the next play finds it there). It reads on
// the media's streaming thread whenever the appsrc has nothing queued (the other sources
// on a thread of their own), never on the server thread. All readers of one ring in the
// process share its mapping.
class CShmSource
{
public:
    // The audio variant: reads the channel's encoded-audio ring of the main stream as frames
    // come (on the ring's signal; every 1 ms without one).
    static CShmSource *s_F_p_NewAudio(int vl_nChannel, int vl_nRingCh, GstAppSrc *pl_pSrc);

    static constexpr int vs_nPollMs = 5;
    // Longest sleep on a ring's signal: a reader also looks again when no writer signals.
    static constexpr int vs_nWaitMs = 50;
    static constexpr int vs_nMaxFrame = 550000;

    // Starts reading ring (channel, ring channel, stream) into the appsrc (a reference is held).
    // A JPEG ring's images that JpegFrameParser does not accept are skipped.
    CShmSource(int vl_nChannel, int vl_nRingCh, int vl_nStream, GstAppSrc *pl_pSrc, bool vl_bJpeg = false);
    ~CShmSource(); // stops and joins the reader
    CShmSource(const CShmSource &) = delete;
    CShmSource &operator=(const CShmSource &) = delete;

    void m_S_Stop();

    // Playback of the channel's recordings (video of stream, seconds since 1970 UTC) at a
    // scale and speed: the GOPs of the range read one at a time from the record folders once
    // the client plays (m_S_Play), the query repeated while nothing is found, every step-th frame delivered (step: whole scale /
    // whole speed when both are at least 1, else 1) after the recorded time between the
    // delivered frames divided by scale, lateness carried into the next delay. The
    // parameter-set text (comma-separated Base64 NAL units) goes first, so the media can be
    // prepared also when the range holds nothing. After the range's last frame the stream
    // ends (end of stream, which the RTP session answers with a BYE); so does a range that
    // lies in the past and holds nothing.
    struct stDef_Playback
    {
        int64_t nStart = 0, nEnd = 0;
        double dScale = 1.0, dSpeed = 1.0;
        std::string sParamSets;
        std::string sAudioCodec; // audio: the track's codec ("PCMU", "G726-32", "L16")
    };
    CShmSource(int vl_nChannel, int vl_nStream, const stDef_Playback &vl_stPlay, GstAppSrc *pl_pSrc);
    // Playback of the channel's recorded audio (always of the main stream): the same walk and
    // pacing, one frame at a time (speed is not used), the scale taken by s_F_d_AudioScale.
    // A sample of silence goes first, so the media can be prepared also when the range holds
    // nothing.
    static CShmSource *s_F_p_NewAudioPlayback(int vl_nChannel, const stDef_Playback &vl_stPlay, GstAppSrc *pl_pSrc);
    // The scale an audio track plays at: G.726 whole numbers (nearest, halves away from zero;
    // 0 becomes 1), G.711 and L16 always 1.
    static double s_F_d_AudioScale(const std::string &vl_sCodec, double vl_dScale);

    // The client plays: recorded frames flow from now on (only the parameter sets before); a
    // live stream reads in order from the frame it was prepared with until it catches up.
    void m_S_Play();
    // A new range (a PLAY's clock range): reading starts again at its start.
    void m_S_SetRange(int64_t vl_nStart, int64_t vl_nEnd);
    // A new scale for the pacing (0.25 to 32; else ignored). An audio track takes it through
    // s_F_d_AudioScale.
    void m_S_SetScale(double vl_dScale);
    double m_F_d_Scale() const;

    // The record folders of system.xml: RecordPath's folders, then, with backup enabled,
    // the existing BackupData000..025 under the first one.
    static QStringList s_F_lst_RecordFolders(CXmlObj *pl_pSystem);
    // The recorded time (ms) of the first frame of the GOP at or before start (the first GOP
    // of the range when none is); -1 when start is not before end or nothing is recorded.
    static int64_t s_F_n_FirstFrameTime(const QStringList &vl_lstFolders, int vl_nChannel, int vl_nStream,
                                        int64_t vl_nStart, int64_t vl_nEnd);
    // What the recordings of a range hold, for a channel whose camera does not stream: the
    // video codec and its parameter sets (from the first key frame), and with vl_bAudio the
    // recorded audio's codec (empty without recorded audio). Codecs in the ring's words
    // ("H264", "H265", "MP4V-ES", "JPEG"; "PCMU", "G726-32", "L16"). False when the range
    // holds no video.
    struct stDef_Recorded
    {
        std::string sCodec, sParamSets, sAudioCodec;
    };
    static bool s_F_b_Recorded(const QStringList &vl_lstFolders, int vl_nChannel, int vl_nStream, int64_t vl_nStart,
                               int64_t vl_nEnd, bool vl_bAudio, stDef_Recorded &vl_stOut);
    // The parameter sets of an H.264 or H.265 frame as comma-separated Base64 units (SPS
    // and PPS; VPS, SPS and PPS), empty when it holds none.
    static std::string s_F_s_ParamSets(const std::string &vl_sCodec, const uint8_t *pl_pData, size_t vl_nLen);
    // The step count of a scale and speed.
    static int s_F_n_Step(double vl_dScale, double vl_dSpeed);

private:
    CShmSource() = default;
    struct stDef_Impl;
    std::shared_ptr<stDef_Impl> vm_p;
};
