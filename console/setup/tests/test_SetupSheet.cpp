// The set-up sheet with its system page and record folders, run modally and driven as a
// person would: range prompts that keep the sheet open and the file untouched, the keys OK
// writes (merged over a save made meanwhile), the language switch, the automatic-login
// check, the record folder list with injected disk serials, and bad configuration files.
#include "console/setup/CSetupPage_Sheet.h"
#include "console/shell/CConsoleAccount.h"
#include "console/setup/CSetupPage_System.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/CGFunc.h"
#include "global/shm/CShmSystem.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "setupcore/CSetupHost.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace SetupSheetTests
{
using namespace IOBoxDlgDriver;

// A temporary configuration folder with its own system.xml and environment object. The temporary
// instance is declared first: it is in force before the constructor body asks for the
// configuration folder, and it is destroyed last, after env.
struct Instance
{
    explicit Instance(const std::string &vl_sXml)
    {
        dir = QxInstance::ConfigDir();
        std::filesystem::create_directories(dir);
        // An empty text means no file at all, not an empty file; some tests write the file later
        // or put a directory in its place. The stream is a temporary, so the text is on disk when
        // the statement ends.
        if (!vl_sXml.empty())
            std::ofstream(File()) << vl_sXml;
        env = std::make_unique<CEnvObj>();
        // No service runs in these tests, so the block is asked for with true, where the preview
        // tests pass false and wait for the service.
        env->m_F_p_GetShmSystem(true);
    }
    std::string File() const { return dir + "/system.xml"; }
    // Loads the file anew on each call, so the answer is what was saved and not what the sheet
    // holds. A missing key gives "?" and a file that does not load gives "<unreadable>", which
    // keeps both apart from a key stored with an empty value.
    QString Attr(const char *vl_szNode, const char *vl_szKey) const
    {
        CXmlObj x;
        if (!x.m_F_b_LoadXMLFile(QString::fromStdString(File())))
            return QStringLiteral("<unreadable>");
        return x.m_F_s_GetValue(QString::fromLatin1(vl_szNode), QString::fromLatin1(vl_szKey), QStringLiteral("?"));
    }
    QxTest::TempInstance inst;
    std::string dir;
    std::unique_ptr<CEnvObj> env;
};

// Runs the sheet modally with a script run once it shows; returns its result.
int RunSheet(CEnvObj *pl_pEnv, std::function<void(CSetupPage_Sheet *)> vl_fnScript)
{
    // The script is registered first because the modal call returns only when the sheet closes.
    // The script must therefore end with a press that closes it. The result is 1 after OK and 2
    // after Cancel.
    WhenModal<CSetupPage_Sheet>(vl_fnScript);
    Guard guard;
    const int rc = CSetupPage_Sheet::s_F_n_RunModal(pl_pEnv, nullptr);
    EXPECT_FALSE(guard.fired) << "a modal window was left open";
    return rc;
}

// Clicks the second tab as a user would and checks that the page's window exists afterwards.
// Scripts call this before they touch a field, and it also decides what OK does: a page that was
// not visited is neither checked nor written.
CSetupPage_System *OpenSystemPage(CSetupPage_Sheet *pl_pSheet)
{
    QTabWidget *tab = pl_pSheet->GetTabControl();
    QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(1).center());
    CSetupPage_System *page = pl_pSheet->m_F_p_SystemPage();
    EXPECT_TRUE(page->m_F_b_IsWindow());
    return page;
}

// Goes through key events instead of setText, so the field reacts as it does to a person typing.
// The old text is selected and deleted first; otherwise "5" typed into a field holding "3" would
// join it.
void SetText(QLineEdit *pl_pEdit, const QString &vl_sText)
{
    pl_pEdit->selectAll();
    QTest::keyClick(pl_pEdit, Qt::Key_Delete);
    QTest::keyClicks(pl_pEdit, vl_sText);
}

// If the button opens a modal dialog, this returns only after that dialog has closed, so the
// script for the dialog has to be registered before the press.
void Press(QAbstractButton *pl_pButton)
{
    QTest::mouseClick(pl_pButton, Qt::LeftButton);
}

// The four numbers with limits are all within them (3 in 1 to 60, 12 from 10 up, 100 up to 99999,
// 20 in 10 to 999), so a prompt can come only from the field a case changes. The 45 keep-days
// value is one the list does not offer, and EventLogKeepDay is left out to show its default.
const char *const kStored =
    "<root><System AutoScanInterval=\"3\" KeepSpace=\"12\" KeepTime=\"100\" PeopleCountInterval=\"20\" RenderType=\"1\" "
    "SystemLogKeepDay=\"45\" Hide_when_Mini=\"1\" CurrentLanguage=\"lang_english.xml\"/>"
    "<Template Resolution=\"0\" Quality=\"50\"/></root>";

