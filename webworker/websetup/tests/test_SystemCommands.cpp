// System options, folders, users, address book, notification, displays, joystick, device
// control, documents and the system, language, notification, display and joystick texts.
#include "webworker/websetup/tests/FakeCamera.h"
#include "webworker/websetup/tests/FakeMailPipe.h"
#include "webworker/websetup/tests/ProcFixture.h"

#include "global/crypto/CWinAES_QX.h"

#include <filesystem>
#include <fstream>

using namespace WsTest;

namespace
{
    // Drives the setup commands as a page would, by number and separated text, and compares the
    // reply with the connection's document, the file on disk and the system stamp. A test writes
    // the configuration first, then calls MakeSys to build the processor, then sends commands.
    // Displays, joystick, folder roots and camera drivers come from the fixture's members, so no
    // real hardware takes part. Replies are cut up with Split, and encrypted attributes are
    // written with Enc and read back with Plain.
    class Sys : public Proc
    {
    protected:
        // The lambdas hold this and read the members when they are called, so they see the values
        // of that moment. A test fills the members and writes the configuration before it calls
        // this.
        void MakeSys()
        {
            CRequestProcWS::stDef_Options opt;
            opt.fnDisplays = [this] { return m_displays; };
            opt.fnJoystick = [this] { return m_stick; };
            opt.fnRoots = [this] { return QStringList{QString::fromStdString(m_root.Path())}; };
            // Types 0 to 3 give a fake that shares m_script; another type gives null, as for an
            // unknown driver.
            opt.fnCreateDriver = [this](int type) -> CDevice * {
                return type >= 0 && type <= 3 ? new FakeCamera(&m_script, type) : nullptr;
            };
            opt.nMailWaitMs = 3000;
            Make(opt);
        }
        static std::string Enc(const char *plain) { return CWinAES_QX::s_F_sz_Encrypt(QString::fromUtf8(plain)).toStdString(); }
        // A missing attribute is read as empty text before decryption. A check through Plain
        // therefore can't tell a missing password from an empty one; use Attr where that matters.
        std::string Plain(const char *path, const char *attr)
        {
            return CWinAES_QX::s_F_sz_Decrypt(QString::fromStdString(Attr(path, attr, ""))).toStdString();
        }
        // Keeps empty parts, because the tests address items by position: "a||b" cut at "|" gives
        // "a", "" and "b", and an empty text gives one empty part. The separator must not be
        // empty, or the position would never advance and the loop would not end.
        static std::vector<std::string> Split(const std::string &s, const std::string &sep)
        {
            std::vector<std::string> out;
            size_t at = 0;
            for (;;)
            {
                const size_t next = s.find(sep, at);
                out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
                if (next == std::string::npos)
                    return out;
                at = next + sep.size();
            }
        }
        // The system stamp in shared memory. The tests compare it with 0 to see whether a save
        // announced itself there.
        uint64_t Stamp() { return m_shm->m_F_p_GetData()->qwStampSystem.Load(); }

        QxTest::TempDir m_root;
        std::vector<CSetupHost::stDef_Display> m_displays;
        CSetupHost::stDef_Joystick m_stick;
        FakeScript m_script;
    };
}

