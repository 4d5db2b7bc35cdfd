#pragma once

#include "browser/live/CDlgLogViewer_Page.h"

// The log viewer's "System Log" page (dialog 294): the recorder's system log by type.
class CDlgLogViewer_System : public CDlgLogViewer_Page
{
    Q_OBJECT
public:
    static constexpr int vs_nDialogID = 294;
    // "SYS_LOG_SYSTEM_ERROR" is not offered as a type.
    static constexpr int vs_nHiddenType = 17;

    CDlgLogViewer_System(CEnvObj *pl_pEnv, const stDef_LogServer &vl_server, QWidget *pl_pParent = nullptr);

    QString m_F_s_ExportName() const override;
    QString m_F_s_RequestPath(int vl_nLimit, long long vl_nStart, long long vl_nEnd) const override;
    std::vector<QStringList> m_F_v_Rows(const QByteArray &vl_body, const stDef_Filter &vl_filter) const override;
};
