#pragma once

#include <QString>

class CXmlObj;
struct stDef_SystemInfo;

// Who may log in to the console and what the system block says about the logged-in user.
// The user table lives in system.xml (/root/User); the first-run account, which logs in
// with every right while the table is empty, is an installation setting whose password has
// no built-in value: while it is unset or empty the account cannot log in.
//
// Passwords are compared as stored-password ciphertexts (the cipher is deterministic per
// installation), in constant time, and never logged.
class CConsoleAccount
{
public:
    // Field lengths of the system block, in characters without the terminating zero.
    static constexpr int vs_nUserNameLen = 63;
    static constexpr int vs_nPrivilegeLen = 13;
    static constexpr int vs_nPreviewLen = 64;
    // Positions in the privilege text.
    static constexpr int vs_nRightConsole = 1;
    static constexpr int vs_nRightPTZ = 9;

    // Results of s_F_n_Match: 0 or more is the index of the matched user entry.
    static constexpr int vs_nNoMatch = -2;
    static constexpr int vs_nFirstRun = -1;
    static constexpr int vs_nNoConsoleRight = -3;
    static constexpr int vs_nDisabled = -4;

    // The logged-out state's user name.
    static QString s_F_s_Logout() { return QStringLiteral("Logout"); }

    // -- the first-run account (installation settings) --
    static QString s_F_s_FirstRunUser(); // "admin" unless the installation names another
    // The stored ciphertext of its password; empty while none is set.
    static QString s_F_s_FirstRunCipher();
    // Sets the account's password (and, when not empty, its user name); an empty password
    // removes it. 0 on success, else a Windows error code of the settings file.
    static int s_F_n_SetFirstRun(const QString &vl_sUser, const QString &vl_sPassword);

    // Equal ciphertexts (hexadecimal, compared without regard to case), without the time
    // depending on where they differ.
    static bool s_F_b_SameCipher(const QString &vl_sA, const QString &vl_sB);

    // -- the system block's logged-in user --
    static QString s_F_s_UserName(const stDef_SystemInfo *pl_pSystem);
    static QString s_F_s_Privilege(const stDef_SystemInfo *pl_pSystem);
    static QString s_F_s_Preview(const stDef_SystemInfo *pl_pSystem);
    // Writes the three fields, each cut to its length and zero-filled to its end.
    static void s_S_WriteUser(stDef_SystemInfo *pl_pSystem, const QString &vl_sName, const QString &vl_sPrivilege,
                              const QString &vl_sPreview);
    // The first-run account with every right.
    static void s_S_WriteFirstRun(stDef_SystemInfo *pl_pSystem);
    // User entry vl_nIndex of the table (its UID, Privilege and Preview).
    static void s_S_WriteEntry(CXmlObj *pl_pSystemXml, stDef_SystemInfo *pl_pSystem, int vl_nIndex);
    // The right at a position of a privilege or preview text: only '1' grants it.
    static bool s_F_b_Right(const QString &vl_sText, int vl_nPos);

    // -- the procedures --
    // The login-state check with the automatic login (writes the user on success).
    static bool s_F_b_CheckLogin(CXmlObj *pl_pSystemXml, stDef_SystemInfo *pl_pSystem);
    // The login dialog's decision for a typed user name and password.
    static int s_F_n_Match(CXmlObj *pl_pSystemXml, const QString &vl_sUser, const QString &vl_sPassword);
    // Puts the logged-out state into the system block.
    static void s_S_Logout(CXmlObj *pl_pSystemXml, stDef_SystemInfo *pl_pSystem);

    // Path of user entry i ("/root/User/User%03d").
    static QString s_F_s_EntryPath(int vl_nIndex);
    // UserCount, bounded to the entries a table can hold.
    static int s_F_n_UserCount(CXmlObj *pl_pSystemXml);

    // The settings key and values of the first-run account.
    static const char16_t *const vs_szSettingsKey;
};
