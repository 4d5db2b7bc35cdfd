// Device, search, template and advanced-page commands against scripted drivers, and the
// camera and account page texts.
#include "webworker/websetup/tests/FakeCamera.h"
#include "webworker/websetup/tests/ProcFixture.h"

#include "global/crypto/CWinAES_QX.h"

using namespace WsTest;

namespace
{
    // Fixture for tests that ask the processor for a numbered command and compare both the reply
    // text and what the command left behind: the settings document, the system file and the calls
    // the fake drivers logged. A test writes the system file first and then calls MakeWithFakes,
    // because the processor registers drivers from that file as it is made. Stored passwords are
    // encrypted, so Enc prepares them for the file and Pwd reads them back in plain text.
    class Dev : public Proc
    {
    protected:
        // Types 0 to 3 get a fake that reports to m_script. Other types get no driver, which is
        // how the tests reach the replies for an unknown type.
        void MakeWithFakes(int searchSeconds = 1)
        {
            CRequestProcWS::stDef_Options opt;
            opt.fnCreateDriver = [this](int type) -> CDevice * {
                return type >= 0 && type <= 3 ? new FakeCamera(&m_script, type) : nullptr;
            };
            opt.nSearchSeconds = searchSeconds;
            opt.nSearchMarginMs = 20000; // the searches' threads end well within it on a loaded machine
            Make(opt);
        }
        static std::string Enc(const char *plain) { return CWinAES_QX::s_F_sz_Encrypt(QString::fromUtf8(plain)).toStdString(); }
        std::string Pwd(const char *path, const char *attr = "PWD")
        {
            return CWinAES_QX::s_F_sz_Decrypt(QString::fromStdString(Attr(path, attr, ""))).toStdString();
        }
        // Reply items end with "&" rather than being separated by it, so the number of "&" is the
        // number of items, empty ones included. "3&5&&" has three.
        static int Items(const std::string &s)
        {
            return int(std::count(s.begin(), s.end(), '&'));
        }

        // One script serves the drivers of all types, so its call log and its count of live
        // drivers cover registered and temporary drivers together.
        FakeScript m_script;
    };
}

TEST_F(Dev, ReadDeviceGivesSettingsWithoutThePassword)
{
    // Each device has another DevType because the last reply field depends on it: Protocol for 3,
    // a profile name for 0, URL_Main for 1 and the channel's MainStreamURL for 2. Device 1 has no
    // RtspPort, so its 554 is a default. Its password field stays empty although one is stored.
    WriteSystem("<Device><D001 DevType=\"3\" Model=\"M\" Name=\"Gate\" IP=\"10.0.0.9\" HttpPort=\"8080\" UID=\"u\" PWD=\"" +
                Enc("cam-pass") + "\"><C000 Protocol=\"2\"/></D001><D002 DevType=\"0\"/><D004 DevType=\"1\" URL_Main=\"/u\"/>"
                "<D005 DevType=\"2\"><C000 MainStreamURL=\"rtsp://x/y\"/></D005></Device>");
    MakeWithFakes();
    EXPECT_EQ(AskText(12, "1"), "3&M&Gate&&10.0.0.9&8080&554&u&&2&2&");
    // Device 7 is not in the file and gets plain defaults. The last field is empty here, while
    // device 2, which has DevType 0, gets "Profile1". Numbers out of range get the same defaults,
    // but an empty request is echoed.
    EXPECT_EQ(AskText(12, "7"), "0&&&&&80&554&admin&&1&&");
    EXPECT_EQ(AskText(12, "2").substr(AskText(12, "2").size() - 11), "1&Profile1&");
    EXPECT_EQ(AskText(12, "4").substr(AskText(12, "4").size() - 5), "1&/u&");
    EXPECT_EQ(AskText(12, "5").substr(AskText(12, "5").size() - 13), "1&rtsp://x/y&");
    EXPECT_EQ(AskText(12, ""), "<echo>");
    EXPECT_EQ(AskText(12, "-1"), "0&&&&&80&554&admin&&1&&");
    EXPECT_EQ(AskText(12, "9999"), "0&&&&&80&554&admin&&1&&");
}

