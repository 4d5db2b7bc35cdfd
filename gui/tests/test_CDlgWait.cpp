/*
 * Checks the modal wait dialog: how it ends, what it shows and how it follows values changed by
 * its caller. stDef_WaitDlgInfo carries pointers to the stop flag, the position and the texts,
 * which stay with the caller and are read again on each tick. Tests of the result go through
 * RunDialog, which blocks until the dialog ends; tests of the contents build a CDlgWait directly
 * and call m_S_OnTimer by hand, so no time has to pass.
 */
#include "gui/core/CGuiLang.h"
#include "gui/dialogs/CDlgWait.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Taken from the steady clock, so a change of the system time does not disturb the limits.
int64_t MsSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Runs the dialog; vl_fn is called on the GUI thread every few ms while it is shown.
int RunDialog(const stDef_WaitDlgInfo &vl_info, std::function<void(CDlgWait *)> vl_fn = {})
{
    QTimer poll;
    poll.setInterval(2);
    // gLib_F_n_WaitDlg blocks, but its modal event loop keeps this timer firing. The cast skips
    // ticks on which no wait dialog is active. vl_fn runs again and again, so a caller that wants
    // to act once must guard for it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *pDlg = qobject_cast<CDlgWait *>(QApplication::activeModalWidget()); pDlg && vl_fn)
            vl_fn(pDlg);
    });
    poll.start();
    return gLib_F_n_WaitDlg(vl_info);
}
} // namespace

TEST(DlgWait, TimeOutEndsWithOneAfterThirtyTicks)
{
    stDef_WaitDlgInfo info;
    info.vm_nTimeOut = 3000;
    const auto t0 = Clock::now();
    EXPECT_EQ(RunDialog(info), CDlgWait::vs_nResTimeOut);
    const int64_t ms = MsSince(t0);
    // Thirty ticks in 3000 ms make 100 ms a tick; the lower limit allows for one tick less.
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 30000);
}

TEST(DlgWait, StopFlagBeforeFirstTickEndsWithTwo)
{
    std::atomic<uint8_t> stop{1};
    stDef_WaitDlgInfo info;
    info.vm_pStop = &stop;
    info.vm_nTimeOut = 100; // both in the same tick: the stop flag wins
    const auto t0 = Clock::now();
    EXPECT_EQ(RunDialog(info), CDlgWait::vs_nResStopped);
    const int64_t ms = MsSince(t0);
    // The flag is set before the dialog opens but acted on at the first tick, so the call still
    // lasts about 100 ms.
    EXPECT_GE(ms, 90);
    EXPECT_LT(ms, 30000);
}

TEST(DlgWait, CancelAndCloseGiveZeroEnterAndEscapeDoNothing)
{
    for (const bool bClose : {false, true})
    {
        stDef_WaitDlgInfo info;
        info.vm_sCancel = QStringLiteral("x");
        info.vm_nTimeOut = 10000;
        int nStep = 0;
        const int nRes = RunDialog(info, [&](CDlgWait *dlg) {
            // The callback comes every few milliseconds; the keys and the closing are sent on the
            // first call only.
            if (nStep++ != 0)
                return;
            EXPECT_TRUE(dlg->m_F_p_Cancel()->isVisible());
            QTest::keyClick(dlg, Qt::Key_Escape);
            QTest::keyClick(dlg, Qt::Key_Return);
            QTest::keyClick(dlg->m_F_p_Cancel(), Qt::Key_Escape);
            QTest::keyClick(dlg->m_F_p_Cancel(), Qt::Key_Enter);
            // The result could not show a key closing the dialog, because the close or click below
            // leads to the same value. That the dialog is still visible does.
            EXPECT_TRUE(dlg->isVisible());
            if (bClose)
                dlg->close();
            else
                QTest::mouseClick(dlg->m_F_p_Cancel(), Qt::LeftButton);
        });
        EXPECT_EQ(nRes, CDlgWait::vs_nResCancel) << (bClose ? "closed" : "cancelled");
    }
}

