// The log viewer against a temporary recorder: logs written through the log service, read
// back through eventrecord.cgi with the viewer's own search, filtered and exported.
#include "browser/live/CDlgLogViewer_Event.h"
#include "browser/live/CDlgLogViewer_Sheet.h"
#include "browser/live/CDlgLogViewer_System.h"
#include "browser/live/CDlgWait.h"
#include "global/env/CEnvObj.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "testkit/NvrRecorder.h"
#include "testkit/QxGuiTest.h"

#include <QPushButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace LogViewerTests
{
    // The recorder's log service is reached under these names, so they must match its own exactly;
    // the doubled backslashes are only C++ escaping.
    const QString kEventPipe = QStringLiteral("\\\\.\\pipe\\QX_EventLog");
    const QString kSystemPipe = QStringLiteral("\\\\.\\pipe\\QX_SystemLog");

    // The time is in milliseconds since 1970 and each event lasts two seconds. The code is the
    // stored one, not the viewer's list value: 5 is listed as "HDD Error Alarm" with value 3, and
    // 6 as "Disconnect Alarm" with value 4.
    void AddEvent(uint64_t ms, int code, const char *source, int input)
    {
        CDatabaseClient_Event client(kEventPipe);
        CDatabaseClient_Event::stDef_Log log;
        log.u64StartTime = ms;
        log.u64EndTime = ms + 2000;
        log.nEventType = code;
        std::strncpy(log.szSource, source, sizeof log.szSource - 1);
        log.nInput = input;
        client.m_F_n_AddRecord(log);
    }

    void AddSystem(uint64_t ms, int type, const QString &text)
    {
        CDatabaseClient_System client(kSystemPipe);
        stDef_DatabaseIdx_System idx;
        idx.u64Time = ms;
        idx.nLogType = type;
        client.m_F_n_AddRecord(idx, text);
    }

    // Logs in as admin with an empty password. The quotes keep the shell from splitting the query
    // at each "&", and the 10 second limit keeps a stuck request from holding up the polling
    // below.
    std::string Curl(int port, const std::string &query)
    {
        return QxTest::ShellOutput("curl -s -m 10 -u admin: 'http://127.0.0.1:" + std::to_string(port) +
                                   "/cgi-bin/eventrecord.cgi?" + query + "'");
    }

    // The search moves on by one character, so overlapping matches would count too: "aa" is found
    // twice in "aaa". The texts searched for here cannot overlap themselves, so their counts are
    // exact.
    int Count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    void SetRange(CDlgLogViewer_Page *page, const QDateTime &from, const QDateTime &to)
    {
        page->m_F_p_From()->setDateTime(from);
        page->m_F_p_To()->setDateTime(to);
    }

    // Picks by the item's data, not by its position or text. The assertion leaves only this
    // helper, so after a failure the caller goes on with the old selection.
    void Select(QComboBox *box, int value)
    {
        const int i = box->findData(value);
        ASSERT_GE(i, 0) << value;
        box->setCurrentIndex(i);
    }

    QStringList Column(const CDlgLogViewer_Page *page, int col)
    {
        QStringList out;
        for (int r = 0; r < page->m_F_n_Rows(); ++r)
            out << page->m_F_s_Cell(r, col);
        return out;
    }
}

using namespace LogViewerTests;

