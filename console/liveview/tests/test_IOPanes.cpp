// The digital-input and digital-output panes: trees from the configuration, states from the
// device and I/O-module blocks, switching by a click; last against the real external I/O
// service and the simulated Modbus module.
#include "console/liveview/tests/ToolBoxTestKit.h"
#include "console/liveview/toolbox/CTabToolWnd_DI.h"
#include "console/liveview/toolbox/CTabToolWnd_DO.h"
#include "base/xml/CXmlObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "testkit/IOTestKit.h"
#include "testkit/SimModbus.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace IOPaneTests
{
    using ToolBoxTestKit::AwaitGui;
    using ToolBoxTestKit::Captions;
    using ToolBoxTestKit::ClickCheck;
    using ToolBoxTestKit::ConfigInstance;
    using ToolBoxTestKit::Numbers;
    using ToolBoxTestKit::ReadText;
    using ToolBoxTestKit::ToolListXml;
    using ToolBoxTestKit::WriteText;

    const char *const kSystem =
        "<root><Device>"
        "<D001><C000 Name=\"Gate\" DINum=\"2\" DONum=\"1\"/><C001 Name=\"Yard\" DINum=\"0\" DONum=\"40\"/></D001>"
        "<D000><C000 Name=\"Hall\" DINum=\"40\" DONum=\"-3\"/></D000>"
        "<D070><C000 Name=\"Beyond\" DINum=\"1\"/></D070>"
        "</Device></root>";
    const char *const kIOBox =
        "<root><IOBox>"
        "<I003 Protocol=\"TCP\" Name=\"Box\" DINum=\"4\" DONum=\"2\" DI001=\"Door\" DO000=\"Siren\" DO001=\"\"/>"
        "<I005 Name=\"NoProtocol\" DINum=\"3\"/>"
        "<I007 Protocol=\"RS485\" Name=\"Seven\" DINum=\"40\" DONum=\"-1\"/>"
        "<I150 Protocol=\"TCP\" Name=\"Hundred fifty\" DINum=\"1\"/>"
        "</IOBox></root>";

    struct Panes
    {
        Panes(const char *system, const char *iobox)
        {
            WriteText(env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"), QString::fromLatin1(system));
            WriteText(env.m_F_sz_GetConfigFolder() + QStringLiteral("iobox.xml"), QString::fromLatin1(iobox));
            di = std::make_unique<CTabToolWnd_DI>(&env, env.m_F_p_GetSystemXML(), env.m_F_p_GetExternalIOXML());
            dout = std::make_unique<CTabToolWnd_DO>(&env, env.m_F_p_GetSystemXML(), env.m_F_p_GetExternalIOXML());
            di->m_S_Create(nullptr, CRect(0, 0, 300, 600), QStringLiteral("Digital Input"), 3, 1, 0);
            dout->m_S_Create(nullptr, CRect(0, 0, 300, 600), QStringLiteral("Digital Output"), 3, 1, 0);
        }
        QxTest::TempInstance inst;
        CEnvObj env;
        std::unique_ptr<CTabToolWnd_DI> di;
        std::unique_ptr<CTabToolWnd_DO> dout;
    };

    QStringList Texts(QTreeWidgetItem *parent)
    {
        QStringList out;
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->text(0);
        return out;
    }

    void ClickItem(QTreeWidget *tree, QTreeWidgetItem *item)
    {
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }

    // Devices in number order (0..63), modules 0..99 with a protocol; counts held to 5 per
    // channel and 16 per module, negative counts to none; module point names from the document.
    TEST(IOPanes, TreesFromTheConfiguration)
    {
        Panes p(kSystem, kIOBox);
        QTreeWidgetItem *root = p.di->m_F_p_Root();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), "Device");
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(root), 4);
        EXPECT_EQ(Texts(root), QStringList({"Hall", "Gate", "Yard", "Box", "Seven"}));
        EXPECT_EQ(root->child(0)->childCount(), 5);
        EXPECT_EQ(root->child(1)->childCount(), 2);
        EXPECT_EQ(root->child(2)->childCount(), 0);
        EXPECT_EQ(Texts(root->child(3)),
                  QStringList({"Digital Input[0]_Open", "Door[1]_Open", "Digital Input[2]_Open", "Digital Input[3]_Open"}));
        EXPECT_EQ(root->child(4)->childCount(), 16);
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(root->child(0)), 0);
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(root->child(3)), 3);
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(root->child(0)->child(4)), 1);
        EXPECT_TRUE(root->child(3)->isExpanded());
        EXPECT_EQ(p.di->m_F_p_Tree()->objectName(), "2267");

        QTreeWidgetItem *out = p.dout->m_F_p_Root();
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(out), 5);
        EXPECT_EQ(Texts(out), QStringList({"Hall", "Gate", "Yard", "Box", "Seven"}));
        EXPECT_EQ(out->child(0)->childCount(), 0);
        EXPECT_EQ(out->child(2)->childCount(), 5);
        EXPECT_EQ(out->child(4)->childCount(), 0);
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(out->child(3)), 4);
        EXPECT_EQ(Texts(out->child(3)), QStringList({"Siren[0]_Open", "Digital Output[1]_Open"}));
        QTreeWidgetItem *sw = out->child(3)->child(1)->child(0);
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->text(0), "Set to Close");
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(sw), 3);
        EXPECT_EQ(p.dout->m_F_p_Tree()->objectName(), "2266");
        EXPECT_EQ(p.dout->m_F_v_ChNodes()[2].vm_nCh, 1);
        EXPECT_EQ(p.dout->m_F_v_ChNodes()[2].vm_nDev, 1);
    }

    // Camera inputs: a state byte of 1 shows the closed picture and "Close"; an item whose
    // picture does not change is not touched; the block's count is held to the items made;
    // a device without a block is skipped. The 900 ms timer runs the same pass.
    TEST(IOPanes, CameraInputsRefresh)
    {
        Panes p(kSystem, kIOBox);
        CShmDev_QX *shm = p.env.m_F_p_GetShmDevInfo(0, true);
        ASSERT_NE(shm, nullptr);
        nsBase::stDef_DeviceInfo *info = shm->m_F_p_GetData();
        info->chRecord[0].nDINum = 40; // more than the five items of the channel
        info->chInfo[0].byEvent[1] = 1;
        QTreeWidgetItem *hall = p.di->m_F_p_Root()->child(0);
        hall->child(0)->setText(0, QStringLiteral("as the language left it"));
        p.di->m_S_RefreshState();
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(hall->child(1)), 2);
        EXPECT_EQ(hall->child(1)->text(0), "Digital Input[1]_Close");
        EXPECT_EQ(hall->child(0)->text(0), "as the language left it");
        // The pictures are the skin folder's.
        const QImage closed(QString::fromStdString(QxTest::BesideTest("skin/close_di_16.png")));
        ASSERT_FALSE(closed.isNull());
        EXPECT_EQ(hall->child(1)->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
                  closed.convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(hall->child(0)), 1);

        // A count of 1 leaves the later items alone.
        info->chRecord[0].nDINum = 1;
        info->chInfo[0].byEvent[1] = 0;
        info->chInfo[0].byEvent[0] = 1;
        EXPECT_TRUE(p.di->m_F_b_TimerActive());
        EXPECT_TRUE(AwaitGui([&] { return CTabToolWnd_IO::s_F_n_Image(hall->child(0)) == 2; }, 10000));
        EXPECT_EQ(hall->child(0)->text(0), "Digital Input[0]_Close");
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(hall->child(1)), 2);
        // Device 1 has no block: its items stay as built.
        EXPECT_EQ(p.di->m_F_p_Root()->child(1)->child(0)->text(0), "Digital Input[0]_Open");
    }

    // A camera output's switch writes 1 into the wanted state while the output reads open (again
    // on a second click), and 0 once the state byte reads 1.
    TEST(IOPanes, CameraOutputSwitch)
    {
        Panes p(kSystem, kIOBox);
        CShmDev_QX *shm = p.env.m_F_p_GetShmDevInfo(1, true);
        ASSERT_NE(shm, nullptr);
        nsBase::stDef_DevChInfo &ch = shm->m_F_p_GetData()->chInfo[1];
        shm->m_F_p_GetData()->chRecord[1].nDONum = 5;
        for (int j = 0; j < 5; ++j)
            ch.nWantDO[j] = -1;
        QTreeWidget *tree = p.dout->m_F_p_Tree();
        QTreeWidgetItem *yard = p.dout->m_F_p_Root()->child(2);
        QTreeWidgetItem *sw = yard->child(3)->child(0);
        ClickItem(tree, sw);
        EXPECT_EQ(ch.nWantDO[3].Load(), 1);
        ch.nWantDO[3] = -1;
        ClickItem(tree, sw);
        EXPECT_EQ(ch.nWantDO[3].Load(), 1);
        // A node or a state item writes nothing.
        ch.nWantDO[3] = -1;
        ClickItem(tree, yard->child(3));
        ClickItem(tree, yard);
        EXPECT_EQ(ch.nWantDO[3].Load(), -1);
        // The driver closed it.
        ch.byEvent[nsBase::QX_EV_DO0 + 3] = 1;
        p.dout->m_S_RefreshState();
        EXPECT_EQ(sw->text(0), "Set to Open");
        EXPECT_EQ(yard->child(3)->text(0), "Digital Output[3]_Close");
        EXPECT_EQ(CTabToolWnd_IO::s_F_n_Image(yard->child(3)), 2);
        ClickItem(tree, sw);
        EXPECT_EQ(ch.nWantDO[3].Load(), 0);
        for (int j : {0, 1, 2, 4})
            EXPECT_EQ(ch.nWantDO[j].Load(), -1) << j;
    }

    // The real service with the simulated module 3 (4 inputs, 2 outputs).
    TEST(IOPanes, ModuleThroughTheExternalIOService)
    {
        IOTest::Instance m;
        ASSERT_TRUE(m.Ok());
        QxTest::SimModbus sim;
        ASSERT_GT(sim.Start(), 0) << sim.Failure();
        IOTest::WriteIOBox(IOTest::Tcp(3, sim.Port(), 4, 2));
        WriteText(m.env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"), QStringLiteral("<root/>"));
        ASSERT_EQ(m.StartService(), 0) << m.service.Failure();
        ASSERT_TRUE(m.AwaitText("module 003 started (TCP, 4 inputs, 2 outputs)", 1, 15000)) << m.Errors();

        CTabToolWnd_DI di(&m.env, m.env.m_F_p_GetSystemXML(), m.env.m_F_p_GetExternalIOXML());
        CTabToolWnd_DO dout(&m.env, m.env.m_F_p_GetSystemXML(), m.env.m_F_p_GetExternalIOXML());
        di.m_S_Create(nullptr, CRect(0, 0, 300, 400), QStringLiteral("Digital Input"), 3, 1, 0);
        dout.m_S_Create(nullptr, CRect(0, 0, 300, 400), QStringLiteral("Digital Output"), 3, 1, 0);
        ASSERT_EQ(di.m_F_n_ModuleCount(), 1);
        QTreeWidgetItem *input = di.m_F_p_Root()->child(0)->child(2);
        ASSERT_NE(input, nullptr);

        ASSERT_TRUE(sim.SetInput(3, 1));
        EXPECT_TRUE(AwaitGui([&] { return CTabToolWnd_IO::s_F_n_Image(input) == 2; }, 10000)) << m.Errors();
        EXPECT_EQ(input->text(0), "Digital Input[2]_Close");
        ASSERT_TRUE(sim.SetInput(3, 0));
        EXPECT_TRUE(AwaitGui([&] { return input->text(0) == "Digital Input[2]_Open"; }, 10000));

        QTreeWidgetItem *output = dout.m_F_p_Root()->child(0)->child(1);
        QTreeWidgetItem *sw = output->child(0);
        ASSERT_EQ(sw->text(0), "Set to Close");
        ClickItem(dout.m_F_p_Tree(), sw);
        EXPECT_TRUE(AwaitGui([&] { return sim.Cmd("coil 2") == "1" && sw->text(0) == "Set to Open"; }, 10000))
            << m.Errors();
        EXPECT_EQ(output->text(0), "Digital Output[1]_Close");
        EXPECT_EQ(sim.Cmd("coil 1"), "0");
        ClickItem(dout.m_F_p_Tree(), sw);
        EXPECT_TRUE(AwaitGui([&] { return sim.Cmd("coil 2") == "0" && sw->text(0) == "Set to Close"; }, 10000))
            << m.Errors();
        EXPECT_EQ(m.service.Stop(30000), 0);
    }

    // A module added in the I/O module dialog while the console runs: its OK saves iobox.xml and
    // closes the environment's copy, the console closes it again and has the panes rebuild
    // their trees; the new module is listed at once and shows the states the service polls.
    TEST(IOPanes, ModuleAddedWhileTheConsoleRuns)
    {
        IOTest::Instance m;
        ASSERT_TRUE(m.Ok());
        QxTest::SimModbus sim;
        ASSERT_GT(sim.Start(), 0) << sim.Failure();
        IOTest::WriteIOBox("");
        WriteText(m.env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"), QStringLiteral("<root/>"));
        ASSERT_EQ(m.StartService(), 0) << m.service.Failure();

        CTabToolWnd_DI di(&m.env, m.env.m_F_p_GetSystemXML(), m.env.m_F_p_GetExternalIOXML());
        CTabToolWnd_DO dout(&m.env, m.env.m_F_p_GetSystemXML(), m.env.m_F_p_GetExternalIOXML());
        di.m_S_Create(nullptr, CRect(0, 0, 300, 400), QStringLiteral("Digital Input"), 3, 1, 0);
        dout.m_S_Create(nullptr, CRect(0, 0, 300, 400), QStringLiteral("Digital Output"), 3, 1, 0);
        ASSERT_EQ(di.m_F_n_ModuleCount(), 0);

        IOTest::WriteIOBox(IOTest::Tcp(3, sim.Port(), 4, 2));
        m.env.m_F_p_GetExternalIOXML()->m_F_b_Close(); // the dialog's save
        m.env.m_F_p_GetExternalIOXML();                  // its return to the console
        m.env.m_F_p_GetExternalIOXML()->m_F_b_Close(); // the console after OK
        m.NewStamp();
        di.m_S_ReloadTree(); // the tool box's text reload after the dialog
        dout.m_S_ReloadTree();
        ASSERT_EQ(di.m_F_n_ModuleCount(), 1);
        ASSERT_EQ(dout.m_F_n_ModuleCount(), 1);
        QTreeWidgetItem *input = di.m_F_p_Root()->child(0)->child(1);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(m.AwaitText("module 003 started (TCP, 4 inputs, 2 outputs)", 1, 15000)) << m.Errors();
        ASSERT_TRUE(sim.SetInput(2, 1));
        EXPECT_TRUE(AwaitGui([&] { return input->text(0) == "Digital Input[1]_Close"; }, 10000)) << m.Errors();
        EXPECT_EQ(m.service.Stop(3000), 0);
    }
}
