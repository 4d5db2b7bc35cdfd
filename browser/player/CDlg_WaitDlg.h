#pragma once

#include "gui/dialogs/CDlg_WaitDlgBase.h"

class CEnvObj;

namespace nsPlayerOcx
{
    // The player's wait dialog: the time running out counts as OK.
    class CDlg_WaitDlg : public CDlg_WaitDlgBase
    {
        Q_OBJECT
    public:
        explicit CDlg_WaitDlg(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    };
}
