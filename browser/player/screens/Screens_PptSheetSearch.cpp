// States of the record search sheet's pages in their three modes: playback, conversion and
// backup, with two cameras checked and a fixed range; the Normal page also on a day of 25
// hours. The Normal page's marks and bars are put in as a recorder would answer.
#include "browser/player/CPptPageSearchNormal.h"
#include "browser/player/CPptPageSearchNormalData.h"
#include "browser/player/CPptPageSearchSimple.h"
#include "browser/player/CPptSheetSearch.h"

#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"
#include "gui/screens/QxScreens.h"
#include "gui/timeline/CRecordTimeListCtrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTreeWidget>

namespace PptSheetSearchScreens
{
    using namespace nsPlayerOcx;

    // The mode also picks the caption, so it must be 0, 1 or 2.
    std::unique_ptr<QWidget> Simple(int vl_nMode)
    {
        // Static, because the returned sheet keeps using it after this function has ended.
        static CEnvObj s_env;
        const QString caption[] = {QStringLiteral("Search"), QStringLiteral("Convert To Avi"), QStringLiteral("Backup")};
        auto sheet = std::make_unique<CPptSheetSearch>(&s_env, vl_nMode, caption[vl_nMode], 0, nullptr, 0);
        sheet->m_S_SetPrivilege(QStringLiteral("1101100000000001"));
        // Answers every request with the same two disks, whatever is asked, so no recorder is
        // needed. It has the form that PptSearchRules::s_F_l_Disks reads, which would give
        // /mnt/sda1 and /mnt/usb1.
        sheet->m_S_SetGet([](const QString &, int, QByteArray &body) -> long {
            body = "<XML><root><SavePath Path000=\"/mnt/sda1\" Path001=\"/mnt/usb1\"/></root></XML>";
            return body.size();
        });
        sheet->show();
        // The Simple page is the second tab.
        sheet->GetTabControl()->setCurrentIndex(1);
        CPptPageSearchSimple *page = sheet->m_F_p_SimplePage();
        page->m_F_p_Start()->setDateTime(QDateTime(QDate(2025, 3, 10), QTime(9, 5)));
        page->m_F_p_End()->setDateTime(QDateTime(QDate(2025, 3, 10), QTime(10, 5)));
        QTreeWidget *list = page->m_F_p_List();
        // These are positions in the list, the first and the third row, not camera numbers.
        for (int i : {0, 2})
            page->m_S_OnClick(list->topLevelItem(i), 1);
        page->m_S_UpdateLabel();
        // The path is filled in for conversion and backup only; playback saves nothing.
        if (vl_nMode != 0)
            page->m_F_p_Path()->setText(QStringLiteral("/home/user/Videos"));
        return sheet;
    }

