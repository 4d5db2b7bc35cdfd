// The drivers' wait dialog: its progress steps, its end on the caller's flag, the keys and
// close box it ignores, and one piece of work run behind it.

#include "CamUiTestKit.h"

#include "camdrivers/ui/CDlg_WaitForFinish.h"

#include "base/CStdThread.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace WaitForFinishTests
{
    // m_S_OnTimer is called directly, so the steps need neither an event loop nor real time. After
    // 100 the next value is 0, not 10, which makes a full round eleven ticks.
    TEST(WaitForFinish, ProgressStepsByTenAndWrapsPastHundred)
    {
        std::atomic<bool> done{false};
        CDlg_WaitForFinish dlg(QStringLiteral("Information"), QStringLiteral("Wait"), &done);
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Information");
        const int expected[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10};
        for (int v : expected)
        {
            dlg.m_S_OnTimer();
            EXPECT_EQ(dlg.m_F_n_Progress(), v);
            EXPECT_EQ(dlg.m_F_p_Progress()->value(), v);
        }
    }

    // Setting the flag does not close the dialog by itself; the next tick reads it. The tick
    // before that shows that an unset flag leaves the dialog open.
    TEST(WaitForFinish, FirstTickAfterTheFlagEndsItWithOk)
    {
        std::atomic<bool> done{false};
        CDlg_WaitForFinish dlg(QString(), QString(), &done);
        dlg.show();
        dlg.m_S_OnTimer();
        EXPECT_TRUE(dlg.isVisible());
        done = true;
        dlg.m_S_OnTimer();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }

    TEST(WaitForFinish, EnterAndEscapeAreSwallowedCloseBoxOnlyWithAFlag)
    {
        for (bool flag : {false, true})
        {
            SCOPED_TRACE(flag);
            std::atomic<bool> done{false};
            // Without a flag the pointer is null, the case in which the close box has to be
            // ignored as well.
            CDlg_WaitForFinish dlg(QString(), QString(), flag ? &done : nullptr);
            dlg.show();
            QTest::keyClick(&dlg, Qt::Key_Return);
            QTest::keyClick(&dlg, Qt::Key_Escape);
            EXPECT_TRUE(dlg.isVisible());
            dlg.close(); // the close box
            // With a flag close() hides the dialog and gives Rejected; without one it stays
            // visible.
            EXPECT_EQ(dlg.isVisible(), !flag);
            if (flag)
            {
                EXPECT_EQ(dlg.result(), QDialog::Rejected);
            }
        }
    }

    TEST(WaitForFinish, ModalRunEndsOnceAWorkerSetsTheFlag)
    {
        std::atomic<bool> done{false};
        std::atomic<bool> opened{false};
        std::thread worker([&]() {
            // The flag is set by another thread while the dialog runs.
            while (!opened)
                std::this_thread::yield();
            done = true;
        });
        // A zero timer fires once an event loop runs, here the dialog's own. The worker spins
        // until then, so the flag cannot be set before the dialog is running.
        QTimer::singleShot(0, [&]() { opened = true; });
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(gDlg_S_WaitForFinish(QStringLiteral("Information"), QStringLiteral("Wait"), &done, nullptr), 1);
        // Joined before the two flags go out of scope; destroying a std::thread that is still
        // joinable would end the program.
        worker.join();
        // For the record, not a limit: the dialog looks at the flag every 500 ms.
        std::printf("wait dialog closed %lld ms after opening with the flag set at once\n",
                    static_cast<long long>(clock.elapsed()));
    }

    TEST(WaitForFinish, WorkRunsOnceOnTheWorkerBehindTheDialog)
    {
        CStdThread worker;
        std::atomic<int> runs{0};
        std::thread::id where;
        // The work captures locals by reference, and they are read as soon as the call returns, so
        // the call has to last until the work is done.
        EXPECT_TRUE(gDlg_F_b_RunWithWait(worker, QStringLiteral("Information"), QStringLiteral("Wait"), [&]() {
            ++runs;
            where = std::this_thread::get_id();
        }));
        EXPECT_EQ(runs.load(), 1);
        EXPECT_NE(where, std::this_thread::get_id());
        // The helper leaves the thread object closed again, not merely idle.
        EXPECT_FALSE(worker.m_F_b_IsCreate());
    }

    TEST(WaitForFinish, NotShownOffTheGuiThread)
    {
        // The flag is already set and result starts at -1, so the 0 below must come from the call
        // itself and does not mean that it waited.
        std::atomic<bool> done{true};
        int result = -1;
        std::thread other([&]() { result = gDlg_S_WaitForFinish(QString(), QString(), &done, nullptr); });
        other.join();
        EXPECT_EQ(result, 0);
    }
}