TEST_F(Dev, WriteDeviceStaysInMemoryUntilASaveAndKeepsAStoredPassword)
{
    WriteSystem("<Device><D000 DevType=\"0\" IP=\"1.1.1.1\" PWD=\"" + Enc("old") + "\"/></Device><Group/>");
    MakeWithFakes();
    // Device 0's driver is registered for the connection; the commands use drivers of their own.
    ASSERT_EQ(m_script.nLive.load(), 1);
    // Drops the calls logged while device 0 was registered, so that the log compared below holds
    // only what the command did.
    m_script.vCalls.clear();
    const std::string before = ReadFile(SystemFile());
    EXPECT_EQ(AskText(13, "3&2&&10.0.0.3&80&554&admin&secret"), "<echo>");
    EXPECT_EQ(Attr("/root/Device/D003", "DevType"), "2");
    EXPECT_EQ(Attr("/root/Device/D003", "Model"), "FC-100");
    EXPECT_EQ(Attr("/root/Device/D003", "Name"), "FC-100 10.0.0.3");
    EXPECT_EQ(Attr("/root/Device/D003/C000", "Name"), "FC-100 10.0.0.3");
    EXPECT_EQ(Attr("/root/Device/D003/C000", "Enable"), "1");
    EXPECT_EQ(Pwd("/root/Device/D003"), "secret");
    // One driver was set up for device 3 and ran one detection. The live count below is still 1,
    // so that driver was released again and only device 0's registered one remains.
    EXPECT_EQ(m_script.Calls(), (std::vector<std::string>{"init 3 64", "detect 2 3"}));
    EXPECT_EQ(m_script.nLive.load(), 1);
    // An empty password keeps the stored one; a given name stays.
    EXPECT_EQ(AskText(13, "0&0&Door&1.1.1.2&80&554&admin&"), "<echo>");
    EXPECT_EQ(Pwd("/root/Device/D000"), "old");
    EXPECT_EQ(Attr("/root/Device/D000", "Name"), "Door");
    // Nothing saved yet.
    EXPECT_EQ(ReadFile(SystemFile()), before);
    // A saving code writes both devices, the driver's Model included.
    EXPECT_EQ(AskText(1, "GroupID:9"), "<echo>");
    const std::string after = ReadFile(SystemFile());
    EXPECT_NE(after.find("<D003 DevType=\"2\""), std::string::npos) << after;
    EXPECT_NE(after.find("Model=\"FC-100\""), std::string::npos) << after;
    EXPECT_NE(after.find("Name=\"Door\""), std::string::npos) << after;

    // Numbers outside 0..63, empty fields and unknown types change nothing.
    const std::string doc = Doc()->m_F_s_GetXML().toStdString();
    // In order: number too high, negative, far out of range, number empty, type 7 without a
    // driver, and nothing at all. Each is echoed like a good request, so only the document can
    // show that it was refused.
    for (const char *bad : {"64&0&n&1.2.3.4&80&554&a&b", "-1&0&n&1.2.3.4&80&554&a&b", "9999&0", "&0&n", "5&7&n&1.2.3.4",
                            ""})
        EXPECT_EQ(AskText(13, QString::fromUtf8(bad)), "<echo>") << bad;
    // Comparing the whole document also catches an empty element left behind for a refused number,
    // which a check of single attributes would miss.
    EXPECT_EQ(Doc()->m_F_s_GetXML().toStdString(), doc);
}

TEST_F(Dev, WriteAndUpdateAnswersTheDetection)
{
    WriteSystem("<Device/>");
    MakeWithFakes();
    // A detection result of 1 or 0 is passed on as the reply, and a negative one turns into the
    // failure text.
    const struct
    {
        int detect;
        const char *reply;
    } cases[] = {{1, "1"}, {0, "0"}, {-3, "Update Failed"}};
    for (const auto &c : cases)
    {
        m_script.nDetect = c.detect;
        EXPECT_EQ(AskText(15, "2&0&&10.0.0.2&80&554&admin&pw"), c.reply) << c.detect;
    }
    // Unlike code 13, this command creates no enabled channel and no default name, even though the
    // first round detected the camera. The empty name of the request is stored as it came.
    EXPECT_EQ(Attr("/root/Device/D002/C000", "Enable"), "<none>");
    EXPECT_EQ(Attr("/root/Device/D002", "Name"), "");
    // An empty number is echoed, while a number out of range or a type without a driver is
    // reported as a failed update.
    EXPECT_EQ(AskText(15, "&0&x"), "<echo>");
    for (const char *bad : {"64&0&x", "-1&0&x", "2&9&x"})
        EXPECT_EQ(AskText(15, QString::fromUtf8(bad)), "Update Failed") << bad;
}

