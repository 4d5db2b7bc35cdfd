/*
 * Runs the player's conversion jobs against a FakeRecorder and checks the requests it logged.
 * Window makes a player window aimed at the fake's port and replaces the job sheet with a function
 * that fills in the answers. The conversion call stays in its wait dialog until the job ends, so
 * Whenever sets up a timer first and acts on the dialog from inside. The last tests need no
 * recorder: they check refused arguments and the text helpers.
 */
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/PlayerJobs.h"

#include "browser/player/tests/FakeRecorder.h"
#include "global/env/CEnvObj.h"
#include "gui/dialogs/CDlgWait.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace PlayerJobTests
{
using namespace nsPlayerOcx;
using PlayerFakes::FakeRecorder;

CDlgWait *OpenWaitDlg()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<CDlgWait *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Runs vl_fn on the GUI thread every 50 ms (also inside modal loops) until it returns true.
void Whenever(std::function<bool()> vl_fn)
{
    // The calls go on until one returns true, so whatever vl_fn refers to must live that long.
    auto *t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [t, vl_fn] {
        if (vl_fn())
        {
            // The timer is inside its own signal here; deleting it at once would destroy the
            // running lambda, so deleteLater leaves it to the event loop.
            t->stop();
            t->deleteLater();
        }
    });
    t->start(50);
}

std::vector<std::string> Paths(FakeRecorder &rec, const std::string &prefix)
{
    std::vector<std::string> v;
    for (const auto &[p, t] : rec.Log())
        if (p.rfind(prefix, 0) == 0)
            v.push_back(p);
    return v;
}

struct Window
{
    explicit Window(int port)
    {
        wnd->m_S_SetRecorder(QStringLiteral("127.0.0.1"), port);
        wnd->m_S_SetCredentials(QStringLiteral("viewer"), QStringLiteral("pw"));
    }
    ~Window() { delete wnd.data(); }
    // The sheet as the user fills it: channels 2 and 4 (1 and 3), a recorder folder.
    void Sheet(const QString &disk, std::vector<int> chans = {1, 3})
    {
        wnd->m_S_SetJobSheet([disk, chans](CMainWnd_PB *, int mode, const QString &, stDef_SheetResult &r) {
            EXPECT_EQ(mode, 1);
            for (int c : chans)
                r.byCameras[c] = 1;
            // The 999 ms must be cut off, not rounded: the requests have to carry 1700000000 and
            // 1700000600.
            r.nStart = 1700000000999ULL;
            r.nEnd = 1700000600999ULL;
            r.sDiskPath = disk;
            return true;
        });
    }
    // env comes before wnd, which takes its address when it is built; the destructor deletes the
    // window while env still exists.
    CEnvObj env;
    QPointer<CMainWnd_PB> wnd = new CMainWnd_PB(&env);
};

TEST(PlayerJobs, RecorderConversionPollsEveryThirtyPassesAndCancelStopsThatChannelOnly)
{
    FakeRecorder rec({{"cgi-bin/Backup.cgi?action=ConverToAvi", "OK"},
                      {"cgi-bin/Backup.cgi?action=ChkConverStatus", "40"},
                      {"cgi-bin/Backup.cgi?action=StopConverAVI", ""}});
    Window w(rec.Port());
    w.Sheet(QStringLiteral("/mnt/usb disk/a&b"));
    QSignalSpy state(w.wnd.data(), &CMainWnd_PB::Event_State);
    bool cancelled = false;
    QString status;
    int progress = -1;
    // Nothing happens until the third poll is logged and the dialog shows a cancel button. The
    // text and value are read before the click, because the click may end the dialog.
    Whenever([&] {
        if (Paths(rec, "cgi-bin/Backup.cgi?action=ChkConverStatus").size() < 3)
            return false;
        CDlgWait *d = OpenWaitDlg();
        if (!d)
            return false;
        status = d->m_F_p_Text()->text();
        progress = d->m_F_p_Progress()->value();
        if (!d->m_F_p_Cancel())
            return false;
        QTest::mouseClick(d->m_F_p_Cancel(), Qt::LeftButton);
        cancelled = true;
        return true;
    });
    w.wnd->m_S_ConvertToAviBySheet();
    EXPECT_TRUE(cancelled);

    const auto log = rec.Log();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0].first, "cgi-bin/Backup.cgi?action=ConverToAvi&Dev=1&StartTm=1700000000&EndTm=1700000600&"
                            "Path=/mnt/usb%20disk/a%26b");
    std::vector<int64_t> polls;
    for (const auto &[p, t] : log)
        if (p == "cgi-bin/Backup.cgi?action=ChkConverStatus&Dev=1")
            polls.push_back(t);
    // Poll k follows k + 1 rounds of thirty passes of 100 ms after the conversion request was
    // answered; the recorder notes that request before it answers, so a late poll or a late
    // note only lengthens the span.
    ASSERT_GE(polls.size(), 3u);
    // Thirty passes of 100 ms make 3000 ms; 2900 per round leaves some slack. Poll 2, the third,
    // must come at least 8700 ms after the request.
    for (size_t k = 0; k < polls.size(); ++k)
        EXPECT_GE(polls[k] - log[0].second, int64_t(k + 1) * 2900) << "poll " << k;
    EXPECT_EQ(log.back().first, "cgi-bin/Backup.cgi?action=StopConverAVI&Dev=1");
    EXPECT_TRUE(Paths(rec, "cgi-bin/Backup.cgi?action=ConverToAvi&Dev=3").empty()) << "no further channel";
    EXPECT_EQ(status, QStringLiteral("C02 Converting. Please wait."));
    EXPECT_EQ(progress, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isEmpty(); }, 5000));
    EXPECT_EQ(state.last(), QVariantList({2, 4}));
}

