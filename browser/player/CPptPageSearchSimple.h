#pragma once

#include "browser/player/PptSearchRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

class CDateTimeCtrlMouseWheel;
class CPngBtn;
class QTreeWidget;
class QTreeWidgetItem;

namespace nsPlayerOcx
{
    class CPptSheetSearch;

    // The sheet's "Simple" page: two date-time fields and a checked camera list; it reaches the
    // recorder only for the disk list at its start.
    class CPptPageSearchSimple : public QWidget
    {
        Q_OBJECT
    public:
        explicit CPptPageSearchSimple(CPptSheetSearch *pl_pSheet);
        ~CPptPageSearchSimple() override;

        // Page start; runs once, when the page is first shown.
        void m_S_Start();
        // Checks the input and fills the sheet's result; false keeps the sheet open.
        bool m_F_b_SaveResult();

        QSize m_F_sz_Design() const { return vm_szDesign; }
        CDateTimeCtrlMouseWheel *m_F_p_Start() const { return vm_pStart; }
        CDateTimeCtrlMouseWheel *m_F_p_End() const { return vm_pEnd; }
        QTreeWidget *m_F_p_List() const { return vm_pList; }
        QComboBox *m_F_p_Disks() const { return vm_pDisks; }
        QCheckBox *m_F_p_LocalDisk() const { return vm_pLocal; }
        QCheckBox *m_F_p_Option() const { return vm_pOption; }
        QLineEdit *m_F_p_Path() const { return vm_pPath; }
        QLabel *m_F_p_Label() const { return vm_pLabel; }
        QComboBox *m_F_p_CamBox() const { return vm_pCamBox; }
        // A click on a row: column 0 selects it, column 1 toggles its check mark.
        void m_S_OnClick(QTreeWidgetItem *pl_pItem, int vl_nColumn);
        // The selected-camera label from the checked rows (the click's timer runs it).
        void m_S_UpdateLabel();

    protected:
        void showEvent(QShowEvent *pl_pEvent) override;

    private:
        void m_S_OnLocalDisk();
        void m_S_OnBrowse();

        CPptSheetSearch *vm_pSheet = nullptr;
        int vm_nMode = 0;
        bool vm_bStarted = false;
        QSize vm_szDesign;
        QGroupBox *vm_pGrpTime = nullptr, *vm_pGrpCam = nullptr, *vm_pGrpPath = nullptr;
        CDateTimeCtrlMouseWheel *vm_pStart = nullptr, *vm_pEnd = nullptr;
        QTreeWidget *vm_pList = nullptr;
        QLineEdit *vm_pPath = nullptr;
        CPngBtn *vm_pBrowse = nullptr;
        QComboBox *vm_pCamBox = nullptr;
        QCheckBox *vm_pLocal = nullptr;
        QComboBox *vm_pDisks = nullptr;
        QCheckBox *vm_pOption = nullptr;
        QLabel *vm_pLabel = nullptr;
        QTimer vm_tmLabel;
    };
}
