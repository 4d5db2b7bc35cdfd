// ORBX camera commands against the simulated camera: PTZ and fisheye requests, tour and
// preset lists, two-way audio uploads and the LAN search (in a network namespace).

#include "testkit/SimOrbx.h"

#include "camdrivers/CUploadAudio_Base.h"
#include "camdrivers/orbx/CBroadcast_ORBX.h"
#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "base/CPtrListCS.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The expansion ends in an open streaming statement, so the caller's message or semicolon
// completes it. Use it as a statement of its own in a test body, because an else written after it
// would bind to this if.
#define REQUIRE_SIM()                                                                                        \
    if (!SimOrbx::Available())                                                                               \
    QX_SKIP_MISSING() << "simorbx or python3 missing"

    // Splits at newlines, and a newline at the very end adds no empty element: "a\nb\n" gives two
    // lines. The tests rely on this when they use the size of the result as the number of requests
    // logged so far.
    std::vector<std::string> Lines(const std::string &text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // A live driver of device index vl_nDev whose node points at the camera.
    struct Live
    {
        // The order of the members matters: path is built from instance, so instance has to be
        // initialised before it, and it also outlives the document and the driver.
        QxTest::TempInstance instance;
        std::string path = instance.Path("system.xml");
        CXmlObj doc;
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        // An unchecked downcast of the same object. It rests on type 0 creating a CCam_ORBX_V6,
        // and cam is only a second view of dev, never released by itself.
        CCam_ORBX_V6 *cam = static_cast<CCam_ORBX_V6 *>(dev);
        int index;

        // Writes a one-device configuration and initialises the driver from it. Index 2 becomes
        // node D002, the name the driver looks up for that index. Failures are reported with
        // EXPECT because gtest's ASSERT macros return from the function, which a constructor does
        // not allow.
        Live(int vl_nDev, int port, const std::string &chAttrs = std::string()) : index(vl_nDev)
        {
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            char node[8];
            std::snprintf(node, sizeof node, "D%03d", vl_nDev);
            {
                // The inner block closes the stream, so the whole text is on disk before the
                // document is loaded from the same path.
                std::ofstream f(path);
                f << "<root><Device><" << node << " DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" << pwd
                  << "\" HttpPort=\"" << port << "\"><C000 " << chAttrs << "/></" << node << "></Device></root>";
            }
            EXPECT_TRUE(doc.m_F_b_LoadXMLFile(QString::fromStdString(path)));
            // The three null pointers leave out the slice, the device block and the monitoring
            // byte; commands and list queries in these tests work without them.
            EXPECT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{vl_nDev, &doc, nullptr, nullptr, nullptr}), 1);
        }
        // The body runs before the members are destroyed, so the document handed to the driver
        // still exists while the driver is deleted.
        ~Live() { CDevice::s_S_DeleteSelf(&dev); }
    };

    // The gaps are deliberate test points: tour numbers jump from 0 to 3, and P2 carries the
    // number 7 after its colon. P3 has no '~', and the well-formed P4 behind it shows whether
    // parsing stops there or merely skips an entry.
    const std::string vs_sLists = "Brand.Brand=ORBX\n"
                                  "GuardTour.G0.Name=Front yard\n"
                                  "GuardTour.G3.Name=Gate\n"
                                  "PTZ.PresetPos.P1.Pos=Door~10.5,2.0,1:1\n"
                                  "PTZ.PresetPos.P2.Pos=Parking lot~-3,4,1:7\n"
                                  "PTZ.PresetPos.P3.Pos=Broken:3\n"
                                  "PTZ.PresetPos.P4.Pos=After~1,1,1:4\n";
}

