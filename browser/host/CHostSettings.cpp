/*
 * Keeps the recorder address, one login per origin and the approved folders in an INI file, and
 * decides whether two URLs share an origin and whether a path lies inside a folder. The functions
 * that read or write settings each open the file anew, so no copy is held here between calls.
 * Logins are filed under the origin's exact text, so saving, reading and forgetting must be given
 * the same spelling, as s_F_s_Origin produces it.
 */
#include "browser/host/CHostSettings.h"

#include "global/crypto/CWinAES_QX.h"
#include "platform/QxInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace
{
    // A QSettings group name from an origin: its hash, so no character of the address can
    // change the file's structure.
    QString Group(const QString &vl_sOrigin)
    {
        // Half of the hash is kept, 32 hex digits; the full origin is stored inside the group as
        // well, and s_F_b_Login compares it.
        return QStringLiteral("Login_") +
               QString::fromLatin1(QCryptographicHash::hash(vl_sOrigin.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    }

    // The real path of the longest existing part, with the rest appended.
    QString Resolved(const QString &vl_sPath)
    {
        const QString abs = QDir::cleanPath(QFileInfo(vl_sPath).absoluteFilePath());
        QStringList tail;
        QString cur = abs;
        for (;;)
        {
            // canonicalFilePath is empty for a path that does not exist, so names are cut off the
            // end until something does. With /rec a link to /data and nothing below it,
            // /rec/new/a.avi puts "a.avi" and "new" into tail, and reading tail backwards gives
            // /data/new/a.avi.
            QString real = QFileInfo(cur).canonicalFilePath();
            if (!real.isEmpty())
            {
                for (auto it = tail.crbegin(); it != tail.crend(); ++it)
                    real += QLatin1Char('/') + *it;
                return QDir::cleanPath(real);
            }
            const int slash = int(cur.lastIndexOf(QLatin1Char('/')));
            if (slash <= 0)
                return abs;
            tail.append(cur.mid(slash + 1));
            cur = cur.left(slash);
        }
    }

    // A ".." step means something else once a link is followed: such paths are refused.
    bool HasParentStep(const QString &vl_sPath)
    {
        // Has to see the path as given, because cleanPath in Resolved would already have folded
        // the step away. Whole parts are compared, so a name such as "a..b" passes.
        return vl_sPath.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    }
}

QString CHostSettings::s_F_s_Origin(const QUrl &vl_url)
{
    const QString scheme = vl_url.scheme().toLower();
    if (!vl_url.isValid() || vl_url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    const int port = vl_url.port(scheme == QLatin1String("https") ? 443 : 80);
    QString host = vl_url.host().toLower();
    // QUrl gives an IPv6 host without its brackets; they keep the address apart from the port, as
    // in "[::1]:80".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

bool CHostSettings::s_F_b_SameOrigin(const QUrl &vl_a, const QUrl &vl_b)
{
    const QString a = s_F_s_Origin(vl_a);
    // Two URLs without an origin both give an empty text and must not count as equal.
    return !a.isEmpty() && a == s_F_s_Origin(vl_b);
}

bool CHostSettings::s_F_b_Inside(const QString &vl_sFolder, const QString &vl_sPath)
{
    if (vl_sFolder.isEmpty() || vl_sPath.isEmpty() || HasParentStep(vl_sPath))
        return false;
    const QString folder = Resolved(vl_sFolder);
    const QString path = Resolved(vl_sPath);
    // The root already ends in a slash, and the prefix "//" built below would match no cleaned
    // path.
    if (folder == QLatin1String("/"))
        return path.size() > 1;
    // The added slash keeps "/rec2/a" out of "/rec"; the folder itself does not count as inside.
    return path.startsWith(folder + QLatin1Char('/')) && path.size() > folder.size() + 1;
}

QString CHostSettings::s_F_s_File()
{
    return QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/BrowserHost.ini");
}

QUrl CHostSettings::s_F_url_Recorder()
{
    QSettings s(s_F_s_File(), QSettings::IniFormat);
    return QUrl(s.value(QStringLiteral("Host/RecorderURL")).toString());
}

void CHostSettings::s_S_SetRecorder(const QUrl &vl_url)
{
    QSettings s(s_F_s_File(), QSettings::IniFormat);
    s.setValue(QStringLiteral("Host/RecorderURL"), vl_url.toString());
}

bool CHostSettings::s_F_b_Login(const QString &vl_sOrigin, QString &vl_sUser, QString &vl_sPassword)
{
    QSettings s(s_F_s_File(), QSettings::IniFormat);
    s.beginGroup(Group(vl_sOrigin));
    if (s.value(QStringLiteral("Origin")).toString() != vl_sOrigin)
        return false;
    const QString user = s.value(QStringLiteral("User")).toString();
    const QString cipher = s.value(QStringLiteral("Password")).toString();
    const QString plain = CWinAES_QX::s_F_sz_Decrypt(cipher);
    // An empty password is a valid login, but an empty result from a non-empty cipher means
    // decryption failed. The caller's strings are left alone unless the whole login is good.
    if (user.isEmpty() || (!cipher.isEmpty() && plain.isEmpty()))
        return false;
    vl_sUser = user;
    vl_sPassword = plain;
    return true;
}

bool CHostSettings::s_F_b_SetLogin(const QString &vl_sOrigin, const QString &vl_sUser, const QString &vl_sPassword)
{
    const QString cipher = CWinAES_QX::s_F_sz_Encrypt(vl_sPassword);
    if (!vl_sPassword.isEmpty() && cipher.isEmpty())
        return false; // never kept in clear
    QSettings s(s_F_s_File(), QSettings::IniFormat);
    s.beginGroup(Group(vl_sOrigin));
    s.setValue(QStringLiteral("Origin"), vl_sOrigin);
    s.setValue(QStringLiteral("User"), vl_sUser);
    s.setValue(QStringLiteral("Password"), cipher);
    s.endGroup();
    // Forces the write now, so that status() tells whether it reached the file.
    s.sync();
    return s.status() == QSettings::NoError;
}

void CHostSettings::s_S_ForgetLogin(const QString &vl_sOrigin)
{
    QSettings s(s_F_s_File(), QSettings::IniFormat);
    s.remove(Group(vl_sOrigin));
}

QStringList CHostSettings::s_F_v_Folders()
{
    QSettings s(s_F_s_File(), QSettings::IniFormat);
    return s.value(QStringLiteral("Host/ApprovedFolders")).toStringList();
}

void CHostSettings::s_S_AddFolder(const QString &vl_sFolder)
{
    if (vl_sFolder.isEmpty())
        return;
    QSettings s(s_F_s_File(), QSettings::IniFormat);
    QStringList list = s.value(QStringLiteral("Host/ApprovedFolders")).toStringList();
    // Cleaned first, so "/rec/" and "/rec/./" make one entry. Links stay unresolved here;
    // s_F_b_Inside follows them when it compares.
    const QString folder = QDir::cleanPath(QFileInfo(vl_sFolder).absoluteFilePath());
    if (!list.contains(folder))
        list.append(folder);
    s.setValue(QStringLiteral("Host/ApprovedFolders"), list);
}
