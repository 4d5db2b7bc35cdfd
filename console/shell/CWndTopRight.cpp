/*
 * Paints a dark strip whose child status bar is laid out by the same formula at construction and
 * on each resize, relays language and start calls to that child, and routes press, move and
 * release through ShellBarMouse with one shared pressed flag.
 */
#include "console/shell/CWndTopRight.h"

#include "console/shell/CMainWnd.h"
#include "console/shell/CWndStatusBar.h"
#include "console/shell/ShellBarMouse.h"

#include <QMouseEvent>

CWndTopRight::CWndTopRight(CMainWnd *pl_pOwner, CEnvObj *pl_pEnv) : QWidget(pl_pOwner), vm_pOwner(pl_pOwner)
{
    setObjectName(QStringLiteral("WndTopRight"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    setPalette(pal);
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // dark background set above would not show.
    setAutoFillBackground(true);
    vm_pStatusBar = new CWndStatusBar(this, pl_pEnv);
    vm_pStatusBar->setGeometry(0, 3, width(), std::max(0, height() - 7));
}

CWndTopRight::~CWndTopRight() = default;

void CWndTopRight::m_S_ReloadLanguage()
{
    if (vm_pStatusBar)
        vm_pStatusBar->m_S_ReloadLanguage();
}

void CWndTopRight::m_S_StartStatus()
{
    if (vm_pStatusBar)
        vm_pStatusBar->m_S_Start();
}

void CWndTopRight::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    // Keep this in step with the constructor. A strip 40 pixels high gives a child of 33, leaving
    // 4 free below it; under 7 pixels the height stops at 0 instead of going negative.
    if (vm_pStatusBar)
        vm_pStatusBar->setGeometry(0, 3, width(), std::max(0, height() - 7));
}

void CWndTopRight::mousePressEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Press(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}

void CWndTopRight::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Move(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}

void CWndTopRight::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Release(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}
