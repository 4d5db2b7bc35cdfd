// A live picture from the real chain: the simulated camera, the streaming and decoder
// services of a temporary instance, and the snapshot of the decoded block.
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/stDef_DevChIndex.h"
#include "platform/QxInstance.h"
#include "snapshot/Kvl_Snapshot.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

namespace SnapshotLiveTests
{
namespace fs = std::filesystem;

// Brings up the whole chain and takes it down again. Start uses ASSERT macros, which return from
// it at the first failure, so the destructor must cope with a chain that is only partly up. Its
// body runs before the members are destroyed, so the manager is stopped while the temporary
// folders still exist.
struct Chain
{
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    QxTest::OutsideProgram cam, manage;
    std::unique_ptr<CEnvObj> env;

    ~Chain()
    {
        // Start may have returned before the manager was launched, and then there is no process to
        // signal.
        if (manage.Running())
        {
            // SIGINT lets the manager end in its own way, and the bounded wait keeps a stuck one
            // from hanging the test run.
            kill(manage.Pid(), SIGINT);
            manage.Wait(60000);
        }
        // The environment belongs to the whole process, so a value left here would reach the tests
        // that run after this one.
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    // The system manager starts the log, streaming and decoder services for one camera
    // given by its RTSP address; the clip is a still picture, so every decoded picture is
    // the same.
    void Start()
    {
        const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
        ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(), {"Kiv_ManageSystemService", "Kiv_DatabaseService",
                                                        "Kiv_StreamingService", "Kiv_DecoderService"}),
                  "");
        // 25 pictures a second for 4 seconds make 100 pictures. The snapshot may catch any of them
        // while the reference is the first, so the low quantiser keeps them close to each other.
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i smptebars=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                                   "-qp 10 -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
        const int port = QxTest::FreeTcpPort();
        QxTest::OutsideProgram::Options camOpt;
        camOpt.awaitReady = true;
        // With awaitReady set, a good start returns the camera's port; the manager below is
        // started without it and returns 0.
        ASSERT_EQ(cam.Start((bin / "simcam").string(),
                            {"--port", std::to_string(port), "--video", work.Path("clip.h264"), "--codec", "h264"},
                            camOpt),
                  port)
            << cam.Failure();
        // The stream is a temporary that closes at the end of this statement, so the document is
        // complete on disk before the manager starts and reads it. Its RtspPort is what leads the
        // streaming service to the simulated camera.
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<root><ServerSetup ServerAutoRun=\"0\"/>"
            << "<Device><D000 DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" << port
            << "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D000></Device></root>";
        QxTest::OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
        opt.stderrFile = work.Path("manage.err");
        ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0) << manage.Failure();
        env = std::make_unique<CEnvObj>();
        // The table is missing until the services have made it. The test later uses this pointer
        // without a check and relies on this wait having succeeded.
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmDevChIndex(false) != nullptr; }, 30000))
            << QxTest::ReadFile(work.Path("manage.err"));
    }
};

// Copies row by row because QImage pads its scan lines to 4 bytes, so the result is tightly
// packed: byte i belongs to pixel i / 3, channel i % 3. Converting first gives both pictures the
// same byte order, whatever format they were loaded in.
std::vector<unsigned char> Rgb(const QImage &img)
{
    std::vector<unsigned char> out;
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    return out;
}
} // namespace SnapshotLiveTests

using namespace SnapshotLiveTests;

