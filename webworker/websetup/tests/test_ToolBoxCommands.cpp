// Division groups, digital outputs, the tool box, their saves (file, stamp, console
// message) and the tool-box and menu texts.
#include "webworker/websetup/tests/ProcFixture.h"

#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "platform/QxMessage.h"

#include <atomic>
#include <filesystem>
#include <mutex>

using namespace WsTest;

namespace
{
    // The console's window as a test endpoint: records the configuration messages.
    struct FakeConsole
    {
        // The handler may be called while the test reads the list, so both sides take the mutex.
        // It keeps the message number and wParam and drops the rest.
        explicit FakeConsole(const char *name = "Velmorant Kiv.exe")
            : wnd(QString::fromUtf8(name), [this](const QxMsg::Message &m) -> LRESULT {
                  std::lock_guard lock(mx);
                  got.push_back({m.msg, m.wParam});
                  return 0;
              })
        {
        }
        // Returns a copy, so the caller can compare it after the lock is released.
        std::vector<std::pair<UINT, WPARAM>> Got()
        {
            std::lock_guard lock(mx);
            return got;
        }
        std::mutex mx;
        std::vector<std::pair<UINT, WPARAM>> got;
        // Must stay the last member. Members are built in this order and destroyed in reverse, so
        // the mutex and the list exist for as long as a message can arrive.
        QxMsg::Endpoint wnd;
    };
}

TEST_F(Proc, AddGroupSavesCellsAndTellsTheConsole)
{
    WriteSystem("<Group/>");
    Make();
    FakeConsole console;
    ASSERT_TRUE(console.wnd.IsValid());
    // The first field is the division type, the others are the cells in order. Leading zeros are
    // dropped, so "001" is stored as "1", and -1 is kept as it is.
    EXPECT_EQ(AskText(0, "1,001,002,-1,003"), "<echo>");
    EXPECT_EQ(Attr("/root/Group/G000", "DivType"), "1");
    EXPECT_EQ(Attr("/root/Group/G000", "Name"), "New Gruop");
    EXPECT_EQ(Attr("/root/Group/G000", "Remark"), "");
    const char *devs[] = {"1", "2", "-1", "3"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Attr(QString::asprintf("/root/Group/G000/Ch%03d", c).toUtf8().constData(), "Dev"), devs[c]) << c;
    EXPECT_NE(ReadFile(SystemFile()).find("New Gruop"), std::string::npos);
    // The wParam is the number of the command that saved: 0 here, 1 for removing a group and 4 for
    // the tool box.
    EXPECT_EQ(console.Got(), (std::vector<std::pair<UINT, WPARAM>>{{12000, 0}}));
    // No system stamp for a group save.
    EXPECT_EQ(m_shm->m_F_p_GetData()->qwStampSystem.Load(), 0u);

    // Numbering after G000 and G005 is G006; a missing cell field stores 0.
    WriteSystem("<Group><G000/><G005/></Group>");
    // A fresh environment, so that the processor starts from the new file and not from the
    // document of the first part.
    m_env = std::make_unique<CEnvObj>();
    Make();
    EXPECT_EQ(AskText(0, "0"), "<echo>");
    EXPECT_EQ(Attr("/root/Group/G006/Ch000", "Dev"), "0");
}

TEST_F(Proc, AddGroupWritesFisheyeViews)
{
    // Positions count from 0, so the character added after these 22 zeros is number 22.
    const std::string cap(22, '0');
    WriteSystem("<Device><D002><C000 CamCapability=\"" + cap + "1\"/></D002><D004><C000 CamCapability=\"" + cap +
                "\"/></D004></Device>");
    Make();
    // After the colon comes the mode, then one view after each "#": the zoom and three numbers.
    // "1.5&10&20&30" becomes zoom 1.5 and the text "10,20,30" in Wnd000, and the second view goes
    // to Wnd001.
    EXPECT_EQ(AskText(0, "1,002:9#1.5&10&20&30#2&4&5&6,004:2#9&9&9&9"), "<echo>");
    EXPECT_EQ(Attr("/root/Device/D002/C000", "Mode"), "9");
    EXPECT_EQ(Attr("/root/Group/G000/Ch000/Wnd000", "Zoom"), "1.5");
    EXPECT_EQ(Attr("/root/Group/G000/Ch000/Wnd000", "PanTile"), "10,20,30");
    EXPECT_EQ(Attr("/root/Group/G000/Ch000/Wnd001", "PanTile"), "4,5,6");
    EXPECT_EQ(Attr("/root/Group/G000/Ch000/Wnd002", "Zoom"), "<none>");
    // Capability character 22 not "1": no fisheye fields.
    EXPECT_EQ(Attr("/root/Device/D004/C000", "Mode"), "<none>");
    EXPECT_EQ(Attr("/root/Group/G000/Ch001/Wnd000", "Zoom"), "<none>");
    // The cell itself is still saved; just the view fields are left out.
    EXPECT_EQ(Attr("/root/Group/G000/Ch001", "Dev"), "4");
}

