// Two-way audio from a scripted microphone through the main window to the simulated ORBX
// camera, and the microphone box.
#include "testkit/FakeSystemManager.h"
#include "testkit/SimOrbx.h"
#include "codec/audio/CFfmpegEnc_G711.h"
#include "console/liveview/CCaptureAduio.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/ConsoleDialogs.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace TwoWayAudioTests
{
    // A microphone that delivers a fixed list of blocks at about a real one's pace (block i:
    // 800 samples of value 1000 * (i + 1)), then nothing.
    class ScriptedMic : public CCaptureAduio::Source
    {
    public:
        static std::atomic<int> vs_nOpens;
        static std::atomic<int> vs_nDelivered;
        static std::atomic<bool> vs_bRefuse;
        static constexpr int vs_nBlocks = 10;

        bool Open() override
        {
            ++vs_nOpens;
            return !vs_bRefuse;
        }
        int Read(unsigned char *pl_pBuf, int vl_nCap) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a block's pace
            const int i = vs_nDelivered;
            if (i >= vs_nBlocks || vl_nCap < 1600)
                return -1;
            auto *s = reinterpret_cast<int16_t *>(pl_pBuf);
            for (int k = 0; k < 800; ++k)
                s[k] = int16_t(1000 * (i + 1));
            ++vs_nDelivered;
            return 1600;
        }
        void Close() override {}
    };
    std::atomic<int> ScriptedMic::vs_nOpens{0};
    std::atomic<int> ScriptedMic::vs_nDelivered{0};
    std::atomic<bool> ScriptedMic::vs_bRefuse{false};

    // The mu-law byte of one block's sample value.
    unsigned char MuLaw(int16_t vl_nValue)
    {
        std::vector<int16_t> in(800, vl_nValue);
        std::vector<unsigned char> out(800);
        CFfmpegEnc_G711 *enc = new CFfmpegEnc_G711(true);
        const int n = enc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(in.data()), 1600, out.data(), 800);
        CFfmpegEncA *base = enc;
        base->m_S_DeleteSelf(&base);
        return n == 800 ? out[0] : 0;
    }

    bool Pump(const std::function<bool()> &vl_fn, int vl_nMs)
    {
        return QxTest::Await([&] {
            QCoreApplication::processEvents();
            return vl_fn();
        }, vl_nMs);
    }

    // A focus change stops two-way audio: the focus messages of the wall's start are handled
    // first (a last one of this test's own marks the end of the queue).
    void DrainFocusMessages(CMainWnd &vl_wnd)
    {
        int last = -2;
        ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookPtzSetDevice, [&](int dev) {
            last = dev;
            return 0;
        });
        QxMsg::PostMessage(vl_wnd.m_F_h_GetHwnd(), 6000, 42, 0);
        Pump([&] { return last == 42; }, 10000);
        ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookPtzSetDevice, {});
    }

    struct Fixture
    {
        QxTest::TempInstance inst;
        CEnvObj &env = CAppEnv::vs_objEnv; // the upload object works on the process environment
        CEnvObj holder;                    // keeps the device block while the window reloads
        stDef_SystemInfo *sys = nullptr;
        std::unique_ptr<QxMsg::Endpoint> manager;
        CShmEncAudio_QX *audio = nullptr;
        CShmEncVideo_QX *video = nullptr;

        Fixture(int vl_nPort)
        {
            setenv("QX_AUDIO_DEVICE", "null", 1);
            sys = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
            env.m_F_p_GetShmDevChIndex(true);
            manager = QxTest::FakeSystemManager(sys);
            CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            std::ofstream(QxInstance::ConfigDir() + "/system.xml")
                << "<root><System AutoLogin=\"0\"/><Device><D000 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\""
                << pwd << "\" HttpPort=\"" << vl_nPort << "\"><C000 Enable=\"1\" EnableAudio=\"1\"/></D000></Device></root>";
            env.m_F_p_GetSystemXML()->m_F_b_Close();
            holder.m_F_p_GetShmDevInfo(0, true)->m_F_p_GetData()->nEnabledCh.Store(0);
            audio = env.m_F_p_NewShmEncAudio(0, 0, 0, true);
            std::strcpy(audio->m_F_p_GetData()->szCodec, "PCMU");
            audio->m_F_p_GetData()->nStatus = 2;
            video = env.m_F_p_NewShmEncVideo(0, 0, 0, true);
            video->m_F_p_GetData()->nStatus = 2;
            ScriptedMic::vs_nOpens = 0;
            ScriptedMic::vs_nDelivered = 0;
            ScriptedMic::vs_bRefuse = false;
            CCaptureAduio::s_S_SetSourceFactory([] { return std::make_unique<ScriptedMic>(); });
        }
        ~Fixture()
        {
            CCaptureAduio::s_S_SetSourceFactory({});
            if (audio)
                audio->m_S_DeleteSelf(&audio);
            if (video)
                video->m_S_DeleteSelf(&video);
            for (int d = 0; d <= 64; ++d)
                env.m_F_b_SetObjDevice(d, nullptr);
        }
    };
}