TEST(SnapshotLive, PicturesOfTheDecodedBlock)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!fs::exists(fs::path(QxTest::SelfExe()).parent_path() / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    Chain chain;
    // A failed ASSERT inside Start only leaves Start; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(chain.Start());

    // A console tile asks for the main stream; the decoder service fills its block. The
    // system manager clears the table while it loads the configuration, so the tile's bit
    // is set again until the picture is there.
    nsBase::stDef_DevChIndex *idx = chain.env->m_F_p_GetShmDevChIndex(false)->m_F_p_GetData();
    // Declared after chain, so it is destroyed first, while the environment object that made it
    // still exists.
    std::unique_ptr<CShmDecVideo_QX> block;
    ASSERT_TRUE(QxTest::Await(
        [&] {
            // Sets bit 0 only and keeps the bits of other viewers.
            if ((idx->req[0][0][0].byViewer.Load() & 1) == 0)
                idx->req[0][0][0].byViewer = BYTE(idx->req[0][0][0].byViewer.Load() | 1);
            // Tried again on each poll until the block can be read; from then on the same block is
            // kept and only its contents are looked at again.
            if (!block || !block->m_F_p_GetReadData())
                block.reset(chain.env->m_F_p_NewShmDecVideo(0, 0, 0, false));
            // A readable block is not enough: a time other than 0 and the clip's width show that a
            // picture of this camera has been put in it.
            return block && block->m_F_p_GetReadData() && block->m_F_p_GetReadData()->nTm.Load() != 0 &&
                   block->m_F_p_GetReadData()->bmih.biWidth == 320;
        },
        90000))
        << "viewer " << int(idx->req[0][0][0].byViewer.Load()) << " in service " << int(idx->req[0][0][0].byInService.Load())
        << " block " << (block && block->m_F_p_GetReadData() ? int(block->m_F_p_GetReadData()->bmih.biWidth) : -1) << "\n"
        << QxTest::ReadFile(chain.work.Path("manage.err"));

    QList<stDef_SnapshotChInfo> list;
    stDef_SnapshotChInfo ch;
    // This points straight into the decoder's block, so block must stay alive until both snapshots
    // are taken.
    ch.vm_pDecInfo = block->m_F_p_GetReadData();
    ch.vm_nDecSize = size_t(block->m_F_n_GetMemSize());
    ch.vm_nCh = 0;
    ch.vm_sTitle = QStringLiteral("Door");
    list.push_back(ch);
    stDef_SnapshotInfo info;
    info.vm_pChList = &list;

    QxTest::TempDir out;
    const QString folder = QString::fromStdString(out.Path());
    gLib_S_Snapshot(info, 0, folder);
    const QStringList jpg = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    ASSERT_EQ(jpg.size(), 1);
    // The time of a live picture is not known beforehand, so only its 17 digits are checked;
    // channel 0 appears as Cam001.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Cam001_Door_\\d{17}\\.jpg$")).match(jpg.front()).hasMatch())
        << jpg.front().toStdString();
    EXPECT_EQ(QImage(folder + QLatin1Char('/') + jpg.front()).size(), QSize(320, 240));
    RecordProperty("jpeg", jpg.front().toStdString());

    // PNG is lossless, so the pixel comparison uses this file; JPEG would add its own error, and
    // only its size is checked.
    gLib_S_Snapshot(info, 1, folder);
    const QStringList png = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_EQ(png.size(), 1);
    const QImage shot(folder + QLatin1Char('/') + png.front());
    ASSERT_EQ(shot.size(), QSize(320, 240));

    // The same picture decoded by ffmpeg.
    ASSERT_TRUE(QxTest::Ffmpeg("-i " + chain.work.Path("clip.h264") + " -frames:v 1 -sws_flags neighbor " +
                               chain.work.Path("ref.png")));
    const QImage ref(QString::fromStdString(chain.work.Path("ref.png")));
    ASSERT_EQ(ref.size(), QSize(320, 240));
    // Both sizes were asserted, so each array has 320 x 240 x 3 = 230400 bytes and one index
    // serves both.
    const std::vector<unsigned char> a = Rgb(shot), b = Rgb(ref);
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(int(a[i]) - int(b[i])) > worst)
        {
            // Only a larger difference replaces the old one, so at names the first byte with the
            // largest difference.
            worst = std::abs(int(a[i]) - int(b[i]));
            at = i;
        }
    RecordProperty("largest_difference", worst);
    // The message turns the byte index back into a place: 965 is pixel 321, that is 1,1, channel
    // 2.
    EXPECT_LE(worst, 3) << "pixel " << at / 3 % 320 << "," << at / 3 / 320 << " channel " << at % 3;
}
