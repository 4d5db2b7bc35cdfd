// States of the wait dialog.
#include "gui/dialogs/CDlgWait.h"
#include "gui/screens/QxScreens.h"

namespace
{
enum class WState
{
    TextAndCancel,
    NoCancel,
    Position,
    Sweep
};

// The caller's values stay with the state for the life of the program.
struct Values
{
    CSyncText title{QStringLiteral("Export to AVI")};
    CSyncText text{QStringLiteral("Converting 2026-12-17 01:00:00 to 01:10:00 of camera 3 ...")};
    std::atomic<uint8_t> stop{0};
    // With the range of 100 set in MakeWait this stands at 62 percent.
    std::atomic<int32_t> pos{62};
};

std::unique_ptr<QWidget> MakeWait(WState state)
{
    // info passes addresses of these members to a dialog that outlives this call, so a local
    // object would leave it with dangling pointers. All states share the one object: a value
    // changed through one dialog is seen by the next.
    static Values v;
    stDef_WaitDlgInfo info;
    info.vm_pText = &v.text;
    info.vm_pStop = &v.stop;
    if (state != WState::NoCancel)
        info.vm_sCancel = QStringLiteral("Cancel");
    // The other two states leave the title pointer at its default, which shows the dialog without
    // a caller's title.
    if (state == WState::TextAndCancel || state == WState::Position)
        info.vm_pTitle = &v.title;
    // The sweep state differs from this one by leaving range and position at their defaults.
    if (state == WState::Position)
    {
        info.vm_nRange = 100;
        info.vm_pPos = &v.pos;
    }
    auto pDlg = std::make_unique<CDlgWait>(info);
    // The timer handler is then called by hand, 17 times for the sweep and once otherwise, so the
    // picture does not have to wait for real time to pass.
    pDlg->show();
    // The timer's passes: the sweep a third of its way.
    for (int i = 0; i < (state == WState::Sweep ? 17 : 1); ++i)
        pDlg->m_S_OnTimer();
    return pDlg;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CDlgWait", "text-and-cancel", [](const QString &) { return MakeWait(WState::TextAndCancel); });
    QxScreens::Add("CDlgWait", "no-cancel", [](const QString &) { return MakeWait(WState::NoCancel); });
    QxScreens::Add("CDlgWait", "position", [](const QString &) { return MakeWait(WState::Position); });
    QxScreens::Add("CDlgWait", "endless-sweep", [](const QString &) { return MakeWait(WState::Sweep); });
    return true;
}();
} // namespace