    // Builds the sheet as Simple does, then waits for the page to come to rest and paints its own
    // marks and bars over the result. The long day needs an environment of its own, since the zone
    // belongs to the environment.
    std::unique_ptr<QWidget> Normal(int vl_nMode, bool vl_bLongDay)
    {
        static CEnvObj s_envUtc, s_envBerlin;
        CEnvObj *env = &s_envUtc;
        if (vl_bLongDay)
        {
            // Only the zone's name is filled in; the offsets and change dates stay zero, so the
            // extra hour has to come from the name.
            TIME_ZONE_INFORMATION z{};
            const char id[] = "Europe/Berlin";
            // Copies the 13 characters without the terminator, which the zeroed structure already
            // supplies.
            for (size_t i = 0; i + 1 < sizeof id; ++i)
                z.StandardName[i] = char16_t(id[i]);
            s_envBerlin.m_S_SetTimeZoneInfo(&z);
            env = &s_envBerlin;
        }
        const QString caption[] = {QStringLiteral("Search"), QStringLiteral("Convert To Avi"), QStringLiteral("Backup")};
        auto sheet = std::make_unique<CPptSheetSearch>(env, vl_nMode, caption[vl_nMode], 0, nullptr, 0);
        sheet->m_S_SetPrivilege(QStringLiteral("1101100000000001"));
        sheet->m_S_SetGet([](const QString &, int, QByteArray &body) -> long {
            body = "<XML><root><SavePath Path000=\"/mnt/sda1\" Path001=\"/mnt/usb1\"/></root></XML>";
            return body.size();
        });
        sheet->show();
        CPptPageSearchNormal *page = sheet->m_F_p_NormalPage();
        // On 26 October 2025 clocks in Berlin go back from 3:00 to 2:00, so the day has 25 hours
        // or 90000000 ms; 10 March is an ordinary day.
        const QDate day = vl_bLongDay ? QDate(2025, 10, 26) : QDate(2025, 3, 10);
        page->m_F_p_Calendar()->setSelectedDate(day);
        // The page has no recorder here: let its empty answers come in before the marks go in.
        QElapsedTimer t;
        t.start();
        // Waits at least 300 ms, since the page may still look idle before its requests have
        // begun, and at most five seconds. A page idle after 120 ms is left at 300, one idle after
        // 900 ms at about 900.
        while (t.elapsed() < 5000 && (t.elapsed() < 300 || !page->m_F_b_Idle()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();

        CMonthCalCtrlNoMouseWheel *cal = page->m_F_p_Calendar();
        QDate first;
        const int months = cal->m_F_n_GetMonthRange(first);
        int year = 0, month = 0;
        // The calendar's range can take in parts of neighbouring months, so the entry of the full
        // month has to be looked up. The year and month are filled by the call but not needed
        // here.
        const int entry = PptSearchNormalData::s_F_n_FullMonth(first, year, month);
        // At least one entry, so that index 0 exists even for an empty range.
        std::vector<uint32_t> states(size_t(std::max(months, 1)), 0);
        // Bit n stands for day n + 1: the 3rd, 10th and 20th and the chosen day are marked. 10
        // March falls on a bit already set, so March shows three marks and October four.
        states[size_t(entry)] = (1u << 2) | (1u << 9) | (1u << 19) | (1u << (day.day() - 1));
        cal->m_F_b_SetDayState(months, states.data());

        CRecordTimeListCtrl *list = page->m_F_p_List();
        const int64_t h = 3600000, m = 60000;
        // Start and end are milliseconds along the bar, and mode picks the colour: 8 * h to 9 * h
        // + 15 * m is 28800000 to 33300000. The last row runs to the list's own maximum instead of
        // a fixed 24 hours, so it also fills the bar on the long day.
        const struct
        {
            int row, mode;
            int64_t start, end;
        } periods[] = {
            {0, 0, 0, 6 * h + 30 * m},        {0, 1, 8 * h, 9 * h + 15 * m}, {0, 2, 12 * h, 18 * h},
            {1, 3, 1 * h + 30 * m, 4 * h},    {2, 4, 9 * h, 10 * h + 40 * m}, {3, 0, 0, list->m_F_n_GetMaxRange()},
        };
        // A row that has no bar is left out.
        for (const auto &p : periods)
            if (CRecordTimeStateBar *bar = list->m_F_p_Bar(p.row))
                bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER0,
                                      {{}, p.start, p.end, CPreDef_Base::vs_clrRecordType[p.mode]});
        page->m_F_p_Start()->setDateTime(QDateTime(day, QTime(9, 5)));
        page->m_F_p_End()->setDateTime(QDateTime(day, QTime(10, 20)));
        for (int r : {0, 2})
            if (QTreeWidgetItem *item = list->topLevelItem(r))
                item->setCheckState(0, Qt::Checked);
        // As on the Simple page, playback gets no path.
        if (vl_nMode != 0)
            page->m_F_p_Path()->setText(QStringLiteral("/home/user/Videos"));
        return sheet;
    }

    // The number after "mode" in a name is the mode passed on. The long day is added for playback
    // only.
    const bool g_bAdded = [] {
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("normal-mode0-playback"), [](const QString &) { return Normal(0, false); });
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("normal-mode1-convert"), [](const QString &) { return Normal(1, false); });
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("normal-mode2-backup"), [](const QString &) { return Normal(2, false); });
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("normal-25-hour-day"), [](const QString &) { return Normal(0, true); });
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("simple-mode0-playback"), [](const QString &) { return Simple(0); });
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("simple-mode1-convert"), [](const QString &) { return Simple(1); });
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("simple-mode2-backup"), [](const QString &) { return Simple(2); });
        return true;
    }();
}
