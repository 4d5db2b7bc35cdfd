#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

class CEnvObj;
class CWndTopRight;
struct stDef_SystemInfo;

// The black panel of the right bar, redrawn every 900 ms from the system block: schedule
// and alarm monitoring, local date, time and weekday, the free recording space or a disk
// error, and the total incoming bit rate. The panel is drawn into a picture that the paint
// handler shows, so a covered window shows its texts again at once.
class CWndStatusBar : public QWidget
{
public:
    static constexpr int vs_nTimerId = 5000;
    static constexpr int vs_nPeriodMs = 900;

    // The free-space line: its text and colour.
    struct stDef_SpaceLine
    {
        QString sText;
        QColor clr;
    };
    // The line for the block's disk table, totals and error flags (null block: no disk).
    static stDef_SpaceLine s_F_st_SpaceLine(const stDef_SystemInfo *pl_pSys, const QString &vl_sFreeLabel,
                                            const QString &vl_sErrorLabel);
    // A disk entry with a root folder that cannot be read, or a recording-error flag.
    static bool s_F_b_DiskError(const stDef_SystemInfo *pl_pSys);

    CWndStatusBar(CWndTopRight *pl_pOwner, CEnvObj *pl_pEnv);

    void m_S_ReloadLanguage();
    // The first panel now, then one every 900 ms.
    void m_S_Start();
    // Draws the panel once, at the given local time (the timer passes the current one).
    void m_S_DrawStatus();
    void m_S_DrawStatus(const QDateTime &vl_tmNow);
    const QImage &m_F_img_Panel() const { return vm_imgPanel; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    void m_S_OnTimer();

    QString vm_sFreeLabel, vm_sScheduleLabel, vm_sAlarmLabel, vm_sErrorLabel;
    QString vm_arrWeek[7];
    CWndTopRight *vm_pOwner = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    stDef_SystemInfo *vm_pSystem = nullptr;
    bool vm_bPressed = false;
    QImage vm_imgPanel;
    QTimer vm_tmStatus;
};
