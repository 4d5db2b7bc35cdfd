// The host's process loads the live control's library before the control library; each
// library's classes must still run their own code there.
#include "gui/dialogs/CDlgWait.h"
#include "gui/dialogs/CSyncText.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace test_HostLibraries
{
    // The dialog call blocks until the dialog ends, so the check runs from a 10 ms timer served by
    // the dialog's own event loop. The stop flag is raised only after the text was seen.
    TEST(HostLibraries, TheControlLibrarysWaitDialogShowsItsTextAndEndsOnTheStopFlag)
    {
        std::atomic<uint8_t> stop{0};
        std::atomic<int32_t> pos{0};
        CSyncText title(QStringLiteral("Backup")), text(QStringLiteral("Copying"));
        stDef_WaitDlgInfo info;
        info.vm_pTitle = &title;
        info.vm_pText = &text;
        info.vm_pStop = &stop;
        info.vm_pPos = &pos;
        info.vm_nRange = 10;
        info.vm_nTimeOut = 60000;
        bool bSeen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // With no dialog up yet, or a modal window that is not this CDlgWait by its
            // meta-object, the cast gives null and the next tick tries again.
            auto *pDlg = qobject_cast<CDlgWait *>(QApplication::activeModalWidget());
            if (!pDlg)
                return;
            // Once true, bSeen stays true, whichever label held the text.
            for (const QLabel *label : pDlg->findChildren<QLabel *>())
                bSeen = bSeen || label->text() == QStringLiteral("Copying");
            if (bSeen)
                stop = 1;
        });
        poll.start();
        EXPECT_EQ(gLib_F_n_WaitDlg(info), CDlgWait::vs_nResStopped);
        EXPECT_TRUE(bSeen);
    }
}
