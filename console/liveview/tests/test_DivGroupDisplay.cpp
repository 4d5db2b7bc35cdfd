// A division group on the live wall: the group's cells and fisheye records, and the
// operator's division layout kept in division.xml.
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "console/liveview/tests/ToolBoxTestKit.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"

#include <QWidget>

#include <vector>

#include <gtest/gtest.h>

namespace DivGroupDisplayTests
{
    using ToolBoxTestKit::AwaitGui;
    using ToolBoxTestKit::ReadText;
    using ToolBoxTestKit::WriteText;

    const QString kFishCap = QString(22, QLatin1Char('0')) + QLatin1Char('1');

    // Devices 0..3 enabled, device 2 a fisheye camera; G003 in four cells with the fisheye
    // camera in cell 0, G004 of an unknown layout.
    QString SystemXml()
    {
        return QStringLiteral("<root><Device>"
                              "<D000><C000 Enable=\"1\"/></D000><D001><C000 Enable=\"1\"/></D001>"
                              "<D002><C000 Enable=\"1\" CamCapability=\"%1\"/></D002><D003><C000 Enable=\"1\"/></D003>"
                              "</Device><Group>"
                              "<G003 Name=\"Lobby\" DivType=\"1\"><Ch000 Dev=\"2\" Mode=\"2\"><Wnd000 PanTile=\"0.1,0.2,0\" Zoom=\"0.8\"/>"
                              "<Wnd001 PanTile=\"0.3\" Zoom=\"1\"/></Ch000><Ch001 Dev=\"3\"/><Ch002 Dev=\"-1\"/></G003>"
                              "<G004 Name=\"Bad\" DivType=\"12\"><Ch000 Dev=\"1\"/></G004>"
                              "</Group></root>")
            .arg(kFishCap);
    }

    const char *kDivisionXml = "<?xml version=\"1.0\"?>\n<root><Division><Div001>"
                               "<Ch000 Dev=\"1\" DevCh=\"0\"/><Ch001 Dev=\"0\" DevCh=\"0\"/>"
                               "</Div001></Division></root>\n";

    struct Wall
    {
        Wall()
        {
            WriteText(env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"), SystemXml());
            WriteText(DivisionFile(), QString::fromLatin1(kDivisionXml));
            EXPECT_NE(env.m_F_p_GetShmSystem(true), nullptr);
            EXPECT_NE(env.m_F_p_GetShmDevChIndex(true), nullptr);
            top.resize(640, 480);
            top.show();
            mgr = new CWndDivManager_Live(&env);
            const CRect mon(0, 0, 1920, 1080);
            EXPECT_TRUE(mgr->m_F_b_Init({&top, &top, 1, 1, &mon, 0}));
            mgr->m_S_StopDrawThread();
            mgr->m_S_PlaceMain(QRect(0, 0, 640, 480));
        }
        ~Wall() { delete mgr; }
        QString DivisionFile() { return env.m_F_sz_GetConfigFolder() + QStringLiteral("division.xml"); }
        CWndDivCtrl_Live *ctrl() const { return mgr->m_F_p_MainLive(); }
        int device(int cell) const
        {
            stDef_WndViewChInfo r;
            ctrl()->m_F_p_GetLiveView(cell)->m_S_GetChInfo(&r);
            return r.nDevice;
        }
        QxTest::TempInstance inst;
        CEnvObj env;
        QWidget top;
        CWndDivManager_Live *mgr = nullptr;
    };

