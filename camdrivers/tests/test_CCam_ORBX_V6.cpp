// The ORBX driver object and its detection, against the simulated camera where a camera
// answers: reading answers, initialisation, detection into the configuration, profile
// choice, bit-rate bounds, refusals, the update decision and hostile answers.

#include "testkit/SimOrbx.h"

#include "camdrivers/CDriverUiHook.h"
#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "base/CMemManage.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

namespace
{
    // Profiles 1 (ROI, 1920x1080), 2 (1920x1080) and 3 (640x360) and a camera with PTZ.
    const std::string vs_sFixture = "Brand.Brand=ORBX\n"
                                    "Brand.ProdNbr=FD9381\n"
                                    "Properties.Firmware.Version=6.B.21\n"
                                    "Network.Interface.I0.Active.MACAddress=00-0F-7C-11-22-33\n"
                                    "Network.RTSP.Port=8554\n"
                                    "Network.QORV.ID=4711\n"
                                    "Input.NbrOfInputs=2\n"
                                    "Output.NbrOfOutputs=1\n"
                                    "AudioSource.A0.OutputGain=7\n"
                                    "AudioSource.A0.InputGain=5\n"
                                    "Properties.PTZ.PTZ=yes\n"
                                    "Properties.PTZ.Zoom=yes\n"
                                    "Properties.ImageSource.Brightness=yes\n"
                                    "ImageSource.I0.Sensor.Brightness=55\n"
                                    "ImageSource.I0.Sensor.Contrast=44\n"
                                    "Properties.Audio.LineOut=yes\n"
                                    "Properties.PIR.PIR=yes\n"
                                    "Properties.FaceDetection.Detection=yes\n"
                                    "PTZ.SerDrivers.Ser0Driver=none\n"
                                    "Image.I0.Text.String=\xC3\x9C" "berwachung Tor 1\n"
                                    "Image.I0.Text.Color=white\n"
                                    "Image.I0.Text.Position=top\n"
                                    "Image.I0.Text.Size=\n"
                                    "Properties.DynamicParam.MaxProfile=3\n"
                                    "Image.I0.Appearance1.Type=ROI\n"
                                    "Image.I0.Appearance1.Format=h264\n"
                                    "Image.I0.Appearance1.Resolution=1920x1080\n"
                                    "Image.I0.Appearance1.Name=roi\n"
                                    "Image.I0.Appearance2.Type=normal\n"
                                    "Image.I0.Appearance2.Format=h264\n"
                                    "Image.I0.Appearance2.Resolution=1920x1080\n"
                                    "Image.I0.Appearance2.Name=main\n"
                                    "Image.I0.RateControl2.Mode=vbr\n"
                                    "Image.I0.RateControl2.MaxFPS=25\n"
                                    "Image.I0.RateControl2.MinFPS=5\n"
                                    "Image.I0.Stream2.FPS=20\n"
                                    "Image.I0.RateControl2.TargetBitrate=4000\n"
                                    "Image.I0.RateControl2.MaxTargetBitrate=6000\n"
                                    "Image.I0.Appearance2.Compression=30\n"
                                    "Image.I0.Appearance3.Format=h265\n"
                                    "Image.I0.Appearance3.Resolution=640x360\n"
                                    "Image.I0.Appearance3.Name=sub\n"
                                    "Image.I0.RateControl3.Mode=cbr\n"
                                    "Image.I0.RateControl3.TargetBitrate=512\n"
                                    "Image.I0.RateControl3.MaxTargetBitrate=1024\n";

    // The fixture with some lines replaced (key=value each) or added.
    std::string With(std::string fixture, const std::vector<std::string> &lines)
    {
        // Each entry must contain '='. Without one, find gives npos, npos + 1 wraps to 0, the key
        // is empty and the search stops at the first line break, so the second fixture line would
        // be replaced.
        for (const std::string &line : lines)
        {
            // The key keeps its '=', so "Image.I0.Appearance2.Name=" cannot match a key that
            // merely begins with the same letters.
            const std::string key = line.substr(0, line.find('=') + 1);
            // The leading line break ties the match to the start of a line. The very first fixture
            // line has none before it, so a new value for Brand.Brand would be appended at the end
            // and the old line would stay.
            const size_t at = fixture.find("\n" + key);
            // A new key goes to the end, which relies on the fixture ending in a line break. For a
            // known key the replaced range runs from after the previous line break up to, but not
            // including, the next one, so the line count stays the same.
            if (at == std::string::npos)
                fixture += line + "\n";
            else
                fixture.replace(at + 1, fixture.find('\n', at + 1) - at - 1, line);
        }
        // The fixture came in by value, so the shared constant is untouched and each test starts
        // from the same text.
        return fixture;
    }

    // Stands in for the user interface: it records each message box and counts opened setting
    // sheets, so tests can check what the driver would have shown without any window.
    class Hook : public CDriverUiHook
    {
    public:
        bool m_F_b_AdvSettingPage(CDevice *, void *, bool close) override
        {
            // A call with close set is not counted, so the number tells how often a sheet was
            // opened, not how often the hook was called.
            sheets += close ? 0 : 1;
            return true;
        }
        // The pointer is never used as an object. It only has to differ from null, so that a test
        // can tell whether the driver passed the request on to the hook.
        void *m_F_p_GetMotionSettingBase(CDevice *, void *) override { return this; }
        int m_F_n_MessageBox(void *, const QString &text, const QString &caption, unsigned) override
        {
            // Text and caption are pushed together, so the same index in both lists belongs to one
            // box.
            texts.push_back(text.toStdString());
            captions.push_back(caption.toStdString());
            return answer;
        }
        std::vector<std::string> texts, captions;
        int sheets = 0;
        // Returned for every box until a test changes it; UpdateDecision sets 7 to answer No.
        int answer = 6;
    };