using namespace TwoWayAudioTests;

// The camera receives, as mu-law, a run of consecutive blocks the microphone wrote; the
// second toggle stops the upload and closes the microphone.
TEST(TwoWayAudio, MicrophoneBlocksReachTheCameraUntilTheSecondToggle)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "simorbx or python3 missing";
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\n"));
    Fixture f(sim.Port());
    CMainWnd wnd(&f.env);
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    ASSERT_NE(f.env.m_F_p_GetObjDevice(0), nullptr);
    DrainFocusMessages(wnd);
    f.env.m_S_SetFocus(0, 0);
    // The microphone stays closed until two-way audio starts.
    ASSERT_NE(wnd.m_F_p_Capture(), nullptr);
    EXPECT_FALSE(wnd.m_F_p_Capture()->m_F_b_IsOpen());
    EXPECT_EQ(ScriptedMic::vs_nOpens.load(), 0);

    wnd.m_S_ToggleTwoWayAudio();
    ASSERT_TRUE(wnd.m_F_b_TwoWayAudioRuns());
    EXPECT_TRUE(wnd.m_F_p_Capture()->m_F_b_IsOpen());
    ASSERT_TRUE(Pump([&] { return sim.Audio().size() >= 800 * 4; }, 20000))
        << sim.AudioLog() << " queued " << wnd.m_F_n_QueuedAudio() << " delivered " << ScriptedMic::vs_nDelivered;

    wnd.m_S_ToggleTwoWayAudio();
    EXPECT_FALSE(wnd.m_F_b_TwoWayAudioRuns());
    EXPECT_FALSE(wnd.m_F_p_Capture()->m_F_b_IsOpen());
    const std::string got = sim.Audio();
    ASSERT_EQ(got.size() % 800, 0u);
    // Consecutive blocks k, k+1, ... each 800 equal mu-law bytes.
    int first = -1;
    for (size_t c = 0; c < got.size() / 800; ++c)
    {
        const std::string chunk = got.substr(c * 800, 800);
        EXPECT_EQ(chunk, std::string(800, chunk[0])) << c;
        int block = -1;
        for (int i = 0; i < ScriptedMic::vs_nBlocks; ++i)
            if ((unsigned char)chunk[0] == MuLaw(int16_t(1000 * (i + 1))))
                block = i;
        ASSERT_GE(block, 0) << c;
        if (first < 0)
            first = block - int(c);
        EXPECT_EQ(block, first + int(c));
    }
    // Nothing more arrives after the stop: the upload's worker has ended.
    EXPECT_EQ(QxTest::HttpExchange(sim.Port(), "GET", "/_sim/audio"), got);
    EXPECT_EQ(wnd.m_F_n_QueuedAudio(), 0);
}

// No microphone: the MicError box, nothing started; a camera that does not stream starts
// nothing and closes the microphone again.
TEST(TwoWayAudio, NoMicrophoneOrNoStreamStartsNothing)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "simorbx or python3 missing";
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\n"));
    Fixture f(sim.Port());
    CMainWnd wnd(&f.env);
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    DrainFocusMessages(wnd);
    f.env.m_S_SetFocus(0, 0);

    ScriptedMic::vs_bRefuse = true;
    QString boxName;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        {
            boxName = box->objectName();
            box->accept();
        }
    });
    poll.start(10);
    wnd.m_S_ToggleTwoWayAudio();
    poll.stop();
    EXPECT_EQ(boxName, "MicError");
    EXPECT_FALSE(wnd.m_F_b_TwoWayAudioRuns());

    ScriptedMic::vs_bRefuse = false;
    f.video->m_F_p_GetData()->nStatus = 1;
    wnd.m_S_ToggleTwoWayAudio();
    EXPECT_FALSE(wnd.m_F_b_TwoWayAudioRuns());
    EXPECT_FALSE(wnd.m_F_p_Capture()->m_F_b_IsOpen());
    EXPECT_EQ(sim.AudioLog(), "");
}
