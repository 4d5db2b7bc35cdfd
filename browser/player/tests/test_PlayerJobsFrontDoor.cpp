/*
 * Checks two jobs of the player window, conversion to AVI and backup, against a recorder front
 * door that serves a recorded clip. SetUp records the clip first, opens the door on that disk and
 * then gives the window the door's HTTP port and a login. Each test starts one job by a method
 * call and judges it by the files left in the out folder and by the signals caught in spies.
 */
#include "browser/player/CMainWnd_PB.h"

#include "browser/player/tests/PlayerClip.h"
#include "browser/remoteplayback/tests/ExportFrontDoor.h"
#include "global/env/CEnvObj.h"

#include <QDirIterator>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace PlayerJobFrontDoorTests
{
using namespace PlayerClips;
using nsPlayerOcx::CMainWnd_PB;
using nsPlayerOcx::stDef_SheetResult;

// The front door of a temporary instance with the clip recorded on channels 0, 1 and 2, and a
// window logged in as "viewer" (Playback on those three).
class PlayerJobsFrontDoor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QxTest::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(MakeClip(dir, clip));
        const std::string disk = dir.Path("disk");
        std::filesystem::create_directories(disk);
        for (int ch : {0, 1, 2})
            ASSERT_TRUE(RecordClip(disk, ch, clip));
        std::string why;
        ASSERT_TRUE(door.Open(disk, why)) << why;
        // The backup test looks for its files under NVR_4242, which is this host name and this id
        // joined by an underscore.
        env.m_S_SetHostName(QStringLiteral("NVR"));
        env.m_S_SetQorvID(4242);
        wnd = new CMainWnd_PB(&env);
        wnd->m_S_SetRecorder(QStringLiteral("127.0.0.1"), door.http);
        wnd->m_S_SetCredentials(QStringLiteral("viewer"), QStringLiteral("s3cret"));
    }
    // wnd is still null when SetUp skipped or failed early, and deleting null does nothing. The
    // window was given the address of env, so it goes here, before the fixture's members are
    // destroyed.
    void TearDown() override { delete wnd.data(); }

    QxTest::TempDir dir, out;
    Clip clip;
    ExportTests::FrontDoor door;
    CEnvObj env;
    QPointer<CMainWnd_PB> wnd;
};

TEST_F(PlayerJobsFrontDoor, ThePageConvertsTwoChannelsOnThePc)
{
    QSignalSpy state(wnd.data(), &CMainWnd_PB::Event_State);
    QSignalSpy progress(wnd.data(), &CMainWnd_PB::Event_Progress);
    const QString folder = QString::fromStdString(out.Path());
    EXPECT_EQ(wnd->m_F_n_ConvertToAvi(QStringLiteral("0,2"), kT0 - 1000, kT0 + 13000, false, folder), 1);
    QStringList avi = QDir(folder).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
    ASSERT_EQ(avi.size(), 2) << QDir(folder).entryList(QDir::Files).join(',').toStdString();
    // File names count channels from 1, so channel 0 gives CH001 and channel 2 gives CH003; the
    // sort by name fixes which comes first.
    EXPECT_TRUE(avi[0].startsWith(QStringLiteral("CH001")));
    EXPECT_TRUE(avi[1].startsWith(QStringLiteral("CH003")));
    for (const QString &f : avi)
        EXPECT_EQ(QxTest::ShellOutput("ffprobe -v error -select_streams v -show_entries stream=width -of csv=p=0 '" +
                                      (folder + QLatin1Char('/') + f).toStdString() + "'"),
                  "320\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isEmpty() && state.last() == QVariantList({2, 4}); }, 5000));
    EXPECT_FALSE(progress.isEmpty()) << "the exporter's progress reaches the page";
}

TEST_F(PlayerJobsFrontDoor, ABackupOfThreeChannelsCopiesEachOnItsOwn)
{
    const QString folder = QString::fromStdString(out.Path());
    int sheets = 0;
    // The callback takes the place of a dialog: it fills in channels, time range and folder and
    // returns true to go ahead.
    wnd->m_S_SetJobSheet([&](CMainWnd_PB *, int mode, const QString &caption, stDef_SheetResult &r) {
        ++sheets;
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(caption, QStringLiteral("Backup"));
        r.byCameras[0] = r.byCameras[1] = r.byCameras[2] = 1;
        r.nStart = kT0 - 1000;
        r.nEnd = kT0 + 13000;
        r.sSavePath = folder;
        return true;
    });
    QSignalSpy state(wnd.data(), &CMainWnd_PB::Event_State);
    wnd->m_S_BackupBySheet();
    EXPECT_EQ(sheets, 1);
    const QString root = folder + QStringLiteral("/NVR_4242");
    ASSERT_TRUE(QDir(root).exists());
    // A channel may leave several image files; the set keeps its number once. The numbers here
    // count from 0, unlike those in the AVI names.
    std::set<QString> channels;
    QDirIterator it(root, {QStringLiteral("*.img")}, QDir::Files, QDirIterator::Subdirectories);
    const QRegularExpression vch(QStringLiteral("VCH(\\d{3})"));
    while (it.hasNext())
    {
        const auto m = vch.match(it.next());
        if (m.hasMatch())
            channels.insert(m.captured(1));
    }
    EXPECT_EQ(channels, (std::set<QString>{QStringLiteral("000"), QStringLiteral("001"), QStringLiteral("002")}));
    // Lets queued work run first, so that a late signal would still be caught.
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.isEmpty()) << "a backup fires no event";
}
}
