/*
 * Shows one day's bit rate minute by minute under a calendar that prints days with data in bold. A
 * day notification from the calendar reaches OnDateChanged, which renews the bold marks if the
 * date differs from the last one, then reads the day's values and hands them to the chart. Days
 * are taken in the environment's time zone and converted to UTC for the reader, so a day's number
 * of hours is computed rather than assumed to be 24.
 */
#include "console/shell/CLogViewer_Bitrate.h"

#include "base/CSFunc.h"
#include "console/shell/LogViewerKit.h"
#include "global/env/CEnvObj.h"
#include "gui/chart/CBitrateLogView.h"
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"
#include "outside/Kvl_Database/CBitrateLogRead.h"

#include <QDebug>
#include <QTextCharFormat>

#include <vector>

namespace LogViewerBitrateImpl
{
    constexpr LogViewerKit::stDef_Place kCalendar{7, 7, 211, 98};
    constexpr LogViewerKit::stDef_Place kChart{7, 111, 373, 185};
    constexpr COLORREF kBarColour = 0xFF0000;

    SYSTEMTIME Day(int vl_nYear, int vl_nMonth, int vl_nDay)
    {
        SYSTEMTIME st{};
        st.wYear = WORD(vl_nYear);
        st.wMonth = WORD(vl_nMonth);
        st.wDay = WORD(vl_nDay);
        return st;
    }

    // vl_bLater goes straight to the conversion; s_F_n_MonthDayState passes false for the start of
    // a span and true for its end. Both outputs are preset, so neither is ever read uninitialised.
    uint64_t LocalToUtc(const TIME_ZONE_INFORMATION *pl_pZone, SYSTEMTIME vl_st, bool vl_bLater)
    {
        SYSTEMTIME utc = vl_st;
        CSFunc::s_S_LocalTimeToSystemTime(pl_pZone, &vl_st, &utc, vl_bLater);
        uint64_t ms = 0;
        CSFunc::s_S_ChangeTimeType(utc, ms);
        return ms;
    }
}

using namespace LogViewerBitrateImpl;

CLogViewer_Bitrate::CLogViewer_Bitrate(CEnvObj *pl_pEnv, CBitrateLogRead *pl_pReader, QWidget *pl_pParent)
    : QWidget(pl_pParent), vm_pReader(pl_pReader), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CLogViewer_Bitrate"));
    const QFont f = font();
    resize(LogViewerKit::ToPixels(f, {0, 0, 387, 420}).size());
    vm_pCalendar = new CMonthCalCtrlNoMouseWheel(this);
    vm_pCalendar->m_S_Create(this, vs_nIdCalendar);
    vm_pCalendar->setGeometry(LogViewerKit::ToPixels(f, kCalendar));
    vm_pCalendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    vm_pCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Notifications meant for another receiver are ignored; the code itself is checked in
    // OnDateChanged.
    connect(vm_pCalendar, &CMonthCalCtrlNoMouseWheel::sig_Notify, this,
            [this](QObject *receiver, int, int code, CMonthCalCtrlNoMouseWheel *) {
                if (receiver == this)
                    OnDateChanged(code);
            });
    OnInitDialog();
}

CLogViewer_Bitrate::~CLogViewer_Bitrate() = default;

// Needs the calendar to exist already, and creates the chart before the closing OnDateChanged
// call, which draws into it.
void CLogViewer_Bitrate::OnInitDialog()
{
    vm_pChart = new CBitrateLogView(this);
    vm_pChart->m_S_Create(this, vs_nIdChart);
    vm_pChart->setGeometry(LogViewerKit::ToPixels(font(), kChart));
    vm_pChart->m_S_SetCellBaseWidth(vs_nCellWidth);
    vm_pChart->m_S_SetMaxBitrate(vs_nMaxBitrate);
    // The calendar opens on today in the recorder's zone.
    SYSTEMTIME now{};
    CSFunc::s_S_ChangeTimeType(CSFunc::s_F_n_GetCurTm(), now,
                               vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr);
    const QDate today(now.wYear, now.wMonth, now.wDay);
    if (today.isValid())
        vm_pCalendar->setSelectedDate(today);
    // Called directly so that the first day is loaded in any case. vm_nLastDate is either still 0
    // or already this date, so the month is marked just once.
    OnDateChanged(CMonthCalCtrlNoMouseWheel::vs_nNotifyDay);
}