// Out-of-range numbers prompt, keep the sheet open and leave system.xml as it was.
TEST(SetupSheet, RangePromptsKeepTheSheetOpenAndTheFileUntouched)
{
    Instance in(kStored);
    // Compared as raw text, so a rewrite with equal values but another layout would fail too.
    const std::string before = QxTest::ReadFile(in.File());
    struct
    {
        // A pointer to the accessor lets each case name its field; it is called on the page once
        // the sheet is open.
        QLineEdit *(CSetupPage_System::*field)() const;
        const char *value;
        const char *text;
    } cases[] = {
        {&CSetupPage_System::m_F_p_ScanInterval, "0", "Please enter an integer between 1 and 60."},
        {&CSetupPage_System::m_F_p_ScanInterval, "61", "Please enter an integer between 1 and 60."},
        {&CSetupPage_System::m_F_p_KeepSpace, "9", "Please enter an integer between 10 and 99999999."},
        {&CSetupPage_System::m_F_p_KeepTime, "100000", "Please enter an integer between 0 and 99999."},
        {&CSetupPage_System::m_F_p_PeopleCount, "1000", "Please enter an integer between 10 and 999."},
        {&CSetupPage_System::m_F_p_KeepSpace, "ten", "Please enter an integer."},
    };
    // The values lie just past a limit: 0 and 61 around 1 to 60, 9 below 10, 100000 above 99999,
    // 1000 above 999. "ten" is no number and gets the text without a range. Each case opens a new
    // sheet, so a cancelled value does not reach the next case.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.value);
        // Made anew for each case and before the sheet runs, so the count below belongs to this
        // case alone.
        Boxes boxes;
        bool stayed = false;
        const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
            CSetupPage_System *page = OpenSystemPage(sheet);
            SetText((page->*c.field)(), QString::fromLatin1(c.value));
            Press(sheet->m_F_p_OK());
            // Read between the two presses, because Cancel closes the sheet and would hide whether
            // OK had left it open.
            stayed = sheet->isVisible();
            Press(sheet->m_F_p_Cancel());
        });
        EXPECT_EQ(rc, 2);
        EXPECT_TRUE(stayed);
        // A fatal check, since the next line reads the first element.
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(QxTest::ReadFile(in.File()), before);
    }
}

// OK writes the page's keys into the file as it stands then: a save made meanwhile by
// another program survives, a stored template with Resolution 0 is untouched, a keep-days
// value outside the list stays as stored, and the hidden check box carries its value.
TEST(SetupSheet, OkWritesTheKeysOverAMeanwhileSave)
{
    Instance in(kStored);
    const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        EXPECT_EQ(sheet->GetTabControl()->count(), 8);
        CSetupPage_System *page = OpenSystemPage(sheet);
        // The stored RenderType 1 shows as "Direct Draw". One step down gives "Direct 3D", which
        // is saved as 2.
        EXPECT_EQ(page->m_F_p_RenderType()->currentText(), QStringLiteral("Direct Draw"));
        // Combo 0 is the system log: 45 is not on offer, so nothing is selected and the save must
        // leave 45 alone. Combo 1 is the event log: with no stored key it shows 30, and that 30 is
        // written.
        EXPECT_EQ(page->m_F_p_LogCombo(0)->currentIndex(), -1);
        EXPECT_EQ(page->m_F_p_LogCombo(1)->currentText(), QStringLiteral("30"));
        // The box is hidden yet loaded, because the save takes the value from it. If it were not
        // filled from the file, OK would turn the stored 1 into 0.
        EXPECT_TRUE(page->m_F_p_HideWhenMini()->isChecked());
        EXPECT_TRUE(page->m_F_p_HideWhenMini()->isHidden());
        EXPECT_EQ(page->m_F_p_ScanInterval()->text(), QStringLiteral("3"));
        SetText(page->m_F_p_ScanInterval(), QStringLiteral("5"));
        SetText(page->m_F_p_KeepSpace(), QStringLiteral("20"));
        SetText(page->m_F_p_HostName(), QStringLiteral("nvr-7"));
        page->m_F_p_RenderType()->setFocus();
        QTest::keyClick(page->m_F_p_RenderType(), Qt::Key_Down);
        EXPECT_EQ(page->m_F_p_RenderType()->currentText(), QStringLiteral("Direct 3D"));
        // Another program saves while the sheet is open.
        std::ofstream(in.File()) << "<root><System AutoScanInterval=\"3\" KeepSpace=\"12\" KeepTime=\"100\" "
                                    "PeopleCountInterval=\"20\" RenderType=\"1\" SystemLogKeepDay=\"45\" "
                                    "Hide_when_Mini=\"1\" CurrentLanguage=\"lang_english.xml\" WebKey=\"w\"/>"
                                    "<Template Resolution=\"0\" Quality=\"50\"/><Web Saved=\"1\"/></root>";
        Press(sheet->m_F_p_OK());
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(in.Attr("/root/System", "AutoScanInterval"), QStringLiteral("5"));
    EXPECT_EQ(in.Attr("/root/System", "KeepSpace"), QStringLiteral("20"));
    EXPECT_EQ(in.Attr("/root/System", "RenderType"), QStringLiteral("2"));
    EXPECT_EQ(in.Attr("/root/System", "HostName"), QStringLiteral("nvr-7"));
    EXPECT_EQ(in.Attr("/root/System", "SystemLogKeepDay"), QStringLiteral("45"));
    EXPECT_EQ(in.Attr("/root/System", "EventLogKeepDay"), QStringLiteral("30"));
    EXPECT_EQ(in.Attr("/root/System", "Hide_when_Mini"), QStringLiteral("1"));
    // The key was in neither version of the file; a visited page writes it all the same, as 0.
    EXPECT_EQ(in.Attr("/root/System", "UseQORV"), QStringLiteral("0"));
    EXPECT_EQ(in.Attr("/root/System", "WebKey"), QStringLiteral("w"));
    EXPECT_EQ(in.Attr("/root/Web", "Saved"), QStringLiteral("1"));
    EXPECT_EQ(in.Attr("/root/Template", "Quality"), QStringLiteral("50"));
    // The template defaults are filled in only when the Template element is missing. Here it
    // exists, so Quality stays 50 and no FPS key appears.
    EXPECT_EQ(in.Attr("/root/Template", "FPS"), QStringLiteral("?"));
}

