// The monitors page over injected screens: one tab per monitor, the hardware keys written at
// opening, the display choices (a stored number beyond the monitors kept), and the run-at-start
// choices per monitor with the check-all header.
#include "console/setup/CSetupPage_MultiMonitor.h"

#include "base/xml/CXmlObj.h"
#include "gui/list/CListCtrlEx.h"
#include "testkit/QxTestKit.h"

#include <QComboBox>
#include <QLabel>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace MonitorPageTests
{
// Runs the monitors page against a made-up set of screens instead of the machine's own. Building a
// Page swaps the static screen source, loads the XML text into an in-memory document and shows the
// real page over both. A test then works the widgets, calls the page's save and reads the document
// back through Attr. The swapped source is shared by the whole process, so the destructor puts the
// earlier one back before the next test.
struct Page
{
    explicit Page(const QString &vl_sXml, std::vector<CSetupPage_MultiMonitor::stDef_Screen> vl_screens)
        : saved(CSetupPage_MultiMonitor::vs_fnScreens)
    {
        // The source is replaced before the page exists, so opening already sees the fake screens.
        // The lambda keeps its own copy because the parameter is gone once the constructor
        // returns.
        CSetupPage_MultiMonitor::vs_fnScreens = [vl_screens] { return vl_screens; };
        doc.m_F_b_LoadXML(vl_sXml);
        page = std::make_unique<CSetupPage_MultiMonitor>(nullptr, nullptr, &doc);
        page->show();
        // EXPECT is used because gtest's fatal assertions return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    ~Page()
    {
        // Members are destroyed only after this body, so without the explicit reset the page would
        // outlive the injected source.
        page.reset();
        CSetupPage_MultiMonitor::vs_fnScreens = saved;
    }
    QString Attr(const QString &vl_sNode, const char *vl_szKey) const
    {
        // The fallback text equals no expected value, so a missing key cannot pass for an empty
        // one or for "0".
        return doc.m_F_s_GetValue(vl_sNode, QString::fromLatin1(vl_szKey), QStringLiteral("<none>"));
    }
    std::function<std::vector<CSetupPage_MultiMonitor::stDef_Screen>()> saved;
    QxTest::TempInstance inst;
    CXmlObj doc;
    // The page holds a pointer to doc and therefore has to stay declared after it.
    std::unique_ptr<CSetupPage_MultiMonitor> page;
};

// The screens differ in size, name, depth and rate, so values mixed up between monitors show in
// the checks.
const std::vector<CSetupPage_MultiMonitor::stDef_Screen> kTwo = {
    {QRect(0, 0, 1920, 1080), true, QStringLiteral("Acme X24 (HDMI-1)"), 24, 60},
    {QRect(1920, 0, 1280, 1024), false, QStringLiteral("DP-2"), 30, 75}};

TEST(MonitorPage, TwoScreensGiveTwoTabsTheirRectanglesAndTheStoredChoices)
{
    // right="5" is a stale hardware value that opening must overwrite, while Playback="1" on the
    // same node is a choice that must survive.
    Page p(QStringLiteral("<root><Display RunPlayback=\"2\" RunEMap=\"1\" RunAlarmReport=\"3\">"
                          "<Display1 Playback=\"1\" right=\"5\"/></Display></root>"),
           kTwo);
    ASSERT_TRUE(p.page->m_F_b_IsWindow());
    EXPECT_EQ(p.page->m_F_p_Tabs()->count(), 2);
    EXPECT_EQ(p.page->m_F_p_Tabs()->tabText(1), QStringLiteral(" 2"));
    // The hardware keys are refreshed at opening, before any save.
    struct
    {
        const char *node;
        // The right and bottom edges are exclusive: 1920 + 1280 gives 3200, not the 3199 that
        // QRect::right() returns.
        const char *left, *top, *right, *bottom, *primary;
    } rects[] = {{"/root/Display/Display0", "0", "0", "1920", "1080", "1"},
                 {"/root/Display/Display1", "1920", "0", "3200", "1024", "0"}};
    for (const auto &r : rects)
    {
        SCOPED_TRACE(r.node);
        const QString node = QString::fromLatin1(r.node);
        EXPECT_EQ(p.Attr(node, "left"), QString::fromLatin1(r.left));
        EXPECT_EQ(p.Attr(node, "top"), QString::fromLatin1(r.top));
        EXPECT_EQ(p.Attr(node, "right"), QString::fromLatin1(r.right));
        EXPECT_EQ(p.Attr(node, "bottom"), QString::fromLatin1(r.bottom));
        EXPECT_EQ(p.Attr(node, "PRIMARY"), QString::fromLatin1(r.primary));
    }
    EXPECT_EQ(p.page->m_F_p_Value(0)->text(), QStringLiteral("=1920 X 1080"));
    // Adapter, depth and rate as the window system reports them.
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display1"), "DeviceDisplayInfo"), QStringLiteral("DP-2"));
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display1"), "BitsPerPel"), QStringLiteral("30"));
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display1"), "DisplayFrequency"), QStringLiteral("75"));
    // The labels describe the first monitor, whose tab is shown after opening.
    EXPECT_EQ(p.page->m_F_p_Value(1)->text(), QStringLiteral("Acme X24 (HDMI-1)"));
    EXPECT_EQ(p.page->m_F_p_Value(3)->text(), QStringLiteral("24 Bit"));
    EXPECT_EQ(p.page->m_F_p_Value(4)->text(), QStringLiteral("60 Hz"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.page->m_F_p_Combo(i)->count(), 2);
    // With two entries the highest row index is 1, so this 2 can only come from the item's data,
    // which carries the stored number.
    EXPECT_EQ(p.page->m_F_p_Combo(0)->currentData().toInt(), 2);
    EXPECT_EQ(p.page->m_F_p_Combo(2)->currentIndex(), -1); // 3 of two monitors: no selection
    EXPECT_FALSE(p.page->m_F_p_Combo(1)->isVisibleTo(p.page.get()));

    ASSERT_TRUE(p.page->m_F_b_SaveSetting());
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display"), "MonitorCount"), QStringLiteral("2"));
    // This combo has no selection, so the save must leave the stored 3 alone instead of writing an
    // empty or negative number.
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display"), "RunAlarmReport"), QStringLiteral("3"));
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display"), "RunPlayback"), QStringLiteral("2"));
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display1"), "Playback"), QStringLiteral("1"));
    // Display0 had no Playback key; the save writes an explicit "0" for an unticked choice.
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display0"), "Playback"), QStringLiteral("0"));
}

// Each tab shows its monitor's choices; the check-all header sets both of the shown one.
TEST(MonitorPage, RunAtStartChoicesPerMonitor)
{
    // Row 0 is Playback and row 1 AlarmEventReport, so only the second row starts ticked.
    Page p(QStringLiteral("<root><Display><Display0 AlarmEventReport=\"1\"/></Display></root>"), kTwo);
    CListCtrlEx *list = p.page->m_F_p_List();
    EXPECT_FALSE(list->GetCheck(0, 0));
    EXPECT_TRUE(list->GetCheck(1, 0));
    p.page->m_F_p_Tabs()->setCurrentIndex(1);
    EXPECT_FALSE(list->GetCheck(1, 0));
    // Filled in and emitted by hand, this stands in for a click on the header's check box.
    CListCtrlEx::stDef_AllCheckBoxStatus all;
    all.vm_nColumn = 0;
    all.vm_nState = 1;
    emit list->sig_CheckAll(list, &all);
    p.page->m_F_p_Tabs()->setCurrentIndex(0);
    EXPECT_FALSE(list->GetCheck(0, 0));
    // The first tab is showing here, so the second monitor's ticks must have been kept when its
    // tab was left.
    ASSERT_TRUE(p.page->m_F_b_SaveSetting());
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display1"), "Playback"), QStringLiteral("1"));
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display1"), "AlarmEventReport"), QStringLiteral("1"));
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display0"), "AlarmEventReport"), QStringLiteral("1"));
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display/Display0"), "Playback"), QStringLiteral("0"));
}

// No monitor at all: no tab, nothing to choose, and the save still keeps stored numbers.
TEST(MonitorPage, NoMonitorShowsNothingAndKeepsStoredNumbers)
{
    Page p(QStringLiteral("<root><Display RunPlayback=\"2\"/></root>"), {});
    EXPECT_EQ(p.page->m_F_p_Tabs()->count(), 0);
    EXPECT_FALSE(p.page->m_F_p_List()->isEnabled());
    ASSERT_TRUE(p.page->m_F_b_SaveSetting());
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display"), "RunPlayback"), QStringLiteral("2"));
    // The count follows the screens found, unlike the user's stored monitor number above.
    EXPECT_EQ(p.Attr(QStringLiteral("/root/Display"), "MonitorCount"), QStringLiteral("0"));
}
} // namespace MonitorPageTests
