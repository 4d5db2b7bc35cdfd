// The camera preview: its viewer bit, rights, status pictures and fisheye path over blocks
// the test makes as the system manager would, and the whole road with the real streaming
// and decoder services and a simulated camera.
#include "emap/CWnd_CameraView.h"

#include "base/media/CDewarp.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace CameraViewTests
{
    namespace fs = std::filesystem;

    // Writes the login and the preview rights into the system block, where a view reads them.
    // Character n of the preview text stands for device n, and '1' grants it.
    void SetUser(CEnvObj &env, const std::u16string &user, const std::u16string &preview)
    {
        stDef_SystemInfo *p = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
        // Both fields are cleared first, so a shorter text leaves no tail of the previous one:
        // "1101" written after 64 ones would otherwise still grant device 5.
        std::memset(p->szUserName, 0, sizeof p->szUserName);
        std::memset(p->szPreview, 0, sizeof p->szPreview);
        // Sizes are in bytes, two per character. Copying stops two bytes before the end of the
        // field, so a zero character always closes the text.
        std::memcpy(p->szUserName, user.data(), std::min(sizeof p->szUserName - 2, user.size() * 2));
        std::memcpy(p->szPreview, preview.data(), std::min(sizeof p->szPreview - 2, preview.size() * 2));
    }

    // Reads the request byte of one stream; by default that is the sub-stream (1) of channel 0,
    // the one the preview asks for. The request table must already exist, since the result is used
    // without a check.
    BYTE Viewer(CEnvObj &env, int d, int c = 0, int s = 1)
    {
        return env.m_F_p_GetShmDevChIndex(false)->m_F_p_GetData()->m_F_p_GetRecord(d, c, s)->byViewer.Load();
    }

    // The blocks of a small instance: system block, stream-request table, device blocks with
    // channel 0 in use, and per device a sub-stream ring and picture block.
    struct Blocks
    {
        // Rings and picture blocks are kept in the order of the list, so Ring() and Put() take a
        // position, not a device number: with {0, 2, 5}, position 2 is device 5.
        explicit Blocks(std::vector<int> devices)
        {
            EXPECT_NE(env.m_F_p_GetShmSystem(true), nullptr);
            EXPECT_NE(env.m_F_p_GetShmDevChIndex(true), nullptr);
            for (int d : devices)
            {
                CShmDev_QX *dev = env.m_F_p_GetShmDevInfo(d, true);
                EXPECT_TRUE(dev && dev->m_F_p_GetData());
                // 0 is the number of the channel in use, not a count. A device without one has -1.
                dev->m_F_p_GetData()->nEnabledCh = 0;
                rings.emplace_back(env.m_F_p_NewShmEncVideo(d, 0, 1, true));
                pics.emplace_back(env.m_F_p_NewShmDecVideo(d, 0, 1, true));
            }
            // Everyone may see everything by default, so tests that are not about rights are not
            // stopped by them.
            SetUser(env, u"op", std::u16string(64, u'1'));
        }
        CShmEncVideo_QX *Ring(size_t i) { return rings[i].get(); }
        // A flat YV12 picture of one luma value.
        void Put(size_t i, int w, int h, uint8_t luma, uint64_t tm, int fishMode = 0)
        {
            // The picture is filled between begin and end, and only the end gives it its time.
            // Luma takes w * h bytes and the two chroma planes half as much again: 320 x 240 needs
            // 76800 + 38400 = 115200. Chroma at 128 is neutral, so the picture is a plain grey of
            // the given luma.
            CShmDecVideo_QX *blk = pics[i].get();
            stDef_VideoDecInfo *p = blk->m_F_p_GetWriteData();
            blk->m_S_BeginPicture();
            p->stFishEye.vm_nMode = fishMode;
            p->bmih.biSize = sizeof(BITMAPINFOHEADER);
            p->bmih.biWidth = w;
            p->bmih.biHeight = h;
            p->bmih.biBitCount = 12;
            p->bmih.biCompression = QX_FOURCC_YV12;
            p->bmih.biSizeImage = DWORD(w * h * 3 / 2);
            std::memset(p->m_F_p_Picture(), luma, size_t(w) * h);
            std::memset(p->m_F_p_Picture() + size_t(w) * h, 128, size_t(w) * h / 2);
            blk->m_S_EndPicture(tm);
        }
        // The order of the members matters: the temporary instance is set up before the CEnvObj is
        // constructed, and the blocks, declared last, are released before both.
        QxTest::TempInstance inst;
        CEnvObj env;
        std::vector<std::unique_ptr<CShmEncVideo_QX>> rings;
        std::vector<std::unique_ptr<CShmDecVideo_QX>> pics;
    };
}