// A sheet whose system page was never shown writes only the template defaults; the stored
// system keys stay even where the page would refuse them.
TEST(SetupSheet, UnvisitedPagesKeepTheirValuesAndTemplateDefaultsFillAMissingTemplate)
{
    // Both numbers are outside the page's limits (0 is below 1, 9 is below 10). OK still succeeds,
    // which shows that the range check runs only for a visited page.
    Instance in("<root><System AutoScanInterval=\"0\" KeepSpace=\"9\"/></root>");
    const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) { Press(sheet->m_F_p_OK()); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(in.Attr("/root/System", "AutoScanInterval"), QStringLiteral("0"));
    EXPECT_EQ(in.Attr("/root/System", "KeepSpace"), QStringLiteral("9"));
    EXPECT_EQ(in.Attr("/root/Template", "Resolution"), QStringLiteral("0"));
    EXPECT_EQ(in.Attr("/root/Template", "Quality"), QStringLiteral("75"));
    EXPECT_EQ(in.Attr("/root/Template", "Account"), QStringLiteral("admin"));
    // Attr would give "?" for a missing key, so this requires the key to be there with an empty
    // value.
    EXPECT_EQ(in.Attr("/root/Template", "Password"), QString());
}

// A program folder of the test's own with language documents.
struct ProgramDir
{
    ProgramDir()
    {
        // The text is copied because a later setenv may invalidate the pointer from getenv. The
        // flag tells a variable that was not set from one set to an empty text, so the destructor
        // can put back either state.
        const char *old = std::getenv("QX_PROGRAM_DIR");
        hadOld = old != nullptr;
        if (old)
            oldValue = old;
        // The process id keeps test programs that run at the same time out of each other's folder.
        root = std::filesystem::temp_directory_path() / ("setup-prog-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "language");
        auto lang = [&](const char *vl_szFile, const std::string &vl_sBody) {
            std::ofstream(root / "language" / vl_szFile) << vl_sBody;
        };
        // Two documents are complete. Of the other two, one is cut off in the middle of a tag and
        // one has no LanguageName; the language list must leave both out.
        lang("lang_english.xml", "<root><LanguageName str=\"English\"/><Camera str=\"Camera-EN\"/>"
                                 "<System_Setting str=\"Setup-EN\"/></root>");
        lang("lang_second.xml", "<root><LanguageName str=\"Second\"/><Camera str=\"Kamera\"/>"
                                "<System_Setting str=\"Einrichtung\"/></root>");
        lang("broken.xml", "<root><LanguageName str=\"Broken\"");
        lang("noname.xml", "<root><Camera str=\"X\"/></root>");
        // The variable is changed first and the instance reset after it, so that the next look-up
        // of the program folder sees the new value.
        setenv("QX_PROGRAM_DIR", root.c_str(), 1);
        QxInstance::Reset();
    }
    // Restores the environment before the folder goes. The error_code form of remove_all is used
    // because an exception leaving a destructor would end the program.
    ~ProgramDir()
    {
        if (hadOld)
            setenv("QX_PROGRAM_DIR", oldValue.c_str(), 1);
        else
            unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
    bool hadOld = false;
    std::string oldValue;
};

// Asks the environment object, so it shows the language in force outside the sheet as well. A text
// that is not found comes back as "-".
QString Lookup(CEnvObj *pl_pEnv, const char *vl_szKey)
{
    QString s;
    pl_pEnv->m_F_n_LoadString(QString::fromLatin1(vl_szKey), s, QStringLiteral("-"));
    return s;
}

TEST(SetupSheet, LanguageSwitchRelabelsAtOnceCancelRestoresOkStores)
{
    // Declared before the instance, so the environment object is created with these language
    // documents in place and is gone before they are removed.
    ProgramDir prog;
    Instance in("<root><System CurrentLanguage=\"lang_english.xml\"/></root>");
    CEnvObj *env = in.env.get();
    EXPECT_EQ(Lookup(env, "Camera"), QStringLiteral("Camera-EN"));
    // Cancel goes first because both runs share one environment object. If Cancel did not bring
    // English back, the second run would fail at its first label check.
    for (bool ok : {false, true})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QString before, after, caption;
        QStringList offered;
        const int rc = RunSheet(env, [&](CSetupPage_Sheet *sheet) {
            before = sheet->GetTabControl()->tabText(0);
            CSetupPage_System *page = OpenSystemPage(sheet);
            QComboBox *combo = page->m_F_p_Language();
            for (int i = 0; i < combo->count(); ++i)
                offered << combo->itemText(i);
            EXPECT_EQ(combo->currentText(), QStringLiteral("English"));
            combo->setFocus();
            // One step down selects "Second". The tab label and the title are read before a button
            // is pressed, so they show that the change applies at once and does not wait for OK.
            QTest::keyClick(combo, Qt::Key_Down);
            after = sheet->GetTabControl()->tabText(0);
            caption = sheet->windowTitle();
            Press(ok ? sheet->m_F_p_OK() : sheet->m_F_p_Cancel());
        });
        EXPECT_EQ(rc, ok ? 1 : 2);
        EXPECT_EQ(offered, (QStringList{QStringLiteral("English"), QStringLiteral("Second")}));
        EXPECT_EQ(before, QStringLiteral("Camera-EN"));
        EXPECT_EQ(after, QStringLiteral("Kamera"));
        EXPECT_EQ(caption, QStringLiteral("Einrichtung"));
        // After the sheet has closed, Cancel must have put the earlier texts back in the
        // environment as well, not just in the file.
        EXPECT_EQ(Lookup(env, "Camera"), ok ? QStringLiteral("Kamera") : QStringLiteral("Camera-EN"));
        EXPECT_EQ(in.Attr("/root/System", "CurrentLanguage"),
                  ok ? QStringLiteral("lang_second.xml") : QStringLiteral("lang_english.xml"));
    }
    // A stored name that is not a plain file name, or differs in case, selects nothing and
    // is kept as stored.
    for (const char *stored : {"../x.xml", "../language/lang_english.xml", "LANG_ENGLISH.XML"})
    {
        SCOPED_TRACE(stored);
        // The file is replaced between runs and the same environment object is kept, since the
        // sheet reads the stored name when it opens. The second name leads to a document that
        // exists, yet it must not count as a match because it contains a path.
        std::ofstream(in.File()) << "<root><System CurrentLanguage=\"" << stored << "\"/></root>";
        // Starts at 0, so the expected -1 can only come from the combo box.
        int selected = 0;
        const int rc = RunSheet(env, [&](CSetupPage_Sheet *sheet) {
            selected = OpenSystemPage(sheet)->m_F_p_Language()->currentIndex();
            Press(sheet->m_F_p_OK());
        });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(selected, -1);
        EXPECT_EQ(in.Attr("/root/System", "CurrentLanguage"), QString::fromLatin1(stored));
    }
}

// Automatic login must name a stored user exactly, with that user's password; with no
// users, only the first-run account that the console accepts.
TEST(SetupSheet, AutoLoginMustMatchAUser)
{
    // With users, "Admin" fails on the case of the name and "PW1" on the case of the password;
    // "admin" with "pw1" passes. "Admin" with "x" is saved because automatic login is off and
    // nothing is checked. Without users, "first" matches the first-run account set below and
    // "other" does not.
    struct
    {
        bool withUsers;
        const char *uid, *pwd;
        bool autoLogin;
        bool saved;
    } cases[] = {
        {true, "Admin", "pw1", true, false}, {true, "admin", "PW1", true, false}, {true, "admin", "pw1", true, true},
        {true, "Admin", "x", false, true},   {false, "admin", "first", true, true}, {false, "admin", "other", true, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.uid) + "/" + c.pwd + (c.withUsers ? " with users" : " without users"));
        // The cipher's key belongs to the instance, so the stored password is made inside it.
        Instance in("");
        // The installation's first-run account, as the console's login reads it.
        ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), QStringLiteral("first")), 0);
        const std::string users = "<User UserCount=\"1\"><User000 UID=\"admin\" PWD=\"" +
                                  CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("pw1")).toStdString() + "\"/></User>";
        // Without users the User element is left out altogether, which is the state in which the
        // first-run account counts.
        std::ofstream(in.File()) << "<root><System AutoLogin=\"0\"/>" << (c.withUsers ? users : std::string()) << "</root>";
        const std::string before = QxTest::ReadFile(in.File());
        Boxes boxes;
        const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
            CSetupPage_System *page = OpenSystemPage(sheet);
            QCheckBox *autoLogin = page->m_F_p_Check(4);
            // Clicked only when the state differs, because a click toggles. The point lies 4
            // pixels from the left edge, on the box itself; the middle of a wide check box can lie
            // beyond its label, where a click has no effect.
            if (autoLogin->isChecked() != c.autoLogin)
                QTest::mouseClick(autoLogin, Qt::LeftButton, {}, QPoint(4, autoLogin->height() / 2));
            SetText(page->m_F_p_Account(), QString::fromLatin1(c.uid));
            SetText(page->m_F_p_Password(), QString::fromLatin1(c.pwd));
            Press(sheet->m_F_p_OK());
            // A refused save leaves the sheet open, and without this press the modal call would
            // not return.
            if (sheet->isVisible())
                Press(sheet->m_F_p_Cancel());
        });
        EXPECT_EQ(rc, c.saved ? 1 : 2);
        if (c.saved)
        {
            EXPECT_TRUE(boxes.seen.empty());
            EXPECT_EQ(in.Attr("/root/System", "AutoUserID"), QString::fromLatin1(c.uid));
            // The password is stored encrypted, so it is decrypted before the comparison.
            EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(in.Attr("/root/System", "AutoPassword")), QString::fromLatin1(c.pwd));
            EXPECT_EQ(in.Attr("/root/System", "AutoLogin"), c.autoLogin ? QStringLiteral("1") : QStringLiteral("0"));
        }
        else
        {
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Please Check AutoLogin UID and PWD"));
            EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Auto Login"));
            // A refused login must leave the whole file as it was, not only the login keys.
            EXPECT_EQ(QxTest::ReadFile(in.File()), before);
        }
    }
}

