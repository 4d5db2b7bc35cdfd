/*
 * Decides who is logged in to the console, from the user table in system.xml, the first-run
 * account in the installation settings and the user fields of the system block. s_F_n_Match judges
 * typed credentials and only reports a result, while s_F_b_CheckLogin also writes the user it logs
 * in automatically into the block. In both, the first-run password counts only while the table
 * count is 0, and passwords are compared as ciphertexts. Login and logout write the block through
 * s_S_WriteUser, which keeps the cutting and the field order the same for both.
 */
#include "console/shell/CConsoleAccount.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/stDef_SystemInfo.h"

#include <algorithm>
#include <iterator>

// Both first-run values, UID and PWD, sit under this one key.
const char16_t *const CConsoleAccount::vs_szSettingsKey = u"SOFTWARE\\Velmorant Kiv\\FirstRunAccount";

namespace ConsoleAccountText
{
    // A zero-terminated field that may lack its zero: it ends at the field's end.
    template <size_t N>
    QString FieldText(const char16_t (&vl_field)[N])
    {
        qsizetype len = 0;
        while (len < qsizetype(N) && vl_field[len] != 0)
            ++len;
        return QString::fromUtf16(vl_field, len);
    }

    // At most N-1 characters, the rest of the field zero; nothing is written past it.
    template <size_t N>
    void PutField(char16_t (&vl_field)[N], const QString &vl_sText)
    {
        // One element is held back for the zero: with N = 14, a text of 20 characters is cut to
        // 13.
        const size_t n = std::min(size_t(vl_sText.size()), N - 1);
        // Clearing the whole field first removes the tail of a longer earlier text, so "Bob"
        // written over "Administrator" leaves no old characters behind.
        std::fill(std::begin(vl_field), std::end(vl_field), u'\0');
        std::copy_n(reinterpret_cast<const char16_t *>(vl_sText.utf16()), n, vl_field);
    }

    QString ReadSetting(const QString &vl_sName)
    {
        char16_t buf[1024] = {};
        // The size is in bytes and one character short of the buffer (2046 of 2048), which keeps
        // the last element as a terminating zero. Any error reads as an empty text, so callers
        // cannot tell a missing value from an unreadable one.
        if (CSFunc::s_F_RegGetKeyValue(QString::fromUtf16(CConsoleAccount::vs_szSettingsKey), CSFunc::REG_SZ,
                                       vl_sName, buf, DWORD(sizeof buf - sizeof(char16_t))) != 0)
            return QString();
        return FieldText(buf);
    }

    int WriteSetting(const QString &vl_sName, const QString &vl_sValue)
    {
        const QString key = QString::fromUtf16(CConsoleAccount::vs_szSettingsKey);
        // An empty value is stored as no value at all, which ReadSetting returns as empty again.
        if (vl_sValue.isEmpty())
        {
            const int rc = CSFunc::s_F_RegDelKeyValue(key, vl_sName);
            // Windows error 2 means not found: removing a value that does not exist already has
            // the wanted outcome and counts as success.
            return rc == 2 ? 0 : rc;
        }
        // The length is in bytes and includes the terminating zero: "admin" gives (5 + 1) * 2 =
        // 12.
        return CSFunc::s_F_RegWrite(key, CSFunc::REG_SZ, vl_sName, vl_sValue.utf16(),
                                    DWORD((vl_sValue.size() + 1) * sizeof(char16_t)));
    }
}

using namespace ConsoleAccountText;

QString CConsoleAccount::s_F_s_FirstRunUser()
{
    const QString user = ReadSetting(QStringLiteral("UID"));
    return user.isEmpty() ? QStringLiteral("admin") : user;
}

QString CConsoleAccount::s_F_s_FirstRunCipher() { return ReadSetting(QStringLiteral("PWD")); }

int CConsoleAccount::s_F_n_SetFirstRun(const QString &vl_sUser, const QString &vl_sPassword)
{
    // An empty name keeps the stored one. A longer name is cut to the block's field length, so
    // that it still equals the name read back from the block in s_F_b_CheckLogin.
    if (!vl_sUser.isEmpty())
        if (const int rc = WriteSetting(QStringLiteral("UID"), vl_sUser.left(vs_nUserNameLen)); rc != 0)
            return rc;
    QString cipher;
    if (!vl_sPassword.isEmpty())
    {
        cipher = CWinAES_QX::s_F_sz_Encrypt(vl_sPassword);
        if (cipher.isEmpty())
            return 5; // no key material: nothing that could be matched later
    }
    // With an empty password the cipher is still empty here, and WriteSetting then deletes the
    // stored one.
    return WriteSetting(QStringLiteral("PWD"), cipher);
}

