// The Tarnvik driver against the simulated camera: reading answers, detection into the
// configuration and the profile table, the update decision, commands and lists.

#include "SimTarnvik.h"

#include "camdrivers/CDriverUiHook.h"
#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace
{
    const std::string vs_sCaps = "[cgi-bin/encode.cgi?action=getVideoCaps]\n"
                                 "main.video.FPSMax=30\n"
                                 "main.video.BitRateOptions=256,8192\n"
                                 "main.video.Quality=1,6\n"
                                 "sub.video.FPSMax=15\n"
                                 "sub.video.BitRateOptions=64,2048\n"
                                 "sub.video.Quality=1,5\n";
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
                                 "[cgi-bin/ptz.cgi?action=getTours]\n"
                                 "tour[0].enable=true\n"
                                 "tour[1].enable=false\n"
                                 "tour[2].enable=true\n"
                                 "[cgi-bin/ptz.cgi?action=ControlPTZ]\n"
                                 "OK\n";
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

    class Hook : public CDriverUiHook
    {
    public:
        bool m_F_b_AdvSettingPage(CDevice *, void *, bool close) override
        {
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

    struct HookScope
    {
        explicit HookScope(Hook *h) { CDevice::s_S_SetUiHook(h); }
        ~HookScope() { CDevice::s_S_SetUiHook(nullptr); }
    };

    // A set-up driver for device node 3 of a system document in a temporary instance.
    struct Fixture
    {
        QxTest::TempInstance instance;
        std::string path = instance.Path("system.xml");
        CXmlObj doc;
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        CDevice *dev = CDevice::s_F_p_CreateNew(1);
        CCam_Tarnvik *cam = static_cast<CCam_Tarnvik *>(dev);

        ~Fixture() { CDevice::s_S_DeleteSelf(&dev); }

        void Load(int port, const std::string &extra = std::string(), const std::string &channel = std::string())
        {
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            {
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
            ASSERT_EQ(cam->m_F_n_Init(nsBase::stDef_DevInit{3, &doc, slice, nullptr, nullptr}), 1);
        }
        std::string Dev(const char *key) const
        {
            return doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003"), QString::fromLatin1(key)).toStdString();
        }
        std::string Ch(const char *key) const
        {
            return doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003/C000"), QString::fromLatin1(key)).toStdString();
        }
    };

    std::string Capability(std::initializer_list<int> ones)
    {
        std::string cap(30, '0');
        for (int i : ones)
            cap[size_t(i)] = '1';
        return cap;
    }

#define REQUIRE_SIM()                                                                                        \
    if (!SimTarnvik::Available())                                                                            \
    GTEST_SKIP() << "simtarnvik or python3 missing"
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
    EXPECT_EQ(f.Ch("DINum"), "");
    EXPECT_EQ(f.Ch("DONum"), "");
    EXPECT_EQ(f.cam->m_F_a_GetResolutionType().toStdString(), "1080P");
    const int *pic = f.cam->m_F_p_GetPicture();
    EXPECT_EQ(std::vector<int>(pic, pic + 5), (std::vector<int>{120, 75, 128, 70, 127}));

    ASSERT_EQ(f.cam->m_F_n_GetProfileNum(), 2);
    CCam_Tarnvik::stDef_ProfileInfo p{};
    ASSERT_EQ(f.cam->m_F_n_GetProifle(0, p), 1);
    EXPECT_STREQ(p.szCodec, "H.264");
    EXPECT_EQ(p.nWidth, 1920);
    EXPECT_EQ(p.nHeight, 1080);
    EXPECT_EQ(p.nRateControl, 1);
    EXPECT_EQ(p.nFrameRate, 25);
    EXPECT_EQ(p.nBitRate, 4096);
    EXPECT_EQ(p.nMinBitRate, 256);
    EXPECT_EQ(p.nMaxBitRate, 8192);
    EXPECT_EQ(p.nMaxFrameRate, 30);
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
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().auth, "none");
    const auto ok = sim.Log();
    EXPECT_EQ(ok.size(), 7u);
    for (const auto &r : ok)
        EXPECT_EQ(r.type, "text/xml") << r.path;
    EXPECT_EQ(ok[2].body, "channel=0\r\nstream=0");
    EXPECT_EQ(ok[4].body, "");

    // Same camera: the update decision says unchanged; another MAC: changed.
    EXPECT_EQ(f.cam->m_F_n_DetectDev(3), 0);
    ASSERT_TRUE(sim.SetFixture(vs_sCaps + vs_sRest.substr(0, vs_sRest.find("MacAddress=")) +
                               "MacAddress=00-1a-2b-3c-4d-5f\n" + vs_sRest.substr(vs_sRest.find("MachineType="))));
    EXPECT_EQ(f.cam->m_F_n_DetectDev(3), 1);
    EXPECT_EQ(f.Dev("MAC"), "00:1A:2B:3C:4D:5F");
    // No PTZ answer at all: thirty '0', older preset keys kept.
    EXPECT_EQ(f.Ch("CamCapability"), std::string(30, '0'));
    EXPECT_EQ(f.Ch("PresetMax"), "255");
}

TEST(CCam_Tarnvik, DetectionStopsAtTheFirstMissingKey)
{
    REQUIRE_SIM();
    std::string caps = vs_sCaps;
    caps.replace(caps.find("256,8192"), 8, "8192");
    SimTarnvik::Camera sim;
    ASSERT_TRUE(sim.Start(caps + vs_sRest + vs_sPtz));
    Fixture f;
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
    EXPECT_EQ(f.cam->m_F_n_GetProfileNum(), 2);

    // Interactive detection clears the channel's inputs, outputs and capabilities on failure.
    EXPECT_EQ(f.cam->m_F_n_DetectDev(1), 0);
    EXPECT_EQ(f.Ch("CamCapability"), "");
    EXPECT_EQ(f.Ch("DINum"), "");
    EXPECT_EQ(f.cam->m_F_n_DetectDev(7), -1);

    // Without an HTTP port nothing is asked.
    Fixture g;
    g.Load(0);
    EXPECT_EQ(g.cam->m_F_n_DetectDev(0), 0);
    EXPECT_EQ(g.cam->m_F_n_GetProfileNum(), 0);
}

TEST(CCam_Tarnvik, InteractiveDetectionAsksThroughTheHook)
{
    REQUIRE_SIM();
    SimTarnvik::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sCaps + vs_sRest));
    Hook hook;
    HookScope scope(&hook);
    Fixture f;
    f.Load(sim.Port());
    hook.answer = 7; // No: set the camera by hand
    EXPECT_EQ(f.cam->m_F_n_DetectDev(1), 1);
    EXPECT_EQ(hook.texts.size(), 1u);
    EXPECT_EQ(hook.sheets, 1);
    EXPECT_EQ(f.cam->m_F_n_DetectDev(1), 1); // same MAC: a success box, no sheet
    EXPECT_EQ(hook.texts.size(), 2u);
    EXPECT_EQ(hook.sheets, 1);
}
