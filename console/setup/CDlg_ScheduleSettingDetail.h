#pragma once

// The small modal dialog that edits one recording-schedule block: its time range, pre- and
// post-alarm seconds, event force record, record type and (for the digital-input type) the
// input and the state that trigger. The caller checks the result against the day.

#include "console/setup/CScheduleDoc.h"

#include <QDialog>

class CEnvObj;
class CDateTimeCtrlMouseWheel;
class QCheckBox;
class QComboBox;
class QPushButton;

class CDlg_ScheduleSettingDetail : public QDialog
{
    Q_OBJECT
public:
    // A DI count from a shared block is cut to this many inputs.
    static constexpr int vs_nMaxDI = 16;

    // vl_nDICount: the DI count of the camera's channel record; below 0 when none could be
    // read (then, as with 0, the digital-input type is not offered).
    CDlg_ScheduleSettingDetail(CEnvObj *pl_pEnv, int vl_nDICount, const CScheduleDoc::stDef_SchInfo &vl_st,
                               QWidget *pl_pParent = nullptr);
    ~CDlg_ScheduleSettingDetail() override;

    const CScheduleDoc::stDef_SchInfo &m_F_st_GetBlock() const { return vm_st; }

    void OnOK();
    void m_S_OnTypeChanged();

    CDateTimeCtrlMouseWheel *m_F_p_Start() const { return vm_pStart; }
    CDateTimeCtrlMouseWheel *m_F_p_End() const { return vm_pEnd; }
    CDateTimeCtrlMouseWheel *m_F_p_PreAlarm() const { return vm_pPre; }
    CDateTimeCtrlMouseWheel *m_F_p_PostAlarm() const { return vm_pPost; }
    QCheckBox *m_F_p_Force() const { return vm_pForce; }
    QComboBox *m_F_p_Type() const { return vm_pType; }
    QComboBox *m_F_p_DI() const { return vm_pDI; }
    QPushButton *m_F_p_OK() const { return vm_pBtnOK; }

protected:
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const QString &vl_sKey, const QString &vl_sDefault) const;

    CEnvObj *vm_pEnv = nullptr;
    int vm_nDICount = 0;
    CScheduleDoc::stDef_SchInfo vm_st{};
    CDateTimeCtrlMouseWheel *vm_pStart = nullptr;
    CDateTimeCtrlMouseWheel *vm_pEnd = nullptr;
    CDateTimeCtrlMouseWheel *vm_pPre = nullptr;
    CDateTimeCtrlMouseWheel *vm_pPost = nullptr;
    QCheckBox *vm_pForce = nullptr;
    QComboBox *vm_pType = nullptr;
    QComboBox *vm_pDI = nullptr;
    QPushButton *vm_pBtnOK = nullptr;
};
