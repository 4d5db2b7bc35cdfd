#pragma once

#include <QDialog>

#include <vector>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class QTimer;

// The alarm event report: a modeless window listing the alarms raised on the cameras,
// newest first, polled from the device blocks every 900 ms; ticked or selected alarms can
// be cancelled.
class CDlgAlarmReport : public QDialog
{
public:
    static constexpr int vs_nIdList = 1358;
    static constexpr int vs_nIdCancelAlarm = 1359;
    static constexpr int vs_nTimerMs = 900;
    static constexpr int vs_nDevices = 64;
    static constexpr int vs_nEventCodes = 20;

    CDlgAlarmReport();
    ~CDlgAlarmReport() override;

    // Stores the slot and the environment, makes the window owned by the owner and places it
    // on the "RunAlarmReport" display; false when it cannot be made (the caller deletes it).
    bool m_F_b_Create(QWidget *pl_pOwner, CDlgAlarmReport **pl_pSlot, CEnvObj *pl_pEnv);
    // Releases the rows, clears the slot, closes the window and deletes the object.
    void m_S_Close(CDlgAlarmReport **pl_pSlot);
    void m_S_ReloadLanguage();
    // One polling pass.
    void m_S_Refresh();
    // Before the device blocks are reopened: polling stopped, every row gone, texts again,
    // polling started again.
    void m_S_ResetForDeviceReload();
    void OnBnClickedCancelAlarm();
    // The button enabled when a row is selected or ticked (changed only when it differs).
    void m_S_UpdateButton();

    // The event-type name of an event code (code 0 "Motion_Alarm", 1..4 "DI_Alarm", k "name k - 2").
    static QString s_F_s_CodeName(int vl_nCode);
    // The type column of an alarm of that code: the name's text, "_%d" with code - 1 for DI codes.
    static QString s_F_s_TypeText(CEnvObj *pl_pEnv, int vl_nCode);
    // The window's top-left corner: 10, 10 inside the display the setting names.
    static QPoint s_F_pt_Place(CEnvObj *pl_pEnv);

    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    CPngBtn *m_F_p_CancelAlarm() const { return vm_pCancelAlarm; }
    int m_F_n_RowCount() const;
    // The device and code of a list row; false out of range.
    bool m_F_b_RowAlarm(int vl_nRow, int &vl_nDev, int &vl_nCode) const;

    // The window's cancel (close box, Esc): closed like m_S_Close.
    void reject() override;

private:
    struct stDef_Row
    {
        int nDev;
        int nCode;
    };
    // The channel part of a device's block, or null (no block, no enabled channel, or a channel outside 0..63).
    void *m_F_p_ChInfo(int vl_nDev) const;
    uint8_t *m_F_p_StateByte(const stDef_Row &vl_row) const;
    uint8_t *m_F_p_HoldByte(const stDef_Row &vl_row) const;
    bool m_F_b_AnyChecked() const;
    int m_F_n_Selected() const;
    void m_S_ReleaseRows();
    void m_S_OnCheckAll(int vl_nState);

    CListCtrlEx *vm_pList = nullptr;
    CPngBtn *vm_pCancelAlarm = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CDlgAlarmReport **vm_pSlot = nullptr;
    // Rows in list order (row 0 first). Rows hold the device and code only: the state and hold
    // bytes are found again in the currently open block at each use, so no row outlives a block.
    std::vector<stDef_Row> vm_lstRows;
    bool vm_bBtnEnabled = false;
    bool vm_bSelectFirst = true;
    QTimer *vm_pTimer = nullptr;
};
