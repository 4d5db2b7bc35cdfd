// The recording schedule dialog in a temporary instance: what OK writes for visited and
// unvisited cameras, adding and dragging blocks, copying days, special dates, the preview's
// viewer bit and a failed save.
#include "console/setup/CDlg_ScheduleSetting.h"

#include "base/xml/CXmlObj.h"
#include "console/setup/CDlg_ScheduleSettingDetail.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DevChIndex.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_SystemInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/schedule/CSchTimeListCtrl.h"
#include "gui/schedule/CSchTimeStateBar.h"
#include "gui/schedule/CSchTimeStateWnd.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <QDate>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace ScheduleDialogTests
{
using Block = CScheduleDoc::stDef_SchInfo;

// Drives the recording schedule dialog as a whole: a test sets up Instance, opens the dialog on
// its env, clicks buttons by number or acts on the trees and bars, then reads the dialog's state
// or the saved file. Edits gather in the dialog's document and reach the file on OK. Instance
// replaces a static hook to collect warnings in a list, and restores it together with the one that
// lets code answer the block dialog. It must outlive the dialog. In the device list below, D001
// has an empty IP and gets no row, so row 1 of a tree is camera 2.
const char *kSystem = "<root><Device><D000 IP=\"10.0.0.1\" Name=\"Front\"/><D001 IP=\"\" Name=\"Off\"/>"
                      "<D002 IP=\"10.0.0.2\" Name=\"Back\"/></Device></root>";

// An instance with two configured cameras (0 and 2), their device blocks (channel 0, the
// given DI count), the stream-request table and the logged-in user's preview text.
struct Instance
{
    // Order matters: the files are written first, then env creates the shared blocks, because no
    // service runs here to make them. The preview text is copied next, and the hooks are taken
    // over last. A block that cannot be made leaves info or table null instead of stopping the
    // constructor.
    explicit Instance(const QString &vl_sSchedule = QString(), const char16_t *pl_szPreview = u"1111")
    {
        dir = QxInstance::ConfigDir();
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/system.xml") << kSystem;
        // A null string, the default, means no schedule file at all; an empty but non-null one
        // would go to the XML loader.
        if (!vl_sSchedule.isNull())
            WriteSchedule(vl_sSchedule);
        env = std::make_unique<CEnvObj>();
        CShmSystem *sys = env->m_F_p_GetShmSystem(true);
        info = sys ? sys->m_F_p_GetData() : nullptr;
        if (info)
            std::char_traits<char16_t>::copy(info->szPreview, pl_szPreview, std::char_traits<char16_t>::length(pl_szPreview));
        CShmDevChIndex *idx = env->m_F_p_GetShmDevChIndex(true);
        table = idx ? idx->m_F_p_GetData() : nullptr;
        // Only the devices with an IP get a block. Channel 0 is enabled, and two inputs are
        // recorded on it.
        for (int n : {0, 2})
        {
            CShmDev_QX *dev = env->m_F_p_GetShmDevInfo(n, true);
            nsBase::stDef_DeviceInfo *d = dev ? dev->m_F_p_GetData() : nullptr;
            if (d)
            {
                d->nEnabledCh.Store(0);
                d->m_F_p_GetChRecord(0)->nDINum.Store(2);
            }
        }
        savedWarn = CDlg_ScheduleSetting::vs_fnWarning;
        savedDetail = CDlg_ScheduleSetting::vs_fnRunDetail;
        // The hook holds this, so the fixture must stay where it was built until its destructor
        // puts the old hook back.
        CDlg_ScheduleSetting::vs_fnWarning = [this](QWidget *, const QString &, const QString &vl_sText) {
            warnings.append(vl_sText);
        };
    }
    ~Instance()
    {
        CDlg_ScheduleSetting::vs_fnWarning = savedWarn;
        CDlg_ScheduleSetting::vs_fnRunDetail = savedDetail;
    }
    QString SchedulePath() const { return QString::fromStdString(dir + "/schedule.xml"); }
    void WriteSchedule(const QString &vl_sXml) const
    {
        // Written through the document so the file has the form every save gives it.
        CXmlObj x;
        ASSERT_TRUE(x.m_F_b_LoadXML(vl_sXml));
        ASSERT_TRUE(x.m_F_b_Save(SchedulePath()));
    }
    QString FileText() const
    {
        QFile f(SchedulePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Cuts the element out of the raw text, both tags included, so that attribute order and
    // unknown attributes take part in a comparison. It takes the first match of each tag. An
    // element that is missing or has no closing tag gives a null string.
    static QString Element(const QString &vl_sText, const char *pl_szName)
    {
        const QString open = QStringLiteral("<%1").arg(QString::fromLatin1(pl_szName));
        const QString close = QStringLiteral("</%1>").arg(QString::fromLatin1(pl_szName));
        const int a = vl_sText.indexOf(open), b = vl_sText.indexOf(close);
        return (a < 0 || b < 0) ? QString() : vl_sText.mid(a, b + close.size() - a);
    }
    // Reads the request byte for channel 0, stream 1, the sub stream. 0xEE stands for a missing
    // table and matches no expected value.
    BYTE Viewer(int vl_nCam) const { return table ? table->req[vl_nCam][0][1].byViewer.Load() : 0xEE; }

    QxTest::TempInstance inst;
    std::string dir;
    // Declared after inst and so destroyed before it. info and table point into blocks reached
    // through env and must not be used once it is gone.
    std::unique_ptr<CEnvObj> env;
    CShmSystem::stDef_Info *info = nullptr;
    nsBase::stDef_DevChIndex *table = nullptr;
    QStringList warnings;
    std::function<void(QWidget *, const QString &, const QString &)> savedWarn;
    std::function<bool(CDlg_ScheduleSettingDetail &)> savedDetail;
};

// The block dialog answered as a person would: times typed, OK clicked.
std::function<bool(CDlg_ScheduleSettingDetail &)> Detail(int vl_nStart, int vl_nEnd)
{
    // Times are minutes of the day, split into hours and minutes: 481 becomes 08:01. The fields
    // are set directly, which replaces whatever range the dialog was opened with. 1439 is the
    // largest usable value, as 1440 would make an invalid 24:00.
    return [vl_nStart, vl_nEnd](CDlg_ScheduleSettingDetail &vl_dlg) {
        vl_dlg.m_F_p_Start()->setTime(QTime(vl_nStart / 60, vl_nStart % 60));
        vl_dlg.m_F_p_End()->setTime(QTime(vl_nEnd / 60, vl_nEnd % 60));
        vl_dlg.show();
        QTest::mouseClick(vl_dlg.m_F_p_OK(), Qt::LeftButton);
        return vl_dlg.result() == QDialog::Accepted;
    };
}

// Shows the dialog without running it modally, so the test keeps control and can read result()
// after a click. The dialog works on the fixture's env and must be destroyed first, which holds
// when it is declared after the fixture.
std::unique_ptr<CDlg_ScheduleSetting> Open(Instance &vl_inst)
{
    auto dlg = std::make_unique<CDlg_ScheduleSetting>(vl_inst.env.get());
    dlg->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    return dlg;
}

// vl_nCamIndex is the row in the tree, not the camera number: row 1 is camera 2. Days count from
// Sunday as 0. Making the item current is enough to switch the dialog to it.
void SelectWeekDay(CDlg_ScheduleSetting &vl_dlg, int vl_nCamIndex, int vl_nDay)
{
    QTreeWidget *t = vl_dlg.m_F_p_WeekTree();
    t->setCurrentItem(t->topLevelItem(vl_nCamIndex)->child(vl_nDay));
}

// Camera 0 has no stored schedule and is visited, so OK must write its seven days with the default
// block. Camera 2 is not selected; its odd attribute must survive, which a rewrite from known
// fields would lose.
TEST(ScheduleDialog, VisitedCameraSavesSevenDefaultDaysUnvisitedStaysByteIdentical)
{
    Instance inst(QStringLiteral("<root><Schedule><C002><MON Count=\"1\"><Sch000 DayMinuteStart=\"10\" DayMinuteEnd=\"20\" "
                                 "RecordType=\"2\" Odd=\"kept\"/></MON></C002></Schedule></root>"));
    const QString before = Instance::Element(inst.FileText(), "C002");
    ASSERT_FALSE(before.isEmpty());
    auto dlg = Open(inst);
    // Opening selects the first camera's Sunday.
    EXPECT_EQ(dlg->m_F_n_Camera(), 0);
    EXPECT_EQ(dlg->m_F_n_Day(), 0);
    EXPECT_EQ(dlg->m_F_p_WeekTree()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->m_F_p_WeekTree()->topLevelItem(1)->text(0), QStringLiteral("C003(Back)"));
    // An item's number is the camera plus 10000 times the day counted from 1: child 6, Saturday,
    // gives 2 + 70000 = 70002.
    EXPECT_EQ(dlg->m_F_p_WeekTree()->topLevelItem(1)->child(6)->data(0, Qt::UserRole).toInt(), 2 + 7 * 10000);
    ASSERT_EQ(dlg->m_F_p_BlockList()->GetItemCount(), 1);
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemText(0, 0), QStringLiteral("00:00"));
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemText(0, 1), QStringLiteral("23:59"));
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemText(0, 2), QStringLiteral("RTC"));
    QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(inst.warnings.isEmpty());

    CScheduleDoc saved;
    ASSERT_TRUE(saved.m_F_b_Load(inst.SchedulePath()));
    for (int k = 0; k < 7; ++k)
    {
        SCOPED_TRACE(k);
        const QString path = CScheduleDoc::s_F_s_WeekDayPath(0, k);
        EXPECT_EQ(saved.m_F_r_Xml().m_F_s_GetValue(path, QStringLiteral("Count")), QStringLiteral("1"));
        const char *attrs[] = {"DayMinuteStart", "DayMinuteEnd", "RecordType", "PreAlarm", "PostAlarm", "DIID", "DIMode", "EventForceRecord"};
        const char *values[] = {"0", "1439", "1", "5", "5", "0", "1", "0"};
        for (int a = 0; a < 8; ++a)
            EXPECT_EQ(saved.m_F_r_Xml().m_F_s_GetValue(path + QStringLiteral("/Sch000"), QString::fromLatin1(attrs[a])),
                      QString::fromLatin1(values[a]));
    }
    EXPECT_EQ(Instance::Element(inst.FileText(), "C002"), before);
    EXPECT_EQ(saved.m_F_r_Xml().m_F_s_GetValue(QStringLiteral("/root/Schedule/SpecialDay"), QStringLiteral("Count")),
              QStringLiteral("0"));
}