// Tests each day on its own. Data on the 1st and 3rd alone gives binary 101, that is 5; a null
// reader gives 0.
uint32_t CLogViewer_Bitrate::s_F_n_MonthDayState(CBitrateLogRead *pl_pReader, const TIME_ZONE_INFORMATION *pl_pZone,
                                                 int vl_nYear, int vl_nMonth)
{
    uint32_t word = 0;
    if (!pl_pReader)
        return word;
    for (int day = 1; day <= 31; ++day)
    {
        SYSTEMTIME st = Day(vl_nYear, vl_nMonth, day);
        std::vector<UINT> hours;
        uint64_t first = 0, end = 0;
        CSFunc::s_S_CalDayHours(pl_pZone, &st, &hours, &first, &end);
        // All months are tried up to 31, and a day without local hours is skipped here.
        if (hours.empty())
            continue;
        SYSTEMTIME from = Day(vl_nYear, vl_nMonth, day), to = from;
        // The span runs from the start of the first local hour to the last millisecond of the last
        // one: hours 0 to 23 give 00:00:00.000 to 23:59:59.999.
        from.wHour = WORD(hours.front());
        to.wHour = WORD(hours.back());
        to.wMinute = 59;
        to.wSecond = 59;
        to.wMilliseconds = 999;
        if (pl_pReader->m_F_b_IsLogInTimeRang(LocalToUtc(pl_pZone, from, false), LocalToUtc(pl_pZone, to, true)))
            word |= 1u << (day - 1);
    }
    return word;
}

void CLogViewer_Bitrate::m_S_RefreshDayState()
{
    // The marked month is the one the calendar shows whole.
    const int year = vm_pCalendar->yearShown();
    const int month = vm_pCalendar->monthShown();
    const TIME_ZONE_INFORMATION *zone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
    vm_nDayState = s_F_n_MonthDayState(vm_pReader, zone, year, month);
    vm_nMarkedMonth = year * 100 + month;
    // A null date clears all date formats in QCalendarWidget; without this, bold days from an
    // earlier marking would remain.
    vm_pCalendar->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat marked;
    marked.setFontWeight(QFont::Bold);
    // The word must hold bits for real days only: an invalid QDate counts as null and would wipe
    // the marks just set.
    for (int day = 1; day <= 31; ++day)
        if (vm_nDayState & (1u << (day - 1)))
            vm_pCalendar->setDateTextFormat(QDate(year, month, day), marked);
}

void CLogViewer_Bitrate::OnDateChanged(int vl_nCode)
{
    if (vl_nCode != CMonthCalCtrlNoMouseWheel::vs_nNotifyDay)
        return;
    const QDate date = vm_pCalendar->selectedDate();
    const int number = date.year() * 10000 + date.month() * 100 + date.day();
    // 15 March 2024 becomes 20240315. Choosing the same day again skips the month scan but still
    // reloads the chart.
    if (number != vm_nLastDate)
    {
        vm_nLastDate = number;
        m_S_RefreshDayState();
    }
    const TIME_ZONE_INFORMATION *zone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
    SYSTEMTIME st = Day(date.year(), date.month(), date.day());
    std::vector<UINT> hours;
    uint64_t first = 0, end = 0;
    CSFunc::s_S_CalDayHours(zone, &st, &hours, &first, &end);
    const UINT count = UINT(hours.size());
    vm_pChart->m_S_SetDayInfo(count, zone, first);
    // One slot per minute, preset to 0: 24 hours give 1440 slots, 23 give 1380. Without a reader
    // the zeros are drawn, replacing the previous day's bars.
    std::vector<uint32_t> values(size_t(count) * 60, 0);
    if (vm_pReader && !values.empty())
        vm_pReader->m_S_GetLogInTimeRang(-1, first, end, values.data(), int(values.size()));
    // Integer division drops the remainder, so 1999 is drawn as 1 and anything below 1000 as 0.
    for (size_t i = 0; i < values.size(); ++i)
        vm_pChart->m_S_SetBitrate(UINT(i), values[i] / 1000, kBarColour);
    update();
}