TEST_F(Sys, SaveSystemOptionsAndRecordPaths)
{
    // Three stored paths, so that the save of two below also has to deal with a leftover third.
    WriteSystem("<System AutoPassword=\"" + Enc("auto") + "\"/><RecordPath Count=\"3\" Path0=\"/a\" Path1=\"/b\" Path2=\"/c\"/>");
    MakeSys();
    // The stars part the record paths. Two paths come out of this field, so the empty pieces
    // between and after the stars are not counted.
    const std::string f = "1|0|1|0|1|0|lang_x.xml|op||5|0|/data/rec1**/data/rec2*|2|box|20|31|32|33";
    EXPECT_EQ(AskText(10, QString::fromStdString(f)), "SetSystemDataOK");
    EXPECT_EQ(Attr("/root/RecordPath", "Count"), "2");
    EXPECT_EQ(Attr("/root/RecordPath", "Path0"), "/data/rec1");
    EXPECT_EQ(Attr("/root/RecordPath", "Path1"), "/data/rec2");
    // The entry beyond the new count is emptied, so the old "/c" can't come back if the count
    // grows again.
    EXPECT_EQ(Attr("/root/RecordPath", "Path2"), "");
    EXPECT_EQ(Attr("/root/System", "CurrentLanguage"), "lang_x.xml");
    EXPECT_EQ(Attr("/root/System", "HostName"), "box");
    EXPECT_EQ(Attr("/root/System", "BitrateLogKeepDay"), "33");
    EXPECT_EQ(Plain("/root/System", "AutoPassword"), "auto"); // an empty field keeps it
    EXPECT_NE(Stamp(), 0u);
    // Attr looks at the document in memory; this line proves that the save also reached the disk.
    EXPECT_NE(ReadFile(SystemFile()).find("Path1=\"/data/rec2\""), std::string::npos);

    // This word in the path field means no path at all, and its spelling is part of the protocol.
    // It sets the count to 0 and empties the old entries.
    EXPECT_EQ(AskText(10, "1|0|1|0|1|0|l|op|new|5|0|NoStoragePatth|2|box|20|31|32|33"), "SetSystemDataOK");
    EXPECT_EQ(Attr("/root/RecordPath", "Count"), "0");
    EXPECT_EQ(Attr("/root/RecordPath", "Path0"), "");
    EXPECT_EQ(Plain("/root/System", "AutoPassword"), "new");
    // Short and huge texts: fields missing are empty, nothing breaks.
    EXPECT_EQ(AskText(10, ""), "SetSystemDataOK");
    // Ten thousand separators make 10001 empty fields, far more than the command knows.
    EXPECT_EQ(AskText(10, QString(10000, QLatin1Char('|'))), "SetSystemDataOK");
}

TEST_F(Sys, FoldersOnlyUnderTheFixedRoots)
{
    WriteSystem("");
    MakeSys();
    const std::string root = m_root.Path();
    std::filesystem::create_directories(root + "/rec/a");
    std::filesystem::create_directories(root + "/rec/b");
    std::ofstream(root + "/rec/file.txt") << "x";
    EXPECT_EQ(AskText(9, "LoadFolder|Root").rfind("LoadFolder|Root|" + root + "/", 0), 0u);
    std::string list = AskText(9, QString::fromStdString("LoadFolder|" + root + "/rec"));
    // The file system gives no fixed order, so both are accepted. The plain file beside the
    // folders must not be listed.
    EXPECT_TRUE(list == "LoadFolder|Path|a|b" || list == "LoadFolder|Path|b|a") << list;
    EXPECT_EQ(AskText(9, QString::fromStdString("LoadFolder|" + root + "/rec/")), list);
    EXPECT_EQ(AskText(9, QString::fromStdString("CreateFolder|" + root + "/rec/new")), "CreateFolder|Success");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/rec/new"));
    // The folder exists by now, and creating it again counts as a failure rather than as done.
    EXPECT_EQ(AskText(9, QString::fromStdString("CreateFolder|" + root + "/rec/new")), "CreateFolder|Fail");
    EXPECT_EQ(AskText(9, QString::fromStdString("ChangeName|" + root + "/rec/new|" + root + "/rec/renamed")),
              "ChangeName|Success");
    EXPECT_EQ(AskText(9, QString::fromStdString("DeleteFolder|" + root + "/rec/renamed")), "DeleteFolder|Success");
    // This folder still holds a, b and a file. Deleting is refused for a folder with content, so a
    // recording tree can't vanish with one command.
    EXPECT_EQ(AskText(9, QString::fromStdString("DeleteFolder|" + root + "/rec")), "DeleteFolder|Fail");
    EXPECT_NE(AskText(9, QString::fromStdString("FolderFreeSpace|" + root)).find(" MB"), std::string::npos);
    EXPECT_EQ(AskText(9, "Other|x"), "<echo>");

    // Outside the roots, "..", control characters, the root itself: refused, nothing made.
    QxTest::TempDir outside;
    // The paths with ".." start under the root and leave it once resolved: root/rec/../../escape
    // is a sibling of the root. The control character is written as two literals because "\x01b"
    // would be read as the single character 0x1B. For a rename both names count, so a good source
    // with a bad target is refused too.
    const std::string bad[] = {
        "LoadFolder|" + outside.Path(),
        "LoadFolder|/etc",
        "LoadFolder|/proc",
        "LoadFolder|" + root + "/rec/../../",
        "CreateFolder|" + outside.Path() + "/x",
        "CreateFolder|" + root + "/rec/../../escape",
        "CreateFolder|" + root + "/rec/a\x01" "b",
        "CreateFolder|rec/relative",
        "CreateFolder|",
        "DeleteFolder|" + root,
        "ChangeName|" + root + "/rec/a|" + outside.Path() + "/moved",
        "ChangeName|" + root + "/rec/a|" + root + "/rec/../../moved",
    };
    for (const std::string &b : bad)
    {
        const std::string r = AskText(9, QString::fromStdString(b));
        EXPECT_NE(r.find("|Fail"), std::string::npos) << b << " -> " << r;
    }
    // The replies alone don't prove that nothing happened. The disk is checked for a created
    // folder, for the escaped sibling, and for the rename source still being in its place.
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root).parent_path() / "escape"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/rec/a"));
    // A link out of the root is not followed.
    std::filesystem::create_directory_symlink(outside.Path(), root + "/link");
    // By its text this path lies under the root; it leaves it through the link. A check on the
    // text alone would let it pass.
    EXPECT_EQ(AskText(9, QString::fromStdString("CreateFolder|" + root + "/link/x")), "CreateFolder|Fail");
    // A refused free-space query answers with zero megabytes, unlike the other folder commands,
    // which answer with Fail.
    EXPECT_EQ(AskText(9, QString::fromStdString("FolderFreeSpace|" + outside.Path())), "FolderFreeSpace|0 MB");
}