// Both ends of a block belong to it. With 0 to 480 stored, 480 to 720 shares minute 480 and is
// refused, while 481 is the first start that fits.
TEST(ScheduleDialog, OverlapRefusedNextMinuteAcceptedDraggedBlockStored)
{
    Instance inst(QStringLiteral("<root><Schedule><C000><SUN Count=\"1\"><Sch000 DayMinuteStart=\"0\" DayMinuteEnd=\"480\" "
                                 "RecordType=\"1\" PreAlarm=\"5\" PostAlarm=\"5\" DIID=\"0\" DIMode=\"1\"/></SUN></C000></Schedule></root>"));
    auto dlg = Open(inst);
    ASSERT_EQ(dlg->m_F_n_Day(), 0);
    CDlg_ScheduleSetting::vs_fnRunDetail = Detail(480, 720);
    // Button 1260 adds a block; the detail hook answers it with the times set above.
    QTest::mouseClick(dlg->m_F_p_Btn(1260), Qt::LeftButton);
    ASSERT_EQ(inst.warnings, QStringList{QStringLiteral("Time range is incorrect!")});
    EXPECT_EQ(dlg->m_F_list_Day(0).size(), 1);

    CDlg_ScheduleSetting::vs_fnRunDetail = Detail(481, 720);
    QTest::mouseClick(dlg->m_F_p_Btn(1260), Qt::LeftButton);
    EXPECT_EQ(inst.warnings.size(), 1);
    ASSERT_EQ(dlg->m_F_p_BlockList()->GetItemCount(), 2);
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemText(1, 0), QStringLiteral("08:01"));
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemText(1, 1), QStringLiteral("12:00"));
    EXPECT_EQ(dlg->m_F_n_BlockRow(), 1); // the new block is selected
    CSchTimeStateBar *bar = dlg->m_F_p_TimeList()->m_F_p_Bar(0);
    ASSERT_EQ(bar->m_F_n_Count(), 2);

    // Drag the new block's edges on its bar to 10:00 and 11:00.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() > 0; }, 5000));
    // Rounds up to the first pixel at or after the minute: on a bar 700 wide, minute 600 falls at
    // 291.67 and becomes 292. The handlers called below are given a screen position, hence the
    // bar's own offset.
    const auto screenX = [bar](int vl_nMinute) {
        return bar->mapToGlobal(QPoint(0, 0)).x() + (vl_nMinute * bar->width() + 1439) / 1440;
    };
    bar->OnTSWWndSizingL(1, screenX(600));
    bar->OnTSWWndSizingR(1, screenX(660));
    CSchTimeStateBar::TIME_STATE ts;
    ASSERT_TRUE(bar->m_F_n_GetTimeState(1, ts));
    ASSERT_EQ(ts.nStart, 600u * 60000);
    ASSERT_EQ(ts.nEnd, 660u * 60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->m_F_list_Day(0).value(1).nStartMinute, 600);
    EXPECT_EQ(dlg->m_F_list_Day(0).value(1).nEndMinute, 660);
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemText(1, 0), QStringLiteral("10:00"));
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemText(1, 1), QStringLiteral("11:00"));
    EXPECT_EQ(inst.warnings.size(), 1);

    // A setting that leaves the times as they are is accepted (not tested against itself).
    CDlg_ScheduleSetting::vs_fnRunDetail = Detail(600, 660);
    QTest::mouseClick(dlg->m_F_p_Btn(1262), Qt::LeftButton);
    EXPECT_EQ(inst.warnings.size(), 1);
    QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
    CScheduleDoc saved;
    ASSERT_TRUE(saved.m_F_b_Load(inst.SchedulePath()));
    const auto day = saved.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(0, 0));
    ASSERT_EQ(day.size(), 2);
    EXPECT_EQ(day[1].nStartMinute, 600);
    EXPECT_EQ(day[1].nEndMinute, 660);
}

