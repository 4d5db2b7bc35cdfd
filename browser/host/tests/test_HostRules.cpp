// The host's plain rules: the page address, port, size text and times of the playback
// control, the control table's versions, the origin rule and the approved folders.
#include "browser/host/CControlRegistry.h"
#include "browser/host/CHostControlTable.h"
#include "browser/host/CHostSettings.h"
#include "browser/host/CPlayerCtrlFunc.h"
#include "testkit/QxTestKit.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace HostRulesTests
{
    TEST(HostRules, HostFromPageAddress)
    {
        const struct
        {
            const char *url;
            const char *host;
        } cases[] = {
            {"http://[fe80::1]:8080/index.html", "fe80::1"},
            {"http://192.168.1.5:8080/index.html", "192.168.1.5"},
            {"http://192.168.1.5/index.html", "192.168.1.5"},
            {"https://nvr.example:443/a/b", "nvr.example"},
            {"http://192.168.1.5", ""},      // no "/" after the host
            {"http://192.168.1.5:8080", ""}, // the same with a port
            {"192.168.1.5/index.html", ""},  // no "//"
            {"", ""},
            {"//", ""},
            {"http:///x", ""},
            {"http://[fe80::1", ""},       // no "]": no "/" after "//" either
            {"x]//[::1]/", ""},            // "]" before "//[": nothing between
            {"http://[::1]/", "::1"},
            {"http://a:b:c/", "a"},
        };
        for (const auto &c : cases)
            EXPECT_EQ(CPlayerCtrlFunc::s_F_s_HostFromURL(QString::fromUtf8(c.url)), QString::fromUtf8(c.host)) << c.url;
        // A huge address is read without trouble.
        const QString huge = QStringLiteral("http://") + QString(1 << 20, QLatin1Char('a')) + QStringLiteral("/");
        // 1 << 20 is 1048576 characters, and the host comes back at full length. The limit belongs
        // to the next step, the host field, which cuts the same text to 259 bytes.
        EXPECT_EQ(CPlayerCtrlFunc::s_F_s_HostFromURL(huge).size(), 1 << 20);
        EXPECT_EQ(CPlayerCtrlFunc::s_F_ba_HostField(CPlayerCtrlFunc::s_F_s_HostFromURL(huge)).size(), 259);
        // Cut before a character, never inside one.
        const QByteArray wide = CPlayerCtrlFunc::s_F_ba_HostField(QString(200, QChar(0x00E9)));
        // Each U+00E9 takes two bytes in UTF-8, so 200 of them need 400. The limit of 259 is odd:
        // 129 characters fill 258 bytes and a 130th would need 260, so one byte stays unused.
        EXPECT_EQ(wide.size(), 258);
        EXPECT_EQ(QString::fromUtf8(wide), QString(129, QChar(0x00E9)));
    }

    TEST(HostRules, PortSizeTimeAndAudio)
    {
        const struct
        {
            long long in;
            // Zero and negative values fall back to 80. 65536 gives 0 and not 80, so the fallback
            // is chosen from the value passed in, not from the result after it is reduced to the
            // port range.
            int out;
        } ports[] = {{8080, 8080}, {1, 1}, {0, 80}, {-5, 80}, {65535, 65535}, {65536, 0}, {-(1LL << 40), 80}};
        for (const auto &p : ports)
            EXPECT_EQ(CPlayerCtrlFunc::s_F_n_HttpPort(p.in), p.out) << p.in;

        EXPECT_EQ(CPlayerCtrlFunc::s_F_s_ChangeSize(1, -2, 300, 400), QStringLiteral("1_-2_300_400"));
        // Each number is cut to 32 bits before it is written: 1LL << 32 has only zeros in its low
        // 32 bits and so prints as 0.
        EXPECT_EQ(CPlayerCtrlFunc::s_F_s_ChangeSize(1LL << 32, 0, 0, 0), QStringLiteral("0_0_0_0"));

        // Leading blanks are skipped and digits are read up to the first other character, so "
        // 42abc" gives 42. A minus sign or no digit at all gives 0. The largest 64-bit value still
        // passes, while one more gives 0 instead of staying at the maximum.
        const struct
        {
            const char *text;
            uint64_t ms;
        } times[] = {
            {"1700000000123", 1700000000123ULL},
            {"  42abc", 42},
            {"\t7", 7},
            {"abc", 0},
            {"", 0},
            {"-5", 0},
            {"18446744073709551615", 18446744073709551615ULL},
            {"18446744073709551616", 0}, // does not fit
            {"99999999999999999999999999", 0},
        };
        for (const auto &t : times)
            EXPECT_EQ(CPlayerCtrlFunc::s_F_u64_TimeFromText(QString::fromUtf8(t.text)), t.ms) << t.text;

        // The result runs against intuition: the non-zero inputs 1 and -1 both give 0, and 0 gives
        // 2.
        EXPECT_EQ(CPlayerCtrlFunc::s_F_n_AudioMode(1), 0);
        EXPECT_EQ(CPlayerCtrlFunc::s_F_n_AudioMode(-1), 0);
        EXPECT_EQ(CPlayerCtrlFunc::s_F_n_AudioMode(0), 2);

        int calls = 0;
        int *none = nullptr;
        // With a null object the call must be skipped and 0 returned. The lambda would return 1 if
        // it ran, and the count of 1 checked after the second call proves that only that one ran.
        EXPECT_EQ(CPlayerCtrlFunc::s_F_n_WhenInit(none, [&](int *) { return ++calls; }), 0);
        int main = 7;
        EXPECT_EQ(CPlayerCtrlFunc::s_F_n_WhenInit(&main, [&](int *p) { ++calls; return *p; }), 7);
        EXPECT_EQ(calls, 1);
    }

    TEST(HostRules, VersionsInOrderOfSignificance)
    {
        using V = CHostControlTable::Version;
        // Reading stops at the first place that is no valid number, and the places from there on
        // stay 0: "3,x,4,4" keeps the 3 but not the two fours, and "-1,2,3,4" keeps nothing.
        // Blanks around a number are ignored, a fifth place is dropped and 70000 is held at 65535.
        const struct
        {
            const char *text;
            V v;
        } parse[] = {
            {"1,5,0,0", {1, 5, 0, 0}}, {"2,0", {2, 0, 0, 0}},   {"", {0, 0, 0, 0}},
            {"3,x,4,4", {3, 0, 0, 0}}, {" 1 , 2 ,3,4,9", {1, 2, 3, 4}}, {"70000,1,1,1", {65535, 1, 1, 1}},
            {"-1,2,3,4", {0, 0, 0, 0}},
        };
        for (const auto &p : parse)
            EXPECT_EQ(CHostControlTable::s_F_ver_Parse(QString::fromUtf8(p.text)), p.v) << p.text;

        // The first place that differs decides. 2,0,0,0 satisfies 1,5,0,0 because 2 beats 1,
        // although 0 is below 5 in the next place; a test of each place on its own would get this
        // wrong. Equal versions count as current.
        const struct
        {
            V installed, wanted;
            bool current;
        } cmp[] = {
            {{2, 0, 0, 0}, {1, 5, 0, 0}, true}, // a newer major counts, whatever the places below
            {{1, 5, 0, 0}, {1, 5, 0, 0}, true},
            {{1, 4, 9, 9}, {1, 5, 0, 0}, false},
            {{1, 5, 0, 0}, {1, 5, 0, 1}, false},
            {{1, 0, 0, 1}, {0, 0, 0, 0}, true},
        };
        for (const auto &c : cmp)
            EXPECT_EQ(CHostControlTable::s_F_b_Current(c.installed, c.wanted), c.current)
                << CHostControlTable::s_F_s_Text(c.installed).toStdString() << " vs "
                << CHostControlTable::s_F_s_Text(c.wanted).toStdString();

        const auto *player = CHostControlTable::s_F_p_Find(QStringLiteral("QXKIV_PLAYER.QXKiv_PlayerCtrl.1"));
        // This must be an ASSERT, because the lines below read the class ID through the pointer.
        ASSERT_NE(player, nullptr);
        // The class ID must lead to the very same table entry as the ProgID, so pointers are
        // compared. A "clsid:" prefix, lower case and surrounding braces make no difference.
        EXPECT_EQ(CHostControlTable::s_F_p_Find(QStringLiteral("clsid:") + player->sClassID.toLower()), player);
        EXPECT_EQ(CHostControlTable::s_F_p_Find(QLatin1Char('{') + player->sClassID + QLatin1Char('}')), player);
        EXPECT_EQ(CHostControlTable::s_F_p_Find(QStringLiteral("00000000-0000-0000-0000-000000000000")), nullptr);
        EXPECT_EQ(CHostControlTable::s_F_p_Find(QString()), nullptr);
    }

    TEST(HostRules, RegistryFindsByProgIDOrClassID)
    {
        CControlRegistry reg;
        int made = 0;
        // Registered with braces and looked up below with a "clsid:" prefix and none, so both
        // spellings must be brought to one form before they are compared.
        reg.m_S_Add(QStringLiteral("A.B.1"), QStringLiteral("{11111111-2222-3333-4444-555555555555}"),
                    [&](IHostServices *pl_p) { ++made; return std::make_unique<CHostedControl>(pl_p); });
        // An int is thrown because it does not derive from std::exception: a handler for that type
        // alone would let it through to the caller.
        reg.m_S_Add(QStringLiteral("Bad.1"), QString(), [](IHostServices *) -> std::unique_ptr<CHostedControl> {
            throw 1;
        });
        EXPECT_NE(reg.m_F_p_Create(QStringLiteral("a.b.1"), QString(), nullptr), nullptr);
        EXPECT_NE(reg.m_F_p_Create(QString(), QStringLiteral("clsid:11111111-2222-3333-4444-555555555555"), nullptr), nullptr);
        EXPECT_EQ(reg.m_F_p_Create(QStringLiteral("C.D.1"), QStringLiteral("x"), nullptr), nullptr);
        EXPECT_EQ(reg.m_F_p_Create(QString(), QString(), nullptr), nullptr);
        EXPECT_EQ(reg.m_F_p_Create(QStringLiteral("Bad.1"), QString(), nullptr), nullptr); // a throw stays inside
        // One for the ProgID and one for the class ID; the failed lookups must not run this
        // factory.
        EXPECT_EQ(made, 2);
    }

    TEST(HostRules, OriginIsSchemeHostAndPort)
    {
        const QUrl rec(QStringLiteral("http://127.0.0.1:8080/index.html"));
        const struct
        {
            const char *url;
            bool same;
        } cases[] = {
            {"http://127.0.0.1:8080/other/page.html?x=1#y", true},
            {"HTTP://127.0.0.1:8080/", true},
            {"http://127.0.0.2:8080/index.html", false},
            {"http://localhost:8080/index.html", false},
            {"http://127.0.0.1:8081/index.html", false},
            {"http://127.0.0.1/index.html", false},
            {"https://127.0.0.1:8080/index.html", false},
            {"file:///index.html", false},
            {"data:text/html,x", false},
            {"", false},
        };
        for (const auto &c : cases)
            EXPECT_EQ(CHostSettings::s_F_b_SameOrigin(QUrl(QString::fromUtf8(c.url)), rec), c.same) << c.url;
        // A missing port stands for the scheme's default, 80 for http and 443 for https, so
        // leaving it out or writing it gives the same origin.
        EXPECT_TRUE(CHostSettings::s_F_b_SameOrigin(QUrl(QStringLiteral("http://h/")), QUrl(QStringLiteral("http://h:80/x"))));
        EXPECT_TRUE(CHostSettings::s_F_b_SameOrigin(QUrl(QStringLiteral("https://h/")), QUrl(QStringLiteral("https://h:443/"))));
        EXPECT_EQ(CHostSettings::s_F_s_Origin(QUrl(QStringLiteral("http://[FE80::1]:8080/"))),
                  QStringLiteral("http://[fe80::1]:8080"));
    }

    TEST(HostRules, LoginsKeptEncipheredPerOrigin)
    {
        const QString a = QStringLiteral("http://127.0.0.1:8080"), b = QStringLiteral("http://127.0.0.1:8081");
        // The logins live in a settings file that outlasts a run, so entries left there earlier
        // must go first, or the check that b has no login could fail.
        CHostSettings::s_S_ForgetLogin(a);
        CHostSettings::s_S_ForgetLogin(b);
        ASSERT_TRUE(CHostSettings::s_F_b_SetLogin(a, QStringLiteral("op"), QStringLiteral("S3cret=[x]")));
        QString user, password;
        EXPECT_FALSE(CHostSettings::s_F_b_Login(b, user, password));
        ASSERT_TRUE(CHostSettings::s_F_b_Login(a, user, password));
        EXPECT_EQ(user, QStringLiteral("op"));
        EXPECT_EQ(password, QStringLiteral("S3cret=[x]"));
        const std::string ini = QxTest::ReadFile(CHostSettings::s_F_s_File().toStdString());
        // Only the letters are searched for, since the INI format may quote or escape characters
        // such as "=" and a search for the whole password could then miss it.
        EXPECT_EQ(ini.find("S3cret"), std::string::npos);
        // A stored password that does not decipher is no login.
        {
            // The inner block matters: QSettings writes its pending changes when it is destroyed,
            // so the altered password is in the file before the login is read again.
            QSettings set(CHostSettings::s_F_s_File(), QSettings::IniFormat);
            for (const QString &g : set.childGroups())
            {
                set.beginGroup(g);
                // The group is found by its stored Origin value, so the test does not depend on
                // how groups are named.
                if (set.value(QStringLiteral("Origin")).toString() == a)
                    set.setValue(QStringLiteral("Password"), QStringLiteral("00FF00FF"));
                set.endGroup();
            }
        }
        EXPECT_FALSE(CHostSettings::s_F_b_Login(a, user, password));
        CHostSettings::s_S_ForgetLogin(a);
        EXPECT_FALSE(CHostSettings::s_F_b_Login(a, user, password));
    }

    TEST(HostRules, WritesOnlyInsideApprovedFolders)
    {
        QxTest::TempDir dir;
        const QString root = QString::fromStdString(dir.Path());
        QDir().mkpath(root + QStringLiteral("/ok/sub"));
        QDir().mkpath(root + QStringLiteral("/other"));
        // By its text a path through this link lies in the approved folder, yet it leads to
        // "other". Were the link not made, "link" would be just a folder that does not exist yet,
        // like "sub/new", which is accepted.
        ASSERT_EQ(symlink((dir.Path() + "/other").c_str(), (dir.Path() + "/ok/link").c_str()), 0);
        const QString ok = root + QStringLiteral("/ok");
        // The folder itself is not inside itself, and "okx" shows that a bare prefix match is not
        // enough: a separator has to follow the folder's name. Folders still to be created are
        // accepted, and doubled slashes and "." do no harm.
        const struct
        {
            QString path;
            bool inside;
        } cases[] = {
            {ok + QStringLiteral("/a.jpg"), true},
            {ok + QStringLiteral("/sub/new/a.jpg"), true},
            {ok + QStringLiteral("//sub/./a.jpg"), true},
            {ok, false},
            {ok + QStringLiteral("/"), false},
            {ok + QStringLiteral("x/a.jpg"), false},
            {ok + QStringLiteral("/../other/a.jpg"), false},
            {ok + QStringLiteral("/sub/../a.jpg"), false}, // ".." is refused outright
            {ok + QStringLiteral("/link/a.jpg"), false},   // a link out of the folder
            {root + QStringLiteral("/other/a.jpg"), false},
            {QStringLiteral("relative.jpg"), false},
            {QString(), false},
        };
        for (const auto &c : cases)
            EXPECT_EQ(CHostSettings::s_F_b_Inside(ok, c.path), c.inside) << c.path.toStdString();
        // An empty approved folder admits nothing; it must not act as a prefix of every path.
        EXPECT_FALSE(CHostSettings::s_F_b_Inside(QString(), ok + QStringLiteral("/a.jpg")));
    }
}
