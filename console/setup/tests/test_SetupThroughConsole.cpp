// The set-up sheet reached as the console reaches it: the program's registration, the main
// window's set-up command around the real sheet, the render byte and the system stamp.
#include "console/setup/CSetupPage_Sheet.h"
#include "console/setup/CSetupPage_System.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "console/shell/ConsoleDialogs.h"
#include "console/shell/ConsoleWiring.h"
#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"
#include "console/liveview/toolbox/CTabToolWnd_DivisionGroup.h"
#include "console/liveview/toolbox/CTabToolWnd_DI.h"
#include "console/liveview/toolbox/CTabToolWnd_DO.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/QxTestKit.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace SetupThroughConsoleTests
{
    using namespace IOBoxDlgDriver;

    // Sets an environment variable for as long as the object lives. The destructor unsets it and
    // does not bring back a value the process had before.
    struct EnvVar
    {
        std::string name;
        EnvVar(const char *pl_szName, const std::string &vl_sValue) : name(pl_szName) { setenv(pl_szName, vl_sValue.c_str(), 1); }
        ~EnvVar() { unsetenv(name.c_str()); }
    };

    // The stored values differ from the ones typed later (scan interval 3 against 5, free space 12
    // against 20, render type 1 against 2), so an equal value after OK can only come from the
    // save.
    const char *const kStored =
        "<root><System AutoLogin=\"0\" AutoStartUI=\"0\" AutoStartAP=\"0\" AutoScanInterval=\"3\" KeepSpace=\"12\" "
        "KeepTime=\"100\" PeopleCountInterval=\"20\" RenderType=\"1\" SystemLogKeepDay=\"45\" "
        "CurrentLanguage=\"lang_english.xml\"/><Template Resolution=\"0\" Quality=\"50\"/></root>";

    // Gives each test an environment over its own system.xml. Members are destroyed in reverse
    // order, so the environment and the manager endpoint go before the variables and directories
    // they were opened under.
    class SetupThroughConsole : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        QxTest::TempDir home;
        EnvVar audio{"QX_AUDIO_DEVICE", "null"};
        // home must stay declared above this member, because its path is read in this initializer.
        EnvVar xdg{"XDG_CONFIG_HOME", home.Path("config")};
        std::unique_ptr<CEnvObj> env;
        // A plain pointer that the fixture never deletes; it is used only while env is alive.
        stDef_SystemInfo *sys = nullptr;
        std::unique_ptr<QxMsg::Endpoint> manager;

        void SetUp() override
        {
            // A fatal failure inside a helper leaves only that helper. The macro turns it into a
            // failure here, so SetUp stops before sys is used.
            ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));
            CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
            // The temporary stream is destroyed at the end of the statement, so the file is
            // complete on disk before the environment's document is closed.
            std::ofstream(File()) << kStored;
            env->m_F_p_GetSystemXML()->m_F_b_Close();
        }
        void TearDown() override
        {
            // Dialogs are registered through static calls and would outlast the test. Empty
            // entries keep the next test from starting with this one's dialogs.
            for (int c : {1006, 1028, 1029, 1030, 1032, 1039})
                ConsoleDialogs::s_S_SetDialog(c, {});
        }
        std::string File() const { return QxInstance::ConfigDir() + "/system.xml"; }
        // The console on the given system.xml, wired as the program wires it: its tool box.
        CTabCtrlOO_LIve *StartConsole(const char *vl_szSystem, std::unique_ptr<CVelmorantApp> &vl_app, CMainWnd *&vl_wnd)
        {
            // The file has to be in place and the environment's document closed before the program
            // starts, so that start-up works from the given text and not from the one SetUp wrote.
            std::ofstream(File()) << vl_szSystem;
            env->m_F_p_GetSystemXML()->m_F_b_Close();
            // The program object goes to the caller, because the returned tool box belongs to its
            // window and must not outlive it.
            vl_app = std::make_unique<CVelmorantApp>(env.get());
            // The window is assigned inside the condition. When InitInstance fails, the right side
            // is not evaluated and the caller's pointer keeps its old value.
            if (!vl_app->m_F_b_InitInstance(QString()) || !(vl_wnd = vl_app->m_F_p_GetMainWnd()))
                return nullptr;
            ConsoleWiring::s_S_RegisterAll();
            // The cast gives null for a missing panel as well as for one of another class, so the
            // caller needs one check for every start that failed.
            auto *panel = qobject_cast<CWndMiddleLeft *>(vl_wnd->m_F_p_ToolPanel());
            return panel ? panel->m_F_p_TabCtrl() : nullptr;
        }
        // Loads the file afresh instead of asking the environment, so the result is what really
        // reached the disk. "<unreadable>" marks a file that did not load and "?" a missing
        // attribute.
        QString Attr(const char *vl_szNode, const char *vl_szKey) const
        {
            CXmlObj x;
            if (!x.m_F_b_LoadXMLFile(QString::fromStdString(File())))
                return QStringLiteral("<unreadable>");
            return x.m_F_s_GetValue(QString::fromLatin1(vl_szNode), QString::fromLatin1(vl_szKey), QStringLiteral("?"));
        }
    };

    CSetupPage_System *OpenSystemPage(CSetupPage_Sheet *pl_pSheet)
    {
        // Changes the page by a click in the middle of tab 1, so the switch runs through the tab
        // bar as it does for a user. A change in the tab order must be followed here.
        QTabWidget *tab = pl_pSheet->GetTabControl();
        QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(1).center());
        return pl_pSheet->m_F_p_SystemPage();
    }

    void SetText(QLineEdit *pl_pEdit, const QString &vl_sText)
    {
        // Real key strokes pass through the edit's validator and its textEdited signal, both of
        // which a plain setText would bypass. An empty text leaves the field empty.
        pl_pEdit->selectAll();
        QTest::keyClick(pl_pEdit, Qt::Key_Delete);
        QTest::keyClicks(pl_pEdit, vl_sText);
    }
}