TEST_F(Dev, DetectUsesTheScratchEntryAndNeverLeavesIt)
{
    WriteSystem("<Device><D000 IP=\"1.1.1.1\"/></Device>");
    MakeWithFakes();
    // This request has no device number and starts with the type. The settings go into entry 64,
    // one past the last real device 63, so a detection cannot overwrite a configured camera. The
    // reply leaves the password field empty.
    EXPECT_EQ(AskText(16, "3&&10.0.0.7&80&554&admin&pw"), "3&FC-100&FC-100 10.0.0.7&&10.0.0.7&80&554&admin&&");
    EXPECT_EQ(Attr("/root/Device/D064", "IP"), "<none>");
    EXPECT_EQ(m_script.Calls(), (std::vector<std::string>{"init 64 64", "detect 0 64"}));
    // The scratch entry must also be gone after a failure: first a detection that finds nothing,
    // then type 8, for which no driver exists, and then an empty request.
    m_script.nDetect = 0;
    EXPECT_EQ(AskText(16, "3&Cam&10.0.0.7&80&554&admin&pw"), "Detect Failed");
    EXPECT_EQ(Attr("/root/Device/D064", "IP"), "<none>");
    EXPECT_EQ(AskText(16, "8&Cam&10.0.0.7"), "Detect Failed");
    EXPECT_EQ(AskText(16, ""), "Detect Failed");
    EXPECT_EQ(Attr("/root/Device/D064", "IP"), "<none>");
    // Device 0 has no DevType and so has no registered driver. Zero therefore means that each
    // temporary driver was released, on the failing paths too.
    EXPECT_EQ(m_script.nLive.load(), 0);
}

TEST_F(Dev, ListRemoveAndCopyDevices)
{
    WriteSystem("<Device/>");
    MakeWithFakes();
    EXPECT_EQ(AskText(17, ""), "0&");
    WriteSystem("<Device><D000 IP=\"1.1.1.0\" Name=\"a\" UID=\"u0\" PWD=\"p0\" HttpPort=\"80\" Model=\"X\">"
                "<C000 Name=\"a\" Enable=\"1\" Protocol=\"2\"/></D000>"
                "<D002 IP=\"\" Name=\"hidden\"/><D005 IP=\"1.1.1.5\" UID=\"u5\" PWD=\"p5\" HttpPort=\"81\" RtspPort=\"555\">"
                "<C000 Name=\"e\" Enable=\"0\"/></D005><Note Keep=\"1\"/></Device>");
    // The rewritten file is picked up through a fresh environment, followed by a new processor
    // that works on it.
    m_env = std::make_unique<CEnvObj>();
    MakeWithFakes();
    // The leading number counts the children of Device, not the listed cameras: D000, D002, D005
    // and Note make 4. Only devices with an IP are listed, each as number and name, so device 2 is
    // left out and device 5 has an empty name. Removing device 0 lowers the count to 3.
    EXPECT_EQ(AskText(17, "x"), "4&0&a&5&&");
    EXPECT_EQ(AskText(14, "0"), "<echo>");
    EXPECT_EQ(AskText(17, ""), "3&5&&");
    for (const char *bad : {"-1", "9999", ""})
        EXPECT_EQ(AskText(14, QString::fromUtf8(bad)), "<echo>");
    EXPECT_EQ(AskText(17, ""), "3&5&&");

    // Copy to all: settings copied, each target's identity kept, other children untouched.
    WriteSystem("<Device><D000 IP=\"1.1.1.0\" Name=\"a\" UID=\"u0\" PWD=\"p0\" HttpPort=\"80\" Model=\"X\" "
                "MAC=\"m0\" QORV=\"q0\"><C000 Name=\"a\" Enable=\"1\" Protocol=\"2\"/></D000>"
                "<D005 IP=\"1.1.1.5\" Name=\"e\" UID=\"u5\" PWD=\"p5\" HttpPort=\"81\" RtspPort=\"555\" MAC=\"m5\" "
                "QORV=\"q5\">"
                "<C000 Name=\"e\" Enable=\"0\"/></D005><Note Keep=\"1\"/></Device>");
    m_env = std::make_unique<CEnvObj>();
    MakeWithFakes();
    // Target -1 means all other configured devices. Device 5 keeps its own address, ports,
    // account, password, names, MAC and QORV, including the RtspPort that the source lacks, and
    // takes over Model and the channel's Protocol and Enable.
    EXPECT_EQ(AskText(30, "0&-1"), "<echo>");
    EXPECT_EQ(Attr("/root/Device/D005", "IP"), "1.1.1.5");
    EXPECT_EQ(Attr("/root/Device/D005", "UID"), "u5");
    EXPECT_EQ(Attr("/root/Device/D005", "PWD"), "p5");
    EXPECT_EQ(Attr("/root/Device/D005", "HttpPort"), "81");
    EXPECT_EQ(Attr("/root/Device/D005", "RtspPort"), "555");
    EXPECT_EQ(Attr("/root/Device/D005", "Name"), "e");
    EXPECT_EQ(Attr("/root/Device/D005", "MAC"), "m5");
    EXPECT_EQ(Attr("/root/Device/D005", "QORV"), "q5");
    EXPECT_EQ(Attr("/root/Device/D005", "Model"), "X");
    EXPECT_EQ(Attr("/root/Device/D005/C000", "Protocol"), "2");
    EXPECT_EQ(Attr("/root/Device/D005/C000", "Enable"), "1");
    EXPECT_EQ(Attr("/root/Device/D005/C000", "Name"), "e");
    EXPECT_EQ(Attr("/root/Device/Note", "Keep"), "1");
    // One target: a whole copy. A missing source or a bad number: nothing.
    EXPECT_EQ(AskText(30, "5&7"), "<echo>");
    // Device 7 did not exist before. Copying to a single target creates it and carries the IP over
    // too, unlike the copy to all.
    EXPECT_EQ(Attr("/root/Device/D007", "IP"), "1.1.1.5");
    const std::string doc = Doc()->m_F_s_GetXML().toStdString();
    // Device 9 does not exist as a source, 64 is past the last target, and the rest have a
    // negative or empty number.
    for (const char *bad : {"9&-1", "9&0", "0&64", "-1&0", "0&", "&"})
        EXPECT_EQ(AskText(30, QString::fromUtf8(bad)), "<echo>") << bad;
    EXPECT_EQ(Doc()->m_F_s_GetXML().toStdString(), doc);
}