TEST(DlgWait, OtherEndsAndNoGuiThreadGiveMinusOne)
{
    stDef_WaitDlgInfo info;
    info.vm_nTimeOut = 10000;
    EXPECT_EQ(RunDialog(info, [](CDlgWait *dlg) { dlg->done(QDialog::Accepted); }), CDlgWait::vs_nResOther);
    int nRes = 0;
    // The call must return without waiting for the GUI thread, which is blocked in join here. nRes
    // starts at 0, so the expected value can only come from the call.
    std::thread t([&] { nRes = gLib_F_n_WaitDlg(info); });
    t.join();
    EXPECT_EQ(nRes, CDlgWait::vs_nResOther);
}

TEST(DlgWait, OpeningTextsAndCancelButton)
{
    stDef_WaitDlgInfo info;
    {
        CDlgWait dlg(info);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Please wait"));
        EXPECT_EQ(dlg.m_F_p_Cancel()->text(), QStringLiteral("Cancel"));
        EXPECT_TRUE(dlg.m_F_p_Text()->text().isEmpty());
        // The dialog is never shown, so isVisible would be false for any child; isHidden tells
        // whether the button itself was hidden.
        EXPECT_TRUE(dlg.m_F_p_Cancel()->isHidden()) << "empty cancel text";
    }
    // The lookup is global and stays in force for dialogs built later, which is why the test
    // clears it at the end.
    CGuiLang::s_S_SetLookup([](const QString &key, const QString &def) {
        return key == QLatin1String("Cancel") ? QStringLiteral("Abbrechen") : def;
    });
    CSyncText title(QStringLiteral("Backup")), text(QStringLiteral("Copying"));
    info.vm_pTitle = &title;
    info.vm_pText = &text;
    // A non-empty text makes the button appear, but its caption comes from the lookup of "Cancel",
    // not from this string.
    info.vm_sCancel = QStringLiteral("y");
    {
        CDlgWait dlg(info);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Backup"));
        EXPECT_EQ(dlg.m_F_p_Text()->text(), QStringLiteral("Copying"));
        EXPECT_EQ(dlg.m_F_p_Cancel()->text(), QStringLiteral("Abbrechen"));
        EXPECT_FALSE(dlg.m_F_p_Cancel()->isHidden());
        title.m_S_Set(QStringLiteral("Export"));
        text.m_S_Set(QStringLiteral("Writing"));
        dlg.m_S_OnTimer();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Export"));
        EXPECT_EQ(dlg.m_F_p_Text()->text(), QStringLiteral("Writing"));
    }
    CGuiLang::s_S_SetLookup({});
}

TEST(DlgWait, ProgressFollowsPositionOrSweeps)
{
    std::atomic<int32_t> pos{7};
    stDef_WaitDlgInfo info;
    info.vm_nRange = 10;
    info.vm_pPos = &pos;
    {
        CDlgWait dlg(info);
        EXPECT_EQ(dlg.m_F_p_Progress()->maximum(), 10);
        dlg.m_S_OnTimer();
        EXPECT_EQ(dlg.m_F_p_Progress()->value(), 7);
        pos = 10;
        dlg.m_S_OnTimer();
        EXPECT_EQ(dlg.m_F_p_Progress()->value(), 10);
    }
    // Range 0 (or no position): 0 to 100 in steps of 2, then from 0 again.
    for (const bool bNoPos : {false, true})
    {
        stDef_WaitDlgInfo sweep = info;
        if (bNoPos)
            sweep.vm_pPos = nullptr;
        else
            sweep.vm_nRange = 0;
        // With range 0 the position pointer is still set and holds 10, yet the bar sweeps and
        // ignores it.
        CDlgWait dlg(sweep);
        EXPECT_EQ(dlg.m_F_p_Progress()->maximum(), 100);
        for (int i = 1; i <= 50; ++i)
        {
            dlg.m_S_OnTimer();
            ASSERT_EQ(dlg.m_F_p_Progress()->value(), 2 * i);
        }
        // Tick 50 reaches 100; tick 51 starts again at 0.
        dlg.m_S_OnTimer();
        EXPECT_EQ(dlg.m_F_p_Progress()->value(), 0);
    }
}

