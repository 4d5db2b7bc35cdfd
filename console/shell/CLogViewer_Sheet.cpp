/*
 * Builds the tabbed window of three log pages and gives its tabs and buttons their translated
 * texts. The constructor points one bitrate reader at the configuration folder, hands it to the
 * bitrate page and adds the pages in the order system, event, bitrate. OnInitDialog then titles
 * the tabs by position, so both orders must agree.
 */
#include "console/shell/CLogViewer_Sheet.h"

#include "console/shell/CLogViewer_Bitrate.h"
#include "console/shell/CLogViewer_Event.h"
#include "console/shell/CLogViewer_System.h"
#include "console/shell/LogViewerKit.h"
#include "global/env/CEnvObj.h"
#include "outside/Kvl_Database/CBitrateLogRead.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>

CLogViewer_Sheet::CLogViewer_Sheet(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : CFontPropertySheet(QString(), pl_pParent), vm_pEnv(pl_pEnv), vm_pBitrateReader(std::make_unique<CBitrateLogRead>())
{
    setObjectName(QStringLiteral("CLogViewer_Sheet"));
    m_S_SetFont(QStringLiteral("MS Shell Dlg 2"), 8);
    vm_pBitrateReader->m_S_SetSavePath(vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() : QString());
    vm_pSystem = new CLogViewer_System(vm_pEnv);
    vm_pEvent = new CLogViewer_Event(vm_pEnv);
    vm_pBitrate = new CLogViewer_Bitrate(vm_pEnv, vm_pBitrateReader.get());
    AddPage(vm_pSystem, QString());
    AddPage(vm_pEvent, QString());
    AddPage(vm_pBitrate, QString());
}

// The pages are the sheet's children and go with it; the bitrate reader outlives its page.
CLogViewer_Sheet::~CLogViewer_Sheet()
{
    // The base class deletes its child widgets only after this class's members are gone, and with
    // them the reader this page was given. Deleting the page here avoids that; a deleted widget
    // leaves its parent, so it is not deleted twice.
    delete vm_pBitrate;
}

bool CLogViewer_Sheet::OnInitDialog()
{
    const bool rc = CFontPropertySheet::OnInitDialog();
    setWindowTitle(LogViewerKit::Text(vm_pEnv, QStringLiteral("Log_Viewer"), QStringLiteral("Log Viewer")));
    QTabWidget *tab = GetTabControl();
    tab->setTabText(0, LogViewerKit::Text(vm_pEnv, QStringLiteral("System_Log"), QStringLiteral("System Log")));
    tab->setTabText(1, LogViewerKit::Text(vm_pEnv, QStringLiteral("Event_Log"), QStringLiteral("Event Log")));
    tab->setTabText(2, LogViewerKit::Text(vm_pEnv, QStringLiteral("Bitrate_Log"), QStringLiteral("Bitrate Log")));
    // The buttons are told apart by their English captions, so this has to run before anything
    // else translates them.
    for (QPushButton *btn : findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
    {
        // OK hidden; Cancel closes.
        if (btn->text() == QLatin1String("OK"))
            btn->hide();
        else if (btn->text() == QLatin1String("Cancel"))
            btn->setText(LogViewerKit::Text(vm_pEnv, QStringLiteral("Cancel"), QStringLiteral("Cancel")));
    }
    return rc;
}
