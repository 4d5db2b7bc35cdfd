#pragma once

#include "browser/live/CDlgLogViewer_Page.h"

// The log viewer's "Event Log" page (dialog 295): the cameras' and the recorder's events by
// type, device and input. The input filter applies to digital-input alarms only.
class CDlgLogViewer_Event : public CDlgLogViewer_Page
{
    Q_OBJECT
public:
    static constexpr int vs_nDialogID = 295;
    static constexpr int vs_nIdDevice = 229, vs_nIdInput = 232, vs_nIdDeviceLabel = 238, vs_nIdInputLabel = 240;
    static constexpr int vs_nTypeDI = 2;

    CDlgLogViewer_Event(CEnvObj *pl_pEnv, const stDef_LogServer &vl_server, QWidget *pl_pParent = nullptr);

    QString m_F_s_ExportName() const override;
    QString m_F_s_RequestPath(int vl_nLimit, long long vl_nStart, long long vl_nEnd) const override;
    std::vector<QStringList> m_F_v_Rows(const QByteArray &vl_body, const stDef_Filter &vl_filter) const override;

    QComboBox *m_F_p_Device() const { return vm_pDevice; }
    QComboBox *m_F_p_Input() const { return vm_pInput; }
    QLabel *m_F_p_InputLabel() const { return vm_pInputLabel; }

protected:
    stDef_Filter m_F_o_Filter() const override;

private:
    void m_S_OnTypeChanged();

    QLabel *vm_pDeviceLabel = nullptr;
    QLabel *vm_pInputLabel = nullptr;
    QComboBox *vm_pDevice = nullptr;
    QComboBox *vm_pInput = nullptr;
};
