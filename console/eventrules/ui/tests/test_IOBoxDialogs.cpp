// The I/O-module set-up and the point-name dialog, pressed and typed as a person would, on
// the offscreen platform: the files they leave, the stamps, the connection test against the
// simulated module and the running external I/O and event services.
#include "console/eventrules/ui/CDlg_ExternalIONameSetting.h"
#include "console/eventrules/ui/CDlg_IOBoxSetting.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "testkit/IOTestKit.h"
#include "testkit/QxTestKit.h"
#include "testkit/SimModbus.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace IOBoxDialogTests
{
using namespace IOBoxDlgDriver;

// A test instance whose configuration folder holds the given documents ("" leaves a file
// out), with its system block and both stamps at 7.
struct Config
{
    // The order matters: the files are written before the environment object is made, so whatever
    // it reads finds them in place. inst is declared first and so already exists when this body
    // asks for the configuration folder.
    explicit Config(const std::string &vl_sIOBox, const std::string &vl_sEvent = "")
    {
        dir = QxInstance::ConfigDir();
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next step.
        if (!vl_sIOBox.empty())
            std::ofstream(dir + "/iobox.xml") << vl_sIOBox;
        if (!vl_sEvent.empty())
            std::ofstream(dir + "/event.xml") << vl_sEvent;
        env = std::make_unique<CEnvObj>();
        CShmSystem *sys = env->m_F_p_GetShmSystem(true);
        // info stays null when there is no system block, so a test that reads the stamps depends
        // on this having worked.
        info = sys ? sys->m_F_p_GetData() : nullptr;
        if (info)
        {
            // 7 is just a known starting value: a stamp that still reads 7 was not touched, and
            // one that differs was renewed by OK.
            info->qwStampEvent = 7;
            info->qwStampIOBox = 7;
        }
    }
    // Returns the raw text, for checks that a file is unchanged to the last character.
    std::string File(const char *vl_szName) const { return QxTest::ReadFile(dir + "/" + vl_szName); }
    // Loads the file afresh at each call, so it shows what was saved and not what a dialog holds
    // in memory. The default "?" tells a missing attribute from one stored as empty, and
    // "<unreadable>" tells a file that would not load from both.
    QString Attr(const char *vl_szFile, const char *vl_szNode, const char *vl_szKey, const char *vl_szDefault = "?") const
    {
        CXmlObj x;
        if (!x.m_F_b_LoadXMLFile(QString::fromStdString(dir + "/" + vl_szFile)))
            return QStringLiteral("<unreadable>");
        return x.m_F_s_GetValue(QString::fromLatin1(vl_szNode), QString::fromLatin1(vl_szKey),
                                QString::fromLatin1(vl_szDefault));
    }
    // A file that will not load gives an empty list, the same as a node without children, so
    // compare the result with names that must be there.
    QStringList Children(const char *vl_szFile, const char *vl_szNode) const
    {
        CXmlObj x;
        QStringList out;
        if (x.m_F_b_LoadXMLFile(QString::fromStdString(dir + "/" + vl_szFile)))
            x.m_F_n_GetChildKey(QString::fromLatin1(vl_szNode), out);
        return out;
    }

    // Members are destroyed in reverse order, so env goes before the instance it was made in.
    QxTest::TempInstance inst;
    std::string dir;
    std::unique_ptr<CEnvObj> env;
    // Points into the system block reached through env; it is not owned here and must not be used
    // after env is gone.
    CShmSystem::stDef_Info *info = nullptr;
};

// A row's text is "Dev", the module number plus one in three digits, a space and the name. Module
// I005 named b reads "Dev006 b", and a module without a name keeps the trailing space, as in
// "Dev001 ".
QStringList Rows(QListWidget *pl_pList)
{
    QStringList out;
    for (int i = 0; i < pl_pList->count(); ++i)
        out << pl_pList->item(i)->text();
    return out;
}

// The row of the module list whose text starts with vl_sStart.
QRect RowRect(QListWidget *pl_pList, const QString &vl_sStart)
{
    // The first match wins. The rectangle is in viewport coordinates, which is what a click on the
    // list needs.
    for (int i = 0; i < pl_pList->count(); ++i)
        if (pl_pList->item(i)->text().startsWith(vl_sStart))
            return pl_pList->visualItemRect(pl_pList->item(i));
    // ADD_FAILURE marks the test as failed but does not leave it, so the caller goes on with an
    // empty rectangle.
    ADD_FAILURE() << "no row " << vl_sStart.toStdString();
    return QRect();
}

// Takes the row by position, counted from 0. The row must exist, because topLevelItem returns null
// outside the range.
QRect RowRect(CListCtrlEx *pl_pList, int vl_nRow)
{
    return pl_pList->visualItemRect(pl_pList->topLevelItem(vl_nRow));
}

// Below the last row of the module list.
QRect Beside(QListWidget *pl_pList)
{
    // For an empty list the default QRect has its bottom at -1, so the target starts at y = 19.
    // With a last row ending at y = 39 it starts at y = 59, clear of the rows.
    const QRect last = pl_pList->count() ? pl_pList->visualItemRect(pl_pList->item(pl_pList->count() - 1)) : QRect();
    return QRect(10, last.bottom() + 20, 4, 4);
}

// The new user's way through the menu command: TCP, the address and the port, 4 inputs,
// Setting to name input DI002 "Door", then Add and OK.
int AddDoorModule(CEnvObj *pl_pEnv, int vl_nPort)
{
    // The script has to be handed over before RunModal at the end, because that call does not
    // return until the dialog has closed.
    WhenModal<CDlg_IOBoxSetting>([vl_nPort](CDlg_IOBoxSetting *dlg) {
        Click(dlg->m_F_p_TCP());
        Type(dlg->m_F_p_IPEdit(), QStringLiteral("127.0.0.1"));
        Type(dlg->m_F_p_PortEdit(), QString::number(vl_nPort));
        // No output count is chosen, so the name dialog lists just the four inputs DI000 to DI003,
        // and row 2 is DI002.
        EXPECT_TRUE(Choose(dlg->m_F_p_DINum(), QStringLiteral("4")));
        // Armed before Setting is clicked, for the same reason as the outer script: the click
        // opens a modal dialog and comes back only after it closes.
        WhenModal<CDlg_ExternalIONameSetting>([](CDlg_ExternalIONameSetting *names) {
            EXPECT_EQ(names->m_F_p_List()->GetItemCount(), 4);
            ClickAt(names->m_F_p_List(), RowRect(names->m_F_p_List(), 2));
            Type(names->m_F_p_NameEdit(), QStringLiteral("Door"));
            Click(names->m_F_p_UpdateButton());
            Click(names->m_F_p_OkButton());
        });
        Click(dlg->m_F_p_SettingButton()); // back when the name dialog has closed
        Click(dlg->m_F_p_AddButton());
        EXPECT_EQ(Rows(dlg->m_F_p_List()), QStringList{"Dev001 "});
        Click(dlg->m_F_p_OkButton());
    });
    // Gives the dialog's result code, which callers compare with QDialog::Accepted. The checks
    // inside the script report their failures on their own.
    return CDlg_IOBoxSetting::s_F_n_RunModal(pl_pEnv, nullptr);
}

// A configuration folder that not even root can write into, for as long as it lives.
struct LockedFolder
{
    explicit LockedFolder(const std::string &vl_sDir) : dir(vl_sDir)
    {
        // Mode bits do not stop root, so the immutable attribute is tried first. Where chattr
        // fails, for want of rights or of support in the file system, mode 0500 still stops an
        // ordinary user.
        if (QxTest::Shell("chattr +i '" + dir + "' 2>/dev/null") == 0)
            immutable = true;
        else
            ::chmod(dir.c_str(), 0500);
        const std::string probe = dir + "/probe";
        // Whether the lock holds is found by really trying to create a file, not from the result
        // of the commands: as root with chattr refused, the chmod succeeds and the folder can
        // still be written.
        locked = !std::ofstream(probe).is_open();
        // Clears away the probe file in case the folder turned out to be writable.
        std::filesystem::remove(probe);
    }
    void Unlock()
    {
        // The attribute has to come off first, since an immutable folder refuses chmod as well.
        // Clearing the flag afterwards lets Unlock be called again, as the destructor does,
        // without a second chattr.
        if (immutable)
            QxTest::Shell("chattr -i '" + dir + "'");
        ::chmod(dir.c_str(), 0700);
        immutable = false;
    }
    // Unlocking on the way out also covers a skipped or failed test, so the temporary folder can
    // be deleted afterwards.
    ~LockedFolder() { Unlock(); }
    std::string dir;
    bool immutable = false;
    bool locked = false;
};

// The gap between I000 and I005 keeps row, count and module number apart, and I005 has no Port so
// that the default shows. "Pariy" is the key the dialog really reads and writes; spelling it
// otherwise here would break the parity check.
const char *kTwoModules = "<root><IOBox><I000 Protocol=\"TCP\" Name=\"a\" IP=\"127.0.0.1\" Port=\"1502\" Used=\"1\"/>"
                          "<I005 Protocol=\"RS485\" Name=\"b\" COMPort=\"3\" DINum=\"4\" BaudRate=\"9600\" "
                          "Pariy=\"None\" DataBits=\"8\" Stop=\"1\" Used=\"1\"/></IOBox></root>";
}

