/*
 * Turns passwords into hexadecimal ciphertext and back, using key material kept in a file of the
 * configuration folder. Past its input checks, each static call builds its own object, whose
 * constructor reads the key file, or creates it when it is missing, and sets up the cipher;
 * m_bReady tells whether that worked. Encryption and decryption give an empty string when it did
 * not. The two directions must agree on the byte layout, UTF-16 little-endian with a zero unit at
 * the end, or stored passwords stop being readable.
 */
#include "global/crypto/CWinAES_QX.h"

#include "base/CSFunc.h"
#include "platform/QxInstance.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const CWinAES_QX::vs_szKeyFileName = "QX_Key.dat";

namespace
{
    constexpr size_t kPhraseLen = 20;
    constexpr size_t kIvTextLen = 19;

    // Pass phrase and IV text, wiped when dropped.
    struct KeyMaterial
    {
        std::string phrase;
        std::string ivText;
        ~KeyMaterial()
        {
            std::fill(phrase.begin(), phrase.end(), '\0');
            std::fill(ivText.begin(), ivText.end(), '\0');
        }
    };

    bool IsKeyChar(char c)
    {
        return c > 0x20 && c < 0x7F;
    }

    // Accepts bytes 0 to 187, which is twice 94 values, so each remainder comes from exactly two
    // of them: 0 and 94 give 0x21, 93 and 187 give 0x7E. The results stay within what IsKeyChar
    // accepts.
    bool RandomPrintable(std::string &out, size_t n)
    {
        out.clear();
        unsigned char buf[64];
        while (out.size() < n)
        {
            const ssize_t got = getrandom(buf, sizeof buf, 0);
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // 94 printable characters; reject the top of the byte range to stay uniform.
            for (ssize_t i = 0; i < got && out.size() < n; ++i)
                if (buf[i] < 188)
                    out.push_back(static_cast<char>(0x21 + buf[i] % 94));
        }
        std::memset(buf, 0, sizeof buf);
        return true;
    }

    // "<phrase>\n<iv text>\n" with exact lengths and printable characters only.
    bool Parse(const std::string &text, KeyMaterial &km)
    {
        const size_t nl = text.find('\n');
        // A missing line break gives npos, which fails this comparison too.
        if (nl != kPhraseLen)
            return false;
        std::string rest = text.substr(nl + 1);
        if (!rest.empty() && rest.back() == '\n')
            rest.pop_back();
        if (rest.size() != kIvTextLen)
            return false;
        for (char c : text.substr(0, nl) + rest)
            if (!IsKeyChar(c))
                return false;
        km.phrase = text.substr(0, nl);
        km.ivText = rest;
        return true;
    }

    // 1 read and valid, 0 missing, -1 present but unusable.
    int ReadKeyFile(const std::string &path, KeyMaterial &km)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // A missing file gives 0 and lets LoadKeyMaterial create one. Other failures, such as a
        // symbolic link refused by O_NOFOLLOW, give -1 and leave the path untouched.
        if (fd < 0)
            return errno == ENOENT ? 0 : -1;
        // A valid file has 20 + 1 + 19 + 1 = 41 bytes. Content that fills the buffer is too long
        // and is refused by Parse.
        char buf[128];
        size_t used = 0;
        for (;;)
        {
            const ssize_t n = read(fd, buf + used, sizeof buf - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            used += static_cast<size_t>(n);
            if (used == sizeof buf)
                break;
        }
        close(fd);
        std::string text(buf, used);
        std::memset(buf, 0, sizeof buf);
        const bool ok = Parse(text, km);
        std::fill(text.begin(), text.end(), '\0');
        return ok ? 1 : -1;
    }

