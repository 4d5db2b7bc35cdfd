// States of the player's ePTZ dialog (a fisheye cell and a plain one) and of a job's wait
// dialog (running with its progress, and closing with the moving bar).
#include "browser/player/CDlgEPTZ.h"

#include "base/media/CDewarp.h"
#include "gui/dialogs/CDlgWait.h"
#include "gui/screens/QxScreens.h"

#include <atomic>

namespace PlayerJobScreens
{
    using namespace nsPlayerOcx;

    // Global because the dialogs hold pointers to them after EPtz has returned. g_fish is filled
    // at registration, g_plain stays zeroed for the disabled state.
    stDef_FishEye g_fish{}, g_plain{};

    // The record and the picture size are set before m_F_b_Create. The record is not copied here,
    // so screens built from the same one share it.
    std::unique_ptr<QWidget> EPtz(stDef_FishEye *pl_pFish)
    {
        auto dlg = std::make_unique<CDlgEPTZ>();
        dlg->vm_pFishEye = pl_pFish;
        dlg->vm_nPicWidth = dlg->vm_nPicHeight = 1080;
        dlg->m_F_b_Create();
        dlg->show();
        return dlg;
    }

    // The wait dialog gets the addresses of these texts and values, so they must outlive it.
    CSyncText g_title(QStringLiteral("Convert To Avi"));
    CSyncText g_text(QStringLiteral("C02 Converting. Please wait."));
    CSyncText g_closing(QStringLiteral("Close connect. Please wait."));
    std::atomic<uint8_t> g_done{0};
    std::atomic<int32_t> g_pos{40};

    // The running form has a Cancel text and a position, 40 of 100; the closing form has neither,
    // only a time limit of 60000.
    std::unique_ptr<QWidget> Wait(bool vl_bClosing)
    {
        stDef_WaitDlgInfo info;
        info.vm_pTitle = &g_title;
        info.vm_pText = vl_bClosing ? &g_closing : &g_text;
        info.vm_pStop = &g_done;
        if (vl_bClosing)
            info.vm_nTimeOut = 60000;
        else
        {
            info.vm_sCancel = QStringLiteral("Cancel");
            info.vm_nRange = 100;
            info.vm_pPos = &g_pos;
        }
        auto dlg = std::make_unique<CDlgWait>(info);
        dlg->show();
        // One timer step is made by hand, so the state does not depend on when the first tick
        // comes.
        dlg->m_S_OnTimer();
        return dlg;
    }

    // Globals of one file are set up from top to bottom, so the records and texts above are ready
    // here. The mode is set before the matrix is calculated because the call gets it only through
    // the record.
    const bool g_bAdded = [] {
        g_fish.vm_nMode = 6;
        CDewarp::s_S_CalculateMatrix(&g_fish, 0, 0, 0, 0);
        g_fish.vm_nSelWnd = 3;
        QxScreens::Add(QStringLiteral("CDlgEPTZ"), QStringLiteral("enabled-4R"), [](const QString &) { return EPtz(&g_fish); });
        QxScreens::Add(QStringLiteral("CDlgEPTZ"), QStringLiteral("disabled"), [](const QString &) { return EPtz(&g_plain); });
        QxScreens::Add(QStringLiteral("PlayerJobWait"), QStringLiteral("running"), [](const QString &) { return Wait(false); });
        QxScreens::Add(QStringLiteral("PlayerJobWait"), QStringLiteral("closing"), [](const QString &) { return Wait(true); });
        return true;
    }();
}
