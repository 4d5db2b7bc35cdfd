#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class CBitrateLogRead;
class CBitrateLogView;
class CEnvObj;
class CMonthCalCtrlNoMouseWheel;

// The log viewer's bitrate page: a month calendar whose days with bitrate data are marked,
// and the chosen day's total bit rate per minute.
class CLogViewer_Bitrate : public QWidget
{
public:
    static constexpr int vs_nIdCalendar = 1450;
    static constexpr int vs_nIdChart = 1005;
    static constexpr int vs_nCellWidth = 5;
    static constexpr int vs_nMaxBitrate = 800;

    CLogViewer_Bitrate(CEnvObj *pl_pEnv, CBitrateLogRead *pl_pReader, QWidget *pl_pParent = nullptr);
    ~CLogViewer_Bitrate() override;

    // The day-state word of a month: bit (day - 1) set for each day of the month in the zone
    // whose local hours hold bitrate data.
    static uint32_t s_F_n_MonthDayState(CBitrateLogRead *pl_pReader, const TIME_ZONE_INFORMATION *pl_pZone,
                                        int vl_nYear, int vl_nMonth);

    void OnInitDialog();
    // The calendar's notification (code 1124 for a newly chosen day).
    void OnDateChanged(int vl_nCode);

    CMonthCalCtrlNoMouseWheel *m_F_p_Calendar() const { return vm_pCalendar; }
    CBitrateLogView *m_F_p_Chart() const { return vm_pChart; }
    // The day-state word last handed to the calendar, and its year and month.
    uint32_t m_F_n_DayState() const { return vm_nDayState; }
    int m_F_n_MarkedMonth() const { return vm_nMarkedMonth; }

private:
    void m_S_RefreshDayState();

    CBitrateLogRead *vm_pReader = nullptr;
    CBitrateLogView *vm_pChart = nullptr;
    CMonthCalCtrlNoMouseWheel *vm_pCalendar = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    int vm_nLastDate = 0;
    uint32_t vm_nDayState = 0;
    int vm_nMarkedMonth = 0; // year x 100 + month
};
