// Talk and the sound switch: the microphone (a file-backed capture device) through the
// device connection and the recorder's transmit command to the camera's audio upload.
#include "browser/live/CLiveConnect.h"
#include "browser/live/CLiveTalk.h"
#include "browser/live/CLiveWaveIn.h"
#include "testkit/SimOrbx.h"
#include "global/env/CEnvObj.h"
#include "outside/Kvl_NVR/CDevice.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"
#include "testkit/NvrRecorder.h"
#include "testkit/SimCam.h"
#include "testkit/QxGuiTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

namespace LiveTalkTests
{
    // A capture source that gives a tone and then goes away.
    class VanishingSource : public CLiveWaveIn::Source
    {
    public:
        // The count is the number of successful reads: 30 gives thirty full buffers, then every
        // later read returns 0.
        explicit VanishingSource(int reads) : left(reads) {}
        bool Open() override { return true; }
        int Read(unsigned char *buf, int cap) override
        {
            // The old value is tested before the decrement, so with left at 1 this read still
            // delivers and the next one returns 0, which the last talk step relies on as the
            // device going away.
            if (left-- <= 0)
                return 0;
            // Paces the source like a real device. Thirty reads last at least 600 ms, which leaves
            // time to see talk running before the source ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::fill(buf, buf + cap, 0x11);
            return cap;
        }
        void Close() override {}
        int left;
    };