using namespace SetupThroughConsoleTests;

// Through the main window's set-up command: a value out of range keeps the sheet open and
// the file and stamp as they were; valid values with "Direct 3D" and OK write the keys, the
// render byte and a new system stamp, and leave a stored Resolution 0 template alone.
TEST_F(SetupThroughConsole, TheRealSheetBehindTheSetupCommand)
{
    std::unique_ptr<CVelmorantApp> app = std::make_unique<CVelmorantApp>(env.get());
    ASSERT_TRUE(app->m_F_b_InitInstance(QString()));
    CMainWnd *wnd = app->m_F_p_GetMainWnd();
    ASSERT_NE(wnd, nullptr);
    ConsoleWiring::s_S_RegisterAll();
    // Without a registered dialog the set-up command would have no sheet to open, and the
    // callbacks below would never run.
    ASSERT_TRUE(ConsoleDialogs::s_F_b_HasDialog(ConsoleDialogs::vs_nCmdRunSetup));
    // Both snapshots are taken after start-up and registration, so anything written there is not
    // blamed on the sheet.
    const std::string before = QxTest::ReadFile(File());
    const uint64_t stampBefore = sys->qwStampSystem.Load();

    // One value on each side of the accepted range: 0 and 61 are refused here, while 5 is accepted
    // further down.
    for (const char *bad : {"0", "61"})
    {
        SCOPED_TRACE(bad);
        // Made anew on each pass, so the count of one box below stands for this value alone.
        Boxes boxes;
        Guard guard;
        bool stayed = false;
        // The callback must be armed before the set-up command, which returns only when the modal
        // sheet has closed. It works on locals by reference, and these are read after that return.
        WhenModal<CSetupPage_Sheet>([&](CSetupPage_Sheet *sheet) {
            SetText(OpenSystemPage(sheet)->m_F_p_ScanInterval(), QString::fromLatin1(bad));
            QTest::mouseClick(sheet->m_F_p_OK(), Qt::LeftButton);
            // Visibility has to be read between OK and Cancel. Once the command has returned, the
            // sheet is closed in either case.
            stayed = sheet->isVisible();
            // The refused OK left the sheet open, so Cancel is needed to end the modal run.
            QTest::mouseClick(sheet->m_F_p_Cancel(), Qt::LeftButton);
        });
        wnd->m_S_RunSetup();
        EXPECT_FALSE(guard.fired);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(QxTest::ReadFile(File()), before);
        EXPECT_EQ(sys->qwStampSystem.Load(), stampBefore);
    }

    Guard guard;
    WhenModal<CSetupPage_Sheet>([&](CSetupPage_Sheet *sheet) {
        CSetupPage_System *page = OpenSystemPage(sheet);
        SetText(page->m_F_p_ScanInterval(), QStringLiteral("5"));
        SetText(page->m_F_p_KeepSpace(), QStringLiteral("20"));
        page->m_F_p_RenderType()->setFocus();
        // One step down from the stored render type 1 reaches "Direct 3D", which is saved as 2.
        // The text is checked before OK, so a changed order of entries shows up here first.
        QTest::keyClick(page->m_F_p_RenderType(), Qt::Key_Down);
        EXPECT_EQ(page->m_F_p_RenderType()->currentText(), QStringLiteral("Direct 3D"));
        QTest::mouseClick(sheet->m_F_p_OK(), Qt::LeftButton);
    });
    wnd->m_S_RunSetup();
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(Attr("/root/System", "AutoScanInterval"), QStringLiteral("5"));
    EXPECT_EQ(Attr("/root/System", "KeepSpace"), QStringLiteral("20"));
    EXPECT_EQ(Attr("/root/System", "RenderType"), QStringLiteral("2"));
    // These two attributes were never touched on the sheet, so saving the System keys must carry
    // them over unchanged.
    EXPECT_EQ(Attr("/root/Template", "Resolution"), QStringLiteral("0"));
    EXPECT_EQ(Attr("/root/Template", "Quality"), QStringLiteral("50"));
    EXPECT_EQ(sys->byRenderType, 2);
    // Only a change is demanded, since the new value of the stamp is not fixed.
    EXPECT_NE(sys->qwStampSystem.Load(), stampBefore);
    app->m_F_n_ExitInstance();
}