using namespace IOBoxDialogTests;

TEST(IOBoxDialogs, NewUserAddsANamedTcpModule)
{
    QxTest::SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    // The empty first argument means there is no iobox.xml at all, so OK has to create it.
    Config c("", "<root/>");
    ASSERT_NE(c.info, nullptr);
    c.env->m_F_p_GetExternalIOXML(); // the console's cached copy, from before
    Guard guard;
    Boxes boxes;
    EXPECT_EQ(AddDoorModule(c.env.get(), sim.Port()), QDialog::Accepted);
    EXPECT_FALSE(guard.fired);
    EXPECT_TRUE(boxes.seen.empty());

    const struct
    {
        const char *key;
        // A std::string and not a char pointer, because the port's text is a temporary from
        // std::to_string and a pointer into it would dangle once the table is built.
        std::string value;
    } stored[] = {{"Protocol", "TCP"}, {"Name", ""},      {"DINum", "4"},    {"DONum", "0"},
                  {"COMPort", "-1"},   {"BaudRate", "0"}, {"Pariy", ""},     {"DataBits", "0"},
                  {"Stop", "1"},       {"IP", "127.0.0.1"}, {"Port", std::to_string(sim.Port())},
                  {"Used", "1"},       {"DI000", ""},     {"DI001", ""},     {"DI002", "Door"},
                  {"DI003", ""}};
    // Fields the user never touched are expected with definite values, such as COMPort -1 and Stop
    // 1. DI001 must be stored as empty: were it missing, Attr would give "?" and the check would
    // fail.
    for (const auto &s : stored)
        EXPECT_EQ(c.Attr("iobox.xml", "/root/IOBox/I000", s.key).toStdString(), s.value) << s.key;
    EXPECT_EQ(c.Children("iobox.xml", "/root/IOBox"), QStringList{"I000"}); // no staging element
    // Both stamps must move, and to the same value. A new module alone therefore renews the event
    // stamp too, although no rule was changed here.
    EXPECT_NE(c.info->qwStampEvent.Load(), 7u);
    EXPECT_NE(c.info->qwStampIOBox.Load(), 7u);
    EXPECT_EQ(c.info->qwStampEvent.Load(), c.info->qwStampIOBox.Load());
    // The console's copy was reopened from the new file.
    EXPECT_EQ(c.env->m_F_p_GetExternalIOXML()->m_F_s_GetValue(QStringLiteral("/root/IOBox/I000"), QStringLiteral("DI002")),
              QStringLiteral("Door"));
}

