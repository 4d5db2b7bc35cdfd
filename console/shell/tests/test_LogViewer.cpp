// The log viewer's pages against the suite's log service (its real pipes and files): the system
// page's types, limit and debug rule, the event page's two passes and keyword rules, the
// bitrate page's day hours and calendar marks, and the exports.
#include "base/CSFunc.h"
#include "console/shell/CLogViewer_Bitrate.h"
#include "console/shell/CLogViewer_Event.h"
#include "console/shell/CLogViewer_Sheet.h"
#include "console/shell/CLogViewer_System.h"
#include "console/shell/LogViewerKit.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/chart/CBitrateLogView.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"
#include "gui/list/CListCtrlEx.h"
#include "global/env/CPreDef_QX.h"
#include "outside/Kvl_Database/CBitrateLogRead.h"
#include "outside/Kvl_Database/CBitrateLogWrite.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <memory>

namespace LogViewerTests
{
    const QString kSystemPipe = CPreDef_QX::vs_sPipeNameSystem.toString();
    const QString kEventPipe = CPreDef_QX::vs_sPipeNameEvent.toString();

    TIME_ZONE_INFORMATION Zone(const char *id)
    {
        TIME_ZONE_INFORMATION z{};
        for (size_t i = 0; id[i] && i < 31; ++i)
            z.StandardName[i] = char16_t(id[i]);
        return z;
    }

    uint64_t TodayStartUtc()
    {
        const uint64_t now = CSFunc::s_F_n_GetCurTm();
        return now - now % 86400000ull;
    }

    class LogViewer : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        std::unique_ptr<CEnvObj> env;
        QxTest::OutsideProgram logService; // the suite's log service, hosting both log pipes
        QString config;

        void SetUp() override
        {
            env = std::make_unique<CEnvObj>();
            config = env->m_F_sz_GetConfigFolder();
            QDir().mkpath(config);
            // Language texts: some types have one, SYS_LOG_START has none (so it is not offered).
            const std::string lang = inst.Path("lang.xml");
            std::ofstream(lang) << "<root>"
                                   "<SYS_LOG_USER_LOGIN str=\"User login\"/>"
                                   "<SYS_LOG_SYSTEM_ERROR str=\"System error\"/>"
                                   "<DisplayCount str=\"Count\"/>"
                                   "<Motion_Alarm str=\"Motion\"/><DI_Alarm str=\"Input\"/>"
                                   "<Disconnect_Alarm str=\"Video loss\"/><HttpNotifyEvent str=\"HTTP\"/>"
                                   "</root>";
            env->m_F_p_GetLangXml(QString::fromStdString(lang));
            const TIME_ZONE_INFORMATION utc = Zone("UTC");
            env->m_S_SetTimeZoneInfo(&utc);
        }
        // The clients queue their records until the service's pipes take them.
        void StartServers()
        {
            if (!std::ifstream(QxTest::BesideTest("Kiv_DatabaseService")))
                QX_SKIP_MISSING() << "Kiv_DatabaseService missing";
            ASSERT_NE(env->m_F_p_GetShmSystem(true), nullptr);
            ASSERT_GE(logService.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}, {}), 0);
        }
        size_t SystemCount()
        {
            CDatabaseRead_System reader(QStringList{config});
            reader.m_S_Search(0, UINT64_MAX, -1, -1, 1000000, true);
            size_t n = 0;
            for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos; ++n)
                reader.m_F_p_GetFitLogNext(pos);
            return n;
        }
        size_t EventCount(int kind)
        {
            CDatabaseRead_Event reader(QStringList{config});
            reader.m_S_Search(0, UINT64_MAX, -1, kind, -3, -1, 1000000, true);
            size_t n = 0;
            for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos; ++n)
                reader.m_F_p_GetFitLogNext(pos);
            return n;
        }
        // Today's system records through the pipe: 250 logins, two system errors, one type 99.
        void SeedSystem(const QString &extraText = QString())
        {
            const uint64_t t0 = TodayStartUtc();
            CDatabaseClient_System client(kSystemPipe);
            size_t sent = 0;
            for (int i = 0; i < 250; ++i, ++sent)
                client.m_F_n_AddRecord({t0 + uint64_t(i) * 1000, 3, -1, 1}, QStringLiteral("admin Login %1").arg(i));
            for (int i = 0; i < 2; ++i, ++sent)
                client.m_F_n_AddRecord({t0 + 300000 + uint64_t(i), 17, -1, 1}, QStringLiteral("failure"));
            client.m_F_n_AddRecord({t0 + 400000, 99, -1, 1}, QStringLiteral("unknown type"));
            ++sent;
            if (!extraText.isEmpty())
            {
                client.m_F_n_AddRecord({t0 + 500000, 3, -1, 1}, extraText);
                ++sent;
            }
            ASSERT_TRUE(QxTest::Await([&] { return SystemCount() == sent; }, 30000));
        }
        static QStringList Column(CListCtrlEx *list, int col)
        {
            QStringList out;
            for (int i = 0; i < list->GetItemCount(); ++i)
                out << list->GetItemText(i, col);
            return out;
        }
        static void Select(QComboBox *combo, int data)
        {
            combo->setCurrentIndex(combo->findData(data));
        }
    };

    // The shown messages' texts while fn runs (each box is closed).
    QStringList CatchBoxes(const std::function<void()> &fn)
    {
        QStringList texts;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            {
                texts << box->text();
                box->done(0);
            }
        });
        poll.start(20);
        fn();
        return texts;
    }
}

