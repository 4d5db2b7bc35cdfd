#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

class QTreeWidgetItem;

// The 16 x 16 alarm marker in the bottom-right corner of an icon window. While its alarm is
// set and its icon is shown it blinks: a single-shot timer of 250 ms (3025) turns the phase
// and is started again after every turn.
class CWndAlarm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nID = 3024;
    static constexpr int vs_nTimerBlink = 3025;
    static constexpr int vs_nBlinkMs = 250;
    static constexpr int vs_nSize = 16;

    CWndAlarm();
    ~CWndAlarm() override;

    // Made hidden, not blinking, as a child of the icon window at its bottom-right corner.
    void m_S_Create(QWidget *pl_pIcon, QTreeWidgetItem *pl_pItem);
    void m_S_SetAlarm(bool vl_bAlarm);
    // Show command 0 hides and stops; any other shows and blinks when the alarm is set.
    void m_S_ShowWindow(int vl_nCmd);
    bool m_F_b_GetAlarm() const { return vm_bAlarm; }
    bool m_F_b_IsBlinking() const { return vm_tmBlink.isActive(); }
    bool m_F_b_PhaseOn() const { return vm_bPhaseOn; }
    QTreeWidgetItem *m_F_p_GetItem() const { return vm_pItem; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    void m_S_OnTimer();
    void m_S_StartBlink();
    void m_S_StopBlink();

    QImage vm_imgOn, vm_imgOff;
    bool vm_bAlarm = false;
    bool vm_bPhaseOn = true;
    QTreeWidgetItem *vm_pItem = nullptr;
    QTimer vm_tmBlink;
};
