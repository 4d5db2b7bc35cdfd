#pragma once

#include "browser/player/CPptPageSearchBase.h"
#include "gui/timeline/CRecordTimeStateBar.h"

#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class CMonthCalCtrlNoMouseWheel;
class CRecordTimeListCtrl;

namespace nsPlayerOcx
{
    // The sheet's "Normal" page: a month calendar with the days that hold recordings in bold,
    // one time bar per permitted camera over the chosen day, and the time range as two fields
    // and as the bars' selection. It asks the recorder over a remote-playback connection of
    // its own; the requests and their waits run on a worker thread, so a silent recorder
    // never holds the window.
    class CPptPageSearchNormal : public CPptPageSearchBase
    {
        Q_OBJECT
    public:
        static constexpr int vs_nConnectionKind = 3;
        static constexpr int vs_nConnectTimeOutMs = 10000;

        // The PC's clock for the default range, seconds since 1970; null: the system clock.
        static inline qint64 (*vs_pfnNow)() = nullptr;

        explicit CPptPageSearchNormal(CPptSheetSearch *pl_pSheet);
        // Ends the requests; the connection closes on the worker, which the page never waits
        // for longer than a moment.
        ~CPptPageSearchNormal() override;

        // Page start; runs once, when the page is first shown.
        void m_S_Start();
        // Checks the input and fills the sheet's result; false keeps the sheet open.
        bool m_F_b_SaveResult();

        // The calendar's date changed: the day's cameras and bars, then the month's dates.
        void m_S_OnDateChange();
        // The record dates of the month shown in full (timer 1000).
        void m_S_LoadRecordDates();
        // The start (1001) or end (1002) field changed; null at page start.
        void m_S_OnTimeChange(QWidget *pl_pFrom);
        // The bars' selection changed: it goes into the fields.
        int m_S_OnSelTimeChange();
        // A check mark changed (1 lists the checked cameras).
        int m_S_OnCheckChange(qint64 vl_nWParam);
        // The endpoint's state (GUI thread): 0 closed and 3 error end the page's requests.
        void m_S_OnConnectStatus(int vl_nState);

        bool m_F_b_Active() const;
        bool m_F_b_Ready() const { return vm_bReady; }
        uint64_t m_F_n_DayStart() const { return vm_nDayStart; }
        uint64_t m_F_n_DayEnd() const { return vm_nDayEnd; }
        // No request queued or running on the worker.
        bool m_F_b_Idle() const;

        CMonthCalCtrlNoMouseWheel *m_F_p_Calendar() const { return vm_pCal; }
        CRecordTimeListCtrl *m_F_p_List() const { return vm_pList; }

    protected:
        void showEvent(QShowEvent *pl_pEvent) override;

    private:
        struct stDef_Link;

        void m_S_LoadRecordPeriods();
        void m_S_OnPageChanged(int vl_nYear, int vl_nMonth);
        void m_S_ShowConnectMessage(int vl_nState);
        // Sets a field without it counting as the user's change.
        void m_S_SetField(CDateTimeCtrlMouseWheel *pl_pField, const QDateTime &vl_dt);
        uint64_t m_F_n_ToUtc(const QDate &vl_day, const QTime &vl_tm, int vl_nMs, bool vl_bSecond) const;
        void m_S_ApplyDates(int vl_nMonths, const QDate &vl_dtFirst, int vl_nEntry, uint32_t vl_nState);
        void m_S_ApplyPeriods(uint64_t vl_nGen, int vl_nRow, const std::vector<CRecordTimeStateBar::TIME_STATE> &vl_v);

        uint64_t vm_nDayStart = 0;
        uint64_t vm_nDayEnd = 0;
        bool vm_bReady = false;
        bool vm_bSettingField = false;
        int vm_nPending = -1;
        CMonthCalCtrlNoMouseWheel *vm_pCal = nullptr;
        CRecordTimeListCtrl *vm_pList = nullptr;
        QTimer vm_tmDates;  // 1000
        QTimer vm_tmStatus; // 1001
        // The endpoint, the worker and what both sides share; created at page start.
        std::shared_ptr<stDef_Link> vm_pLink;
    };
}