// The program's hooks reach the main window's tool box: the web set-up's group change (12000
// with 1) rebuilds the group tree and writes the group stamp; a changed configuration (4)
// makes the tool windows again.
TEST_F(SetupThroughConsole, TheToolBoxFollowsTheConsolesHooks)
{
    std::unique_ptr<CVelmorantApp> app;
    CMainWnd *wnd = nullptr;
    // The one stored group gives the tree something to build. The window pointer is filled by the
    // same call that returns the tool box.
    CTabCtrlOO_LIve *tabs = StartConsole(
        "<root><System RenderType=\"1\"/><Group><G000 Name=\"Hall\" DivType=\"1\"/></Group></root>", app, wnd);
    ASSERT_NE(tabs, nullptr);
    // A QPointer turns null when its object is deleted. That proves the old window is gone,
    // whereas a raw address could be taken again by the new one.
    QPointer<CTabToolWnd_DivisionGroup> groups = tabs->m_F_p_DivisionGroup();
    ASSERT_FALSE(groups.isNull());

    // With the stamp set to 0 first, a value other than 0 afterwards must come from the message.
    sys->qwStampDivGroup.Store(0);
    EXPECT_EQ(wnd->m_F_n_OnConfigMessage(1), 1);
    EXPECT_NE(sys->qwStampDivGroup.Load(), 0u);

    wnd->m_F_n_OnConfigMessage(4);
    EXPECT_TRUE(groups.isNull()) << "the tool windows are made again";
    EXPECT_NE(tabs->m_F_p_DivisionGroup(), nullptr);
    app->m_F_n_ExitInstance();
    // TearDown empties dialogs but not hooks. These reach the tool box of this test's program, so
    // they are taken out here.
    for (int h : {ConsoleDialogs::vs_nHookToolBoxRebuild, ConsoleDialogs::vs_nHookReloadTexts,
                  ConsoleDialogs::vs_nHookGroupTreeReload})
        ConsoleDialogs::s_S_SetHook(h, {});
}