// Runs each command against the same live driver and compares only the requests that this command
// added to the camera's log.
TEST(CCam_ORBX_V6_Cmd, CommandsReachTheCamera)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\n"));
    Live live(2, sim.Port());

    struct Case
    {
        int code;
        uint64_t value;
        int64_t pos;
        bool fisheye;
        // The request paths expected for one command, in sending order. An empty list means that
        // the command must send nothing.
        std::vector<std::string> paths;
    };
    // Speed 250 is held to 100, and speed 0 drops the parameter. Code 24 takes two signed 16-bit
    // directions from pos and ten times the value: 0xFFFF0001 has low half 1 and high half -1, so
    // value 50 gives 500,-500, while value 500 is held to 1000. Code 5 on a fisheye becomes two
    // requests, left and then down, where the plain camera gets a single downleft. Iris and tour
    // codes use the same path with or without the fisheye flag.
    const Case cases[] = {
        {3, 250, 0, false, {"/com/ptz.cgi?move=left&speed=100"}},
        {3, 0, 0, false, {"/com/ptz.cgi?move=left"}},
        {0, 40, 0, false, {"/com/ptz.cgi?move=upleft&speed=40"}},
        {8, 1, 0, false, {"/com/ptz.cgi?move=home&speed=1"}},
        {23, 150, 0, false, {"/com/ptz.cgi?gotoserverpresetno=150"}},
        {10, 300, 0, false, {"/com/ptz.cgi?tournum=300&tour=on"}},
        {11, 2, 0, true, {"/com/ptz.cgi?tournum=2&tour=off"}},
        {12, 50, 0, true, {"/com/ptz.cgi?continuousirismove=-100"}},
        {13, 50, 0, false, {"/com/ptz.cgi?continuousirismove=100"}},
        {14, 1, 0, false, {"/com/ptz.cgi?autoiris=on"}},
        {14, 0, 0, false, {"/com/ptz.cgi?autoiris=off"}},
        {15, 9, 0, false, {"/com/ptz.cgi?rfocus=-100"}},
        {16, 9, 0, false, {"/com/ptz.cgi?rfocus=100"}},
        {17, 0, 0, false, {"/com/ptz.cgi?autofocus=off"}},
        {18, 20, 0, false, {"/com/ptz.cgi?rzoom=1&speed=20"}},
        {19, 20, 0, false, {"/com/ptz.cgi?rzoom=-1&speed=20"}},
        {20, 30, 0, false, {"/com/ptz.cgi?autopan=on&speed=30"}},
        {21, 0, 0, false, {"/com/ptz.cgi?autopan=off"}},
        {24, 50, 0xFFFF0001, false, {"/com/ptz.cgi?continuouspantiltmove=500,-500"}},
        {24, 50, 0, false, {"/com/ptz.cgi?continuouspantiltmove=0,0"}},
        {24, 500, 0x00010000, false, {"/com/ptz.cgi?continuouspantiltmove=0,1000"}},
        {25, 80, 0, false, {"/com/ptz.cgi?continuouspantiltmove=0,0"}},
        {3, 120, 0, true, {"/fisheyectrl.cgi?Move=left&Speed=100&Profile=2&Window=3"}},
        {0, 10, 0, true, {"/fisheyectrl.cgi?Move=leftup&Speed=10&Profile=2&Window=3"}},
        {7, 10, 0, true, {"/fisheyectrl.cgi?Move=rightdown&Speed=10&Profile=2&Window=3"}},
        {19, 10, 0, true, {"/fisheyectrl.cgi?Move=wide&Speed=10&Profile=2&Window=3"}},
        {5, 15, 0, true,
         {"/fisheyectrl.cgi?Move=left&Speed=15&Profile=2&Window=3",
          "/fisheyectrl.cgi?Move=down&Speed=15&Profile=2&Window=3"}},
        {5, 15, 0, false, {"/com/ptz.cgi?move=downleft&speed=15"}},
        {9, 50, 0, false, {}},
        {22, 50, 0, true, {}},
        {99, 50, 0, false, {}},
    };
    // Counting starts after the driver has been initialised, so requests it may have made while
    // starting are not charged to the first case.
    size_t seen = Lines(sim.Log()).size();
    for (const Case &c : cases)
    {
        // The last two arguments are the same for every case and show up as Profile=2 and Window=3
        // in the fisheye requests only.
        live.cam->m_S_ExecCommand(c.code, c.value, c.pos, c.fisheye, 2, 3);
        const std::vector<std::string> log = Lines(sim.Log());
        std::vector<std::string> got;
        // Cuts off the method up to the first space, so "GET /com/ptz.cgi?move=left" is compared
        // as its path. For a line without a space, npos + 1 wraps to 0 and the whole line is kept.
        for (size_t i = seen; i < log.size(); ++i)
            got.push_back(log[i].substr(log[i].find(' ') + 1));
        // Moved on before the comparison, so surplus requests of a failing case do not spill into
        // the next one.
        seen = log.size();
        EXPECT_EQ(got, c.paths) << "code " << c.code << " value " << c.value;
    }
}

// Needs no simulator: the driver is created but never given a configuration, so it has no camera
// address to work with.
TEST(CCam_ORBX_V6_Cmd, UninitialisedDriverSendsNothing)
{
    CDevice *dev = CDevice::s_F_p_CreateNew(0);
    dev->m_S_ExecCommand(3, 10, 0, false, 0, 0);
    // Starts with content so that the emptiness check below proves the failed query cleared the
    // caller's text.
    QString text = QStringLiteral("x");
    EXPECT_LT(dev->m_F_n_GetCamInfo(1, 0, reinterpret_cast<intptr_t>(&text)), 0);
    EXPECT_TRUE(text.isEmpty());
    // A null text address is refused with -1, whereas query 4 on the next line answers 1 even on a
    // driver that was never initialised.
    EXPECT_EQ(dev->m_F_n_GetCamInfo(0, 0, 0), -1);
    EXPECT_EQ(dev->m_F_n_GetCamInfo(4, 0, reinterpret_cast<intptr_t>(&text)), 1);
    CDevice::s_S_DeleteSelf(&dev);
}