using namespace CameraViewTests;

TEST(CameraView, ViewerBitFollowsThePreviewedDeviceAndEndsWithTheWindow)
{
    Blocks b({3, 4, 6});
    b.env.m_F_p_GetShmDevInfo(6, false)->m_F_p_GetData()->nEnabledCh = -1;
    // Another viewer's bit on device 3 stays untouched throughout.
    b.env.m_F_p_GetShmDevChIndex(false)->m_F_p_GetData()->m_F_p_GetRecord(3, 0, 1)->byViewer = BYTE(0x01);
    // The view is made after the other viewer's bit was set, so the checks below show whether it
    // changes only its own bit, 0x02.
    CWnd_CameraView view(&b.env);
    view.m_S_Create(3, nullptr, QStringLiteral("Gate"), 20, 30, b.env.m_F_p_GetSystemXML());
    EXPECT_EQ(view.size(), QSize(320, 240));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Gate"));
    // 0x01 of the other viewer together with 0x02 of this view gives 0x03; the view must add its
    // bit and not overwrite the byte.
    EXPECT_EQ(Viewer(b.env, 3), 0x03);
    EXPECT_EQ(Viewer(b.env, 3, 0, 0), 0) << "the main stream is not asked for";
    view.m_S_SetViewDev(3, QStringLiteral("ignored"));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Gate")) << "the same device changes nothing";
    view.m_S_SetViewDev(4, QStringLiteral("Yard"));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Yard"));
    // Moving to device 4 takes back only 0x02 on device 3, so 0x03 goes back to 0x01 and not to 0.
    EXPECT_EQ(Viewer(b.env, 3), 0x01);
    EXPECT_EQ(Viewer(b.env, 4), 0x02);
    view.close();
    EXPECT_EQ(Viewer(b.env, 4), 0) << "closing ends the request";
    // Opened again for the same device: it asks again.
    view.m_S_Create(4, nullptr, QStringLiteral("Yard"), 20, 30, nullptr);
    EXPECT_EQ(Viewer(b.env, 4), 0x02);

    // Devices that open nothing: out of range, no channel in use, no device block.
    for (int d : {64, -1, 1000, 6, 9})
    {
        // The first round also shows that leaving device 4 for an impossible number drops the old
        // request. Later rounds start from a view without a device.
        view.m_S_SetViewDev(d, QString());
        EXPECT_EQ(Viewer(b.env, 4), 0) << d;
        EXPECT_FALSE(view.m_F_b_DecodedOpen());
        view.m_S_DrawView();
        // Status 0 with the black picture is the state without a stream, so a refused device
        // leaves neither an error picture nor an old image behind.
        EXPECT_EQ(view.m_F_n_GetStatus(), 0) << d;
        EXPECT_EQ(view.m_F_p_StatusImage(), b.env.m_F_p_GetBlackImage());
    }
    // Looks through all 64 device numbers, so a request left on any of them by the refused numbers
    // above would be found.
    for (int d = 0; d < 64; ++d)
        EXPECT_EQ(Viewer(b.env, d) & 0x02, 0) << d;
    {
        // The first view holds no device by now, so the bit seen here belongs to this one. It goes
        // out of scope without a close(), which leaves the clearing to its destructor.
        CWnd_CameraView gone(&b.env);
        gone.m_S_Create(3, nullptr, QString(), 0, 0, nullptr);
        EXPECT_EQ(Viewer(b.env, 3), 0x03);
    }
    EXPECT_EQ(Viewer(b.env, 3), 0x01) << "a destroyed window asks no more";
}

