// The web set-up texts of the ORBX driver, the settings push and the motion-window
// operations, against the simulated camera where a camera answers.

#include "testkit/SimOrbx.h"

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/orbx/CMotionAction_ORBX.h"
#include "camdrivers/orbx/COrbxQuery.h"
#include "camdrivers/orbx/CUpdateCamParam_ORBX.h"

#include "base/CMemManage.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace
{
    // Profiles 1 (ROI, 1920x1080), 2 (1920x1080) and 3 (640x360).
    const std::string vs_sFixture = "Brand.Brand=ORBX\n"
                                    "Brand.ProdNbr=FD9381\n"
                                    "Properties.Firmware.Version=6.B.21\n"
                                    "Network.Interface.I0.Active.MACAddress=00-0F-7C-11-22-33\n"
                                    "Properties.DynamicParam.MaxProfile=3\n"
                                    "Image.I0.Appearance1.Type=ROI\n"
                                    "Image.I0.Appearance1.Format=h264\n"
                                    "Image.I0.Appearance1.Resolution=1920x1080\n"
                                    "Image.I0.Appearance1.Name=roi\n"
                                    "Image.I0.Appearance2.Format=h264\n"
                                    "Image.I0.Appearance2.Resolution=1920x1080\n"
                                    "Image.I0.Appearance2.Name=main\n"
                                    "Image.I0.RateControl2.Mode=vbr\n"
                                    "Image.I0.Appearance3.Format=h265\n"
                                    "Image.I0.Appearance3.Resolution=640x360\n"
                                    "Image.I0.Appearance3.Name=sub\n"
                                    "Image.I0.RateControl3.Mode=cbr\n";

    // Cuts a page text in which '&' ends each item rather than separating them: "a&b&" gives {"a",
    // "b"} and an empty text gives an empty list. Text after the last '&' is left out of the
    // result and fails the check below.
    std::vector<std::string> Split(const std::string &text)
    {
        std::vector<std::string> items;
        size_t from = 0;
        // The search result is assigned in the condition and the step moves just past the '&', so
        // "a&&" yields "a" and then an empty item. The positions checked by the tests rely on
        // empty items being kept.
        for (size_t at; (at = text.find('&', from)) != std::string::npos; from = at + 1)
            items.push_back(text.substr(from, at - from));
        // A non-fatal check, because a function that returns a value cannot use ASSERT. The caller
        // still gets the items found so far.
        EXPECT_EQ(from, text.size()) << "every item is followed by '&'";
        return items;
    }

    // What the log gained since it read "before".
    std::string Since(const std::string &log, const std::string &before)
    {
        // The log is taken to grow only at its end, so the old length marks where the new part
        // starts. The min keeps substr from throwing should the log be shorter than before.
        return log.substr(std::min(before.size(), log.size()));
    }

    // A set-up driver for device node 3 of a system document in the temporary instance.
    struct Fixture
    {
        // Members are built in this order: the path needs the instance. The destructor body runs
        // before the members go, so the driver is deleted while the document and the slice it was
        // given still exist.
        QxTest::TempInstance instance;
        std::string path = instance.Path("system.xml");
        CXmlObj doc;
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        // The cast is unchecked, so it relies on type 0 creating the ORBX driver. Load writes the
        // same 0 as DevType.
        CCam_ORBX_V6 *cam = static_cast<CCam_ORBX_V6 *>(dev);

        ~Fixture() { CDevice::s_S_DeleteSelf(&dev); }

        // Device node 3 for the camera at port, its channel node's attributes and more nodes.
        void Load(int port, const std::string &chAttrs, const std::string &more = std::string())
        {
            // The node carries the password encrypted, while the settings push and the motion
            // connections further down are given it in plain form.
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            {
                // The inner block closes the stream, so the whole text is on disk before the
                // document loads it.
                std::ofstream f(path);
                // Both strings are pasted in as they are: chAttrs must be ready-made XML
                // attributes, and more must be complete elements, which land beside D003.
                f << "<root><Device><D003 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" << pwd
                  << "\" HttpPort=\"" << port << "\"><C000 " << chAttrs << "/></D003>" << more
                  << "</Device></root>";
            }
            // A failed ASSERT leaves only Load, not the test that called it, so the test goes on
            // with a driver that was not set up and may report further failures.
            ASSERT_TRUE(doc.m_F_b_LoadXMLFile(QString::fromStdString(path)));
            ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{3, 64, &doc, slice}));
        }
        std::string Ch(const char *key) const
        {
            // Reads the document in memory, not the file, and so sees what the driver wrote
            // without a save.
            return doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003/C000"), QString::fromLatin1(key)).toStdString();
        }
    };

// The caller's semicolon ends the streamed message. Use the macro as a statement of its own, since
// an else after it would attach to the if hidden inside.
#define REQUIRE_SIM()                                                                                        \
    if (!SimOrbx::Available())                                                                               \
    QX_SKIP_MISSING() << "simorbx or python3 missing"
}