// Checks the whole way of a list query: the request sent, the answer parsed, and the text written
// into the caller's QString, whose address travels as an integer.
TEST(CCam_ORBX_V6_Cmd, TourAndPresetLists)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sLists));
    Live live(2, sim.Port());

    QString text;
    EXPECT_EQ(live.dev->m_F_n_GetCamInfo(0, 0, reinterpret_cast<intptr_t>(&text)), 1);
    // Each entry comes out as number, colon, name and newline, with the number taken from the G
    // index of the key.
    EXPECT_EQ(text.toStdString(), "0:Front yard\n3:Gate\n");
    // For presets the number is the one after the colon, not the P index: "Parking lot~-3,4,1:7"
    // under P2 becomes "7:Parking lot". The coordinates between '~' and ':' are dropped.
    EXPECT_EQ(live.dev->m_F_n_GetCamInfo(1, 0, reinterpret_cast<intptr_t>(&text)), 1);
    EXPECT_EQ(text.toStdString(), "1:Door\n7:Parking lot\n") << "the entry without '~' ends the list";
    const std::vector<std::string> log = Lines(sim.Log());
    // Has to be an ASSERT, since size() - 2 below would wrap around for a shorter log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "GET /config.cgi?action=list&group=Guardtour.*.Name");
    EXPECT_EQ(log.back(), "GET /config.cgi?action=list&group=PTZ.PresetPos.*.Pos");

    // A camera without tours: an empty answer gives 0 and an empty text.
    ASSERT_TRUE(sim.SetConfig("Brand.Brand=ORBX\n"));
    // The text still holds the preset list from the earlier query, so finding it empty shows that
    // it was reset and not just left alone.
    EXPECT_EQ(live.dev->m_F_n_GetCamInfo(0, 0, reinterpret_cast<intptr_t>(&text)), 0);
    EXPECT_TRUE(text.isEmpty());
}

// Feeds the two static parsers directly, so answers no well-behaved camera would give can be tried
// without a simulator.
TEST(CCam_ORBX_V6_Cmd, ListParsingEdges)
{
    struct Case
    {
        const char *answer;
        // Selects the parser: true for the tour list, false for the preset list.
        bool tours;
        const char *want;
    };
    // The tour parser drops a carriage return before the newline and ignores a last line that has
    // no newline. The preset parser accepts an unterminated last entry, but an entry without a
    // colon on its own line ends the list, even if the next line has one. In "=~:" both name and
    // number are empty, which yields number 0 with an empty name.
    const Case cases[] = {
        {"GuardTour.G1.Name=A\r\nGuardTour.G2.Name=B\r\n", true, "1:A\n2:B\n"},
        {"GuardTour.G1.Name=A\nGuardTour.G2.Name=no end", true, "1:A\n"},
        {"GuardTour.G1.Name", true, ""},
        {"x=Name~1:5\ny=Other~2:6", false, "5:Name\n6:Other\n"},
        {"x=Name~1,2\ny=Other~2:6\n", false, ""},
        {"=~:", false, "0:\n"},
        {"", false, ""},
    };
    for (const Case &c : cases)
    {
        const QByteArray a(c.answer);
        const QString got = c.tours ? CCam_ORBX_V6::s_F_s_ParseTours(a) : CCam_ORBX_V6::s_F_s_ParsePresets(a);
        EXPECT_EQ(got.toStdString(), c.want) << c.answer;
    }
    // Names are bounded.
    const QByteArray longName = "GuardTour.G1.Name=" + QByteArray(5000, 'n') + "\n";
    // The expected size is "1:" (2 characters), the name cut from 5000 to the limit, and the
    // closing newline (1).
    EXPECT_EQ(CCam_ORBX_V6::s_F_s_ParseTours(longName).size(), 2 + CCam_ORBX_V6::vs_nMaxListName + 1);
}

namespace
{
    // The driver and the audio ring are tied together only by this index, so Live and AudioCamera
    // have to be given the same one.
    constexpr int vs_nAudioDev = 7;

    // The device block and the camera's audio ring of device vs_nAudioDev, channel 0.
    struct AudioCamera
    {
        CShmEncAudio_QX *ring = nullptr;