// Free MB of a folder as statvfs gives it.
uint64_t StatvfsMB(const std::string &vl_sPath)
{
    struct statvfs v{};
    // A folder that cannot be queried counts as having no free space.
    if (statvfs(vl_sPath.c_str(), &v) != 0)
        return 0;
    // Uses the blocks open to ordinary users, not those kept for root. The casts make the product
    // 64 bits wide, and the shift turns bytes into MB: 262144 blocks of 4096 bytes give 1024.
    return (uint64_t(v.f_bavail) * uint64_t(v.f_frsize)) >> 20;
}

// Takes the part of the size column before the first space, so a cell that begins "1234 " gives
// 1234. The text "NULL" is no number and gives 0.
uint64_t RowMB(CListCtrlEx *pl_pList, int vl_nRow)
{
    return pl_pList->GetItemText(vl_nRow, 1).section(QLatin1Char(' '), 0, 0).toULongLong();
}

// Disk serials are injected per folder; the folder picker is the real dialog.
TEST(SetupSheet, RecordFoldersOneFolderPerDisk)
{
    Instance in("");
    const std::string base = in.inst.Path("rec");
    std::map<QString, QString> serial;
    for (const char *name : {"a", "b", "c", "d", "n1", "n2"})
        std::filesystem::create_directories(base + "/" + name);
    auto path = [&](const char *n) { return QString::fromStdString(base + "/" + n); };
    // Folders a and b share disk S1, c is on S2 and d on S3. n1 and n2 get no serial, which stands
    // for a disk that cannot be identified.
    serial[path("a")] = QStringLiteral("S1");
    serial[path("b")] = QStringLiteral("S1");
    serial[path("c")] = QStringLiteral("S2");
    serial[path("d")] = QStringLiteral("S3");
    // The serial look-up is a static member shared by the whole process, so the old one is kept
    // for later tests.
    const auto oldSerial = CSetupPage_System::vs_fnDiskSerial;
    // The map is captured by reference and is local to this test, so the look-up must not stay in
    // place after the test ends.
    CSetupPage_System::vs_fnDiskSerial = [&serial](const QString &p) {
        auto it = serial.find(p);
        return it == serial.end() ? QString() : it->second;
    };
    // The stored order is n1, a, n2, c and an empty path. The page is expected to show the folders
    // with a known disk first, then the others, each group in stored order: a, c, n1, n2, empty.
    std::ofstream(in.File()) << "<root><RecordPath Count=\"5\" Path0=\"" << base << "/n1\" Path1=\"" << base
                             << "/a\" Path2=\"" << base << "/n2\" Path3=\"" << base << "/c\" Path4=\"\"/></root>";
    // Prepares the answer for the next folder dialog and so is called before each press of Add.
    // The folder is captured by value because the inner script runs after this call has returned.
    auto pick = [](const QString &vl_sFolder) {
        WhenModal<QFileDialog>([vl_sFolder](QFileDialog *dlg) {
            QxTest::ChooseInFileDialog(dlg, vl_sFolder);
        });
    };
    QStringList loaded, afterAdd;
    size_t refusedBoxes = 0;
    uint64_t lo = 0, hi = 0, shown = 0;
    const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_System *page = OpenSystemPage(sheet);
        CListCtrlEx *list = page->m_F_p_PathList();
        // Free space is measured before and after the row is read, which gives the displayed
        // figure a range to be judged against.
        lo = StatvfsMB(base + "/a");
        for (int i = 0; i < list->GetItemCount(); ++i)
            loaded << list->GetItemText(i, 0) + QLatin1Char('|') + list->GetItemText(i, 1);
        shown = RowMB(list, 0);
        hi = StatvfsMB(base + "/a");
        {
            // A separate collector for this one add: b is on S1, which a already uses, so one
            // message is expected and no row.
            Boxes boxes;
            pick(path("b"));
            Press(page->m_F_p_PathButton(0));
            boxes.Await(1, 5000);
            refusedBoxes = boxes.seen.size();
        }
        // S3 is not in the list yet, so d is accepted and the rows become a, c, n1, n2, empty, d.
        pick(path("d"));
        Press(page->m_F_p_PathButton(0));
        // Delete the first row, then move the last row up once.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
        // With a gone the rows are c, n1, n2, empty, d.
        Press(page->m_F_p_PathButton(1));
        // Counted again after the deletion; the last index is now 4, which is d. visualItemRect
        // gives viewport coordinates, so the click is sent to the viewport and not to the list
        // widget.
        const int last = list->GetItemCount() - 1;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(last)).center());
        Press(page->m_F_p_PathButton(2));
        for (int i = 0; i < list->GetItemCount(); ++i)
            afterAdd << list->GetItemText(i, 0);
        Press(sheet->m_F_p_OK());
    });
    // Put back before the first fatal check, which could otherwise leave the test with the look-up
    // still pointing at the local map.
    CSetupPage_System::vs_fnDiskSerial = oldSerial;
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(loaded.size(), 5);
    EXPECT_TRUE(loaded[0].startsWith(path("a") + QStringLiteral("|"))) << loaded[0].toStdString();
    EXPECT_TRUE(loaded[1].startsWith(path("c") + QStringLiteral("|"))) << loaded[1].toStdString();
    EXPECT_EQ(loaded[2], path("n1") + QStringLiteral("|NULL"));
    EXPECT_EQ(loaded[3], path("n2") + QStringLiteral("|NULL"));
    EXPECT_EQ(loaded[4], QStringLiteral("|NULL"));
    // The page read the figure when it opened, a moment before: other programs on the disk
    // move it meanwhile, so it is judged with some room.
    const uint64_t room = 256;
    // The room is added to the displayed figure and not taken from the measured one: the values
    // are unsigned, and with under 256 MB free the subtraction would wrap to a huge number.
    EXPECT_GE(shown + room, std::min(lo, hi));
    EXPECT_LE(shown, std::max(lo, hi) + room);
    EXPECT_EQ(refusedBoxes, 1u) << "a second folder on disk S1";
    // a deleted; d added at the end and moved up above the empty row.
    EXPECT_EQ(afterAdd, (QStringList{path("c"), path("n1"), path("n2"), path("d"), QString()}));
    // The empty row is counted too, so moving d above it gives d number 3 and leaves number 4
    // empty.
    EXPECT_EQ(in.Attr("/root/RecordPath", "Count"), QStringLiteral("5"));
    EXPECT_EQ(in.Attr("/root/RecordPath", "Path0"), path("c"));
    EXPECT_EQ(in.Attr("/root/RecordPath", "Path1"), path("n1"));
    EXPECT_EQ(in.Attr("/root/RecordPath", "Path2"), path("n2"));
    EXPECT_EQ(in.Attr("/root/RecordPath", "Path3"), path("d"));
}