TEST_F(Dev, AdvancedPagesGoThroughATemporaryDriver)
{
    WriteSystem("<Device><D002 DevType=\"1\"/></Device>");
    MakeWithFakes();
    ASSERT_EQ(m_script.nLive.load(), 1);
    EXPECT_EQ(AskText(18, ""), "ID Error");
    EXPECT_EQ(AskText(18, "2"), "<base a=\"1\"/>");
    EXPECT_EQ(AskText(23, "2&"), "<pic b=\"2\"/>");
    // Reading an advanced page detects the camera first, so a detection result of 0 replaces the
    // page's XML with the failure text. Number 70 is refused before that.
    m_script.nDetect = 0;
    EXPECT_EQ(AskText(18, "2"), "Detect Failed");
    EXPECT_EQ(AskText(23, "70"), "ID Error");
    m_script.vCalls.clear();
    // The device number comes from the Device attribute when the request is XML, and from the
    // first field otherwise. XML without the attribute means device 0, which gets a driver
    // although the file has no such device. An empty first field or number 99 reaches no driver.
    const QString xml = QStringLiteral("<SetParemBase Device=\"2\" Bright=\"5\"/>");
    EXPECT_EQ(AskText(22, xml), "<echo>");
    EXPECT_EQ(AskText(22, "2&x=1"), "<echo>");
    EXPECT_EQ(AskText(22, "<SetParemBase Bright=\"5\"/>"), "<echo>");
    EXPECT_EQ(AskText(22, "&x=1"), "<echo>");
    EXPECT_EQ(AskText(24, "<SetParemPicture Device=\"2\"/>"), "<echo>");
    EXPECT_EQ(AskText(25, "<SetParemPicture Device=\"2\"/>"), "<echo>");
    EXPECT_EQ(AskText(24, "<SetParemPicture Device=\"99\"/>"), "<echo>");
    // No "detect" appears, so writing a page does not depend on a detection. The request is handed
    // to the driver unchanged, and codes 24 and 25 both end in the same picture call.
    EXPECT_EQ(m_script.Calls(), (std::vector<std::string>{
                                    "init 2 64", "setbase 2 <SetParemBase Device=\"2\" Bright=\"5\"/>",
                                    "init 2 64", "setbase 2 2&x=1",
                                    "init 0 64", "setbase 0 <SetParemBase Bright=\"5\"/>",
                                    "init 2 64", "setpicture 2 <SetParemPicture Device=\"2\"/>",
                                    "init 2 64", "setpicture 2 <SetParemPicture Device=\"2\"/>"}));
    EXPECT_EQ(m_script.nLive.load(), 1);
}

