#pragma once

#include <cstdint>

typedef struct _GstBuffer GstBuffer;

// The marks of one delivered frame, kept with its buffer: from a ring (live) or recorded, a
// key frame of a live video ring, audio or video, and the frame's recorded time in ms since
// 1970 UTC. They travel with the buffer through the media; nothing puts them on the wire.
struct CFrameMarks
{
    uint8_t byLive = 0;
    uint8_t byKey = 0;
    uint8_t byAudio = 0;
    uint64_t nTm = 0;

    // Attaches the marks to a buffer (replacing none: one set per buffer).
    static void s_S_Attach(GstBuffer *pl_pBuf, const CFrameMarks &vl_stMarks);
    // The marks of a buffer; false when it carries none.
    static bool s_F_b_Get(GstBuffer *pl_pBuf, CFrameMarks &vl_stOut);
};
