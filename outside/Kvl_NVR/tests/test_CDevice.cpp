// The device connection against a temporary recorder: states, pictures and figures.
#include "outside/Kvl_NVR/CDevice.h"
#include "testkit/NvrRecorder.h"

#include "global/browser/CDecVideo_OCX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"

#include <cstring>
#include <memory>

namespace CDeviceTests
{
    // Builds a connection record as the control would hand it over. Texts longer than their field
    // are cut by snprintf and stay terminated.
    nsOcx::stDef_Ocx_Info Info(const char *vl_pUser, const char *vl_pPass, const char *vl_pHost, int vl_nDev,
                               int vl_nType, int vl_nRtsp, int vl_nHttp, bool vl_bSub = false)
    {
        nsOcx::stDef_Ocx_Info i{};
        std::snprintf(i.szUser, sizeof i.szUser, "%s", vl_pUser);
        std::snprintf(i.szPassword, sizeof i.szPassword, "%s", vl_pPass);
        std::snprintf(i.szHost, sizeof i.szHost, "%s", vl_pHost);
        i.nDevice = vl_nDev;
        i.nConnectType = vl_nType;
        i.nRtspPort = vl_nRtsp;
        i.nHttpPort = vl_nHttp;
        i.bySecondStream = vl_bSub ? 1 : 0;
        return i;
    }

    // Ties a device to the scope of a test. CDevice's destructor is protected, so the object lives
    // on the heap and ends through m_S_DeleteSelf, also when an ASSERT leaves the test early.
    struct Owned
    {
        CDevice *p = new CDevice;
        ~Owned() { p->m_S_DeleteSelf(); }
    };

    // Reads the state byte behind the device's block through the atomic helper, since the
    // connection's thread may be writing it meanwhile.
    int State(CEnvObj &env, int dev) { return nsOcx::s_F_n_ConnState(env.m_F_p_GetShmDevInfo(dev)); }
}

using namespace CDeviceTests;