// The rows are first awaited with curl, independently of the viewer, so that a later mismatch
// points at the viewer's search, filter or export and not at a log still being written.
TEST(LogViewer, PagesListTheRecorderLogsFilteredAndExport)
{
    if (const std::string m = NvrRecorderKit::Missing(); !m.empty())
        QX_SKIP_MISSING() << m << " missing";
    if (!QxTest::HaveProgram("curl"))
        QX_SKIP_MISSING() << "curl missing";
    NvrRecorderKit::Recorder rec;
    for (const char *p : {"Kiv_HttpProcessProgram", "Kiv_HttpCgiHelper"})
        ASSERT_TRUE(std::filesystem::copy_file(QxTest::BesideTest(p), rec.prog.Path(p))) << p;
    ASSERT_NO_FATAL_FAILURE(rec.Start({}));
    ASSERT_TRUE(QxTest::AwaitPort(rec.httpPort, 60000)) << rec.Log();

    // Whole seconds times 1000, so dividing by 1000 for the query gives back the same second
    // without rounding.
    const uint64_t now = uint64_t(time(nullptr)) * 1000;
    // The number in the source counts from 0 and the viewer shows it from 1, so "C004" appears as
    // "C005"; "C-01" carries -1 and appears as "Local".
    AddEvent(now - 50000, 0, "C004", -1);  // motion of the fifth camera
    AddEvent(now - 40000, 1, "C004", 1);   // its digital input 1
    AddEvent(now - 30000, 2, "C000", 0);   // the first camera's input 0
    AddEvent(now - 20000, 6, "C001", -1);  // the second camera lost
    AddEvent(now - 10000, 5, "C-01", -1);  // the recorder's disk
    AddEvent(now - 5000, 0, "I002", -1);   // an I/O module: not a camera event
    AddSystem(now - 30000, 0, QStringLiteral("up"));
    AddSystem(now - 20000, 17, QStringLiteral("oops"));
    AddSystem(now - 10000, 35, QStringLiteral("kept"));
    // The query takes seconds, and ten minutes either side cover all rows written above.
    const std::string range = "&starttm=" + std::to_string(now / 1000 - 600) + "&endtm=" + std::to_string(now / 1000 + 600);
    std::string events, system;
    // Rows may appear some time after they were sent, hence the polling. Five events are expected
    // from six written, as the "I002" row is not returned, and "kept" is the last system row sent.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            events = Curl(rec.httpPort, "type=eventsearch&limit=100" + range);
            system = Curl(rec.httpPort, "type=systemlogsearch&limit=100" + range);
            return Count(events, "StartTm=") == 5 && Count(system, "Remark=\"kept\"") == 1;
        },
        60000))
        << events << "\n" << system << "\n" << rec.Log();

    CEnvObj env;
    env.m_F_n_Init();
    CDlgLogViewer_Sheet sheet(&env, {QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QString(), rec.httpPort});
    sheet.show();
    EXPECT_EQ(sheet.windowTitle(), "Log Viewer");
    EXPECT_EQ(sheet.m_F_p_Tabs()->tabText(0), "System Log");
    EXPECT_EQ(sheet.m_F_p_Tabs()->tabText(1), "Event Log");
    EXPECT_EQ(sheet.m_F_p_Exit()->text(), "Exit");
    const QDateTime from = QDateTime::fromSecsSinceEpoch(qint64(now / 1000) - 600);
    const QDateTime to = QDateTime::fromSecsSinceEpoch(qint64(now / 1000) + 600);

    // Event page: lists and the input rule.
    CDlgLogViewer_Event *ev = sheet.m_F_p_Event();
    QStringList types;
    for (int i = 0; i < ev->m_F_p_Type()->count(); ++i)
        types << ev->m_F_p_Type()->itemText(i) + "=" + ev->m_F_p_Type()->itemData(i).toString();
    // The shipped English texts; the external input and extended field types are not offered.
    EXPECT_EQ(types, QStringList({"Total=-1", "Motion Alarm=1", "DI Alarm=2", "HDD Error Alarm=3", "Disconnect Alarm=4",
                                  "Schedule Trigger=5", "PIR Alarm=6", "Camera Tamper=7", "Audio Detection=8",
                                  "HDD S.M.A.R.T=9", "Intelligent Video Analysis=10", "Face Detection=11",
                                  "Object Detection=12", "Cross Line=13", "Snapshot=16", "Http Notify Event=17"}))
        << types.join(",").toStdString();
    // Two entries stand before the cameras: "C005" carries the value 4 but sits at position 6, so
    // 66 is 2 plus 64 cameras.
    EXPECT_EQ(ev->m_F_p_Device()->count(), 66);
    EXPECT_EQ(ev->m_F_p_Device()->itemText(6), "C005");
    EXPECT_EQ(ev->m_F_p_Limit()->count(), 10);
    EXPECT_EQ(ev->m_F_p_Limit()->currentData().toInt(), 100);
    EXPECT_FALSE(ev->m_F_p_Input()->isEnabled());
    Select(ev->m_F_p_Type(), 2);
    EXPECT_TRUE(ev->m_F_p_Input()->isEnabled());
    EXPECT_TRUE(ev->m_F_p_InputLabel()->isEnabled());
    // Sets an input other than the first, so that the return to position 0 can be seen when the
    // type changes. Without that reset a disabled box would keep an old choice.
    ev->m_F_p_Input()->setCurrentIndex(2);
    Select(ev->m_F_p_Type(), 1);
    EXPECT_FALSE(ev->m_F_p_Input()->isEnabled());
    EXPECT_EQ(ev->m_F_p_Input()->currentIndex(), 0);

    // Every camera event, then the fifth camera's, then its input 1.
    SetRange(ev, from, to);
    Select(ev->m_F_p_Type(), -1);
    // The search has finished when the call returns, as the busy check shows, so the rows can be
    // read without waiting.
    ev->m_S_OnSearch();
    EXPECT_FALSE(ev->m_F_b_Busy());
    // Rows run from the oldest to the newest, and the I/O module's event is absent.
    EXPECT_EQ(Column(ev, 3), QStringList({"C005", "C005", "C001", "C002", "Local"}));
    EXPECT_EQ(Column(ev, 2), QStringList({"Motion Alarm", "DI Alarm", "DI Alarm", "Disconnect Alarm", "HDD Error Alarm"}));
    // An input of -1 shows as an empty cell, while 0 is a real input and shows as "0".
    EXPECT_EQ(Column(ev, 4), QStringList({"", "1", "0", "", ""}));
    EXPECT_EQ(ev->m_F_s_Cell(0, 1).size(), 19) << ev->m_F_s_Cell(0, 1).toStdString();
    Select(ev->m_F_p_Device(), 4);
    ev->m_S_OnSearch();
    EXPECT_EQ(Column(ev, 3), QStringList({"C005", "C005"}));
    Select(ev->m_F_p_Type(), 2);
    // Device, type and input now apply together: of the two "C005" rows only the one with input 1
    // remains.
    ev->m_F_p_Input()->setCurrentIndex(ev->m_F_p_Input()->findData(1));
    ev->m_S_OnSearch();
    EXPECT_EQ(Column(ev, 2), QStringList({"DI Alarm"}));
    EXPECT_EQ(Column(ev, 4), QStringList({"1"}));
    // The value -1 differs by box: for the device it means the recorder itself, so only the disk
    // event remains, while for the type on the next line it means no filter.
    Select(ev->m_F_p_Device(), -1);
    Select(ev->m_F_p_Type(), -1);
    ev->m_S_OnSearch();
    EXPECT_EQ(Column(ev, 2), QStringList({"HDD Error Alarm"}));

    // System page: the hidden error type is not offered; a type filter keeps its rows.
    CDlgLogViewer_System *sys = sheet.m_F_p_System();
    QStringList sysTypes;
    for (int i = 0; i < sys->m_F_p_Type()->count(); ++i)
        sysTypes << sys->m_F_p_Type()->itemText(i);
    ASSERT_EQ(sysTypes.size(), 37) << sysTypes.join(",").toStdString();
    EXPECT_EQ(sysTypes.mid(0, 2), QStringList({"Total", "System Start"}));
    EXPECT_FALSE(sysTypes.contains("System Error"));
    // Looked up by value, since a hidden type makes positions and values differ.
    EXPECT_EQ(sys->m_F_p_Type()->itemText(sys->m_F_p_Type()->findData(35)), "System Log");
    SetRange(sys, from, to);
    sys->m_S_OnSearch();
    const QStringList remarks = Column(sys, 2);
    // The recorder may log system rows of its own within the range, so the test looks for its
    // three remarks and does not compare the whole list.
    EXPECT_TRUE(remarks.contains("up") && remarks.contains("oops") && remarks.contains("kept")) << remarks.join(",").toStdString();
    Select(sys->m_F_p_Type(), 35);
    sys->m_S_OnSearch();
    EXPECT_EQ(Column(sys, 2), QStringList({"kept"}));
    EXPECT_EQ(Column(sys, 1), QStringList({"System Log"}));

    // A range that ends where it starts does nothing: no request, the list emptied.
    const int searches = sys->m_F_n_Searches();
    const QDateTime ten(QDate::currentDate(), QTime(10, 0, 0));
    SetRange(sys, ten, ten);
    sys->m_S_OnSearch();
    EXPECT_EQ(sys->m_F_n_Searches(), searches);
    EXPECT_EQ(sys->m_F_n_Rows(), 0);
    // With no rows the export reports false and does not even create an empty file.
    EXPECT_FALSE(sys->m_F_b_WriteExport(QString::fromStdString(rec.work.Path("none.txt"))));
    EXPECT_FALSE(std::filesystem::exists(rec.work.Path("none.txt")));

    // Export of the event page's two rows of the fifth camera.
    Select(ev->m_F_p_Device(), 4);
    ev->m_S_OnSearch();
    ASSERT_EQ(ev->m_F_n_Rows(), 2);
    const std::string file = rec.work.Path("EventLog.txt");
    ASSERT_TRUE(ev->m_F_b_WriteExport(QString::fromStdString(file)));
    QString text;
    // The expected text is built from the cells on screen: five columns parted by tabs, and a line
    // end after every row, the last included. There is no heading line.
    for (int r = 0; r < 2; ++r)
        text += ev->m_F_s_Cell(r, 0) + "\t" + ev->m_F_s_Cell(r, 1) + "\t" + ev->m_F_s_Cell(r, 2) + "\t" + ev->m_F_s_Cell(r, 3) +
                "\t" + ev->m_F_s_Cell(r, 4) + "\r\n";
    // The file is UTF-16 with the low byte first, opened by the byte order mark FF FE. A "C"
    // (U+0043), for example, becomes the bytes 43 00.
    std::string expect("\xFF\xFE", 2);
    for (QChar c : text)
    {
        expect += char(c.unicode() & 0xFF);
        expect += char(c.unicode() >> 8);
    }
    EXPECT_EQ(QxTest::ReadFile(file), expect);
    EXPECT_TRUE(text.startsWith(ev->m_F_s_Cell(0, 0) + "\t")) << text.toStdString();
    // "EventLog_" has 9 characters and "SystemLog_" has 10, so 30 and 31 leave the same 21
    // characters for the rest of the name.
    EXPECT_TRUE(ev->m_F_s_ExportName().startsWith("EventLog_") && ev->m_F_s_ExportName().size() == 30);
    EXPECT_TRUE(sys->m_F_s_ExportName().startsWith("SystemLog_") && sys->m_F_s_ExportName().size() == 31);
}