        explicit AudioCamera(const char *pl_szCodec)
        {
            CShmDev_QX *shm = CAppEnv::vs_objEnv.m_F_p_GetShmDevInfo(vs_nAudioDev, true);
            // A block that could not be opened is passed over silently here; Ok() reports on the
            // ring alone.
            if (shm && shm->m_F_p_GetData())
                shm->m_F_p_GetData()->nEnabledCh.Store(0);
            ring = CAppEnv::vs_objEnv.m_F_p_NewShmEncAudio(vs_nAudioDev, 0, 0, true);
            if (ring && ring->m_F_p_GetData())
            {
                char *codec = ring->m_F_p_GetData()->szCodec;
                // Clears the whole field first, so a short name such as AAC is not followed by the
                // remains of a longer one.
                memset(codec, 0, sizeof(ring->m_F_p_GetData()->szCodec));
                // Copies at most the size of the field, so a name that fills it completely is
                // stored without a terminator.
                memcpy(codec, pl_szCodec, strnlen(pl_szCodec, sizeof(ring->m_F_p_GetData()->szCodec)));
            }
        }
        ~AudioCamera()
        {
            // The ring is given back before the device block is closed, the reverse of the order
            // in which they were obtained.
            if (ring)
                ring->m_S_DeleteSelf(&ring);
            CAppEnv::vs_objEnv.m_F_n_CloseShmDevInfo(vs_nAudioDev, true);
        }
        // The constructor cannot stop a test by itself, so each test asserts this before it
        // creates the uploader.
        bool Ok() const { return ring && ring->m_F_p_GetData(); }
    };

    // One second of a 1 kHz tone at 8 kHz in 20 ms packets; the samples stay the test's.
    struct Tone
    {
        // Written out with parentheses because brace initialisation, {8000}, would make a single
        // sample of value 8000.
        std::vector<int16_t> samples = std::vector<int16_t>(8000);
        Tone()
        {
            // One period is 8000 / 1000 = 8 samples, so sample 2 is the positive peak of 8000 and
            // sample 6 the negative one.
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = int16_t(8000 * std::sin(2 * M_PI * 1000.0 * double(i) / 8000.0));
        }
        void Fill(CPtrListCS &list, int packets = 50)
        {
            for (int p = 0; p < packets; ++p)
            {
                // Packets are separate heap objects, and Drain deletes those that nobody has taken
                // from the list.
                auto *pk = new CUploadAudio_Base::stDef_AudioPacket;
                // Points into samples without copying, so the Tone must outlive the packets. A
                // packet is 160 samples or 320 bytes, 20 ms at 8 kHz; packet 50 starts again at
                // sample 0, while its time goes on to 1000 ms.
                pk->pSamples = samples.data() + size_t(p % 50) * 160;
                pk->nLen = 320;
                pk->nTime = uint64_t(p) * 20;
                list.m_F_n_AddTail(pk);
            }
        }
    };