TEST(ScheduleDialog, RangeDrawnOnABarOpensTheBlockDialogAndDoubleClickEditsTheBlock)
{
    // Monday is stored empty because a day with no element would get the default block over the
    // whole day and leave nothing free to draw on.
    Instance inst(QStringLiteral("<root><Schedule><C000><MON Count=\"0\"/></C000></Schedule></root>"));
    auto dlg = Open(inst);
    ASSERT_EQ(dlg->m_F_n_Day(), 0);
    std::vector<Block> opened;
    // Keeps the block as it stood at opening, before OK, so the test sees what the drawn range or
    // the double click handed over.
    CDlg_ScheduleSetting::vs_fnRunDetail = [&opened](CDlg_ScheduleSettingDetail &vl_dlg) {
        opened.push_back(vl_dlg.m_F_st_GetBlock());
        vl_dlg.show();
        QTest::mouseClick(vl_dlg.m_F_p_OK(), Qt::LeftButton);
        return vl_dlg.result() == QDialog::Accepted;
    };
    CSchTimeStateBar *monday = dlg->m_F_p_TimeList()->m_F_p_Bar(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monday->width() > 0 && monday->isVisible(); }, 5000));
    const int y = monday->height() / 2;
    // The block dialog's OK rebuilds the list: this bar goes, so its width is read now.
    const int width = monday->width();
    QTest::mousePress(monday, Qt::LeftButton, {}, QPoint(100, y));
    // A press on Monday's bar selects Monday in the tree.
    QTRY_COMPARE_WITH_TIMEOUT(dlg->m_F_n_Day(), 1, 5000);
    QTest::mouseMove(monday, QPoint(150, y));
    QTest::mouseMove(monday, QPoint(200, y));
    QTest::mouseRelease(monday, Qt::LeftButton, {}, QPoint(200, y));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 5000));
    const Block drawn = opened[0];
    // Pixels turn into minutes by 1440 / width: on a bar 720 wide, 100 to 200 gives 200 to 400.
    // One pixel can cover more than a minute, hence the tolerance of 3.
    EXPECT_NEAR(drawn.nStartMinute, 100 * 1440 / width, 3);
    EXPECT_NEAR(drawn.nEndMinute, 200 * 1440 / width, 3);
    EXPECT_EQ(drawn.nRecordType, 1);
    EXPECT_EQ(drawn.nPreAlarm, 5);
    EXPECT_EQ(drawn.nDIMode, 1);
    ASSERT_EQ(dlg->m_F_list_Day(1).size(), 1);
    EXPECT_EQ(dlg->m_F_list_Day(1)[0].nStartMinute, drawn.nStartMinute);

    // A double click on the block opens it for editing.
    monday = dlg->m_F_p_TimeList()->m_F_p_Bar(1);
    CSchTimeStateBar::TIME_STATE ts;
    ASSERT_TRUE(monday->m_F_n_GetTimeState(0, ts));
    ASSERT_NE(ts.pWnd, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(ts.pWnd->isVisible() && ts.pWnd->width() > 0, 5000);
    QTest::mouseDClick(ts.pWnd, Qt::LeftButton, {}, QPoint(ts.pWnd->width() / 2, ts.pWnd->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, 5000));
    EXPECT_EQ(opened[1].nStartMinute, drawn.nStartMinute);
    EXPECT_EQ(opened[1].nEndMinute, drawn.nEndMinute);
    EXPECT_TRUE(inst.warnings.isEmpty());
}