    bool WriteAll(int fd, const std::string &s)
    {
        size_t done = 0;
        while (done < s.size())
        {
            // write may take fewer bytes than asked, so the loop goes on from the last byte
            // accepted.
            const ssize_t n = write(fd, s.data() + done, s.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Writes fresh material to a private temporary file and links it into place, so
    // programs starting together never see a half-written file and all end up with
    // whichever material was linked first.
    bool CreateKeyFile(const std::string &path)
    {
        KeyMaterial km;
        if (!RandomPrintable(km.phrase, kPhraseLen) || !RandomPrintable(km.ivText, kIvTextLen))
            return false;
        // Process and thread id keep the temporary names of concurrent callers apart.
        const std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(gettid());
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        std::string text = km.phrase + "\n" + km.ivText + "\n";
        // fchmod sets the mode regardless of the umask, and fsync puts the content on disk before
        // the final name can point to it.
        bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
        std::fill(text.begin(), text.end(), '\0');
        // close comes first in the expression so that the descriptor is released even after a
        // failed write.
        ok = close(fd) == 0 && ok;
        // link never replaces an existing file. EEXIST means another program was first, and its
        // file is the one to use, so that counts as success.
        if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
            ok = false;
        unlink(tmp.c_str());
        return ok;
    }

    bool LoadKeyMaterial(KeyMaterial &km)
    {
        const std::string &dir = QxInstance::ConfigDir();
        if (dir.empty() || !QxInstance::MakeDirs(dir))
            return false;
        const std::string path = dir + "/" + CWinAES_QX::vs_szKeyFileName;
        int r = ReadKeyFile(path, km);
        // The material is read back from the file instead of keeping the generated values, since
        // the linked file may be another program's.
        if (r == 0 && CreateKeyFile(path))
            r = ReadKeyFile(path, km);
        // A damaged file is left alone: replacing it would make every stored
        // password unreadable.
        if (r != 1)
            CSFunc::s_S_Debug("CWinAES_QX: key file %s is missing or damaged", path.c_str());
        return r == 1;
    }
}

CWinAES_QX::CWinAES_QX()
{
    KeyMaterial km;
    if (LoadKeyMaterial(km))
        m_bReady = m_objAES.m_F_b_Init(reinterpret_cast<const BYTE *>(km.phrase.data()),
                                       static_cast<DWORD>(km.phrase.size()),
                                       reinterpret_cast<const BYTE *>(km.ivText.data()));
}

CWinAES_QX::~CWinAES_QX() = default;

QString CWinAES_QX::s_F_sz_Encrypt(const QString &sPlain)
{
    if (sPlain.isEmpty())
        return {};
    CWinAES_QX obj;
    if (!obj.m_bReady)
        return {};

    // UTF-16 little-endian with the terminating zero unit.
    std::vector<BYTE> plain;
    // Two bytes per unit plus the terminator: "AB" becomes 41 00 42 00 00 00.
    plain.reserve((sPlain.size() + 1) * 2);
    for (QChar ch : sPlain)
    {
        plain.push_back(static_cast<BYTE>(ch.unicode() & 0xFF));
        plain.push_back(static_cast<BYTE>(ch.unicode() >> 8));
    }
    plain.push_back(0);
    plain.push_back(0);

    const int n = obj.m_objAES.m_F_n_Encrypt(plain.data(), static_cast<DWORD>(plain.size()));
    std::fill(plain.begin(), plain.end(), 0);
    if (n <= 0)
        return {};

    static const char kHex[] = "0123456789ABCDEF";
    const BYTE *p = obj.m_objAES.m_F_p_GetEncBuf();
    QString out;
    out.reserve(n * 2);
    // The high half of each byte comes first: 0xAF gives A, then F.
    for (int i = 0; i < n; ++i)
    {
        out.append(QLatin1Char(kHex[p[i] >> 4]));
        out.append(QLatin1Char(kHex[p[i] & 0x0F]));
    }
    return out;
}

QString CWinAES_QX::s_F_sz_Decrypt(const QString &sCipher)
{
    if (sCipher.isEmpty())
        return {};

    // Pairs of hex digits; an odd last character is ignored.
    const qsizetype count = sCipher.size() / 2;
    std::vector<BYTE> cipher(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
    {
        const char16_t hi = sCipher[2 * i].unicode();
        const char16_t lo = sCipher[2 * i + 1].unicode();
        const int h = CSFunc::s_F_n_HexDigit(hi);
        const int l = CSFunc::s_F_n_HexDigit(lo);
        if (h < 0 || l < 0)
            return {};
        cipher[static_cast<size_t>(i)] = static_cast<BYTE>(h << 4 | l);
    }

    CWinAES_QX obj;
    if (!obj.m_bReady)
        return {};
    const int n = obj.m_objAES.m_F_n_Decrypt(cipher.data(), static_cast<DWORD>(cipher.size()));
    if (n <= 0)
        return {};

    // UTF-16 little-endian up to the first zero unit.
    const BYTE *p = obj.m_objAES.m_F_p_GetDecBuf();
    QString out;
    out.reserve(n / 2);
    for (int i = 0; i + 1 < n; i += 2)
    {
        // The low byte comes first: 41 00 gives 0x0041, the letter A. The loop condition needs
        // both bytes, so an odd last byte is not read.
        const char16_t unit = static_cast<char16_t>(p[i] | p[i + 1] << 8);
        if (!unit)
            break;
        out.append(QChar(unit));
    }
    return out;
}