bool CConsoleAccount::s_F_b_SameCipher(const QString &vl_sA, const QString &vl_sB)
{
    const QString a = vl_sA.toUpper(), b = vl_sB.toUpper();
    // A length difference is recorded up front because the loop runs only over b and would miss
    // extra characters at the end of a.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    // There is no early exit: differences are gathered by XOR and OR, so '1' against '3' leaves 2
    // in diff whatever follows. Two empty texts compare equal, which is why the first-run checks
    // test for an empty cipher beforehand.
    for (qsizetype i = 0; i < b.size(); ++i)
        diff |= unsigned((i < a.size() ? a[i].unicode() : 0) ^ b[i].unicode());
    return diff == 0;
}

QString CConsoleAccount::s_F_s_UserName(const stDef_SystemInfo *pl_pSystem)
{
    return pl_pSystem ? FieldText(pl_pSystem->szUserName) : QString();
}

QString CConsoleAccount::s_F_s_Privilege(const stDef_SystemInfo *pl_pSystem)
{
    return pl_pSystem ? FieldText(pl_pSystem->szPrivilege) : QString();
}

QString CConsoleAccount::s_F_s_Preview(const stDef_SystemInfo *pl_pSystem)
{
    return pl_pSystem ? FieldText(pl_pSystem->szPreview) : QString();
}

void CConsoleAccount::s_S_WriteUser(stDef_SystemInfo *pl_pSystem, const QString &vl_sName,
                                    const QString &vl_sPrivilege, const QString &vl_sPreview)
{
    if (!pl_pSystem)
        return;
    // These checks tie the field sizes to the length constants: changing one without the other
    // stops the build instead of silently altering where texts are cut.
    static_assert(std::size(decltype(stDef_SystemInfo::szUserName){}) == vs_nUserNameLen + 1);
    static_assert(std::size(decltype(stDef_SystemInfo::szPrivilege){}) == vs_nPrivilegeLen + 1);
    static_assert(std::size(decltype(stDef_SystemInfo::szPreview){}) == vs_nPreviewLen + 1);
    // Rights first, the name last: a reader that sees the new name sees its rights.
    PutField(pl_pSystem->szPrivilege, vl_sPrivilege);
    PutField(pl_pSystem->szPreview, vl_sPreview);
    PutField(pl_pSystem->szUserName, vl_sName);
}

void CConsoleAccount::s_S_WriteFirstRun(stDef_SystemInfo *pl_pSystem)
{
    s_S_WriteUser(pl_pSystem, s_F_s_FirstRunUser(), QString(vs_nPrivilegeLen, u'1'), QString(vs_nPreviewLen, u'1'));
}

QString CConsoleAccount::s_F_s_EntryPath(int vl_nIndex)
{
    // The number is padded to three digits, so index 7 gives "/root/User/User007".
    return QStringLiteral("/root/User/User%1").arg(vl_nIndex, 3, 10, QLatin1Char('0'));
}

int CConsoleAccount::s_F_n_UserCount(CXmlObj *pl_pSystemXml)
{
    if (!pl_pSystemXml)
        return 0;
    const long n = pl_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("UserCount"), 0);
    // A negative count becomes 0 and so means an empty table; the upper bound makes 999 the last
    // index, which still fits three digits.
    return int(std::clamp<long>(n, 0, 1000));
}

void CConsoleAccount::s_S_WriteEntry(CXmlObj *pl_pSystemXml, stDef_SystemInfo *pl_pSystem, int vl_nIndex)
{
    if (!pl_pSystemXml)
        return;
    const QString path = s_F_s_EntryPath(vl_nIndex);
    s_S_WriteUser(pl_pSystem, pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("UID")),
                  pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("Privilege")),
                  pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("Preview")));
}

bool CConsoleAccount::s_F_b_Right(const QString &vl_sText, int vl_nPos)
{
    // The range test has to come before the indexing. A text too short for the position therefore
    // denies the right.
    return vl_nPos >= 0 && vl_nPos < vl_sText.size() && vl_sText[vl_nPos] == u'1';
}