TEST(CCam_ORBX_V6_Web, StreamSettingsText)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));

    // Before any detection: the labels, -1, 0, the channel values with their defaults and the
    // two-way item.
    {
        Fixture f;
        // Just two attributes are set, the ones shown as the first and the last channel value.
        // What stands between them in the expected list is therefore defaults.
        f.Load(sim.Port(), "ProfileMainID=\"2\" CamCapability=\"0000000000000001\"");
        const std::vector<std::string> items = Split(f.cam->m_F_s_GetCamAdvBaseParam().toStdString());
        // 20 labels, the two items -1 and 0, 17 channel values and the two-way item make 40. This
        // is an ASSERT because the indexes below would run past a shorter list.
        ASSERT_EQ(items.size(), 40u);
        EXPECT_EQ(items[20], "-1");
        EXPECT_EQ(items[21], "0");
        // The 17 channel values are items 22 to 38; the end iterator at 39 is not included.
        const std::vector<std::string> channel(items.begin() + 22, items.begin() + 39);
        EXPECT_EQ(channel, (std::vector<std::string>{"2", "0", "0", "0", "75", "", "", "0", "", "", "75", "0", "0",
                                                     "0", "80", "80", "0000000000000001"}));
        EXPECT_EQ(items[39], "1");
    }
    struct Cap
    {
        const char *cap;
        const char *twoWay;
    };
    // The two sixteen-character texts are exact opposites and give opposite results. The empty
    // text and the ten zeros both give 1, so a text too short to tell counts as having two-way
    // audio.
    for (const Cap &c : {Cap{"0000000000000001", "1"}, Cap{"1111111111111110", "0"}, Cap{"", "1"},
                         Cap{"0000000000", "1"}})
    {
        Fixture f;
        f.Load(sim.Port(), std::string("CamCapability=\"") + c.cap + "\"");
        EXPECT_EQ(Split(f.cam->m_F_s_GetCamAdvBaseParam().toStdString()).back(), c.twoWay) << c.cap;
    }

    // After detection: 20 labels, default profile, count 4, 3 x 17 profile items, 17 channel
    // values and the two-way item.
    Fixture f;
    f.Load(sim.Port(), "");
    // The profile blocks checked below come from detection, so the test stops here if it fails.
    ASSERT_GT(f.dev->m_F_n_DetectDev(0), 0);
    const std::vector<std::string> items = Split(f.cam->m_F_s_GetCamAdvBaseParam().toStdString());
    // 20 + 1 + 1 + 51 + 17 + 1 = 91, against 40 before detection: the difference is the three
    // profile blocks.
    ASSERT_EQ(items.size(), 91u);
    // Profile 1 is ROI and profile 2 is 1920 wide, which leaves profile 3 with its 640.
    EXPECT_EQ(items[20], "3"); // the first non-ROI profile from 320 to 1280 wide
    // The count item reads 4 although three blocks follow it, so it cannot be used to work out
    // where the channel values start.
    EXPECT_EQ(items[21], "4");
    const std::vector<std::string> p1(items.begin() + 22, items.begin() + 26);
    EXPECT_EQ(p1, (std::vector<std::string>{"1", "h264", "1920x1080", "roi"}));
    // Blocks are 17 items long, so the third starts at 22 + 2 * 17 = 56 and ends before 22 + 3 *
    // 17 = 73.
    const std::vector<std::string> p3(items.begin() + 22 + 34, items.begin() + 22 + 51);
    CCam_ORBX_V6::stDef_ProfileInfo p{};
    ASSERT_EQ(f.cam->m_F_n_GetProifle(3, p), 1);
    // Codec, resolution and name are fixed by the fixture. The rates and limits are compared with
    // the driver's own profile data, so for them the test pins the order of the items and not
    // their values.
    EXPECT_EQ(p3, (std::vector<std::string>{
                      "1", "h265", "640x360", "sub", "1", std::to_string(p.nMaxFPS), std::to_string(p.nMinFPS),
                      std::to_string(p.nFPS), std::to_string(p.nTargetBitrate), std::to_string(p.nMaxTargetBitrate),
                      std::to_string(p.nCompression), "640", "360", std::to_string(p.nCBRMax),
                      std::to_string(p.nCBRMin), std::to_string(p.nVBRMax), std::to_string(p.nVBRMin)}));
}