TEST_F(Dev, SearchListsEachCameraOnceInUpperCaseWithinItsBound)
{
    WriteSystem("");
    stDef_SearchCamInfo a;
    a.nDevType = 0;
    a.sCamName = "front";
    a.sModelName = "FC";
    a.sMac = "aa:bb:cc:00:11:22";
    a.sIP = "192.168.1.5";
    a.nHttpPort = 80;
    stDef_SearchCamInfo again = a;
    again.sIP = "192.168.1.99";
    stDef_SearchCamInfo b = a;
    b.nDevType = 1;
    b.sMac = "de:ad:00:00:00:01";
    b.sIP = "192.168.1.6";
    b.nHttpPort = 8080;
    // Type 0 reports the camera twice and type 1 reports it once more beside a new one. Four
    // reports become two entries and "Count:2".
    m_script.vFound[0] = {a, a};
    m_script.vFound[1] = {again, b};
    MakeWithFakes();
    const std::string r = AskText(26, "");
    EXPECT_EQ(r, "Vendor&Model Name&Camera Name&IP Address&MAC Address&HTTP Port&4&O-RBX&General Speed Dome&OK&Cancel&"
                 "0&FC&front&192.168.1.5&AA:BB:CC:00:11:22&80&"
                 "1&FC&front&192.168.1.6&DE:AD:00:00:00:01&8080&Count:2&");
    EXPECT_EQ(m_script.nLive.load(), 0);

    // A driver that never ends its search: the answer comes all the same.
    m_script.vFound[0] = {};
    m_script.vFound[1] = {};
    m_script.bHang[1] = true;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(AskText(26, ""), "Vendor&Model Name&Camera Name&IP Address&MAC Address&HTTP Port&4&O-RBX&"
                                "General Speed Dome&OK&Cancel&Count:0&");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)); // 21 s of search and margin
    // The hung driver stays alive as long as its thread.
    EXPECT_TRUE(QxTest::Await([&] { return m_script.nThreads.load() == 0; }, 10000));
}

// What a camera answers stays inside its own field: the page cuts the reply at every "&", so
// an "&" in a name or model comes as its full-width form and cannot add items or a count.
TEST_F(Dev, SearchAnswersCannotAddFields)
{
    WriteSystem("");
    stDef_SearchCamInfo c;
    c.nDevType = 0;
    // This name alone would add three items, one of them a false count. With the "&" in the model,
    // MAC and IP, an unconverted reply would have 24 items instead of 18.
    c.sCamName = "Hall & Stairs&Count:9&";
    c.sModelName = "X&Y";
    c.sMac = "aa:bb:cc:00:11:&2";
    c.sIP = "10.0.0.7&1";
    c.nHttpPort = 80;
    m_script.vFound[0] = {c};
    MakeWithFakes();
    const std::string r = AskText(26, "");
    const QString want = QStringLiteral("Vendor&Model Name&Camera Name&IP Address&MAC Address&HTTP Port&4&O-RBX&General Speed Dome&OK&Cancel&0&X\uFF06Y&Hall \uFF06 Stairs\uFF06Count:9\uFF06&"
                                        "10.0.0.7\uFF061&AA:BB:CC:00:11:\uFF062&80&Count:1&");
    EXPECT_EQ(r, want.toStdString());
    // Six column titles, the type count, two type names, two buttons, six fields for the one
    // camera and the closing count.
    EXPECT_EQ(Items(r), 6 + 1 + 2 + 2 + 6 + 1);
}

