// The user table, the first-run account and the system block's user fields.
#include "base/xml/CXmlObj.h"
#include "console/shell/CConsoleAccount.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/stDef_SystemInfo.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace ConsoleAccountTests
{
    // Runs CConsoleAccount's static functions against user tables built in memory. Doc turns a
    // list of User values into parsed XML, with passwords encrypted through Enc, and the fixture
    // supplies a temporary instance and a zeroed system block. Match only judges a name and
    // password against the table or the first-run password. WriteUser, CheckLogin and Logout
    // change the user fields of the system block, which the tests read back through the accessors
    // or as raw bytes. Since CheckLogin reacts to the name already in the block, the tests reset
    // or rewrite that name before a new login attempt.
    QString Enc(const QString &s) { return CWinAES_QX::s_F_sz_Encrypt(s); }

    struct User
    {
        QString uid, pwd, privilege, preview;
        int disabled = 0;
    };

    // The values go into the XML unescaped, so test texts must not contain quotes, ampersands or
    // angle brackets. A failed parse is reported, but the document is still returned.
    std::unique_ptr<CXmlObj> Doc(const std::vector<User> &users, const QString &system = QString())
    {
        QString xml = QStringLiteral("<root>") + system + QStringLiteral("<User UserCount=\"%1\">").arg(users.size());
        int i = 0;
        // Entries are numbered from zero with three digits: two users give UserCount 2 with
        // User000 and User001. An empty password is stored as empty text instead of being
        // encrypted. The four texts are filled in by one arg call, so a percent sign in one of
        // them cannot catch the next.
        for (const User &u : users)
            xml += QStringLiteral("<User%1 UID=\"%2\" PWD=\"%3\" Privilege=\"%4\" Preview=\"%5\" DisableUser=\"%6\"/>")
                       .arg(i++, 3, 10, QLatin1Char('0'))
                       .arg(u.uid, u.pwd.isEmpty() ? QString() : Enc(u.pwd), u.privilege, u.preview)
                       .arg(u.disabled);
        xml += QStringLiteral("</User></root>");
        auto doc = std::make_unique<CXmlObj>();
        EXPECT_TRUE(doc->m_F_b_LoadXML(xml));
        return doc;
    }

    class ConsoleAccount : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        std::unique_ptr<stDef_SystemInfo> sys = std::make_unique<stDef_SystemInfo>();
        // Clears the block byte by byte, so the user name starts out empty. The cast to void
        // pointer keeps the compiler from warning about memset on a class type.
        void SetUp() override { std::memset(static_cast<void *>(sys.get()), 0, sizeof(stDef_SystemInfo)); }
    };
}

using namespace ConsoleAccountTests;

TEST_F(ConsoleAccount, FirstRunAccountNeedsItsInstallationPassword)
{
    auto empty = Doc({});
    // Unset: not even an empty password lets the account in.
    EXPECT_EQ(CConsoleAccount::s_F_n_Match(empty.get(), "admin", ""), CConsoleAccount::vs_nNoMatch);
    // There is no built-in default password either.
    EXPECT_EQ(CConsoleAccount::s_F_n_Match(empty.get(), "admin", "admin"), CConsoleAccount::vs_nNoMatch);
    // An assertion, because the matches below mean nothing if the password was not stored.
    ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), "s3cret"), 0);
    // Stored as ciphertext, never in clear.
    EXPECT_FALSE(CConsoleAccount::s_F_s_FirstRunCipher().isEmpty());
    EXPECT_NE(CConsoleAccount::s_F_s_FirstRunCipher(), "s3cret");
    const std::string reg = QxTest::ReadFile(inst.Path("appdata/QX_Data/QX_Registry.ini"));
    EXPECT_EQ(reg.find("s3cret"), std::string::npos);
    EXPECT_EQ(CConsoleAccount::s_F_n_Match(empty.get(), "admin", "s3cret"), CConsoleAccount::vs_nFirstRun);
    // One character short: a prefix of the password is not enough. The next line shows that the
    // name is case-sensitive.
    EXPECT_EQ(CConsoleAccount::s_F_n_Match(empty.get(), "admin", "s3cre"), CConsoleAccount::vs_nNoMatch);
    EXPECT_EQ(CConsoleAccount::s_F_n_Match(empty.get(), "Admin", "s3cret"), CConsoleAccount::vs_nNoMatch);
    // With users configured the account is gone.
    auto one = Doc({{"op", "pw", "1111111111111", QString(64, u'1')}});
    EXPECT_EQ(CConsoleAccount::s_F_n_Match(one.get(), "admin", "s3cret"), CConsoleAccount::vs_nNoMatch);
    // An emptied password removes it again.
    ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), QString()), 0);
    // Uses the empty table again, so the refusal comes from the removed password and not from
    // configured users.
    EXPECT_EQ(CConsoleAccount::s_F_n_Match(empty.get(), "admin", "s3cret"), CConsoleAccount::vs_nNoMatch);
}