    // The hook is registered in one static place for all drivers. Taking it out in the destructor
    // keeps later tests from calling a hook that lived on this test's stack, so declare the scope
    // after the hook: it is then destroyed first.
    struct HookScope
    {
        explicit HookScope(Hook *h) { CDevice::s_S_SetUiHook(h); }
        ~HookScope() { CDevice::s_S_SetUiHook(nullptr); }
    };

    // A set-up driver for device node 3 of a system document kept in the temporary instance.
    struct Fixture
    {
        // Must stay the first member: path is built from it, and members are initialised in the
        // order of their declaration.
        QxTest::TempInstance instance;
        std::string path = instance.Path("system.xml");
        CXmlObj doc;
        // Handed to the driver's setting initialisation together with the document, so both have
        // to live as long as the driver is in use.
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        // Type 0 makes the ORBX driver, which is what allows the static_cast below. With another
        // type number the cast would compile just the same and give a wrong object.
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        CCam_ORBX_V6 *cam = static_cast<CCam_ORBX_V6 *>(dev);

        // The destructor body runs before any member is destroyed, so the driver goes while the
        // document and the slice it was initialised with still exist. cam points to the same
        // object and needs no release of its own.
        ~Fixture() { CDevice::s_S_DeleteSelf(&dev); }

        // The device node's attributes and anything more inside root.
        void Load(const std::string &devAttrs, const std::string &more = std::string())
        {
            {
                // The extra block closes the stream, and so flushes the text to disk, before the
                // document loads the same path.
                std::ofstream f(path);
                // The text in more lands beside the Device node, directly under root; the tests
                // use this place for the Template node.
                f << "<root><Device><D003 DevType=\"0\" " << devAttrs << "/></Device>" << more << "</root>";
            }
            // A failed ASSERT leaves only this function, not the calling test, which then runs on
            // with a driver that was not initialised. Look at the first reported failure when a
            // test breaks here.
            ASSERT_TRUE(doc.m_F_b_LoadXMLFile(QString::fromStdString(path)));
            // The 3 must match the node name D003 written above, which Dev, Ch and HasCh read as
            // well.
            ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{3, 64, &doc, slice}));
        }
        void LoadFor(int port, const std::string &extra = std::string(), const std::string &more = std::string())
        {
            // The configuration holds the password encrypted, so the plain text is encrypted
            // before it goes into the attribute. "secret" is what the simulated camera accepts;
            // RefusalsLeaveTheConfigurationAlone uses "wrong" to be turned away.
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            Load("IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + pwd + "\" HttpPort=\"" + std::to_string(port) + "\" " +
                     extra,
                 more);
        }
        std::string Dev(const char *key) const
        {
            // Reads the document in memory, so a test sees what detection wrote without saving
            // first.
            return doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003"), QString::fromLatin1(key)).toStdString();
        }
        std::string Ch(const char *key) const
        {
            return doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003/C000"), QString::fromLatin1(key)).toStdString();
        }
        bool HasCh(const char *key) const
        {
            // Tells a missing key from an empty one. The default is a control character that no
            // test value uses, so getting it back means the key is not there, while an empty
            // attribute gives an empty string.
            QString v;
            doc.m_F_n_GetValue(QStringLiteral("/root/Device/D003/C000"), QString::fromLatin1(key), v,
                               QStringLiteral("\x01"));
            return v != QStringLiteral("\x01");
        }
    };

    std::string Capability(std::initializer_list<int> ones)
    {
        // The string has 30 places, so the positions passed in must lie between 0 and 29; a larger
        // one would write past its end.
        std::string cap(30, '0');
        for (int i : ones)
            cap[size_t(i)] = '1';
        return cap;
    }

// The macro ends without a semicolon, and the caller supplies it. As it expands to a bare if, it
// has to stand as a statement of its own: an else written after it would attach to this if.
#define REQUIRE_SIM()                                                                                        \
    if (!SimOrbx::Available())                                                                               \
    QX_SKIP_MISSING() << "simorbx or python3 missing"
}