// Sunday and Wednesday to Saturday have no element here and start with the default block of type
// 1, Monday is stored empty and Tuesday holds the one block of type 3, so a day's type tells later
// whether it was pasted on.
TEST(ScheduleDialog, CopyEmptyDayApplyAllAndPasteSaturdaySunday)
{
    Instance inst(QStringLiteral("<root><Schedule><C000><MON Count=\"0\"/><TUE Count=\"1\"><Sch000 DayMinuteStart=\"60\" "
                                 "DayMinuteEnd=\"120\" RecordType=\"3\" DIID=\"2\" DIMode=\"1\"/></TUE></C000></Schedule></root>"));
    auto dlg = Open(inst);
    SelectWeekDay(*dlg, 0, 2);
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemText(0, 2), QStringLiteral("DIDetection-DI_2-True"));
    // Copy Tuesday, paste it on Saturday and Sunday.
    EXPECT_FALSE(dlg->m_F_p_Btn(1237)->isEnabled());
    QTest::mouseClick(dlg->m_F_p_Btn(1235), Qt::LeftButton);
    EXPECT_TRUE(dlg->m_F_p_Btn(1237)->isEnabled());
    EXPECT_TRUE(dlg->m_F_p_Btn(1241)->isEnabled());
    // The menu is built without being run, since running it would wait for a choice; its actions
    // are triggered directly. The caller owns it.
    std::unique_ptr<QMenu> menu(dlg->m_F_p_BuildPasteMenu());
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Paste on Saturday to Sunday"));
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Paste to all camera on Tuesday"));
    menu->actions()[2]->trigger();
    for (int k = 0; k < 7; ++k)
    {
        SCOPED_TRACE(k);
        // Days 0 and 6 received the copy and day 2 is its source. Day 1 keeps its empty list, and
        // days 3 to 5 keep the default type 1.
        const bool pasted = k == 0 || k == 6 || k == 2;
        EXPECT_EQ(dlg->m_F_list_Day(k).size(), k == 1 ? 0 : 1);
        if (pasted)
            EXPECT_EQ(dlg->m_F_list_Day(k).value(0).nRecordType, 3);
        else if (k != 1)
            EXPECT_EQ(dlg->m_F_list_Day(k).value(0).nRecordType, 1);
    }
    // The other camera was not touched.
    SelectWeekDay(*dlg, 1, 0);
    EXPECT_EQ(dlg->m_F_list_Day(0).value(0).nRecordType, 1);
    EXPECT_EQ(dlg->m_F_list_Day(6).value(0).nRecordType, 1);

    // Copy the empty Monday of camera 0, then Apply All: every day of every camera empty.
    SelectWeekDay(*dlg, 0, 1);
    ASSERT_EQ(dlg->m_F_p_BlockList()->GetItemCount(), 0);
    // An empty day counts as a copy too, so Apply All clears days instead of doing nothing.
    QTest::mouseClick(dlg->m_F_p_Btn(1235), Qt::LeftButton);
    QTest::mouseClick(dlg->m_F_p_Btn(1241), Qt::LeftButton);
    // A tab change discards the copy.
    dlg->m_F_p_Tab()->setCurrentIndex(1);
    // Only the copy goes; the days already changed by Apply All stay in the document and are saved
    // below.
    EXPECT_FALSE(dlg->m_F_b_HasCopy());
    EXPECT_FALSE(dlg->m_F_p_Btn(1237)->isEnabled());
    EXPECT_FALSE(dlg->m_F_p_Btn(1241)->isEnabled());
    QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
    CScheduleDoc saved;
    ASSERT_TRUE(saved.m_F_b_Load(inst.SchedulePath()));
    for (int cam : {0, 2})
        for (int k = 0; k < 7; ++k)
        {
            SCOPED_TRACE(testing::Message() << cam << "/" << k);
            EXPECT_EQ(saved.m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_WeekDayPath(cam, k), QStringLiteral("Count")),
                      QStringLiteral("0"));
        }
    // Apply All covers the cameras in the tree, so camera 1, without an IP, gets no element.
    EXPECT_FALSE(inst.FileText().contains(QStringLiteral("C001")));
}