// The real disk check over a sysfs tree of the test's own: the record disk is a virtio disk,
// whose serial sits beside the disk (no device/serial, no SCSI page). A second folder on it is
// refused; the first loads with its free space.
TEST(SetupSheet, SecondFolderOnAVirtioRecordDiskIsRefused)
{
    Instance in("");
    const std::string base = in.inst.Path("rec");
    std::filesystem::create_directories(base + "/a");
    std::filesystem::create_directories(base + "/b");
    struct stat st{};
    // The real device number of the folder names the link in the test's tree. Both record folders
    // lie below base, so they lead to the same disk.
    ASSERT_EQ(::stat(base.c_str(), &st), 0);
    const std::string sys = in.inst.Path("sys");
    // The serial lies in vda while the link points at the partition vda1, so the look-up has to
    // step from the partition up to its disk.
    const std::string disk = sys + "/devices/pci0000:00/0000:00:04.0/virtio2/block/vda";
    std::filesystem::create_directories(disk + "/vda1");
    std::filesystem::create_directories(sys + "/dev/block");
    std::ofstream(disk + "/serial") << "VIRTIO-REC-1\n";
    std::ofstream(disk + "/removable") << "0\n";
    std::ofstream(disk + "/vda1/partition") << "1\n";
    std::filesystem::create_symlink(disk + "/vda1", sys + "/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                                        std::to_string(minor(st.st_dev)));
    // Set before the first serial look-up, and it holds for the whole process until it is taken
    // back below.
    CSetupHost::s_S_SetSysRoot(QString::fromStdString(sys));
    // Asks the look-up directly first, so a mistake in the tree shows up here and not as a
    // puzzling result of the page.
    EXPECT_EQ(CSetupHost::s_F_s_DiskSerial(QString::fromStdString(base + "/a")), QStringLiteral("VIRTIO-REC-1"));
    std::ofstream(in.File()) << "<root><RecordPath Count=\"1\" Path0=\"" << base << "/a\"/></root>";
    const QString second = QString::fromStdString(base + "/b");
    size_t refused = 0;
    QStringList rows;
    const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_System *page = OpenSystemPage(sheet);
        CListCtrlEx *list = page->m_F_p_PathList();
        for (int i = 0; i < list->GetItemCount(); ++i)
            rows << list->GetItemText(i, 1);
        {
            // Folder b is chosen in the real dialog. Its serial equals that of a, so the page has
            // to answer with one message.
            Boxes boxes;
            WhenModal<QFileDialog>([second](QFileDialog *dlg) {
                QxTest::ChooseInFileDialog(dlg, second);
            });
            Press(page->m_F_p_PathButton(0));
            boxes.Await(1, 5000);
            refused = boxes.seen.size();
        }
        Press(sheet->m_F_p_Cancel());
    });
    // Taken back before the fatal check on the rows, which can leave the test early.
    CSetupHost::s_S_SetSysRoot(QString());
    EXPECT_EQ(rc, 2) << "cancelled";
    ASSERT_EQ(rows.size(), 1);
    // "NULL" is what the list shows for a disk it cannot identify, so another text means the
    // serial was found and the size filled in.
    EXPECT_NE(rows[0], QStringLiteral("NULL")) << "the folder's disk is known";
    EXPECT_EQ(refused, 1u) << "a second folder on the virtio record disk";
}

