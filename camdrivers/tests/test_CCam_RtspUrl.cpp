// The RTSP-address driver without a camera: addresses, device numbering of live and set-up
// streams, detection, the web set-up texts, the page file and the user-interface hook.

#include "camdrivers/CDriverUiHook.h"
#include "camdrivers/rtspurl/CCam_RtspUrl.h"

#include "base/xml/CXmlObj.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <fstream>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    struct Cam
    {
        // Type 2 must map to CCam_RtspUrl in the factory, because the static_cast below does not
        // check it. dev is declared before url since url is initialised from it. Only dev is
        // handed back for deletion; url is a second pointer to the same object.
        CDevice *dev = CDevice::s_F_p_CreateNew(2);
        CCam_RtspUrl *url = static_cast<CCam_RtspUrl *>(dev);
        ~Cam() { CDevice::s_S_DeleteSelf(&dev); }
    };

    // Settings init of the set-up preview device (index 64) for the selected device.
    void InitSetting(CDevice *dev, CXmlObj &doc, int selected, BYTE *slice)
    {
        // slice may be null, as several tests below pass it. A failed assertion leaves only this
        // helper, so the calling test records the failure and carries on.
        ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{selected, 64, &doc, slice}));
    }

    // True when a connection reaches the listening socket within the time.
    bool Accepted(int listener, int ms)
    {
        pollfd p{listener, POLLIN, 0};
        // poll gives 0 on timeout and -1 on error, and both count as no connection.
        if (poll(&p, 1, ms) <= 0)
            return false;
        // poll has already reported the socket readable, so accept finds a waiting connection. It
        // is closed without an answer, because the caller only needs to know that the driver
        // dialled this port.
        int c = accept(listener, nullptr, nullptr);
        if (c >= 0)
            close(c);
        return c >= 0;
    }

    // A driver that asks the user a question, as detection does.
    class AskingCam : public CCam_RtspUrl
    {
    public:
        // The final argument, 7, is the answer that comes back when no hook is installed. With
        // Hook installed the result is 6.
        int Ask() { return m_F_n_MessageBox(QStringLiteral("Keep?"), QStringLiteral("Detect"), 4, 7); }
    };

    // Keeps the arguments of the last call so that the test can tell which driver and which parent
    // window arrived. The fixed return values differ from what the driver answers without a hook.
    class Hook : public CDriverUiHook
    {
    public:
        bool m_F_b_AdvSettingPage(CDevice *dev, void *parent, bool close) override
        {
            lastDev = dev;
            lastParent = parent;
            lastClose = close;
            return true;
        }
        // A non-null result, so that a null from the driver proves the hook's answer was not
        // passed on.
        void *m_F_p_GetMotionSettingBase(CDevice *, void *) override { return this; }
        int m_F_n_MessageBox(void *parent, const QString &text, const QString &, unsigned) override
        {
            lastParent = parent;
            lastText = text;
            // Differs from the 7 that Ask() supplies, which shows whose answer was used.
            return 6;
        }
        CDevice *lastDev = nullptr;
        QString lastText;
        void *lastParent = nullptr;
        bool lastClose = false;
    };
}

