/*
 * Checks how pictures held in the playback slots become snapshots. The tests fill slot buffers of
 * a CEnvObj by hand and say through an array which channel each slot plays. From these,
 * PlayerSnapshot builds a list of entries, either for channels named in a string or for the cells
 * a grid shows. gLib_S_Snapshot writes such a list to a temporary folder, where names, formats and
 * sizes are read back. The last test calls the window's own snapshot method and looks at its 0 or
 * 1 result.
 */
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivManager_PB.h"
#include "browser/player/PlayerPictures.h"
#include "browser/player/PlayerSnapshot.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "snapshot/Kvl_Snapshot.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace PlayerSnapshotTests
{
using namespace nsPlayerOcx;

// A flat grey picture of 64 x 48 in a slot's buffer at a time.
void Picture(CEnvObj &env, unsigned slot, uint64_t tm)
{
    auto *rec = env.m_F_p_GetPlaybackDecVideo(slot, true)->m_F_p_GetWriteData();
    rec->bmih.biSize = 40;
    rec->bmih.biWidth = 64;
    rec->bmih.biHeight = 48;
    rec->bmih.biPlanes = 1;
    rec->bmih.biBitCount = 12;
    rec->bmih.biCompression = 0x32315659u;
    // Twelve bits per pixel make 64 * 48 * 3 / 2 = 4608 bytes: 3072 of brightness and 768 for each
    // of the two colour planes. With every byte at 128 the picture is grey.
    rec->bmih.biSizeImage = 64 * 48 * 3 / 2;
    std::memset(rec->byPicture, 128, 64 * 48 * 3 / 2);
    // The time is stored last, once header and pixels are complete.
    rec->nTm.Store(tm);
}

// Lists plain files only, so an empty result means that nothing was written, and sorts them by
// name to keep the order fixed.
QStringList Files(const std::string &dir)
{
    return QDir(QString::fromStdString(dir)).entryList(QDir::Files, QDir::Name);
}

// A slot holding -1 plays no channel. The constructor sets all sixteen, so a test names only the
// slots it uses.
struct Slots
{
    Slots()
    {
        for (auto &s : ch)
            s.store(-1);
    }
    std::atomic<int> ch[16];
};

TEST(PlayerSnapshot, ThePageSnapshotWritesOneFilePerPlayingListedChannel)
{
    CEnvObj env;
    // A zeroed zone has no offset from UTC, so the time in the file names does not depend on the
    // machine's own zone.
    TIME_ZONE_INFORMATION utc{};
    env.m_S_SetTimeZoneInfo(&utc);
    Slots s;
    s.ch[3] = 7;
    s.ch[5] = 9;
    Picture(env, 3, 1700000000123ULL);
    env.m_F_p_GetPlaybackDecVideo(5, true); // channel 9 plays, no picture yet

    // Types 0 and 1 give JPEG and PNG, while 2 and 5 both give BMP. Channel 4 is in no slot, so
    // "4,7" still leaves one file, and "4" alone leaves none.
    const struct
    {
        const char *cams;
        int type;
        const char *ext; // nullptr: nothing written
    } cases[] = {{"7", 0, ".jpg"}, {"7", 1, ".png"}, {"7", 5, ".bmp"}, {"9", 0, nullptr}, {"4,7", 2, ".bmp"}, {"4", 0, nullptr}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.cams) + " type " + std::to_string(c.type));
        // Each case gets its own folder, as the cases for channel 7 would otherwise find each
        // other's files.
        QxTest::TempDir dir;
        QList<stDef_SnapshotChInfo> list = PlayerSnapshot::s_F_l_ListedEntries(&env, s.ch, QString::fromLatin1(c.cams));
        stDef_SnapshotInfo info;
        info.vm_pZone = env.m_F_p_GetTimeZoneInfo();
        // The info only points at the list, so the list has to live until the snapshot call
        // returns.
        info.vm_pChList = &list;
        gLib_S_Snapshot(info, c.type, QString::fromStdString(dir.Path()));
        const QStringList files = Files(dir.Path());
        if (!c.ext)
        {
            EXPECT_TRUE(files.isEmpty()) << files.join(',').toStdString();
            continue;
        }
        ASSERT_EQ(files.size(), 1);
        // The name counts cameras from one, so channel 7 is Cam008. 1700000000123 ms is 2023-11-14
        // 22:13:20.123 UTC, written without separators.
        EXPECT_EQ(files[0], QStringLiteral("Cam008__20231114221320123") + QString::fromLatin1(c.ext));
        const QImage img(QString::fromStdString(dir.Path()) + QLatin1Char('/') + files[0]);
        EXPECT_EQ(img.size(), QSize(64, 48));
    }

    // A picture that is not the one of the play time is left out.
    env.m_F_p_GetPlaybackDecVideo(3, false)->m_F_p_GetWriteData()->byNotCurrent = 1;
    // Time and pixels are still those that gave files above, so the flag alone removes the entry.
    EXPECT_TRUE(PlayerSnapshot::s_F_l_ListedEntries(&env, s.ch, QStringLiteral("7")).isEmpty());
}