TEST(CCam_ORBX_V6, AnswerReaders)
{
    const QByteArray answer("a.b=1\nXX.Key=inner\nKey=second\nEmpty=\nLast=nolf", 44);
    struct Case
    {
        const char *key;
        const char *value;
    };
    const Case cases[] = {
        {"a.b=", "1"},
        {"Key=", "inner"},  // first occurrence, also inside a longer key
        {"Empty=", ""},
        {"Last=", ""},      // no LF after it
        {"Missing=", ""},
    };
    // The same answer is put into a memory block as well, because one reader works on a CMemManage
    // and the other on a QByteArray.
    CMemManage mem;
    ASSERT_NE(mem.m_F_p_MemAlloc(uint64_t(answer.size()) + 1), nullptr);
    // The block is one byte longer than the text and is zeroed first. memcpy brings no terminator,
    // so this spare zero byte is what ends the text.
    mem.m_S_ZeroMem();
    memcpy(mem.m_F_p_GetMemPoint(), answer.constData(), size_t(answer.size()));
    // Both readers must agree on every case. The first also returns the length of the value, so an
    // empty value and a missing key both give 0 and cannot be told apart by the return.
    for (const Case &c : cases)
    {
        QString v;
        EXPECT_EQ(CCam_ORBX_V6::m_F_n_GetValue(&mem, QString::fromLatin1(c.key), v), int(strlen(c.value))) << c.key;
        EXPECT_EQ(v.toStdString(), c.value) << c.key;
        EXPECT_EQ(CCam_ORBX_V6::m_F_s_ParserString(answer, QString::fromLatin1(c.key)).toStdString(), c.value);
    }
    // Filled beforehand, so the check below proves that a null block clears the output and does
    // not merely leave it alone.
    QString v = QStringLiteral("x");
    EXPECT_EQ(CCam_ORBX_V6::m_F_n_GetValue(nullptr, QStringLiteral("a.b="), v), 0);
    EXPECT_TRUE(v.isEmpty());
    // The text ends at its first NUL byte.
    const QByteArray withNul("A=1\n\0B=2\n", 9);
    // The explicit length of 9 keeps the bytes behind the NUL in the array. "B=2" is therefore
    // really there, and the reader must still not find it.
    EXPECT_EQ(CCam_ORBX_V6::m_F_s_ParserString(withNul, QStringLiteral("B=")).toStdString(), "");
    // A value is cut to its limit.
    const QByteArray longLine = "L=" + QByteArray(100000, 'v') + "\n";
    EXPECT_EQ(CCam_ORBX_V6::m_F_s_ParserString(longLine, QStringLiteral("L=")).size(), CCam_ORBX_V6::vs_nMaxValue);

    // Leading blanks and a sign are accepted, reading stops at the first other character ("42x"
    // gives 42), and text without digits gives 0. Numbers too large are held at INT_MAX or INT_MIN
    // and do not wrap round.
    const std::pair<const char *, int> numbers[] = {
        {"12", 12}, {" -7", -7}, {"+3", 3}, {"42x", 42}, {"abc", 0}, {"", 0},
        {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN}, {"2147483647", INT_MAX},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(CCam_ORBX_V6::s_F_n_ToInt(QByteArray(n.first)), n.second) << n.first;
}

// The live initialisation reads the watched motion windows from the device block and sets up
// the camera clients only when it has the device block and the monitoring byte.
TEST(CCam_ORBX_V6, InitWatchedWindowsAndClients)
{
    QxTest::TempInstance instance;
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(
        QStringLiteral("<root><Device><D005 IP=\"127.0.0.1\" UID=\"u\" HttpPort=\"8080\"/></Device></root>")));
    // Zeroed as a whole, so that apart from the motion list filled in below the driver sees only
    // zero fields.
    auto info = std::make_unique<nsBase::stDef_DeviceInfo>();
    memset(static_cast<void *>(info.get()), 0, sizeof(*info));
    BYTE monitor = 1;
    struct Case
    {
        const char *list;
        std::set<int> watched;
    };
    // The list is split at colons. An empty entry is skipped, so "1::4" watches 1 and 4, while an
    // entry without digits reads as 0, so "x:9" watches 0 and 9. An empty list watches nothing.
    const Case cases[] = {
        {"3:12:7", {3, 7}}, {"1::4", {1, 4}}, {"", {}}, {"x:9", {0, 9}}, {"0:1:2:3:4:5:6:7:8:9", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case &c : cases)
    {
        memset(info->chRecord[0].szMotionSetting, 0, nsBase::s_F_n_MotionSettingWidth(0));
        // Copies at most one byte less than the field holds, so the zero from the memset above
        // stays as the terminator and nothing of the previous, perhaps longer, list remains.
        strncpy(info->chRecord[0].szMotionSetting, c.list, nsBase::s_F_n_MotionSettingWidth(0) - 1);
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        auto *cam = static_cast<CCam_ORBX_V6 *>(dev);
        // Here 1 means initialised and 0 refused. Index 5 selects the node D005 from the document
        // above.
        ASSERT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{5, &doc, nullptr, info.get(), &monitor}), 1);
        EXPECT_TRUE(cam->m_F_b_HasCommClients());
        // All ten windows are checked both ways, so a window watched by mistake fails just like a
        // missing one.
        for (int w = 0; w < 10; ++w)
            EXPECT_EQ(cam->m_F_b_IsWatchedWindow(w), c.watched.count(w) == 1) << c.list << " window " << w;
        CDevice::s_S_DeleteSelf(&dev);
    }

    // Without the monitoring byte: no clients, still initialised.
    CDevice *dev = CDevice::s_F_p_CreateNew(0);
    // The null pointer in last place is the only difference from the runs above, so the missing
    // clients can be put down to it alone.
    EXPECT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{5, &doc, nullptr, info.get(), nullptr}), 1);
    EXPECT_FALSE(static_cast<CCam_ORBX_V6 *>(dev)->m_F_b_HasCommClients());
    // A device node without an address.
    EXPECT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{6, &doc, nullptr, info.get(), &monitor}), 0);
    CDevice::s_S_DeleteSelf(&dev);
}

