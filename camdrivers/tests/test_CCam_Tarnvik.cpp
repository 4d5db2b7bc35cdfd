// The Tarnvik driver against the simulated camera: reading answers, detection into the
// configuration and the profile table, the update decision, commands and lists.

#include "SimTarnvik.h"

#include "camdrivers/CDriverUiHook.h"
#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

namespace
{
    // Each bracketed line names a request and the lines below it are the simulated answer.
    // "256,8192" carries the lowest and the highest bit rate in one value, and detection needs
    // both parts.
    const std::string vs_sCaps = "[cgi-bin/encode.cgi?action=getVideoCaps]\n"
                                 "main.video.FPSMax=30\n"
                                 "main.video.BitRateOptions=256,8192\n"
                                 "main.video.Quality=1,6\n"
                                 "sub.video.FPSMax=15\n"
                                 "sub.video.BitRateOptions=64,2048\n"
                                 "sub.video.Quality=1,5\n";
    // The two realstream sections share a path and differ only in the stream number of the request
    // body. Several values are chosen to exercise parsing: a lower-case "vbr", the unknown rate
    // control "odd", and a MAC address with dashes and small letters. Tests cut this text at
    // "MacAddress=", "MachineType=" and "status.Position=", so those keys and their order must
    // stay.
    const std::string vs_sRest = "[cgi-bin/configManager.cgi?action=getConfig&name=VideoEncode]\n"
                                 "video.ResolutionType=1080P\n"
                                 "main.video.Compression=H.264\n"
                                 "main.video.Width=1920\n"
                                 "main.video.Height=1080\n"
                                 "main.video.FPS=25\n"
                                 "main.video.Quality=4\n"
                                 "main.video.BitRate=4096\n"
                                 "main.video.BitRateControl=vbr\n"
                                 "sub.video.Compression=H.265\n"
                                 "sub.video.Width=640\n"
                                 "sub.video.Height=360\n"
                                 "sub.video.FPS=15\n"
                                 "sub.video.Quality=3\n"
                                 "sub.video.BitRate=512\n"
                                 "sub.video.BitRateControl=odd\n"
                                 "[cgi-bin/realstream.cgi stream=0]\n"
                                 "rtspurl=rtsp://10.0.0.5:554/live/stream1\n"
                                 "[cgi-bin/realstream.cgi stream=1]\n"
                                 "rtspurl=rtsp://10.0.0.5:554/live/stream2\n"
                                 "[cgi-bin/configManager.cgi?action=getConfig&name=DeviceInfo]\n"
                                 "MacAddress=00-1a-2b-3c-4d-5e\n"
                                 "MachineType=TV-2000\n"
                                 "FimwareVersion=2.1.7\n"
                                 "SerialNumber=SN0042\n"
                                 "[cgi-bin/configManager.cgi?action=getConfig&name=VideoColor]\n"
                                 "Brightness=120\n"
                                 "Contrast=75\n"
                                 "Hue=128\n"
                                 "Saturation=70\n"
                                 "Acutance=127\n"
                                 "[cgi-bin/ptz.cgi?action=getStatus]\n"
                                 "status.Position=10,20,85\n"
                                 "status.MoveStatus=Idle,0\n"
                                 "[cgi-bin/ptz.cgi?action=getTours]\n"
                                 "tour[0].enable=true\n"
                                 "tour[1].enable=false\n"
                                 "tour[2].enable=true\n"
                                 "[cgi-bin/ptz.cgi?action=ControlPTZ]\n"
                                 "OK\n";
    // Kept apart so that a test can simulate a camera without this answer. There is a ZoomSpeedMin
    // but no ZoomSpeedMax, which is what keeps the zoom capability out of the detection result.
    const std::string vs_sPtz = "[cgi-bin/ptz.cgi?action=getCurrentProtocolCaps]\n"
                                "PanSpeedMax=100\n"
                                "PanSpeedMin=1\n"
                                "TileSpeedMax=100\n"
                                "TileSpeedMin=1\n"
                                "ZoomSpeedMin=1\n"
                                "PresetMax=255\n"
                                "PresetMin=1\n"
                                "TourMax=4\n"
                                "TourMin=1\n";

    // Stands in for the user: it collects the message texts, gives back a preset answer and counts
    // the settings sheets.
    class Hook : public CDriverUiHook
    {
    public:
        bool m_F_b_AdvSettingPage(CDevice *, void *, bool close) override
        {
            // Only openings count; a call with close set leaves the counter as it is.
            sheets += close ? 0 : 1;
            return true;
        }
        void *m_F_p_GetMotionSettingBase(CDevice *, void *) override { return nullptr; }
        int m_F_n_MessageBox(void *, const QString &text, const QString &, unsigned) override
        {
            texts.push_back(text.toStdString());
            return answer;
        }
        std::vector<std::string> texts;
        int sheets = 0;
        int answer = 6;
    };

