// The system manager's menu window (the desktop without a tray) with its menu open, logged
// out and logged in with the console and the player running.
#include "gui/screens/QxScreens.h"
#include "services/managesystem/tray/CTrayMenuUi.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include <memory>

namespace ScreensTray
{
// Paints the forced window and its menu into one picture. The label carries only that picture,
// because ui owns both widgets and destroys them on return.
std::unique_ptr<QWidget> MakeTray(CTrayMenu::stDef_State vl_st)
{
    CTrayMenuUi ui([vl_st] { return CTrayMenu::s_F_v_Build(vl_st, [](const char *, const char *d) {
                       return QString::fromUtf8(d);
                   }); },
                   [](int) {});
    ui.m_S_Add(false);
    QWidget *wnd = ui.m_F_p_Window();
    QMenu *menu = ui.m_F_p_BuildMenu();
    // The menu was built but never popped up, so it needs its size set before it is grabbed.
    menu->adjustSize();
    const QPixmap top = wnd->grab();
    const QPixmap list = menu->grab();
    // The menu sits 12 pixels in and 2 below the window, hence 12 more in width and 4 in height: a
    // 100x30 window with an 80x50 menu gives 100x84.
    QPixmap all(std::max(top.width(), list.width() + 12), top.height() + list.height() + 4);
    all.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter dc(&all);
    dc.drawPixmap(0, 0, top);
    dc.drawPixmap(12, top.height() + 2, list);
    dc.end();
    auto label = std::make_unique<QLabel>();
    label->setPixmap(all);
    label->resize(all.size());
    label->show();
    return label;
}

// Initialising this constant registers the screens, with no call needed from elsewhere.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CTrayMenuUi", "window-logged-out", [](const QString &) { return MakeTray({}); });
    QxScreens::Add("CTrayMenuUi", "window-console-and-player",
                   [](const QString &) { return MakeTray({true, true, true, true}); });
    QxScreens::Add("CTrayMenuUi", "window-nothing-running",
                   [](const QString &) { return MakeTray({true, false, false, false}); });
    return true;
}();
} // namespace ScreensTray