// Gives the parser its answers directly, so no recorder is needed; only the last part goes through
// a real search.
TEST(LogViewer, BadAnswersAndNoRecorderGiveNoRows)
{
    CEnvObj env;
    env.m_F_n_Init();
    CDlgLogViewer_Event ev(&env, {QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QString(), QxTest::FreeTcpPort()});
    CDlgLogViewer_Page::stDef_Filter all;
    // Covers no answer, plain text, broken markup, and markup that is whole but lacks the outer
    // XML element. Each must give no rows.
    for (const char *body : {"", "fail", "<XML", "<XML><root><E0 LogType=\"1\"", "\xff\xfe<\0X\0", "<root><E0 LogType=\"1\"/></root>"})
        EXPECT_TRUE(ev.m_F_v_Rows(QByteArray(body), all).empty()) << body;
    // Missing values count as 0; an unknown type shows no text.
    const auto rows = ev.m_F_v_Rows("<XML ID = \"EventSearch\"><root><E0/><E1 LogType=\"99\" Device=\"-1\" Input=\"-1\"/></root></XML>", all);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], QStringList({"", "", "", "C001", "0"}));
    EXPECT_EQ(rows[1], QStringList({"", "", "", "Local", ""}));
    // Nobody listening: the search ends, the list stays empty.
    ev.m_F_p_From()->setDateTime(QDateTime::currentDateTime().addSecs(-60));
    ev.m_S_OnSearch();
    EXPECT_EQ(ev.m_F_n_Searches(), 1);
    EXPECT_FALSE(ev.m_F_b_Busy());
    EXPECT_EQ(ev.m_F_n_Rows(), 0);
}