// After that OK the running external I/O service polls the new module and the event service
// rebuilds its engine; an input raised at the module reaches the module's block.
TEST(IOBoxDialogs, NewModuleReachesTheRunningServices)
{
    IOTest::Instance m;
    ASSERT_TRUE(m.Ok());
    QxTest::SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    // The service starts on an empty module list, so the later start line for module 000 can only
    // come from the dialog's OK.
    IOTest::WriteIOBox("");
    ASSERT_EQ(m.StartService(), 0) << m.service.Failure();
    QxTest::OutsideProgram event;
    QxTest::OutsideProgram::Options opt;
    // The event service's error output goes to a file because the test follows its progress by
    // counting "engine made" lines there.
    opt.stderrFile = m.dir.Path("event.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(event.Start(QxTest::BesideTest("Kiv_EventService"), {}, opt), 0) << event.Failure();
    // Reads the file again at each call, so Await sees lines added since its last look.
    auto events = [&] { return QxTest::ReadFile(m.dir.Path("event.err")); };
    ASSERT_TRUE(m.AwaitText("0 module(s) started", 1, 15000)) << m.Errors();
    // The first engine must be there before the dialog runs. Otherwise the wait for a second one
    // below could not be put down to the new module.
    ASSERT_TRUE(QxTest::Await([&] { return IOTest::Occurrences(events(), "engine made") >= 1; }, 15000)) << events();

    Guard guard;
    Boxes boxes;
    // The dialog gets the environment of the instance the services run in, so its files and stamps
    // are the ones they follow.
    ASSERT_EQ(AddDoorModule(&m.env, sim.Port()), QDialog::Accepted);
    EXPECT_TRUE(m.AwaitText("module 000 started (TCP, 4 inputs, 0 outputs)", 1, 15000)) << m.Errors();
    EXPECT_TRUE(QxTest::Await([&] { return IOTest::Occurrences(events(), "engine made") >= 2; }, 15000)) << events();

    // A reference into the block of module 0, the number the new module got. The running service
    // changes it from outside, so the wait below reads it afresh each time.
    nsBase::stDef_ExternalIOInfo &io = *m.io[0];
    ASSERT_EQ(io.nDI[2], 0);
    const auto t0 = std::chrono::steady_clock::now();
    // The simulated module counts its inputs from 1 and the block from 0: input 3 there is nDI[2]
    // here, the one named DI002.
    ASSERT_TRUE(sim.SetInput(3, 1));
    EXPECT_TRUE(QxTest::Await([&] { return io.nDI[2] == 1; }, 10000)) << m.Errors();
    // The time includes the pauses between Await's looks, so it is an upper bound. It is printed
    // and recorded but not checked; the only limit is the 10 seconds above.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::cout << "input 3 reached the module's block after " << ms << " ms\n";
    RecordProperty("input_ms", int(ms));
    EXPECT_EQ(event.Stop(30000), 0);
}

TEST(IOBoxDialogs, NameDialogRowsUpdateAndOK)
{
    Config c("<root><IOBox><I003 Protocol=\"TCP\" DI000=\"a\" DI001=\"b\" DI005=\"far\" DO000=\"x\"/></IOBox></root>");
    CIOBoxDoc doc;
    doc.m_S_Open(c.env->m_F_sz_GetConfigFolder());
    // Reads the document in memory, which the name dialog changes directly; nothing in this test
    // depends on a saved file. "?" again marks an attribute that is missing.
    auto value = [&](int module, const char *key) {
        return doc.m_F_r_Xml().m_F_s_GetValue(CIOBoxDoc::s_F_s_Node(module), QString::fromLatin1(key), QStringLiteral("?"));
    };
    {
        CDlg_ExternalIONameSetting dlg(c.env.get());
        // The constructor takes only the environment, so document, module and counts have to be
        // set before the dialog is shown and its rows are looked at.
        dlg.vm_pDoc = &doc;
        dlg.vm_nModule = 3;
        dlg.vm_nInputs = 2;
        dlg.vm_nOutputs = 1;
        dlg.show();
        CListCtrlEx *list = dlg.m_F_p_List();
        ASSERT_EQ(list->GetItemCount(), 3);
        // Inputs come first, then outputs: 2 inputs and 1 output give 3 rows. DI005 is stored but
        // lies beyond the count, so it has no row.
        const char *labels[][2] = {{"DI000 ", "a"}, {"DI001 ", "b"}, {"DO000 ", "x"}};
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_EQ(list->GetItemText(r, 0), QString::fromLatin1(labels[r][0]));
            EXPECT_EQ(list->GetItemText(r, 1), QString::fromLatin1(labels[r][1]));
        }
        EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("ID"));
        EXPECT_GE(list->columnWidth(0), 50);
        EXPECT_GE(list->columnWidth(0), list->fontMetrics().horizontalAdvance(QStringLiteral("DO000 ")));
        EXPECT_EQ(list->columnWidth(1), 320);
        EXPECT_FALSE(dlg.m_F_p_UpdateButton()->isEnabled());
        // Update with no row chosen does nothing.
        Type(dlg.m_F_p_NameEdit(), QStringLiteral("lost"));
        Click(dlg.m_F_p_UpdateButton());

        // A name typed without Update is not kept; one with Update is.
        ClickAt(list, RowRect(list, 1));
        EXPECT_EQ(dlg.m_F_p_NameEdit()->text(), QStringLiteral("b"));
        EXPECT_TRUE(dlg.m_F_p_UpdateButton()->isEnabled());
        Type(dlg.m_F_p_NameEdit(), QStringLiteral("bee"));
        // Moving to another row loads that row's name into the edit and so drops "bee"; DI001 is
        // found unchanged as "b" after OK.
        ClickAt(list, RowRect(list, 2));
        EXPECT_EQ(dlg.m_F_p_NameEdit()->text(), QStringLiteral("x"));
        Type(dlg.m_F_p_NameEdit(), QStringLiteral("horn"));
        Click(dlg.m_F_p_UpdateButton());
        ClickAt(list, RowRect(list, 0));
        Type(dlg.m_F_p_NameEdit(), QString());
        Click(dlg.m_F_p_UpdateButton());
        // Header clicks leave the rows in point order.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                              QPoint(list->header()->sectionPosition(1) + 20, list->header()->height() / 2));
        // The names now read empty, "b" and "horn", which is already ascending order, so only a
        // descending sort would show. Two clicks on the name column would bring out either
        // direction.
        EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("DI000 "));
        EXPECT_EQ(list->GetItemText(2, 0), QStringLiteral("DO000 "));
        EXPECT_EQ(value(3, "DO000"), QStringLiteral("x")); // nothing written before OK
        Click(dlg.m_F_p_OkButton());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(value(3, "DI000"), QString()); // emptied names are written too
    EXPECT_EQ(value(3, "DI001"), QStringLiteral("b"));
    EXPECT_EQ(value(3, "DO000"), QStringLiteral("horn"));
    EXPECT_EQ(value(3, "DI005"), QStringLiteral("far")); // beyond the counts: kept

    // Cancel drops what Update did; counts 0 and 0 show nothing and write nothing; the
    // staging element takes names for a module still to be added.
    const struct
    {
        // Counts of 1 input and 2 outputs give the rows DI000, DO000 and DO001. The last row is
        // the one renamed, hence DO001 in the check after the loop.
        int module, inputs, outputs;
        bool ok;
    } runs[] = {{3, 2, 1, false}, {7, 0, 0, true}, {CIOBoxDoc::vs_nStaging, 1, 2, true}};
    for (const auto &r : runs)
    {
        SCOPED_TRACE(r.module);
        // The whole document is kept as text, so an added empty element or attribute would show up
        // as well as a changed name.
        const QString before = doc.m_F_r_Xml().m_F_s_GetXML();
        CDlg_ExternalIONameSetting dlg(c.env.get());
        dlg.vm_pDoc = &doc;
        dlg.vm_nModule = r.module;
        dlg.vm_nInputs = r.inputs;
        dlg.vm_nOutputs = r.outputs;
        dlg.show();
        ASSERT_EQ(dlg.m_F_p_List()->GetItemCount(), r.inputs + r.outputs);
        if (r.inputs + r.outputs > 0)
        {
            ClickAt(dlg.m_F_p_List(), RowRect(dlg.m_F_p_List(), r.inputs + r.outputs - 1));
            Type(dlg.m_F_p_NameEdit(), QStringLiteral("new"));
            Click(dlg.m_F_p_UpdateButton());
        }
        Click(r.ok ? dlg.m_F_p_OkButton() : dlg.m_F_p_CancelButton());
        // The staging run is left out because it is meant to change the document.
        if (!r.ok || r.inputs + r.outputs == 0)
        {
            EXPECT_EQ(doc.m_F_r_Xml().m_F_s_GetXML(), before);
        }
    }
    // Staging had no names before, so an empty value in place of "?" shows that OK writes unnamed
    // points too.
    EXPECT_EQ(value(CIOBoxDoc::vs_nStaging, "DI000"), QString());
    EXPECT_EQ(value(CIOBoxDoc::vs_nStaging, "DO001"), QStringLiteral("new"));
}