TEST_F(Proc, RemoveGroup)
{
    WriteSystem("<Group><G000 Name=\"a\"/><G002 Name=\"b\"/><G003 Name=\"c\"/></Group>");
    Make();
    FakeConsole console;
    EXPECT_EQ(AskText(1, "GroupID:2"), "<echo>");
    EXPECT_EQ(Attr("/root/Group/G002", "Name"), "<none>");
    // Without a number the group is taken as 0, so this removes G000.
    EXPECT_EQ(AskText(1, "GroupID"), "<echo>");
    EXPECT_EQ(Attr("/root/Group/G000", "Name"), "<none>");
    // The groups left over keep their numbers; nothing moves up to fill a gap.
    EXPECT_EQ(Attr("/root/Group/G003", "Name"), "c");
    EXPECT_EQ(AskText(1, "GroupID:77"), "<echo>");
    // Without "GroupID": the error message, whose code is 0.
    EXPECT_EQ(Ask(1, "Group:3"), CSetupMsg::s_F_s_Error());
    EXPECT_EQ(Attr("/root/Group/G003", "Name"), "c");
    // Three messages for four requests: removing the absent group 77 still saves and reports, the
    // refused request does not.
    EXPECT_EQ(console.Got(), (std::vector<std::pair<UINT, WPARAM>>{{12000, 1}, {12000, 1}, {12000, 1}}));
    EXPECT_EQ(ReadFile(SystemFile()).find("Name=\"b\""), std::string::npos);
}

TEST_F(Proc, SwitchOutputWritesTheWantedStateWithinTheBlocks)
{
    // Six devices, D000 to D005, so device 9 below is in neither the document nor shared memory.
    std::string devs = "<Device>";
    for (int i = 0; i < 6; ++i)
        devs += QString::asprintf("<D%03d HttpPort=\"80\"/>", i).toStdString();
    WriteSystem(devs + "</Device>");
    // The blocks as their owners hold them (the processor drops its environment's views).
    CEnvObj owner;
    CShmDev_QX *cam = owner.m_F_p_GetShmDevInfo(3, true);
    CShmExternalIO *mod = owner.m_F_p_GetShmExternalIOInfo(64, true);
    ASSERT_TRUE(cam && mod);
    // -1 marks an output as untouched. With 0 as the start value, a request to switch off could
    // not be told from no request.
    for (int k = 0; k < 5; ++k)
        cam->m_F_p_GetData()->chInfo[0].nWantDO[k] = -1;
    for (int k = 0; k < 16; ++k)
        mod->m_F_p_GetData()->nDOWant[k] = -1;
    Make();
    const std::string before = ReadFile(SystemFile());
    // The fields are found by position, and the third is not looked at, so any text may stand
    // there.
    EXPECT_EQ(AskText(2, "Device:3,DoID:0,x,SwitchType:1,DevType:Camera"), "<echo>");
    EXPECT_EQ(cam->m_F_p_GetData()->chInfo[0].nWantDO[0].Load(), 1);
    EXPECT_EQ(AskText(2, "Device:70,DoID:1,x,SwitchType:0,DevType:ExternalIO"), "<echo>");
    EXPECT_EQ(mod->m_F_p_GetData()->nDOWant[1].Load(), 0);
    // An unknown device type is echoed but writes nothing, unlike the malformed requests below,
    // which are refused.
    EXPECT_EQ(AskText(2, "Device:3,DoID:1,x,SwitchType:1,DevType:Other"), "<echo>");
    EXPECT_EQ(cam->m_F_p_GetData()->chInfo[0].nWantDO[1].Load(), -1);
    // A device without a block: nothing written, no failure.
    EXPECT_EQ(AskText(2, "Device:9,DoID:0,x,SwitchType:1,DevType:Camera"), "<echo>");

    // A camera has outputs 0 to 4 and a module 0 to 15, so 5 and 16 are the first numbers outside.
    // Device 65 is too high for a camera and 165 for a module. The rest break the form: a shifted
    // field, a missing type, a leading space and a wrong separator.
    const char *bad[] = {
        "Device:3,DoID:0,x,SwitchType:2,DevType:Camera",      "Device:65,DoID:0,x,SwitchType:1,DevType:Camera",
        "Device:-1,DoID:0,x,SwitchType:1,DevType:Camera",     "Device:3,DoID:-1,x,SwitchType:1,DevType:Camera",
        "Device:3,DoID:5,x,SwitchType:1,DevType:Camera",      "Device:70,DoID:16,x,SwitchType:1,DevType:ExternalIO",
        "Device:165,DoID:0,x,SwitchType:1,DevType:ExternalIO", "x,Device:3,DoID:0,SwitchType:1,DevType:Camera",
        "Device:3,DoID:0,x,SwitchType:1",                      " Device:3,DoID:0,x,SwitchType:1,DevType:Camera",
        "Device:3;DoID:0;x;SwitchType:1;DevType:Camera",
    };
    for (const char *b : bad)
        EXPECT_EQ(Ask(2, QString::fromUtf8(b)), CSetupMsg::s_F_s_Error()) << b;
    // Output 4 is the last valid one, next to the refused 5, and must still be untouched.
    EXPECT_EQ(cam->m_F_p_GetData()->chInfo[0].nWantDO[4].Load(), -1);
    // Outputs are shared memory only.
    EXPECT_EQ(ReadFile(SystemFile()), before);
}

