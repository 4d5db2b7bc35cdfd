/*
 * Assembles the log viewer dialog from two independent pages in a tab widget. Both pages receive
 * the same environment and server data, and each runs its own searches; the sheet only arranges
 * them and closes.
 */
#include "browser/live/CDlgLogViewer_Sheet.h"

#include "browser/live/CDlgLogViewer_Event.h"
#include "browser/live/CDlgLogViewer_System.h"
#include "global/env/CEnvObj.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{
    // The default is set first, so a missing environment still gives a readable caption.
    QString Lang(CEnvObj *env, const QString &key, const QString &def)
    {
        QString text = def;
        if (env)
            env->m_F_n_LoadString(key, text, def);
        return text;
    }
}

CDlgLogViewer_Sheet::CDlgLogViewer_Sheet(CEnvObj *pl_pEnv, const stDef_LogServer &vl_server, QWidget *pl_pParent)
    : QDialog(pl_pParent)
{
    setWindowTitle(Lang(pl_pEnv, QStringLiteral("Log_Viewer"), QStringLiteral("Log Viewer")));
    auto *lay = new QVBoxLayout(this);
    vm_pTabs = new QTabWidget(this);
    // The pages are created under the tab widget, so they are destroyed together with the sheet.
    vm_pSystem = new CDlgLogViewer_System(pl_pEnv, vl_server, vm_pTabs);
    vm_pEvent = new CDlgLogViewer_Event(pl_pEnv, vl_server, vm_pTabs);
    vm_pTabs->addTab(vm_pSystem, Lang(pl_pEnv, QStringLiteral("System_Log"), QStringLiteral("System Log")));
    vm_pTabs->addTab(vm_pEvent, Lang(pl_pEnv, QStringLiteral("Event_Log"), QStringLiteral("Event Log")));
    lay->addWidget(vm_pTabs, 1);
    auto *buttons = new QHBoxLayout;
    vm_pExit = new QPushButton(Lang(pl_pEnv, QStringLiteral("Exit"), QStringLiteral("Exit")), this);
    buttons->addStretch();
    buttons->addWidget(vm_pExit);
    lay->addLayout(buttons);
    // Leaving through this button ends the dialog with the Rejected result.
    connect(vm_pExit, &QPushButton::clicked, this, &QDialog::reject);
}