TEST(CCam_ORBX_V6, DetectionWritesTheConfigurationAndProfiles)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    Fixture f;
    f.LoadFor(sim.Port());
    const int got = f.dev->m_F_n_DetectDev(0);
    // A successful detection returns the size of the camera's answer in bytes, not a plain 1; that
    // is why other tests only ask for a value above 0.
    EXPECT_EQ(got, int(vs_sFixture.size()));
    // Saving and then loading into a second document shows that the values reach the file in
    // readable form, not just the document the driver holds.
    ASSERT_TRUE(f.doc.m_F_b_Save());

    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(QString::fromStdString(f.path)));
    auto dev = [&](const char *k) {
        return saved.m_F_s_GetValue(QStringLiteral("/root/Device/D003"), QString::fromLatin1(k)).toStdString();
    };
    auto ch = [&](const char *k) {
        return saved.m_F_s_GetValue(QStringLiteral("/root/Device/D003/C000"), QString::fromLatin1(k)).toStdString();
    };
    EXPECT_EQ(dev("Firmware"), "6.B.21");
    EXPECT_EQ(dev("MAC"), "00-0F-7C-11-22-33");
    EXPECT_EQ(dev("Model"), "FD9381");
    EXPECT_EQ(dev("RtspPort"), "8554");
    EXPECT_EQ(ch("RtspPort"), "8554");
    EXPECT_EQ(dev("QORV"), "4711");
    EXPECT_EQ(dev("StreamType"), "1");
    EXPECT_EQ(ch("DINum"), "2");
    EXPECT_EQ(ch("DONum"), "1");
    // The whole string is compared, so a flag set in addition fails as surely as one left out.
    EXPECT_EQ(ch("CamCapability"), Capability({0, 1, 2, 5, 6, 7, 8, 9, 11, 15, 18, 21, 24, 28, 29}));
    EXPECT_EQ(ch("OSDString"), "\xC3\x9C" "berwachung Tor 1");
    EXPECT_EQ(ch("OSDColor"), "white");
    EXPECT_EQ(ch("OSDPosition"), "top");
    EXPECT_FALSE(f.HasCh("OSDSize")); // an empty value is not taken
    EXPECT_EQ(ch("ProfileSecond"), "sub");
    EXPECT_EQ(ch("ProfileMain"), ""); // no template asked for

    // Picture values only where the camera has the control; gains always.
    EXPECT_EQ(f.cam->m_F_r_GetPicture().nBrightness, 55);
    // The fixture does give a contrast of 44, but it has no Properties.ImageSource.Contrast=yes
    // line, so the value is left at 0. Brightness has its property line and arrives as 55.
    EXPECT_EQ(f.cam->m_F_r_GetPicture().nContrast, 0);
    EXPECT_EQ(f.cam->m_F_r_GetStreamSetting().nOutputGain, 7);
    EXPECT_EQ(f.cam->m_F_r_GetStreamSetting().nInputGain, 5);

    // The camera numbers its profiles from 1 and the driver keeps that number as the index, so
    // MaxProfile=3 gives a count of 4. Indexes 0 to 3 are valid; 4 and -1 are refused with 0.
    ASSERT_EQ(f.cam->m_F_n_GetProfileNum(), 4);
    CCam_ORBX_V6::stDef_ProfileInfo p{};
    EXPECT_EQ(f.cam->m_F_n_GetProifle(4, p), 0);
    EXPECT_EQ(f.cam->m_F_n_GetProifle(-1, p), 0);
    ASSERT_EQ(f.cam->m_F_n_GetProifle(2, p), 1);
    EXPECT_EQ(p.byEnabled, 1);
    EXPECT_STREQ(p.szType, "normal");
    EXPECT_STREQ(p.szFormat, "h264");
    EXPECT_STREQ(p.szResolution, "1920x1080");
    EXPECT_STREQ(p.szName, "main");
    // The mode "vbr" is kept as 2; profile 3 below has "cbr", which is kept as 1.
    EXPECT_EQ(p.nRateMode, 2);
    EXPECT_EQ(p.nMaxFPS, 25);
    EXPECT_EQ(p.nMinFPS, 5);
    EXPECT_EQ(p.nFPS, 20);
    EXPECT_EQ(p.nTargetBitrate, 4000);
    EXPECT_EQ(p.nMaxTargetBitrate, 6000);
    EXPECT_EQ(p.nCompression, 30);
    EXPECT_EQ(p.nWidth, 1920);
    EXPECT_EQ(p.nHeight, 1080);
    EXPECT_EQ(p.nCBRMin, 1024); // 6.B firmware, 1920 wide
    EXPECT_EQ(p.nCBRMax, 6000);
    EXPECT_EQ(p.nVBRMin, 1024);
    EXPECT_EQ(p.nVBRMax, 6000);
    ASSERT_EQ(f.cam->m_F_n_GetProifle(3, p), 1);
    // The fixture has no Type line for profile 3. The same structure held "normal" a moment ago,
    // so this also shows that the call overwrites old text.
    EXPECT_STREQ(p.szType, "");
    EXPECT_STREQ(p.szName, "sub");
    EXPECT_EQ(p.nRateMode, 1);
    EXPECT_EQ(p.nMaxFPS, 30); // no MaxFPS line
    EXPECT_EQ(p.nMinFPS, 1);
    EXPECT_EQ(p.nFPS, 30);    // no FPS line: its maximum
    EXPECT_EQ(p.nWidth, 640);
    EXPECT_EQ(p.nHeight, 360);

    // Profile 3, with 640x360 the smallest of the three, is the default and was also written as
    // ProfileSecond above.
    EXPECT_EQ(f.cam->m_F_n_GetDefaultProfileID(), 3);
    // Pairs of template class and expected profile. Classes 0 and 4 give profile 2 and not the ROI
    // profile 1, although both are h264 with 1920x1080. Class 6 takes at most 720 wide, which 640
    // meets. Classes outside the range, here 7 and -1, give -1.
    const std::pair<int, int> classes[] = {{0, 2}, {4, 2}, {5, 3}, {6, 3}, {7, -1}, {-1, -1}};
    for (const auto &c : classes)
        EXPECT_EQ(f.cam->m_F_n_GetTemplateProfile(c.first), c.second) << c.first;

    // The camera was asked exactly once, for the whole list.
    EXPECT_EQ(sim.Log(), "GET /config.cgi?action=list\n");
}