TEST(CCam_RtspUrl, StreamAddresses)
{
    // The attribute texts are pasted into the XML unchanged, so they carry their own quotes. An
    // empty channel text leaves a C000 node without addresses.
    struct Case
    {
        const char *device;  // attributes of D000
        const char *channel; // attributes of C000
        // 0 takes MainStreamURL and 1 takes SecondStreamURL. With 2 the path stays empty even
        // though a main address is set.
        unsigned stream;
        const char *url;
    };
    // Besides the plain form, the cases fix the edge rules. A bare IPv6 host gains brackets,
    // fe80::1:2 becoming [fe80::1:2], while a host already in brackets does not get a second pair.
    // A missing RtspPort gives 554, and a missing stream address still leaves the slash after the
    // port.
    const Case cases[] = {
        {"IP=\"192.168.1.20\" RtspPort=\"8554\"", "MainStreamURL=\"live/main\" SecondStreamURL=\"live/sub\"", 0,
         "rtsp://192.168.1.20:8554/live/main"},
        {"IP=\"192.168.1.20\" RtspPort=\"8554\"", "MainStreamURL=\"live/main\" SecondStreamURL=\"live/sub\"", 1,
         "rtsp://192.168.1.20:8554/live/sub"},
        {"IP=\"fe80::1:2\" RtspPort=\"10554\"", "MainStreamURL=\"s0\"", 0, "rtsp://[fe80::1:2]:10554/s0"},
        {"IP=\"[fe80::1:2]\" RtspPort=\"10554\"", "MainStreamURL=\"s0\"", 0, "rtsp://[fe80::1:2]:10554/s0"},
        {"IP=\"cam.example\" RtspPort=\"554\"", "MainStreamURL=\"a?b=1\"", 0, "rtsp://cam.example:554/a?b=1"},
        {"IP=\"10.0.0.9\" RtspPort=\"554\"", "", 0, "rtsp://10.0.0.9:554/"},
        {"IP=\"10.0.0.9\"", "MainStreamURL=\"x\"", 0, "rtsp://10.0.0.9:554/x"},
        {"IP=\"10.0.0.9\"", "MainStreamURL=\"x\"", 2, "rtsp://10.0.0.9:554/"},
    };
    for (const Case &c : cases)
    {
        // Document and driver are made anew for each case, so no address or port carries over from
        // the case before.
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::asprintf(
            "<root><Device><D000 DevType=\"2\" UID=\"u\" PWD=\"\" %s><C000 %s/></D000></Device></root>", c.device,
            c.channel)));
        Cam cam;
        // Index 0 with the live form of the init structure makes the driver read node D000; 1
        // means success.
        ASSERT_EQ(cam.dev->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, nullptr, nullptr, nullptr}), 1);
        EXPECT_EQ(cam.url->m_F_s_GetStreamUrl(0, 0, c.stream).toStdString(), c.url) << c.device;
    }
}

// Live streams read the node of the device index, set-up previews that of the selected device;
// the rings of both stay on the device index.
TEST(CCam_RtspUrl, PreviewReadsTheSelectedDeviceAndLiveTheDeviceIndex)
{
    QxTest::TempInstance instance;
    // The two nodes differ only in their port, so the listener that receives the connection shows
    // which node was read.
    int selectedPort = 0, indexPort = 0;
    const int selected = QxTest::ListenLoopback(&selectedPort);
    const int index = QxTest::ListenLoopback(&indexPort);
    ASSERT_GE(selected, 0);
    ASSERT_GE(index, 0);
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QString::asprintf(
        "<root><Device><D005 IP=\"127.0.0.1\" RtspPort=\"%d\"><C000 MainStreamURL=\"p\"/></D005>"
        "<D064 IP=\"127.0.0.1\" RtspPort=\"%d\"><C000 MainStreamURL=\"p\"/></D064></Device></root>",
        selectedPort, indexPort)));
    BYTE slice[CDevice::vs_nSliceSize] = {};
    Cam cam;
    InitSetting(cam.dev, doc, 5, slice);

    // The last argument chooses the node: 1 starts the set-up preview, which dials the port of
    // D005, and 0 below starts live, which dials that of D064.
    EXPECT_TRUE(cam.dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, 1, 0, 0}, 1));
    EXPECT_TRUE(Accepted(selected, 5000));
    // The ring is looked up under device index 64 although the address came from D005. The null
    // for 5 shows that the selected number does not leak into the ring's key.
    EXPECT_NE(CShmEncVideo_QX(64, 0, 0, false).m_F_p_GetData(), nullptr);
    EXPECT_EQ(CShmEncVideo_QX(5, 0, 0, false).m_F_p_GetData(), nullptr);
    EXPECT_TRUE(cam.dev->m_F_b_StreamStop(0, nsBase::stDef_StreamStop{0, 0}));

    // Same driver, channel and stream as before; only the last argument changed, and the
    // connection now has to arrive at the other listener.
    EXPECT_TRUE(cam.dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, 1, 0, 0}, 0));
    EXPECT_TRUE(Accepted(index, 5000));
    close(selected);
    close(index);
}