// Works from the current date because a past date is refused, and a fixed one would in time become
// past.
TEST(ScheduleDialog, SpecialDatesAddTodayOnlyOnceAndDeleteForEveryCamera)
{
    const QDate today = QDate::currentDate();
    const int nToday = CScheduleDoc::s_F_n_DateNumber(today.year(), today.month(), today.day());
    const QDate later = today.addDays(3);
    const int nLater = CScheduleDoc::s_F_n_DateNumber(later.year(), later.month(), later.day());
    // One arg() call fills every %1, so the list and both cameras' elements name the same date.
    Instance inst(QStringLiteral("<root><Schedule><SpecialDay Count=\"1\" Day0=\"%1\"/>"
                                 "<C000><SPD><Day%1 Count=\"0\"/></SPD></C000><C002><SPD><Day%1 Count=\"0\"/></SPD></C002>"
                                 "</Schedule></root>")
                      .arg(nLater));
    auto dlg = Open(inst);
    dlg->m_F_p_Tab()->setCurrentIndex(1);
    EXPECT_EQ(dlg->m_F_n_Mode(), 1);
    EXPECT_EQ(dlg->m_F_n_SpecialDate(), nLater);
    EXPECT_EQ(dlg->m_F_n_Camera(), 0);
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemCount(), 0); // stored Count 0
    // One row and one bar to be seen: the weekly bars are gone at once.
    int shown = 0;
    // findChildren also returns hidden bars, so adding up isVisible() catches a weekly bar left on
    // show.
    for (CSchTimeStateBar *bar : dlg->m_F_p_TimeList()->findChildren<CSchTimeStateBar *>())
        shown += bar->isVisible();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dlg->m_F_p_TimeList()->topLevelItemCount(), 1);
    // Yesterday is refused, today is put in front of the later date, and adding today or the later
    // date again changes nothing.
    struct
    {
        QDate date;
        QList<int> after;
    } adds[] = {{today.addDays(-1), {nLater}}, {today, {nToday, nLater}}, {today, {nToday, nLater}}, {later, {nToday, nLater}}};
    for (const auto &a : adds)
    {
        SCOPED_TRACE(a.date.toString().toStdString());
        dlg->m_F_p_DatePicker()->setDate(a.date);
        QTest::mouseClick(dlg->m_F_p_Btn(1254), Qt::LeftButton);
        EXPECT_EQ(dlg->m_F_list_SpecialDates(), a.after);
    }
    // A new date's camera shows the default block.
    QTreeWidget *t = dlg->m_F_p_SpecialTree();
    ASSERT_EQ(t->topLevelItemCount(), 2);
    t->setCurrentItem(t->topLevelItem(0)->child(1));
    EXPECT_EQ(dlg->m_F_n_Camera(), 2);
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemCount(), 1);
    // Delete the later date: its Day elements go for both cameras.
    t->setCurrentItem(t->topLevelItem(1));
    ASSERT_EQ(dlg->m_F_n_SpecialDate(), nLater);
    QTest::mouseClick(dlg->m_F_p_Btn(1257), Qt::LeftButton);
    EXPECT_EQ(dlg->m_F_list_SpecialDates(), QList<int>{nToday});
    QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
    const QString file = inst.FileText();
    EXPECT_FALSE(file.contains(QStringLiteral("Day%1").arg(nLater))) << file.toStdString();
    CScheduleDoc saved;
    ASSERT_TRUE(saved.m_F_b_Load(inst.SchedulePath()));
    EXPECT_EQ(saved.m_F_list_ReadSpecialDates(), QList<int>{nToday});
    EXPECT_EQ(saved.m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_SpecialDayPath(2, nToday), QStringLiteral("Count")),
              QStringLiteral("1"));
}