    // Clears the static hook even when a failed ASSERT leaves the test early. The Hook object has
    // to be declared before the scope, so that it outlives it.
    struct HookScope
    {
        explicit HookScope(Hook *h) { CDevice::s_S_SetUiHook(h); }
        ~HookScope() { CDevice::s_S_SetUiHook(nullptr); }
    };

    // A set-up driver for device node 3 of a system document in a temporary instance.
    struct Fixture
    {
        // The member order matters: path is built from instance, and cam is taken from dev. The
        // destructor body deletes the driver while doc and slice, whose addresses it was given,
        // still exist.
        QxTest::TempInstance instance;
        std::string path = instance.Path("system.xml");
        CXmlObj doc;
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        CDevice *dev = CDevice::s_F_p_CreateNew(1);
        // An unchecked cast that relies on type 1 being this driver, which FactoryMakesTypeOne
        // verifies with a dynamic_cast.
        CCam_Tarnvik *cam = static_cast<CCam_Tarnvik *>(dev);

        ~Fixture() { CDevice::s_S_DeleteSelf(&dev); }

        // extra adds attributes to the device node D003 and channel adds them to C000. Port 0
        // describes a camera without an HTTP port, for which the driver sends nothing.
        void Load(int port, const std::string &extra = std::string(), const std::string &channel = std::string())
        {
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            {
                // The inner block closes the stream, so the text is complete on disk before the
                // document is loaded from that path.
                std::ofstream f(path);
                f << "<root><Device><D003 DevType=\"1\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" << pwd
                  << "\" HttpPort=\"" << port << "\" " << extra << "><C000 " << channel
                  << "/></D003></Device></root>";
            }
            ASSERT_TRUE(doc.m_F_b_LoadXMLFile(QString::fromStdString(path)));
            ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{3, 64, &doc, slice}));
        }
        // A live driver of device index 3 (command client set up, position asked).
        void InitLive()
        {
            // Load has to run first, since this uses the document and the slice it prepared. The
            // initialisation talks to the camera, so tests that count requests clear the log after
            // it.
            ASSERT_EQ(cam->m_F_n_Init(nsBase::stDef_DevInit{3, &doc, slice, nullptr, nullptr}), 1);
        }
        // A missing attribute reads as an empty text, so "" in the tests covers both a removed and
        // an empty value.
        std::string Dev(const char *key) const
        {
            return doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003"), QString::fromLatin1(key)).toStdString();
        }
        std::string Ch(const char *key) const
        {
            return doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003/C000"), QString::fromLatin1(key)).toStdString();
        }
    };

    // Builds the thirty-digit capability text, with positions counted from 0 at the left. {0, 5}
    // gives "100001" followed by 24 zeros. An index must stay below 30.
    std::string Capability(std::initializer_list<int> ones)
    {
        std::string cap(30, '0');
        for (int i : ones)
            cap[size_t(i)] = '1';
        return cap;
    }

// A macro, so that the skip takes effect in the test body and not in a helper. The last semicolon
// comes from the place of use.
#define REQUIRE_SIM()                                                                                        \
    if (!SimTarnvik::Available())                                                                            \
    QX_SKIP_MISSING() << "simtarnvik or python3 missing"
}

TEST(CCam_Tarnvik, GetHttpValue)
{
    struct Case
    {
        const char *answer;
        const char *key;
        int result;
        const char *value;
    };
    // The result is the length of the value found, or -1 when the key or the answer is missing.
    // "inner" gives 5. For the empty value, the rest of the answer is returned: two bytes of line
    // end, three of "b=2" and two more, so 7.
    const Case cases[] = {
        {"a=1\r\nb=2\r\n", "b=", 1, "2"},
        {"xb=inner\r\nb=second\r\n", "b=", 5, "inner"}, // first occurrence, inside a longer key
        {"a=lf\nb=2", "a=", 2, "lf"},                    // no CR: up to the LF
        {"a=tail", "a=", 4, "tail"},                     // neither: the rest
        {"a=\r\nb=2\r\n", "a=", 7, "\r\nb=2\r\n"},      // empty: the rest of the answer
        {"a=1\r\n", "c=", -1, ""},
        {"", "a=", -1, ""},
        {nullptr, "a=", -1, ""},
    };
    for (const Case &c : cases)
    {
        // Starts with old content, so the cases that return -1 also show that the output is
        // emptied.
        QByteArray v("old");
        EXPECT_EQ(CCam_Tarnvik::m_F_n_GetHttpValue(c.answer, c.key, v), c.result) << c.key;
        EXPECT_EQ(v.toStdString(), c.value) << (c.answer ? c.answer : "null");
    }
}

TEST(CCam_Tarnvik, FactoryMakesTypeOne)
{
    CDevice *dev = CDevice::s_F_p_CreateNew(1);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->m_F_n_GetDevType(), 1);
    EXPECT_NE(dynamic_cast<CCam_Tarnvik *>(dev), nullptr);
    EXPECT_EQ(dev->m_F_p_GetUploadAudioObject(), nullptr);
    CDevice::s_S_DeleteSelf(&dev);
}

