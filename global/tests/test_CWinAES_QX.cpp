#include "global/crypto/CWinAES_QX.h"

#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
    std::string KeyPath()
    {
        return QxInstance::ConfigDir() + "/" + CWinAES_QX::vs_szKeyFileName;
    }

    using QxTest::ReadFile;

    class StoredStringTest : public ::testing::Test
    {
    protected:
        QxTest::TempInstance m_instance;
    };
}

// The child encrypts its argument and writes the stored text to a file.
QX_CHILD(encrypt_to_file)
{
    const QString stored = CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(args.at(0)));
    std::ofstream(args.at(1)) << stored.toStdString();
    return stored.isEmpty() ? 1 : 0;
}

TEST_F(StoredStringTest, RoundTripsAndStoredLength)
{
    const QString cases[] = {
        QStringLiteral("password"),
        QStringLiteral("1234567"), // 16 bytes with terminator: a whole block of padding follows
        QString::fromUtf8("Pässwört 密码 \xF0\x9F\x99\x82"),
        QString(1000, QChar(u'x')) + QString::fromUtf8("é"),
        QStringLiteral("a"),
    };
    for (const QString &t : cases)
    {
        const QString stored = CWinAES_QX::s_F_sz_Encrypt(t);
        const qsizetype n = t.size();
        EXPECT_EQ(stored.size(), 32 * ((2 * n + 2) / 16 + 1)) << n;
        EXPECT_EQ(stored, stored.toUpper());
        EXPECT_FALSE(stored.contains(QRegularExpression("[^0-9A-F]")));
        EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(stored), t);
        EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(stored.toLower()), t) << "lower-case hex";
        EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(stored + "7"), t) << "odd last character is ignored";
    }
    EXPECT_EQ(CWinAES_QX::s_F_sz_Encrypt(QString()), QString());
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(QString()), QString());
}

// Expected value from the openssl command line: the key of the material below as derived
// in test_CWinAES.cpp (KEY=57638c68...8fcb), IV "ABCDEFGHIJKLMNOP", and the UTF-16LE text
// with its terminator and PKCS#5 padding:
//   printf 'a\0b\0c\0\0\0\010\010\010\010\010\010\010\010' |
//       openssl enc -aes-256-cfb8 -K $KEY -iv $IV | od -An -tx1
TEST_F(StoredStringTest, KnownAnswerWithGivenKeyFile)
{
    ASSERT_TRUE(QxInstance::MakeDirs(QxInstance::ConfigDir()));
    std::ofstream(KeyPath()) << "0123456789abcdefghij\nABCDEFGHIJKLMNOPQRS\n";
    EXPECT_EQ(CWinAES_QX::s_F_sz_Encrypt("abc"), "7D0701D83FD31E227A4159F69F285EFE");
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt("7d0701d83fd31e227a4159f69f285efe"), "abc");
}

TEST_F(StoredStringTest, KeyFileIsMadeOnceOwnerOnly)
{
    const QString first = CWinAES_QX::s_F_sz_Encrypt("secret");
    ASSERT_FALSE(first.isEmpty());
    struct stat st{};
    ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string text = ReadFile(KeyPath());
    ASSERT_EQ(text.size(), 20u + 1 + 19 + 1);
    EXPECT_EQ(text[20], '\n');
    for (size_t i = 0; i < text.size() - 1; ++i)
    {
        if (i != 20)
        {
            EXPECT_TRUE(text[i] > 0x20 && text[i] < 0x7F) << i;
        }
    }

    EXPECT_EQ(CWinAES_QX::s_F_sz_Encrypt("secret"), first);
    EXPECT_EQ(ReadFile(KeyPath()), text);
}

// Programs starting together must all end up with the same key material.
TEST_F(StoredStringTest, ConcurrentFirstUseAgreesAcrossProcesses)
{
    QxTest::TempDir out;
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i)
        children.push_back(QxTest::SpawnChild("encrypt_to_file", {"shared secret " + std::to_string(i),
                                                                   out.Path("c" + std::to_string(i))}));
    for (pid_t pid : children)
        ASSERT_EQ(QxTest::WaitChild(pid, 15000), 0);
    for (int i = 0; i < 6; ++i)
    {
        const QString stored = QString::fromStdString(ReadFile(out.Path("c" + std::to_string(i))));
        EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(stored), QString::fromStdString("shared secret " + std::to_string(i)));
    }
    // No temporary files left beside the key file.
    DIR *d = opendir(QxInstance::ConfigDir().c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (dirent *e = readdir(d))
    {
        if (e->d_name[0] == '.')
            continue;
        ++entries;
        EXPECT_STREQ(e->d_name, CWinAES_QX::vs_szKeyFileName);
    }
    closedir(d);
    EXPECT_EQ(entries, 1);
}

TEST_F(StoredStringTest, BadStoredTextGivesEmpty)
{
    // Fixed key material: with a random key, the never-encrypted case's garbage would now
    // and then end in valid padding and decrypt to something.
    ASSERT_TRUE(QxInstance::MakeDirs(QxInstance::ConfigDir()));
    std::ofstream(KeyPath(), std::ios::trunc) << "klmnopqrstuvwxyz0123\nKLMNOPQRSTUVWXYZ012\n";
    const QString stored = CWinAES_QX::s_F_sz_Encrypt("hello");
    ASSERT_EQ(stored.size(), 32);
    const QString cases[] = {
        QStringLiteral("ZZ") + stored.mid(2),          // not hexadecimal
        stored.left(30),                               // truncated
        stored.left(31) + QChar(u'\u00e9'),            // not even single-byte
        QString(32, QChar(u'0')),                      // never encrypted
        QStringLiteral("0"),
    };
    for (const QString &c : cases)
        EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(c), QString()) << c.toStdString();

    // Another installation's key material cannot read it (the wrong key is fixed too).
    const QString ours = CWinAES_QX::s_F_sz_Encrypt("hello");
    ASSERT_EQ(CWinAES_QX::s_F_sz_Decrypt(ours), QStringLiteral("hello"));
    std::ofstream(KeyPath(), std::ios::trunc) << "0123456789abcdefghij\nABCDEFGHIJKLMNOPQRS\n";
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(ours), QString());
}

// A damaged key file is reported by empty results and never replaced: replacing it
// would lose every stored password.
TEST_F(StoredStringTest, DamagedKeyFileIsLeftAlone)
{
    ASSERT_TRUE(QxInstance::MakeDirs(QxInstance::ConfigDir()));
    const std::string damaged = "short\nkey\n";
    std::ofstream(KeyPath()) << damaged;
    EXPECT_EQ(CWinAES_QX::s_F_sz_Encrypt("hello"), QString());
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt("7D0701D83FD31E227A4159F69F285EFE"), QString());
    EXPECT_EQ(ReadFile(KeyPath()), damaged);
}