TEST(IOBoxDialogs, RecordFieldsAndButtons)
{
    Config c(kTwoModules);
    // Serial ports 3 and 12 exist for this test.
    QxTest::TempDir ports;
    // Empty files stand in for the serial ports. The variables that point to them are set before
    // the dialog is made, so its port list can offer COM12, and they are unset at the end because
    // they belong to the whole process.
    std::ofstream(ports.Path("com3")) << "";
    std::ofstream(ports.Path("com12")) << "";
    ::setenv("QX_COM3", ports.Path("com3").c_str(), 1);
    ::setenv("QX_COM12", ports.Path("com12").c_str(), 1);
    Guard guard;
    Boxes boxes;
    // Shown without a modal loop, so the test can press and check step by step in its own body,
    // with no script to arm.
    CDlg_IOBoxSetting dlg(c.env.get());
    dlg.show();
    QListWidget *list = dlg.m_F_p_List();
    EXPECT_EQ(Rows(list), (QStringList{"Dev001 a", "Dev006 b"}));
    // The highest number in use, taken from I005; it is neither the count of 2 nor the 6 in the
    // row's label.
    EXPECT_EQ(dlg.m_F_n_HighestModule(), 5);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("External Device Setting"));
    EXPECT_FALSE(dlg.m_F_p_UpdateButton()->isEnabled());
    EXPECT_FALSE(dlg.m_F_p_DeleteButton()->isEnabled());
    EXPECT_FALSE(dlg.m_F_p_DetectButton()->isEnabled());
    EXPECT_TRUE(dlg.m_F_p_AddButton()->isEnabled());
    EXPECT_FALSE(dlg.m_F_p_AddButton()->icon().isNull()); // the skin picture
    ASSERT_GE(dlg.m_F_p_COMPort()->findText(QStringLiteral("COM12")), 0);

    // Add without a connection kind: the error, nothing added.
    Click(dlg.m_F_p_AddButton());
    // Await takes the total number of boxes since the test began, not of new ones, so the later
    // waits ask for 2 and 3 and read the entry before that number.
    ASSERT_TRUE(boxes.Await(1));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Error"));
    EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Add"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(list->count(), 2);

    // The kinds' enable rules.
    Click(dlg.m_F_p_RS485());
    EXPECT_EQ(dlg.m_F_st_Record().sProtocol, QStringLiteral("RS485"));
    EXPECT_TRUE(dlg.m_F_p_DetectButton()->isEnabled());
    EXPECT_TRUE(dlg.m_F_p_COMPort()->isEnabled());
    EXPECT_FALSE(dlg.m_F_p_IPEdit()->isEnabled());
    Click(dlg.m_F_p_TCP());
    EXPECT_EQ(dlg.m_F_st_Record().sProtocol, QStringLiteral("TCP"));
    EXPECT_FALSE(dlg.m_F_p_COMPort()->isEnabled());
    EXPECT_TRUE(dlg.m_F_p_PortEdit()->isEnabled());
    EXPECT_TRUE(dlg.m_F_p_Stop()->isEnabled());

    // A row click reads the module (a missing Port shows 502); "0" keeps the count; a
    // chosen port is stored as its number.
    ClickAt(list, RowRect(list, QStringLiteral("Dev006")));
    // One module, three numbers: it is module 5, sits in row 1 and is labelled Dev006. Mixing them
    // up would address the wrong element.
    EXPECT_EQ(dlg.m_F_n_SelectedModule(), 5);
    EXPECT_EQ(dlg.m_F_n_SelectedRow(), 1);
    EXPECT_TRUE(dlg.m_F_p_RS485()->isChecked());
    EXPECT_EQ(dlg.m_F_p_NameEdit()->text(), QStringLiteral("b"));
    EXPECT_EQ(dlg.m_F_p_COMPort()->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(dlg.m_F_p_Parity()->currentText(), QStringLiteral("None"));
    EXPECT_EQ(dlg.m_F_p_PortEdit()->text(), QStringLiteral("502"));
    EXPECT_EQ(dlg.m_F_p_DINum()->currentText(), QStringLiteral("4"));
    EXPECT_TRUE(dlg.m_F_p_UpdateButton()->isEnabled());
    EXPECT_TRUE(dlg.m_F_p_DeleteButton()->isEnabled());
    EXPECT_TRUE(Choose(dlg.m_F_p_DINum(), QStringLiteral("0")));
    EXPECT_EQ(dlg.m_F_st_Record().nDINum, 4);
    EXPECT_TRUE(Choose(dlg.m_F_p_COMPort(), QStringLiteral("COM12")));
    EXPECT_EQ(dlg.m_F_st_Record().nCOMPort, 12);
    // Detect on the module's own stored port: the port-in-use warning, no test.
    EXPECT_TRUE(Choose(dlg.m_F_p_COMPort(), QStringLiteral("COM3")));
    Click(dlg.m_F_p_DetectButton());
    ASSERT_TRUE(boxes.Await(2));
    EXPECT_EQ(boxes.seen[1].text, QStringLiteral("COM port has is used."));
    EXPECT_EQ(boxes.seen[1].caption, QStringLiteral("Detect"));
    EXPECT_EQ(boxes.seen[1].icon, QMessageBox::Warning);

    // A click beside the rows clears the record and the choice.
    ClickAt(list, Beside(list));
    EXPECT_EQ(dlg.m_F_n_SelectedModule(), -1);
    EXPECT_TRUE(dlg.m_F_p_NameEdit()->text().isEmpty());
    EXPECT_FALSE(dlg.m_F_p_RS485()->isChecked() || dlg.m_F_p_TCP()->isChecked());
    // Index -1 means no choice at all, which differs from having chosen "0".
    EXPECT_EQ(dlg.m_F_p_DINum()->currentIndex(), -1);
    EXPECT_FALSE(dlg.m_F_p_UpdateButton()->isEnabled());
    EXPECT_FALSE(dlg.m_F_p_DetectButton()->isEnabled());

    // Update of the first module with a port that is no number: Port 0, the row renamed.
    ClickAt(list, RowRect(list, QStringLiteral("Dev001")));
    EXPECT_TRUE(dlg.m_F_p_TCP()->isChecked());
    EXPECT_FALSE(dlg.m_F_p_COMPort()->isEnabled());
    Type(dlg.m_F_p_NameEdit(), QStringLiteral("renamed"));
    Type(dlg.m_F_p_PortEdit(), QStringLiteral("abc"));
    Click(dlg.m_F_p_UpdateButton());
    ASSERT_TRUE(boxes.Await(3));
    EXPECT_EQ(boxes.seen[2].text, QStringLiteral("Update"));
    EXPECT_EQ(boxes.seen[2].caption, QStringLiteral("Success"));
    EXPECT_EQ(boxes.seen[2].icon, QMessageBox::Information);
    EXPECT_EQ(Rows(list), (QStringList{"Dev001 renamed", "Dev006 b"}));
    // Update changes the dialog's document in memory. The file is compared further down and must
    // still hold the original text.
    CXmlObj &x = dlg.m_F_r_Doc().m_F_r_Xml();
    EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/IOBox/I000"), QStringLiteral("Port")), QStringLiteral("0"));
    EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/IOBox/I000"), QStringLiteral("Name")), QStringLiteral("renamed"));
    EXPECT_EQ(c.File("iobox.xml"), kTwoModules); // nothing saved before OK
    ::unsetenv("QX_COM3");
    ::unsetenv("QX_COM12");
    EXPECT_FALSE(guard.fired);
}