TEST(CCam_Tarnvik, DetectionWithDigest)
{
    REQUIRE_SIM();
    SimTarnvik::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sCaps + vs_sRest + vs_sPtz));
    Fixture f;
    // The stored MAC is the simulated one in its stored form, with colons and capitals, so the
    // camera counts as known. The input and output numbers are there to be removed.
    f.Load(sim.Port(), "MAC=\"00:1A:2B:3C:4D:5E\"", "DINum=\"2\" DONum=\"1\"");

    ASSERT_EQ(f.cam->m_F_n_DetectDev(0), 1);
    EXPECT_EQ(f.Dev("MAC"), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(f.Dev("Model"), "TV-2000");
    EXPECT_EQ(f.Dev("Firmware"), "2.1.7");
    EXPECT_EQ(f.Dev("SerialNumber"), "SN0042");
    EXPECT_EQ(f.Dev("URL_Main"), "stream1");
    EXPECT_EQ(f.Dev("URL_Sub"), "stream2");
    // Zoom speeds lack a maximum: no zoom capability.
    EXPECT_EQ(f.Ch("CamCapability"), Capability({0, 5, 9, 29, 1, 6, 7, 8}));
    EXPECT_EQ(f.Ch("PresetMax"), "255");
    EXPECT_EQ(f.Ch("PresetMin"), "1");
    EXPECT_EQ(f.Ch("TourMax"), "4");
    EXPECT_EQ(f.Ch("TourMin"), "1");
    // The configured 2 and 1 are gone after a successful detection.
    EXPECT_EQ(f.Ch("DINum"), "");
    EXPECT_EQ(f.Ch("DONum"), "");
    EXPECT_EQ(f.cam->m_F_a_GetResolutionType().toStdString(), "1080P");
    // Five values in the order brightness, contrast, hue, saturation, acutance, as in the camera's
    // VideoColor answer.
    const int *pic = f.cam->m_F_p_GetPicture();
    EXPECT_EQ(std::vector<int>(pic, pic + 5), (std::vector<int>{120, 75, 128, 70, 127}));

    // Profile 0 is the main stream and profile 1 the sub stream; other indexes, such as 2 and -1,
    // return 0.
    ASSERT_EQ(f.cam->m_F_n_GetProfileNum(), 2);
    CCam_Tarnvik::stDef_ProfileInfo p{};
    ASSERT_EQ(f.cam->m_F_n_GetProifle(0, p), 1);
    EXPECT_STREQ(p.szCodec, "H.264");
    EXPECT_EQ(p.nWidth, 1920);
    EXPECT_EQ(p.nHeight, 1080);
    // "vbr" in small letters gives 1, the same number that is sent back as "VBR" when settings are
    // pushed.
    EXPECT_EQ(p.nRateControl, 1);
    EXPECT_EQ(p.nFrameRate, 25);
    EXPECT_EQ(p.nBitRate, 4096);
    EXPECT_EQ(p.nMinBitRate, 256);
    EXPECT_EQ(p.nMaxBitRate, 8192);
    EXPECT_EQ(p.nMaxFrameRate, 30);
    // The answer holds no lowest frame rate, so this 1 comes from the driver itself.
    EXPECT_EQ(p.nMinFrameRate, 1);
    EXPECT_EQ(p.nMinQuality, 1);
    EXPECT_EQ(p.nMaxQuality, 6);
    ASSERT_EQ(f.cam->m_F_n_GetProifle(1, p), 1);
    EXPECT_STREQ(p.szCodec, "H.265");
    EXPECT_EQ(p.nRateControl, 2); // an unknown name counts as LBR
    EXPECT_EQ(f.cam->m_F_n_GetProifle(2, p), 0);
    EXPECT_EQ(f.cam->m_F_n_GetProifle(-1, p), 0);

    // Every camera request went out with Digest after the first challenge.
    const auto all = sim.Log(true);
    // With true the log also holds the request that was challenged, which is why the first entry
    // carries no credentials. Without it, only the answered requests are listed.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().auth, "none");
    const auto ok = sim.Log();
    // One request for each part of the result: video capabilities, encoding, the two stream
    // addresses, device data, picture values and PTZ capabilities.
    EXPECT_EQ(ok.size(), 7u);
    for (const auto &r : ok)
        EXPECT_EQ(r.type, "text/xml") << r.path;
    // The encoding request comes before the stream addresses, so index 2 is the address of stream
    // 0. Index 4 is the device data request, which has no body.
    EXPECT_EQ(ok[2].body, "channel=0\r\nstream=0");
    EXPECT_EQ(ok[4].body, "");

    // Same camera: the update decision says unchanged; another MAC: changed.
    EXPECT_EQ(f.cam->m_F_n_DetectDev(3), 0);
    // The new text swaps only the MacAddress line, whose last digit goes from e to f, and leaves
    // out the PTZ section. One run can therefore show both the changed camera and the missing PTZ
    // answer.
    ASSERT_TRUE(sim.SetFixture(vs_sCaps + vs_sRest.substr(0, vs_sRest.find("MacAddress=")) +
                               "MacAddress=00-1a-2b-3c-4d-5f\n" + vs_sRest.substr(vs_sRest.find("MachineType="))));
    EXPECT_EQ(f.cam->m_F_n_DetectDev(3), 1);
    // The dashes and small letters of the answer are stored as colons and capitals, so that the
    // next comparison works on a single form.
    EXPECT_EQ(f.Dev("MAC"), "00:1A:2B:3C:4D:5F");
    // No PTZ answer at all: thirty '0', older preset keys kept.
    EXPECT_EQ(f.Ch("CamCapability"), std::string(30, '0'));
    EXPECT_EQ(f.Ch("PresetMax"), "255");
}

