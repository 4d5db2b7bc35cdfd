// The driver class: factory, initialisation of the request records, accessors, stream stop
// and the reconnect pacing, against a camera address where nothing listens.

#include "camdrivers/CDevice.h"
#include "camdrivers/rtspurl/CCam_RtspUrl.h"

#include "base/xml/CXmlObj.h"
#include "testkit/RingFrames.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using RingFrames::Await;

    struct Driver
    {
        CDevice *dev = CDevice::s_F_p_CreateNew(2);
        ~Driver() { CDevice::s_S_DeleteSelf(&dev); }
    };

    // A driver whose fisheye gate the test opens and closes.
    class GatedCam : public CCam_RtspUrl
    {
    public:
        bool m_F_b_CheckFisheyeMode(unsigned) override
        {
            ++asks;
            return open;
        }
        bool open = true;
        int asks = 0;
    };

    // An RTSP address driver whose streams go to 127.0.0.1:port and wait a day for each
    // answer of the camera: no set-up in a test ends by its time-out.
    class PatientCam : public CCam_RtspUrl
    {
    public:
        explicit PatientCam(int port) : port(port) {}
        void m_S_CreateNewStream(unsigned ch, unsigned stream) override
        {
            stDef_StreamSource src;
            src.sHost = QStringLiteral("127.0.0.1");
            src.nRtspPort = port;
            src.sPath = QStringLiteral("stream");
            src.nTimeOut1 = src.nTimeOut2 = 24 * 3600 * 1000;
            m_S_OpenStream(ch, stream, stream, src);
        }
        int port;
    };

    // What a peer sent on fd up to the end of its first head; empty when it did not come.
    std::string ReadHead(int fd)
    {
        std::string got;
        char buf[4096];
        while (got.find("\r\n\r\n") == std::string::npos)
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1)
                return std::string();
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return std::string();
            got.append(buf, size_t(n));
        }
        return got;
    }

    // True once the peer closed its end of fd.
    bool ClosedByPeer(int fd)
    {
        char buf[4096];
        for (;;)
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1)
                return false;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
        }
    }
}

TEST(CDevice, FactoryMakesOnlyKnownTypesAndDeleteSelfTakesNulls)
{
    for (int type : {-1, 4, 100})
        EXPECT_EQ(CDevice::s_F_p_CreateNew(type), nullptr) << type;
    CDevice *dev = CDevice::s_F_p_CreateNew(2);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->m_F_n_GetDevType(), 2);
    EXPECT_EQ(dev->m_F_n_GetDevIndex(), -1);
    EXPECT_EQ(dev->m_F_n_GetConnectStatus(0, 0), 0u);
    CDevice::s_S_DeleteSelf(&dev);
    EXPECT_EQ(dev, nullptr);
    CDevice::s_S_DeleteSelf(&dev);
    CDevice::s_S_DeleteSelf(nullptr);
}

TEST(CDevice, InitSetsOnlyTheConfiguredMainStreamRecordAudioBytes)
{
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral(
        "<root><Device><D003 DevType=\"2\" IP=\"10.0.0.3\">"
        "<C000 EnableAudioRecord=\"1\"/><C002 EnableAudioRecord=\"0\"/><C064 EnableAudioRecord=\"1\"/>"
        "<C01 EnableAudioRecord=\"1\"/><Cx05 EnableAudioRecord=\"1\"/>"
        "</D003></Device></root>")));
    BYTE slice[CDevice::vs_nSliceSize];
    std::memset(slice, 0xAB, sizeof(slice));
    Driver d;
    ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{3, &doc, slice, nullptr, nullptr}), 1);
    for (int rec = 0; rec < 128; ++rec)
    {
        EXPECT_EQ(slice[rec * 3 + 2], rec == 0 ? 1 : 0) << "record " << rec;
        EXPECT_EQ(slice[rec * 3], 0xAB) << "in-service byte of record " << rec;
        EXPECT_EQ(slice[rec * 3 + 1], 0xAB) << "viewer byte of record " << rec;
    }
}