// Every reply that carries what a camera gave keeps it in its own item: a model "X&Y&Count:9"
// from the detection (and the default name made of it) or from the search.
TEST_F(Dev, CameraTextsCannotAddFieldsToAnyReply)
{
    WriteSystem("<Device/>");
    m_script.sModel = "X&Y&Count:9";
    stDef_SearchCamInfo c;
    c.nDevType = 0;
    c.sModelName = m_script.sModel;
    c.sCamName = "Hall & Stairs";
    c.sIP = "10.0.0.7";
    c.sMac = "aa:bb";
    c.nHttpPort = 80;
    m_script.vFound[0] = {c};
    MakeWithFakes();
    // Stored with the default name, from the model that the detection wrote.
    ASSERT_EQ(AskText(13, "0&3&&10.0.0.9&80&554&admin&pw"), "<echo>");
    const std::string model = QStringLiteral("X\uFF06Y\uFF06Count:9").toStdString();
    const struct
    {
        // Code 16 answers a detection, 17 the device list, 11 the camera page and 26 a search.
        // Together they cover the detected model, the default name built from it and the searched
        // texts.
        int code;
        const char *request;
        std::string part; // ends the reply, or for code 11 lies inside it
        int items;        // 0: not counted
    } cases[] = {
        {16, "3&&10.0.0.7&80&554&admin&pw", "3&" + model + "&" + model + " 10.0.0.7&&10.0.0.7&80&554&admin&&", 9},
        {17, "", "1&0&" + model + " 10.0.0.9&", 3},
        {11, "", "&1&0&" + model + " 10.0.0.9&", 0},
        {26, "", "&0&" + model + "&Hall \uFF06 Stairs&10.0.0.7&AA:BB&80&Count:1&", 18},
    };
    for (const auto &k : cases)
    {
        const std::string r = AskText(k.code, QString::fromUtf8(k.request));
        const std::string &part = k.part;
        // Code 11 puts the template's two values after the device list, so the part cannot be at
        // the end there. For the others the length is checked first, because the subtraction would
        // wrap around on a reply shorter than the part.
        const bool found = k.code == 11 ? r.find(part) != std::string::npos
                                        : r.size() >= part.size() && r.compare(r.size() - part.size(), part.size(), part) == 0;
        EXPECT_TRUE(found) << k.code << ": " << r;
        // The plain "&" matters here: the text "Count:9" may appear after a full-width sign, but
        // not as an item of its own.
        EXPECT_EQ(r.find("&Count:9"), std::string::npos) << k.code;
        if (k.items)
        {
            EXPECT_EQ(Items(r), k.items) << k.code;
        }
    }
}

TEST_F(Dev, AddFoundCamerasFillsTheLowestFreeNumbers)
{
    // Device 1 exists but has an empty IP, which counts as free. The free numbers are therefore 1,
    // 2 and then 4 upwards, and the two cameras below land on 1 and 2.
    WriteSystem("<Template Account=\"tu\" Password=\"" + Enc("tp") +
                "\"/><Device><D000 IP=\"1.1.1.0\"/><D001 IP=\"\"/><D003 IP=\"1.1.1.3\"/></Device>");
    MakeWithFakes();
    // After the count come five fields per camera: type, model, name, IP and HTTP port. The model
    // sent is replaced by the detected one, and account and password come from the template.
    EXPECT_EQ(AskText(27, "2&0&M1&one&10.0.0.1&80&1&M2&&10.0.0.2&81"), "<echo>");
    EXPECT_EQ(Attr("/root/Device/D001", "Name"), "one");
    EXPECT_EQ(Attr("/root/Device/D001", "Model"), "FC-100");
    EXPECT_EQ(Attr("/root/Device/D001", "UID"), "tu");
    EXPECT_EQ(Pwd("/root/Device/D001"), "tp");
    EXPECT_EQ(Attr("/root/Device/D001/C000", "Enable"), "1");
    EXPECT_EQ(Attr("/root/Device/D002", "IP"), "10.0.0.2");
    EXPECT_EQ(Attr("/root/Device/D002", "DevType"), "1");
    EXPECT_EQ(Attr("/root/Device/D002", "Name"), "FC-100 10.0.0.2");

    std::string many = "<Device>";
    // Fills 0 to 62, so exactly one number, 63, is left.
    for (int i = 0; i < 63; ++i)
        many += QString::asprintf("<D%03d IP=\"10.1.0.%d\"/>", i, i).toStdString();
    WriteSystem(many + "</Device>");
    m_env = std::make_unique<CEnvObj>();
    MakeWithFakes();
    // Two cameras do not fit into one free number, and the request is refused as a whole. Had it
    // stored the first camera, the next request would find no room and could not be echoed.
    EXPECT_EQ(AskText(27, "2&0&M&a&1.2.3.4&80&0&M&b&1.2.3.5&80"), "Over MAX");
    EXPECT_EQ(AskText(27, "1&0&M&a&1.2.3.4&80"), "<echo>");
    EXPECT_EQ(Attr("/root/Device/D063", "IP"), "1.2.3.4");
    // A count that is too large or negative gets the same answer, even though no camera fields
    // follow it.
    EXPECT_EQ(AskText(27, "99999&0"), "Over MAX");
    EXPECT_EQ(AskText(27, "-4&0"), "Over MAX");
}