TEST(CCam_ORBX_V6_Web, PageFilesAndLabels)
{
    QxTest::TempDir dir;
    {
        // Each temporary stream is closed at the end of its statement, so the files are complete
        // when they are read. Binary mode keeps the bytes unchanged on every platform.
        std::ofstream(dir.Path("bom.html"), std::ios::binary) << "\xEF\xBB\xBF<html>x</html>";
        std::ofstream(dir.Path("plain.html"), std::ios::binary) << "<html>\xEF\xBB\xBFy</html>";
        // Writing nothing still creates the file. That matters because an existing empty file must
        // read as an empty text, while a missing one gives the bare page.
        std::ofstream(dir.Path("empty.html"), std::ios::binary) << "";
    }
    struct Case
    {
        const char *file;
        const char *text;
    };
    // The three bytes EF BB BF are dropped only at the very start of a file. In plain.html they
    // follow the first tag and have to survive.
    for (const Case &c : {Case{"bom.html", "<html>x</html>"}, Case{"plain.html", "<html>\xEF\xBB\xBFy</html>"},
                          Case{"empty.html", ""}, Case{"missing.html", "<html></html>"}})
        EXPECT_EQ(CCam_ORBX_V6::s_F_s_ReadPageFile(QString::fromStdString(dir.Path(c.file))).toStdString(), c.text)
            << c.file;

    Fixture f;
    // No simulator is started in this test: neither the pages nor the labels need a camera, so it
    // also runs where simorbx is missing.
    f.Load(80, "");
    // The program folder holds no web content here.
    EXPECT_EQ(f.cam->m_F_s_GetCamAdvBaseHtml().toStdString(), "<html></html>");
    EXPECT_EQ(f.cam->m_F_s_GetCamAdvPictureHtml().toStdString(), "<html></html>");

    // Labels come from the language texts, in their places.
    {
        // The block closes the language file before it is loaded.
        std::ofstream l(dir.Path("lang.xml"));
        l << "<root><Base str=\"Stream\"/><RateControl str=\"Rate\"/><Cancel str=\"Back\"/>"
             "<Mirror str=\"Mirror\"/><VerticaFlip str=\"Flip\"/><NightMode str=\"Night\"/></root>";
        std::ofstream(dir.Path("none.xml")) << "<root/>";
    }
    // The language texts belong to the one global environment object, not to the driver. The
    // fixture was set up before this call, so the labels are looked up when a text is built.
    CAppEnv::vs_objEnv.m_F_p_GetLangXml(QString::fromStdString(dir.Path("lang.xml")));
    const std::vector<std::string> base = Split(f.cam->m_F_s_GetCamAdvBaseParam().toStdString());
    const std::vector<std::string> picture = Split(f.cam->m_F_s_GetCamAdvPictureParam().toStdString());
    // Takes the test labels out again, as later tests expect the defaults, such as "Mirror +
    // Vertical Flip". It stands before the first ASSERT because a failure there would leave the
    // test with the labels still loaded.
    CAppEnv::vs_objEnv.m_F_p_GetLangXml(QString::fromStdString(dir.Path("none.xml")));
    ASSERT_EQ(base.size(), 40u);
    EXPECT_EQ(base[0], "Stream");
    EXPECT_EQ(base[4], "Rate");
    // One language text can fill several places: RateControl appears as item 4 and again as item
    // 10.
    EXPECT_EQ(base[10], "Rate");
    EXPECT_EQ(base[19], "Back");
    ASSERT_EQ(picture.size(), 27u);
    EXPECT_EQ(picture[9], "Back");
    EXPECT_EQ(picture[11], "Mirror");
    // This label has no text of its own; it is joined from Mirror and VerticaFlip with " + "
    // between them.
    EXPECT_EQ(picture[12], "Mirror + Flip");
    EXPECT_EQ(picture[13], "Flip");
    EXPECT_EQ(picture[18], "Night");
}

// Applying a stream answer writes the twenty keys and pushes the channel in one update.
TEST(CCam_ORBX_V6_Web, ApplyStreamAnswer)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    struct Case
    {
        const char *what;
        // The number of the second profile is not part of the answer. It comes from the channel
        // node, where Load puts it.
        const char *secondId;
        const char *answer;
        const char *sent;
    };
    // In the first row item 4 is the rate 25, item 6 is 1 and selects cbr, which sends the bit
    // rate 2000 from item 8 and ignores the quality 60. The second stream has 0 in item 11 and so
    // goes out as EVBR, with compression 50 and maximum bit rate 512. Only this row sends a second
    // stream: it has WithFPS 1 and second profile 3, while the others have WithFPS 0 or none and
    // second profile 0 or 1. DuplexMode is sent just where item 16 is 1, and the row with audio
    // off sends no audio keys.
    const Case cases[] = {
        {"main 0 cbr, second 3 evbr, audio without two-way", "3",
         "3&0&main&sub&25&0&1&60&2000&1&10&0&50&512&1&0&0&5&7&640x360&h264&",
         "GET /config.cgi?action=update&Image.I0.Stream0.FPS=25&Image.I0.RateControl0.Mode=cbr"
         "&Image.I0.RateControl0.TargetBitrate=2000&Image.I0.Stream3.FPS=10&Image.I0.RateControl3.Mode=EVBR"
         "&Image.I0.Appearance3.Compression=50&Image.I0.RateControl3.MaxTargetBitrate=512&Audio.A0.Enabled=yes"
         "&AudioSource.A0.OutputGain=7&AudioSource.A0.InputGain=5\n"},
        {"main 2, second 1", "1", "3&2&main&sub&15&0&0&40&3000&0&5&1&50&256&1&0&1&9&8&1920x1080&h264&",
         "GET /config.cgi?action=update&Image.I0.Stream2.FPS=15&Image.I0.RateControl2.Mode=EVBR"
         "&Image.I0.Appearance2.Compression=40&Image.I0.RateControl2.MaxTargetBitrate=3000&Audio.A0.Enabled=yes"
         "&Audio.DuplexMode=full&AudioSource.A0.OutputGain=8&AudioSource.A0.InputGain=9\n"},
        {"both 0, audio off", "0", "3&0&main&sub&30&0&1&&1000&0&5&0&&&0&0&0&1&1&1920x1080&h264",
         "GET /config.cgi?action=update&Image.I0.Stream0.FPS=30&Image.I0.RateControl0.Mode=cbr"
         "&Image.I0.RateControl0.TargetBitrate=1000\n"},
        {"no quality or bit-rate values", "0", "3&1&main&sub&12",
         "GET /config.cgi?action=update&Image.I0.Stream1.FPS=12&Image.I0.RateControl1.Mode=EVBR"
         "&Image.I0.Appearance1.Compression=75&Image.I0.RateControl1.MaxTargetBitrate=0\n"},
    };
    for (const Case &c : cases)
    {
        Fixture f;
        // The stored quality 33 is there for the last row. Its answer has no quality item, and the
        // push sends 75, so a missing item does not fall back on the value stored earlier.
        f.Load(sim.Port(), std::string("ProfileSecondID=\"") + c.secondId + "\" ProfileMainQuality=\"33\"");
        // One simulator serves all the rows and its log keeps growing, so the log is read just
        // before each answer is applied.
        const std::string before = sim.Log();
        f.cam->m_F_s_SetCamAdvBaseParam(QString::fromLatin1(c.answer));
        // The comparison covers the complete new log, so a second request, another order of the
        // parameters or an extra key would fail as well.
        EXPECT_EQ(Since(sim.Log(), before), c.sent) << c.what;

        // Positions 1 to 20 land in their keys; missing items are written empty.
        std::vector<std::string> items = Split(std::string(c.answer) + (std::string(c.answer).back() == '&' ? "" : "&"));
        // An answer has 21 items, the device number and twenty values. The last row has only five,
        // and the resize fills up the rest with the empty strings expected in the document.
        items.resize(21);
        // The order is that of the answer items, and the spelling is that of the document,
        // including "PorfileSecondRateControl". Changing a name here would make the test read a
        // key the driver does not write.
        const char *keys[] = {"ProfileMainID", "ProfileMain", "ProfileName", "ProfileMainFPS", "Protocol",
                              "ProfileMainRateControl", "ProfileMainQuality", "ProfileMainBitrate", "WithFPS",
                              "ProfileSecondFPS", "PorfileSecondRateControl", "ProfileSecondQuality",
                              "ProfileSecondBitrate", "EnableAudio", "EnableAudioRecord", "EnableTwoWayAudio",
                              "InputGain", "OutputGain", "Resolution", "Format"};
        // Item 0 is the device number, hence the shift by one: key 0 is compared with item 1.
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(f.Ch(keys[k]), items[size_t(k + 1)]) << c.what << " " << keys[k];
    }
}