    // An ALSA device "qxtalk" whose capture reads 16-bit 8 kHz PCM from a file and whose
    // playback writes into "speaker.raw".
    void UseFileMicrophone(const std::string &dir)
    {
        const std::string raw = dir + "/mic.raw";
        {
            // The inner block closes the stream, so the samples are flushed to disk before the
            // ALSA configuration names the file.
            std::ofstream f(raw, std::ios::binary);
            // 8000 samples a second for 30 seconds: 240000 samples, or 480000 bytes without a
            // header, as the "raw" format below expects.
            for (int i = 0; i < 8000 * 30; ++i)
            {
                // A 440 Hz sine with a peak of 9000, well inside the 16-bit range, so no sample
                // wraps in the cast.
                const int16_t v = int16_t(9000 * std::sin(i * 2 * M_PI * 440 / 8000));
                f.write(reinterpret_cast<const char *>(&v), 2);
            }
        }
        // Capture from the file; playback into another.
        std::ofstream(dir + "/asound.conf")
            << "pcm.qxtalk { type asym capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << raw
            << "\" format \"raw\" } playback.pcm { type file slave.pcm \"null\" file \"" << dir
            << "/speaker.raw\" format \"raw\" } }\n";
        // ALSA takes a colon-separated list here: the system file keeps the standard definitions
        // and ours adds "qxtalk". Both variables hold for the whole process, so this must run
        // before the first audio open, and the tests unset them at their end.
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + dir + "/asound.conf").c_str(), 1);
        setenv("QX_AUDIO_DEVICE", "qxtalk", 1);
    }

    // Waits for a condition while the filled buffers and timers are delivered.
    bool Until(const std::function<bool()> &cond, int timeoutMs)
    {
        // Buffer handovers and timers arrive as events on the calling thread, so a plain sleep
        // would never let them happen. The condition is checked before the time, so one that
        // already holds returns true at once, and a false result means it stayed unmet past the
        // limit.
        QElapsedTimer t;
        t.start();
        while (!cond())
        {
            if (t.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }

    // The cast gives null when the environment holds no CDevice under that number. Callers
    // dereference the result directly, so they may ask only for devices they have connected.
    CDevice *Object(CEnvObj &env, int dev) { return dynamic_cast<CDevice *>(env.m_F_p_GetObjDevice(dev)); }
}

using namespace LiveTalkTests;

// Runs the capture on its own, with three buffers of 2000 bytes. The source has 1000 reads of at
// least 20 ms each, some 20 seconds, so it outlasts the 10 second wait and cannot end by itself.
TEST(LiveTalk, CaptureHandsBuffersBackAndResetTakesThemBack)
{
    // The factory is static and would stay in force for later tests, so it is set back to null at
    // the end.
    CLiveWaveIn::s_S_SetSourceFactory([] { return std::make_unique<VanishingSource>(1000); });
    QObject receiver;
    CLiveWaveIn in(&receiver);
    std::vector<WAVEHDR *> got;
    bool lost = false;
    ASSERT_TRUE(in.m_F_b_Open([&](WAVEHDR *h) { got.push_back(h); }, [&] { lost = true; }));
    // The capture fills this memory through the headers, and both are destroyed before the capture
    // object. Reset and Close therefore have to come before the end of the scope.
    std::vector<char> mem(3 * 2000);
    WAVEHDR hdr[3];
    for (int i = 0; i < 3; ++i)
    {
        hdr[i].lpData = mem.data() + i * 2000;
        hdr[i].dwBufferLength = 2000;
        ASSERT_TRUE(in.m_F_b_AddBuffer(&hdr[i]));
    }
    ASSERT_TRUE(in.m_F_b_Start());
    ASSERT_TRUE(Until([&] { return got.size() >= 2; }, 10000));
    // Buffers come back in the order they were added.
    EXPECT_EQ(got[0], &hdr[0]);
    EXPECT_EQ(got[0]->dwBytesRecorded, 2000u);
    EXPECT_TRUE(got[0]->dwFlags & WHDR_DONE);
    // The last byte of the 2000 shows that the buffer was filled to its end before it was handed
    // over.
    EXPECT_EQ(got[0]->lpData[1999], 0x11);
    // Nothing queued again: the capture waits, holding nothing.
    in.m_S_Reset();
    EXPECT_EQ(in.m_F_n_Queued(), 0);
    const size_t before = got.size();
    // A handover posted before the reset would be delivered by these event rounds and raise the
    // count, so an unchanged count shows that pending ones were dropped too.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(got.size(), before) << "no handover after a reset";
    in.m_S_Close();
    // Closing on request is not a loss: the source still had reads left, so the second callback
    // must not have run.
    EXPECT_FALSE(lost);
    CLiveWaveIn::s_S_SetSourceFactory(nullptr);
}

// One recorder with devices 0 and 5 serves the whole run, and the steps build on each other: each
// must leave no talk device and a closed capture before the next one toggles talk.
TEST(LiveTalk, TalkReachesTheCameraThroughTheRecorderAndStops)
{
    if (const std::string m = NvrRecorderKit::Missing(); !m.empty())
        QX_SKIP_MISSING() << m << " missing";
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    SimOrbx::Camera orbx;
    ASSERT_TRUE(orbx.Start("Brand=ORBX\n", "camuser", ""));
    NvrRecorderKit::Recorder rec;
    for (const char *p : {"Kiv_HttpProcessProgram", "Kiv_HttpCgiHelper"})
        ASSERT_TRUE(std::filesystem::copy_file(QxTest::BesideTest(p), rec.prog.Path(p))) << p;
    // Four seconds of mu-law at 8 kHz mono, one byte a sample, so about 32000 bytes.
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=8000 -t 4 -ac 1 -f mulaw " + rec.work.Path("cam.ul")));
    rec.camArgs = {"--audio", rec.work.Path("cam.ul")};
    // The devices' HTTP port is that of the simulated ORBX camera, so the upload ends there and
    // can be read back, while the stream comes from the recorder kit's own camera port.
    rec.devAttrs = " HttpPort=\"" + std::to_string(orbx.Port()) + "\" UID=\"camuser\"";
    rec.chAttrs = " EnableAudio=\"1\" EnableAudioRecord=\"1\"";
    // A fatal failure inside a called function returns only from that function; this wrapper makes
    // it end the test as well.
    ASSERT_NO_FATAL_FAILURE(rec.Start({0, 5}));
    ASSERT_TRUE(QxTest::AwaitPort(rec.httpPort, 60000)) << rec.Log();
    UseFileMicrophone(rec.work.Path(""));

    CEnvObj env;
    env.m_F_n_Init();
    env.m_S_SetHostName(QStringLiteral("127.0.0.1"));
    // The control gets the same device list and attributes as the recorder, so numbers 0 and 5
    // mean the same device on both sides.
    env.m_F_p_GetSystemXML()->m_F_b_LoadXML(QString::fromStdString(
        "<root>" + NvrRecorderKit::Recorder::Devices(rec.camPort, {0, 5}, rec.devAttrs, rec.chAttrs) + "</root>"));
    env.vm_nRtspPort = rec.rtspPort;
    env.vm_nLiveFlag = 1;
    CLiveConnect conn(&env);
    conn.vm_sUser = QStringLiteral("admin");
    conn.vm_nHttpPort = rec.httpPort;
    conn.vm_byViewCh[0] = conn.vm_byViewCh[5] = 1;
    conn.m_S_ConnectDevices();
    for (int d : {0, 5})
        ASSERT_TRUE(Until([&] { return nsOcx::s_F_n_ConnState(env.m_F_p_GetShmDevInfo(d)) == 2; }, 60000))
            << d << " " << nsOcx::s_F_n_ConnState(env.m_F_p_GetShmDevInfo(d)) << "\n" << rec.Log();
    // The recorder's live stream carries the camera's sound to the control.
    EXPECT_TRUE(Until([&] { return Object(env, 0)->m_F_n_AudioHeard() > 0; }, 30000)) << rec.Log();

    // The lambda reads this variable by reference each time, so assigning to it moves the focus.
    // It is declared before the talk object and so outlives it.
    int focus = 0;
    // Cleared first, so that the 1 seen below can only come from the constructor.
    env.vm_bySound = 0;
    CLiveTalk talk(&env, [&] { return focus; });
    // The sound switch starts on; 1 and 0 swap, anything else stays.
    EXPECT_EQ(env.vm_bySound.load(), 1);
    talk.m_S_ToggleSound();
    EXPECT_EQ(env.vm_bySound.load(), 0);
    talk.m_S_ToggleSound();
    EXPECT_EQ(env.vm_bySound.load(), 1);
    env.vm_bySound = 7;
    talk.m_S_ToggleSound();
    EXPECT_EQ(env.vm_bySound.load(), 7);
    env.vm_bySound = 1;

    // 1039 on the focused streaming cell: ten buffers circulate, 8 kHz audio reaches the camera.
    talk.m_S_ToggleTalk();
    ASSERT_EQ(talk.m_F_n_TalkDevice(), 0);
    EXPECT_TRUE(talk.m_F_b_CaptureOpen());
    EXPECT_EQ(talk.m_F_n_Buffers(), 10);
    EXPECT_TRUE(Object(env, 0)->m_F_b_AudioUpLoading());
    // The camera keeps an upload until it ends; a second of audio is sent first.
    EXPECT_TRUE(Until([&] { return Object(env, 0)->m_F_n_AudioSent() >= 8000 && talk.m_F_n_Passed() > 10; }, 30000))
        << "taken " << Object(env, 0)->m_F_n_AudioTaken() << " sent " << Object(env, 0)->m_F_n_AudioSent();

    // 1039 again: the upload stops, the capture closes after its wait, all buffers freed.
    talk.m_S_ToggleTalk();
    EXPECT_EQ(talk.m_F_n_TalkDevice(), -1);
    EXPECT_FALSE(Object(env, 0)->m_F_b_AudioUpLoading());
    EXPECT_TRUE(talk.m_F_b_CaptureOpen()) << "the device closes after the wait";
    // Talk ends at once, but the capture closes later from the event loop, so events have to be
    // delivered until then.
    ASSERT_TRUE(Until([&] { return !talk.m_F_b_CaptureOpen(); }, 10000));
    EXPECT_EQ(talk.m_F_n_Buffers(), 0);
    EXPECT_TRUE(Until([&] { return orbx.Audio().size() >= 4000; }, 30000)) << orbx.AudioLog() << "\n" << rec.Log();
    EXPECT_NE(orbx.AudioLog().find("audio/transmit.cgi type=audio/basic"), std::string::npos) << orbx.AudioLog();
    const std::string heard = orbx.Audio();
    // Silence in mu-law repeats one or two byte values, while a sine spreads over many, so more
    // than 8 different bytes show a real signal.
    EXPECT_GT(std::set<char>(heard.begin(), heard.end()).size(), 8u) << "a tone, not silence";

    // Talk again, then a click on another cell: its focus message stops talk.
    talk.m_S_ToggleTalk();
    ASSERT_EQ(talk.m_F_n_TalkDevice(), 0);
    focus = 5;
    const uint64_t passed = talk.m_F_n_Passed();
    EXPECT_TRUE(Until([&] { return talk.m_F_n_Passed() == passed; }, 5000));
    // Called by hand in place of the focus message. The focus already gives 5, yet the upload of
    // device 0 must end: stopping goes by the device talk began on.
    talk.m_S_StopTalk();
    EXPECT_EQ(talk.m_F_n_TalkDevice(), -1);
    EXPECT_FALSE(Object(env, 0)->m_F_b_AudioUpLoading());
    ASSERT_TRUE(Until([&] { return !talk.m_F_b_CaptureOpen() && talk.m_F_n_Buffers() == 0; }, 10000));

    // A cell without a streaming device: nothing happens.
    focus = 9;
    // Only 0 and 5 are in the device list, so number 9 has no connection to talk through.
    talk.m_S_ToggleTalk();
    EXPECT_EQ(talk.m_F_n_TalkDevice(), -1);
    EXPECT_FALSE(talk.m_F_b_CaptureOpen());

    // No capture device: talk stays off, silently.
    focus = 5;
    // The ALSA configuration defines no such name, so the open fails. The upload of device 5 must
    // then stay off as well.
    setenv("QX_AUDIO_DEVICE", "qxnomicrophone", 1);
    talk.m_S_ToggleTalk();
    EXPECT_EQ(talk.m_F_n_TalkDevice(), -1);
    EXPECT_FALSE(talk.m_F_b_CaptureOpen());
    EXPECT_FALSE(Object(env, 5)->m_F_b_AudioUpLoading());

    // A capture device that goes away while talking: talk ends, the buffers are freed.
    CLiveWaveIn::s_S_SetSourceFactory([] { return std::make_unique<VanishingSource>(30); });
    talk.m_S_ToggleTalk();
    ASSERT_EQ(talk.m_F_n_TalkDevice(), 5);
    // Nobody toggles talk here: the source's 0 after thirty reads has to end the talk and close
    // the capture through the event loop.
    EXPECT_TRUE(Until([&] { return talk.m_F_n_TalkDevice() == -1 && !talk.m_F_b_CaptureOpen(); }, 10000));
    EXPECT_EQ(talk.m_F_n_Buffers(), 0);
    EXPECT_FALSE(Object(env, 5)->m_F_b_AudioUpLoading());
    CLiveWaveIn::s_S_SetSourceFactory(nullptr);
    unsetenv("QX_AUDIO_DEVICE");
    unsetenv("ALSA_CONFIG_PATH");
    env.m_S_ReleaseMem();
}

// The device connection's received sound plays only while the sound switch is 1 (the
// simulated camera stands in for the recorder's stream "CH000", with G.711 audio).
TEST(LiveTalk, SoundSwitchGatesTheDeviceSound)
{
    if (!SimCam::Available())
        QX_SKIP_MISSING() << "simcam or ffmpeg missing";
    QxTest::TempDir dir;
    // No B-frames and a key frame every 25 frames, which is one a second at this rate.
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast -bf 0 -g 25 "
                               "-pix_fmt yuv420p -f h264 " + dir.Path("clip.h264")));
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=8000 -t 4 -ac 1 -f mulaw " + dir.Path("a.ul")));
    SimCam::Process cam;
    const int port = QxTest::FreeTcpPort();
    ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--path", "/CH000", "--video", dir.Path("clip.h264"), "--codec",
                           "h264", "--audio", dir.Path("a.ul")}));
    UseFileMicrophone(dir.Path(""));

    CEnvObj env;
    env.m_F_n_Init();
    // Only the first element is true; the other 63 are set to false by the initializer.
    bool want[64] = {true};
    env.m_F_n_InitShm(want);
    // No device XML is loaded in this test, so the audio flag goes straight into shared memory,
    // before the connection starts.
    nsOcx::s_S_Store(nsOcx::s_F_p_OcxState(env.m_F_p_GetShmDevInfo(0))->byAudioEnable, uint8_t(1));
    env.vm_bySound = 1;
    // Made with new because it is released through m_S_DeleteSelf, after the disconnect; it must
    // not live on the stack.
    auto *dev = new CDevice;
    dev->m_S_SetEnvobj(&env);
    nsOcx::stDef_Ocx_Info info{};
    std::snprintf(info.szHost, sizeof info.szHost, "127.0.0.1");
    info.nDevice = 0;
    info.nRtspPort = port;
    info.nHttpPort = port;
    info.nConnectType = 1;
    ASSERT_TRUE(dev->m_F_b_StartConnect(info));
    EXPECT_TRUE(Until([&] { return dev->m_F_n_AudioPlayed() > 1600; }, 30000))
        << "heard " << dev->m_F_n_AudioHeard() << " state " << nsOcx::s_F_n_ConnState(env.m_F_p_GetShmDevInfo(0));
    env.vm_bySound = 0;
    const uint64_t heard0 = dev->m_F_n_AudioHeard();
    // Sound already under way when the switch changes may still be played. The played count is
    // therefore taken only after at least three more arrivals: with 100 heard at the switch, not
    // before 103.
    ASSERT_TRUE(Until([&] { return dev->m_F_n_AudioHeard() > heard0 + 2; }, 30000));
    const uint64_t played = dev->m_F_n_AudioPlayed(), heard1 = dev->m_F_n_AudioHeard();
    // Eleven further arrivals prove that the stream still runs, so an unchanged played count is
    // due to the switch and not to a dead connection.
    ASSERT_TRUE(Until([&] { return dev->m_F_n_AudioHeard() > heard1 + 10; }, 30000));
    EXPECT_EQ(dev->m_F_n_AudioPlayed(), played) << "muted";
    env.vm_bySound = 1;
    // Playback resumes on the same connection, without a new connect.
    EXPECT_TRUE(Until([&] { return dev->m_F_n_AudioPlayed() > played; }, 30000));
    EXPECT_GT(std::filesystem::file_size(dir.Path("speaker.raw")), 0u);
    dev->m_F_n_DisConnect();
    dev->m_S_DeleteSelf();
    unsetenv("QX_AUDIO_DEVICE");
    unsetenv("ALSA_CONFIG_PATH");
    env.m_S_ReleaseMem();
}