// Kind 2 applies the template and writes the stream settings; a template class that no
// profile fits falls back to the default profile and names it.
TEST(CCam_ORBX_V6, TemplateAndStreamSettings)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    {
        Fixture f;
        // The device attributes and the template name different rate controls on purpose, so the
        // result shows which one is used.
        f.LoadFor(sim.Port(), "RateControl=\"1\" LowBitrateRateControl=\"0\"",
                  "<Template RateControl=\"2\" Quality=\"3\" Resolution=\"4\" FPS=\"0\"/>");
        ASSERT_GT(f.dev->m_F_n_DetectDev(2), 0);
        EXPECT_EQ(f.Ch("ProfileMain"), "main");
        EXPECT_EQ(f.Ch("ProfileSecond"), "sub");
        // Profile 3 is cbr, mode 1, on the camera and the device attribute says 1, yet the second
        // stream is expected with 2: the template decides. FPS 0 in the template gives 25, the
        // MaxFPS of profile 2, for both streams. 4000 is the TargetBitrate of profile 2 and 1024
        // the MaxTargetBitrate of profile 3. The keys are matched letter by letter, so their
        // spelling has to stay as it is.
        const std::pair<const char *, const char *> keys[] = {
            {"Format", "h264"}, {"Resolution", "1920x1080"}, {"ProfileName", "main"}, {"ProfileMainID", "2"},
            {"ProfileMainFPS", "25"}, {"ProfileMainRateControl", "2"}, {"ProfileMainQuality", "3"},
            {"ProfileMainBitrate", "4000"}, {"Protocol", "0"}, {"ProfileSecondID", "3"}, {"WithFPS", "1"},
            {"ProfileSecondFPS", "25"}, {"PorfileSecondRateControl", "2"}, {"ProfileSecondQuality", "3"},
            {"ProfileSecondBitrate", "1024"}, {"InputGain", "5"}, {"OutputGain", "7"}, {"MaxFPS", "25"},
            {"MinFPS", "5"},
        };
        for (const auto &k : keys)
            EXPECT_EQ(f.Ch(k.first), k.second) << k.first;
    }
    {
        // Class 6 (at most 720 wide) finds nothing among 1920, 1920 and 1280: the default
        // profile 3 is the main profile and "ProfileMain" names it.
        ASSERT_TRUE(sim.SetConfig(With(vs_sFixture, {"Image.I0.Appearance3.Resolution=720p"})));
        // A fresh document and driver, so nothing written by the first block can satisfy the
        // checks here.
        Fixture f;
        f.LoadFor(sim.Port(), "", "<Template Resolution=\"6\" FPS=\"12\"/>");
        ASSERT_GT(f.dev->m_F_n_DetectDev(2), 0);
        EXPECT_EQ(f.cam->m_F_n_GetTemplateProfile(6), -1);
        EXPECT_EQ(f.Ch("ProfileMain"), "sub");
        EXPECT_EQ(f.Ch("ProfileMainID"), "3");
        // The camera's own word is written, not the 1280x720 it stands for.
        EXPECT_EQ(f.Ch("Resolution"), "720p");
        // A template rate other than 0 is taken as it stands; compare the first block, where 0 led
        // to the profile's maximum.
        EXPECT_EQ(f.Ch("ProfileMainFPS"), "12");
        EXPECT_EQ(f.Ch("ProfileMainBitrate"), "1024"); // RateControl 0: the maximum target
    }
}

TEST(CCam_ORBX_V6, BitrateBounds)
{
    // The bounds depend on the firmware text and the width alone, so this test needs neither a
    // camera nor a document.
    struct Case
    {
        const char *firmware;
        int width;
        int cbrMin, cbrMax, vbrMin, vbrMax;
    };
    // Several rows sit on the edges between width classes: with 7.G, 1279 starts at 384 but 1280
    // at 128. The case of the letter counts too: 7.G at 640 starts at 128, while 7.g falls back to
    // the general 384. An empty or short version also gets the general values.
    const Case cases[] = {
        {"6.B.1", 1920, 1024, 6000, 1024, 6000},  {"6.e.1", 1920, 1024, 6000, 1024, 6000},
        {"7.G.1", 1920, 1024, 10000, 1024, 10000}, {"7.G.1", 640, 128, 2048, 128, 4096},
        {"7.H.1", 320, 30, 2048, 30, 4096},        {"6.B.1", 320, 128, 2048, 128, 4000},
        {"6.A.1", 639, 128, 2048, 128, 4096},      {"7.G.1", 1280, 128, 8192, 128, 10000},
        {"6.B.1", 1599, 384, 4000, 384, 4000},     {"8.0.1", 1280, 384, 8192, 384, 10000},
        {"6.B.1", 1024, 384, 4096, 384, 6000},     {"7.G.1", 1279, 384, 4096, 384, 6148},
        {"6.B.1", 2048, 1024, 10000, 1024, 10000}, {"7.G.1", 4000, 1024, 20000, 1024, 20000},
        {"7.G.1", 319, 24, 512, 24, 1024},         {"", 1023, 384, 2048, 384, 4096},
        {"6", 1600, 1024, 10000, 1024, 10000},     {"7.g.1", 640, 384, 2048, 384, 4096},
    };
    for (const Case &c : cases)
    {
        int a = 0, b = 0, d = 0, e = 0;
        // The four outputs come in the order of the table: constant rate minimum and maximum, then
        // variable rate minimum and maximum.
        CCam_ORBX_V6::m_S_GetMinMaxBitrate(QString::fromLatin1(c.firmware), c.width, &a, &b, &d, &e);
        EXPECT_EQ(a, c.cbrMin) << c.firmware << " " << c.width;
        EXPECT_EQ(b, c.cbrMax) << c.firmware << " " << c.width;
        EXPECT_EQ(d, c.vbrMin) << c.firmware << " " << c.width;
        EXPECT_EQ(e, c.vbrMax) << c.firmware << " " << c.width;
    }
}