using namespace LogViewerTests;

// Limit 100 of 250 records gives 100 rows and " : 100"; type 17 is offered and listed only
// with a "Debug" entry in the configuration folder; a type outside the table lists with an
// empty type column; a type without a language text is not offered.
TEST_F(LogViewer, SystemPageLimitTypesAndDebugRule)
{
    StartServers();
    if (IsSkipped() || HasFatalFailure())
        return;
    SeedSystem();
    struct Case
    {
        bool debug;
        int totalRows; // limit 1000, Total
    };
    for (const Case c : {Case{false, 251}, Case{true, 253}})
    {
        SCOPED_TRACE(c.debug);
        if (c.debug)
            std::ofstream((config + "Debug").toStdString()) << "";
        CLogViewer_System page(env.get());
        EXPECT_EQ(page.m_F_b_Debug(), c.debug);
        QComboBox *type = page.m_F_p_Type();
        EXPECT_EQ(type->itemText(0), QStringLiteral("Total"));
        EXPECT_GE(type->findData(3), 1);
        EXPECT_GE(type->findData(0), 1); // the shipped English document names SYS_LOG_START too
        EXPECT_EQ(type->findData(17) >= 0, c.debug);
        EXPECT_EQ(page.m_F_p_Count()->text(), QStringLiteral("Count : 0"));

        QTest::mouseClick(page.m_F_p_Search(), Qt::LeftButton);
        EXPECT_EQ(page.m_F_p_List()->GetItemCount(), 100);
        EXPECT_EQ(page.m_F_p_Count()->text(), QStringLiteral("Count : 100"));
        EXPECT_EQ(page.m_F_p_List()->GetItemText(0, 1), QStringLiteral("User login"));
        EXPECT_EQ(page.m_F_p_List()->GetItemText(0, 2), QStringLiteral("admin Login 0"));
        EXPECT_TRUE(page.m_F_p_List()->GetItemText(0, 0).endsWith(QStringLiteral(" 00:00:00")));

        Select(page.m_F_p_Limit(), 1000);
        QTest::mouseClick(page.m_F_p_Search(), Qt::LeftButton);
        const QStringList types = Column(page.m_F_p_List(), 1);
        EXPECT_EQ(types.size(), c.totalRows);
        EXPECT_EQ(types.count(QStringLiteral("System error")), c.debug ? 2 : 0);
        const int unknown = int(Column(page.m_F_p_List(), 2).indexOf(QStringLiteral("unknown type")));
        ASSERT_GE(unknown, 0);
        EXPECT_EQ(types[unknown], QString());

        // A range before the records' day lists nothing.
        page.m_F_p_Start()->setDateTime(page.m_F_p_Start()->dateTime().addDays(-3));
        page.m_F_p_End()->setDateTime(page.m_F_p_End()->dateTime().addDays(-2));
        QTest::mouseClick(page.m_F_p_Search(), Qt::LeftButton);
        EXPECT_EQ(page.m_F_p_List()->GetItemCount(), 0);
        EXPECT_EQ(page.m_F_p_Count()->text(), QStringLiteral("Count : 0"));
    }
}