TEST(CDevice, InitWithoutAddressIsRefusedAndStartsNothing)
{
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral(
        "<root><Device><D001 DevType=\"2\"><C000 EnableAudioRecord=\"1\"/></D001></Device></root>")));
    BYTE slice[CDevice::vs_nSliceSize] = {};
    Driver d;
    EXPECT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{1, &doc, slice, nullptr, nullptr}), 0);
    EXPECT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{1, nullptr, slice, nullptr, nullptr}), 0);
    EXPECT_EQ(slice[2], 0) << "nothing is read for a refused device";
    EXPECT_EQ(d.dev->m_F_n_GetThreadRunShortTick(0, 0), 0u);
}

TEST(CDevice, AccessorsAnswerZeroOutOfRange)
{
    Driver d;
    EXPECT_TRUE(d.dev->m_F_b_StreamStop(63, nsBase::stDef_StreamStop{1, 0}));
    EXPECT_EQ(d.dev->m_F_n_GetConnectStatus(63, 1), 5u);
    const unsigned cases[][2] = {{64, 0}, {0, 2}, {~0u, 0}, {0, ~0u}};
    for (const auto &c : cases)
    {
        EXPECT_EQ(d.dev->m_F_n_GetConnectStatus(c[0], c[1]), 0u) << c[0] << "/" << c[1];
        EXPECT_EQ(d.dev->m_F_n_GetThreadRunShortTick(c[0], c[1]), 0u) << c[0] << "/" << c[1];
    }
    EXPECT_FALSE(d.dev->m_F_b_StreamStart(64, nsBase::stDef_StreamStart{0, 1, 0, 0}, 0));
    EXPECT_FALSE(d.dev->m_F_b_StreamStop(0, nsBase::stDef_StreamStop{2, 0}));
}

// Status the client reports, the caller's time, and what the pass makes of it.
TEST(CDevice, PacingFollowsTheStatusChangesAndRetryTimes)
{
    struct Row
    {
        uint32_t client;
        uint64_t now;
        CDevice::emDef_Pace pace;
        uint64_t retry;
    };
    using P = CDevice;
    const Row rows[] = {
        {1, 1000, P::emVal_PaceKeep, 0},
        {2, 1000000, P::emVal_PaceKeep, 0}, // streaming is never reconnected
        {5, 2000, P::emVal_PaceWait, 7000},
        {5, 6999, P::emVal_PaceWait, 7000},
        {5, 7000, P::emVal_PaceReconnect, 7000},
        {6, 8000, P::emVal_PaceWait, 17999},
        {6, 17998, P::emVal_PaceWait, 17999},
        {6, 17999, P::emVal_PaceReconnect, 17999},
        {7, 20000, P::emVal_PaceWait, 30001},
        {7, 30001, P::emVal_PaceReconnect, 30001},
        {3, 30001, P::emVal_PaceReconnect, 30001}, // no retry time for other statuses
        {3, 30002, P::emVal_PaceReconnect, 30001},
        {4, 30003, P::emVal_PaceReconnect, 30001},
        {0, 30004, P::emVal_PaceReconnect, 30001},
    };
    uint32_t stored = 0;
    uint64_t retry = 0;
    for (const Row &r : rows)
    {
        EXPECT_EQ(CDevice::s_F_n_Pace(stored, retry, r.client, r.now), r.pace) << r.client << "@" << r.now;
        EXPECT_EQ(stored, r.client);
        EXPECT_EQ(retry, r.retry) << r.client << "@" << r.now;
    }
    // A status that is seen again keeps its first retry time.
    stored = 6;
    retry = 100;
    EXPECT_EQ(CDevice::s_F_n_Pace(stored, retry, 6, 50), CDevice::emVal_PaceWait);
    EXPECT_EQ(retry, 100u);
}

class CDeviceStreamTest : public ::testing::Test
{
protected:
    QxTest::TempInstance instance;
    int port = QxTest::FreeTcpPort(); // nothing listens there
    CXmlObj doc;
    BYTE slice[CDevice::vs_nSliceSize] = {};

    void SetUp() override
    {
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::asprintf(
            "<root><Device><D000 DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"%d\">"
            "<C000 MainStreamURL=\"stream\"/></D000></Device></root>",
            port)));
    }
};

