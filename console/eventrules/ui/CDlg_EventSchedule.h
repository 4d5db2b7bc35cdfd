/*
 * Lets the user enter one time schedule through seven day boxes, a start and an end time and three
 * alarm lists. The constructor takes no more than a parent, so the caller first sets the public
 * fields that name the document and the place in it, and then runs the dialog. The accessors hand
 * out the child widgets themselves, not copies of their values.
 */
#pragma once

#include <QDialog>

class CEnvObj;
class CEventRuleDoc;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;

// Adds a time schedule to a set (vm_nSch < 0) or edits one: week days, period and the alarm
// settings of the set's event code. Writes the editor's working copy only on OK.
class CDlg_EventSchedule : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIdOk = 1073;
    static constexpr int vs_nIdCancel = 1074;
    static constexpr int vs_nIdStart = 1329;
    static constexpr int vs_nIdEnd = 1331;
    static constexpr int vs_nIdCondition = 1343;
    static constexpr int vs_nIdAlarmData = 1345;
    static constexpr int vs_nIdAlarmSeconds = 1347;
    // The ids are not consecutive, so a day's id has to be looked up here by index 0 to 6; it
    // cannot be computed from the first one.
    static constexpr int vs_nIdDays[7] = {1042, 1046, 1049, 1052, 1056, 1059, 1062};

    explicit CDlg_EventSchedule(QWidget *pl_pParent = nullptr);
    ~CDlg_EventSchedule() override;

    CEnvObj *vm_pEnv = nullptr;
    CEventRuleDoc *vm_pEventDoc = nullptr;
    // The editor also passes -1 for the recorder itself, so -1 alone does not show that the field
    // was left unset.
    int vm_nOwner = -1;
    int vm_nChannel = -1;
    // The editor passes 1 for an I/O module and 0 for a camera channel or the recorder.
    int vm_nOwnerKind = -1;
    int vm_nSet = -1;
    int vm_nSch = -1; // -1: a new schedule

    // The index is not checked: vl_nDay must be 0 to 6.
    QCheckBox *m_F_p_Day(int vl_nDay) const { return vm_pDays[vl_nDay]; }
    QTimeEdit *m_F_p_Start() const { return vm_pStart; }
    QTimeEdit *m_F_p_End() const { return vm_pEnd; }
    QComboBox *m_F_p_Condition() const { return vm_pCondition; }
    QComboBox *m_F_p_AlarmData() const { return vm_pAlarmData; }
    QComboBox *m_F_p_AlarmSeconds() const { return vm_pAlarmSeconds; }
    QLabel *m_F_p_AlarmDataLabel() const { return vm_pAlarmDataLabel; }
    QPushButton *m_F_p_OkButton() const { return vm_pOk; }
    QPushButton *m_F_p_CancelButton() const { return vm_pCancel; }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_Fill();
    void m_S_Warn(const QString &vl_sText);
    void m_S_OnOK();

    bool vm_bFilled = false;
    QGroupBox *vm_pGroupDays = nullptr;
    QGroupBox *vm_pGroupPeriod = nullptr;
    QGroupBox *vm_pGroupAlarm = nullptr;
    QCheckBox *vm_pDays[7] = {};
    QLabel *vm_pStartLabel = nullptr;
    QLabel *vm_pEndLabel = nullptr;
    QTimeEdit *vm_pStart = nullptr;
    QTimeEdit *vm_pEnd = nullptr;
    QLabel *vm_pConditionLabel = nullptr;
    QLabel *vm_pAlarmDataLabel = nullptr;
    QLabel *vm_pAlarmSecondsLabel = nullptr;
    QComboBox *vm_pCondition = nullptr;
    QComboBox *vm_pAlarmData = nullptr;
    QComboBox *vm_pAlarmSeconds = nullptr;
    QPushButton *vm_pOk = nullptr;
    QPushButton *vm_pCancel = nullptr;
};