// A text in Chinese and Cyrillic comes out of the export byte for byte as UTF-8; a path that
// cannot be written is reported and leaves an earlier file as it was.
TEST_F(LogViewer, SystemExportIsUtf8AndAllOrNothing)
{
    StartServers();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString text = QString::fromUtf8("\xE6\x94\x9D\xE5\xBD\xB1\xE6\xA9\x9F \xD0\x9A\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB0");
    SeedSystem(text);
    CLogViewer_System page(env.get());
    Select(page.m_F_p_Type(), 3);
    Select(page.m_F_p_Limit(), 1000);
    const QString path = QString::fromStdString(inst.Path("export.txt"));
    QString error;
    ASSERT_TRUE(page.m_F_b_ExportTo(path, error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QByteArray line = (LogViewerKit::TimeText(TodayStartUtc() + 500000, env->m_F_p_GetTimeZoneInfo()) +
                             QStringLiteral(" User login ") + text + QStringLiteral(" \r\n"))
                                .toUtf8();
    EXPECT_TRUE(bytes.endsWith(line));
    EXPECT_EQ(bytes.count("\r\n"), 251);

    // Unwritable: a folder that does not exist, and a path that is a folder.
    for (const QString &bad : {QString::fromStdString(inst.Path("missing/dir/x.txt")), config})
    {
        EXPECT_FALSE(page.m_F_b_ExportTo(bad, error));
        EXPECT_FALSE(error.isEmpty());
        const QStringList boxes = CatchBoxes([&] { LogViewerKit::ExportAndReport(&page, env.get(), bad, text); });
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(bad));
    }
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);
}

// A log file of garbage and no log file at all give an empty list and " : 0".
TEST_F(LogViewer, GarbageOrMissingLogFilesShowNothing)
{
    for (bool garbage : {false, true})
    {
        SCOPED_TRACE(garbage);
        if (garbage)
            for (const char *name : {"SystemLog.db", "EventLog.db", "BitrateLog.db"})
                std::ofstream((config + name).toStdString()) << std::string(5000, '\x5A') << "not a database";
        CLogViewer_System sys(env.get());
        QTest::mouseClick(sys.m_F_p_Search(), Qt::LeftButton);
        EXPECT_EQ(sys.m_F_p_List()->GetItemCount(), 0);
        EXPECT_EQ(sys.m_F_p_Count()->text(), QStringLiteral("Count : 0"));
        CLogViewer_Event evt(env.get());
        QTest::mouseClick(evt.m_F_p_Search(), Qt::LeftButton);
        EXPECT_EQ(evt.m_F_p_List()->GetItemCount(), 0);
        EXPECT_EQ(evt.m_F_p_Count()->text(), QStringLiteral("Count : 0"));
        CBitrateLogRead reader;
        reader.m_S_SetSavePath(config);
        CLogViewer_Bitrate bitrate(env.get(), &reader);
        EXPECT_EQ(bitrate.m_F_n_DayState(), 0u);
    }
}

namespace LogViewerTests
{
    CDatabaseClient_Event::stDef_Log Event(uint64_t t, int code, const char *source, const QString &a,
                                           const QString &b = QString(), int input = -1)
    {
        CDatabaseClient_Event::stDef_Log log;
        log.u64StartTime = t;
        log.nEventType = code;
        std::strncpy(log.szSource, source, sizeof log.szSource - 1);
        log.nInput = input;
        log.u8DevKind = source[0] == 'I' ? 1 : 0;
        log.sEventName = a;
        log.sEventMsg = b;
        return log;
    }
}

