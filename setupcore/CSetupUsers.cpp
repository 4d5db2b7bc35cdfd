/*
 * Writes a list of accounts into numbered elements of an XML document, the list position being the
 * entry number. s_F_b_Write works in two passes: the first encrypts passwords and decides which
 * stored ones stay, the second writes the fields. The helpers build and parse entry names and
 * bring rights texts to their fixed length.
 */
#include "setupcore/CSetupUsers.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"

#include <QRegularExpression>
#include <QStringList>

namespace CSetupUsers
{
    namespace
    {
        const QString kUsers = QStringLiteral("/root/User");
        const QString kAdmin = QStringLiteral("admin");
        const QString kLogout = QStringLiteral("Logout");
    }

    QString s_F_s_EntryPath(long vl_nIndex)
    {
        // Pads to at least three digits: 7 gives User007, 1000 gives User1000.
        return QStringLiteral("/root/User/User%1").arg(vl_nIndex, 3, 10, QLatin1Char('0'));
    }

    long s_F_n_EntryNumber(const QString &vl_sName)
    {
        // At most nine digits, so the value fits a 32-bit long.
        static const QRegularExpression re(QStringLiteral("^User([0-9]{1,9})$"));
        const auto m = re.match(vl_sName);
        return m.hasMatch() ? m.captured(1).toLong() : -1;
    }

    QString s_F_s_FitRights(const QString &vl_sText, int vl_nLen)
    {
        // Starts fully refused and only grants on '1': "1x1" at length 5 gives "10100".
        QString out(vl_nLen, u'0');
        for (int i = 0; i < vl_nLen && i < vl_sText.size(); ++i)
            if (vl_sText[i] == u'1')
                out[i] = u'1';
        return out;
    }

    bool s_F_b_Write(CXmlObj *pl_pDoc, const QList<stDef_Account> &vl_listAccounts, bool vl_bDropLeftovers)
    {
        if (!pl_pDoc)
            return false;
        // Every password is settled before anything is written.
        QStringList ciphers;
        QList<bool> keepStored;
        for (int i = 0; i < vl_listAccounts.size(); ++i)
        {
            const stDef_Account &a = vl_listAccounts[i];
            if (a.sUID == kLogout || a.sPassword.isEmpty())
            {
                // The stored UID must be read in this pass, as the next one overwrites it. The
                // match keeps an account that moved to another number from taking over the
                // password stored there.
                const bool keep = a.sUID != kLogout && a.bKeepStoredPassword &&
                                  pl_pDoc->m_F_s_GetValue(s_F_s_EntryPath(i), QStringLiteral("UID")) == a.sUID;
                // Each path through the loop adds one item to both lists, so index i means the
                // same account in the second pass.
                ciphers << QString();
                keepStored << keep;
                continue;
            }
            const QString cipher = CWinAES_QX::s_F_sz_Encrypt(a.sPassword);
            // Leaving here is harmless to the document because nothing has been set yet.
            if (cipher.isEmpty())
                return false;
            ciphers << cipher;
            keepStored << false;
        }
        for (int i = 0; i < vl_listAccounts.size(); ++i)
        {
            const stDef_Account &a = vl_listAccounts[i];
            const QString path = s_F_s_EntryPath(i);
            const bool admin = a.sUID == kAdmin;
            pl_pDoc->m_F_b_SetValue(path, QStringLiteral("UID"), a.sUID);
            // When the stored password is kept, PWD is left untouched; writing the empty
            // placeholder would erase it.
            if (!keepStored[i])
                pl_pDoc->m_F_b_SetValue(path, QStringLiteral("PWD"), ciphers[i]);
            pl_pDoc->m_F_b_SetValue(path, QStringLiteral("Group"), long(admin || a.nGroup == 0 ? 0 : 1));
            pl_pDoc->m_F_b_SetValue(path, QStringLiteral("Description"), a.sDescription);
            pl_pDoc->m_F_b_SetValue(path, QStringLiteral("DisableUser"), long(!admin && a.bDisabled ? 1 : 0));
            pl_pDoc->m_F_b_SetValue(path, QStringLiteral("Privilege"),
                                    admin ? QString(vs_nPrivilegeLen, u'1') : s_F_s_FitRights(a.sPrivilege, vs_nPrivilegeLen));
            pl_pDoc->m_F_b_SetValue(path, QStringLiteral("Preview"),
                                    admin ? QString(vs_nPreviewLen, u'1') : s_F_s_FitRights(a.sPreview, vs_nPreviewLen));
        }
        const long n = long(vl_listAccounts.size());
        pl_pDoc->m_F_b_SetValue(kUsers, QStringLiteral("UserCount"), n);
        if (vl_bDropLeftovers)
            for (const CXmlObj::stDef_Node &node : pl_pDoc->m_S_SelectNodesByKey(QStringLiteral("/root/User/*")))
                if (s_F_n_EntryNumber(node.name) >= n)
                    pl_pDoc->m_F_b_RemoveNods(kUsers, node.name);
        return true;
    }
}