    TEST(DivGroupDisplay, GroupShowsItsCellsAndKeepsTheOperatorsLayout)
    {
        Wall wall;
        wall.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        wall.mgr->m_S_SetQuad(-1, 1);
        ASSERT_EQ(wall.device(0), 1);
        const QString before = ReadText(wall.DivisionFile());

        wall.mgr->m_S_SetDisplayModeAndID(-1, 1, 3);
        CWndDivCtrl_Live *ctrl = wall.ctrl();
        EXPECT_EQ(ctrl->m_F_n_GetQuad(), 1);
        EXPECT_EQ(wall.device(0), 2);
        EXPECT_EQ(wall.device(1), 3);
        EXPECT_EQ(wall.device(2), -1);
        // The fisheye camera is known by its device's capability; its stored views are taken.
        const stDef_FishEye *fish = wall.mgr->m_F_p_GetFishEye(-1, 1, 0);
        ASSERT_NE(fish, nullptr);
        EXPECT_EQ(fish->vm_nMode, 2);
        EXPECT_NEAR(fish->vm_fZoom[0], 0.8f, 1e-5);
        EXPECT_EQ(wall.mgr->m_F_p_GetFishEye(-1, 1, 1)->vm_nMode, 0);
        EXPECT_EQ(ReadText(wall.DivisionFile()), before) << "showing a group leaves division.xml as it was";

        // A deferred save while the group is shown still keeps the operator's layout 1.
        ctrl->m_S_StartDeferredSave();
        ASSERT_TRUE(AwaitGui([&] { return ctrl->m_F_n_GetSavePending() == 0; }, 10000));
        CXmlObj file;
        ASSERT_TRUE(file.m_F_b_LoadXMLFile(wall.DivisionFile()));
        EXPECT_EQ(file.m_F_n_GetValueInt(QStringLiteral("/root/Division/Div001/Ch000"), QStringLiteral("Dev"), -9), 1);
        EXPECT_EQ(file.m_F_n_GetValueInt(QStringLiteral("/root/Division/Div001/Ch001"), QStringLiteral("Dev"), -9), 0);

        // A group of layout 12 is not shown; back in the division layouts the operator's cells return.
        wall.mgr->m_S_SetDisplayModeAndID(-1, 1, 4);
        EXPECT_EQ(ctrl->m_F_n_GetQuad(), 1);
        EXPECT_EQ(wall.device(0), 2);
        int mode = -1, id = -1;
        ctrl->m_S_GetDisplayModeAndID(&mode, &id);
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(id, 3) << "the shown group stays the current one";
        wall.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        EXPECT_EQ(wall.device(0), 1);
        EXPECT_EQ(wall.device(1), 0);
    }

    // Choosing the group's layout size shows the operator's layout of that size, and a restart
    // on the same configuration shows the very same cells; zooming a group cell stays in the group.
    TEST(DivGroupDisplay, ChosenLayoutShowsTheOperatorsCellsAndSurvivesARestart)
    {
        Wall wall;
        wall.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        wall.mgr->m_S_SetQuad(-1, 1);
        wall.mgr->m_S_SetDisplayModeAndID(-1, 1, 3);
        CWndDivCtrl_Live *ctrl = wall.ctrl();
        ASSERT_EQ(wall.device(0), 2);
        ctrl->m_S_OnLButtonDblClk(1);
        EXPECT_EQ(ctrl->m_F_n_GetQuad(), 0);
        EXPECT_EQ(wall.device(0), 3);
        ctrl->m_S_OnLButtonDblClk(0);
        EXPECT_EQ(ctrl->m_F_n_GetQuad(), 1);
        EXPECT_EQ(wall.device(0), 2) << "back in the group";

        wall.mgr->m_S_SetQuad(-1, 1);
        int mode = -1, id = -1;
        ctrl->m_S_GetDisplayModeAndID(&mode, &id);
        EXPECT_EQ(mode, 0);
        std::vector<int> shown;
        for (int c = 0; c < 4; ++c)
            shown.push_back(wall.device(c));
        EXPECT_EQ(shown, (std::vector<int>{1, 0, 2, 3})) << "the operator's cells, the camera list after them";
        wall.mgr->m_S_SetQuad(-1, 0);
        EXPECT_EQ(wall.device(0), 0) << "the other sizes are the operator's too";
        wall.mgr->m_S_SetQuad(-1, 1);

        // A restart: a new console on the same configuration folder.
        delete wall.mgr;
        wall.mgr = nullptr;
        CEnvObj env;
        QWidget top;
        top.resize(640, 480);
        top.show();
        wall.mgr = new CWndDivManager_Live(&env);
        const CRect mon(0, 0, 1920, 1080);
        ASSERT_TRUE(wall.mgr->m_F_b_Init({&top, &top, 1, 1, &mon, 0}));
        wall.mgr->m_S_StopDrawThread();
        wall.mgr->m_S_PlaceMain(QRect(0, 0, 640, 480));
        wall.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        wall.mgr->m_S_SetQuad(-1, 1);
        std::vector<int> after;
        for (int c = 0; c < 4; ++c)
            after.push_back(wall.device(c));
        EXPECT_EQ(after, shown);
        delete wall.mgr;
        wall.mgr = nullptr;
    }

    // Cells handed in while a group is shown (a device's preview) are what the layout shows.
    TEST(DivGroupDisplay, HandedCellsReplaceAShownGroup)
    {
        Wall wall;
        wall.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        wall.mgr->m_S_SetDisplayModeAndID(-1, 1, 3);
        ASSERT_EQ(wall.device(0), 2);
        stDef_WndViewChInfo cells[64];
        cells[0] = {3, 0, 1};
        cells[1] = {1, 0, 1};
        wall.mgr->m_S_SetQuadData(-1, 1, cells);
        wall.mgr->m_S_SetQuad(-1, 1);
        EXPECT_EQ(wall.device(0), 3);
        EXPECT_EQ(wall.device(1), 1);
        EXPECT_EQ(wall.device(2), -1);
    }
}