    bool WaitFor(const std::function<bool()> &done, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before the clock, so it is evaluated at least once and again
        // after each sleep. The steady clock keeps the limit independent of changes to the system
        // time.
        while (!done())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The uploader, stopped and released however the test ends (before its list goes).
    struct Uploader
    {
        CUploadAudio_Base *up;
        explicit Uploader(CDevice *dev) : up(dev->m_F_p_GetUploadAudioObject()) {}
        ~Uploader() { Release(); }
        // Stops the worker before the object goes, so it no longer touches the packet list. May be
        // called twice: the first call leaves up null, and the destructor then skips the stop and
        // only passes the null pointer on.
        void Release()
        {
            if (up)
                up->m_S_StopUpload();
            CUploadAudio_Base::s_S_ReleaseObject(&up);
        }
        CUploadAudio_Base *operator->() const { return up; }
    };

    void Drain(CPtrListCS &list)
    {
        // Call this after the uploader has been released, otherwise its worker may still be taking
        // packets. The cast requires that nothing but stDef_AudioPacket objects was added to the
        // list.
        while (auto *pk = static_cast<CUploadAudio_Base::stDef_AudioPacket *>(list.m_F_p_RemoveHead()))
            delete pk;
    }
}

// Covers the two static decisions of the uploader, codec by name and next request path, without a
// camera or a thread.
TEST(CCam_ORBX_V6_Cmd, CodecNamesAndPathChoice)
{
    struct Name
    {
        const char *name;
        int codec;
    };
    // The length passed is that of the field, including the NUL. Matching is exact and
    // case-sensitive: a longer name, a lower-case one and the bare "G726" all give -2.
    for (const Name &n : {Name{"PCMU", 1}, Name{"G726-32", 3}, Name{"L16", 4}, Name{"PCMU2", -2}, Name{"pcmu", -2},
                          Name{"", -2}, Name{"G726", -2}})
        EXPECT_EQ(CUploadAudio_Base::s_F_n_CodecOfName(n.name, int(strlen(n.name)) + 1), n.codec) << n.name;
    const char full[4] = {'P', 'C', 'M', 'U'}; // no terminator: the field's size bounds it
    EXPECT_EQ(CUploadAudio_Base::s_F_n_CodecOfName(full, 4), 1);

    // Two failures in a row, then anything: toserver, transmit, toserver.
    int path = 0;
    std::vector<std::string> used;
    // A failure switches to the other path and a success keeps the current one. From path 0 the
    // results -1, -1, 0, -1 lead through transmit, toserver, toserver again and transmit.
    for (long result : {-1L, -1L, 0L, -1L, 0L})
    {
        // Recorded before the result is applied, so used[i] is the path on which result i
        // happened.
        used.push_back(CUploadAudio_Base::s_F_sz_UploadPath(path));
        path = CUploadAudio_Base::s_F_n_NextPath(path, result);
    }
    EXPECT_EQ(used, (std::vector<std::string>{"audio/toserver.cgi", "audio/transmit.cgi", "audio/toserver.cgi",
                                              "audio/toserver.cgi", "audio/transmit.cgi"}));
}

// Sends one second of tone through the whole chain and decodes what the camera received, so codec,
// framing and byte count are checked together.
TEST(CCam_ORBX_V6_Cmd, TwoWayAudioReachesTheCameraAsMuLaw)
{
    REQUIRE_SIM();
    if (!QxTest::HaveProgram("ffmpeg"))
        QX_SKIP_MISSING() << "ffmpeg missing";
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\n"));
    Live live(vs_nAudioDev, sim.Port(), "EnableAudio=\"1\"");
    // The codec is taken from the ring's szCodec, so the ring has to exist with its name before
    // the uploader is asked; PCMU gives codec 1.
    AudioCamera ring("PCMU");
    ASSERT_TRUE(ring.Ok());

    Tone tone;
    CPtrListCS list;
    Uploader up(live.dev);
    ASSERT_NE(up.up, nullptr);
    EXPECT_TRUE(up->m_F_b_IsReady());
    EXPECT_EQ(up->m_F_n_GetCodec(), 1);
    tone.Fill(list);
    // The worker is started first and gets the list afterwards; the packets are already waiting in
    // it by then.
    up->m_S_StartUpload();
    up->m_S_SetAudioList(&list);
    // An empty list only shows that the packets were taken. The second wait is needed to know that
    // the camera has them: 50 packets of 160 samples at one mu-law byte each make 8000 bytes.
    ASSERT_TRUE(WaitFor([&] { return list.m_F_n_GetCount() == 0; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return sim.AudioLog().find("bytes=8000") != std::string::npos; }, 10000))
        << sim.AudioLog();
    up.Release();
    EXPECT_EQ(up.up, nullptr);
    Drain(list);

    // Compared as a whole, so a second upload or another content type would fail here too.
    EXPECT_EQ(sim.AudioLog(), "audio/toserver.cgi type=audio/basic bytes=8000\n");
    const std::string audio = sim.Audio();
    ASSERT_EQ(audio.size(), 8000u);
    QxTest::TempDir dir;
    {
        // The block closes the file, so ffmpeg reads all 8000 bytes and not just those already
        // flushed.
        std::ofstream f(dir.Path("up.ulaw"), std::ios::binary);
        f.write(audio.data(), std::streamsize(audio.size()));
    }
    // An independent decoder is used, so an error in the driver's own mu-law tables cannot cancel
    // itself out.
    ASSERT_TRUE(QxTest::Ffmpeg("-f mulaw -ar 8000 -ac 1 -i '" + dir.Path("up.ulaw") + "' -f s16le '" +
                               dir.Path("back.raw") + "'"));
    std::ifstream in(dir.Path("back.raw"), std::ios::binary);
    std::vector<int16_t> back(8000);
    in.read(reinterpret_cast<char *>(back.data()), 16000);
    ASSERT_EQ(in.gcount(), 16000);
    // Takes the largest error of a single sample instead of an average, so even one damaged or
    // shifted packet shows. The limit is 400 for an amplitude of 8000.
    double err = 0;
    for (size_t i = 0; i < back.size(); ++i)
        err = std::max(err, std::fabs(double(back[i]) - double(tone.samples[i])));
    EXPECT_LT(err, 8000 * 0.05) << "mu-law keeps the tone within a few percent";
}

// Checks that a failed upload makes the worker itself go on with the other path, not just that the
// static path choice would.
TEST(CCam_ORBX_V6_Cmd, TwoWayAudioTakesTheSecondPathAfterAFailure)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\n", "admin", "secret", {"--fail-audio-first"}));
    Live live(vs_nAudioDev, sim.Port(), "EnableAudio=\"1\"");
    AudioCamera ring("PCMU");
    ASSERT_TRUE(ring.Ok());
    Tone tone;
    CPtrListCS list;
    Uploader up(live.dev);
    ASSERT_NE(up.up, nullptr);
    up->m_S_StartUpload();
    up->m_S_SetAudioList(&list);
    // Packets until the camera has seen the second path.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Tops the list up only while it holds fewer than 5 packets, so it never grows beyond
            // 9 and the worker still has something to send when it tries again.
            if (list.m_F_n_GetCount() < 5)
                tone.Fill(list, 5);
            return sim.Log().find("POST /audio/transmit.cgi") != std::string::npos;
        },
        15000))
        << sim.Log();
    up.Release();
    Drain(list);
    std::vector<std::string> posts;
    // Keeps the POST requests and cuts out the path: for "POST /audio/toserver.cgi ..." that is
    // the text from position 5 to the next space. Without such a space the rest of the line is
    // taken.
    for (const std::string &line : Lines(sim.Log()))
        if (line.rfind("POST ", 0) == 0)
            posts.push_back(line.substr(5, line.find(' ', 5) - 5));
    // Only the first two uploads are fixed; the worker may add more before it is released. The
    // ASSERT protects the indexing that follows.
    ASSERT_GE(posts.size(), 2u);
    EXPECT_EQ(posts[0], "/audio/toserver.cgi");
    EXPECT_EQ(posts[1], "/audio/transmit.cgi");
    // The camera logged the first upload as well, so it really got the request on the first path
    // and the driver did not skip it.
    EXPECT_NE(sim.AudioLog().find("audio/toserver.cgi type=audio/basic"), std::string::npos);
}