TEST_F(CDeviceStreamTest, StopOfNeverStartedStreamThenStartCreatesIt)
{
    Driver d;
    ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}), 1);
    EXPECT_TRUE(d.dev->m_F_b_StreamStop(0, nsBase::stDef_StreamStop{0, 0}));
    EXPECT_EQ(d.dev->m_F_n_GetConnectStatus(0, 0), 5u);
    EXPECT_TRUE(d.dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, 1000, 0, 0}, 0));
    EXPECT_EQ(d.dev->m_F_n_GetConnectStatus(0, 0), 0u);
    EXPECT_NE(d.dev->m_F_n_GetThreadRunShortTick(0, 0), 0u);
    EXPECT_TRUE(d.dev->m_F_b_StreamStop(0, nsBase::stDef_StreamStop{0, 0}));
    EXPECT_EQ(d.dev->m_F_n_GetThreadRunShortTick(0, 0), 0u);
}

TEST_F(CDeviceStreamTest, FisheyeGateIsAskedBeforeEveryReconnect)
{
    auto *cam = new GatedCam;
    CDevice *dev = cam;
    ASSERT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}), 1);
    const uint64_t t = 5000000;
    const nsBase::stDef_StreamStart at{0, t, 0, 0};
    EXPECT_TRUE(dev->m_F_b_StreamStart(0, at, 0));
    // The refused connection turns into a connect failure, seen by a pass at time t.
    ASSERT_TRUE(Await(
        [&] {
            dev->m_F_b_StreamStart(0, at, 0);
            return dev->m_F_n_GetConnectStatus(0, 0) == 6;
        },
        5000));
    EXPECT_EQ(cam->asks, 0);
    EXPECT_FALSE(dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, t + 9998, 0, 0}, 0));
    EXPECT_EQ(cam->asks, 0);
    cam->open = false;
    EXPECT_FALSE(dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, t + 9999, 0, 0}, 0));
    EXPECT_EQ(cam->asks, 1);
    EXPECT_EQ(dev->m_F_n_GetConnectStatus(0, 0), 6u);
    cam->open = true;
    EXPECT_TRUE(dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, t + 9999, 0, 0}, 0));
    EXPECT_EQ(cam->asks, 2);
    EXPECT_EQ(dev->m_F_n_GetConnectStatus(0, 0), 0u);
    CDevice::s_S_DeleteSelf(&dev);
}

// A camera that takes both streams' requests and answers none until the driver is gone:
// the delete ends both set-ups without the camera's answer and without their time-out.
TEST_F(CDeviceStreamTest, DeleteDuringSilentSetUpEndsPromptly)
{
    int silentPort = 0;
    const int listener = QxTest::ListenLoopback(&silentPort);
    ASSERT_GE(listener, 0);
    CDevice *dev = new PatientCam(silentPort);
    std::thread deleter;
    int conns[2] = {-1, -1};
    // On a failed assertion the camera lets go first, so the driver can go.
    struct Cleanup
    {
        CDevice *&dev;
        std::thread &deleter;
        int *conns;
        int listener;
        ~Cleanup()
        {
            for (int i = 0; i < 2; ++i)
                if (conns[i] >= 0)
                    close(conns[i]);
            close(listener);
            if (deleter.joinable())
                deleter.join();
            CDevice::s_S_DeleteSelf(&dev);
        }
    } cleanup{dev, deleter, conns, listener};

    ASSERT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}), 1);
    for (int s = 0; s < 2; ++s)
        EXPECT_TRUE(dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{s, 1, 0, 0}, 0));
    for (int &conn : conns)
    {
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 30000), 1);
        conn = accept(listener, nullptr, nullptr);
        ASSERT_GE(conn, 0);
        EXPECT_EQ(ReadHead(conn).rfind("DESCRIBE ", 0), 0u) << "the set-up's first request";
    }

    std::promise<void> deleted;
    std::future<void> done = deleted.get_future();
    deleter = std::thread([&] {
        CDevice::s_S_DeleteSelf(&dev);
        deleted.set_value();
    });
    // The camera stays silent and keeps both connections open until the delete returned.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the delete waits for the camera's answer";
    for (int conn : conns)
        EXPECT_TRUE(ClosedByPeer(conn)) << "a set-up outlived its driver";
}
