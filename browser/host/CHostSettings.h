#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The host's own settings file in the configuration folder ("BrowserHost.ini"): the
// recorder's address, the logins per origin (passwords enciphered) and the folders the user
// approved for saving.
class CHostSettings
{
public:
    // "scheme://host:port" with the scheme's default port written out; empty for an address
    // that is not http or https or has no host.
    static QString s_F_s_Origin(const QUrl &vl_url);
    // Same scheme, host and port (a missing port counts as the scheme's default).
    static bool s_F_b_SameOrigin(const QUrl &vl_a, const QUrl &vl_b);
    // True when the path names something inside the folder (not the folder itself), both
    // taken as absolute, cleaned paths with symbolic links of their existing parts resolved.
    static bool s_F_b_Inside(const QString &vl_sFolder, const QString &vl_sPath);

    static QString s_F_s_File();

    static QUrl s_F_url_Recorder();
    static void s_S_SetRecorder(const QUrl &vl_url);

    // The stored login of an origin; false when none is kept (or its password no longer
    // deciphers).
    static bool s_F_b_Login(const QString &vl_sOrigin, QString &vl_sUser, QString &vl_sPassword);
    static bool s_F_b_SetLogin(const QString &vl_sOrigin, const QString &vl_sUser, const QString &vl_sPassword);
    static void s_S_ForgetLogin(const QString &vl_sOrigin);

    static QStringList s_F_v_Folders();
    static void s_S_AddFolder(const QString &vl_sFolder);
};