TEST(CCam_RtspUrl, DetectModesRebuildChannelOrSetModel)
{
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral(
        "<root><Device><D007 Name=\"Gate\" IP=\"1.2.3.4\"><C000 MainStreamURL=\"m\" Protocol=\"2\"/></D007>"
        "</Device></root>")));
    Cam cam;
    InitSetting(cam.dev, doc, 7, nullptr);
    // Taken after the init, so the comparison covers only what detection itself changes. The modes
    // then run one after another on the same document: 0 leaves it alone, 1 rebuilds C000 with the
    // device's name, 2 sets the model.
    const QString before = doc.m_F_s_GetXML();
    EXPECT_EQ(cam.dev->m_F_n_DetectDev(0), 1);
    EXPECT_EQ(doc.m_F_s_GetXML(), before);
    EXPECT_EQ(cam.dev->m_F_n_DetectDev(1), 1);
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/Device/D007/C000"), QStringLiteral("Name")), "Gate");
    // The third argument is returned when the attribute is missing, so "none" shows that
    // MainStreamURL is gone and not merely empty.
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/Device/D007/C000"), QStringLiteral("MainStreamURL"), "none"),
              "none");
    EXPECT_EQ(cam.dev->m_F_n_DetectDev(2), 1);
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/Device/D007"), QStringLiteral("Model")), "General RTSP");
}

TEST(CCam_RtspUrl, WebTextWithAndWithoutChannelNode)
{
    QxTest::TempInstance instance;
    // The answer is one flat text in which an & ends each field: nine labels first, then protocol,
    // main address, second address and the audio record flag.
    const QString labels =
        QStringLiteral("Base&Streaming&Protocol&Main Stream URL&Second Stream URL&Audio&Audio Record&OK&Cancel&");
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral(
        "<root><Device><D002 IP=\"1.2.3.4\"><C000 Protocol=\"2\" MainStreamURL=\"m/1\" SecondStreamURL=\"s/1\" "
        "EnableAudioRecord=\"1\"/></D002><D003 IP=\"1.2.3.5\"/></Device></root>")));
    Cam cam;
    InitSetting(cam.dev, doc, 2, nullptr);
    EXPECT_EQ(cam.dev->m_F_s_GetCamAdvBaseParam(), labels + QStringLiteral("2&m/1&s/1&1&"));
    // A second driver on the same document, with D003 selected. That node has no C000, so the
    // values fall back to protocol 1, two empty addresses and audio record 0, giving "1&&&0&".
    Cam other;
    InitSetting(other.dev, doc, 3, nullptr);
    EXPECT_EQ(other.dev->m_F_s_GetCamAdvBaseParam(), labels + QStringLiteral("1&&&0&"));
    EXPECT_EQ(other.dev->m_F_s_GetCamAdvPictureParam(), "Detect Failed");
    EXPECT_EQ(other.dev->m_F_s_GetCamAdvPictureHtml(), "<html></html>");
}

TEST(CCam_RtspUrl, WebSetterTakesOnlyPlainDeviceNumbersAndSingleLineValues)
{
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root><Device><D000 IP=\"1.2.3.4\"/></Device></root>")));
    Cam cam;
    InitSetting(cam.dev, doc, 0, nullptr);
    // The fields are device, protocol, main address, second address and audio record. The device
    // must be plain digits without sign, blank, letter or leading zero, and 64 is already too
    // high. The text with an embedded NUL needs an explicit length, since the NUL would otherwise
    // end it.
    const QString refused[] = {
        QStringLiteral("&2&a&b&1"),     QStringLiteral("64&2&a&b&1"),        QStringLiteral("1a&2&a&b&1"),
        QStringLiteral("-1&2&a&b&1"),   QStringLiteral(" 1&2&a&b&1"),        QStringLiteral("007&2&a&b&1"),
        QStringLiteral("1&2&a\r\nb&b&1"), QStringLiteral("1&2&a&b\n&1"),     QString::fromUtf16(u"1&2&a\0b&b&1", 12),
        QStringLiteral(""),
    };
    // The whole document is compared, so a refused text may not leave even an empty node behind.
    const QString before = doc.m_F_s_GetXML();
    for (const QString &text : refused)
    {
        cam.dev->m_F_s_SetCamAdvBaseParam(text);
        EXPECT_EQ(doc.m_F_s_GetXML(), before) << text.toStdString();
    }
    // The number in the text decides the target, not the device selected at init, which is 0 here.
    // D063 does not exist yet, so the setter has to create the node and its channel.
    cam.dev->m_F_s_SetCamAdvBaseParam(QStringLiteral("63&0&live/main&live/sub&1"));
    const QString ch = QStringLiteral("/root/Device/D063/C000");
    EXPECT_EQ(doc.m_F_s_GetValue(ch, QStringLiteral("Protocol")), "0");
    EXPECT_EQ(doc.m_F_s_GetValue(ch, QStringLiteral("MainStreamURL")), "live/main");
    EXPECT_EQ(doc.m_F_s_GetValue(ch, QStringLiteral("SecondStreamURL")), "live/sub");
    EXPECT_EQ(doc.m_F_s_GetValue(ch, QStringLiteral("EnableAudioRecord")), "1");
}