// With I000 and I005 listed, Delete of I005 through the list: Cancel writes nothing; OK
// removes the module, its rules and another camera's external-output action naming it, and
// names typed after the Delete go with the next module added.
TEST(IOBoxDialogs, DeleteThroughTheListRemovesRulesAndActions)
{
    // I005 holds the rules of the module to be deleted. Camera D001 has two actions of Type 13:
    // the one with Dev 5 names that module and must go, the one with Dev 0 names I000 and must
    // stay.
    const std::string event =
        "<root><I005><C000 SetCount=\"1\"><Set000 Type=\"16\" SchCount=\"0\"/></C000></I005>"
        "<D001><C000 SetCount=\"1\"><Set000 SchCount=\"1\"><Sch000 ActionCount=\"2\">"
        "<Action000 Type=\"13\" Dev=\"5\" DONum=\"0\"/><Action001 Type=\"13\" Dev=\"0\" DONum=\"1\"/>"
        "</Sch000></Set000></C000></D001></root>";
    Config c(kTwoModules, event);
    Guard guard;
    // Cancel has to run first: both runs share one configuration, and the comparison with the
    // original files holds only before OK has changed them.
    for (const bool ok : {false, true})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        WhenModal<CDlg_IOBoxSetting>([ok](CDlg_IOBoxSetting *dlg) {
            QListWidget *list = dlg->m_F_p_List();
            ClickAt(list, RowRect(list, QStringLiteral("Dev006")));
            Click(dlg->m_F_p_DeleteButton());
            EXPECT_EQ(Rows(list), QStringList{"Dev001 a"});
            EXPECT_FALSE(dlg->m_F_p_DeleteButton()->isEnabled());
            EXPECT_FALSE(dlg->m_F_p_UpdateButton()->isEnabled());
            if (ok)
            {
                // Names typed next belong to the module still to be added, not to the
                // deleted number.
                Click(dlg->m_F_p_TCP());
                // One input gives a single row, DI000, which is row 0 in the script below.
                EXPECT_TRUE(Choose(dlg->m_F_p_DINum(), QStringLiteral("1")));
                WhenModal<CDlg_ExternalIONameSetting>([](CDlg_ExternalIONameSetting *names) {
                    ClickAt(names->m_F_p_List(), RowRect(names->m_F_p_List(), 0));
                    Type(names->m_F_p_NameEdit(), QStringLiteral("Bell"));
                    Click(names->m_F_p_UpdateButton());
                    Click(names->m_F_p_OkButton());
                });
                Click(dlg->m_F_p_SettingButton());
                Click(dlg->m_F_p_AddButton());
                // The new module gets number 1, shown as Dev002, and does not take over the
                // deleted number 5.
                EXPECT_EQ(Rows(list), (QStringList{"Dev001 a", "Dev002 "}));
            }
            Click(ok ? dlg->m_F_p_OkButton() : dlg->m_F_p_CancelButton());
        });
        EXPECT_EQ(CDlg_IOBoxSetting::s_F_n_RunModal(c.env.get(), nullptr), ok ? QDialog::Accepted : QDialog::Rejected);
        if (!ok)
        {
            EXPECT_EQ(c.File("iobox.xml"), kTwoModules);
            EXPECT_EQ(c.File("event.xml"), event);
            EXPECT_EQ(c.info->qwStampIOBox.Load(), 7u);
            EXPECT_EQ(c.info->qwStampEvent.Load(), 7u);
        }
    }
    EXPECT_EQ(c.Children("iobox.xml", "/root/IOBox"), (QStringList{"I000", "I001"}));
    EXPECT_EQ(c.Attr("iobox.xml", "/root/IOBox/I001", "DI000"), QStringLiteral("Bell"));
    EXPECT_EQ(c.Children("event.xml", "/root"), QStringList{"D001"});
    // The count drops from 2 to 1 and the remaining action moves up: what was Action001 with Dev 0
    // is now Action000, so the numbering has no gap.
    EXPECT_EQ(c.Attr("event.xml", "/root/D001/C000/Set000/Sch000", "ActionCount"), QStringLiteral("1"));
    EXPECT_EQ(c.Attr("event.xml", "/root/D001/C000/Set000/Sch000/Action000", "Dev"), QStringLiteral("0"));
    EXPECT_NE(c.info->qwStampIOBox.Load(), 7u);
    EXPECT_FALSE(guard.fired);
}