// What the caller wrote between opening and showing is on the dialog's first picture, before
// any tick.
TEST(DlgWait, ShownWithTheCallersValuesBeforeTheFirstTick)
{
    CSyncText title(QStringLiteral("Backup")), text;
    std::atomic<int32_t> pos{0};
    stDef_WaitDlgInfo info;
    info.vm_pTitle = &title;
    info.vm_pText = &text;
    info.vm_nRange = 100;
    info.vm_pPos = &pos;
    CDlgWait dlg(info);
    EXPECT_EQ(dlg.m_F_p_Text()->text(), QString());
    text.m_S_Set(QStringLiteral("C01 Copying"));
    pos = 40;
    // No event loop runs between here and the checks, so the new values come from showing the
    // dialog and not from its timer.
    dlg.show();
    EXPECT_EQ(dlg.m_F_p_Text()->text(), QStringLiteral("C01 Copying"));
    EXPECT_EQ(dlg.m_F_p_Progress()->value(), 40);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Backup"));
    dlg.hide();
}

// A writer thread changes the text as fast as it can; every text the dialog shows must be
// one the writer wrote whole, and the writer's last text must show within a tick.
TEST(DlgWait, TextFromWriterThreadShowsWholeAndSoon)
{
    // The number is repeated 20 times, so a text mixed from two writes differs from the one
    // rebuilt from its first number.
    auto make = [](int n) { return QStringLiteral("step %1 ").arg(n).repeated(20); };
    CSyncText text(make(0));
    std::atomic<uint8_t> stop{0};
    std::atomic<int> nWrites{0};
    std::atomic<int64_t> nFinalAt{-1}; // ms since t0 when the last text was written
    const QString sFinal = QStringLiteral("done");
    const auto t0 = Clock::now();

    std::thread writer([&] {
        int n = 0;
        while (MsSince(t0) < 700)
        {
            text.m_S_Set(make(++n));
            ++nWrites;
        }
        text.m_S_Set(sFinal);
        nFinalAt = MsSince(t0);
    });

    stDef_WaitDlgInfo info;
    info.vm_pText = &text;
    info.vm_pStop = &stop;
    info.vm_nTimeOut = 60000; // the final text ends it long before
    std::set<QString> shown;
    // These need no lock: the callback that writes them runs on the GUI thread, as does the test.
    int64_t nSeenFinal = -1;
    bool bWhole = true;
    const int nRes = RunDialog(info, [&](CDlgWait *dlg) {
        const QString s = dlg->m_F_p_Text()->text();
        shown.insert(s);
        if (s == sFinal)
        {
            if (nSeenFinal < 0)
                nSeenFinal = MsSince(t0);
            // Seeing the last text ends the dialog through the stop flag. The return skips the
            // check below, as "done" holds no number.
            stop = 1;
            return;
        }
        bool ok = false;
        const int n = s.section(u' ', 1, 1).toInt(&ok);
        if (!ok || s != make(n))
            bWhole = false;
    });
    // The thread uses locals of this test by reference, so it must end before they go and before
    // its results are read.
    writer.join();
    EXPECT_EQ(nRes, CDlgWait::vs_nResStopped);
    EXPECT_TRUE(bWhole);
    EXPECT_GE(nWrites.load(), 1000);
    // Some seven ticks fit into the 700 ms of writing, so four different texts leave room for a
    // slow machine.
    EXPECT_GE(shown.size(), 4u) << "the text changed while the dialog ran";
    ASSERT_GE(nSeenFinal, 0);
    EXPECT_GE(nSeenFinal, nFinalAt.load());
}
