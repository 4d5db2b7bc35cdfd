#include "base/CWinAES.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    const std::string kMaterial = "0123456789abcdefghij";
    const std::string kIv = "ABCDEFGHIJKLMNOPQRS"; // only the first 16 bytes count

    const BYTE *B(const std::string &s)
    {
        return reinterpret_cast<const BYTE *>(s.data());
    }

    std::vector<BYTE> Enc(CWinAES &aes, const std::vector<BYTE> &in)
    {
        const int n = aes.m_F_n_Encrypt(in.data(), static_cast<DWORD>(in.size()));
        if (n < 0)
            return {};
        return std::vector<BYTE>(aes.m_F_p_GetEncBuf(), aes.m_F_p_GetEncBuf() + n);
    }

    std::string Hex(const std::vector<BYTE> &v)
    {
        std::string s;
        char b[3];
        for (BYTE c : v)
        {
            std::snprintf(b, sizeof b, "%02x", c);
            s += b;
        }
        return s;
    }
}

// Expected value made with the openssl command line, independent of this code:
//   K='0123456789abcdefghij'; IV=$(printf ABCDEFGHIJKLMNOP | od -An -tx1 | tr -d ' \n')
//   D=$(printf %s "$K" | openssl dgst -sha1 -binary | od -An -tx1 | tr -d '\n')
//   blk() { for b in $D; do printf %02x $((0x$b ^ $1)); done; for i in $(seq 44); do printf %02x $1; done; }
//   unhex() { printf "$(sed 's/../\\x&/g')"; }
//   H1=$(blk 0x36 | unhex | openssl dgst -sha1 -binary | od -An -tx1 | tr -d ' \n')
//   H2=$(blk 0x5c | unhex | openssl dgst -sha1 -binary | od -An -tx1 | tr -d ' \n')
//   KEY=$(printf %s%s $H1 $H2 | cut -c1-64)
//   printf 'Hello\013\013\013\013\013\013\013\013\013\013\013' |
//       openssl enc -aes-256-cfb8 -K $KEY -iv $IV | od -An -tx1
TEST(CWinAES, KnownAnswerFromOpensslCli)
{
    CWinAES aes(B(kMaterial), static_cast<DWORD>(kMaterial.size()), B(kIv));
    const std::string plain = "Hello";
    EXPECT_EQ(Hex(Enc(aes, {plain.begin(), plain.end()})), "54cdd3dff69952882c9203e713fcdc3d");
}

// The same derivation run live through openssl, on a message of many blocks.
TEST(CWinAES, OpensslDecryptsLongMessage)
{
    if (!QxTest::HaveProgram("openssl"))
        QX_SKIP_MISSING() << "no openssl";
    QxTest::TempDir dir;
    std::vector<BYTE> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<BYTE>(i * 7 + 3);
    CWinAES aes(B(kMaterial), static_cast<DWORD>(kMaterial.size()), B(kIv));
    const std::vector<BYTE> cipher = Enc(aes, plain);
    ASSERT_EQ(cipher.size(), 1008u);
    std::ofstream(dir.Path("c.bin"), std::ios::binary).write(reinterpret_cast<const char *>(cipher.data()),
                                                                  static_cast<std::streamsize>(cipher.size()));
    const std::string script =
        "cd '" + dir.Path() + "' && K='" + kMaterial + "' && "
        "IV=$(printf ABCDEFGHIJKLMNOP | od -An -tx1 | tr -d ' \\n') && "
        "D=$(printf %s \"$K\" | openssl dgst -sha1 -binary | od -An -tx1 | tr -d '\\n') && "
        "blk() { for b in $D; do printf %02x $((0x$b ^ $1)); done; for i in $(seq 44); do printf %02x $1; done; } && "
        "unhex() { printf \"$(sed 's/../\\\\x&/g')\"; } && "
        "H1=$(blk 0x36 | unhex | openssl dgst -sha1 -binary | od -An -tx1 | tr -d ' \\n') && "
        "H2=$(blk 0x5c | unhex | openssl dgst -sha1 -binary | od -An -tx1 | tr -d ' \\n') && "
        "KEY=$(printf %s%s $H1 $H2 | cut -c1-64) && "
        "openssl enc -d -aes-256-cfb8 -K $KEY -iv $IV -in c.bin -out p.bin";
    std::ofstream(dir.Path("derive.sh")) << script << "\n";
    ASSERT_EQ(QxTest::Shell("bash '" + dir.Path("derive.sh") + "'"), 0);
    std::ifstream in(dir.Path("p.bin"), std::ios::binary);
    std::vector<BYTE> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(got.size(), 1008u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), got.begin()));
    for (size_t i = 1000; i < 1008; ++i)
        EXPECT_EQ(got[i], 8) << "PKCS#5 padding byte " << i;
}