TEST(PlayerJobs, RecorderConversionEndsAChannelAtOneHundredAndSkipsRefusedChannels)
{
    // Index 5 has no entry, so the fake answers 404 for it, while index 3 gets a 200 with an error
    // text; both must count as no conversion.
    FakeRecorder rec({{"cgi-bin/Backup.cgi?action=ConverToAvi&Dev=1", "OK"},
                      {"cgi-bin/Backup.cgi?action=ConverToAvi&Dev=3", "ERROR busy"},
                      {"cgi-bin/Backup.cgi?action=ChkConverStatus", "100"}});
    Window w(rec.Port());
    w.Sheet(QStringLiteral("/mnt/d0"), {1, 3, 5});
    QSignalSpy state(w.wnd.data(), &CMainWnd_PB::Event_State);
    w.wnd->m_S_ConvertToAviBySheet();
    std::vector<std::string> paths;
    for (const auto &[p, t] : rec.Log())
        paths.push_back(p);
    // Index 1 needs a single poll, as the first answer is already 100. Indexes 3 and 5 have no
    // poll line, and no stop is sent, since nothing was cancelled.
    const std::vector<std::string> want = {
        "cgi-bin/Backup.cgi?action=ConverToAvi&Dev=1&StartTm=1700000000&EndTm=1700000600&Path=/mnt/d0",
        "cgi-bin/Backup.cgi?action=ChkConverStatus&Dev=1",
        "cgi-bin/Backup.cgi?action=ConverToAvi&Dev=3&StartTm=1700000000&EndTm=1700000600&Path=/mnt/d0",
        "cgi-bin/Backup.cgi?action=ConverToAvi&Dev=5&StartTm=1700000000&EndTm=1700000600&Path=/mnt/d0"};
    EXPECT_EQ(paths, want) << "100 ends channel 2; a refusal and a missing answer skip theirs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isEmpty(); }, 5000));
    EXPECT_EQ(state.last(), QVariantList({2, 4}));
}

TEST(PlayerJobs, ThePageMethodChecksItsArguments)
{
    // No fake is started here; each call has to give 0 for its arguments alone: no folder, no
    // channel, no start, no end.
    Window w(1);
    EXPECT_EQ(w.wnd->m_F_n_ConvertToAvi(QStringLiteral("1"), 1000, 2000, false, QString()), 0);
    EXPECT_EQ(w.wnd->m_F_n_ConvertToAvi(QString(), 1000, 2000, false, QStringLiteral("/tmp")), 0);
    EXPECT_EQ(w.wnd->m_F_n_ConvertToAvi(QStringLiteral("1"), 0, 2000, false, QStringLiteral("/tmp")), 0);
    EXPECT_EQ(w.wnd->m_F_n_ConvertToAvi(QStringLiteral("1"), 1000, 0, false, QStringLiteral("/tmp")), 0);
    w.wnd->m_S_SetMayWrite([](const QString &) { return false; });
    EXPECT_EQ(w.wnd->m_F_n_ConvertToAvi(QStringLiteral("1"), 1000, 2000, false, QStringLiteral("/tmp")), 0);
}

TEST(PlayerJobs, RequestTextsAndMasks)
{
    // 1999 ms becomes second 1 and 5000 ms second 5. The colon and backslash are encoded too,
    // while the slashes of the paths in the tests above stay as they are.
    EXPECT_EQ(PlayerJobs::s_F_s_ConvertRequest(63, 1999, 5000, QStringLiteral("C:\\x y?&=#")),
              QStringLiteral("cgi-bin/Backup.cgi?action=ConverToAvi&Dev=63&StartTm=1&EndTm=5&Path=C%3A%5Cx%20y%3F%26%3D%23"));
    EXPECT_EQ(PlayerJobs::s_F_s_BackupName(QStringLiteral("NVR"), 123456789012ULL), QStringLiteral("NVR_123456789012"));
    // 64 channel characters and the closing zero; channel index 2 sets the third character.
    char mask[65];
    PlayerJobs::s_S_OneChannelMask(2, mask);
    EXPECT_EQ(std::string(mask), "001" + std::string(61, '0'));
}
}