// A result of 0 or more is the index of the matching table entry: alice is 0, dave 3, frank 6.
// Negative results are refusals: -2 for a wrong name or password, -3 for a missing console right,
// -4 for a disabled user. The console right is character 1 of the privilege, counted from 0, so
// dave's "110" has it and erin's "1" ends before it. Bob with a wrong password gets -2 rather than
// -3, so the password is judged before the right. Logout is refused even with its correct
// password.
TEST_F(ConsoleAccount, DialogDecisions)
{
    auto doc = Doc({
        {"alice", "pa", "1111111111111", QString(64, u'1')},
        {"bob", "pb", "1011111111111", QString(64, u'1')},      // no console right
        {"carol", "pc", "1111111111111", QString(64, u'1'), 1}, // disabled
        {"dave", "pd", "110", "1"},                             // short privilege with the console right
        {"erin", "pe", "1", "1"},                               // too short: no right at all
        {"Logout", "pl", "1111111111111", QString(64, u'1')},
        {"frank", "", "1111111111111", QString(64, u'1')},      // empty password
    });
    const struct
    {
        const char *user, *pwd;
        int want;
    } cases[] = {
        {"alice", "pa", 0},  {"alice", "pb", -2}, {"Alice", "pa", -2}, {"bob", "pb", -3}, {"bob", "xx", -2},
        {"carol", "pc", -4}, {"dave", "pd", 3},   {"erin", "pe", -3},  {"Logout", "pl", -2},
        {"frank", "", 6},    {"frank", "x", -2},  {"", "", -2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CConsoleAccount::s_F_n_Match(doc.get(), c.user, c.pwd), c.want) << c.user << "/" << c.pwd;
}

TEST_F(ConsoleAccount, FieldsAreBoundedAndZeroFilled)
{
    // A non-zero fill makes both kinds of error visible: a field byte left unwritten and a byte
    // written outside the fields.
    std::memset(static_cast<void *>(sys.get()), 0x55, sizeof(stDef_SystemInfo));
    const QString longName(200, u'n');
    CConsoleAccount::s_S_WriteUser(sys.get(), longName, "101", QString(100, u'1'));
    // 200 characters are cut to 63, which leaves room for the terminator.
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys.get()), QString(63, u'n'));
    EXPECT_EQ(CConsoleAccount::s_F_s_Privilege(sys.get()), "101");
    EXPECT_EQ(CConsoleAccount::s_F_s_Preview(sys.get()), QString(64, u'1'));
    // Every byte of the three fields is written, nothing beyond them.
    const auto *b = reinterpret_cast<const unsigned char *>(sys.get());
    EXPECT_EQ(b[457], 0x55);
    // Characters take two bytes, so 63 of them fill 126 bytes and the terminator starts at 458 +
    // 126 = 584.
    EXPECT_EQ(b[458 + 126], 0);
    EXPECT_EQ(b[586 + 6], 0); // the privilege's rest is zero
    // The terminator position of a full privilege: 586 + 13 * 2 = 612.
    EXPECT_EQ(b[612], 0);
    EXPECT_EQ(b[742], 0);
    EXPECT_EQ(b[745], 0x55);
    EXPECT_EQ(b[746], 0x55);
    // The same through the automatic login of a table entry whose texts overrun the fields.
    auto doc = Doc({{longName, "pw", "111", QString(100, u'1')}},
                   QStringLiteral("<System AutoLogin=\"1\" AutoUserID=\"%1\" AutoPassword=\"%2\"/>")
                       .arg(longName, Enc("pw")));
    std::memset(static_cast<void *>(sys.get()), 0x55, sizeof(stDef_SystemInfo));
    // Empties the three fields but leaves the 0x55 around them. The name must be empty here, or
    // CheckLogin would judge that name instead of trying the automatic login.
    CConsoleAccount::s_S_WriteUser(sys.get(), "", "", "");
    ASSERT_TRUE(CConsoleAccount::s_F_b_CheckLogin(doc.get(), sys.get()));
    // The full 200-character name was matched in the table; the cut happens only on writing it to
    // the block.
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys.get()), QString(63, u'n'));
    EXPECT_EQ(CConsoleAccount::s_F_s_Privilege(sys.get()), "111");
    EXPECT_EQ(b[457], 0x55);
    EXPECT_EQ(b[746], 0x55);
    // A short privilege grants nothing past its end.
    EXPECT_FALSE(CConsoleAccount::s_F_b_Right(CConsoleAccount::s_F_s_Privilege(sys.get()), 9));
    EXPECT_TRUE(CConsoleAccount::s_F_b_Right(CConsoleAccount::s_F_s_Privilege(sys.get()), 0));
}