TEST_F(Proc, SaveToolBoxAndItsPartialWritesStayUntilTheNextSave)
{
    WriteSystem("<Group/>");
    Make();
    FakeConsole console;
    EXPECT_EQ(AskText(4, "DigitalInput:10&DigitalOutput:11&PTZControl:20&DivisionGroup:12"), "<echo>");
    const std::string file = ReadFile(SystemFile());
    for (const char *kv : {"DigitalInput=\"10\"", "DigitalOutput=\"11\"", "PTZControl=\"20\"", "DivisionGroup=\"12\""})
        EXPECT_NE(file.find(kv), std::string::npos) << kv;
    EXPECT_EQ(console.Got(), (std::vector<std::pair<UINT, WPARAM>>{{12000, 4}}));

    // Fails at the third field: the first two stay in memory only, then a later save
    // writes them.
    EXPECT_EQ(Ask(4, "DigitalInput:01&DigitalOutput:02&PTZ:03&DivisionGroup:04"), CSetupMsg::s_F_s_Error());
    EXPECT_EQ(Attr("/root/ToolBox/ToolList", "DigitalInput"), "01");
    EXPECT_EQ(Attr("/root/ToolBox/ToolList", "PTZControl"), "20");
    EXPECT_EQ(ReadFile(SystemFile()), file);
    EXPECT_EQ(console.Got().size(), 1u);
    // A group save writes everything that changed in the document, including the two values left
    // by the failed command.
    EXPECT_EQ(AskText(0, "0,005"), "<echo>");
    const std::string after = ReadFile(SystemFile());
    EXPECT_NE(after.find("DigitalInput=\"01\""), std::string::npos);
    EXPECT_NE(after.find("DigitalOutput=\"02\""), std::string::npos);
    EXPECT_NE(after.find("PTZControl=\"20\""), std::string::npos);
    // An empty text, two names in the wrong order and a name without its colon.
    for (const char *b : {"", "DigitalOutput:1&DigitalInput:1&PTZControl:1&DivisionGroup:1", "DigitalInput10"})
        EXPECT_EQ(Ask(4, QString::fromUtf8(b)), CSetupMsg::s_F_s_Error()) << b;
}