// The connection test's answers, and the window going on while a module keeps it waiting.
TEST(IOBoxDialogs, DetectAnswersWithoutBlockingTheWindow)
{
    QxTest::SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    Config c("");
    Guard guard;
    Boxes boxes;
    CDlg_IOBoxSetting dlg(c.env.get());
    dlg.show();
    Click(dlg.m_F_p_TCP());
    const struct
    {
        // The three cases are a module that answers, a port with no listener, which refuses the
        // connection, and an empty address. A successful test shows the warning icon too, so the
        // text is what tells the cases apart.
        const char *address;
        int port;
        const char *text;
        QMessageBox::Icon icon;
    } cases[] = {
        {"127.0.0.1", sim.Port(), "Detect Successful!", QMessageBox::Warning},
        {"127.0.0.1", QxTest::FreeTcpPort(), "Get Parameter Error!", QMessageBox::Critical},
        {"", sim.Port(), "Error", QMessageBox::Warning},
    };
    for (const auto &k : cases)
    {
        SCOPED_TRACE(k.text);
        // The number of boxes so far, so each case waits for one more and reads just that entry.
        const size_t n = boxes.seen.size();
        Type(dlg.m_F_p_IPEdit(), QString::fromLatin1(k.address));
        Type(dlg.m_F_p_PortEdit(), QString::number(k.port));
        Click(dlg.m_F_p_DetectButton());
        ASSERT_TRUE(boxes.Await(n + 1));
        EXPECT_EQ(boxes.seen[n].text, QString::fromLatin1(k.text));
        EXPECT_EQ(boxes.seen[n].caption, QStringLiteral("Detect"));
        EXPECT_EQ(boxes.seen[n].icon, k.icon);
        // The box may be recorded before the dialog has left its detecting state, so this is
        // awaited before the button is checked and the next case begins.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.m_F_b_Detecting(); }, 5000));
        EXPECT_TRUE(dlg.m_F_p_DetectButton()->isEnabled());
    }

    // A peer that takes the connection and never answers: the click returns at once with the
    // buttons off, the window paints and refuses to close, and the answer comes later.
    int port = 0;
    // The socket listens but nothing accepts or reads. The system completes the connection by
    // itself, so the dialog connects and then waits for a reply that never comes.
    const int fd = QxTest::ListenLoopback(&port);
    ASSERT_GE(fd, 0);
    int paintsWhileWaiting = 0;
    struct PaintCounter : QObject
    {
        std::function<void()> fn;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                fn();
            // Returning false passes the event on; true would swallow it and the window would not
            // be painted.
            return false;
        }
    } counter;
    // Paints outside the waiting time do not count, since they say nothing about whether the
    // window stays alive during the test.
    counter.fn = [&] {
        if (dlg.m_F_b_Detecting())
            ++paintsWhileWaiting;
    };
    // An event filter sees the events of the object it is installed on, so paints of the child
    // widgets are not counted.
    dlg.installEventFilter(&counter);
    const size_t n = boxes.seen.size();
    Type(dlg.m_F_p_IPEdit(), QStringLiteral("127.0.0.1"));
    Type(dlg.m_F_p_PortEdit(), QString::number(port));
    Click(dlg.m_F_p_DetectButton());
    EXPECT_TRUE(dlg.m_F_b_Detecting());
    // No new box yet, although the connection test has started: the click came back before the
    // answer.
    EXPECT_EQ(boxes.seen.size(), n);
    for (QPushButton *b : {dlg.m_F_p_DetectButton(), dlg.m_F_p_AddButton(), dlg.m_F_p_OkButton(),
                           dlg.m_F_p_CancelButton(), dlg.m_F_p_SettingButton()})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // Escape normally rejects a QDialog, so this tries the way out that the disabled buttons do
    // not cover.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    // update only asks for a repaint; the event is delivered while Await below waits. If the
    // dialog held up the event loop, the counter would stay at 0.
    dlg.update();
    ASSERT_TRUE(boxes.Await(n + 1));
    EXPECT_GT(paintsWhileWaiting, 0);
    EXPECT_EQ(boxes.seen[n].text, QStringLiteral("Get Parameter Error!"));
    EXPECT_TRUE(dlg.m_F_p_OkButton()->isEnabled());
    dlg.removeEventFilter(&counter);
    ::close(fd);
    EXPECT_FALSE(guard.fired);
}

