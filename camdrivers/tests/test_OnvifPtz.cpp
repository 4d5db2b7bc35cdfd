// PTZ of the ONVIF driver: the proxy request for each command code, delivered to a loopback
// listener standing in for the ONVIF proxy service, with the password kept out of the
// diagnostics.

#include "camdrivers/onvif/CCam_ONVIF.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // Everything one connection sent, up to its end or the time.
    std::string ReceiveOne(int listener, int timeoutMs)
    {
        // timeoutMs limits each wait separately, first for the connection and then for every
        // further piece. No connection in time gives an empty string.
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return {};
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            return {};
        std::string got;
        char buf[1024];
        for (;;)
        {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, timeoutMs) <= 0)
                break;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
            // TCP may split the request, so the end is looked for in everything received so far.
            // Waiting for the sender to close would run into the time-out, because the driver
            // holds the connection open for an answer.
            if (got.find("</root>") != std::string::npos || got.find("/>") == got.size() - 2)
                break;
        }
        close(fd); // as the service does after its answer: the driver stops waiting
        return got;
    }

    // Gives each test a loopback listener and a settings document that names its port. The port
    // has to be in the document before MakeDriver initialises the device from it.
    class OnvifPtzTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            listener = QxTest::ListenLoopback(&port);
            ASSERT_GE(listener, 0);
            ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root/>")));
            doc.m_F_b_SetValue(QStringLiteral("/root/ServerSetup"), QStringLiteral("OnvifPort"), port);
        }
        void TearDown() override
        {
            CDevice::s_S_DeleteSelf(&dev);
            close(listener);
        }
        // The document stores the password encrypted, while the request is expected to carry it in
        // plain text. Type 3 has to yield the CCam_ONVIF that the tests cast to.
        void MakeDriver(const QString &password)
        {
            const QString node = QStringLiteral("/root/Device/D000");
            doc.m_F_b_SetValue(node, QStringLiteral("IP"), QStringLiteral("192.168.1.20"));
            doc.m_F_b_SetValue(node, QStringLiteral("UID"), QStringLiteral("admin"));
            doc.m_F_b_SetValue(node, QStringLiteral("PWD"), CWinAES_QX::s_F_sz_Encrypt(password));
            dev = CDevice::s_F_p_CreateNew(3);
            ASSERT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}), 1);
        }
        // The request of one command as the listener received it, parsed.
        bool Send(int code, uint64_t value, CXmlObj &req)
        {
            std::string got;
            // The listener is served while the command runs, since the driver waits until its
            // connection is closed. The join has to come before got is read, because the thread
            // writes to it.
            std::thread t([&] { got = ReceiveOne(listener, 5000); });
            dev->m_S_ExecCommand(code, value, 0, false, 0, 0);
            t.join();
            return req.m_F_b_LoadXML(QString::fromUtf8(got.c_str()));
        }

        QxTest::TempInstance instance;
        int listener = -1;
        int port = 0;
        CXmlObj doc;
        BYTE slice[CDevice::vs_nSliceSize] = {};
        CDevice *dev = nullptr;
    };
}