// Bad configuration: a huge RecordPath Count, a malformed system.xml and a system.xml that
// cannot be replaced. A message where saving fails, nothing lost, no crash.
TEST(SetupSheet, BadConfigurationIsKeptAndReported)
{
    {
        SCOPED_TRACE("huge Count");
        // Two paths are stored under a Count of two thousand million, with a gap between Path0 and
        // Path7. The page must list the paths that exist and not make a row for each number up to
        // Count.
        Instance in("<root><RecordPath Count=\"2000000000\" Path0=\"/nonexistent/rec\" Path7=\"/x\"/></root>");
        int rows = -1;
        const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
            rows = OpenSystemPage(sheet)->m_F_p_PathList()->GetItemCount();
            Press(sheet->m_F_p_OK());
        });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(in.Attr("/root/RecordPath", "Count"), QStringLiteral("2"));
        EXPECT_EQ(in.Attr("/root/RecordPath", "Path0"), QStringLiteral("/nonexistent/rec"));
        // Saving numbers the rows without gaps, so the path stored as Path7 becomes Path1 and
        // Count becomes 2. The first path is kept although its folder does not exist.
        EXPECT_EQ(in.Attr("/root/RecordPath", "Path1"), QStringLiteral("/x"));
    }
    {
        SCOPED_TRACE("malformed system.xml");
        // The text breaks off inside a tag, so it cannot be loaded as XML.
        const std::string bad = "<root><System KeepSpace=\"50\"";
        Instance in(bad);
        const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
            // The page is visited and changed so that the new file has a value to look for.
            SetText(OpenSystemPage(sheet)->m_F_p_HostName(), QStringLiteral("after"));
            Press(sheet->m_F_p_OK());
        });
        EXPECT_EQ(rc, 1);
        const QStringList aside = QDir(QString::fromStdString(in.dir)).entryList({QStringLiteral("system.xml.bad-*")});
        ASSERT_EQ(aside.size(), 1);
        // The unreadable file is moved aside unchanged under a name beginning "system.xml.bad-",
        // and OK then writes a new system.xml in its place.
        EXPECT_EQ(QxTest::ReadFile(in.dir + "/" + aside[0].toStdString()), bad);
        EXPECT_EQ(in.Attr("/root/System", "HostName"), QStringLiteral("after"));
    }
    {
        SCOPED_TRACE("system.xml cannot be written");
        Instance in("");
        // A directory that is not empty takes the place of system.xml, so the file can be neither
        // opened for writing nor replaced by a rename. Unlike file permissions, this also holds
        // when the tests run as root.
        std::filesystem::create_directories(in.File() + "/keep");
        Boxes boxes;
        bool stayed = false;
        const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
            // No page is visited, but OK still has the template defaults to write, so the save is
            // attempted and fails.
            Press(sheet->m_F_p_OK());
            stayed = sheet->isVisible();
            Press(sheet->m_F_p_Cancel());
        });
        EXPECT_EQ(rc, 2);
        EXPECT_TRUE(stayed);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("The settings could not be saved."));
        // The failed save must not clear the obstacle out of its way.
        EXPECT_TRUE(std::filesystem::is_directory(in.File() + "/keep"));
    }
}
}

