#pragma once

// The accounts of "/root/User" as every set-up writes them: the console's accounts page and
// the web set-up's users command both go through s_F_b_Write.

#include <QList>
#include <QString>

class CXmlObj;

namespace CSetupUsers
{
    constexpr int vs_nPrivilegeLen = 13;
    constexpr int vs_nPreviewLen = 64;

    struct stDef_Account
    {
        QString sUID;
        QString sPassword; // plain
        // With an empty sPassword: keep the stored password when the entry at the same number
        // already belongs to this account (a web page never receives the passwords).
        bool bKeepStoredPassword = false;
        int nGroup = 1;
        QString sDescription;
        bool bDisabled = false;
        QString sPrivilege;
        QString sPreview;
    };

    // "/root/User/User%03d".
    QString s_F_s_EntryPath(long vl_nIndex);
    // The entry number of an element name "User<digits>", else -1.
    long s_F_n_EntryNumber(const QString &vl_sName);
    // A rights text as stored: exactly vl_nLen characters, each '1' or '0'; a missing or
    // unknown character is '0' (refused), a longer text is cut.
    QString s_F_s_FitRights(const QString &vl_sText, int vl_nLen);

    // Writes the accounts as entries 0..n-1 and "UserCount" n. "admin" always gets every right
    // and is never disabled; "Logout" never has a password; a group other than 0 is 1.
    // With vl_bDropLeftovers, entries numbered n or above go, with their passwords.
    // False, with nothing written, when a password cannot be encrypted (it would otherwise be
    // stored empty and open the account).
    bool s_F_b_Write(CXmlObj *pl_pDoc, const QList<stDef_Account> &vl_listAccounts, bool vl_bDropLeftovers);
}
