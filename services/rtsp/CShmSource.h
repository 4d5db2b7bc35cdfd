#pragma once

#include <memory>

typedef struct _GstAppSrc GstAppSrc;
class CEnvObj;

// The live video source of one client's media: reads the channel's encoded-video ring with
// a cursor of its own and pushes each frame's payload into the media's appsrc. It starts at
// the newest key frame, polls every 5 ms when nothing is new, starts again at the newest key
// frame after a lost position, skips a frame larger than 550000 bytes and ends the stream
// on a negative frame size. Each buffer carries its frame's marks (CFrameMarks). While the
// media does not play, nothing is gathered: it goes on at the newest key frame. It runs on a thread of its own, never on the server thread.
class CShmSource
{
public:
    // The audio variant: reads the channel's encoded-audio ring of the main stream, every 1 ms.
    static CShmSource *s_F_p_NewAudio(int vl_nChannel, int vl_nRingCh, GstAppSrc *pl_pSrc);

    static constexpr int vs_nPollMs = 5;
    static constexpr int vs_nMaxFrame = 550000;

    // Starts reading ring (channel, ring channel, stream) into the appsrc (a reference is held).
    // A JPEG ring's images that JpegFrameParser does not accept are skipped.
    CShmSource(int vl_nChannel, int vl_nRingCh, int vl_nStream, GstAppSrc *pl_pSrc, bool vl_bJpeg = false);
    ~CShmSource(); // stops and joins the reader
    CShmSource(const CShmSource &) = delete;
    CShmSource &operator=(const CShmSource &) = delete;

    void m_S_Stop();

private:
    CShmSource() = default;
    struct stDef_Impl;
    std::shared_ptr<stDef_Impl> vm_p;
};
