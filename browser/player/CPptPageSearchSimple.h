#pragma once

#include "browser/player/CPptPageSearchBase.h"

#include <QTimer>

class QTreeWidget;
class QTreeWidgetItem;

namespace nsPlayerOcx
{
    // The sheet's "Simple" page: two date-time fields and a checked camera list; it reaches the
    // recorder only for the disk list at its start.
    class CPptPageSearchSimple : public CPptPageSearchBase
    {
        Q_OBJECT
    public:
        explicit CPptPageSearchSimple(CPptSheetSearch *pl_pSheet);
        ~CPptPageSearchSimple() override;

        // Page start; runs once, when the page is first shown.
        void m_S_Start();
        // Checks the input and fills the sheet's result; false keeps the sheet open.
        bool m_F_b_SaveResult();

        QTreeWidget *m_F_p_List() const { return vm_pList; }
        // A click on a row: column 0 selects it, column 1 toggles its check mark.
        void m_S_OnClick(QTreeWidgetItem *pl_pItem, int vl_nColumn);
        // The selected-camera label from the checked rows (the click's timer runs it).
        void m_S_UpdateLabel();

    protected:
        void showEvent(QShowEvent *pl_pEvent) override;

    private:
        QTreeWidget *vm_pList = nullptr;
        QTimer vm_tmLabel;
    };
}