TEST_F(Sys, SaveUsersChecksCountAndNames)
{
    WriteSystem("<User UserCount=\"4\"><User000 UID=\"admin\" PWD=\"" + Enc("a") + "\"/><User001 UID=\"b\"/>"
                "<User002 UID=\"c\"/><User003 UID=\"d\"/></User>");
    MakeSys();
    // The count comes first, then seven fields for an account: name, password, preview rights,
    // privileges, disabled flag and two more, the last being the group. Two accounts make 1 + 2 *
    // 7 = 15 fields.
    EXPECT_EQ(AskText(37, "2&admin&&p&1111111111111&0&boss&g&eve&secret&11&0000001000000&0&d&g2"), "<echo>");
    EXPECT_EQ(Attr("/root/User", "UserCount"), "2");
    // The password field for admin was empty, which keeps the stored one.
    EXPECT_EQ(Plain("/root/User/User000", "PWD"), "a");
    EXPECT_EQ(Attr("/root/User/User001", "UID"), "eve");
    EXPECT_EQ(Plain("/root/User/User001", "PWD"), "secret");
    EXPECT_EQ(Attr("/root/User/User001", "Privilege"), "0000001000000");
    EXPECT_EQ(Attr("/root/User/User002", "UID"), "c"); // outside the count, kept
    EXPECT_NE(ReadFile(SystemFile()).find("UID=\"eve\""), std::string::npos);
    // A snapshot, so that a refused list can be shown to have changed nothing, not even the
    // accounts before the faulty one.
    const std::string doc = Doc()->m_F_s_GetXML().toStdString();
    // Count and fields must agree: a count of 2 with seven fields is one account short, and a
    // count of 1 fails with six fields or with nine. An empty name, a negative count and a count
    // that is no number are refused as well.
    for (const char *bad : {"2&admin&&p&1&0&d&g", "1&&x&p&1&0&d&g", "1&admin&x&p&1&0&d", "-1", "x&y", "3",
                            "1&admin&x&p&1&0&d&g&extra&more"})
        EXPECT_EQ(Ask(37, QString::fromUtf8(bad)), CSetupMsg::s_F_s_Error()) << bad;
    EXPECT_EQ(Doc()->m_F_s_GetXML().toStdString(), doc);
    // A closing "&" is fine.
    EXPECT_EQ(AskText(37, "1&admin&&p&1&0&d&g&"), "<echo>");
}

