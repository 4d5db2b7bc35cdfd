#pragma once

// The people-count sheet of the console's AI command: "AI Detection", the statistics page and
// the counting line and zone page.

#include "gui/sheets/CFontPropertySheet.h"

class CAISetup_PeopleCount;
class CAISetup_PeopleCount_ROI;
class CEnvObj;

class CAIPage_Sheet : public CFontPropertySheet
{
    Q_OBJECT
public:
    explicit CAIPage_Sheet(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CAIPage_Sheet() override;

    // Runs the sheet modally; its result.
    static int s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent);

    bool OnInitDialog() override;

    CAISetup_PeopleCount *m_F_p_Statistics() const { return vm_pStatistics; }
    CAISetup_PeopleCount_ROI *m_F_p_Roi() const { return vm_pRoi; }

private:
    CEnvObj *vm_pEnv = nullptr;
    CAISetup_PeopleCount *vm_pStatistics = nullptr;
    CAISetup_PeopleCount_ROI *vm_pRoi = nullptr;
};