// A file that cannot be parsed counts as empty, so camera 0 ends with the default Sunday starting
// at 0. In the second file one block starts at 2000, beyond 1439, and one has the unknown type 9;
// both are dropped, and the block from 7 to 9 stays. Count is written anew as 1 in place of 99999.
TEST(ScheduleDialog, BadFileAndBadBlocksAreDroppedNothingElseLost)
{
    struct
    {
        const char *name;
        const char *content; // raw file bytes
        bool keepsC002;
    } cases[] = {
        {"malformed", "<root><Schedule><C000>", false},
        {"bad blocks", "<root><Schedule><C000><SUN Count=\"99999\"><Sch000 DayMinuteStart=\"2000\" DayMinuteEnd=\"10\" RecordType=\"1\"/>"
                       "<Sch001 DayMinuteStart=\"1\" DayMinuteEnd=\"5\" RecordType=\"9\"/>"
                       "<Sch002 DayMinuteStart=\"7\" DayMinuteEnd=\"9\" RecordType=\"2\"/></SUN></C000>"
                       "<C002><SAT Count=\"0\"/></C002></Schedule></root>", true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance inst;
        {
            std::ofstream(inst.dir + "/schedule.xml") << c.content;
        }
        auto dlg = Open(inst);
        ASSERT_EQ(dlg->m_F_n_Camera(), 0);
        QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        CScheduleDoc saved;
        ASSERT_TRUE(saved.m_F_b_Load(inst.SchedulePath()));
        const auto sun = saved.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(0, 0));
        ASSERT_EQ(sun.size(), 1);
        EXPECT_EQ(sun[0].nStartMinute, c.keepsC002 ? 7 : 0);
        EXPECT_EQ(saved.m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_WeekDayPath(0, 0), QStringLiteral("Count")),
                  QStringLiteral("1"));
        if (c.keepsC002)
            EXPECT_EQ(saved.m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_WeekDayPath(2, 6), QStringLiteral("Count")),
                      QStringLiteral("0"));
    }
}