// A folder that cannot be written: a clear message, the dialog stays, the old files and the
// stamps stay; once it can be written OK goes through. A damaged iobox.xml opens as an
// empty list.
TEST(IOBoxDialogs, BadFolderAndBadInput)
{
    // The text breaks off inside an attribute, so it cannot be parsed as XML.
    const std::string damaged = "<root><IOBox><I000 Protocol=";
    const std::string event = "<root><D000/></root>";
    Config c(damaged, event);
    Guard guard;
    Boxes boxes;
    CDlg_IOBoxSetting dlg(c.env.get());
    dlg.show();
    EXPECT_EQ(dlg.m_F_p_List()->count(), 0);
    Click(dlg.m_F_p_TCP());
    Type(dlg.m_F_p_IPEdit(), QStringLiteral("127.0.0.1"));
    Type(dlg.m_F_p_PortEdit(), QStringLiteral("abc"));
    Click(dlg.m_F_p_AddButton());
    EXPECT_EQ(Rows(dlg.m_F_p_List()), QStringList{"Dev001 "});

    {
        // The lock lives only in this block. Its destructor makes the folder writable again before
        // OK is pressed the second time.
        LockedFolder lock(c.dir);
        if (!lock.locked)
            GTEST_SKIP() << "the configuration folder cannot be made unwritable here";
        Click(dlg.m_F_p_OkButton());
        ASSERT_TRUE(boxes.Await(1));
        EXPECT_TRUE(boxes.seen[0].text.startsWith(QStringLiteral("The settings could not be saved.\n")))
            << boxes.seen[0].text.toStdString();
        EXPECT_TRUE(boxes.seen[0].text.contains(QString::fromStdString(c.dir)));
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(dlg.isVisible());
        // A dialog that was never finished has result 0, but so has a rejected one, so the check
        // that it is still visible is needed as well.
        EXPECT_EQ(dlg.result(), 0);
        // Even the damaged file must survive a failed save unchanged, and the stamps stay at 7 so
        // that nobody is told of settings that were not stored.
        EXPECT_EQ(c.File("iobox.xml"), damaged);
        EXPECT_EQ(c.File("event.xml"), event);
        EXPECT_EQ(c.info->qwStampIOBox.Load(), 7u);
        EXPECT_EQ(c.info->qwStampEvent.Load(), 7u);
    }
    // Nothing is typed again: the module added before the failed save must still be in the dialog
    // and is written now.
    Click(dlg.m_F_p_OkButton());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    // The typed port "abc" is no number and is stored as 0.
    EXPECT_EQ(c.Attr("iobox.xml", "/root/IOBox/I000", "Port"), QStringLiteral("0"));
    EXPECT_NE(c.info->qwStampIOBox.Load(), 7u);
    // Still the one box from the failed attempt, so the successful save shows no message.
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_FALSE(guard.fired);
}
