/*
 * Runs the system manager as a widget application: the constructor passes the base class a factory
 * for the tray workers, and the QApplication exists before m_F_n_Start runs.
 */
#include "services/managesystem/tray/CManageSystemTrayApp.h"

#include "services/managesystem/tray/CManageSystemTrayWorkers.h"

#include <QApplication>

CManageSystemTrayApp::CManageSystemTrayApp(pfnDef_CreateDriver pl_fnCreate)
    : CManageSystemServiceApp(pl_fnCreate, [] { return std::make_unique<CManageSystemTrayWorkers>(); })
{
}

int CManageSystemTrayApp::m_F_n_RunWithDisplay(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Closing the tray's stand-in window does not end the program.
    app.setQuitOnLastWindowClosed(false);
    return m_F_n_Start();
}
