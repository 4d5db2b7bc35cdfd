/*
 * Puts the two people-count pages into one property sheet and gives their tabs the language texts.
 * The constructor adds the pages under their keys, and OnInitDialog replaces those keys once the
 * tab control exists.
 */
#include "console/setup/CAIPage_Sheet.h"

#include "console/setup/CAISetup_PeopleCount.h"
#include "console/setup/CAISetup_PeopleCount_ROI.h"
#include "global/env/CEnvObj.h"

#include <QTabWidget>

CAIPage_Sheet::CAIPage_Sheet(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : CFontPropertySheet(QStringLiteral("AI Detection"), pl_pParent, 0), vm_pEnv(pl_pEnv)
{
    m_S_SetFont(QStringLiteral("MS Shell Dlg 2"), 8);
    vm_pStatistics = new CAISetup_PeopleCount(pl_pEnv);
    vm_pRoi = new CAISetup_PeopleCount_ROI(pl_pEnv);
    AddPage(vm_pStatistics, QStringLiteral("PEOPLE_COUNT"));
    AddPage(vm_pRoi, QStringLiteral("PEOPLE_COUNT_ROI"));
}

// The pages are children of the tab control and go with it.
CAIPage_Sheet::~CAIPage_Sheet() = default;

int CAIPage_Sheet::s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent)
{
    // The sheet lives on the stack, so its pages are gone when this returns; only the result of
    // exec() outlives it.
    CAIPage_Sheet sheet(pl_pEnv, pl_pParent);
    return sheet.exec();
}

bool CAIPage_Sheet::OnInitDialog()
{
    const bool rc = CFontPropertySheet::OnInitDialog();
    if (QTabWidget *tab = GetTabControl())
    {
        // The keys must stay in the order of the AddPage calls, because one index picks both the
        // key and the tab.
        const char *const keys[2] = {"PEOPLE_COUNT", "PEOPLE_COUNT_ROI"};
        for (int i = 0; i < 2 && i < tab->count(); ++i)
        {
            QString s;
            if (vm_pEnv)
                vm_pEnv->m_F_n_LoadString(QString::fromLatin1(keys[i]), s, QString());
            tab->setTabText(i, s);
        }
        tab->setCurrentIndex(0);
    }
    return rc;
}
