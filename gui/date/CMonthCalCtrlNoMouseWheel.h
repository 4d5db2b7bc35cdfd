#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QPointer>

#include <cstdint>
#include <vector>

// A month calendar on which the mouse wheel does nothing and which tells its receiver once
// about each newly chosen day (code 1124).
class CMonthCalCtrlNoMouseWheel : public QCalendarWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nNotifyDay = 1124; // WM_USER + 100

    explicit CMonthCalCtrlNoMouseWheel(QWidget *pl_pParent = nullptr);
    ~CMonthCalCtrlNoMouseWheel() override;

    // Places the calendar on the parent with that id; the parent becomes the receiver.
    void m_S_Create(QWidget *pl_pParent, int vl_nID);
    // Emits sig_Notify to the receiver: the stored window and id, else the parent and the
    // control's own id; nothing without either.
    void m_S_SendNotify(int vl_nCode);
    void OnSelChange();

    void SetDlgCtrlID(int vl_nID) { m_nCtrlID = vl_nID; }
    int GetDlgCtrlID() const { return m_nCtrlID; }
    QDate m_F_dt_LastDate() const { return m_dtLast; }

    // The months the grid touches (partly shown ones included) and its first day.
    int m_F_n_GetMonthRange(QDate &vl_dtFirst) const;
    // Day states of those months in order: bit d - 1 shows day d in bold. Earlier marks go;
    // false when the count is not the grid's.
    bool m_F_b_SetDayState(int vl_nMonths, const uint32_t *pl_pStates);

signals:
    void sig_Notify(QObject *pl_pReceiver, int vl_nID, int vl_nCode, CMonthCalCtrlNoMouseWheel *pl_pCal);

protected:
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;
    void wheelEvent(QWheelEvent *pl_pEvent) override;

private:
    QPointer<QWidget> m_pNotifyWnd;
    int m_nNotifyID = 0;
    int m_nCtrlID = 0;
    QDate m_dtLast; // none until the first notification
    std::vector<QDate> m_vBold;
};