TEST(CWinAES, LengthsPadToNextBlockAndRoundTrip)
{
    CWinAES aes(B(kMaterial), static_cast<DWORD>(kMaterial.size()), B(kIv));
    const struct
    {
        int in, out;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}, {1000, 1008}};
    for (const auto &c : cases)
    {
        std::vector<BYTE> plain(c.in);
        for (int i = 0; i < c.in; ++i)
            plain[i] = static_cast<BYTE>(255 - i);
        const std::vector<BYTE> cipher = Enc(aes, plain);
        ASSERT_EQ(static_cast<int>(cipher.size()), c.out) << c.in;
        EXPECT_EQ(aes.m_F_n_GetEncBufSize(), c.out);
        ASSERT_EQ(aes.m_F_n_Decrypt(cipher.data(), static_cast<DWORD>(cipher.size())), c.in);
        ASSERT_EQ(aes.m_F_n_GetDecBufSize(), c.in);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), aes.m_F_p_GetDecBuf())) << c.in;
    }
}

TEST(CWinAES, SameSetupSameOutputDifferentIvDifferentOutput)
{
    const std::string plain = "the same message, twice over";
    const std::vector<BYTE> in(plain.begin(), plain.end());
    CWinAES a(B(kMaterial), static_cast<DWORD>(kMaterial.size()), B(kIv));
    CWinAES b(B(kMaterial), static_cast<DWORD>(kMaterial.size()), B(kIv));
    const std::string otherIv = "ABCDEFGHIJKLMNOQ";
    CWinAES c(B(kMaterial), static_cast<DWORD>(kMaterial.size()), B(otherIv));
    const std::vector<BYTE> ea = Enc(a, in), eb = Enc(b, in), ec = Enc(c, in);
    EXPECT_EQ(ea, eb);
    ASSERT_EQ(ea.size(), ec.size());
    int same = 0;
    for (size_t i = 0; i < ea.size(); ++i)
        same += ea[i] == ec[i];
    EXPECT_LT(same, 4) << "a changed IV must change (nearly) every byte";
    // Every call starts afresh from the IV.
    EXPECT_EQ(Enc(a, in), ea);
}

TEST(CWinAES, RejectsWhatDoesNotDecrypt)
{
    CWinAES aes(B(kMaterial), static_cast<DWORD>(kMaterial.size()), B(kIv));
    const std::string plain = "secret";
    const std::vector<BYTE> cipher = Enc(aes, {plain.begin(), plain.end()});
    ASSERT_EQ(cipher.size(), 16u);

    const std::string otherKey = "0123456789abcdefghik";
    CWinAES wrong(B(otherKey), static_cast<DWORD>(otherKey.size()), B(kIv));
    EXPECT_EQ(wrong.m_F_n_Decrypt(cipher.data(), 16), -1);
    EXPECT_EQ(wrong.m_F_n_GetDecBufSize(), 0);

    EXPECT_EQ(aes.m_F_n_Decrypt(cipher.data(), 15), -1) << "not a whole block";
    EXPECT_EQ(aes.m_F_n_Decrypt(cipher.data(), 0), -1);
    EXPECT_EQ(aes.m_F_n_Decrypt(nullptr, 16), -1);
    std::vector<BYTE> damaged = cipher;
    damaged[15] ^= 0x40;
    EXPECT_EQ(aes.m_F_n_Decrypt(damaged.data(), 16), -1);
}

TEST(CWinAES, UnsetObjectAndBadSetup)
{
    CWinAES none;
    const BYTE data[16] = {};
    EXPECT_EQ(none.m_F_n_Encrypt(data, 16), -1);
    EXPECT_EQ(none.m_F_n_Decrypt(data, 16), -1);
    EXPECT_FALSE(none.m_F_b_Init(nullptr, 5, B(kIv)));
    EXPECT_FALSE(none.m_F_b_Init(B(kMaterial), 0, B(kIv)));
    EXPECT_FALSE(none.m_F_b_Init(B(kMaterial), 20, nullptr));

    CWinAES aes(B(kMaterial), 20, B(kIv));
    ASSERT_EQ(aes.m_F_n_Encrypt(data, 16), 32);
    aes.m_S_Uninit();
    EXPECT_EQ(aes.m_F_n_GetEncBufSize(), 0);
    EXPECT_EQ(aes.m_F_n_Encrypt(data, 16), -1);
}

// A copy outlives its original and keeps working (each owns its own state).
TEST(CWinAES, CopiesAreIndependent)
{
    const std::string plain = "copy me";
    const std::vector<BYTE> in(plain.begin(), plain.end());
    std::vector<BYTE> expected;
    CWinAES copy;
    {
        CWinAES original(B(kMaterial), 20, B(kIv));
        expected = Enc(original, in);
        copy = original;
        CWinAES constructed(original);
        EXPECT_EQ(Enc(constructed, in), expected);
    }
    EXPECT_EQ(copy.m_F_n_GetEncBufSize(), 16);
    EXPECT_EQ(Enc(copy, in), expected);
    ASSERT_EQ(copy.m_F_n_Decrypt(expected.data(), 16), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(copy.m_F_p_GetDecBuf()), 7), plain);
}