TEST(CameraView, RightsFailClosed)
{
    Blocks b({0, 2, 5});
    // Every device streams (status 2) and has a picture ready, so a case that shows nothing can
    // only be stopped by the rights.
    for (size_t i = 0; i < 3; ++i)
    {
        b.Ring(i)->m_F_p_GetData()->nStatus = 2;
        b.Put(i, 64, 48, 200, 100 + i);
    }
    struct Case
    {
        std::u16string user, preview;
        int device;
        bool shown;
    };
    // The text is indexed by device. "1101" grants 0, 1 and 3, denies 2 with its '0', and is too
    // short to say anything about 5, which counts as denied.
    const Case cases[] = {
        {u"op", u"1101", 0, true},
        {u"op", u"1101", 2, false},                       // '0' at the device
        {u"op", u"1101", 5, false},                       // text too short for the device
        {u"op", u"", 0, false},                           // no preview text
        {u"", std::u16string(64, u'1'), 0, false},        // nobody logged in
        {u"Logout", std::u16string(64, u'0'), 5, false},  // logged out, no "Logout" entry
        {u"Logout", std::u16string(64, u'1'), 5, true},   // a "Logout" entry that may see all
        {u"op", u"11x1", 2, false},                       // anything but '1' grants nothing
        {u"op", std::u16string(64, u'1'), 5, true},
        {u"op", u"110" + std::u16string(61, u'1'), 2, false}, // rights denying device 2 only
        {u"op", u"110" + std::u16string(61, u'1'), 0, true},
        {u"op", u"110" + std::u16string(61, u'1'), 5, true},
        {u"Logout", std::u16string(64, u'0'), 0, false},
        {u"Logout", std::u16string(64, u'0'), 2, false},
    };
    // The images are loaded before the pointer is taken, because the cases below compare the
    // view's status image with this very object, not with an equal copy.
    b.env.m_S_PrepareImages();
    const QImage *err = b.env.m_S_GetConnectStatusBmp(3);
    ASSERT_TRUE(err && !err->isNull()) << "the skin's preview_error.png";
    for (const Case &c : cases)
    {
        // The rights are written before the view is created, and each case gets a new view, so no
        // result carries over from the case before.
        SetUser(b.env, c.user, c.preview);
        CWnd_CameraView view(&b.env);
        view.m_S_Create(c.device, nullptr, QString(), 0, 0, nullptr);
        view.m_S_DrawView();
        const std::string what = std::string(c.user.begin(), c.user.end()) + " device " + std::to_string(c.device);
        // Status 3 is the refusal. It comes from the view, as the ring itself says 2 in every
        // case.
        EXPECT_EQ(view.m_F_n_GetStatus(), c.shown ? 2 : 3) << what;
        EXPECT_EQ(view.m_F_p_StatusImage(), c.shown ? nullptr : err) << what;
        EXPECT_TRUE(view.m_F_b_DecodedOpen()) << "the picture block is opened either way";
        if (!c.shown)
        {
            // The pixels are checked as well as the pointer, since a view could report the refusal
            // and still paint the video. The error picture is scaled to the size of the grab, and
            // a tolerance of 40 allows for differences in scaling.
            const QImage shot = QxTest::Grab(&view);
            const QImage want = err->scaled(shot.size()).convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(shot, shot.width() / 2, shot.height() / 2),
                                           QxTest::ColourAt(want, want.width() / 2, want.height() / 2), 40))
                << what;
        }
    }
}

