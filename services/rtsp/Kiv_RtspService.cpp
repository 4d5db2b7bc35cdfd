// Kiv_RtspService: the RTSP server and the front door of the HTTP port.
#include "services/rtsp/CRtspServiceApp.h"

#include <malloc.h>

int main(int argc, char **argv)
{
    // Every client's pipeline allocates and frees a frame's worth of memory many times a
    // frame on its own thread: freed memory stays with the process (up to 4 MB at the top of
    // a heap) and frames up to the largest served (550000 bytes) come from the heap, so the
    // memory is not handed back and faulted in again at each frame.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    CRtspServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