TEST(CCam_Tarnvik, DetectionStopsAtTheFirstMissingKey)
{
    REQUIRE_SIM();
    std::string caps = vs_sCaps;
    // Removes the lower limit of the main stream. Without a comma the value no longer gives two
    // limits, and detection ends there.
    caps.replace(caps.find("256,8192"), 8, "8192");
    SimTarnvik::Camera sim;
    ASSERT_TRUE(sim.Start(caps + vs_sRest + vs_sPtz));
    Fixture f;
    // The old values act as markers: a failed quiet detection has to leave them as they are.
    f.Load(sim.Port(), "MAC=\"old\"", "DINum=\"2\" CamCapability=\"keep\"");
    EXPECT_EQ(f.cam->m_F_n_DetectDev(0), 0);
    // Nothing after the capabilities was asked or written.
    const auto log = sim.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "cgi-bin/encode.cgi?action=getVideoCaps");
    EXPECT_EQ(f.Dev("MAC"), "old");
    EXPECT_EQ(f.Dev("URL_Main"), "");
    EXPECT_EQ(f.Ch("CamCapability"), "keep");
    EXPECT_EQ(f.Ch("DINum"), "2");
    // The table already counts two profiles after the failed run, so the count alone does not
    // prove that a detection succeeded.
    EXPECT_EQ(f.cam->m_F_n_GetProfileNum(), 2);

    // Interactive detection clears the channel's inputs, outputs and capabilities on failure.
    EXPECT_EQ(f.cam->m_F_n_DetectDev(1), 0);
    EXPECT_EQ(f.Ch("CamCapability"), "");
    EXPECT_EQ(f.Ch("DINum"), "");
    // A mode that the driver does not know gives -1, as distinct from the 0 of a failed detection.
    EXPECT_EQ(f.cam->m_F_n_DetectDev(7), -1);

    // Without an HTTP port nothing is asked.
    Fixture g;
    // The return value matches that of a failed detection, but the profile count stays 0 because
    // the camera was never reached.
    g.Load(0);
    EXPECT_EQ(g.cam->m_F_n_DetectDev(0), 0);
    EXPECT_EQ(g.cam->m_F_n_GetProfileNum(), 0);
}

TEST(CCam_Tarnvik, InteractiveDetectionAsksThroughTheHook)
{
    REQUIRE_SIM();
    SimTarnvik::Camera sim;
    // The PTZ section is left out; detection succeeds without it.
    ASSERT_TRUE(sim.Start(vs_sCaps + vs_sRest));
    Hook hook;
    HookScope scope(&hook);
    Fixture f;
    // No MAC is stored yet, so the first run meets an unknown camera and asks the user. That run
    // stores the MAC, which is why the second one takes the other path.
    f.Load(sim.Port());
    hook.answer = 7; // No: set the camera by hand
    EXPECT_EQ(f.cam->m_F_n_DetectDev(1), 1);
    EXPECT_EQ(hook.texts.size(), 1u);
    // The answer 7 makes the driver open the settings sheet; the counter must not move again in
    // the second run.
    EXPECT_EQ(hook.sheets, 1);
    EXPECT_EQ(f.cam->m_F_n_DetectDev(1), 1); // same MAC: a success box, no sheet
    EXPECT_EQ(hook.texts.size(), 2u);
    EXPECT_EQ(hook.sheets, 1);
}