// The users command writes the accounts as the console's accounts page does: rights fail
// closed at their full length, the administrator keeps every right and stays enabled, and
// "Logout" never gets a password.
TEST_F(Sys, SaveUsersWritesTheAccountFormat)
{
    WriteSystem("<User UserCount=\"1\"><User000 UID=\"admin\" PWD=\"" + Enc("a") + "\"/></User>");
    MakeSys();
    // The request asks for the opposite of the rules: admin comes without rights, disabled and in
    // group 1, Logout with a password and group 7, eve with short rights and the flag "yes".
    EXPECT_EQ(AskText(37, "3&admin&&0&0000000000000&1&boss&1&Logout&x&1&1&0&&7&eve&pw&1x1&11111&yes&d&0"), "<echo>");
    struct
    {
        const char *entry, *attr, *value;
    } const cases[] = {
        {"User000", "Privilege", "1111111111111"}, {"User000", "DisableUser", "0"}, {"User000", "Group", "0"},
        {"User001", "PWD", ""},                    {"User001", "Group", "1"},       {"User001", "Privilege", "1000000000000"},
        {"User002", "Privilege", "1111100000000"}, {"User002", "DisableUser", "0"}, {"User002", "Group", "0"},
    };
    // Privileges are filled up with "0" to 13 characters, so "11111" becomes "1111100000000".
    // Group 7 is stored as 1, and "yes" does not disable the account.
    for (const auto &c : cases)
        EXPECT_EQ(Attr((std::string("/root/User/") + c.entry).c_str(), c.attr), c.value) << c.entry << " " << c.attr;
    EXPECT_EQ(Attr("/root/User/User000", "Preview"), std::string(64, '1'));
    // Preview rights have 64 places. A character other than "1" counts as no right, so "1x1" gives
    // "101" and 61 zeros follow.
    EXPECT_EQ(Attr("/root/User/User002", "Preview"), "101" + std::string(61, '0'));
    EXPECT_EQ(Plain("/root/User/User000", "PWD"), "a");
    EXPECT_EQ(Plain("/root/User/User002", "PWD"), "pw");

    // A password that cannot be encrypted (a damaged key file) is refused, never stored empty.
    const std::string doc = Doc()->m_F_s_GetXML().toStdString();
    const std::string key = QxInstance::ConfigDir() + "/" + CWinAES_QX::vs_szKeyFileName;
    // Done after the passwords have been read back, because from here on the key file is unusable.
    std::filesystem::remove(key);
    std::ofstream(key) << "damaged";
    // The new password is what makes this fail, since it has to be encrypted before it can be
    // stored.
    EXPECT_EQ(Ask(37, QStringLiteral("1&admin&new&&&0&&0")), CSetupMsg::s_F_s_Error());
    EXPECT_EQ(Doc()->m_F_s_GetXML().toStdString(), doc);
}