TEST(CameraView, StatusPicturesFollowTheRing)
{
    Blocks b({1});
    b.env.m_S_PrepareImages();
    CWnd_CameraView view(&b.env);
    view.m_S_Create(1, nullptr, QString(), 0, 0, nullptr);
    // 2 and 3 are left out because they have no picture of this kind: 2 means video and 3 is the
    // refusal, which comes from the rights and not from the ring.
    for (int st : {0, 1, 4, 5, 6, 7})
    {
        b.Ring(0)->m_F_p_GetData()->nStatus = st;
        view.m_S_DrawView();
        EXPECT_EQ(view.m_F_n_GetStatus(), st);
        // Status 0 has no picture of its own among the connect status pictures and uses the shared
        // black one.
        const QImage *want = st == 0 ? b.env.m_F_p_GetBlackImage() : b.env.m_S_GetConnectStatusBmp(st);
        ASSERT_TRUE(want && !want->isNull()) << st;
        EXPECT_EQ(view.m_F_p_StatusImage(), want) << st;
        const QImage shot = QxTest::Grab(&view);
        const QImage scaled = want->scaled(shot.size()).convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(shot, shot.width() / 2, shot.height() / 3),
                                       QxTest::ColourAt(scaled, scaled.width() / 2, scaled.height() / 3), 40))
            << st;
    }
    // Streaming without a picture yet draws nothing; then video replaces the status picture.
    b.Ring(0)->m_F_p_GetData()->nStatus = 2;
    view.m_S_DrawView();
    // The counter counts video pictures only, so the six status pictures shown before have left it
    // at 0.
    EXPECT_EQ(view.m_F_n_DrawnCount(), 0u);
    b.Put(0, 320, 240, 235, 500);
    view.m_S_DrawView();
    EXPECT_EQ(view.m_F_n_DrawnCount(), 1u);
    EXPECT_EQ(view.m_F_p_StatusImage(), nullptr);
    EXPECT_EQ(view.m_F_sz_LastDrawn(), QSize(320, 240));
    const QImage shot = QxTest::Grab(&view);
    // A luma of 235 comes out close to white. A grey above 200 at the centre shows that the video
    // was really painted and not merely counted.
    EXPECT_GT(qGray(QxTest::ColourAt(shot, shot.width() / 2, shot.height() / 2)), 200) << "the bright picture";
    // A header claiming more than the block holds is not drawn.
    stDef_VideoDecInfo *p = b.pics[0]->m_F_p_GetWriteData();
    // 16000 x 16000 in YV12 would be 384000000 bytes. The time moves from 500 to 600, so this is
    // not the picture already drawn, and the count staying at 1 shows that it was refused.
    b.pics[0]->m_S_BeginPicture();
    p->bmih.biWidth = 16000;
    p->bmih.biHeight = 16000;
    p->bmih.biSizeImage = 0xFFFFFFFF;
    b.pics[0]->m_S_EndPicture(600);
    view.m_S_DrawView();
    EXPECT_EQ(view.m_F_n_DrawnCount(), 1u);
}

TEST(CameraView, FindsAStreamThatStartsAfterThePreviewOpened)
{
    Blocks b({1});
    CShmDev_QX *dev = b.env.m_F_p_GetShmDevInfo(7, true);
    ASSERT_TRUE(dev && dev->m_F_p_GetData());
    // Device 7 has a channel in use but neither ring nor picture block, so the view accepts the
    // device and finds nothing to open yet.
    dev->m_F_p_GetData()->nEnabledCh = 0;
    CWnd_CameraView view(&b.env);
    view.m_S_Create(7, nullptr, QString(), 0, 0, nullptr);
    view.m_S_DrawView();
    EXPECT_EQ(view.m_F_n_GetStatus(), 0) << "no ring yet";
    // The streaming service starts the stream now.
    std::unique_ptr<CShmEncVideo_QX> ring(b.env.m_F_p_NewShmEncVideo(7, 0, 1, true));
    ASSERT_TRUE(ring->m_F_p_GetData());
    // Status 1 is used because it differs from the 0 seen without a ring, so the next check can
    // only pass if the ring was found and read.
    ring->m_F_p_GetData()->nStatus = 1;
    // The view is neither recreated nor given the device again: drawing alone has to look for the
    // missing ring.
    view.m_S_DrawView();
    EXPECT_EQ(view.m_F_n_GetStatus(), 1);
}

