/*
 * Reads the BackupSetting part of the system document into one plain structure. The server and
 * recorder lists are filled only when recorder backup is enabled, and each entry must pass an
 * acceptance test before its password is decrypted; the ONVIF values are read either way. No state
 * is kept between calls.
 */
#include "services/backup/CBackupSettings.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"

namespace
{
const QString kSetting = QStringLiteral("BackupSetting");

// Counts beyond what a three-digit element name can number are no list.
int Count(const CXmlObj &x, const QString &path, const QString &attr)
{
    // A missing or negative count gives -1, so a loop over it does not run; 5000 becomes 1000,
    // which covers the names 000 to 999.
    const LONG n = x.m_F_n_GetValueInt(path, attr, -1);
    return n < 0 ? -1 : int(std::min<LONG>(n, 1000));
}
} // namespace

QString CBackupSettings::s_F_s_Password(const QString &vl_sStored, const char *pl_szWhat, int vl_nIndex)
{
    if (vl_sStored.isEmpty())
        return vl_sStored;
    // An empty result counts as a failed decryption, so a password written as plain text still
    // works.
    const QString plain = CWinAES_QX::s_F_sz_Decrypt(vl_sStored);
    if (!plain.isEmpty())
        return plain;
    CSFunc::s_S_Debug("Backup: the password of %s %03d does not decrypt; it is used as written", pl_szWhat,
                      vl_nIndex);
    return vl_sStored;
}

stDef_BackupSettings CBackupSettings::s_F_st_Read(const CXmlObj &x)
{
    stDef_BackupSettings s;
    s.bRecorderBackup = x.m_F_n_GetValueInt(kSetting, QStringLiteral("Enable"), -1) == 1;
    if (s.bRecorderBackup)
    {
        s.sOwnIP = x.m_F_s_GetValue(kSetting, QStringLiteral("OwnIP"), QStringLiteral("127.0.0.1"));
        const int servers = Count(x, kSetting, QStringLiteral("ServerCount"));
        for (int i = 0; i < servers; ++i)
        {
            const QString p = kSetting + QStringLiteral("/BackupServer%1").arg(i, 3, 10, QLatin1Char('0'));
            auto v = [&](const char *a) { return x.m_F_s_GetValue(p, QString::fromLatin1(a)); };
            stDef_BackupServer e;
            e.nIndex = i;
            e.sIP = v("IP");
            e.sUser = v("UID");
            const QString port = v("Port");
            const QString paths = v("PathCount");
            // A refused element does not end the list, and nIndex keeps the element's number, so
            // accepted servers may be numbered 0 and 2. A PathCount that is not a number reads as
            // 0 and refuses the entry too.
            if (v("Enable") != u"1" || e.sIP.isEmpty() || e.sUser.isEmpty() || port.isEmpty() ||
                paths.toLongLong() == 0)
                continue;
            e.nPort = port.toInt();
            e.nPathCount = paths.toInt();
            e.nListPeriodSec = x.m_F_n_GetValueInt(p, QStringLiteral("GetFileListTm"), 3600);
            e.sPass = s_F_s_Password(v("PWD"), "backup server", i);
            s.lstServer.push_back(std::move(e));
        }
        const int recorders = Count(x, kSetting, QStringLiteral("Count"));
        for (int i = 0; i < recorders; ++i)
        {
            const QString p = kSetting + QStringLiteral("/Backup%1").arg(i, 3, 10, QLatin1Char('0'));
            auto v = [&](const char *a) { return x.m_F_s_GetValue(p, QString::fromLatin1(a)); };
            stDef_WatchedRecorder e;
            e.sIP = v("IP");
            e.sUser = v("UID");
            e.nCamNum = Count(x, p, QStringLiteral("CamNum"));
            if (v("Enable") != u"1" || e.sIP.isEmpty() || e.sUser.isEmpty() || e.nCamNum <= 0)
                continue;
            // Unlike a server's number this is the place in the accepted list: when Backup000 is
            // refused, Backup001 gets 0. The password diagnostic still names the element's number.
            e.nIndex = int(s.lstRecorder.size());
            e.nPort = int(x.m_F_n_GetValueInt(p, QStringLiteral("Port"), 80));
            e.sPass = s_F_s_Password(v("PWD"), "watched recorder", i);
            // Each camera up to CamNum gets an entry, with -1 for missing ids, so list position c
            // matches the element's number.
            for (int c = 0; c < e.nCamNum; ++c)
            {
                const QString cp = p + QStringLiteral("/D%1").arg(c, 3, 10, QLatin1Char('0'));
                stDef_BackupCamera cam;
                cam.nOwnDev = int(x.m_F_n_GetValueInt(cp, QStringLiteral("OwnCamID"), -1));
                cam.nBackupCam = int(x.m_F_n_GetValueInt(cp, QStringLiteral("BackupCamID"), -1));
                cam.nRecordStatus = int(x.m_F_n_GetValueInt(cp, QStringLiteral("RecordStatus"), 0));
                e.lstCam.push_back(cam);
            }
            s.lstRecorder.push_back(std::move(e));
        }
        if (x.m_F_n_GetValueInt(QStringLiteral("RecordPath"), QStringLiteral("Count"), 0) >= 1)
            s.sRecordPath = x.m_F_s_GetValue(QStringLiteral("RecordPath"), QStringLiteral("Path0"));
    }
    const QString g = kSetting + QStringLiteral("/ProfileG");
    // A missing Enable counts as on here, while the recorder backup above has to be set to 1.
    s.bOnvifBackup = x.m_F_n_GetValueInt(g, QStringLiteral("Enable"), 1) == 1;
    s.nChkConnectStatusSec = int(x.m_F_n_GetValueInt(g, QStringLiteral("ChkConnectStatusSec"), 30));
    s.nKeepDay = int(x.m_F_n_GetValueInt(g, QStringLiteral("KeepDay"), 30));
    return s;
}