TEST_F(Sys, AddressBookNotificationAndTestMail)
{
    WriteSystem("<AddressBook UserCount=\"1\"><ABUser000 Name=\"old\"/></AddressBook>"
                "<Notification><SMTP SMTPPWD=\"" + Enc("smtp-pass") + "\"/></Notification>");
    MakeSys();
    // Five fields for a person: name, phone, mail, remark and photo. Bob's last two are empty but
    // still have to be sent, which gives 1 + 2 * 5 = 11 fields.
    EXPECT_EQ(AskText(39, "2&Ann&+49 (0) 1&ann@x&r&p.jpg&Bob&2&bob@x&&"), "<echo>");
    const std::string texts = "Name&Phone&e-Mail&Remark&Add&Delete&Modify&Change Photo&Remove Photo&Cancel&Apply&"
                              "Restore&Please enter the name and the e-mail address!&The e-mail address is not valid!&"
                              "The e-mail address already exists!&Please wait...&"
                              "Restore setting will make the current setting lost,continue?&"
                              "The file type is not supported!&";
    const std::string book = AskText(38, "");
    // The reply closes every field with "&", the last one too, so it ends with one more than the
    // request did.
    EXPECT_EQ(book, texts + "2&Ann&+49 (0) 1&ann@x&r&p.jpg&Bob&2&bob@x&&&");
    // A count of 0 is a valid save and empties the book.
    EXPECT_EQ(AskText(39, "0"), "<echo>");
    EXPECT_EQ(AskText(38, ""), texts + "0&");
    // Filled again because the notification page below shows these entries.
    EXPECT_EQ(AskText(39, "2&Ann&1&ann@x&&&Bob&2&bob@x&&"), "<echo>");

    // The fourth field, the mail password, is empty and keeps the stored one. The last two,
    // subject and body, are empty and take the default texts, while the FTP path gains its leading
    // slash.
    EXPECT_EQ(AskText(42, "smtp.x|25|u||from@x|1|0|0|ftp.x|21|fu|fp|upload||"), "SetNotificationDataOK");
    EXPECT_EQ(Attr("/root/Notification", "MailSubject"), "Alarm triggered notice");
    EXPECT_EQ(Attr("/root/Notification", "MailBody"), "Please review attached snapshot image");
    EXPECT_EQ(Attr("/root/Notification/FTP", "FTPPath"), "/upload");
    EXPECT_EQ(Plain("/root/Notification/SMTP", "SMTPPWD"), "smtp-pass");
    EXPECT_EQ(Plain("/root/Notification/FTP", "FTPPWD"), "fp");
    EXPECT_NE(Stamp(), 0u);

    // The page's texts: stored passwords left out, the address book last.
    const std::vector<std::string> groups = Split(AskText(40, ""), "|");
    ASSERT_EQ(groups.size(), 4u);
    // The literal stands for two backslashes, which is what parts the items within a group. The 16
    // items are the 15 fields of the save command followed by the address book.
    const std::vector<std::string> items = Split(groups[3], "\\\\");
    ASSERT_EQ(items.size(), 16u);
    EXPECT_EQ(items[0], "smtp.x");
    // Items 3 and 11 are the mail and FTP passwords. Both are stored at this point, so an empty
    // item shows that they were held back.
    EXPECT_EQ(items[3], "");
    EXPECT_EQ(items[11], "");
    EXPECT_EQ(items[15], "Ann:ann@x;Bob:bob@x;");

    // Test mail through the mail pipe: the page's fields, the sender as recipient.
    {
        // Each fake service lives in its own block and is gone at its end, so the next one can
        // take over and the last check finds none.
        FakeMailPipe pipe(QStringLiteral("Send Mail OK"));
        ASSERT_TRUE(pipe.m_F_n_Start());
        // The sixth field asks for a login and the seventh for SSL. They are sent as 1 and 0, so a
        // swap of the two would show in the checks below.
        EXPECT_EQ(AskText(41, "smtp.x|587|u|pw|from@x|1|0|Hi|Body"), "Successful");
        const auto mails = pipe.Mails();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].vm_sServer, "smtp.x");
        EXPECT_EQ(mails[0].vm_nPort, 587);
        EXPECT_EQ(mails[0].vm_sPassword, "pw");
        EXPECT_TRUE(mails[0].vm_bAuth);
        EXPECT_FALSE(mails[0].vm_bSSL);
        EXPECT_EQ(mails[0].vm_sRecipients, "from@x");
        EXPECT_EQ(mails[0].vm_sSubject, "Hi");
        // An empty password field: the stored one goes to the mail service.
        EXPECT_EQ(AskText(41, "smtp.x|587|u||from@x|1|0|Hi|Body"), "Successful");
        // The pipe keeps both mails; the last one belongs to this request.
        EXPECT_EQ(pipe.Mails().back().vm_sPassword, "smtp-pass");
    }
    {
        FakeMailPipe refusing(QStringLiteral("Auth failed"));
        ASSERT_TRUE(refusing.m_F_n_Start());
        // A reply other than the success text becomes a plain Fail, and the service's own words
        // are not passed on.
        EXPECT_EQ(AskText(41, "smtp.x|25|u|p|f@x|0|0|s|b"), "Fail");
    }
    {
        FakeMailPipe silent{QString()};
        ASSERT_TRUE(silent.m_F_n_Start());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(AskText(41, "smtp.x|25|u|p|f@x|0|0|s|b"), "Fail");
        // The wait is set to 3 seconds in MakeSys. The limit here is wide, so that a slow machine
        // doesn't fail the test while an endless wait still does.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)); // the pipe never answers
    }
    EXPECT_EQ(AskText(41, "smtp.x|25|u|p|f@x|0|0|s|b"), "Fail"); // no mail service
}