TEST(CameraView, FisheyePicturesAreScaledDewarpedOrDrawnAsDecoded)
{
    Blocks b({0});
    b.Ring(0)->m_F_p_GetData()->nStatus = 2;
    CWnd_CameraView view(&b.env);
    view.m_S_Create(0, nullptr, QString(), 0, 0, nullptr);
    b.Put(0, 640, 640, 120, 10, CDewarp::emDef_Mode_1P);
    view.m_S_DrawView();
    // The mode was written only into the picture block, and the view takes it over while drawing,
    // so this can be checked only after m_S_DrawView().
    ASSERT_EQ(view.m_F_p_FishEye()->vm_nMode, int(CDewarp::emDef_Mode_1P)) << "the record comes from the block";
    EXPECT_EQ(view.m_F_sz_LastDrawn(), QSize(640, 640));
    EXPECT_TRUE(view.m_F_b_ControlsOn());

    // Pictures above 1920 are scaled to 1920 x 1920 first; 1920 x 1920 is dewarped as it is.
    struct Case
    {
        // scaledFrom is the size of the last picture that was scaled, which is not necessarily the
        // current one.
        int w, h;
        QSize scaledFrom;
    };
    // The order of the cases matters. 1920 x 1920 is not scaled, so the view still reports 2560 x
    // 1920 from the case before it; 1920 x 2560 then replaces that value.
    for (const Case &c : {Case{2560, 1920, QSize(2560, 1920)}, Case{1920, 1920, QSize(2560, 1920)},
                          Case{1920, 2560, QSize(1920, 2560)}})
    {
        // Buffers have exactly the YV12 size, for example 2560 * 1920 * 3 / 2 = 7372800 bytes, so
        // one byte less is already too short.
        std::vector<BYTE> pic(size_t(c.w) * c.h * 3 / 2, 90);
        BITMAPINFOHEADER bmi{};
        bmi.biWidth = c.w;
        bmi.biHeight = c.h;
        bmi.biSizeImage = DWORD(pic.size());
        ASSERT_TRUE(view.m_F_b_DrawDecoded(pic.data(), pic.size(), bmi)) << c.w << "x" << c.h;
        EXPECT_EQ(view.m_F_sz_LastDrawn(), QSize(1920, 1920));
        EXPECT_EQ(view.m_F_sz_ScaledFrom(), c.scaledFrom);
        // Too short for what the header says: refused, nothing read beyond.
        EXPECT_FALSE(view.m_F_b_DrawDecoded(pic.data(), pic.size() - 1, bmi));
    }
    // Non-square dewarping draws the square it makes, never more than it has.
    std::vector<BYTE> wide(size_t(800) * 600 * 3 / 2, 60);
    BITMAPINFOHEADER bmi{};
    bmi.biWidth = 800;
    bmi.biHeight = 600;
    // The dewarper made for 1920 is dropped on the side change (that picture is drawn as it
    // is) and made again for the next one.
    ASSERT_TRUE(view.m_F_b_DrawDecoded(wide.data(), wide.size(), bmi));
    // The full 800 x 600 marks a picture drawn without dewarping, as the first one after a change
    // of size.
    EXPECT_EQ(view.m_F_sz_LastDrawn(), QSize(800, 600));
    ASSERT_TRUE(view.m_F_b_DrawDecoded(wide.data(), wide.size(), bmi));
    // The same picture drawn again is now dewarped. The square takes the shorter side, so 600 x
    // 600 comes out of 800 x 600.
    EXPECT_EQ(view.m_F_sz_LastDrawn(), QSize(600, 600));

    // Mouse: right click resets, wheel zooms, drag pans by fixed steps.
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(150, 100));
    // Recalculating a copy with no movement and no zoom must change nothing, which shows that the
    // view is at its starting position. The copy is also the reference for the second reset below.
    stDef_FishEye reset = *view.m_F_p_FishEye();
    CDewarp::s_S_CalculateMatrix(&reset, 0, 0, 0, 0);
    EXPECT_EQ(std::memcmp(&reset, view.m_F_p_FishEye(), sizeof reset), 0) << "reset";
    // Each step is compared with a copy taken just before it, so zoom and pan are proved
    // separately. The whole record is compared, whichever fields a step changes.
    const stDef_FishEye before = *view.m_F_p_FishEye();
    QWheelEvent wheel(QPointF(100, 100), QPointF(view.mapToGlobal(QPoint(100, 100))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_NE(std::memcmp(&before, view.m_F_p_FishEye(), sizeof before), 0) << "zoomed";
    const stDef_FishEye zoomed = *view.m_F_p_FishEye();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    // During a drag a move has no button of its own but names the left one as held. Together with
    // the press at (100, 100) this is a drag of 50 pixels to the right.
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 100), QPointF(view.mapToGlobal(QPoint(150, 100))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_NE(std::memcmp(&zoomed, view.m_F_p_FishEye(), sizeof zoomed), 0) << "panned";
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(150, 100));
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(150, 100));
    // The reset has to undo zoom and pan together and reach the same record as before, byte for
    // byte.
    EXPECT_EQ(std::memcmp(&reset, view.m_F_p_FishEye(), sizeof reset), 0) << "reset again";

    // The camera dewarps itself (byte 828 at 2): drawn as decoded, the mouse changes nothing.
    b.env.m_F_p_GetShmDevInfo(0, false)->m_F_p_GetData()->fishEye.nFishEyeMode[1] = 2;
    // The device block is changed while the view is open, and the view has to follow without being
    // opened again.
    EXPECT_FALSE(view.m_F_b_ControlsOn());
    std::vector<BYTE> big(size_t(2560) * 1920 * 3 / 2, 90);
    BITMAPINFOHEADER bigBmi{};
    bigBmi.biWidth = 2560;
    bigBmi.biHeight = 1920;
    // The same size was scaled to 1920 x 1920 above. Now it passes unchanged, so both scaling and
    // dewarping are left out when the camera does the work.
    ASSERT_TRUE(view.m_F_b_DrawDecoded(big.data(), big.size(), bigBmi));
    EXPECT_EQ(view.m_F_sz_LastDrawn(), QSize(2560, 1920));
    const stDef_FishEye still = *view.m_F_p_FishEye();
    // The wheel event that zoomed before is sent again, so only the changed camera mode can
    // explain why nothing happens.
    QApplication::sendEvent(&view, &wheel);
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(std::memcmp(&still, view.m_F_p_FishEye(), sizeof still), 0);
}