bool CConsoleAccount::s_F_b_CheckLogin(CXmlObj *pl_pSystemXml, stDef_SystemInfo *pl_pSystem)
{
    if (!pl_pSystemXml || !pl_pSystem)
        return false;
    // First question: does the block already name a known user? If so, the block is left as it is
    // and no password is involved.
    const QString name = s_F_s_UserName(pl_pSystem);
    if (!name.isEmpty())
    {
        // The logged-out name also passes, so after a logout this returns before the automatic
        // login could sign someone in again.
        if (name == s_F_s_FirstRunUser() || name == s_F_s_Logout())
            return true;
        for (const CXmlObj::stDef_Node &node : pl_pSystemXml->m_S_SelectNodesByKey(QStringLiteral("/root/User/*")))
        {
            QString uid;
            CXmlObj::s_S_GetNodeVal(node, QStringLiteral("UID"), uid);
            if (uid == name)
                return true;
        }
    }
    const QString sys = QStringLiteral("/root/System");
    // Reached with an empty or unknown name in the block. Automatic login is off unless AutoLogin
    // is set to something other than 0.
    if (pl_pSystemXml->m_F_n_GetValueInt(sys, QStringLiteral("AutoLogin"), 0) == 0)
        return false;
    const QString autoUser = pl_pSystemXml->m_F_s_GetValue(sys, QStringLiteral("AutoUserID"));
    const QString autoCipher = pl_pSystemXml->m_F_s_GetValue(sys, QStringLiteral("AutoPassword"));
    // An entry named Logout only supplies the rights of the logged-out state (see s_S_Logout) and
    // is not an account to log in to.
    if (autoUser == s_F_s_Logout())
        return false;
    const int count = s_F_n_UserCount(pl_pSystemXml);
    if (count == 0)
    {
        const QString firstRun = s_F_s_FirstRunCipher();
        // AutoPassword already holds a ciphertext, so it is compared directly without encrypting
        // it.
        const bool ok = !firstRun.isEmpty() && autoUser == s_F_s_FirstRunUser() &&
                        s_F_b_SameCipher(autoCipher, firstRun);
        if (ok)
            s_S_WriteFirstRun(pl_pSystem);
        return ok;
    }
    for (int i = 0; i < count; ++i)
    {
        const QString path = s_F_s_EntryPath(i);
        if (pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("UID")) != autoUser)
            continue;
        // A wrong password moves on to the next entry, so a later entry with the same UID can
        // still match; a disabled match ends the search.
        if (!s_F_b_SameCipher(pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("PWD")), autoCipher))
            continue;
        if (pl_pSystemXml->m_F_n_GetValueInt(path, QStringLiteral("DisableUser"), 0) != 0)
            return false;
        s_S_WriteEntry(pl_pSystemXml, pl_pSystem, i);
        return true;
    }
    return false;
}

int CConsoleAccount::s_F_n_Match(CXmlObj *pl_pSystemXml, const QString &vl_sUser, const QString &vl_sPassword)
{
    if (!pl_pSystemXml)
        return vs_nNoMatch;
    const int count = s_F_n_UserCount(pl_pSystemXml);
    // An empty password is not encrypted; typed stays empty and is compared in that form.
    const QString typed = vl_sPassword.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Encrypt(vl_sPassword);
    // A typed password that the cipher could not take matches nothing.
    if (!vl_sPassword.isEmpty() && typed.isEmpty())
        return vs_nNoMatch;
    int result = vs_nNoMatch;
    if (count == 0)
    {
        const QString firstRun = s_F_s_FirstRunCipher();
        if (!firstRun.isEmpty() && vl_sUser == s_F_s_FirstRunUser() && s_F_b_SameCipher(typed, firstRun))
            result = vs_nFirstRun;
    }
    // The table's Logout entry cannot be logged in to, so the search is skipped.
    if (vl_sUser == s_F_s_Logout())
        return result;
    for (int i = 0; i < count; ++i)
    {
        const QString path = s_F_s_EntryPath(i);
        if (pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("UID")) != vl_sUser)
            continue;
        if (!s_F_b_SameCipher(pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("PWD")), typed))
            continue;
        // Rights fail closed: only a '1' at the console's position lets the user in.
        if (!s_F_b_Right(pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("Privilege")), vs_nRightConsole))
            return vs_nNoConsoleRight;
        if (pl_pSystemXml->m_F_n_GetValueInt(path, QStringLiteral("DisableUser"), 0) != 0)
            return vs_nDisabled;
        // Nothing has been written to the block; the index is in the form s_S_WriteEntry takes.
        return i;
    }
    return result;
}

void CConsoleAccount::s_S_Logout(CXmlObj *pl_pSystemXml, stDef_SystemInfo *pl_pSystem)
{
    if (!pl_pSystem)
        return;
    // Without a document the count is 0, so the loop never touches the null pointer and the
    // all-'0' rights below apply.
    const int count = s_F_n_UserCount(pl_pSystemXml);
    for (int i = 0; i < count; ++i)
    {
        const QString path = s_F_s_EntryPath(i);
        if (pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("UID")) == s_F_s_Logout())
        {
            s_S_WriteUser(pl_pSystem, s_F_s_Logout(), pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("Privilege")),
                          pl_pSystemXml->m_F_s_GetValue(path, QStringLiteral("Preview")));
            return;
        }
    }
    s_S_WriteUser(pl_pSystem, s_F_s_Logout(), QString(vs_nPrivilegeLen, u'0'), QString(vs_nPreviewLen, u'0'));
}