// Leaving a camera writes its days into the document in memory, the changed Sunday with 0 blocks
// and the untouched Monday with its default one. The file is left alone until OK, so Cancel keeps
// its text.
TEST(ScheduleDialog, CameraChangeSavesIntoTheDocumentCancelLeavesTheFile)
{
    Instance inst(QStringLiteral("<root><Schedule><C002><SUN Count=\"0\"/></C002></Schedule></root>"));
    const QString before = inst.FileText();
    auto dlg = Open(inst);
    ASSERT_EQ(dlg->m_F_p_BlockList()->GetItemCount(), 1);
    // Button 1263 deletes the selected block; with none left no row is selected and the button is
    // disabled.
    QTest::mouseClick(dlg->m_F_p_Btn(1263), Qt::LeftButton);
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemCount(), 0);
    EXPECT_EQ(dlg->m_F_n_BlockRow(), -1);
    EXPECT_FALSE(dlg->m_F_p_Btn(1263)->isEnabled());
    SelectWeekDay(*dlg, 1, 0);
    EXPECT_EQ(dlg->m_F_n_Camera(), 2);
    EXPECT_EQ(dlg->m_F_r_Doc().m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_WeekDayPath(0, 0), QStringLiteral("Count")),
              QStringLiteral("0"));
    EXPECT_EQ(dlg->m_F_r_Doc().m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_WeekDayPath(0, 1), QStringLiteral("Count")),
              QStringLiteral("1"));
    EXPECT_EQ(dlg->m_F_p_BlockList()->GetItemCount(), 0); // camera 2's stored empty Sunday
    QTest::mouseClick(dlg->m_F_p_Cancel(), Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(inst.FileText(), before);
}

