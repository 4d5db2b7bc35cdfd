#pragma once

#include "browser/live/CDlgLogViewer_Page.h"

#include <QDialog>

class CDlgLogViewer_Event;
class CDlgLogViewer_System;
class QPushButton;
class QTabWidget;

// The live control's log viewer: a modal sheet with the "System Log" and "Event Log" pages
// and an Exit button.
class CDlgLogViewer_Sheet : public QDialog
{
    Q_OBJECT
public:
    CDlgLogViewer_Sheet(CEnvObj *pl_pEnv, const stDef_LogServer &vl_server, QWidget *pl_pParent = nullptr);

    QTabWidget *m_F_p_Tabs() const { return vm_pTabs; }
    CDlgLogViewer_System *m_F_p_System() const { return vm_pSystem; }
    CDlgLogViewer_Event *m_F_p_Event() const { return vm_pEvent; }
    QPushButton *m_F_p_Exit() const { return vm_pExit; }

private:
    QTabWidget *vm_pTabs = nullptr;
    CDlgLogViewer_System *vm_pSystem = nullptr;
    CDlgLogViewer_Event *vm_pEvent = nullptr;
    QPushButton *vm_pExit = nullptr;
};