namespace SetupSheetTests
{
// The QORV group shows only while the installation names a registration server and page;
// hidden, a save writes UseQORV 0. Its test runs behind the wait dialog and reports the result.
TEST(SetupSheet, QorvGroupFollowsTheInstallationAndItsTestReports)
{
    for (bool configured : {true, false})
    {
        SCOPED_TRACE(configured ? "configured" : "no server");
        // UseQORV is stored as 1 in both runs, so the 0 expected without a server can only come
        // from the save.
        Instance in("<root><System UseQORV=\"1\"/></root>");
        if (!configured)
        {
            // Blanks the server name of this instance alone. The size of one char16_t covers just
            // the terminator of the empty text.
            ASSERT_EQ(CSFunc::s_F_RegWrite(QString::fromLatin1(CGFunc::vs_szSettingsKey), CSFunc::REG_SZ,
                                           QStringLiteral("ServerHost"), u"", sizeof(char16_t)),
                      0);
        }
        Boxes boxes;
        bool shown = false, checked = false, testEnabled = false, waited = false;
        const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
            CSetupPage_System *page = OpenSystemPage(sheet);
            shown = page->m_F_p_QorvGroup()->isVisible();
            checked = page->m_F_p_UseQorv()->isChecked();
            testEnabled = page->m_F_p_QorvTest()->isEnabled();
            // The button is pressed only when the group shows. In the other run no wait dialog
            // would appear, and a script registered for it would be left over.
            if (shown)
            {
                // The script only notes that the dialog appeared and does not close it; the dialog
                // has to end by itself when the test finishes, or RunSheet would report a window
                // left open.
                WhenModal<CDlg_WaitForFinish>([&waited](CDlg_WaitForFinish *) { waited = true; });
                Press(page->m_F_p_QorvTest());
            }
            Press(sheet->m_F_p_OK());
        });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(shown, configured);
        if (configured)
        {
            EXPECT_TRUE(checked);
            EXPECT_TRUE(testEnabled);
            EXPECT_TRUE(waited);
            // This instance has no id and no public address: the test fails.
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("QORV"));
            EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Test Fail"));
        }
        EXPECT_EQ(in.Attr("/root/System", "UseQORV"), configured ? QStringLiteral("1") : QStringLiteral("0"));
    }
}
}