// The input and output panes list the cameras the set-up's OK saved: added, renamed and
// deleted ones, with no later dialog or language change.
TEST_F(SetupThroughConsole, InputAndOutputPanesFollowTheSetupsOk)
{
    std::unique_ptr<CVelmorantApp> app;
    CMainWnd *wnd = nullptr;
    CTabCtrlOO_LIve *tabs = StartConsole("<root><System RenderType=\"1\"/><Device><D000 IP=\"127.0.0.1\"><C000 "
                                         "Name=\"Gate\" DINum=\"1\" DONum=\"1\"/></D000></Device></root>",
                                         app, wnd);
    ASSERT_NE(tabs, nullptr);
    // A missing pane or root gives an empty list, which then fails the comparison instead of
    // crashing. Only direct children of the root are read, as these are the cameras.
    auto names = [](CTabToolWnd_IO *pl_pPane) {
        QStringList out;
        if (pl_pPane && pl_pPane->m_F_p_Root())
            for (int i = 0; i < pl_pPane->m_F_p_Root()->childCount(); ++i)
                out << pl_pPane->m_F_p_Root()->child(i)->text(0);
        return out;
    };
    // Both panes must have their windows before the first set-up run, so that the steps below test
    // a refresh and not a first creation.
    ASSERT_TRUE(tabs->m_F_p_DI() && tabs->m_F_p_DI()->m_F_b_HasWnd());
    ASSERT_TRUE(tabs->m_F_p_DO() && tabs->m_F_p_DO()->m_F_b_HasWnd());
    EXPECT_EQ(names(tabs->m_F_p_DI()), QStringList{QStringLiteral("Gate")});

    // Each step holds the whole device list, so nothing adds up between them: first "Yard" joins
    // "Gate", then "Gate" becomes "Front gate", then D000 goes and "Yard" is left. The numbers
    // skip D001, so a gap must not end the list.
    struct Step
    {
        const char *devices;
        QStringList shown;
    } steps[] = {
        {"<D000 IP=\"127.0.0.1\"><C000 Name=\"Gate\"/></D000><D002 IP=\"127.0.0.2\"><C000 Name=\"Yard\"/></D002>",
         {QStringLiteral("Gate"), QStringLiteral("Yard")}},
        {"<D000 IP=\"127.0.0.1\"><C000 Name=\"Front gate\"/></D000><D002 IP=\"127.0.0.2\"><C000 Name=\"Yard\"/></D002>",
         {QStringLiteral("Front gate"), QStringLiteral("Yard")}},
        {"<D002 IP=\"127.0.0.2\"><C000 Name=\"Yard\"/></D002>", {QStringLiteral("Yard")}},
    };
    for (const Step &step : steps)
    {
        SCOPED_TRACE(step.devices);
        // The sheet's OK as far as the main window sees it: system.xml saved, answer 1.
        ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunSetup, [&](const ConsoleDialogs::stDef_DialogCall &) {
            // step is captured by reference, which is why the dialog is registered again on each
            // pass and run within it. The stream has closed by the time the answer is returned.
            std::ofstream(File()) << "<root><System RenderType=\"1\"/><Device>" << step.devices << "</Device></root>";
            return 1;
        });
        wnd->m_S_RunSetup();
        EXPECT_EQ(names(tabs->m_F_p_DI()), step.shown);
        EXPECT_EQ(names(tabs->m_F_p_DO()), step.shown);
    }
    app->m_F_n_ExitInstance();
    for (int h : {ConsoleDialogs::vs_nHookToolBoxRebuild, ConsoleDialogs::vs_nHookReloadTexts,
                  ConsoleDialogs::vs_nHookGroupTreeReload})
        ConsoleDialogs::s_S_SetHook(h, {});
}
