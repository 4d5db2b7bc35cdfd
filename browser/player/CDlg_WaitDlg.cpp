/*
 * Supplies the base wait dialog with a text lookup that asks the environment object and falls back
 * to the default text when there is none.
 */
#include "browser/player/CDlg_WaitDlg.h"

#include "global/env/CEnvObj.h"

namespace nsPlayerOcx
{
    CDlg_WaitDlg::CDlg_WaitDlg(CEnvObj *pl_pEnv, QWidget *pl_pParent)
        : CDlg_WaitDlgBase(
              [pl_pEnv](const QString &vl_sKey, const QString &vl_sDefault) {
                  QString text = vl_sDefault;
                  if (pl_pEnv)
                      pl_pEnv->m_F_n_LoadString(vl_sKey, text, vl_sDefault);
                  return text;
              },
              QDialog::Accepted, pl_pParent)
    {
    }
}