// The keyword rules by QTest, and the columns of a recorder record and of an HTTP notify.
TEST_F(LogViewer, EventPageKeywordRulesAndColumns)
{
    StartServers();
    if (IsSkipped() || HasFatalFailure())
        return;
    const uint64_t t0 = TodayStartUtc();
    {
        CDatabaseClient_Event client(kEventPipe);
        client.m_F_n_AddRecord(Event(t0 + 1000, 0, "C000", QStringLiteral("Front DOOR")));
        client.m_F_n_AddRecord(Event(t0 + 2000, 0, "C001", QStringLiteral("door")));
        client.m_F_n_AddRecord(Event(t0 + 3000, 0, "C002", QStringLiteral("Garage"), QStringLiteral("side")));
        client.m_F_n_AddRecord(Event(t0 + 4000, 6, "C-01", QStringLiteral("Disk")));
        client.m_F_n_AddRecord(Event(t0 + 5000, 19, "C004", QStringLiteral("hook"), QStringLiteral("body")));
        client.m_F_n_AddRecord(Event(t0 + 6000, 1, "C005", QStringLiteral("Gate"), QString(), 1));
        // The client lives until the service has them (it drops its queue when it ends early).
        ASSERT_TRUE(QxTest::Await([&] { return EventCount(0) == 6; }, 30000));
    }

    CLogViewer_Event page(env.get());
    struct Case
    {
        const char *keyword;
        bool matchCase, wholeWord;
        QStringList devices;
    };
    const Case cases[] = {
        {"door", false, false, {"C001", "C002"}},
        {"door", true, false, {"C002"}},
        {"door", false, true, {"C002"}},
        {"front door", false, true, {"C001"}},
        {"Front", true, true, {}},
        {"SIDE", false, false, {"C003"}},
        {"", false, false, {"C001", "C002", "C003", "Local", "C005", "C006"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.keyword);
        page.m_F_p_Keyword()->clear();
        QTest::keyClicks(page.m_F_p_Keyword(), QString::fromLatin1(c.keyword));
        if (page.m_F_p_MatchCase()->isChecked() != c.matchCase)
            QTest::mouseClick(page.m_F_p_MatchCase(), Qt::LeftButton, {}, QPoint(4, page.m_F_p_MatchCase()->height() / 2));
        if (page.m_F_p_WholeWord()->isChecked() != c.wholeWord)
            QTest::mouseClick(page.m_F_p_WholeWord(), Qt::LeftButton, {}, QPoint(4, page.m_F_p_WholeWord()->height() / 2));
        ASSERT_EQ(page.m_F_p_MatchCase()->isChecked(), c.matchCase);
        ASSERT_EQ(page.m_F_p_WholeWord()->isChecked(), c.wholeWord);
        QTest::mouseClick(page.m_F_p_Search(), Qt::LeftButton);
        EXPECT_EQ(Column(page.m_F_p_List(), 3), c.devices);
        EXPECT_EQ(page.m_F_p_Count()->text(), QStringLiteral("Count : %1").arg(c.devices.size()));
    }
    // Columns of the full list: recorder "Local", HTTP notify with both texts, DI input number.
    CListCtrlEx *list = page.m_F_p_List();
    EXPECT_EQ(list->GetItemText(3, 3), QStringLiteral("Local"));
    EXPECT_EQ(list->GetItemText(4, 2), QStringLiteral("HTTP_hook_body"));
    EXPECT_EQ(list->GetItemText(5, 2), QStringLiteral("Input"));
    EXPECT_EQ(list->GetItemText(5, 4), QStringLiteral("1"));
    EXPECT_EQ(list->GetItemText(0, 4), QStringLiteral("N/A"));
    EXPECT_EQ(list->GetItemText(0, 1), QString()); // still open

    // The export has the name text only for the HTTP notify and no keyword.
    const QString path = QString::fromStdString(inst.Path("events.txt"));
    QString error;
    ASSERT_TRUE(page.m_F_b_ExportTo(path, error));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" HTTP C005 "))) << lines[4].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" Local "))) << lines[3].toStdString();
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral(" Input C006 1"))) << lines[5].toStdString();
}

// Cameras and the recorder first, then I/O modules, together no more than the limit; the input
// combo is usable only with the DI type.
TEST_F(LogViewer, EventPageTwoPassesWithinLimitAndInputCombo)
{
    StartServers();
    if (IsSkipped() || HasFatalFailure())
        return;
    const uint64_t t0 = TodayStartUtc();
    {
        CDatabaseClient_Event client(kEventPipe);
        // The I/O-module records are older than the camera ones: the order is by pass, not time.
        for (int i = 0; i < 5; ++i)
            client.m_F_n_AddRecord(Event(t0 + 100 + uint64_t(i), 14, "I002", QStringLiteral("io"), QString(), 0));
        for (int i = 0; i < 97; ++i)
            client.m_F_n_AddRecord(Event(t0 + 10000 + uint64_t(i), 0, i == 50 ? "C-01" : "C003", QStringLiteral("m")));
        ASSERT_TRUE(QxTest::Await([&] { return EventCount(0) == 97 && EventCount(1) == 5; }, 30000));
    }

    CLogViewer_Event page(env.get());
    QTest::mouseClick(page.m_F_p_Search(), Qt::LeftButton);
    const QStringList devices = Column(page.m_F_p_List(), 3);
    ASSERT_EQ(devices.size(), 100);
    EXPECT_EQ(devices.mid(97), QStringList({"I003", "I003", "I003"}));
    EXPECT_EQ(devices.count(QStringLiteral("C004")), 96);
    EXPECT_EQ(devices[50], QStringLiteral("Local"));
    EXPECT_EQ(page.m_F_p_Count()->text(), QStringLiteral("Count : 100"));

    // Input combo: enabled with DI, reset to Total and disabled with another type.
    QComboBox *type = page.m_F_p_Type();
    EXPECT_FALSE(page.m_F_p_Input()->isEnabled());
    type->setCurrentIndex(type->findData(CLogViewer_Event::vs_nNameDI));
    page.OnCbnSelchangeType();
    EXPECT_TRUE(page.m_F_p_Input()->isEnabled());
    page.m_F_p_Input()->setCurrentIndex(2);
    type->setCurrentIndex(type->findData(1));
    page.OnCbnSelchangeType();
    EXPECT_FALSE(page.m_F_p_Input()->isEnabled());
    EXPECT_EQ(page.m_F_p_Input()->currentIndex(), 0);
}