namespace CameraViewTests
{
    // The recorder with two cameras of one simulated camera: the system manager starts the
    // streaming and decoder services; the test writes the logged-in user as the console would.
    struct Recorder
    {
        // Members are destroyed from the last to the first: the environment goes first, then the
        // programs, and the folders they work in last.
        QxTest::TempInstance inst;
        QxTest::TempDir prog, work;
        QxTest::OutsideProgram cam, manage;
        std::unique_ptr<CEnvObj> env;

        // The manager is stopped here, before the members are destroyed, while the simulated
        // camera and the folders still exist. SIGINT asks it to end by itself, and it gets up to
        // 60 seconds for that.
        ~Recorder()
        {
            if (manage.Running())
            {
                kill(manage.Pid(), SIGINT);
                manage.Wait(60000);
            }
            // The environment variable and the instance belong to the whole test process, so they
            // are put back for the tests that follow.
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }

        // A separate method rather than a constructor, because the ASSERT macros return from the
        // function and need one of type void. The caller has to check for fatal failures, since
        // returning early does not end the test.
        void Start()
        {
            const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
            ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(""), {"Kiv_ManageSystemService", "Kiv_StreamingService",
                                                              "Kiv_DecoderService"}),
                      "");
            // Four seconds at 25 pictures a second make 100 pictures. A key picture every 25 lets
            // a decoder that joins late begin within a second, and without B-frames the pictures
            // arrive in display order.
            ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                                       "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
            const int port = QxTest::FreeTcpPort();
            QxTest::OutsideProgram::Options camOpt;
            camOpt.awaitReady = true;
            // With awaitReady set, a successful start returns the camera's port; the manager below
            // is started without it and returns 0.
            ASSERT_EQ(cam.Start((bin / "simcam").string(),
                                {"--port", std::to_string(port), "--video", work.Path("clip.h264"), "--codec", "h264"},
                                camOpt),
                      port);
            std::ofstream xml(QxInstance::ConfigDir() + "/system.xml");
            xml << "<root><System AutoLogin=\"0\"/><ServerSetup ServerAutoRun=\"0\"/><Device>";
            // Both devices point to the same port and stream, so one simulated camera serves two
            // device numbers, and switching between them can be tested.
            for (int d = 0; d < 2; ++d)
                xml << "<D00" << d << " DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" << port
                    << "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D00" << d << ">";
            xml << "</Device></root>";
            // Closing writes out the buffered text, so the manager finds the complete
            // configuration when it starts.
            xml.close();
            QxTest::OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
            opt.stderrFile = work.Path("manage.err");
            ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);
            env = std::make_unique<CEnvObj>();
            // The block is asked for with false, so the test does not create it itself and waits
            // for the one the manager makes.
            ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmSystem(false) != nullptr; }, 30000));
            ASSERT_TRUE(QxTest::Await(
                [&] {
                    for (int d = 0; d < 2; ++d)
                    {
                        CShmDev_QX *dev = env->m_F_p_GetShmDevInfo(d, false);
                        // A missing block, missing data or a channel number other than 0 all mean
                        // not ready yet, and the wait goes on. Both devices must be ready in the
                        // same round.
                        if (!dev || !dev->m_F_p_GetData() || dev->m_F_p_GetData()->nEnabledCh.Load() != 0)
                            return false;
                    }
                    return true;
                },
                30000))
                << QxTest::ReadFile(work.Path("manage.err"));
            // The login is written last, into the system block that the wait above has found.
            SetUser(*env, u"op", std::u16string(64, u'1'));
        }
    };
}