// Ready and able to upload are different answers, and this test holds them apart by watching
// whether packets leave the list.
TEST(CCam_ORBX_V6_Cmd, TwoWayAudioThatCannotStart)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\n"));
    struct Case
    {
        const char *codec;
        const char *chAttrs;
        bool ready;
        int want;
    };
    // L16 is a known codec and reports ready, yet no worker runs for it. With sound switched off
    // the uploader is still ready but its codec is -1. AAC is not ready at all.
    const Case cases[] = {
        {"L16", "EnableAudio=\"1\"", true, 4},
        {"PCMU", "EnableAudio=\"0\"", true, -1},
        {"AAC", "EnableAudio=\"1\"", false, -1},
    };
    for (const Case &c : cases)
    {
        // Everything is built anew for each case. Destruction runs backwards: uploader, list,
        // tone, ring and finally the driver.
        Live live(vs_nAudioDev, sim.Port(), c.chAttrs);
        AudioCamera ring(c.codec);
        ASSERT_TRUE(ring.Ok());
        Tone tone;
        CPtrListCS list;
        Uploader up(live.dev);
        ASSERT_NE(up.up, nullptr);
        EXPECT_EQ(up->m_F_b_IsReady(), c.ready) << c.codec;
        EXPECT_EQ(up->m_F_n_GetCodec(), c.want) << c.codec;
        tone.Fill(list, 5);
        up->m_S_StartUpload();
        up->m_S_SetAudioList(&list);
        // That nothing happens cannot be waited for, so a worker gets a fixed 100 ms in which it
        // would have taken packets.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(list.m_F_n_GetCount(), 5) << "no worker takes packets";
        up.Release();
        Drain(list);
    }
    // Checked once after the loop, because the camera is shared by the cases and none of them may
    // have uploaded anything.
    EXPECT_EQ(sim.AudioLog(), "");
    // A device index out of range is never ready; releasing it is still safe.
    CUploadAudio_Base *none = nullptr;
    // This is the situation in Uploader's destructor after an explicit Release: the address of a
    // pointer that is already null.
    CUploadAudio_Base::s_S_ReleaseObject(&none);
}

namespace
{
    // Holds copies of the strings, so a record stays valid after the callback has returned and the
    // driver's own structure is gone.
    struct Record
    {
        int type;
        std::string name, model, mac, ip;
        int port;
    };

    // Collects the search records until the end record.
    struct Collector
    {
        // Guards records and ended, which the search's callback writes while the test waits and
        // reads.
        std::mutex mx;
        std::condition_variable cv;
        std::vector<Record> records;
        bool ended = false;