// Resolution values against width, height and the text the profile keeps.
TEST(CCam_ORBX_V6, ResolutionValues)
{
    REQUIRE_SIM();
    struct Case
    {
        const char *value;
        int width, height;
        const char *kept;
    };
    // "2x3x4" shows that the width ends at the first x and the height begins after the last. In
    // the final row the kept text is cut to 19 characters, ending in 1234567, yet the height is
    // INT_MAX: the numbers are read from the full value before the cut.
    const Case cases[] = {
        {"720p", 1280, 720, "720p"},           {"1080p", 1920, 1080, "1080p"}, {"4cif", 704, 576, "4cif"},
        {"cif", 352, 288, "cif"},              {"qcif", 176, 144, "qcif"},     {"1280x960", 1280, 960, "1280x960"},
        {"2x3x4", 2, 4, "2x3x4"},              {"wide", 0, 0, "wide"},         {"", 0, 0, ""},
        {"99999999999x1234567890123456789", INT_MAX, INT_MAX, "99999999999x1234567"},
    };
    std::string fixture = "Properties.Firmware.Version=7.G.1\nProperties.DynamicParam.MaxProfile=" +
                          std::to_string(std::size(cases)) + "\n";
    // Each case becomes one camera profile. These count from 1, so case i is profile i + 1, both
    // here and when reading back. MaxProfile above follows the table, so a new row needs no other
    // change.
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string n = std::to_string(i + 1);
        fixture += "Image.I0.Appearance" + n + ".Resolution=" + cases[i].value + "\n";
        fixture += "Image.I0.Appearance" + n + ".Name=p" + n + "\n";
    }
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(fixture));
    Fixture f;
    f.LoadFor(sim.Port());
    ASSERT_GT(f.dev->m_F_n_DetectDev(0), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // Emptied for each case, so no text or size from the previous profile can make a check
        // pass.
        CCam_ORBX_V6::stDef_ProfileInfo p{};
        ASSERT_EQ(f.cam->m_F_n_GetProifle(int(i + 1), p), 1);
        EXPECT_EQ(p.nWidth, cases[i].width) << cases[i].value;
        EXPECT_EQ(p.nHeight, cases[i].height) << cases[i].value;
        EXPECT_STREQ(p.szResolution, cases[i].kept) << cases[i].value;
        // A profile without a resolution is left before its name.
        EXPECT_STREQ(p.szName, *cases[i].value ? ("p" + std::to_string(i + 1)).c_str() : "") << cases[i].value;
    }
}

// Refused detections give 0 or the client's negative code and change nothing.
TEST(CCam_ORBX_V6, RefusalsLeaveTheConfigurationAlone)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    // Nothing listens on this port, so connecting to it plays the part of a camera that is
    // switched off.
    const int downPort = QxTest::FreeTcpPort();
    struct Case
    {
        const char *what;
        std::string answer; // raw list answer, empty: the fixture
        std::string device; // device attributes, empty: the camera's
        int result;         // 1: the HTTP client's negative code
    };
    const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
    // Builds the device attributes with an old MAC and model in place. If a refused detection
    // wrote anything to them, the comparison of the whole XML would show it.
    auto attrs = [&](const std::string &ip, int port, const std::string &pass) {
        return "IP=\"" + ip + "\" UID=\"admin\" PWD=\"" + CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(pass)).toStdString() +
               "\" HttpPort=\"" + std::to_string(port) + "\" MAC=\"AA\" Model=\"old\"";
    };
    const Case cases[] = {
        {"recorder", vs_sFixture + "Properties.NVR.NVR=yes\n", "", 0},
        {"version 5", With(vs_sFixture, {"Properties.Firmware.Version=5.9.0"}), "", 0},
        {"no version", "Brand.ProdNbr=X\nNetwork.RTSP.Port=554\n", "", 0},
        {"empty version", With(vs_sFixture, {"Properties.Firmware.Version="}), "", 0},
        {"empty IP", "", attrs("", sim.Port(), "secret"), 0},
        {"port 0", "", attrs("127.0.0.1", 0, "secret"), 0},
        {"camera down", "", attrs("127.0.0.1", downPort, "secret"), -1},
        {"wrong password", "", attrs("127.0.0.1", sim.Port(), "wrong"), -4},
    };
    for (const Case &c : cases)
    {
        // Set again for every case, because the simulated camera is shared and would otherwise go
        // on giving the previous case's answer.
        ASSERT_TRUE(sim.SetRawAnswer(c.answer));
        Fixture f;
        f.Load(c.device.empty() ? attrs("127.0.0.1", sim.Port(), "secret") : c.device,
               "<Template Resolution=\"4\"/>");
        // Gives the channel node some content, so that a channel dropped or rebuilt by a refused
        // detection is noticed. It has to come before the snapshot on the next line, or the
        // comparison would fail every time.
        f.doc.m_F_b_SetValue(QStringLiteral("/root/Device/D003/C000"), QStringLiteral("Name"), QStringLiteral("Gate"));
        const QString before = f.doc.m_F_s_GetXML();
        for (int kind : {0, 1, 2})
        {
            const int r = f.dev->m_F_n_DetectDev(kind);
            // Only the sign is checked for the client's errors: the -1 and -4 in the table mark a
            // failure but are not compared as numbers.
            if (c.result < 0)
                EXPECT_LT(r, 0) << c.what << " kind " << kind;
            else
                EXPECT_EQ(r, c.result) << c.what << " kind " << kind;
        }
        // Kind 3 gives -1 for every refusal, also where the other kinds give 0, because its 0
        // means that the camera is unchanged.
        EXPECT_EQ(f.dev->m_F_n_DetectDev(3), -1) << c.what;
        EXPECT_EQ(f.doc.m_F_s_GetXML(), before) << c.what;
        // A refusal must not leave half-read profiles in the driver either, since these are not
        // part of the XML compared above.
        EXPECT_EQ(f.cam->m_F_n_GetProfileNum(), 0) << c.what;
    }
    // A version beginning with 8 is taken.
    ASSERT_TRUE(sim.SetRawAnswer(With(vs_sFixture, {"Properties.Firmware.Version=8.0.3"})));
    Fixture f;
    f.LoadFor(sim.Port());
    EXPECT_GT(f.dev->m_F_n_DetectDev(0), 0);
    EXPECT_EQ(f.Dev("Firmware"), "8.0.3");
}

