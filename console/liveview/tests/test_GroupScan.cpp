// The division-group auto scan on its own with a test clock, and on the live wall.
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/group/CDivGroupScan.h"
#include "console/liveview/tests/ToolBoxTestKit.h"
#include "base/xml/CXmlObj.h"

#include <gtest/gtest.h>

namespace GroupScanTests
{
    using ToolBoxTestKit::WriteText;

    // A null autoScan leaves the attribute off the Group node altogether, which is a different
    // case from passing "0". The document has just the enabled devices 0 and 1.
    QString Doc(const char *autoScan, const QString &groups)
    {
        return QStringLiteral("<root><Device><D000><C000 Enable=\"1\"/></D000><D001><C000 Enable=\"1\"/></D001></Device>"
                              "<Group%1>%2</Group></root>")
            .arg(autoScan ? QStringLiteral(" AutoScan=\"%1\"").arg(QString::fromLatin1(autoScan)) : QString(), groups);
    }

    // The groups are out of number order on purpose, 10 before 5, and G007 has no AutoScan mark.
    // The scan list is therefore {5, 10}: sorted by number and without 7.
    const char *kTwo = "<G010 DivType=\"0\" AutoScan=\"1\"><Ch000 Dev=\"1\"/></G010>"
                       "<G005 DivType=\"1\" AutoScan=\"1\"><Ch002 Dev=\"0\"/></G005>"
                       "<G007 DivType=\"3\"/>";

    TEST(GroupScan, GroupsMarkedForTheScan)
    {
        const struct
        {
            const char *autoScan;
            const char *groups;
            std::vector<int> list;
        } cases[] = {
            {"1", kTwo, {5, 10}},
            {"0", kTwo, {}},
            {nullptr, kTwo, {}},
            // Unknown layouts, numbers from 100 up, keys of no number and AutoScan other than 1 take no turn.
            {"1",
             "<G001 DivType=\"12\" AutoScan=\"1\"/><G002 AutoScan=\"1\"/><G100 DivType=\"0\" AutoScan=\"1\"/>"
             "<Gabc DivType=\"0\" AutoScan=\"1\"/><G003 DivType=\"0\" AutoScan=\"2\"/><G099 DivType=\"8\" AutoScan=\"1\"/>",
             {99}},
        };
        for (const auto &c : cases)
        {
            CXmlObj doc;
            ASSERT_TRUE(doc.m_F_b_LoadXML(Doc(c.autoScan, QString::fromLatin1(c.groups))));
            // Both switches are needed: AutoScan on the Group node must be 1, and so must the mark
            // on the group itself. With "0" or no attribute on the node, the same two marked
            // groups give an empty list.
            EXPECT_EQ(CDivGroupScan::s_F_v_Groups(&doc), c.list) << c.groups;
            CDivGroupScan scan([] { return uint64_t(0); });
            EXPECT_EQ(scan.m_F_b_Start(&doc, 1000), !c.list.empty());
            // A started scan is already on the lowest group number; with nothing to scan, the
            // start fails and the current group is -1.
            EXPECT_EQ(scan.m_F_n_Current(), c.list.empty() ? -1 : c.list.front());
        }
        CDivGroupScan scan;
        EXPECT_FALSE(scan.m_F_b_Start(nullptr, 1000));
    }

