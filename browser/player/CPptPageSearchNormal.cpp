/*
 * Lets the user pick a day, a time range and cameras, and shows which days and hours hold
 * recordings. Requests go to a recorder endpoint that lives on a detached worker thread; the GUI
 * thread queues jobs on stDef_Link, and the worker posts answers back as queued calls. m_S_Start
 * builds the link on the first show, and picking a day then rebuilds the rows and queues new
 * requests. The time fields and the list's selection keep each other in step. The shared bActive
 * flag ends the requests when the connection fails, the result is saved or the page is destroyed.
 */
#include "browser/player/CPptPageSearchNormal.h"

#include "base/CSFunc.h"
#include "browser/player/CPptPageSearchNormalData.h"
#include "browser/player/CPptSheetSearch.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"
#include "gui/timeline/CRecordTimeListCtrl.h"
#include "record/rpb/CRPBProc.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTreeWidgetItem>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nsPlayerOcx
{
    // What the page and its worker share. The worker holds it to its end, so the endpoint's
    // threads (which call the status hook with it) always find it.
    struct CPptPageSearchNormal::stDef_Link
    {
        using PageFn = std::function<void(CPptPageSearchNormal *)>;

        CRPBProc *pEp = nullptr;          // used and deleted on the worker only
        std::atomic<bool> bActive{true};  // the page's active flag
        std::atomic<uint64_t> nGen{0};    // the day asked for; periods of an older one stop
        std::mutex mxJobs;
        std::condition_variable cvJobs;
        std::deque<std::function<void()>> jobs;
        // Guarded by mxJobs, like the queue and bBusy. The worker tests it before it takes a job,
        // so jobs still queued are dropped at the end.
        bool bStop = false;
        // Covers the time between taking a job off the queue and its end, when the queue may be
        // empty though work goes on.
        bool bBusy = false;
        std::mutex mxDone;
        std::condition_variable cvDone;
        bool bDone = false;
        std::mutex mxPage;
        CPptPageSearchNormal *pPage = nullptr; // null once the page is gone

        // Runs fn on the GUI thread while the page exists.
        void m_S_Post(PageFn fn)
        {
            // The lock stays held while the call is posted, so the destructor cannot clear pPage
            // and destroy the page in between. Calls already posted are discarded by Qt when the
            // page is deleted.
            std::lock_guard lk(mxPage);
            if (CPptPageSearchNormal *page = pPage)
                QMetaObject::invokeMethod(page, [page, fn = std::move(fn)] { fn(page); }, Qt::QueuedConnection);
        }

        void m_S_Queue(std::function<void()> fn)
        {
            {
                std::lock_guard lk(mxJobs);
                jobs.push_back(std::move(fn));
            }
            cvJobs.notify_all();
        }

        static void s_S_Run(std::shared_ptr<stDef_Link> self)
        {
            for (;;)
            {
                std::function<void()> job;
                {
                    std::unique_lock lk(self->mxJobs);
                    self->cvJobs.wait(lk, [&] { return self->bStop || !self->jobs.empty(); });
                    if (self->bStop)
                        break;
                    job = std::move(self->jobs.front());
                    self->jobs.pop_front();
                    self->bBusy = true;
                }
                // Runs without the lock: a request may wait on the network, and meanwhile the GUI
                // thread must be able to queue jobs and ask m_F_b_Idle.
                job();
                std::lock_guard lk(self->mxJobs);
                self->bBusy = false;
            }
            // The endpoint is shut down here because this thread is the one that used it; self
            // still holds the link, so a status call during the shutdown finds its context.
            if (self->pEp)
            {
                self->pEp->m_S_Uninit();
                delete self->pEp;
                self->pEp = nullptr;
            }
            {
                std::lock_guard lk(self->mxDone);
                self->bDone = true;
            }
            self->cvDone.notify_all();
        }

        // The endpoint's status hook (its own threads): a closed or failed connection ends the
        // page's requests once, and the page is told.
        static void s_S_OnConnectStatus(void *pl_pCtx, int, int vl_nState)
        {
            auto *link = static_cast<stDef_Link *>(pl_pCtx);
            if (!link || (vl_nState != CRPBProc::emDef_StateNone && vl_nState != CRPBProc::emDef_StateTimedOut))
                return;
            // Several endpoint threads may come here at once; only the one that turns the flag
            // from true to false posts a message. If saving or closing cleared the flag first, the
            // user sees no message.
            bool was = true;
            if (!link->bActive.compare_exchange_strong(was, false))
                return;
            link->m_S_Post([vl_nState](CPptPageSearchNormal *page) { page->m_S_OnConnectStatus(vl_nState); });
        }
    };

    namespace
    {
        SYSTEMTIME ToSystemTime(const QDate &vl_day, const QTime &vl_tm, int vl_nMs)
        {
            SYSTEMTIME st{};
            st.wYear = WORD(vl_day.year());
            st.wMonth = WORD(vl_day.month());
            st.wDay = WORD(vl_day.day());
            // Qt counts Monday as 1 to Sunday as 7, while SYSTEMTIME has Sunday as 0, so 7 % 7
            // gives 0 and the other days stay as they are.
            st.wDayOfWeek = WORD(vl_day.dayOfWeek() % 7);
            st.wHour = WORD(vl_tm.hour());
            st.wMinute = WORD(vl_tm.minute());
            st.wSecond = WORD(vl_tm.second());
            st.wMilliseconds = WORD(vl_nMs);
            return st;
        }

        // How long a closing page waits for its worker before leaving it to end on its own.
        constexpr auto kCloseWait = std::chrono::milliseconds(500);
    }

    CPptPageSearchNormal::CPptPageSearchNormal(CPptSheetSearch *pl_pSheet)
        : CPptPageSearchBase(pl_pSheet, 101, 487, 341)
    {
        auto rc = [this](int x, int y, int w, int h) { return m_F_rc_Dlg(x, y, w, h); };
        const auto place = &CPptPageSearchBase::s_S_Place;
        vm_pCal = new CMonthCalCtrlNoMouseWheel(this);
        vm_pCal->m_S_Create(this, 1008);
        place(vm_pCal, 1008, rc(7, 7, 158, 107));
        // The shared members are null until this call, so it must come before they are placed.
        m_S_CreateControls();
        place(vm_pGrpTime, 1000, rc(174, 7, 174, 32));
        place(vm_pStart, 1001, rc(183, 19, 50, 15));
        auto *tilde = new QLabel(QStringLiteral("~"), this);
        tilde->setGeometry(rc(240, 21, 40, 10));
        tilde->setAlignment(Qt::AlignCenter);
        place(vm_pEnd, 1002, rc(288, 19, 50, 15));
        place(vm_pGrpCam, 1010, rc(360, 7, 120, 32));
        place(vm_pCamBox, 1011, rc(374, 19, 93, 14));
        place(vm_pGrpPath, 1004, rc(173, 48, 307, 55));
        place(vm_pLocal, 1038, rc(183, 63, 70, 10));
        place(vm_pDisks, 1039, rc(263, 63, 210, 14));
        place(vm_pPath, 1005, rc(183, 80, 264, 16));
        place(vm_pBrowse, 1006, rc(453, 80, 20, 16));
        vm_pList = new CRecordTimeListCtrl(this);
        place(vm_pList, 1009, rc(7, 122, 473, 164));
        // The list is created after the shared controls and would come last in the tab order; this
        // puts it between the browse button and the option box.
        QWidget::setTabOrder(vm_pBrowse, vm_pList);
        QWidget::setTabOrder(vm_pList, vm_pOption);
        place(vm_pOption, 1030, rc(7, 291, 473, 10));
        place(vm_pLabel, 1007, rc(7, 304, 473, 30));

        // Starting a running timer again restarts it, so quick day changes end in one date request
        // 100 ms after the last.
        vm_tmDates.setSingleShot(true);
        vm_tmStatus.setSingleShot(true);
        connect(&vm_tmDates, &QTimer::timeout, this, [this] {
            if (vm_pCal && m_F_b_Active())
                m_S_LoadRecordDates();
        });
        connect(&vm_tmStatus, &QTimer::timeout, this, [this] {
            // Shows a state that m_S_OnConnectStatus held back because the page was not ready; -1
            // then marks it as dealt with.
            if (vm_nPending == CRPBProc::emDef_StateNone || vm_nPending == CRPBProc::emDef_StateTimedOut)
                m_S_ShowConnectMessage(vm_nPending);
            vm_nPending = -1;
        });
        connect(vm_pCal, &CMonthCalCtrlNoMouseWheel::sig_Notify, this,
                [this](QObject *, int, int vl_nCode, CMonthCalCtrlNoMouseWheel *) {
                    if (vl_nCode == CMonthCalCtrlNoMouseWheel::vs_nNotifyDay)
                        m_S_OnDateChange();
                });
        connect(vm_pCal, &QCalendarWidget::currentPageChanged, this, &CPptPageSearchNormal::m_S_OnPageChanged);
        connect(vm_pStart, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (!vm_bSettingField)
                m_S_OnTimeChange(vm_pStart);
        });
        connect(vm_pEnd, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (!vm_bSettingField)
                m_S_OnTimeChange(vm_pEnd);
        });
        connect(vm_pList, &CRecordTimeListCtrl::sig_SelTime, this, [this] { m_S_OnSelTimeChange(); });
        connect(vm_pList, &CRecordTimeListCtrl::sig_RowState, this,
                [this](qint64 vl_nWParam, qint64) { m_S_OnCheckChange(vl_nWParam); });
        connect(vm_pLocal, &QCheckBox::toggled, this, [this] { m_S_OnLocalDisk(); });
        connect(vm_pBrowse, &QPushButton::clicked, this, [this] {
            if (m_F_b_Active())
                m_S_OnBrowse();
        });
    }

    CPptPageSearchNormal::~CPptPageSearchNormal()
    {
        vm_tmDates.stop();
        vm_tmStatus.stop();
        if (!vm_pLink)
            return;
        // The local pointer keeps the mutexes and condition variables alive for the rest of the
        // destructor, while the worker has its own share and may outlive the page.
        std::shared_ptr<stDef_Link> link = std::move(vm_pLink);
        link->bActive = false;
        {
            std::lock_guard lk(link->mxPage);
            link->pPage = nullptr;
        }
        {
            std::lock_guard lk(link->mxJobs);
            link->bStop = true;
            link->jobs.clear();
        }
        link->cvJobs.notify_all();
        // A request on its way ends within its wait; the page does not stay for it.
        std::unique_lock lk(link->mxDone);
        link->cvDone.wait_for(lk, kCloseWait, [&] { return link->bDone; });
    }

    bool CPptPageSearchNormal::m_F_b_Active() const
    {
        // Before the link is made the page counts as active, as no connection has failed yet.
        return !vm_pLink || vm_pLink->bActive.load();
    }

    bool CPptPageSearchNormal::m_F_b_Idle() const
    {
        if (!vm_pLink)
            return true;
        // Idle speaks of the worker alone; answers it has posted may still wait in the GUI
        // thread's event queue.
        std::lock_guard lk(vm_pLink->mxJobs);
        return vm_pLink->jobs.empty() && !vm_pLink->bBusy;
    }

    void CPptPageSearchNormal::showEvent(QShowEvent *pl_pEvent)
    {
        QWidget::showEvent(pl_pEvent);
        m_S_Start();
    }

    void CPptPageSearchNormal::m_S_Start()
    {
        if (vm_bStarted || !vm_pSheet)
            return;
        vm_bStarted = true;
        CPptSheetSearch &sheet = *vm_pSheet;

        // The endpoint: it connects on the first request, from the worker.
        auto link = std::make_shared<stDef_Link>();
        link->pPage = this;
        link->pEp = new CRPBProc();
        link->pEp->vm_nConnectionKind = vs_nConnectionKind;
        // A bare pointer is enough, as the worker's shared pointer outlives the endpoint. The hook
        // and login are set before the connect call and before the thread starts, so the worker
        // finds a finished endpoint.
        link->pEp->vm_pStateCtx = link.get();
        link->pEp->vm_pStateCallback = &stDef_Link::s_S_OnConnectStatus;
        const CPptSheetSearch::stDef_Recorder &rec = sheet.m_F_r_Recorder();
        link->pEp->m_S_SetLogin(rec.sUser.toStdString(), rec.sPass.toStdString());
        link->pEp->m_F_n_ConnectTo(HWND(0), -1, rec.sHost.toUtf8().constData(), rec.nPort, vs_nConnectTimeOutMs, 6);
        std::thread(&stDef_Link::s_S_Run, link).detach();
        vm_pLink = link;

        vm_pList->setColumnCount(2);
        vm_pList->setHeaderLabels({QString(), QString()});
        vm_pList->header()->setSectionResizeMode(QHeaderView::Fixed);
        vm_pList->setColumnWidth(0, 90);
        vm_pList->setColumnWidth(1, 0);

        // Must come before the default range is applied below: it sets vm_nDayStart, from which
        // the list's selection is measured. It also fills the rows.
        m_S_OnDateChange();

        m_S_FillControls();

        if (m_F_b_Active())
            vm_tmDates.start(100);

        // Default range: the last hour up to a minute ago, whole minutes, PC local time.
        for (auto *fld : {vm_pStart, vm_pEnd})
            fld->setDisplayFormat(QStringLiteral("HH:mm"));
        // Division and multiplication cut the seconds: 10:30:45 becomes 10:30:00, which gives the
        // range 09:29 to 10:29. vs_pfnNow, when set, replaces the clock.
        const qint64 now = (vs_pfnNow ? vs_pfnNow() : QDateTime::currentSecsSinceEpoch()) / 60 * 60;
        m_S_SetField(vm_pEnd, QDateTime::fromSecsSinceEpoch(now - 60));
        m_S_SetField(vm_pStart, QDateTime::fromSecsSinceEpoch(now - 3660));
        if (m_F_b_Active())
            m_S_OnTimeChange(nullptr);

        m_S_LayoutForMode();
        vm_bReady = true;
        vm_tmStatus.start(1000);
    }

    void CPptPageSearchNormal::m_S_OnPageChanged(int vl_nYear, int vl_nMonth)
    {
        // Paging the calendar moves the chosen day into the month shown, as the month
        // calendar does, so the month's dates are asked for again.
        const QDate sel = vm_pCal->selectedDate();
        if (sel.year() == vl_nYear && sel.month() == vl_nMonth)
            return;
        const QDate first(vl_nYear, vl_nMonth, 1);
        // A day the new month lacks is cut to its last one: the 31st paged to April becomes the
        // 30th. Without a valid selection the 1st is taken.
        vm_pCal->setSelectedDate(QDate(vl_nYear, vl_nMonth, std::min(sel.isValid() ? sel.day() : 1, first.daysInMonth())));
    }

    void CPptPageSearchNormal::m_S_OnDateChange()
    {
        if (!vm_bStarted || !m_F_b_Active())
            return;
        vm_tmDates.start(100);
        const QDate day = vm_pCal->selectedDate();
        vm_pList->m_S_ClearBuf();
        vm_pList->clear();

        SYSTEMTIME st = ToSystemTime(day, QTime(0, 0), 0);
        std::vector<UINT> hours;
        uint64_t first = 0, end = 0;
        // The zone gives the hour labels and the day's bounds in UTC, so the list does not assume
        // 24 hours.
        CSFunc::s_S_CalDayHours(vm_pSheet->m_F_p_Zone(), &st, &hours, &first, &end);
        const std::vector<unsigned> labels(hours.begin(), hours.end());
        vm_pList->m_S_SetHours(&labels);
        vm_nDayStart = first;
        // The end is kept inclusive: bounds of 1000 and 5000 are stored as 1000 and 4999. An end
        // that is not after the start shrinks the day to its start instead of underflowing.
        vm_nDayEnd = end > first ? end - 1 : first;

        // Rows skip cameras without permission, so a row number is not a camera number: with
        // cameras 0 and 3 permitted, row 1 is camera 3, shown as C004. The item data holds the
        // camera.
        for (int k = 0; k < 64; ++k)
        {
            if (!vm_pSheet->m_F_b_Permitted(k))
                continue;
            auto *item = new QTreeWidgetItem;
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
            item->setText(0, QString::asprintf("C%03d", k + 1));
            item->setData(0, Qt::UserRole, k);
            vm_pList->addTopLevelItem(item);
        }
        m_S_LoadRecordPeriods();
        vm_pList->viewport()->update();
    }

    void CPptPageSearchNormal::m_S_LoadRecordDates()
    {
        stDef_Link *link = vm_pLink.get();
        if (!link || !link->bActive)
            return;
        QDate first;
        const int months = vm_pCal->m_F_n_GetMonthRange(first);
        if (months <= 0)
            return;
        int year = 0, month = 0;
        const int entry = PptSearchNormalData::s_F_n_FullMonth(first, year, month);
        // The job captures the bare pointer, since a shared one stored in the link's own queue
        // would keep the link alive by itself; the worker holds the link while jobs run.
        link->m_S_Queue([link, months, first, entry, year, month] {
            if (!link->bActive)
                return;
            // The month as the calendar shows it, without a change of zone.
            SYSTEMTIME from{}, to{};
            from.wYear = to.wYear = WORD(year);
            from.wMonth = to.wMonth = WORD(month);
            from.wDay = 1;
            to.wDay = 31;
            to.wHour = 23;
            to.wMinute = 59;
            to.wSecond = 59;
            to.wMilliseconds = 999;
            link->pEp->m_S_RequestRecDates(from, to);
            const BYTE *data = nullptr;
            uint32_t size = 0;
            // The answer is waited for while the page lives and the connection does not go
            // silent (which ends it): an answer given up early would be taken for the next
            // request's.
            if (!link->pEp->m_F_b_GetDirectData(&data, &size, &link->bActive))
                size = 0;
            // A failed request goes on as size 0 and its state is still posted, unlike an empty
            // list of periods, which is not.
            const uint32_t state = PptSearchNormalData::s_F_n_MonthState(data, size, year, month);
            link->m_S_Post([months, first, entry, state](CPptPageSearchNormal *page) {
                page->m_S_ApplyDates(months, first, entry, state);
            });
        });
    }

    void CPptPageSearchNormal::m_S_ApplyDates(int vl_nMonths, const QDate &vl_dtFirst, int vl_nEntry, uint32_t vl_nState)
    {
        QDate first;
        // A calendar paged on meanwhile has asked again.
        if (vm_pCal->m_F_n_GetMonthRange(first) != vl_nMonths || first != vl_dtFirst)
            return;
        // One value for each month the calendar shows, 0 except for the month asked for: with
        // three months and entry 1 this is 0, state, 0. An entry out of range leaves them all at
        // 0.
        std::vector<uint32_t> states(size_t(vl_nMonths), 0);
        if (vl_nEntry >= 0 && vl_nEntry < vl_nMonths)
            states[size_t(vl_nEntry)] = vl_nState;
        if (!vm_pCal->m_F_b_SetDayState(vl_nMonths, states.data()))
            CSFunc::s_S_Debug("SetDayState err");
    }

    void CPptPageSearchNormal::m_S_LoadRecordPeriods()
    {
        stDef_Link *link = vm_pLink.get();
        if (!link || !link->bActive)
            return;
        const QDate day = vm_pCal->selectedDate();
        RPBDef::st_PB_SearchInfo q;
        q.nStartTime = m_F_n_ToUtc(day, QTime(0, 0, 0), 0, false);
        q.nEndTime = m_F_n_ToUtc(day, QTime(23, 59, 59), 999, true);
        std::strncpy(q.szRecMode, "11111", sizeof(q.szRecMode) - 1);
        // Collected here because the worker must not touch widgets; row and camera travel
        // together, as they differ when cameras are left out.
        std::vector<std::pair<int, int>> rows;
        for (int r = 0; r < vm_pList->topLevelItemCount(); ++r)
            rows.emplace_back(r, vm_pList->topLevelItem(r)->data(0, Qt::UserRole).toInt());
        // Raising the number makes an older job stop at its next camera and makes m_S_ApplyPeriods
        // refuse answers it has already posted.
        const uint64_t gen = ++link->nGen;
        const uint64_t dayStart = vm_nDayStart, dayEnd = vm_nDayEnd;
        link->m_S_Queue([link, gen, q, rows, dayStart, dayEnd] {
            for (const auto &[row, camera] : rows)
            {
                // Tested before each camera, so after a change of day at most the request under
                // way is finished.
                if (!link->bActive || link->nGen != gen)
                    return;
                RPBDef::st_PB_SearchInfo one = q;
                one.nChannel = camera;
                link->pEp->m_S_RequestRecPeriodsList(&one);
                const BYTE *data = nullptr;
                uint32_t size = 0;
                if (!link->pEp->m_F_b_GetDirectData(&data, &size, &link->bActive))
                    size = 0;
                auto states = PptSearchNormalData::s_F_v_DayStates(data, size, dayStart, dayEnd);
                if (!states.empty())
                    link->m_S_Post([gen, row, states = std::move(states)](CPptPageSearchNormal *page) {
                        page->m_S_ApplyPeriods(gen, row, states);
                    });
            }
        });
    }

    void CPptPageSearchNormal::m_S_ApplyPeriods(uint64_t vl_nGen, int vl_nRow,
                                                const std::vector<CRecordTimeStateBar::TIME_STATE> &vl_v)
    {
        // The day may have changed after the answer was posted; its row number would then point
        // into a rebuilt list.
        if (!vm_pLink || vm_pLink->nGen != vl_nGen)
            return;
        CRecordTimeStateBar *bar = vm_pList->m_F_p_Bar(vl_nRow);
        if (!bar)
            return;
        // States are added to the layer, not put in place of old ones, so an answer must be
        // applied once for each build of the rows.
        for (const CRecordTimeStateBar::TIME_STATE &st : vl_v)
            bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER0, st);
        bar->update();
    }

    uint64_t CPptPageSearchNormal::m_F_n_ToUtc(const QDate &vl_day, const QTime &vl_tm, int vl_nMs, bool vl_bSecond) const
    {
        const SYSTEMTIME local = ToSystemTime(vl_day, vl_tm, vl_nMs);
        SYSTEMTIME utc{};
        CSFunc::s_S_LocalTimeToSystemTime(vm_pSheet->m_F_p_Zone(), &local, &utc, vl_bSecond);
        uint64_t t = 0;
        CSFunc::s_S_ChangeTimeType(utc, t);
        return t;
    }

    void CPptPageSearchNormal::m_S_SetField(CDateTimeCtrlMouseWheel *pl_pField, const QDateTime &vl_dt)
    {
        // While this is set the dateTimeChanged handlers do nothing. Without it a field corrected
        // by m_S_OnTimeChange or by the list would start another round of corrections.
        vm_bSettingField = true;
        pl_pField->setDateTime(vl_dt);
        vm_bSettingField = false;
    }

    // pl_pFrom is the field the user edited, which wins when the two conflict, or null at page
    // start, when neither field is corrected.
    void CPptPageSearchNormal::m_S_OnTimeChange(QWidget *pl_pFrom)
    {
        if (!vm_bStarted || !m_F_b_Active())
            return;
        const bool startSecond = vm_pList->m_F_b_IsSecondTime(CRecordTimeListCtrl::SEL_START);
        const bool endSecond = vm_pList->m_F_b_IsSecondTime(CRecordTimeListCtrl::SEL_END);
        // At page start the fields keep the days of the default range, which begins on the
        // day before when the page opens in the first hour; an edit takes the calendar's day.
        const QDate day = vm_pCal->selectedDate();
        const QDate startDay = pl_pFrom ? day : vm_pStart->date();
        const QDate endDay = pl_pFrom ? day : vm_pEnd->date();
        uint64_t start = m_F_n_ToUtc(startDay, vm_pStart->time(), 0, startSecond);
        uint64_t end = m_F_n_ToUtc(endDay, vm_pEnd->time(), 999, endSecond);
        // The end carries 999 ms, so two equal times pass as a range of just under a second. If
        // the start is set to 10:00 with the end at 09:30, the end field becomes 10:00 and end is
        // start + 999; an edited end pulls the start back the same way.
        if (start >= end)
        {
            if (pl_pFrom == vm_pStart)
            {
                m_S_SetField(vm_pEnd, vm_pStart->dateTime());
                end = start + 999;
            }
            else if (pl_pFrom == vm_pEnd)
            {
                m_S_SetField(vm_pStart, vm_pEnd->dateTime());
                start = end - 999;
            }
        }
        // The list counts from the start of the day, and times before it become 0 so that the
        // unsigned difference cannot wrap. A page opened at 00:10 has a range from 23:09 to 00:09,
        // which is selected from 0.
        vm_pList->m_S_SetSelRange(start > vm_nDayStart ? start - vm_nDayStart : 0,
                                  end > vm_nDayStart ? end - vm_nDayStart : 0);
    }

    int CPptPageSearchNormal::m_S_OnSelTimeChange()
    {
        if (!vm_bStarted || !m_F_b_Active())
            return 0;
        uint64_t s = 0, e = 0;
        vm_pList->m_S_GetSelRange(s, e);
        // The way back from m_S_OnTimeChange: an offset plus vm_nDayStart is UTC, and the zone
        // turns it into the field's local date and time, without milliseconds.
        auto toField = [this](uint64_t vl_nUtc) {
            SYSTEMTIME st{};
            CSFunc::s_S_ChangeTimeType(vl_nUtc, st, vm_pSheet->m_F_p_Zone());
            return QDateTime(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond));
        };
        m_S_SetField(vm_pStart, toField(vm_nDayStart + s));
        m_S_SetField(vm_pEnd, toField(vm_nDayStart + e));
        update();
        return 0;
    }

    int CPptPageSearchNormal::m_S_OnCheckChange(qint64 vl_nWParam)
    {
        if (!m_F_b_Active())
            return 0;
        QString list;
        // The value 1 asks for the camera numbers too; with cameras 0 and 2 checked the label ends
        // in "(2) : 1, 3," with the trailing comma. Other values show the count alone.
        if (vl_nWParam == 1)
            for (int r = 0; r < vm_pList->topLevelItemCount(); ++r)
            {
                QTreeWidgetItem *item = vm_pList->topLevelItem(r);
                if (item->checkState(0) == Qt::Checked)
                    list += QString::asprintf(" %d,", item->data(0, Qt::UserRole).toInt() + 1);
            }
        vm_pLabel->setText(QStringLiteral("%1(%2) :%3")
                               .arg(vm_pSheet->m_F_s_Lang(QStringLiteral("SelectedCamera"), QStringLiteral("SelectedCamera")))
                               .arg(vm_pList->m_F_n_GetCheckNum())
                               .arg(list));
        return 0;
    }

    void CPptPageSearchNormal::m_S_OnConnectStatus(int vl_nState)
    {
        if (vm_bReady)
            m_S_ShowConnectMessage(vl_nState);
        else
            vm_nPending = vl_nState;
    }

    void CPptPageSearchNormal::m_S_ShowConnectMessage(int vl_nState)
    {
        vm_pSheet->m_F_n_Message(QMessageBox::Warning, QStringLiteral("Error"),
                                 vl_nState == CRPBProc::emDef_StateNone ? QStringLiteral("Connect Close")
                                                                        : QStringLiteral("Connect Error"));
    }

    bool CPptPageSearchNormal::m_F_b_SaveResult()
    {
        if (!m_F_b_Active())
            return false;
        PptSearchRules::stDef_PageInput in;
        m_S_FillInput(in);
        in.bNormalPage = true;
        for (int r = 0; r < vm_pList->topLevelItemCount(); ++r)
            if (vm_pList->topLevelItem(r)->checkState(0) == Qt::Checked)
                in.vChecked.push_back(vm_pList->topLevelItem(r)->data(0, Qt::UserRole).toInt());
        in.stStart = ToSystemTime(vm_pStart->date(), vm_pStart->time(), 0);
        in.stEnd = ToSystemTime(vm_pEnd->date(), vm_pEnd->time(), 0);
        // Input that the rules refuse leaves the page active, so the user can correct it and try
        // again.
        if (!vm_pSheet->m_F_b_ApplyInput(in))
            return false;
        // No more requests while the sheet closes.
        if (vm_pLink)
            vm_pLink->bActive = false;
        return true;
    }
}