// The connect type decides port and path: type 1 uses the RTSP port and the bare channel name,
// type 0 the HTTP port and a "/stream/" prefix. Device 12 on the sub stream becomes "SCH012", an
// IPv6 host gets brackets, and index -1 leaves the channel name and its query out.
TEST(CDevice, StreamAddresses)
{
    struct Case
    {
        nsOcx::stDef_Ocx_Info info;
        bool creds;
        const char *url;
    } cases[] = {
        {Info("u", "p", "10.0.0.2", 0, 1, 8554, 80), false, "rtsp://10.0.0.2:8554/CH000?audio=1"},
        {Info("u", "p", "10.0.0.2", 12, 1, 554, 80, true), false, "rtsp://10.0.0.2:554/SCH012?audio=1"},
        {Info("u", "p", "nvr", 63, 0, 554, 8080), false, "rtsp://nvr:8080/stream/CH063?audio=1"},
        {Info("u", "p", "fe80::1", 1, 1, 554, 80), false, "rtsp://[fe80::1]:554/CH001?audio=1"},
        {Info("u", "p", "h", -1, 0, 554, 81), false, "rtsp://h:81/stream/"},
        // Credentials go percent-encoded, so a password with '@', ':' or '/' stays one field.
        {Info("a b", "p@s:s/w", "h", 2, 1, 554, 80), true, "rtsp://a%20b:p%40s%3As%2Fw@h:554/CH002?audio=1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CDevice::s_F_s_StreamUrl(c.info, c.creds), c.url);
}

TEST(CDevice, StartNeedsAnEnvironmentAndADevice)
{
    // The first start fails for want of an environment, though device 0 is valid. With the
    // environment set, 64 and -1 fail as the nearest values outside 0..63. No thread was started,
    // so the disconnect returns 0.
    Owned dev;
    EXPECT_FALSE(dev.p->m_F_b_StartConnect(Info("admin", "", "127.0.0.1", 0, 1, 1, 1)));
    CEnvObj env;
    ASSERT_EQ(env.m_F_n_Init(), 1);
    dev.p->m_S_SetEnvobj(&env);
    EXPECT_FALSE(dev.p->m_F_b_StartConnect(Info("admin", "", "127.0.0.1", 64, 1, 1, 1)));
    EXPECT_FALSE(dev.p->m_F_b_StartConnect(Info("admin", "", "127.0.0.1", -1, 1, 1, 1)));
    EXPECT_EQ(dev.p->m_F_n_DisConnect(), 0);
}

// Nothing listens: the connection fails (6) and stays failed; no picture is written, and the
// diagnostics never show the password.
TEST(CDevice, RecorderDownGivesFailed)
{
    setenv("QX_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    CEnvObj env;
    ASSERT_EQ(env.m_F_n_Init(), 1);
    // Only the first element is true; the rest are zero-initialised, so just device 0 is wanted.
    bool want[CEnvObj::vs_nDevices] = {true};
    ASSERT_EQ(env.m_F_n_InitShm(want), 1);
    const int port = QxTest::FreeTcpPort();
    // Both transports are tried, each with a new device but on the same environment and the same
    // port for RTSP and HTTP.
    for (int type : {0, 1})
    {
        Owned dev;
        dev.p->m_S_SetEnvobj(&env);
        ASSERT_TRUE(dev.p->m_F_b_StartConnect(Info("admin", "Pa55-SecretWord", "127.0.0.1", 0, type, port, port)));
        EXPECT_TRUE(QxTest::Await([&] { return State(env, 0) == nsOcx::emVal_StateFailed; }, 30000)) << State(env, 0);
        auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(env.m_F_p_GetShmDecVideoData(0));
        // The picture's time is still 0, which shows that no picture was written.
        EXPECT_EQ(rec->nTm.Load(), 0u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QX_DEBUG");
    // The failure message has to be there first: on an empty log the password check below would
    // pass without proving anything. Searching for the password's tail also catches a partly
    // printed one.
    EXPECT_NE(err.find("open failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("SecretWord"), std::string::npos) << err;
}

TEST(CDevice, RecorderStreamsStatesAndPictures)
{
    // Without what the temporary recorder needs, the test is skipped instead of failing.
    if (const std::string m = NvrRecorderKit::Missing(); !m.empty())
        QX_SKIP_MISSING() << m << " missing";
    NvrRecorderKit::Recorder rec;
    ASSERT_NO_FATAL_FAILURE(rec.Start());

    CEnvObj env;
    ASSERT_EQ(env.m_F_n_Init(), 1);
    bool want[CEnvObj::vs_nDevices] = {};
    // Devices 0 and 5 are the ones the cases below connect to.
    want[0] = want[5] = true;
    ASSERT_EQ(env.m_F_n_InitShm(want), 1);
    auto *pic = reinterpret_cast<stDef_VideoDecInfo *>(env.m_F_p_GetShmDecVideoData(0));
    // The control's fisheye parameters are the connection's to leave alone.
    std::memset(&pic->stFishEye, 0x5A, sizeof pic->stFishEye);

    // Each case pairs a login, device and transport with the state it must settle in. Device 5
    // tells the refusals apart: "viewer" is known but may not see it (state 3), "nobody" is not
    // accepted at all (state 7), and "admin" gets its video.
    struct Case
    {
        const char *what;
        const char *user, *pass;
        int dev, type, state;
    } cases[] = {
        {"allowed device over TCP", "viewer", "", 0, 1, nsOcx::emVal_StateVideo},
        {"allowed device tunnelled over HTTP", "viewer", "", 0, 0, nsOcx::emVal_StateVideo},
        {"device without the preview right", "viewer", "", 5, 1, nsOcx::emVal_StateNoPreview},
        {"device without the preview right, tunnelled", "viewer", "", 5, 0, nsOcx::emVal_StateNoPreview},
        {"wrong password", "viewer", "wrong", 0, 1, nsOcx::emVal_StateAuthFailed},
        {"unknown user", "nobody", "", 5, 0, nsOcx::emVal_StateAuthFailed},
        {"admin sees device 5", "admin", "", 5, 1, nsOcx::emVal_StateVideo},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        Owned dev;
        dev.p->m_S_SetEnvobj(&env);
        ASSERT_TRUE(dev.p->m_F_b_StartConnect(Info(c.user, c.pass, "127.0.0.1", c.dev, c.type, rec.rtspPort, rec.httpPort)));
        // Waits until the state has settled. Closed is passed over as well as connecting, because
        // the first case's disconnect leaves it in device 0's block, where the second case starts.
        ASSERT_TRUE(QxTest::Await(
            [&] {
                const int s = State(env, c.dev);
                return s != nsOcx::emVal_StateConnecting && s != nsOcx::emVal_StateClosed;
            },
            60000))
            << rec.Log();
        EXPECT_EQ(State(env, c.dev), c.state);
        // A refused connection has no pictures or figures to check.
        if (c.state != nsOcx::emVal_StateVideo)
            continue;
        // Pictures keep coming, each with a new time, and the camera's picture moves.
        auto *r = reinterpret_cast<stDef_VideoDecInfo *>(env.m_F_p_GetShmDecVideoData(c.dev));
        ASSERT_TRUE(QxTest::Await([&] { return r->nTm.Load() != 0; }, 30000));
        EXPECT_EQ(r->bmih.biWidth, 320);
        EXPECT_EQ(r->bmih.biHeight, 240);
        EXPECT_EQ(r->bmih.biCompression, QX_FOURCC_YV12);
        const uint64_t t0 = r->nTm.Load();
        // Copies the luma plane, which comes first in YV12: 320 * 240 = 76800 bytes. The copy is
        // needed because the decoder goes on writing to the shared record.
        const std::vector<BYTE> first(r->m_F_p_Picture(), r->m_F_p_Picture() + 320 * 240);
        EXPECT_TRUE(QxTest::Await(
            [&] {
                // A newer time alone could come with a repeated picture, so the luma bytes must
                // differ too.
                return r->nTm.Load() > t0 + 500 &&
                       std::memcmp(first.data(), r->m_F_p_Picture(), first.size()) != 0;
            },
            30000));
        nsOcx::stDef_OcxDevState *st = nsOcx::s_F_p_OcxState(env.m_F_p_GetShmDevInfo(c.dev));
        // The figures are those of the last whole second, so they appear only after the stream has
        // run for a while and have to be awaited.
        EXPECT_TRUE(QxTest::Await([&] { return nsOcx::s_F_Load(st->nFps) > 5 && nsOcx::s_F_Load(st->nBitrate) > 0; },
                                  30000))
            << nsOcx::s_F_Load(st->nFps) << " fps " << nsOcx::s_F_Load(st->nBitrate) << " Kbps";
        // The disconnect returns after the connection's thread has ended, so the closed state and
        // the frame rate of -1 can be checked at once, without polling.
        EXPECT_EQ(dev.p->m_F_n_DisConnect(), 1);
        EXPECT_EQ(State(env, c.dev), nsOcx::emVal_StateClosed);
        EXPECT_EQ(nsOcx::s_F_Load(st->nFps), -1);
    }
    // Checked after the last case, so the bytes have outlived each connection to device 0, over
    // both transports.
    const BYTE *fish = reinterpret_cast<const BYTE *>(&pic->stFishEye);
    EXPECT_TRUE(std::all_of(fish, fish + sizeof pic->stFishEye, [](BYTE b) { return b == 0x5A; }));
}