    // A poll returns a group number only when the turn changes and -1 otherwise, so the caller can
    // act on the return value alone.
    TEST(GroupScan, OnePeriodPerGroupWrappingToTheFirst)
    {
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(Doc("1", QString::fromLatin1(kTwo))));
        uint64_t now = 1000;
        // The clock reads now by reference, so the test moves time by assigning to it; now is
        // declared first and outlives the scan.
        CDivGroupScan scan([&now] { return now; });
        ASSERT_TRUE(scan.m_F_b_Start(&doc, 5000));
        const struct
        {
            uint64_t at;
            int poll;
        } steps[] = {{5999, -1}, {6000, 10}, {6001, -1}, {10999, -1}, {11000, 5}, {16500, 10}};
        for (const auto &s : steps)
        {
            now = s.at;
            EXPECT_EQ(scan.m_F_n_Poll(), s.poll) << s.at;
        }
        scan.m_S_Stop();
        // Far beyond another period, so a scan that was still running would return a group here.
        now += 100000;
        EXPECT_EQ(scan.m_F_n_Poll(), -1);
        EXPECT_EQ(scan.m_F_n_Current(), -1);
        EXPECT_FALSE(scan.m_F_b_Start(&doc, 0)) << "no period, no scan";
    }

    TEST(GroupScan, WallShowsEachGroupInTurnUntilTheUserChoosesALayout)
    {
        QxTest::TempInstance inst;
        CEnvObj env;
        // The file has to be in place before the manager is created and the scan is started from
        // it.
        WriteText(env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"), Doc("1", QString::fromLatin1(kTwo)));
        ASSERT_NE(env.m_F_p_GetShmSystem(true), nullptr);
        ASSERT_NE(env.m_F_p_GetShmDevChIndex(true), nullptr);
        QWidget top;
        top.resize(640, 480);
        top.show();
        auto *mgr = new CWndDivManager_Live(&env);
        const CRect mon(0, 0, 1920, 1080);
        ASSERT_TRUE(mgr->m_F_b_Init({&top, &top, 1, 1, &mon, 0}));
        mgr->m_S_StopDrawThread();
        mgr->m_S_PlaceMain(QRect(0, 0, 640, 480));
        mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        CWndDivCtrl_Live *ctrl = mgr->m_F_p_MainLive();
        uint64_t now = 0;
        // The test clock goes in before the scan starts, so the first period is counted from 0 and
        // not from the real time.
        ctrl->m_F_r_GroupScan().m_S_SetClock([&now] { return now; });
        // The argument is in seconds: with 5, the change below comes at 5000 ms and not at 4999.
        // The first group, G005, is shown at once without a poll.
        ctrl->m_S_SetAutoScan(5);
        // Gives the group on the wall, or -1 when the wall is not in group mode.
        auto shown = [ctrl] {
            int mode = -1, id = -1;
            ctrl->m_S_GetDisplayModeAndID(&mode, &id);
            return mode == 1 ? id : -1;
        };
        EXPECT_EQ(shown(), 5);
        EXPECT_EQ(ctrl->m_F_n_GetQuad(), 1);
        const struct
        {
            uint64_t at;
            int group;
            // Each group brings its own layout: G005 has DivType 1 and G010 has DivType 0, so
            // layout and group have to change together.
            int layout;
        } steps[] = {{4999, 5, 1}, {5000, 10, 0}, {9000, 10, 0}, {10000, 5, 1}};
        for (const auto &s : steps)
        {
            now = s.at;
            ctrl->m_S_PollGroupScan();
            EXPECT_EQ(shown(), s.group) << s.at;
            EXPECT_EQ(ctrl->m_F_n_GetQuad(), s.layout) << s.at;
        }
        // Each step of the scan changes the layout as well, and this must not be mistaken for a
        // choice by the user, which ends the scan.
        EXPECT_GT(ctrl->m_F_n_GetAutoScanMs(), 0) << "the scan's own steps do not stop it";
        mgr->m_S_SetQuad(-1, 3);
        EXPECT_EQ(ctrl->m_F_n_GetAutoScanMs(), 0);
        EXPECT_FALSE(ctrl->m_F_r_GroupScan().m_F_b_Running());
        // The next change would have been due at 15000, so a scan that survived the user's choice
        // would replace layout 3 here.
        now = 20000;
        ctrl->m_S_PollGroupScan();
        EXPECT_EQ(ctrl->m_F_n_GetQuad(), 3);
        // Deleted while now, top and env still exist, since the clock set above refers to now and
        // the manager to the other two.
        delete mgr;
    }
}