TEST(CCam_ORBX_V6, UpdateDecision)
{
    REQUIRE_SIM();
    QxTest::TempDir lang;
    {
        std::ofstream l(lang.Path("lang.xml"));
        l << "<root><Update str=\"Update\"/><CamChangedUseAutoSetting str=\"Camera changed\"/>"
             "<CamProfileChangedUseAutoSetting str=\"Profiles changed\"/><SuccessUpdate str=\"Updated\"/></root>";
    }
    // Has to happen before the first message box: the texts expected further down, such as "Camera
    // changed" and "Updated", come from this file.
    CAppEnv::vs_objEnv.m_F_p_GetLangXml(QString::fromStdString(lang.Path("lang.xml")));

    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    Fixture f;
    f.LoadFor(sim.Port(), "", "<Template Resolution=\"4\"/>");
    // A first silent run on a configuration without a choice writes it, silently: 0.
    EXPECT_EQ(f.dev->m_F_n_DetectDev(3), 0);
    // The 0 above does not mean that nothing was written: on this first run the main and second
    // profile were chosen and stored all the same.
    EXPECT_EQ(f.Ch("ProfileMainID"), "2");
    EXPECT_EQ(f.Ch("ProfileSecondID"), "3");
    // The same camera again: unchanged, nothing written.
    f.doc.m_F_b_SetValue(QStringLiteral("/root/Device/D003/C000"), QStringLiteral("ProfileMainBitrate"), LONG(1));
    EXPECT_EQ(f.dev->m_F_n_DetectDev(3), 0);
    // The 1 set above is a marker. Had the settings been written again, it would have been
    // replaced by 6000.
    EXPECT_EQ(f.Ch("ProfileMainBitrate"), "1");

    // Another camera (MAC and model) at the address: 1, and the settings are written.
    ASSERT_TRUE(sim.SetConfig(With(vs_sFixture, {"Network.Interface.I0.Active.MACAddress=00-0F-7C-99-99-99",
                                                 "Brand.ProdNbr=FD9999"})));
    EXPECT_EQ(f.dev->m_F_n_DetectDev(3), 1);
    // The template has no RateControl, so the bit rate is the MaxTargetBitrate of profile 2, 6000,
    // and not its target of 4000.
    EXPECT_EQ(f.Ch("ProfileMainBitrate"), "6000");
    EXPECT_EQ(f.Dev("MAC"), "00-0F-7C-99-99-99");

    // Interactive: another MAC again asks the camera-changed question; No opens the sheet.
    ASSERT_TRUE(sim.SetConfig(vs_sFixture));
    // Installed only now: the silent kind 3 runs before it are made without any hook.
    Hook hook;
    HookScope scope(&hook);
    hook.answer = 7;
    // Set on the device node, while the check after detection reads Name from the channel node:
    // the rebuilt channel gets its name from the device.
    f.doc.m_F_b_SetValue(QStringLiteral("/root/Device/D003"), QStringLiteral("Name"), QStringLiteral("Gate"));
    EXPECT_GT(f.dev->m_F_n_DetectDev(1), 0);
    // An ASSERT, because the next lines read element 0 and must not run on an empty list.
    ASSERT_EQ(hook.texts.size(), 1u);
    EXPECT_EQ(hook.texts[0], "Camera changed");
    EXPECT_EQ(hook.captions[0], "Update");
    EXPECT_EQ(hook.sheets, 1);
    EXPECT_EQ(f.Ch("Name"), "Gate");
    EXPECT_EQ(f.Ch("ProfileMainID"), "2"); // the rebuilt channel had no choice: written

    // The same camera interactively: the channel is rebuilt, so the choice is written and
    // the success box shown; no sheet.
    hook.texts.clear();
    // The hook keeps adding up over its lifetime, so texts and sheets are both reset before the
    // second interactive run.
    hook.sheets = 0;
    EXPECT_GT(f.dev->m_F_n_DetectDev(1), 0);
    ASSERT_EQ(hook.texts.size(), 1u);
    EXPECT_EQ(hook.texts[0], "Updated");
    EXPECT_EQ(hook.sheets, 0);
    // A kind the driver does not know is answered with -1.
    EXPECT_EQ(f.dev->m_F_n_DetectDev(9), -1);
}