// Answers that fail their checks change nothing and send nothing.
TEST(CCam_ORBX_V6_Web, BadStreamAnswers)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    // The first group has a device number that is empty, above 63, or not made of digits alone.
    // The long row has the right 21 items and then one too many. The remaining rows have a good
    // number, but a name with a character or path that must not reach the request.
    const char *const answers[] = {
        "",
        "&1&main",
        "64&1&main",
        "1a&1&main",
        "-1&1&main",
        "3&1&main&sub&25&0&0&60&2000&1&10&0&50&512&1&0&0&5&7&640x360&h264&evil=1&",
        "3&1&ma#in",
        "3&1&main\r\nX: y",
        "3&1&main\n",
        "3&1&../../etc",
        "3&1&main stream",
    };
    for (const char *a : answers)
    {
        Fixture f;
        // The stored values differ from those in the answers, so even a single key written before
        // the refusal would change the document.
        f.Load(sim.Port(), "ProfileMainID=\"4\" ProfileName=\"keep\"");
        const std::string before = sim.Log();
        // The whole document is kept for the comparison, so a change outside the channel node is
        // noticed too.
        const QString xml = f.doc.m_F_s_GetXML();
        f.cam->m_F_s_SetCamAdvBaseParam(QString::fromLatin1(a));
        EXPECT_EQ(f.doc.m_F_s_GetXML(), xml) << a;
        EXPECT_EQ(Since(sim.Log(), before), "") << a;
    }
}

