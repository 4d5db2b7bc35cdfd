/*
 * Shows a menu supplied as data, from a tray icon where the desktop has a tray and from a small
 * window with a button otherwise. Each popup asks vm_fnMenu for the current entries and builds a
 * new QMenu from them; a chosen entry's id goes back through vm_fnCommand by way of the event
 * queue. Pictures are looked up by file name in a map, which has to be loaded before the icon or
 * window is first created if they are to carry the logo.
 */
#include "services/managesystem/tray/CTrayMenuUi.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>

CTrayMenuUi::CTrayMenuUi(MenuFn vl_fnMenu, CommandFn vl_fnCommand)
    : vm_fnMenu(std::move(vl_fnMenu)), vm_fnCommand(std::move(vl_fnCommand))
{
}

CTrayMenuUi::~CTrayMenuUi() = default;

void CTrayMenuUi::m_S_LoadPictures(const QString &vl_sSkinFolder)
{
    // A file that fails to load stays out of the map; the menu entry then simply has no icon.
    vm_mapPicture.clear();
    for (const char *f : vs_arrPicture)
    {
        QImage img;
        if (img.load(vl_sSkinFolder + QString::fromLatin1(f)))
            vm_mapPicture.insert(QString::fromLatin1(f), img);
    }
}

void CTrayMenuUi::m_S_Fill(QMenu *pl_pMenu, const std::vector<CTrayMenu::stDef_Item> &vl_items)
{
    for (const CTrayMenu::stDef_Item &it : vl_items)
    {
        if (it.bSeparator)
        {
            pl_pMenu->addSeparator();
            continue;
        }
        QAction *a = nullptr;
        if (!it.arrSub.empty())
        {
            QMenu *sub = pl_pMenu->addMenu(it.sText);
            m_S_Fill(sub, it.arrSub);
            // The submenu's own action carries no id, but still gets the enabled state and picture
            // below.
            a = sub->menuAction();
        }
        else
        {
            a = pl_pMenu->addAction(it.sText);
            a->setData(it.nId);
        }
        a->setEnabled(it.bEnabled);
        const auto pic = vm_mapPicture.constFind(it.sPicture);
        if (pic != vm_mapPicture.constEnd())
            a->setIcon(QIcon(QPixmap::fromImage(*pic)));
    }
}

QMenu *CTrayMenuUi::m_F_p_BuildMenu()
{
    // Replaces and deletes the previous menu; the returned pointer stays owned here and is valid
    // until the next build.
    vm_pMenu = std::make_unique<QMenu>();
    m_S_Fill(vm_pMenu.get(), vm_fnMenu ? vm_fnMenu() : std::vector<CTrayMenu::stDef_Item>{});
    connect(vm_pMenu.get(), &QMenu::triggered, this, [this](QAction *a) {
        // Entries without data, such as a submenu's action, read as 0 and are dropped.
        const int id = a->data().toInt();
        if (id <= 0)
            return;
        // Queued so that the command runs after the menu's signal handler has returned; a command
        // that builds a new menu would otherwise delete the one still emitting.
        QMetaObject::invokeMethod(this, [this, id] {
            if (vm_fnCommand)
                vm_fnCommand(id);
        }, Qt::QueuedConnection);
    });
    return vm_pMenu.get();
}

void CTrayMenuUi::m_S_Popup(const QPoint &vl_pt) { m_F_p_BuildMenu()->popup(vl_pt); }

void CTrayMenuUi::m_S_Add(bool vl_bTray)
{
    if (vl_bTray && QSystemTrayIcon::isSystemTrayAvailable())
    {
        if (!vm_pIcon)
        {
            QPixmap pix(16, 16);
            pix.fill(Qt::transparent);
            const auto logo = vm_mapPicture.constFind(QStringLiteral("Logo_16.png"));
            QIcon icon = logo != vm_mapPicture.constEnd() ? QIcon(QPixmap::fromImage(*logo))
                                                          : qApp->style()->standardIcon(QStyle::SP_ComputerIcon);
            vm_pIcon = std::make_unique<QSystemTrayIcon>(icon);
            vm_pIcon->setToolTip(QStringLiteral("ManageSystemService"));
            connect(vm_pIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::Context)
                    m_S_Popup(QCursor::pos());
            });
        }
        // Removed and added again: a restarted desktop shell shows it once more.
        vm_pIcon->hide();
        vm_pIcon->show();
        return;
    }
    if (!vm_pWindow)
    {
        vm_pWindow = std::make_unique<QWidget>();
        vm_pWindow->setObjectName(QStringLiteral("ManageSystemTray"));
        vm_pWindow->setWindowTitle(QStringLiteral("ManageSystemService"));
        auto *lay = new QHBoxLayout(vm_pWindow.get());
        vm_pButton = new QPushButton(QStringLiteral("ManageSystemService"), vm_pWindow.get());
        const auto logo = vm_mapPicture.constFind(QStringLiteral("Logo_16.png"));
        if (logo != vm_mapPicture.constEnd())
            vm_pButton->setIcon(QIcon(QPixmap::fromImage(*logo)));
        lay->addWidget(vm_pButton);
        // Opens the menu at the button's lower left corner, on press rather than on release.
        connect(vm_pButton, &QPushButton::pressed, this,
                [this] { m_S_Popup(vm_pButton->mapToGlobal(QPoint(0, vm_pButton->height()))); });
        vm_pWindow->resize(240, 60);
    }
    vm_pWindow->show();
}

void CTrayMenuUi::m_S_Remove()
{
    // Hides without destroying, so a later m_S_Add shows the same icon or window again.
    if (vm_pMenu)
        vm_pMenu->close();
    if (vm_pIcon)
        vm_pIcon->hide();
    if (vm_pWindow)
        vm_pWindow->hide();
}