TEST_F(ConsoleAccount, CheckLoginAndAutomaticLogin)
{
    auto doc = Doc({{"alice", "pa", "1111111111111", QString(64, u'1')},
                    {"carol", "pc", "1111111111111", QString(64, u'1'), 1}},
                   QStringLiteral("<System AutoLogin=\"0\"/>"));
    // Empty block, no automatic login.
    EXPECT_FALSE(CConsoleAccount::s_F_b_CheckLogin(doc.get(), sys.get()));
    // A known user, the logged-out state and the first-run name pass as they are.
    for (const char *name : {"alice", "Logout", "admin"})
    {
        CConsoleAccount::s_S_WriteUser(sys.get(), name, "", "");
        EXPECT_TRUE(CConsoleAccount::s_F_b_CheckLogin(doc.get(), sys.get())) << name;
    }
    CConsoleAccount::s_S_WriteUser(sys.get(), "mallory", "", "");
    EXPECT_FALSE(CConsoleAccount::s_F_b_CheckLogin(doc.get(), sys.get()));

    const struct
    {
        const char *user, *pwd;
        bool ok;
    } cases[] = {{"alice", "pa", true}, {"alice", "px", false}, {"carol", "pc", false}, {"Logout", "", false}};
    for (const auto &c : cases)
    {
        // Without this reset, alice from the first case would still be in the block and pass as a
        // known user in the later ones.
        std::memset(static_cast<void *>(sys.get()), 0, sizeof(stDef_SystemInfo));
        doc->m_F_b_SetValue("/root/System", "AutoLogin", 1L);
        doc->m_F_b_SetValue("/root/System", "AutoUserID", c.user);
        doc->m_F_b_SetValue("/root/System", "AutoPassword", Enc(c.pwd));
        EXPECT_EQ(CConsoleAccount::s_F_b_CheckLogin(doc.get(), sys.get()), c.ok) << c.user;
        // A refused automatic login leaves the name empty.
        EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys.get()), c.ok ? QString(c.user) : QString()) << c.user;
    }
}

TEST_F(ConsoleAccount, AutomaticFirstRunLoginAndLogout)
{
    auto doc = Doc({}, QStringLiteral("<System AutoLogin=\"1\" AutoUserID=\"admin\" AutoPassword=\"\"/>"));
    EXPECT_FALSE(CConsoleAccount::s_F_b_CheckLogin(doc.get(), sys.get())); // no installation password
    ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), "pw1"), 0);
    // The refused attempts leave the block without a name, so each further call tries the
    // automatic login again.
    EXPECT_FALSE(CConsoleAccount::s_F_b_CheckLogin(doc.get(), sys.get())); // empty AutoPassword
    doc->m_F_b_SetValue("/root/System", "AutoPassword", Enc("pw1"));
    EXPECT_TRUE(CConsoleAccount::s_F_b_CheckLogin(doc.get(), sys.get()));
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys.get()), "admin");
    // The first-run account has no table entry to take rights from; it gets all 13 privileges and
    // all 64 cameras.
    EXPECT_EQ(CConsoleAccount::s_F_s_Privilege(sys.get()), QString(13, u'1'));
    EXPECT_EQ(CConsoleAccount::s_F_s_Preview(sys.get()), QString(64, u'1'));

    // Logout without a "Logout" entry: no right at all.
    CConsoleAccount::s_S_Logout(doc.get(), sys.get());
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys.get()), "Logout");
    EXPECT_EQ(CConsoleAccount::s_F_s_Privilege(sys.get()), QString(13, u'0'));
    EXPECT_EQ(CConsoleAccount::s_F_s_Preview(sys.get()), QString(64, u'0'));
    // With one: its rights, and still nobody logged in by name.
    auto withLogout = Doc({{"Logout", "x", "0000000001000", QString(64, u'0')}});
    // No password is involved: the "Logout" entry serves only as the source of the logged-out
    // rights, here character 9 alone.
    CConsoleAccount::s_S_Logout(withLogout.get(), sys.get());
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys.get()), "Logout");
    EXPECT_EQ(CConsoleAccount::s_F_s_Privilege(sys.get()), "0000000001000");
}