TEST(CCam_ORBX_V6_Web, PictureTextAndAnswer)
{
    struct Case
    {
        const char *answer;
        const char *path;
    };
    // The first item is skipped unchecked, as the row with "x" shows, and name and value pairs
    // follow. An unknown name is dropped with its value, and a last name without a value is
    // dropped too, leaving the earlier pairs in place. A value with a refused character behaves
    // differently: "../4" for Contrast also discards the good Brightness=60. With no pair left the
    // path is empty. Names are mapped one by one, since Rotation and ICR belong to other groups
    // than the sensor keys.
    const Case cases[] = {
        {"3&Brightness&60&Bogus&5&Contrast&40&",
         "config.cgi?action=update&ImageSource.I0.Sensor.Brightness=60&ImageSource.I0.Sensor.Contrast=40"},
        {"x&ColorLevel&1&Sharpness&2&Rotation&180&DeNoise&on&ICR&auto",
         "config.cgi?action=update&ImageSource.I0.Sensor.ColorLevel=1&ImageSource.I0.Sensor.Sharpness=2"
         "&Image.I0.Appearance.Rotation=180&ImageSource.I0.Sensor.De-Noise=on&ImageSource.I0.DayNight.ICR=auto"},
        {"3&Brightness", ""},          // the first pair without its value
        {"3&Brightness&&Contrast&4", ""},
        {"3&Bogus&1", ""},
        {"3&Brightness&60&Contrast&4&Action=reboot", "config.cgi?action=update&ImageSource.I0.Sensor.Brightness=60"
                                                     "&ImageSource.I0.Sensor.Contrast=4"},
        {"3&Brightness&6%0d%0a", ""},  // characters a query cannot carry refuse the answer
        {"3&Brightness&60&Contrast&../4", ""},
        {"3&Brightness&6#0", ""},
        {"3&Brightness&6\r\n0", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CCam_ORBX_V6::s_F_a_PicturePath(QString::fromLatin1(c.answer)).toStdString(), c.path) << c.answer;

    // The table above calls a static function and needs no camera, so the skip comes only here and
    // the rows are checked everywhere.
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    // Brightness starts at 10, so finding 60 afterwards proves that the camera took the update.
    ASSERT_TRUE(sim.Start(vs_sFixture + "ImageSource.I0.Sensor.Brightness=10\n"));
    Fixture f;
    f.Load(sim.Port(), "CamCapability=\"0101\"");
    const std::vector<std::string> items = Split(f.cam->m_F_s_GetCamAdvPictureParam().toStdString());
    ASSERT_EQ(items.size(), 27u);
    // The default label, which depends on no language texts being left over from another test.
    EXPECT_EQ(items[12], "Mirror + Vertical Flip");
    // The capability text is passed on unchanged, even when it is only four characters long.
    EXPECT_EQ(items[19], "0101");
    const QString xml = f.doc.m_F_s_GetXML();
    f.cam->m_S_SetCamAdvPictureParam(QStringLiteral("3&Brightness&60&Bogus&5&Contrast&40&"));
    // The whole log is compared, so this also shows that building the picture text sent no request
    // that the simulator logs.
    EXPECT_EQ(sim.Log(), "GET /config.cgi?action=update&ImageSource.I0.Sensor.Brightness=60"
                         "&ImageSource.I0.Sensor.Contrast=40\n");
    EXPECT_NE(sim.Config().find("ImageSource.I0.Sensor.Brightness=60\n"), std::string::npos);
    // Unlike a stream answer, a picture answer goes to the camera only; no key of the document may
    // change.
    EXPECT_EQ(f.doc.m_F_s_GetXML(), xml);
}

TEST(CUpdateCamParam_ORBX, TextPush)
{
    CXmlObj doc;
    // Each node differs from a plain one in a single respect, so a wrong path points to its cause.
    // Nodes 64 and 65 are alike and both exist, which leaves the device number as the only reason
    // for a different result.
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral(
        "<root><Device>"
        "<D000><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\"/></D000>"
        "<D001><C000 OSDColor=\"0x00FF0000\"/></D001>"
        "<D002><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\" OSDTransparent=\"2\" OSDSize=\"small\" "
        "OSDPosition=\"top\" OSDDateEnabled=\"yes\" OSDDateFormat=\"Www%20Mmm%20DD%20YYYY\" OSDClockEnabled=\"no\" "
        "OSDTimeFormat=\"24\" OSDTextEnabled=\"yes\" OSDString=\"Tor+1%26%c3%9c\"/></D002>"
        "<D003><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\" OSDDateFormat=\"MM/DD/YYYY\"/></D003>"
        "<D004><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\" OSDString=\"Tor 1\"/></D004>"
        "<D005><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\" OSDPosition=\"top&amp;Network.X=1\"/></D005>"
        "<D006><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\" OSDString=\"a%zz\"/></D006>"
        "<D064><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\"/></D064>"
        "<D065><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\"/></D065>"
        "</Device></root>")));
    // A missing attribute is sent as a parameter with an empty value, not left out. The two
    // colours are the exception: without one of them, as in node 1, there is no path at all.
    const std::string empty = "&Image.I0.Text.Transparent=&Image.I0.Text.Size=&Image.I0.Text.Position="
                              "&Image.I0.Text.DateEnabled=&Image.I0.Text.DateFormat=&Image.I0.Text.ClockEnabled="
                              "&Image.I0.Text.TimeFormat=&Image.I0.Text.TextEnabled=&Image.I0.Text.String="
                              "&Image.I0.Text.UTF8String=";
    const std::string colours = "config.cgi?action=update&Image.I0.Text.Color=0x00FF0000&Image.I0.Text.BGColor=0x000000FF";
    struct Case
    {
        int dev;
        std::string path;
    };
    // Values already in escaped form, such as Www%20Mmm, go out as they are and are not escaped
    // twice, while the plain '/' in node 3 becomes %2f. The text is sent under both String and
    // UTF8String. One bad value empties the whole path: node 5 holds a real '&' once the XML is
    // read, and "%zz" in node 6 is no valid escape. Device 64 is the highest accepted number.
    const Case cases[] = {
        {0, colours + empty},
        {1, ""},
        {2, colours + "&Image.I0.Text.Transparent=2&Image.I0.Text.Size=small&Image.I0.Text.Position=top"
                      "&Image.I0.Text.DateEnabled=yes&Image.I0.Text.DateFormat=Www%20Mmm%20DD%20YYYY"
                      "&Image.I0.Text.ClockEnabled=no&Image.I0.Text.TimeFormat=24&Image.I0.Text.TextEnabled=yes"
                      "&Image.I0.Text.String=Tor+1%26%c3%9c&Image.I0.Text.UTF8String=Tor+1%26%c3%9c"},
        {3, colours + "&Image.I0.Text.Transparent=&Image.I0.Text.Size=&Image.I0.Text.Position="
                      "&Image.I0.Text.DateEnabled=&Image.I0.Text.DateFormat=MM%2fDD%2fYYYY&Image.I0.Text.ClockEnabled="
                      "&Image.I0.Text.TimeFormat=&Image.I0.Text.TextEnabled=&Image.I0.Text.String="
                      "&Image.I0.Text.UTF8String="},
        {4, ""}, // a plain string: not the form the page stores
        {5, ""},
        {6, ""},
        {64, colours + empty},
        {65, ""},
        {-1, ""},
    };
    for (const Case &c : cases)
    {
        CUpdateCamParam_ORBX push;
        push.m_S_Init(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("secret"), 80, c.dev, &doc);
        // Only the path is built here and nothing is sent, so the test needs no camera.
        EXPECT_EQ(push.m_F_a_TextPath().toStdString(), c.path) << c.dev;
    }
    // Address and user are both needed.
    for (const auto &[ip, user] : {std::pair{"", "admin"}, std::pair{"127.0.0.1", ""}})
    {
        CUpdateCamParam_ORBX push;
        // Device 0 has both colours and gives a path in the table above, so the node itself is not
        // what makes the text path empty here.
        push.m_S_Init(QString::fromLatin1(ip), QString::fromLatin1(user), QString(), 80, 0, &doc);
        EXPECT_TRUE(push.m_F_a_TextPath().isEmpty());
        EXPECT_TRUE(push.m_F_a_StreamPath().isEmpty());
    }
}