TEST(CCam_Tarnvik, CommandsSendTheirBodies)
{
    REQUIRE_SIM();
    SimTarnvik::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sCaps + vs_sRest + vs_sPtz));
    Fixture f;
    // The tour and preset limits come from the configuration, because this test runs no detection.
    f.Load(sim.Port(), "", "TourMin=\"1\" TourMax=\"4\" PresetMin=\"1\" PresetMax=\"3\"");
    f.InitLive();
    // 85 is the third number of "status.Position=10,20,85".
    EXPECT_EQ(f.cam->m_F_n_GetZoomPos(), 85); // asked by the initialisation

    struct Case
    {
        int cmd;
        // The meaning depends on the command: a speed or step for movements, a number for tours
        // and presets. Command 8 ignores it, as 77 appears nowhere in its body.
        uint64_t value;
        std::vector<std::string> bodies; // after "channel=0\r\n"
    };
    // Movements scale with the value: 100 gives 40 across and 20 up or down, 50 gives 20 and 10.
    // The value is held within limits, so 5 gives 4 and 2, as 10 would, and 1000 gives no more
    // than 100. Commands 15 and 16 send a start and a stop. Command 19 with 10 lowers the zoom
    // position from 85 to 83. An empty list means that no control request may go out.
    const Case cases[] = {
        {0, 100, {"action=1\r\ncode=23\r\nRBS_x=-40\r\nRBS_y=20\r\nRBS_z=0\r\n"}},
        {0, 5, {"action=1\r\ncode=23\r\nRBS_x=-4\r\nRBS_y=2\r\nRBS_z=0\r\n"}},
        {6, 1000, {"action=1\r\ncode=23\r\nRBS_x=0\r\nRBS_y=-20\r\nRBS_z=0\r\n"}},
        {4, 0, {"action=1\r\ncode=23\r\nRBS_x=0\r\nRBS_y=0\r\nRBS_z=0\r\n"}},
        {7, 50, {"action=1\r\ncode=23\r\nRBS_x=20\r\nRBS_y=-10\r\nRBS_z=0\r\n"}},
        {8, 77, {"action=1\r\ncode=22\r\nABS_x=100\r\nABS_y=45\r\nABS_z=2\r\n"}},
        {10, 3, {"action=1\r\ncode=19\r\ntour=3\r\n"}},
        {11, 3, {"action=0\r\ncode=19\r\ntour=3\r\n"}},
        {23, 120, {"action=1\r\ncode=15\r\npreset=120\r\n"}},
        {15, 50, {"action=1\r\ncode=8\r\nspeed=3\r\n", "action=0\r\ncode=8\r\nspeed=3\r\n"}},
        {16, 100, {"action=1\r\ncode=9\r\nspeed=5\r\n", "action=0\r\ncode=9\r\nspeed=5\r\n"}},
        {18, 100, {"action=1\r\ncode=22\r\nABS_x=0\r\nABS_y=0\r\nABS_z=90\r\n"}},
        {19, 10, {"action=1\r\ncode=22\r\nABS_x=0\r\nABS_y=0\r\nABS_z=83\r\n"}},
        {20, 100, {"action=1\r\ncode=14\r\nspeed=80"}},
        {21, 100, {"action=0\r\ncode=14\r\n"}},
        {25, 100, {}},
        {24, 100, {}},
        {12, 100, {}},
        {99, 100, {}},
    };
    for (const Case &c : cases)
    {
        // Each case must see only its own requests.
        ASSERT_TRUE(sim.ClearLog());
        f.dev->m_S_ExecCommand(c.cmd, c.value, 0, false, 0, 0);
        std::vector<std::string> sent;
        // The zoom commands first ask for the current position, so getStatus requests are allowed
        // here but not collected. A request with another path fails the test.
        for (const auto &r : sim.Log())
        {
            if (r.path == "cgi-bin/ptz.cgi?action=ControlPTZ")
            {
                ASSERT_EQ(r.body.rfind("channel=0\r\n", 0), 0u) << r.body;
                // 11 is the length of "channel=0" with its line end, the prefix that the table
                // leaves out.
                sent.push_back(r.body.substr(11));
            }
            else
                EXPECT_EQ(r.path, "cgi-bin/ptz.cgi?action=getStatus") << c.cmd;
        }
        EXPECT_EQ(sent, c.bodies) << "command " << c.cmd << " value " << c.value;
    }

    // Zoom wide from 15: down to 1 at most.
    ASSERT_TRUE(sim.SetFixture(vs_sRest.substr(0, vs_sRest.find("status.Position=")) + "status.Position=1,2,15\n" +
                               vs_sRest.substr(vs_sRest.find("[cgi-bin/ptz.cgi?action=getTours]"))));
    // The position query belongs to the command being tested, so the log is cleared before it and
    // not after.
    ASSERT_TRUE(sim.ClearLog());
    f.dev->m_S_ExecCommand(19, 100, 0, false, 0, 0);
    const auto log = sim.Log();
    // First the position query, then the move that is calculated from its answer.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].body, "channel=0\r\naction=1\r\ncode=22\r\nABS_x=0\r\nABS_y=0\r\nABS_z=1\r\n");
    // The driver keeps the position it has just sent; the camera itself still reports 15.
    EXPECT_EQ(f.cam->m_F_n_GetZoomPos(), 1);

    // Tours from the camera's answer, presets from the configuration alone.
    QString list = QStringLiteral("old");
    ASSERT_TRUE(sim.ClearLog());
    // The first argument selects the list, 0 for tours and 1 for presets. The last one carries the
    // address of the QString as an integer, so the string has to stay alive during the call.
    EXPECT_EQ(f.dev->m_F_n_GetCamInfo(0, 0, int64_t(reinterpret_cast<intptr_t>(&list))), 1);
    // The camera numbers its tours from 0 and the list from 1: tour[0] and tour[2] are enabled,
    // which gives 1 and 3. The old content is replaced.
    EXPECT_EQ(list.toStdString(), "1\n3\n");
    EXPECT_EQ(f.dev->m_F_n_GetCamInfo(1, 0, int64_t(reinterpret_cast<intptr_t>(&list))), 1);
    EXPECT_EQ(list.toStdString(), "1\n2\n3\n");
    // Two lists but one request, so the presets 1 to 3 came from PresetMin and PresetMax alone.
    ASSERT_EQ(sim.Log().size(), 1u);
    // A null address is refused with -1 for a known list, while the unknown kind 5 returns 1
    // without needing an address.
    EXPECT_EQ(f.dev->m_F_n_GetCamInfo(0, 0, 0), -1);
    EXPECT_EQ(f.dev->m_F_n_GetCamInfo(5, 0, 0), 1);
}