TEST(PlayerSnapshot, TheShownEntriesFollowTheLayoutsCellsInOrderWithTheirFisheyeRecords)
{
    CEnvObj env;
    Slots s;
    s.ch[0] = 5;
    s.ch[1] = 2;
    s.ch[2] = 11; // playing but not shown
    // The times 1000, 1001 and 1002 differ so that an entry's time tells which slot it came from.
    for (unsigned i = 0; i < 3; ++i)
        Picture(env, i, 1000 + i);
    s_S_SetPlayerPictures(&env);
    QWidget parent;
    parent.resize(320, 240);
    parent.show();
    auto *mgr = new CWndDivManager_PB(&env, s.ch);
    stDef_WndDivManagerInit init;
    init.pMainWnd = &parent;
    init.pParent = &parent;
    init.bRenderType = 1;
    ASSERT_TRUE(mgr->m_F_b_Init(init));
    CWndDivCtrl_PB *ctrl = mgr->m_F_p_MainPB();
    ctrl->m_S_SetLayout(1);
    // The cells reverse the slot order: channel 2 plays in slot 1 and channel 5 in slot 0. A -1
    // clears the cell, so nothing depends on what the grid put there at first.
    const int cells[4] = {2, 5, -1, -1};
    for (int c = 0; c < 4; ++c)
    {
        ctrl->m_S_SetFocusCell(c);
        ctrl->m_S_OnCommand(cells[c] >= 0 ? CWndDivCtrl_PB::emVal_CmdCamera + cells[c] : CWndDivCtrl_PB::emVal_CmdRemove);
    }
    const QList<stDef_SnapshotChInfo> list = PlayerSnapshot::s_F_l_ShownEntries(&env, s.ch, ctrl);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].vm_nCh, 2);
    EXPECT_EQ(list[1].vm_nCh, 5);
    // Addresses are compared: an entry refers to the control's own record for layout 1 and that
    // cell, not to a copy.
    EXPECT_EQ(list[0].vm_pFishEye, &ctrl->m_F_r_Fish(1, 0));
    EXPECT_EQ(list[1].vm_pFishEye, &ctrl->m_F_r_Fish(1, 1));
    EXPECT_EQ(list[0].vm_pDecInfo->nTm.Load(), 1001u) << "slot 1's picture";
    EXPECT_EQ(list[0].vm_pDecInfo->bmih.biWidth, 64);

    // Command 2501 on cell 1 opens the one-picture dialog, which the user closes.
    QString shown;
    // The command below returns only after its dialog closes, so a timer running in the dialog's
    // event loop has to find it and close it.
    auto *t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [&shown, t] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && QString::fromLatin1(w->metaObject()->className()) == QLatin1String("CSnapshotOne"))
            {
                // The added dot keeps the string from being null even if the title is empty, so
                // the later check depends only on the dialog having appeared.
                shown = w->windowTitle() + QLatin1Char('.');
                static_cast<QDialog *>(w)->reject();
                t->stop();
            }
    });
    t->start(50);
    ctrl->m_S_SetFocusCell(1);
    ctrl->m_S_OnCommand(CWndDivCtrl_PB::emVal_CmdSnapshot);
    delete t;
    EXPECT_FALSE(shown.isNull()) << "the dialog was shown";
    delete mgr;
}

TEST(PlayerSnapshot, ThePageMethodChecksItsArgumentsAndTheApprovedFolder)
{
    CEnvObj env;
    QPointer<CMainWnd_PB> wnd = new CMainWnd_PB(&env);
    QxTest::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    // Each of these three calls has one bad argument, an empty channel list, an empty folder or a
    // negative type, and is refused with 0.
    EXPECT_EQ(wnd->m_F_n_Snapshot(QString(), 0, folder), 0);
    EXPECT_EQ(wnd->m_F_n_Snapshot(QStringLiteral("1"), 0, QString()), 0);
    EXPECT_EQ(wnd->m_F_n_Snapshot(QStringLiteral("1"), -1, folder), 0);
    // Nothing plays: done, nothing saved.
    EXPECT_EQ(wnd->m_F_n_Snapshot(QStringLiteral("1"), 0, folder), 1);
    EXPECT_TRUE(Files(dir.Path()).isEmpty());

    QString asked;
    // The callback is asked even though no channel plays, and its refusal turns the 1 of the same
    // call above into 0. It receives a path inside the folder, not the bare folder.
    wnd->m_S_SetMayWrite([&](const QString &p) {
        asked = p;
        return false;
    });
    EXPECT_EQ(wnd->m_F_n_Snapshot(QStringLiteral("1"), 0, folder), 0) << "a folder the user did not approve";
    EXPECT_TRUE(asked.startsWith(folder + QLatin1Char('/')));
    wnd->m_S_SetMayWrite([](const QString &) { return true; });
    EXPECT_EQ(wnd->m_F_n_Snapshot(QStringLiteral("1"), 0, folder), 1);
    delete wnd.data();
}
}