TEST_F(Sys, NotificationTextsOnAnEmptyConfiguration)
{
    WriteSystem("");
    MakeSys();
    const std::vector<std::string> groups = Split(AskText(40, ""), "|");
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(Split(groups[0], "\\\\").size(), 25u);
    EXPECT_EQ(Split(groups[1], "\\\\").size(), 4u);
    EXPECT_EQ(groups[2], "System Setting\\\\Live View\\\\System\\\\Camera\\\\User\\\\Address Book\\\\Notification\\\\"
                         "Multi Monitor\\\\Joystick\\\\Motion Detection");
    // Five separators stand before the first 0, so the sixth to eighth items, the switches of the
    // save command, read 0 when nothing is stored. The others stay empty.
    EXPECT_EQ(groups[3], "\\\\\\\\\\\\\\\\\\\\0\\\\0\\\\0\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\");
}

TEST_F(Sys, DisplaysAndJoystick)
{
    // Playback is stored for index 1 alone, to see that it reaches the second display and not the
    // first.
    WriteSystem("<Display><Display1 Playback=\"1\"/></Display>");
    m_displays = {{"HDMI-A-1", 0, 0, 1920, 1080, 1, 32, 60}, {"DP-1", 1920, 0, 3200, 1024, 0, 32, 75}};
    MakeSys();
    const std::vector<std::string> d = Split(AskText(43, ""), "|");
    ASSERT_EQ(d.size(), 5u);
    // The first eight values come from the system and the last two from the document. They are
    // joined by index: DP-1 is second, so it gets the 1 of Display1.
    EXPECT_EQ(d[3], "HDMI-A-1?0?0?1920?1080?1?32?60?0?0\\\\DP-1?1920?0?3200?1024?0?32?75?1?0\\\\");
    // Neither setting is in the document, and both then read 1.
    EXPECT_EQ(d[4], "1\\\\1");
    EXPECT_EQ(AskText(44, "HDMI-A-1?0?0?1920?1080?1?32?60?1?0;|0|1"), "SetMultiMonitorDataOK");
    EXPECT_EQ(Attr("/root/Display", "MonitorCount"), "1");
    EXPECT_EQ(Attr("/root/Display/Display0", "Playback"), "1");
    EXPECT_EQ(Attr("/root/Display/Display0", "DisplayFrequency"), "60");
    EXPECT_EQ(Attr("/root/Display", "RunPlayback"), "0");
    EXPECT_EQ(AskText(44, "a?1;b?2|1|1"), "SetMultiMonitorDataOK");
    // The count follows the number of ";". Two entries with one ";" between them give 1, although
    // the second is still written as Display1.
    EXPECT_EQ(Attr("/root/Display", "MonitorCount"), "1");
    EXPECT_EQ(Attr("/root/Display/Display1", "DeviceDisplayInfo"), "b");
    EXPECT_EQ(AskText(44, QString(10000, QLatin1Char(';'))), "SetMultiMonitorDataOK");

    // With no joystick set, its group is empty and the twelve assignments read 0.
    const std::vector<std::string> none = Split(AskText(45, ""), "|");
    ASSERT_EQ(none.size(), 6u);
    EXPECT_EQ(none[4], "");
    EXPECT_EQ(none[5], "0\\\\0\\\\0\\\\0\\\\0\\\\0\\\\0\\\\0\\\\0\\\\0\\\\0\\\\0");
    const std::vector<std::string> fn = Split(none[3], "\\\\");
    ASSERT_EQ(fn.size(), 36u);
    // The sixteen presets close the function list, so preset n is item 19 + n.
    EXPECT_EQ(fn[20], "Preset 1");
    EXPECT_EQ(fn[35], "Preset 16");
    m_stick = {true, "Pad", 6, 12};
    // A new processor is built after the joystick has been set.
    MakeSys();
    EXPECT_EQ(AskText(46, "1|2|3|4|5|6|7|8|9|10|11|12"), "SetJoystickDataOK");
    const std::vector<std::string> with = Split(AskText(45, ""), "|");
    ASSERT_EQ(with.size(), 6u);
    EXPECT_EQ(with[4], "Pad\\\\6\\\\12");
    // Twelve different numbers, so that a swapped or shifted assignment would show.
    EXPECT_EQ(with[5], "1\\\\2\\\\3\\\\4\\\\5\\\\6\\\\7\\\\8\\\\9\\\\10\\\\11\\\\12");
}

TEST_F(Sys, SystemPageTextsAndLanguagePreview)
{
    WriteSystem("<System AutoPassword=\"" + Enc("auto") + "\" RenderType=\"2\"/><User UserCount=\"1\"><User000 UID=\"admin\" PWD=\"" +
                Enc("secret") + "\"/><User001 UID=\"op\"/></User>");
    MakeSys();
    // Six groups: labels and choices first, then the settings, then the user list.
    const std::vector<std::string> g = Split(AskText(6, ""), "|");
    ASSERT_EQ(g.size(), 6u);
    EXPECT_EQ(Split(g[0], "\\\\").size(), 35u);
    EXPECT_EQ(Split(g[1], "\\\\").size(), 6u);
    EXPECT_EQ(Split(g[2], "\\\\").size(), 10u);
    EXPECT_EQ(Split(g[3], "\\\\").size(), 10u);
    const std::vector<std::string> s = Split(g[4], "\\\\");
    ASSERT_EQ(s.size(), 19u) << g[4];
    // The language in use, then every shipped document as "?name:file".
    EXPECT_EQ(s[6], "English?English:lang_english.xml?\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87:"
                    "lang_simplified_chinese.xml?\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87:"
                    "lang_traditional_chinese.xml");
    EXPECT_EQ(s[7], "admin");
    EXPECT_EQ(s[8], ""); // the auto-login password stays on the recorder
    EXPECT_EQ(s[12], "");
    EXPECT_EQ(s[13], "2");
    // The empty item before the render type leaves two separators in a row.
    EXPECT_NE(g[4].find("\\\\\\\\2\\\\"), std::string::npos);
    // The count in the document says 1, yet both entries are listed. The space after the colon
    // stays empty although admin has a password.
    EXPECT_EQ(g[5], "admin:;op:;");
    EXPECT_EQ(AskText(7, "lang_english.xml").rfind("Start Up Configuration\\\\Auto Start\\\\", 0), 0u);
    EXPECT_EQ(AskText(7, "lang_none.xml"), "GetLanguageFail|");
    // A name that leads out of the language folder gets the same answer as an unknown one.
    EXPECT_EQ(AskText(7, "../system.xml"), "GetLanguageFail|");
    EXPECT_EQ(AskText(7, ""), "GetLanguageFail|");
}

TEST_F(Sys, DocumentsWithoutPasswordsAndDeviceControl)
{
    // Secrets under five attributes, some encrypted and some plain, as removal must not depend on
    // how the value is stored.
    WriteSystem("<Device><D000 DevType=\"0\" IP=\"1\" PWD=\"" + Enc("x") + "\"/></Device><Template Password=\"y\"/>"
                "<Notification><SMTP SMTPPWD=\"z\"/></Notification><System AutoPassword=\"w\"/>"
                "<User UserCount=\"1\"><User000 UID=\"admin\" PWD=\"v\"/></User>");
    MakeSys();
    // Changes the address first, so the document sent below is shown to be the current one and not
    // the one loaded at the start.
    EXPECT_EQ(AskText(13, "0&0&Cam&1.2.3.4&80&554&admin&"), "<echo>");
    const std::string doc = AskText(50, "");
    EXPECT_NE(doc.find("IP=\"1.2.3.4\""), std::string::npos) << doc;
    // Two words cover the five attributes, because SMTPPWD contains "PWD" and AutoPassword
    // contains "Password". Even the attribute names must be gone.
    for (const char *secret : {"PWD", "Password"})
        EXPECT_EQ(doc.find(secret), std::string::npos) << doc;
    EXPECT_EQ(AskText(51, ""), "<root/>");
    EXPECT_EQ(AskText(47, "Dev=0,Cmd=23,Value=5"), "<echo>");
    // There is no device 70 in the document. The command is still echoed, so the reply doesn't
    // tell whether a camera received it.
    EXPECT_EQ(AskText(47, "Dev=70,Cmd=23,Value=5"), "<echo>");
    EXPECT_EQ(AskText(48, "Dev=0"), "0"); // the fake keeps no list: the text after "=" unchanged
    EXPECT_EQ(AskText(49, "Dev=9"), "<echo>");
    EXPECT_EQ(AskText(8, ""), "Fail"); // no public address learnt yet
}