TEST_F(OnvifPtzTest, CommandCodesBecomeProxyRequests)
{
    // The password holds characters that XML must escape, so it only compares equal below if the
    // driver escaped it properly.
    MakeDriver(QStringLiteral("pa&ss\"w<rd"));
    using Attrs = std::map<std::string, std::string>;
    struct Case
    {
        int code;
        uint64_t value;
        Attrs ptz; // beside ProfileToken; empty: no Type
    };
    // Codes 0 to 7 put the value, with a sign, on one or both axes and leave an unused axis out:
    // code 0 with 30 gives X -30 and Y 30, code 1 with 5 only Y 5. Values are limited to 100, so
    // code 6 with 250 gives Y -100 and code 19 with 500 gives zoom -100. Codes 8 and 21 ignore the
    // value. Codes 12 and 25 still send a request, but without a Type.
    const Case cases[] = {
        {6, 250, {{"Type", "1"}, {"Vector2D_Y", "-100"}}},
        {0, 30, {{"Type", "1"}, {"Vector2D_X", "-30"}, {"Vector2D_Y", "30"}}},
        {1, 5, {{"Type", "1"}, {"Vector2D_Y", "5"}}},
        {2, 7, {{"Type", "1"}, {"Vector2D_X", "7"}, {"Vector2D_Y", "7"}}},
        {3, 100, {{"Type", "1"}, {"Vector2D_X", "-100"}}},
        {4, 101, {{"Type", "1"}, {"Vector2D_X", "100"}}},
        {5, 9, {{"Type", "1"}, {"Vector2D_X", "-9"}, {"Vector2D_Y", "-9"}}},
        {7, 9, {{"Type", "1"}, {"Vector2D_X", "9"}, {"Vector2D_Y", "-9"}}},
        {8, 50, {{"Type", "4"}}},
        {18, 50, {{"Type", "1"}, {"Vector1D_Zoom", "50"}}},
        {19, 500, {{"Type", "1"}, {"Vector1D_Zoom", "-100"}}},
        {20, 40, {{"Type", "2"}, {"Vector2D_X", "40"}}},
        {21, 40, {{"Type", "3"}, {"PanTiltStop", "1"}, {"ZoomStop", "1"}}},
        {12, 50, {}},
        {25, 50, {}},
    };
    // Every known attribute is checked in each case, so one sent by mistake fails the test just as
    // a missing one does.
    const char *const all[] = {"Type", "Vector2D_X", "Vector2D_Y", "Vector1D_Zoom", "PanTiltStop", "ZoomStop"};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.code);
        CXmlObj req;
        ASSERT_TRUE(Send(c.code, c.value, req));
        const QString d = QStringLiteral("/root/Device"), p = QStringLiteral("/root/Device/PTZ");
        const QString none = QStringLiteral("<none>");
        EXPECT_EQ(req.m_F_s_GetValue(d, QStringLiteral("ip")), "192.168.1.20");
        EXPECT_EQ(req.m_F_s_GetValue(d, QStringLiteral("uid")), "admin");
        EXPECT_EQ(req.m_F_s_GetValue(d, QStringLiteral("pwd")), "pa&ss\"w<rd");
        EXPECT_EQ(req.m_F_s_GetValue(d, QStringLiteral("functype")), "5");
        EXPECT_EQ(req.m_F_s_GetValue(p, QStringLiteral("ProfileToken")), "Profile1");
        for (const char *key : all)
        {
            const auto it = c.ptz.find(key);
            EXPECT_EQ(req.m_F_s_GetValue(p, QLatin1String(key), none).toStdString(),
                      it == c.ptz.end() ? "<none>" : it->second)
                << key;
        }
    }
    // The listener closes each connection without answering, and the driver still counts the proxy
    // as connected.
    EXPECT_TRUE(static_cast<CCam_ONVIF *>(dev)->m_F_b_ProxyConnected());
}

TEST_F(OnvifPtzTest, EmptyPasswordAndNoPasswordInTheDiagnostics)
{
    MakeDriver(QString());
    CXmlObj req;
    ASSERT_TRUE(Send(1, 10, req));
    // Preset to another text, so that an empty result can only come from the call. The raw XML is
    // searched as well, to show that the attribute is present and empty.
    QString pwd = QStringLiteral("<none>");
    req.m_F_n_GetValue(QStringLiteral("/root/Device"), QStringLiteral("pwd"), pwd);
    EXPECT_EQ(pwd, "");
    EXPECT_NE(req.m_F_s_GetXML().indexOf(QStringLiteral("pwd=\"\"")), -1);
    CDevice::s_S_DeleteSelf(&dev);

    // The debug line shows the request without the password.
    MakeDriver(QStringLiteral("Sup3rSecret"));
    const std::string path = instance.Path("stderr.txt");
    setenv("QX_DEBUG", "1", 1);
    std::fflush(stderr);
    // Descriptor 2 itself is redirected, which catches the output however it is written. The
    // flushes on both sides keep earlier text out of the file and get the command's own text into
    // it.
    const int saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);
    ASSERT_TRUE(Send(4, 10, req));
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    unsetenv("QX_DEBUG");
    std::ifstream f(path);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    // Proves that the request was logged; without it the password check would also pass on an
    // empty file.
    EXPECT_NE(text.find("Vector2D_X"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sup3rSecret"), std::string::npos) << text;
    EXPECT_EQ(req.m_F_s_GetValue(QStringLiteral("/root/Device"), QStringLiteral("pwd")), "Sup3rSecret");
}

TEST_F(OnvifPtzTest, UnreachableProxyDropsTheCommand)
{
    MakeDriver(QStringLiteral("x"));
    close(listener);
    // Keeps TearDown from closing a descriptor number that may have been reused since.
    listener = -1;
    dev->m_S_ExecCommand(1, 10, 0, false, 0, 0); // four refused connects, then nothing
    EXPECT_FALSE(static_cast<CCam_ONVIF *>(dev)->m_F_b_ProxyConnected());
}