TEST(CUpdateCamParam_ORBX, PushesReachTheCamera)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral(
        "<root><Device><D064><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\" ProfileMainID=\"-1\"/></D064>"
        "<D065><C000 OSDColor=\"0x00FF0000\" OSDBGColor=\"0x000000FF\" ProfileMainID=\"1\"/></D065>"
        "</Device></root>")));
    // Node 65 has both colours and a main profile of 1, so nothing but its number keeps the two
    // pushes from being sent. For -1 there is no node.
    for (int dev : {65, -1})
    {
        CUpdateCamParam_ORBX push;
        push.m_S_Init(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("secret"), sim.Port(), dev,
                      &doc);
        push.m_S_UpdateCam();
        push.m_S_UpdateCamText();
    }
    EXPECT_EQ(sim.Log(), "");
    CUpdateCamParam_ORBX push;
    push.m_S_Init(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("secret"), sim.Port(), 64, &doc);
    push.m_S_UpdateCam(); // a negative main profile sends nothing
    push.m_S_UpdateCamText();
    // The log holds this one request, which proves that the stream push before it sent nothing.
    EXPECT_EQ(sim.Log(), "GET /config.cgi?action=update&Image.I0.Text.Color=0x00FF0000&Image.I0.Text.BGColor=0x000000FF"
                         "&Image.I0.Text.Transparent=&Image.I0.Text.Size=&Image.I0.Text.Position="
                         "&Image.I0.Text.DateEnabled=&Image.I0.Text.DateFormat=&Image.I0.Text.ClockEnabled="
                         "&Image.I0.Text.TimeFormat=&Image.I0.Text.TextEnabled=&Image.I0.Text.String="
                         "&Image.I0.Text.UTF8String=\n");
    EXPECT_NE(sim.Config().find("Image.I0.Text.BGColor=0x000000FF\n"), std::string::npos);

    // A path the client cannot take is not sent.
    EXPECT_FALSE(COrbxQuery::s_F_b_Send(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("secret"),
                                        sim.Port(), "config.cgi?action=update&A=" + QByteArray(1000, 'x'), 3000));
    // A false result alone could also mean that a request was sent and failed. The log has one
    // line for each request, so a count still at 1 shows that none went out.
    const std::string log = sim.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST(COrbxQuery, Encoding)
{
    // A space becomes '+', the marks -_.!~*'() stay, and other bytes are written as '%' with
    // lower-case hex. It works byte by byte, so the two UTF-8 bytes C3 9C give two escapes.
    EXPECT_EQ(COrbxQuery::s_F_a_Encode("A z-_.!~*'()&/\xC3\x9C").toStdString(), "A+z-_.!~*'()%26%2f%c3%9c");
    struct Case
    {
        const char *in;
        bool ok;
        const char *out;
    };
    // Unlike s_F_a_Encode, this takes values that may be escaped already: "%20" is kept, but the
    // lone '%' in "50%" becomes "%25". Characters that would end the value or the request line,
    // '&', '#', CR and LF, are refused and not escaped.
    const Case cases[] = {
        {"0x00FF00", true, "0x00FF00"}, {"a:b,c", true, "a:b,c"},    {"Www%20Mmm", true, "Www%20Mmm"},
        {"MM/DD", true, "MM%2fDD"},     {"a b", true, "a+b"},        {"50%", true, "50%25"},
        {"a&b", false, ""},             {"a#b", false, ""},          {"a\rb", false, ""},
        {"a\nb", false, ""},
    };
    for (const Case &c : cases)
    {
        // A new buffer for each row, so the empty result expected of a refused value cannot be
        // hidden by the row before.
        QByteArray out;
        EXPECT_EQ(COrbxQuery::s_F_b_QueryValue(c.in, out), c.ok) << c.in;
        EXPECT_EQ(out.toStdString(), c.out) << c.in;
    }
    // Starts at a value no index can have, so the 63 checked below must have been written by the
    // call.
    int v = -1;
    EXPECT_TRUE(COrbxQuery::s_F_b_IsIndex(QStringLiteral("63"), 63, v));
    EXPECT_EQ(v, 63);
    // In turn: just above the limit, a trailing letter, nothing, a sign, a leading space, and a
    // number too large for an int.
    for (const char *bad : {"64", "1a", "", "-1", " 1", "99999999999"})
        EXPECT_FALSE(COrbxQuery::s_F_b_IsIndex(QString::fromLatin1(bad), 63, v)) << bad;
}

namespace
{
    // Writes the keys of one motion window, with edges on the camera's scale of 0 to 10000.
    // Sensitivity and object size are 40 and 10 plus the window number, so a value read back shows
    // which window it came from. Without Bottom the window is incomplete.
    std::string Window(int w, const std::string &name, int left, int right, int top, int bottom, bool withBottom = true)
    {
        const std::string m = "Motion.M" + std::to_string(w) + ".";
        std::string s = m + "ImageSource=0\n" + m + "WindowType=include\n" + m + "Sensitivity=" +
                        std::to_string(40 + w) + "\n" + m + "ObjectSize=" + std::to_string(10 + w) + "\n" + m +
                        "Name=" + name + "\n" + m + "Left=" + std::to_string(left) + "\n" + m +
                        "Right=" + std::to_string(right) + "\n" + m + "Top=" + std::to_string(top) + "\n";
        if (withBottom)
            s += m + "Bottom=" + std::to_string(bottom) + "\n";
        return s;
    }