// A save that fails must not end the dialog: one warning, still open, not accepted, so the edits
// are not lost and Cancel still works.
TEST(ScheduleDialog, FailedSaveShowsAMessageAndKeepsTheDialogOpen)
{
    Instance inst;
    // A folder where the file should be: the save cannot replace it.
    std::filesystem::create_directories(inst.dir + "/schedule.xml");
    auto dlg = Open(inst);
    QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
    EXPECT_EQ(inst.warnings.size(), 1);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    QTest::mouseClick(dlg->m_F_p_Cancel(), Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

// Character n of the preview text is the right for camera n, 1 for allowed: 110 refuses camera 2,
// and a text too short refuses too. The preview uses bit 0x02 of the viewer byte and must leave
// the live tile's 0x01 alone. It is set for the selected camera, and cleared when the selection
// moves on and when the dialog closes.
TEST(ScheduleDialog, PreviewViewerBitFollowsTheSelectionAndTheRight)
{
    struct
    {
        const char *name;
        const char16_t *preview;
        BYTE cam0, cam2; // viewer byte of the sub stream while camera 2 is selected
        int status2;
    } cases[] = {
        {"right for both", u"1111", 0x00, 0x02, 0},
        {"camera 2 refused", u"110", 0x00, 0x00, 3},
        {"no right text", u"", 0x00, 0x00, 3},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance inst(QString(), c.preview);
        ASSERT_NE(inst.table, nullptr);
        inst.table->req[0][0][1].byViewer.Store(0x01); // a live tile's bit stays
        {
            auto dlg = Open(inst);
            EXPECT_EQ(inst.Viewer(0), c.preview[0] == u'1' ? 0x03 : 0x01);
            SelectWeekDay(*dlg, 1, 3);
            EXPECT_EQ(dlg->m_F_n_PreviewCamera(), 2);
            EXPECT_EQ(inst.Viewer(0), 0x01 | c.cam0);
            EXPECT_EQ(inst.Viewer(2), c.cam2);
            EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->m_F_n_PreviewStatus() == c.status2; }, 5000));
            if (c.status2 == 3)
                EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->m_F_s_StatusFile().endsWith(QStringLiteral("preview_error.png")); }, 5000));
            // The case with camera 2's bit set closes by OK, the others by Cancel; either way the
            // bytes must fall back to what they were before opening.
            QTest::mouseClick(c.cam2 ? dlg->m_F_p_OK() : dlg->m_F_p_Cancel(), Qt::LeftButton);
            EXPECT_EQ(inst.Viewer(0), 0x01);
            EXPECT_EQ(inst.Viewer(2), 0x00);
        }
    }
    // A camera whose channel number is not set requests nothing.
    Instance inst;
    inst.env->m_F_p_GetShmDevInfo(0, false)->m_F_p_GetData()->nEnabledCh.Store(-1);
    auto dlg = Open(inst);
    // The camera is still taken as the preview's camera; only the request is left out, on the four
    // channels checked.
    EXPECT_EQ(dlg->m_F_n_PreviewCamera(), 0);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(inst.table->req[0][ch][1].byViewer.Load(), 0);
}
}