// Truncated, flipped and oversized answers fail cleanly and keep every field in bounds.
TEST(CCam_ORBX_V6, HostileAnswers)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    // Runs one template detection on the given raw answer with a new driver and document, checks
    // what must hold whatever the outcome, and hands back the result for callers that expect a
    // certain one.
    auto check = [&](const std::string &answer, const std::string &what) {
        // EXPECT and not ASSERT, because the lambda returns a value and a fatal ASSERT can only
        // return from a void function.
        EXPECT_TRUE(sim.SetRawAnswer(answer)) << what;
        Fixture f;
        f.LoadFor(sim.Port(), "", "<Template Resolution=\"0\" FPS=\"0\"/>");
        const QString before = f.doc.m_F_s_GetXML();
        const int r = f.dev->m_F_n_DetectDev(2);
        // A broken answer may still be accepted, depending on which byte was hit. Only when it is
        // not must the document be exactly as before.
        if (r <= 0)
        {
            EXPECT_EQ(f.doc.m_F_s_GetXML(), before) << what;
        }
        const QString cap = f.doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003/C000"), QStringLiteral("CamCapability"));
        EXPECT_TRUE(cap.isEmpty() || cap.size() == 30) << what;
        EXPECT_LE(f.cam->m_F_n_GetProfileNum(), CCam_ORBX_V6::vs_nMaxProfiles + 1) << what;
        for (int i = 0; i < f.cam->m_F_n_GetProfileNum(); ++i)
        {
            CCam_ORBX_V6::stDef_ProfileInfo p;
            // The structure is not initialised, so after a failed call its fields must not be
            // read; the failure is noted and the loop moves on.
            if (f.cam->m_F_n_GetProifle(i, p) != 1)
            {
                ADD_FAILURE() << what << " profile " << i;
                continue;
            }
            // strnlen gives the full field size when it finds no terminator, so a smaller result
            // proves that the text ends inside its field. The same holds for the next three.
            EXPECT_LT(strnlen(p.szType, sizeof(p.szType)), sizeof(p.szType)) << what;
            EXPECT_LT(strnlen(p.szFormat, sizeof(p.szFormat)), sizeof(p.szFormat)) << what;
            EXPECT_LT(strnlen(p.szResolution, sizeof(p.szResolution)), sizeof(p.szResolution)) << what;
            EXPECT_LT(strnlen(p.szName, sizeof(p.szName)), sizeof(p.szName)) << what;
        }
        return r;
    };
    // Begins at 1, because an empty raw answer makes the simulated camera send its normal fixture.
    // The step of 41 takes samples at varying places within the lines and keeps the run short.
    for (size_t cut = 1; cut < vs_sFixture.size(); cut += 41)
        check(vs_sFixture.substr(0, cut), "cut at " + std::to_string(cut));
    for (size_t at = 0; at < vs_sFixture.size(); at += 29)
    {
        std::string flipped = vs_sFixture;
        // The XOR with a value other than 0 changes every byte it meets. A line break (0x0A)
        // becomes 'P' and so joins two lines, and '=' (0x3D) becomes 'g' and so spoils a key.
        flipped[at] = char(flipped[at] ^ 0x5A);
        check(flipped, "flip at " + std::to_string(at));
    }
    // Long values and absurd numbers are cut.
    const std::string longName(5000, 'n');
    EXPECT_GT(check(With(vs_sFixture, {"Properties.DynamicParam.MaxProfile=99999999999999",
                                       "Image.I0.Appearance2.Name=" + longName,
                                       "Image.I0.Appearance2.Type=" + longName,
                                       "Image.I0.RateControl2.MaxTargetBitrate=99999999999999999"}),
                    "long values"),
              0);
    {
        // No new answer is set, so the camera still sends the long values. Class 4 picks profile
        // 2, the one with the overlong name and bit rate.
        Fixture f;
        f.LoadFor(sim.Port(), "", "<Template Resolution=\"4\"/>");
        ASSERT_GT(f.dev->m_F_n_DetectDev(2), 0);
        // The absurd MaxProfile is held at the driver's limit; the 1 added is for index 0.
        EXPECT_EQ(f.cam->m_F_n_GetProfileNum(), CCam_ORBX_V6::vs_nMaxProfiles + 1);
        // Of the 5000 characters the configuration gets the first 64.
        EXPECT_EQ(f.Ch("ProfileMain"), std::string(64, 'n'));
        EXPECT_EQ(f.Ch("ProfileMainBitrate"), std::to_string(INT_MAX));
    }
    // An answer above the cap is refused as a whole.
    std::string huge = vs_sFixture;
    // Ten times 1048576 is 10485760 bytes. resize keeps the valid fixture at the front, so a
    // reader that merely stopped at its limit would find good values and accept the answer.
    huge.resize(10u << 20, 'z');
    EXPECT_EQ(check(huge, "10 MiB"), CCam_ORBX_V6::vs_nAnswerTooLong);
}

TEST(CCam_ORBX_V6, FactoryTypeAndMotionEditorGate)
{
    CDevice *dev = CDevice::s_F_p_CreateNew(0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->m_F_n_GetDevType(), 0);
    // No initialisation has taken place yet, so the index is -1, meaning no device node.
    EXPECT_EQ(dev->m_F_n_GetDevIndex(), -1);
    EXPECT_EQ(static_cast<CCam_ORBX_V6 *>(dev)->m_F_n_GetSelectDev(), 0);
    CXmlObj doc;
    BYTE slice[CDevice_Base::vs_nSliceSize] = {};
    Hook hook;
    HookScope scope(&hook);
    // The length of the capability text decides, not its flags: 28 ones are refused, while 29
    // zeros are enough.
    for (const auto &c : std::vector<std::pair<std::string, bool>>{
             {"", false}, {std::string(28, '1'), false}, {std::string(29, '0'), true}, {std::string(30, '1'), true}})
    {
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
            "<root><Device><D002><C000 CamCapability=\"" + c.first + "\"/></D002></Device></root>")));
        // The same driver is initialised anew for each text, so the answer must follow the current
        // document and not an earlier one.
        ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{2, 64, &doc, slice}));
        // The test hook always returns a pointer, so a null result means that the driver itself
        // held the request back.
        EXPECT_EQ(dev->m_F_p_GetMotionSettingBase(nullptr) != nullptr, c.second) << c.first.size();
    }
    CDevice::s_S_DeleteSelf(&dev);
}