    struct MotionObj
    {
        // Held by the base type, as s_S_DeleteSelf takes the address of a base pointer. Keep it a
        // local and do not copy it, since both copies would delete the same object.
        CMotionActionBase *p = new CMotionAction_ORBX;
        ~MotionObj() { CMotionActionBase::s_S_DeleteSelf(&p); }
    };
}

TEST(CMotionAction_ORBX, ListAddUpdateRemove)
{
    REQUIRE_SIM();
    SimOrbx::Camera sim;
    // Five windows are on the camera but three are listed: window 1 has no Bottom and window 7 has
    // a name of 64 characters. Gate, with no area, and Yard, whose top lies below its bottom, are
    // still listed.
    const std::string windows = Window(0, "Door", 0, 10000, 5000, 10000) + Window(1, "NoBottom", 0, 1, 0, 1, false) +
                                Window(2, "Gate", 5000, 5000, 0, 0) + Window(5, "Yard", 100, 9999, 10000, 5000) +
                                Window(7, std::string(64, 'n'), 0, 1, 0, 1);
    ASSERT_TRUE(sim.Start(vs_sFixture + windows));
    CMotionActionBase::stDef_CamConnection conn{QStringLiteral("127.0.0.1"), QStringLiteral("admin"),
                                                QStringLiteral("secret"), sim.Port()};
    MotionObj m;
    m.p->m_S_SetConnection(conn);
    m.p->m_S_ListWnd(conn);
    const auto &list = m.p->m_F_r_GetWndList();
    ASSERT_EQ(list.size(), 3u);
    struct Want
    {
        int index, left, right, top, bottom;
        const char *name;
    };
    // Edges are scaled to an area of 360 by 240 and rounded to the nearest pixel. For Yard, 100 *
    // 360 / 10000 = 3.6 gives 4, 9999 gives 359.96 and so 360, and 10000 on the height gives 240.
    const Want want[] = {{0, 0, 360, 120, 240, "Door"}, {2, 180, 180, 0, 0, "Gate"}, {5, 4, 360, 240, 120, "Yard"}};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(list[i].nIndex, want[i].index);
        EXPECT_EQ(list[i].nLeft, want[i].left) << i;
        EXPECT_EQ(list[i].nRight, want[i].right) << i;
        EXPECT_EQ(list[i].nTop, want[i].top) << i;
        EXPECT_EQ(list[i].nBottom, want[i].bottom) << i;
        EXPECT_STREQ(list[i].szName, want[i].name);
        EXPECT_STREQ(list[i].szWindowType, "include");
        EXPECT_EQ(list[i].nSensitivity, 40 + want[i].index);
    }

    // Add: the camera's new window (M3, the first number without keys) gets 90 and 8.
    m.p->m_S_AddWnd(conn);
    std::string cfg = sim.Config();
    EXPECT_NE(cfg.find("Motion.M3.Sensitivity=90\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("Motion.M3.ObjectSize=8\n"), std::string::npos);
    ASSERT_EQ(m.p->m_F_r_GetWndList().size(), 4u);
    // The list stays in the order of the window numbers: the new window 3 comes between 2 and 5.
    // Index 1 is therefore still window 2, which the update below works on.
    EXPECT_EQ(m.p->m_F_r_GetWndList()[2].nIndex, 3);

    // Update with out-of-range values: the limits apply, the name and type go encoded.
    CMotionActionBase::stDef_MotionWnd w = list[1];
    w.nSensitivity = 150;
    w.nObjectSize = -1;
    w.nRight = 360;
    w.nLeft = -5;
    w.nBottom = 240;
    strcpy(w.szName, "Gate A&B=1#x");
    strcpy(w.szWindowType, "exclude");
    m.p->m_S_UpdateWnd(w);
    // The limits are written back into the caller's structure, so the caller sees what was really
    // sent. A sensitivity of 150 falls to 90, and an object size of -1 becomes 8, the same as for
    // a new window.
    EXPECT_EQ(w.nSensitivity, 90);
    EXPECT_EQ(w.nObjectSize, 8);
    EXPECT_EQ(w.nRight, 359);
    cfg = sim.Config();
    // The right and bottom edges are held to the last pixel, 359 and 239, before scaling: 359 *
    // 10000 / 360 = 9972 and 239 * 10000 / 240 = 9958. The left edge of -5 becomes 0. The name
    // arrives with its special characters intact.
    for (const char *line : {"Motion.M2.Sensitivity=90\n", "Motion.M2.ObjectSize=8\n", "Motion.M2.Right=9972\n",
                             "Motion.M2.Left=0\n", "Motion.M2.Bottom=9958\n", "Motion.M2.Name=Gate A&B=1#x\n",
                             "Motion.M2.WindowType=exclude\n"})
        EXPECT_NE(cfg.find(line), std::string::npos) << line << cfg;
    EXPECT_EQ(cfg.find("\nx\n"), std::string::npos);
    // The configuration shows the decoded name, so the escaped form has to be looked up in the
    // log. Unescaped, the '&' would start a new parameter.
    EXPECT_NE(sim.Log().find("Motion.M2.Name=Gate+A%26B%3d1%23x&"), std::string::npos);

    // Remove.
    m.p->m_S_RemoveWnd(5);
    m.p->m_S_RemoveWnd(10); // not a camera window: nothing sent
    cfg = sim.Config();
    EXPECT_EQ(cfg.find("Motion.M5."), std::string::npos);
    EXPECT_NE(cfg.find("Motion.M0.Name=Door\n"), std::string::npos);
    m.p->m_S_ListWnd(conn);
    // Windows 0, 2 and 3 remain. Windows 1 and 7 are still on the camera but stay out of the list
    // as before.
    ASSERT_EQ(m.p->m_F_r_GetWndList().size(), 3u);
    EXPECT_EQ(sim.Log().find("Motion.M10"), std::string::npos);

    // A camera that does not answer leaves the list empty.
    sim.Stop();
    // The list held three windows up to here, so the call must clear the old entries even when the
    // camera gives no answer.
    m.p->m_S_ListWnd(conn);
    EXPECT_TRUE(m.p->m_F_r_GetWndList().empty());
}

// A window sent to the camera and listed again keeps every pixel edge, so repeated updates of
// an unmoved window never move it.
TEST(CMotionAction_ORBX, PixelsSurviveTheCameraScale)
{
    // The end value is included, because an edge may lie on the far border: 360 stands for 10000.
    for (int size : {CMotionActionBase::vs_nAreaWidth, CMotionActionBase::vs_nAreaHeight})
        for (int p = 0; p <= size; ++p)
        {
            // The round trip needs rounding to the nearest in both directions. Pixel 1 of 360 is
            // 27.8 on the camera, sent as 28, which comes back as 1.008 and so 1. Cutting off
            // instead would send 27, which comes back as 0.97 and so 0.
            const int cam = CMotionAction_ORBX::s_F_n_ToCam(p, size);
            ASSERT_EQ(CMotionAction_ORBX::s_F_n_ToArea(cam, size), p) << size << " " << p;
            // This direction holds only for camera values that came from a pixel. A value such as
            // 5003 reads as pixel 180 and would go back as 5000.
            ASSERT_EQ(CMotionAction_ORBX::s_F_n_ToCam(CMotionAction_ORBX::s_F_n_ToArea(cam, size), size), cam);
        }
    EXPECT_EQ(CMotionAction_ORBX::s_F_n_ToArea(5000, 360), 180);
    EXPECT_EQ(CMotionAction_ORBX::s_F_n_ToArea(10000, 240), 240);
    EXPECT_EQ(CMotionAction_ORBX::s_F_n_ToCam(359, 360), 9972);
}

TEST(CMotionAction_ORBX, Levels)
{
    struct Case
    {
        const char *part;
        std::vector<int> flagged;
    };
    // A group is flagged when its level is above 0 and reaches the threshold: 5 against 5 is
    // enough, 0 against 0 is not. Groups outside 0 to 9 are ignored, as are numbers too large to
    // hold. A line without a threshold takes the one from the next line: group 2 is flagged with
    // the 1 of group 4, whose own line is then used up. The same line standing alone flags
    // nothing.
    const Case cases[] = {
        {"Motion:group=3 level=40 threshold=30\n", {3}},
        {"Motion:group=3 level=0 threshold=0\n", {}},
        {"Motion:group=3 level=20 threshold=30\n", {}},
        {"Motion:group=10 level=90 threshold=10\nMotion:group=1 level=5 threshold=5\n", {1}},
        {"Motion:group=-1 level=90 threshold=10\n", {}},
        {"Motion:group=2 level=50\nMotion:group=4 level=60 threshold=1\n", {2}},
        {"Motion:group=2 level=50", {}},
        {"Motion:group=99999999999999 level=99999999999 threshold=-99999999999\n", {}},
    };
    for (const Case &c : cases)
    {
        unsigned char flags[10] = {};
        CMotionAction_ORBX::s_S_ParseLevels(c.part, strlen(c.part), flags);
        std::vector<int> got;
        for (int i = 0; i < 10; ++i)
            if (flags[i])
                got.push_back(i);
        EXPECT_EQ(got, c.flagged) << c.part;
    }

    REQUIRE_SIM();
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start(vs_sFixture));
    // Group 10 is above its threshold but has no place among the ten flags, so only group 3 may
    // show.
    ASSERT_TRUE(sim.SetEvent("Motion:group=3 level=40 threshold=30\nMotion:group=10 level=90 threshold=10\n"));
    MotionObj m;
    m.p->m_S_SetConnection({QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("secret"), sim.Port()});
    CMemManage flags;
    int pause = 0;
    // The first read of a new stream can bring the rest of its head instead of a part; the
    // editor reads again every 100 ms.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            m.p->m_F_n_GetMotionLevel(&flags, pause);
            // The size is tested first, so the flags are not indexed before the buffer holds ten
            // bytes.
            return flags.m_F_n_GetMemSize() == 10u && flags.m_F_p_GetMemPoint()[3] == 1;
        },
        10000));
    // The call sets the pause itself; the variable started at 0.
    EXPECT_EQ(pause, 100);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(flags.m_F_p_GetMemPoint()[i], i == 3 ? 1 : 0) << i;

    // A stream that cannot be opened leaves every flag at 0.
    sim.Stop();
    // A new object, so that no stream opened earlier is still in use.
    MotionObj dead;
    dead.p->m_S_SetConnection({QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("secret"),
                               sim.Port()});
    // The buffer is the one from above, where flag 3 is still 1. The zeros below therefore show
    // that a failed read clears old flags and does not just leave them.
    dead.p->m_F_n_GetMotionLevel(&flags, pause);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(flags.m_F_p_GetMemPoint()[i], 0);
}