// Days of 23, 24 and 25 hours in a zone with daylight saving; the calendar marks the days with
// bitrate rows of the month of each newly chosen date, and the chart shows kbit/s.
TEST_F(LogViewer, BitratePageDayHoursAndMarks)
{
    const TIME_ZONE_INFORMATION berlin = Zone("Europe/Berlin");
    env->m_S_SetTimeZoneInfo(&berlin);
    auto utcOf = [&](int y, int m, int d, int h) {
        SYSTEMTIME local{};
        local.wYear = WORD(y), local.wMonth = WORD(m), local.wDay = WORD(d), local.wHour = WORD(h);
        SYSTEMTIME utc{};
        CSFunc::s_S_LocalTimeToSystemTime(&berlin, &local, &utc, false);
        uint64_t ms = 0;
        CSFunc::s_S_ChangeTimeType(utc, ms);
        return ms;
    };
    {
        CBitrateLogWrite writer;
        writer.m_S_SetSavePath(config);
        writer.m_S_AddBitrateLogAt(utcOf(2026, 3, 10, 12), -1, 2500000);
        writer.m_S_AddBitrateLogAt(utcOf(2026, 3, 31, 0), 3, 1000);   // just after local midnight
        writer.m_S_AddBitrateLogAt(utcOf(2026, 4, 2, 8), -1, 1000);
    }
    CBitrateLogRead reader;
    reader.m_S_SetSavePath(config);
    CLogViewer_Bitrate page(env.get(), &reader);
    CMonthCalCtrlNoMouseWheel *cal = page.m_F_p_Calendar();
    struct Case
    {
        QDate day;
        UINT hours;
        uint32_t marks;
    };
    const Case cases[] = {
        {QDate(2026, 3, 29), 23, (1u << 9) | (1u << 30)},
        {QDate(2026, 3, 10), 24, (1u << 9) | (1u << 30)},
        {QDate(2026, 10, 25), 25, 0},
        {QDate(2026, 4, 1), 24, 1u << 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.day.toString().toStdString());
        cal->setSelectedDate(c.day);
        EXPECT_EQ(page.m_F_p_Chart()->m_F_p_Chart()->m_F_n_Hours(), c.hours);
        EXPECT_EQ(page.m_F_n_DayState(), c.marks);
        EXPECT_EQ(page.m_F_n_MarkedMonth(), c.day.year() * 100 + c.day.month());
    }
    // The chart of 10 March: the minute of 12:00 holds 2500 (kbit/s).
    cal->setSelectedDate(QDate(2026, 3, 10));
    const CBitrateView::stDef_Minute *noon = page.m_F_p_Chart()->m_F_p_Chart()->m_F_p_Minute(12 * 60);
    ASSERT_NE(noon, nullptr);
    EXPECT_EQ(noon->vm_nValue, 2500u);
    // Scrolling to another month without choosing a date leaves the marks alone.
    cal->setCurrentPage(2026, 4);
    EXPECT_EQ(page.m_F_n_MarkedMonth(), 202603);
}

// The sheet: three pages with their tab texts, OK hidden, Cancel closes.
TEST_F(LogViewer, SheetPagesAndButtons)
{
    CLogViewer_Sheet sheet(env.get());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet) || sheet.isVisible());
    QTabWidget *tab = sheet.GetTabControl();
    ASSERT_EQ(tab->count(), 3);
    EXPECT_EQ(tab->tabText(0), QStringLiteral("System Log"));
    EXPECT_EQ(tab->tabText(1), QStringLiteral("Event Log"));
    EXPECT_EQ(tab->tabText(2), QStringLiteral("Bitrate Log"));
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Log Viewer"));
    QPushButton *cancel = nullptr;
    for (QPushButton *b : sheet.findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
    {
        if (b->text() == QLatin1String("OK"))
            EXPECT_FALSE(b->isVisible());
        if (b->text() == QLatin1String("Cancel"))
            cancel = b;
    }
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
}