TEST(CameraView, PreviewsTheRecordersCamerasAndEndsTheDecoderJobOnClose)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!fs::exists(fs::path(QxTest::SelfExe()).parent_path() / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    // Declared before the view, so the view is destroyed first, while the services and the
    // environment it uses are still there.
    Recorder rec;
    ASSERT_NO_FATAL_FAILURE(rec.Start());
    CEnvObj &env = *rec.env;

    CWnd_CameraView view(&env);
    view.m_S_Create(0, nullptr, QStringLiteral("Camera 0"), 0, 0, env.m_F_p_GetSystemXML());
    // Only bit 0x02 is looked at, as real services run here and the test makes no claim about the
    // other bits.
    EXPECT_EQ(Viewer(env, 0) & 0x02, 0x02);
    // Decoded video: drawn, and grabbed pixels change from one draw to a later one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.m_F_n_GetStatus() == 2 && view.m_F_n_DrawnCount() > 0; }, 90000))
        << "status " << view.m_F_n_GetStatus() << "\n" << QxTest::ReadFile(rec.work.Path("manage.err"));
    EXPECT_EQ(view.m_F_p_StatusImage(), nullptr);
    // The test never calls m_S_DrawView() here. qWaitFor keeps the event loop running, and the
    // view has to draw by itself.
    const QImage first = QxTest::Grab(&view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QxTest::Grab(&view) != first; }, 15000)) << "the picture moves";
    int colours = 0;
    {
        const QImage shot = QxTest::Grab(&view);
        QSet<QRgb> seen;
        // Every fifth pixel in both directions is enough: a grab of 320 x 240 gives 64 x 48 = 3072
        // samples.
        for (int y = 0; y < shot.height(); y += 5)
            for (int x = 0; x < shot.width(); x += 5)
                seen.insert(QxTest::ColourAt(shot, x, y));
        colours = int(seen.size());
    }
    EXPECT_GT(colours, 20) << "video, not a status picture";

    // Switching to device 1 moves the request.
    view.m_S_SetViewDev(1, QStringLiteral("Camera 1"));
    EXPECT_EQ(Viewer(env, 0) & 0x02, 0);
    EXPECT_EQ(Viewer(env, 1) & 0x02, 0x02);
    // The counter runs on across a device change, so its value is noted first. The wait then needs
    // at least four more pictures, which those of device 0 drawn earlier cannot supply.
    const uint64_t drawn = view.m_F_n_DrawnCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.m_F_n_GetStatus() == 2 && view.m_F_n_DrawnCount() > drawn + 3; },
                                60000));

    // Closing ends the request; the decoder retires the job and resets its picture block.
    std::unique_ptr<CShmDecVideo_QX> blk(env.m_F_p_NewShmDecVideo(1, 0, 1, false));
    // The picture block is opened before the close and only if it exists, so the test can watch it
    // being reset through its own handle.
    ASSERT_TRUE(blk && blk->m_F_p_GetReadData());
    // The time must be set now; otherwise the zero awaited below could have been there from the
    // start and would prove nothing.
    ASSERT_NE(blk->m_F_p_GetReadData()->nTm.Load(), 0u);
    view.close();
    // The view takes its request back during close(), so this is checked at once. The decoder runs
    // in another process and notices later, hence the wait of up to 20 seconds below.
    EXPECT_EQ(Viewer(env, 1) & 0x02, 0);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(QxTest::Await(
        [&] {
            // Time and width must both be zero, so a block of which only one has been cleared so
            // far does not end the wait.
            const stDef_VideoDecInfo *p = blk->m_F_p_GetReadData();
            return p->nTm.Load() == 0 && p->bmih.biWidth == 0;
        },
        20000));
    std::printf("[ info ] picture block of device 1 reset %lld ms after the close\n", (long long)t.elapsed());
}