TEST(CCam_Tarnvik, ToursNeedBothLimits)
{
    REQUIRE_SIM();
    SimTarnvik::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sRest));
    Fixture f;
    // TourMin is missing, and the preset range runs from 1 to 0.
    f.Load(sim.Port(), "", "TourMax=\"4\" PresetMax=\"0\" PresetMin=\"1\"");
    f.InitLive();
    QString list = QStringLiteral("old");
    ASSERT_TRUE(sim.ClearLog());
    // Missing limits make the tour list fail with 0, but the old text is still cleared.
    EXPECT_EQ(f.dev->m_F_n_GetCamInfo(0, 0, int64_t(reinterpret_cast<intptr_t>(&list))), 0);
    EXPECT_TRUE(list.isEmpty());
    // An empty preset range is not an error: the result is 1 with an empty list.
    EXPECT_EQ(f.dev->m_F_n_GetCamInfo(1, 0, int64_t(reinterpret_cast<intptr_t>(&list))), 1);
    EXPECT_TRUE(list.isEmpty());
    // The check includes challenged requests, so the driver must decide from the configuration
    // before it contacts the camera, although the simulated camera could list its tours.
    EXPECT_TRUE(sim.Log(true).empty());
}

TEST(CCam_Tarnvik, SettingsPushes)
{
    REQUIRE_SIM();
    SimTarnvik::Camera sim;
    // The two setConfig sections give the pushes an answer. There is no PTZ section, as nothing
    // here needs one.
    ASSERT_TRUE(sim.Start(vs_sCaps + vs_sRest + "[cgi-bin/configManager.cgi?action=setConfig&name=VideoEncode]\nOK\n"
                                                "[cgi-bin/configManager.cgi?action=setConfig&name=VideoColor]\nOK\n"));
    Fixture f;
    // Both stored values differ from what the first push should leave behind, so a skipped write
    // would show.
    f.Load(sim.Port(), "", "Profile=\"0\" Protocol=\"2\"");
    // Builds the settings text as the web page sends it: top holds the attributes of SetParemBase,
    // p0 and p1 those of the two profiles.
    auto base = [](const std::string &top, const std::string &p0, const std::string &p1) {
        return QString::fromStdString("<root><SetParemBase " + top + "><Profile0 " + p0 + "/><Profile1 " + p1 +
                                      "/></SetParemBase></root>");
    };
    // The rate control travels as a number and is sent as a name: 1 becomes VBR and 0 becomes CBR.
    const std::string p0 = "RateCtrl=\"1\" FPS=\"25\" Bitrate=\"4096\" Quality=\"4\" StreamType=\"0\"";
    const std::string p1 = "RateCtrl=\"0\" FPS=\"15\" Bitrate=\"512\" Quality=\"3\" StreamType=\"1\"";

    // The stream settings: stored, then pushed; a missing "Protocol" stores 1.
    f.cam->m_F_s_SetCamAdvBaseParam(base("ResolutionType=\"1080P\" Profile=\"1\"", p0, p1));
    // The choice of profile is stored in the configuration only; the request body below does not
    // contain it.
    EXPECT_EQ(f.Ch("Profile"), "1");
    EXPECT_EQ(f.Ch("Protocol"), "1");
    auto log = sim.Log();
    // Both streams go out in a single request.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "cgi-bin/configManager.cgi?action=setConfig&name=VideoEncode");
    EXPECT_EQ(log[0].type, "text/xml");
    // The body is a list of lines ended by CR and LF. A value with a line break of its own would
    // start an extra line, which is why the cases below must be refused.
    EXPECT_EQ(log[0].body, "channel=0\r\nvideo.ResolutionType=1080P\r\nmain.video.BitRate=4096\r\n"
                           "main.video.BitRateControl=VBR\r\nmain.video.FPS=25\r\nmain.video.Quality=4\r\n"
                           "main.video.StreamType=0\r\nsub.video.BitRate=512\r\nsub.video.BitRateControl=CBR\r\n"
                           "sub.video.FPS=15\r\nsub.video.Quality=3\r\nsub.video.StreamType=1\r\n");

    // Refused before anything is sent: a rate control without a name, a value that is not an
    // integer, a line break in the resolution type.
    const QString refused[] = {
        base("ResolutionType=\"1080P\"", "RateCtrl=\"3\"", p1),
        base("ResolutionType=\"1080P\"", p0, "RateCtrl=\"-1\""),
        base("ResolutionType=\"1080P\"", "RateCtrl=\"1\" FPS=\"25&#13;&#10;main.video.Evil=1\"", p1),
        base("ResolutionType=\"1080P\"", "RateCtrl=\"1\" Bitrate=\"99999999999\"", p1),
        base("ResolutionType=\"1080P&#10;x=1\"", p0, p1),
        base("ResolutionType=\"1080P&#13;\"", p0, p1),
    };
    for (const QString &t : refused)
    {
        ASSERT_TRUE(sim.ClearLog());
        // Parsing turns &#13; and &#10; into real line break characters, so the check in
        // m_F_n_UpdateParam meets them as such. 99999999999 is all digits but does not fit a
        // 32-bit integer.
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(t));
        EXPECT_EQ(f.cam->m_F_n_UpdateParam(doc), 0) << t.toStdString();
        // Counting challenged requests as well proves that the values were checked before the
        // first connection, and that a good profile 0 is not sent when profile 1 is bad.
        EXPECT_TRUE(sim.Log(true).empty()) << t.toStdString();
    }

    // Picture values; a text that is not XML sends nothing.
    ASSERT_TRUE(sim.ClearLog());
    f.cam->m_S_SetCamAdvPictureParam(QStringLiteral("not xml"));
    EXPECT_TRUE(sim.Log(true).empty());
    f.cam->m_S_SetCamAdvPictureParam(
        QStringLiteral("<root><SetParemPicture Brightness=\"10\" Contrast=\"20\" Hue=\"30\" Saturation=\"40\"/></root>"));
    log = sim.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "cgi-bin/configManager.cgi?action=setConfig&name=VideoColor");
    // Acutance is missing from the settings text and is sent as 0; the value the camera holds is
    // not kept.
    EXPECT_EQ(log[0].body, "channel=0\r\nBrightness=10\r\nContrast=20\r\nHue=30\r\nSaturation=40\r\nAcutance=0\r\n");

    // A camera without an HTTP port is not asked.
    Fixture g;
    g.Load(0);
    CXmlObj doc;
    // The document is a valid one, so the two zeros come from the missing port and not from its
    // content.
    ASSERT_TRUE(doc.m_F_b_LoadXML(base("", p0, p1)));
    EXPECT_EQ(g.cam->m_F_n_UpdateParam(doc), 0);
    EXPECT_EQ(g.cam->m_F_n_UpdateParamPicture(doc), 0);
}

