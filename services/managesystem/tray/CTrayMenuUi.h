#pragma once

#include "services/managesystem/CTrayMenu.h"

#include <QImage>
#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QPushButton;
class QSystemTrayIcon;

// Shows the system manager's tray menu: a tray icon where the desktop has a tray, else a
// small window titled "ManageSystemService" whose button opens the same menu. The menu is
// built from fnMenu at every opening; a chosen entry goes to fnCommand after the menu closed.
class CTrayMenuUi : public QObject
{
public:
    using MenuFn = std::function<std::vector<CTrayMenu::stDef_Item>()>;
    using CommandFn = std::function<void(int vl_nId)>;

    static constexpr const char *vs_arrPicture[6] = {"Logo_16.png",        "power_start_menu_16.png",
                                                     "player_menu_16.png", "restore_menu_16.png",
                                                     "exit_menus_16.png",  "login_menu_16.png"};

    CTrayMenuUi(MenuFn vl_fnMenu, CommandFn vl_fnCommand);
    ~CTrayMenuUi() override;

    // The six pictures of the skin folder; a missing one leaves its entries without.
    void m_S_LoadPictures(const QString &vl_sSkinFolder);
    // Shows the icon (removed and added again when it shows) or the stand-in window.
    // vl_bTray: use the tray when it exists (tests force the window with false).
    void m_S_Add(bool vl_bTray = true);
    void m_S_Remove();

    // The menu as it is now, owned here until the next build.
    QMenu *m_F_p_BuildMenu();
    QMenu *m_F_p_Menu() const { return vm_pMenu.get(); }
    QWidget *m_F_p_Window() const { return vm_pWindow.get(); }
    QPushButton *m_F_p_WindowButton() const { return vm_pButton; }
    QSystemTrayIcon *m_F_p_Icon() const { return vm_pIcon.get(); }
    int m_F_n_Pictures() const { return int(vm_mapPicture.size()); }

private:
    void m_S_Fill(QMenu *pl_pMenu, const std::vector<CTrayMenu::stDef_Item> &vl_items);
    void m_S_Popup(const QPoint &vl_pt);

    MenuFn vm_fnMenu;
    CommandFn vm_fnCommand;
    QMap<QString, QImage> vm_mapPicture;
    std::unique_ptr<QMenu> vm_pMenu;
    std::unique_ptr<QSystemTrayIcon> vm_pIcon;
    std::unique_ptr<QWidget> vm_pWindow;
    QPushButton *vm_pButton = nullptr;
};
