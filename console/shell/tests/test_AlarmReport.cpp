// The alarm report against real device blocks written by a second environment (as the event
// engine's process does): rows appear and go with the alarm bytes, Cancel Alarm clears only
// what it should, and the report lets go of every row before the blocks are reopened.
#include "console/shell/CDlgAlarmReport.h"
#include "eventengine/ShmByte.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_SystemInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <fstream>
#include <memory>

namespace AlarmReportTests
{
    class AlarmReport : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        std::unique_ptr<CEnvObj> engine; // the process that raises the alarms
        std::unique_ptr<CEnvObj> env;    // the console's
        CDlgAlarmReport *report = nullptr;

        void SetUp() override
        {
            engine = std::make_unique<CEnvObj>();
            env = std::make_unique<CEnvObj>();
            const std::string lang = inst.Path("lang.xml");
            std::ofstream(lang) << "<root><Disconnect_Alarm str=\"Video loss\"/><DI_Alarm str=\"Input\"/></root>";
            env->m_F_p_GetLangXml(QString::fromStdString(lang));
        }
        void TearDown() override
        {
            if (report)
                report->m_S_Close(&report);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        nsBase::stDef_DeviceInfo *Block(int dev, int channel = 0)
        {
            CShmDev_QX *shm = engine->m_F_p_GetShmDevInfo(dev, true);
            EXPECT_NE(shm, nullptr);
            nsBase::stDef_DeviceInfo *info = shm->m_F_p_GetData();
            info->nEnabledCh = channel;
            return info;
        }
        void Raise(int dev, int code, int channel = 0)
        {
            nsBase::stDef_DeviceInfo *info = Block(dev, channel);
            auto &ch = info->chInfo[channel < 0 || channel > 63 ? 0 : channel];
            ch.stAlarmTime[code] = SYSTEMTIME{2026, 12, 5, 17, 8, 30, 15, 0};
            ShmByte::Store(ch.byAlarmState[code], 1);
        }
        uint8_t &State(int dev, int code) { return Block(dev)->chInfo[0].byAlarmState[code]; }
        void Open()
        {
            report = new CDlgAlarmReport;
            ASSERT_TRUE(report->m_F_b_Create(nullptr, &report, env.get()));
        }
        bool AwaitRows(int n) { return QxTest::Await([&] { QTest::qWait(20); return report->m_F_n_RowCount() == n; }, 10000); }
    };
}

using namespace AlarmReportTests;

// Device 5, code 6: one row reading Cam006 and the name text, which goes after the byte falls.
TEST_F(AlarmReport, RowFollowsTheAlarmByte)
{
    Raise(5, 6);
    Open();
    ASSERT_TRUE(AwaitRows(1));
    CListCtrlEx *list = report->m_F_p_List();
    EXPECT_EQ(list->GetItemText(0, 3), QStringLiteral("Cam006"));
    EXPECT_EQ(list->GetItemText(0, 2), QStringLiteral("Video loss"));
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("2026/12/17 08:30:15"));
    // The first row after an empty spell is selected, which enables the button.
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    EXPECT_TRUE(report->m_F_p_CancelAlarm()->isEnabled());

    const auto fell = std::chrono::steady_clock::now();
    ShmByte::Store(State(5, 6), 0);
    ASSERT_TRUE(AwaitRows(0));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fell);
    std::printf("row gone %lld ms after the byte fell\n", static_cast<long long>(ms.count()));
    EXPECT_FALSE(report->m_F_p_CancelAlarm()->isEnabled());
}