TEST(CCam_Tarnvik, CurrentSettingsDocuments)
{
    REQUIRE_SIM();
    SimTarnvik::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sCaps + vs_sRest));
    Fixture f;
    f.Load(sim.Port(), "", "Protocol=\"2\"");
    // Before a detection: zero profiles, the configured protocol, an empty profile choice.
    CXmlObj doc;
    // The same document object is loaded again after detection, and each load replaces the earlier
    // content.
    ASSERT_TRUE(doc.m_F_b_LoadXML(f.cam->m_F_s_GetCamAdvBaseParam()));
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvBase"), QStringLiteral("Protocol")).toStdString(), "2");
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvBase"), QStringLiteral("Profile")).toStdString(), "");
    // Both profile nodes are written even without a detection, so the page finds its fields filled
    // with zeros.
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvBase/Profile1"), QStringLiteral("Width")).toStdString(), "0");

    ASSERT_EQ(f.cam->m_F_n_DetectDev(0), 1);
    ASSERT_TRUE(doc.m_F_b_LoadXML(f.cam->m_F_s_GetCamAdvBaseParam()));
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvBase"), QStringLiteral("ResolutionType")).toStdString(), "1080P");
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvBase/Profile0"), QStringLiteral("Codec")).toStdString(), "H.264");
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvBase/Profile0"), QStringLiteral("MaxBitrate")).toStdString(), "8192");
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvBase/Profile1"), QStringLiteral("ID")).toStdString(), "1");
    // The camera's "odd" arrives here as 2, the number given to an unknown rate control.
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvBase/Profile1"), QStringLiteral("RateCtrl")).toStdString(), "2");

    ASSERT_TRUE(doc.m_F_b_LoadXML(f.cam->m_F_s_GetCamAdvPictureParam()));
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvPicture"), QStringLiteral("Acutance")).toStdString(), "127");
    // The Default node repeats the value read from the camera: 120 is the only brightness in the
    // simulated answer.
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("AdvPicture/Default"), QStringLiteral("Brightness")).toStdString(), "120");
}

