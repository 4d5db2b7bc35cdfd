// The live division area of the main window.
#include "console/shell/CMainWnd.h"

#include <QPalette>

void CMainWnd::m_S_CreateDivManager()
{
    if (!vm_pDivPlaceholder)
    {
        vm_pDivPlaceholder = new QWidget(this);
        vm_pDivPlaceholder->setObjectName(QStringLiteral("DivArea"));
        QPalette pal = vm_pDivPlaceholder->palette();
        pal.setColor(QPalette::Window, Qt::black);
        vm_pDivPlaceholder->setPalette(pal);
        vm_pDivPlaceholder->setAutoFillBackground(true);
    }
    vm_pDivPlaceholder->setGeometry(300, 55, 1020 - 300, 760 - 55);
    vm_pDivPlaceholder->show();
}

void CMainWnd::m_S_DestroyDivManager() {}

void CMainWnd::m_S_RedisplayDivision() {}

QWidget *CMainWnd::m_F_p_DivArea() const { return vm_pDivPlaceholder; }