TEST(LogViewer, WaitDialogStepsWhileBusyAndClosesWhenClear)
{
    // The dialog keeps a pointer to this flag, so it is declared first and outlives the dialog. It
    // is atomic because the worker thread clears it.
    std::atomic<int32_t> busy{1};
    nsLiveOcx::CDlgWait wait(&busy);
    wait.m_S_Start();
    EXPECT_EQ(wait.m_F_p_Progress()->maximum(), 100);
    EXPECT_EQ(wait.m_F_p_Progress()->value(), 0);
    EXPECT_TRUE(wait.m_F_b_TimerActive());
    // The ticks are called by hand; the real timer cannot add any, as no event loop runs before
    // exec. Fifty ticks lead from 0 to 100, two a tick, and the next one starts again at 0.
    for (int i = 0; i < 50; ++i)
        wait.m_S_OnTimer();
    EXPECT_EQ(wait.m_F_p_Progress()->value(), 100);
    wait.m_S_OnTimer();
    EXPECT_EQ(wait.m_F_p_Progress()->value(), 0);
    // Modal: the flag clears on another thread's time; the next tick closes the dialog.
    std::thread worker([&] {
        // exec blocks this thread, so another one has to clear the flag. The delay lets the dialog
        // run for a while first; if the flag stayed set, the dialog would not close by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        busy = 0;
    });
    EXPECT_EQ(wait.exec(), QDialog::Accepted);
    // A thread that is still joinable when destroyed ends the program, and the worker writes to a
    // local variable, so it has to finish before the scope does.
    worker.join();
    EXPECT_FALSE(wait.m_F_b_TimerActive());
}