// The program folder is fixed when the library loads, so the pages are read in a child that
// starts with its own program folder.
QX_CHILD(tarnvik_pages)
{
    // The driver is not initialised, because the pages need no device. The parent passes two
    // output paths, the first for the base page and the second for the picture page.
    CDevice *dev = CDevice::s_F_p_CreateNew(1);
    std::ofstream(args.at(0), std::ios::binary) << dev->m_F_s_GetCamAdvBaseHtml().toStdString();
    std::ofstream(args.at(1), std::ios::binary) << dev->m_F_s_GetCamAdvPictureHtml().toStdString();
    CDevice::s_S_DeleteSelf(&dev);
    return 0;
}

TEST(CCam_Tarnvik, PagesReplaceEveryPlaceholder)
{
    QxTest::TempDir dir;
    ASSERT_EQ(QxTest::Shell("mkdir -p " + dir.Path("www/SystemSetting")), 0);
    // Lang_OK stands here twice, so replacing only the first occurrence would fail. The byte order
    // mark in front must not appear in the result.
    std::ofstream(dir.Path("www/SystemSetting/CameraSettingPage_BaseAdv_Tarnvik.html"), std::ios::binary)
        << "\xEF\xBB\xBF<b>Lang_OK|Lang_LowBitrateSetting|Lang_Bitrate|Lang_OK|Lang_Cancel</b>";
    // Has to be in place before the first child starts; the second child below uses it too.
    setenv("QX_PROGRAM_DIR", dir.Path().c_str(), 1);
    const std::string a = dir.Path("a.txt"), b = dir.Path("b.txt");
    ASSERT_EQ(QxTest::WaitChild(QxTest::SpawnChild("tarnvik_pages", {a, b}), 10000), 0);
    // Reads in binary, so that the comparison is made on exact bytes.
    auto read = [](const std::string &p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    EXPECT_EQ(read(a), "<b>OK|LowBitrateSetting|Bitrate|OK|Cancel</b>");
    EXPECT_EQ(read(b), "<html></html>"); // no picture page installed

    // Not every placeholder simply loses its prefix: Lang_Acutance becomes "Sharpness" and
    // Lang_Hue becomes "ColorLevel".
    std::ofstream(dir.Path("www/SystemSetting/CameraSettingPage_PictureAdv_Tarnvik.html"), std::ios::binary)
        << "Lang_Acutance Lang_Hue Lang_Picture";
    // A new child is started because the picture page was installed after the first one had ended.
    // It overwrites both output files.
    ASSERT_EQ(QxTest::WaitChild(QxTest::SpawnChild("tarnvik_pages", {a, b}), 10000), 0);
    EXPECT_EQ(read(b), "Sharpness ColorLevel Picture");
    // Keeps the temporary folder away from children of later tests.
    unsetenv("QX_PROGRAM_DIR");
}

TEST(CCam_Tarnvik, CommunicationWorkerWaitsForTheSubStreamRing)
{
    Fixture f;
    f.Load(1); // nothing answers: the position query fails quietly
    auto block = std::make_unique<nsBase::stDef_DeviceInfo>();
    BYTE monitor = 0;
    // Without the device block the worker never starts.
    ASSERT_EQ(f.cam->m_F_n_Init(nsBase::stDef_DevInit{3, &f.doc, f.slice, nullptr, nullptr}), 1);
    // The call reports nothing, so the running flag is the only sign that the start was refused.
    f.dev->m_S_CommStart();
    EXPECT_FALSE(f.cam->m_F_b_IsRunning());

    // The same driver is initialised again, now with the device block and the monitor byte; the
    // ring is the one condition still missing.
    ASSERT_EQ(f.cam->m_F_n_Init(nsBase::stDef_DevInit{3, &f.doc, f.slice, block.get(), &monitor}), 1);
    f.dev->m_S_CommStart(); // no ring yet: tried again on the next pass
    EXPECT_FALSE(f.cam->m_F_b_IsRunning());
    // Device 3, channel 0, stream 1: the ring of the sub stream. The last argument makes this
    // object create it, where the lookups in the tests pass false.
    std::unique_ptr<CShmEncVideo_QX> ring(new CShmEncVideo_QX(3, 0, 1, true));
    ASSERT_NE(ring->m_F_p_GetData(), nullptr);
    f.dev->m_S_CommStart();
    // A repeated start while the worker runs must do no harm, since the start is called again on
    // later passes.
    f.dev->m_S_CommStart();
    EXPECT_TRUE(f.cam->m_F_b_IsRunning());
    // The worker must have ended by the time the call returns, as the flag is checked at once.
    f.dev->m_S_CommStop();
    EXPECT_FALSE(f.cam->m_F_b_IsRunning());
    f.dev->m_S_CommStart();
    EXPECT_TRUE(f.cam->m_F_b_IsRunning()); // stopped by the destructor
}
