#include "console/shell/CWndTop.h"

#include "console/shell/CMainWnd.h"
#include "console/shell/ShellBarMouse.h"

#include <QMouseEvent>

CWndTop::CWndTop(CMainWnd *pl_pOwner) : QWidget(pl_pOwner), vm_pOwner(pl_pOwner)
{
    setObjectName(QStringLiteral("Wnd_Top"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    setPalette(pal);
    setAutoFillBackground(true);
}

void CWndTop::mousePressEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Press(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}

void CWndTop::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Move(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}

void CWndTop::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Release(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}
