// simcam is a server the suite's clients talk to: bad requests get an answer or a closed
// connection, never the end of the process, and the camera serves on afterwards.
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
    // Sends the bytes, then reads what comes back until the peer closes or goes quiet.
    std::string Exchange(int port, const std::string &bytes)
    {
        const int fd = QxTest::ConnectLoopback(port);
        if (fd < 0)
            return "<no connection>";
        std::string in;
        // MSG_NOSIGNAL matters because the peer may close while bytes are still going out: without
        // it, SIGPIPE could end the test process itself. After a failed or short send nothing is
        // read.
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()))
            for (;;)
            {
                pollfd p{fd, POLLIN, 0};
                // The 1000 ms wait starts anew for each chunk, so a peer that keeps the connection
                // open without a word costs one second, not a hang.
                if (::poll(&p, 1, 1000) <= 0)
                    break;
                char buf[4096];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                // Zero is an orderly close and a negative value an error such as a reset; both end
                // the exchange with what has arrived so far.
                if (n <= 0)
                    break;
                in.append(buf, size_t(n));
            }
        ::close(fd);
        return in;
    }
}

TEST(SimCam, SurvivesMalformedRequests)
{
    QX_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    QxTest::TempDir dir;
    const std::string clip = dir.Path("a.h264");
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v libx264 -bf 0 -g 25 -f h264 " + clip));
    QxTest::OutsideProgram cam;
    QxTest::OutsideProgram::Options opt;
    opt.awaitReady = true;
    opt.stderrFile = dir.Path("simcam.err");
    // Port 0 leaves the choice of port open, so the url below has to be built from the number
    // Start returns.
    const int port = cam.Start(QxTest::BesideTest("simcam"), {"--port", "0", "--video", clip, "--codec", "h264"}, opt);
    ASSERT_GT(port, 0) << cam.Failure();
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream";

    // A set-up that stops half way, then the bad request on the same connection.
    auto session = [&](const std::string &setupHeaders, const std::string &then) {
        // The SETUP header block stays open for setupHeaders, so each header passed in must bring
        // its own \r\n; the lone \r\n after it closes the block. All requests go out in one send,
        // with no wait for the replies.
        return "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n" + "SETUP " + url +
               "/stream=0 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + setupHeaders +
               "\r\n" + then;
    };
    // 214065328166308318 still fits a signed 64-bit integer, while the row of nines does not, so
    // they try different parsing limits. The cut frame announces 0xffff = 65535 bytes and brings
    // 100. The garbage string needs its explicit length 8, or it would stop at the zero byte.
    const struct
    {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"huge Content-Length", "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 214065328166308318\r\n\r\nab"},
        {"negative Content-Length", "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\nContent-Length: -1\r\n\r\n"},
        {"Content-Length past 64 bits", "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
        {"huge Blocksize", session("Blocksize: 214065328166308318\r\n", "")},
        {"zero Blocksize", session("Blocksize: 0\r\n", "")},
        {"huge Range", session("", "PLAY " + url + "/ RTSP/1.0\r\nCSeq: 3\r\nRange: npt=214065328166308318-\r\n\r\n")},
        {"TEARDOWN then a cut interleaved frame",
         session("", "TEARDOWN " + url + "/ RTSP/1.0\r\nCSeq: 3\r\n\r\n$\x01\xff\xff" + std::string(100, 'a'))},
        {"TEARDOWN with a huge body", session("", "TEARDOWN " + url + "/ RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 214065328166308318\r\n\r\n")},
        {"binary garbage", std::string("\x80\x00\xff\xfe\r\n\r\n", 8) + std::string(3000, '\x01')},
        {"HTTP tunnel POST alone", "POST /stream HTTP/1.0\r\nx-sessioncookie: abc\r\nContent-Length: 214065328166308318\r\n\r\n!!!!"},
    };
    for (const auto &c : cases)
    {
        // The answer is dropped, since a reply and a closed connection are equally acceptable. One
        // process takes all cases in turn, so whatever a case leaves behind is still there for the
        // next.
        Exchange(port, c.bytes);
        ASSERT_TRUE(cam.Running()) << "simcam ended on: " << c.what << "\n" << QxTest::ReadFile(opt.stderrFile);
    }
    // Still a camera: a real client reads the stream.
    const std::string probe = QxTest::ShellOutput("ffprobe -v error -rtsp_transport tcp -show_entries stream=codec_name -of csv=p=0 '" +
                                                  url + "' 2>&1");
    EXPECT_NE(probe.find("h264"), std::string::npos) << probe;
    // Checked again because the probe's own session could have ended the process after the codec
    // was reported.
    EXPECT_TRUE(cam.Running());
}
