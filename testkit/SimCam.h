#pragma once

// The simulated camera (tools/simcam) as a child process of a test, and clips for it.

#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <string>
#include <vector>

#include <unistd.h>

namespace SimCam
{
    inline std::string Program()
    {
        std::string self = QxTest::SelfExe();
        return self.substr(0, self.rfind('/')) + "/simcam";
    }

    inline bool Available()
    {
        return access(Program().c_str(), X_OK) == 0 && QxTest::HaveProgram("ffmpeg");
    }

    using QxTest::Ffmpeg;

    // Clips of 320x240 at 25 pictures a second, a key frame every 10 pictures. JPEG over
    // RTP carries only the standard Huffman tables, hence "-huffman default".
    struct Clips
    {
        QxTest::TempDir dir;
        std::string h264 = dir.Path("a.h264"), h265 = dir.Path("a.h265"), mjpeg = dir.Path("a.mjpg"),
                    mulaw = dir.Path("a.ul");
        bool ok = false;
        Clips()
        {
            const std::string src = "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 ";
            ok = Ffmpeg(src + "-c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p -f h264 " + h264) &&
                 Ffmpeg(src + "-c:v libx265 -x265-params bframes=0:keyint=10:min-keyint=10:log-level=none -f hevc " + h265) &&
                 Ffmpeg(src + "-c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 5 -f mjpeg " + mjpeg) &&
                 Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -ac 1 -f mulaw " + mulaw);
        }
    };

    // The camera as a child of the test, stopped when this ends.
    class Process
    {
    public:
        // Starts the camera and waits until it listens; false when it did not come up.
        bool Start(const std::vector<std::string> &args)
        {
            QxTest::OutsideProgram::Options opt;
            opt.awaitReady = true;
            return m_prog.Start(Program(), args, opt) > 0;
        }
        bool Restart() { return m_prog.Restart() > 0; }
        void Kill() { m_prog.Stop(0); }

    private:
        QxTest::OutsideProgram m_prog;
    };
}