TEST_F(Dev, TemplateWriteSaveAndTexts)
{
    WriteSystem("<Template Password=\"" + Enc("keep") + "\"/>");
    MakeWithFakes();
    // After nine labels come six values, all empty here. The password is the last of them and
    // stays empty although the template has one stored.
    EXPECT_EQ(AskText(28, ""), "Resolution&FPS&Rate Control&Quality&Account&Password&Show Password&OK&Cancel&&&&&&&");
    // An empty password means "unchanged", since the page is not shown the stored one and cannot
    // send it back.
    EXPECT_EQ(AskText(29, "1080P&25&VBR&High&acc&"), "<echo>");
    EXPECT_EQ(Pwd("/root/Template", "Password"), "keep");
    EXPECT_EQ(AskText(28, ""), "Resolution&FPS&Rate Control&Quality&Account&Password&Show Password&OK&Cancel&1080P&25&VBR&High&acc&&");
    EXPECT_EQ(AskText(29, "1080P&25&VBR&High&acc&new"), "<echo>");
    EXPECT_EQ(Pwd("/root/Template", "Password"), "new");
    // Code 29 changes only the document in memory, so the stamp in shared memory is still zero.
    // Code 32 saves and sets it.
    EXPECT_EQ(m_shm->m_F_p_GetData()->qwStampSystem.Load(), 0u);
    EXPECT_EQ(AskText(32, "720P&15"), "<echo>");
    EXPECT_NE(m_shm->m_F_p_GetData()->qwStampSystem.Load(), 0u);
    const std::string file = ReadFile(SystemFile());
    EXPECT_NE(file.find("Resolution=\"720P\""), std::string::npos) << file;
    // The request for code 32 carried only resolution and frame rate. The values set before it are
    // still there and are saved with them.
    EXPECT_NE(file.find("RateControl=\"VBR\""), std::string::npos) << file;
}

TEST_F(Dev, CameraAndAccountPageTexts)
{
    WriteSystem("<Template Resolution=\"R\" FPS=\"F\"/><User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"" + Enc("x") +
                "\" Privilege=\"1\" Group=\"g\"/></User>");
    MakeWithFakes();
    const std::string cam = AskText(11, "");
    // 52 labels, the type count, four type names, the device count, and the template's resolution
    // and frame rate.
    EXPECT_EQ(Items(cam), 52 + 1 + 4 + 1 + 2);
    EXPECT_NE(cam.find("&System Setting&Live View&System&Camera&User&Address Book&Notification&Multi Monitor&Joystick&"
                       "Motion Detection&4&O-RBX&General Speed Dome&General RTSP&ONVIF&0&R&F&"),
              std::string::npos)
        << cam;
    const std::string acc = AskText(33, "");
    // 44 labels, the user count and seven fields per user. The file claims two users but describes
    // one, so the second comes as seven empty fields. The stored password of the first is not in
    // the reply.
    EXPECT_EQ(Items(acc), 44 + 1 + 7 * 2);
    EXPECT_NE(acc.find("Motion Detection&2&admin&&&1&&&g&&&&&&&&"), std::string::npos) << acc;

    WriteSystem("<Device><D000 IP=\"1\" Name=\"a\"/><D005 IP=\"2\"/><D007 Name=\"x\"/></Device>"
                "<User UserCount=\"99999999\"/>");
    m_env = std::make_unique<CEnvObj>();
    MakeWithFakes();
    const std::string cam2 = AskText(11, "");
    // The count of 3 includes device 7, which has no IP and is missing from the list. The last two
    // empty items are the resolution and frame rate, as this file has no template.
    EXPECT_EQ(cam2.substr(cam2.size() - 12), "&3&0&a&5&&&&");
    // The count in the file is cut to 1000 users, which bounds the size of the reply whatever
    // number is stored.
    EXPECT_EQ(Items(AskText(33, "")), 44 + 1 + 7 * 1000);
}