        static int Callback(int type, void *user, stDef_SearchCamInfo *info)
        {
            auto *self = static_cast<Collector *>(user);
            std::lock_guard lk(self->mx);
            self->records.push_back({type, info->sCamName.toStdString(), info->sModelName.toStdString(),
                                     info->sMac.toStdString(), info->sIP.toStdString(), info->nHttpPort});
            // An empty address marks the end of a search. The end record is stored like the
            // others, so records.size() is one more than the number of answers.
            if (info->sIP.isEmpty())
                self->ended = true;
            self->cv.notify_all();
            return 0;
        }
        bool WaitEnd(int ms)
        {
            std::unique_lock lk(mx);
            // The predicate covers an end that came before the wait began, and it filters out the
            // wake-ups caused by ordinary records.
            return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return ended; });
        }
    };

    // Builds a complete 400-byte answer: MAC at offset 22, model at 44, address at 77, port at 81
    // and name at 338. The tests for cut-off answers are derived from these offsets.
    std::vector<unsigned char> CameraReply()
    {
        std::vector<unsigned char> r(400, 0);
        r[0] = '7';
        const unsigned char mac[6] = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        memcpy(&r[22], mac, 6);
        memcpy(&r[44], "FD9381", 6);
        // The address is stored last byte first, so 0A 01 A8 C0 reads as 192.168.1.10. The port is
        // low byte first as well: 50 00 is 80.
        const unsigned char ip[4] = {0x0A, 0x01, 0xA8, 0xC0};
        memcpy(&r[77], ip, 4);
        r[81] = 0x50;
        r[82] = 0x00;
        memcpy(&r[338], "Lobby", 5);
        return r;
    }

    // The child's exit status for "cannot be tried here". It must differ from 0 and from the error
    // numbers 10 to 40 that the child returns.
    constexpr int vs_nSkip = 77;

    // Inside a network namespace of its own: a veth pair, a camera answering on port 4416.
    QX_CHILD(orbx_search_in_netns)
    {
        const char *setup = "ip link add qxo0 type veth peer name qxo1 && ip addr add 10.78.0.1/24 dev qxo0 && "
                            "ip addr add 10.78.0.2/24 dev qxo1 && ip link set qxo0 up && ip link set qxo1 up && "
                            "ip link set lo up";
        // The parentheses make the redirection cover the whole chain, and the chain stops at the
        // first command that fails.
        if (QxTest::Shell(std::string("(") + setup + ") >/dev/null 2>&1") != 0)
            return vs_nSkip;
        // The pair carries packets once both ends report carrier.
        for (int i = 0; i < 200; ++i)
        {
            std::ifstream s0("/sys/class/net/qxo0/operstate"), s1("/sys/class/net/qxo1/operstate");
            std::string a0, a1;
            s0 >> a0;
            s1 >> a1;
            // Polled for about 2 seconds at most. If the links never report up, the test goes on
            // anyway and the search itself decides.
            if (a0 == "up" && a1 == "up")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Bound before the search starts, so the first probe already finds a listener. The zeroed
        // address means any local address, which lets broadcasts in.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(4416);
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return 10;
        // Shared with the camera thread, which captures the locals by reference. From here on
        // errors are collected in rc and not returned, since leaving with the thread unjoined
        // would end the process.
        std::atomic<bool> stop{false};
        std::atomic<int> probes{0}, wrong{0};
        std::thread camera([&] {
            const std::vector<unsigned char> reply = CameraReply();
            const std::string foreign = "A not a camera";
            char buf[256];
            while (!stop)
            {
                // The short timeout lets the thread notice stop within about 20 ms when nothing
                // arrives.
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
                // The buffer is far larger than a probe, so a longer datagram shows its real
                // length and counts as wrong instead of passing as 8 bytes.
                if (n != 8 || memcmp(buf, "\x41\x76\x43\x6D\x31\x30\x14\x00", 8) != 0)
                {
                    ++wrong;
                    continue;
                }
                ++probes;
                // Each probe gets three answers: one with a foreign first byte, one of 60 bytes,
                // below the 81 that are needed, and a complete one. Only the last may lead to a
                // record.
                sendto(fd, foreign.data(), foreign.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
                sendto(fd, reply.data(), 60, 0, reinterpret_cast<sockaddr *>(&from), len); // too short
                sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
            }
        });
        int rc = 0;
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        {
            Collector c;
            nsBase::stDef_SearchInfo info{&c, 1, &Collector::Callback};
            if (!dev->m_F_b_StartSearchDev(&info))
                rc = 20;
            else if (!c.WaitEnd(10000))
                rc = 21;
            else
            {
                std::lock_guard lk(c.mx);
                // At least one camera and the end record are needed. The number is left open, as
                // each probe is answered and may produce its own record.
                if (c.records.size() < 2 || probes == 0)
                {
                    std::fprintf(stderr, "%zu records, %d probes\n", c.records.size(), probes.load());
                    rc = 22;
                }
                // Leaves out the last record, which is the end record, and checks every camera
                // record, not just the first.
                for (size_t i = 0; rc == 0 && i + 1 < c.records.size(); ++i)
                {
                    const Record &r = c.records[i];
                    if (r.type != 0 || r.name != "Lobby" || r.model != "FD9381" || r.mac != "02-1A-2B-3C-4D-5E" ||
                        r.ip != "192.168.1.10" || r.port != 80)
                    {
                        std::fprintf(stderr, "record %s %s %s %s %d\n", r.name.c_str(), r.model.c_str(),
                                     r.mac.c_str(), r.ip.c_str(), r.port);
                        rc = 23;
                    }
                }
                // WaitEnd has succeeded, so there is at least one record and back() is valid.
                const Record &end = c.records.back();
                if (rc == 0 && (end.type != 0 || !end.name.empty() || !end.mac.empty() || end.port != 0))
                    rc = 24;
            }
        }
        if (rc == 0)
        {
            // Search time 0: the end record only.
            Collector c;
            nsBase::stDef_SearchInfo info{&c, 0, &Collector::Callback};
            dev->m_F_b_StartSearchDev(&info);
            if (!c.WaitEnd(5000))
                rc = 30;
            // The end record has already arrived; the extra time lets any late record come in
            // before the count is compared with exactly 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::lock_guard lk(c.mx);
            if (rc == 0 && c.records.size() != 1)
                rc = 31;
        }
        CDevice::s_S_DeleteSelf(&dev);
        // The thread uses fd until it has ended, so it is stopped and joined before the socket is
        // closed.
        stop = true;
        camera.join();
        close(fd);
        // Read after the join, when the counter is final. An earlier error number is kept, as it
        // says more about the cause.
        if (wrong != 0)
            rc = rc ? rc : 40;
        return rc;
    }
}

// Runs the search in a child process within its own network, so the broadcasts never reach the
// real LAN and port 4416 cannot clash.
TEST(CCam_ORBX_V6_Cmd, LanSearchInANetworkNamespace)
{
    if (!QxTest::HaveProgram("unshare") || !QxTest::HaveProgram("ip"))
        QX_SKIP_MISSING() << "unshare or ip is missing";
    // Root may create a network namespace directly; another user needs a user namespace too, in
    // which -r maps the caller to root.
    const std::string ns = geteuid() == 0 ? "unshare -n" : "unshare -rn";
    if (QxTest::Shell(ns + " true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces cannot be made here";
    // The time limit turns a hanging child into a non-zero status, which fails the last check.
    const int rc = QxTest::Shell("timeout 60 " + ns + " '" + QxTest::SelfExe() + "' --qx-child orbx_search_in_netns");
    if (rc == vs_nSkip)
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    EXPECT_EQ(rc, 0);
}

TEST(CCam_ORBX_V6_Cmd, SearchRepliesOfAnyLength)
{
    Collector c;
    nsBase::stDef_SearchInfo info{&c, 0, &Collector::Callback};
    CBroadcast_ORBX search(&info);
    const std::vector<unsigned char> full = CameraReply();
    // Tries each of the 401 lengths from 0 to 400, so every field is cut at each of its bytes
    // once.
    for (size_t len = 0; len <= full.size(); ++len)
    {
        // Exactly the received bytes, so a read past them is a read past the buffer.
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[len ? len : 1]);
        memcpy(bytes.get(), full.data(), len);
        const size_t before = c.records.size();
        const bool called = search.m_F_b_Decode(bytes.get(), len);
        // The address ends at 77 + 4 = 81 bytes, and that is the least a reply must have to
        // produce a record.
        EXPECT_EQ(called, len >= 81) << len;
        EXPECT_EQ(c.records.size(), before + (called ? 1 : 0));
        if (!called)
            continue;
        const Record &r = c.records.back();
        EXPECT_EQ(r.ip, "192.168.1.10");
        // The port needs both its bytes, up to offset 83. With 81 or 82 bytes the record still
        // comes, but with port 0.
        EXPECT_EQ(r.port, len >= 83 ? 80 : 0) << len;
        EXPECT_EQ(r.model, len > 44 ? std::string("FD9381").substr(0, len - 44) : "") << len;
        // A cut name keeps the characters received: 340 bytes contain two of them, "Lo".
        EXPECT_EQ(r.name, len > 338 ? std::string("Lobby").substr(0, len - 338) : "") << len;
        // The first byte alone decides whether a datagram is a camera's answer, however long it
        // is.
        bytes[0] = 'A';
        EXPECT_FALSE(search.m_F_b_Decode(bytes.get(), len)) << len;
    }
    // A text without its NUL ends at the datagram's end.
    std::vector<unsigned char> noNul = full;
    // Fills the name field up to the end of the datagram, 400 - 338 = 62 characters without a NUL.
    memset(&noNul[338], 'x', noNul.size() - 338);
    ASSERT_TRUE(search.m_F_b_Decode(noNul.data(), noNul.size()));
    EXPECT_EQ(c.records.back().name, std::string(62, 'x'));
    EXPECT_EQ(c.records.back().mac, "02-1A-2B-3C-4D-5E");
}