// The program folder is fixed when the library loads, so the page is read in a child that
// starts with its own program folder.
QX_CHILD(rtspurl_page)
{
    // No init is needed, since the page does not depend on a configured device.
    Cam cam;
    std::ofstream(args.at(0), std::ios::binary) << cam.dev->m_F_s_GetCamAdvBaseHtml().toStdString();
    return 0;
}

TEST(CCam_RtspUrl, PageFileSkipsByteOrderMarkAndFallsBackWhenMissing)
{
    QxTest::TempDir dir;
    const std::string page = dir.Path("www/SystemSetting/CameraSettingPage_BaseAdv_RtspUrl.html");
    ASSERT_EQ(QxTest::Shell("mkdir -p " + dir.Path("www/SystemSetting")), 0);
    struct Case
    {
        const char *file; // null: no file
        const char *page;
    };
    // The three bytes EF BB BF at the start are dropped, while the two-byte character C3 A9 inside
    // the page comes through unchanged.
    const Case cases[] = {
        {"\xEF\xBB\xBF<html>\xC3\xA9</html>", "<html>\xC3\xA9</html>"},
        {"<html>plain</html>", "<html>plain</html>"},
        {nullptr, "<html></html>"},
    };
    // Set before the child is spawned, because the child takes its environment from this process.
    setenv("QX_PROGRAM_DIR", dir.Path().c_str(), 1);
    for (const Case &c : cases)
    {
        // Removes the page of the previous case, so that the null case really runs without one.
        std::remove(page.c_str());
        if (c.file)
            std::ofstream(page, std::ios::binary) << c.file;
        const std::string out = dir.Path("out.txt");
        ASSERT_EQ(QxTest::WaitChild(QxTest::SpawnChild("rtspurl_page", {out}), 10000), 0);
        std::ifstream f(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), c.page);
    }
    // Keeps the temporary folder out of children that later tests start from this process.
    unsetenv("QX_PROGRAM_DIR");
}

TEST(CCam_RtspUrl, UiOperationsGoThroughTheHook)
{
    Cam cam;
    // Only the address matters; it serves as a recognisable window pointer.
    int parent = 0;
    cam.dev->m_S_SetParentWnd(&parent);
    EXPECT_FALSE(cam.dev->m_F_b_AdvSettingPage(false));
    EXPECT_EQ(cam.dev->m_F_p_GetMotionSettingBase(&parent), nullptr);
    // Built directly instead of by the factory, and given a parent of its own, so lastParent tells
    // the two drivers apart.
    AskingCam asking;
    int askParent = 0;
    asking.m_S_SetParentWnd(&askParent);
    EXPECT_EQ(asking.Ask(), 7) << "without a hook the caller's answer holds";

    Hook hook;
    // The hook is static and serves both existing drivers at once.
    CDevice::s_S_SetUiHook(&hook);
    EXPECT_TRUE(cam.dev->m_F_b_AdvSettingPage(true));
    EXPECT_EQ(hook.lastDev, cam.dev);
    EXPECT_EQ(hook.lastParent, &parent);
    EXPECT_TRUE(hook.lastClose);
    EXPECT_EQ(cam.dev->m_F_p_GetMotionSettingBase(&parent), nullptr) << "this driver has no motion editor";
    EXPECT_EQ(asking.Ask(), 6);
    EXPECT_EQ(hook.lastParent, &askParent);
    EXPECT_EQ(hook.lastText, "Keep?");
    // The static pointer must be cleared before the local hook goes out of scope, or it would
    // dangle.
    CDevice::s_S_SetUiHook(nullptr);
}