// Two checked rows and a third selected: Cancel Alarm clears the two checked bytes only; a held
// alarm stays; DI codes carry "_<code - 1>".
TEST_F(AlarmReport, CancelAlarmTicksSelectionAndHold)
{
    Raise(1, 1);
    Raise(1, 3);
    Raise(2, 0);
    Raise(3, 7);
    Open();
    ASSERT_TRUE(AwaitRows(4));
    CListCtrlEx *list = report->m_F_p_List();
    QStringList types;
    for (int i = 0; i < 4; ++i)
        types << list->GetItemText(i, 2);
    EXPECT_TRUE(types.contains(QStringLiteral("Input_0")));
    EXPECT_TRUE(types.contains(QStringLiteral("Input_2")));

    auto rowOf = [&](int dev, int code) {
        for (int i = 0; i < report->m_F_n_RowCount(); ++i)
        {
            int d = -1, c = -1;
            if (report->m_F_b_RowAlarm(i, d, c) && d == dev && c == code)
                return i;
        }
        return -1;
    };
    list->SetCheck(rowOf(1, 1), 0, true);
    list->SetCheck(rowOf(2, 0), 0, true);
    list->setCurrentItem(list->topLevelItem(rowOf(3, 7)));
    QTest::mouseClick(report->m_F_p_CancelAlarm(), Qt::LeftButton);
    EXPECT_EQ(State(1, 1), 0);
    EXPECT_EQ(State(2, 0), 0);
    EXPECT_EQ(State(3, 7), 1);
    EXPECT_EQ(State(1, 3), 1);
    ASSERT_TRUE(AwaitRows(2));

    // Nothing ticked: the selected row; a held alarm stays.
    Block(3)->chInfo[0].bySchFlag = 1;
    list->setCurrentItem(list->topLevelItem(rowOf(3, 7)));
    QTest::mouseClick(report->m_F_p_CancelAlarm(), Qt::LeftButton);
    EXPECT_EQ(State(3, 7), 1);
    Block(3)->chInfo[0].bySchFlag = 0;
    QTest::mouseClick(report->m_F_p_CancelAlarm(), Qt::LeftButton);
    EXPECT_EQ(State(3, 7), 0);
    ASSERT_TRUE(AwaitRows(1));
}

// Bad input: channels outside 0..63 or none, an alarm time of zeros, a block that was never made.
TEST_F(AlarmReport, BadChannelsAndZeroTime)
{
    Raise(10, 0, 70);  // active channel out of range: skipped
    Raise(11, 0, -1);  // no enabled channel: skipped
    nsBase::stDef_DeviceInfo *info = Block(12);
    ShmByte::Store(info->chInfo[0].byAlarmState[2], 1); // no time filled in
    Open();
    ASSERT_TRUE(AwaitRows(1));
    EXPECT_EQ(report->m_F_p_List()->GetItemText(0, 3), QStringLiteral("Cam013"));
    EXPECT_EQ(report->m_F_p_List()->GetItemText(0, 1), QString());
    EXPECT_EQ(env->m_F_p_GetShmDevInfo(20, false), nullptr); // never created by the report
}

// Before a device reload every row goes; the next pass builds them from the reopened blocks.
// Closing clears the owner's pointer.
TEST_F(AlarmReport, ResetBeforeReloadAndCloseClearsSlot)
{
    Raise(4, 8);
    Open();
    ASSERT_TRUE(AwaitRows(1));
    report->m_S_ResetForDeviceReload();
    EXPECT_EQ(report->m_F_n_RowCount(), 0);
    for (int d = 0; d < 64; ++d)
        env->m_F_n_CloseShmDevInfo(d, true);
    ASSERT_TRUE(AwaitRows(1));
    EXPECT_EQ(report->m_F_p_List()->GetItemText(0, 3), QStringLiteral("Cam005"));
    report->reject();
    EXPECT_EQ(report, nullptr);
}

// Placement: 10, 10 inside the "RunAlarmReport" display; a number beyond the displays uses the first.
TEST_F(AlarmReport, PlacedOnTheChosenDisplay)
{
    CShmSystem *shm = env->m_F_p_GetShmSystem(true);
    ASSERT_NE(shm, nullptr);
    stDef_SystemInfo *sys = shm->m_F_p_GetData();
    sys->nMonitorCount = 2;
    sys->rcMonitor[0].left = 0, sys->rcMonitor[0].top = 0;
    sys->rcMonitor[1].left = 1920, sys->rcMonitor[1].top = 40;
    struct Case
    {
        const char *value;
        QPoint at;
    };
    for (const Case c : {Case{"2", {1930, 50}}, Case{"3", {10, 10}}, Case{"0", {10, 10}}, Case{nullptr, {10, 10}}})
    {
        std::ofstream(env->m_F_sz_GetConfigFolder().toStdString() + "system.xml")
            << "<root><Display" << (c.value ? std::string(" RunAlarmReport=\"") + c.value + "\"" : "") << "/></root>";
        env->m_F_p_GetSystemXML()->m_F_b_Close();
        EXPECT_EQ(CDlgAlarmReport::s_F_pt_Place(env.get()), c.at) << (c.value ? c.value : "none");
    }
}