TEST_F(Proc, SaveKeepsAnotherProgramsChangesAndAddsThisConnections)
{
    WriteSystem("<System HostName=\"a\"/><Group/>");
    Make();
    FakeConsole console;
    // Failed tool-box save: an edit held in memory.
    EXPECT_EQ(Ask(4, "DigitalInput:22&x"), CSetupMsg::s_F_s_Error());
    // Another program saves meanwhile.
    WriteSystem("<System HostName=\"b\"/><Group><G004 Name=\"theirs\"/></Group><User UserCount=\"1\"/>");
    // The save puts this connection's edits, the waiting 22 and the new group, on top of the file
    // as it is now. Writing the whole document instead would undo the other program's host name,
    // group and users.
    EXPECT_EQ(AskText(0, "0,001"), "<echo>");
    const std::string file = ReadFile(SystemFile());
    EXPECT_NE(file.find("HostName=\"b\""), std::string::npos) << file;
    EXPECT_NE(file.find("theirs"), std::string::npos) << file;
    EXPECT_NE(file.find("UserCount=\"1\""), std::string::npos) << file;
    EXPECT_NE(file.find("DigitalInput=\"22\""), std::string::npos) << file;
    // The number comes from this connection's document, which had no groups yet. Counting from the
    // file, where G004 exists, would have given G005.
    EXPECT_NE(file.find("<G000"), std::string::npos) << file;
    // The connection's document now shows the file as saved.
    EXPECT_EQ(Attr("/root/System", "HostName"), "b");
    // A missing file gets the whole document.
    std::remove(SystemFile().c_str());
    // With no file to merge into, the document in memory is the source. It already took in the
    // other program's data at the last save, so the host name survives, and G004 is missing
    // because it was just removed.
    EXPECT_EQ(AskText(1, "GroupID:4"), "<echo>");
    const std::string whole = ReadFile(SystemFile());
    EXPECT_NE(whole.find("HostName=\"b\""), std::string::npos);
    EXPECT_EQ(whole.find("theirs"), std::string::npos);
}

TEST_F(Proc, ConsoleMessageFallsBackToTheProgramNameAndAMissingConsoleIsNoError)
{
    WriteSystem("<Group/>");
    Make();
    // No console is running here, and the save succeeds all the same.
    EXPECT_EQ(AskText(1, "GroupID:0"), "<echo>");
    FakeConsole console("Velmorant Kiv");
    EXPECT_EQ(AskText(1, "GroupID:0"), "<echo>");
    // One message, because the first request came before this endpoint existed.
    EXPECT_EQ(console.Got(), (std::vector<std::pair<UINT, WPARAM>>{{12000, 1}}));
}

TEST_F(Proc, ToolBoxAndMenuTextsWithoutALanguageFile)
{
    WriteSystem("");
    Make();
    const std::string three = AskText(3, "anything");
    // Without a chosen document the shipped English texts show.
    EXPECT_EQ(three, "ToolBox List&Primary&Secondary&To Right&To Left&To Up&To Down&OK&Cancel&Digital Input&"
                     "Digital Output&PTZ Control&Division Group&1&1&1&1&Please wait...");
    // The request text has no influence on the reply.
    EXPECT_EQ(AskText(3, ""), three);
    EXPECT_EQ(AskText(5, "x"), "System Setting&Live View&System&Camera&User&Address Book&Notification&Multi Monitor&"
                               "Joystick&Motion Detection&Please wait...&Connect failed. Please try again later.&");

    // Settings come from the connection's document, texts from the language file.
    WriteSystem("<System CurrentLanguage=\"lang_test.xml\"/><ToolBox><ToolList DigitalInput=\"21\" PTZControl=\"\"/></ToolBox>");
    QxTest::TempDir prog;
    // Set while Reset and the new environment run, so that the language file is looked up in the
    // temporary folder, and removed afterwards so that later tests don't inherit it.
    setenv("QX_PROGRAM_DIR", prog.Path().c_str(), 1);
    QxInstance::Reset();
    std::filesystem::create_directories(prog.Path("language"));
    std::ofstream(prog.Path("language/lang_test.xml"))
        << "<root><ToolBox_List str=\"Liste\"/><Wait str=\"Warte\"/><Joystick str=\"Knüppel\"/><System str=\"A&amp;B\"/></root>";
    m_env = std::make_unique<CEnvObj>();
    unsetenv("QX_PROGRAM_DIR");
    Make();
    const std::string t = AskText(3, "");
    EXPECT_EQ(t.substr(0, 6), "Liste&");
    // The four settings in order: 21 is stored, the missing output setting reads 1, PTZControl
    // exists but is empty and stays empty, and the missing group setting reads 1.
    EXPECT_NE(t.find("&21&1&&1&Warte"), std::string::npos) << t;
    // A text holding "&" moves the later items: the page's own rule.
    EXPECT_EQ(AskText(5, ""), "&&A&B&&&&&MultiMonitor&Knüppel&&Warte&&");
}
