#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class CXmlObj;

// One camera of a watched recorder.
struct stDef_BackupCamera
{
    int nOwnDev = -1;       // this recorder's device showing the same camera
    int nBackupCam = -1;    // the camera's number on the watched recorder
    int nRecordStatus = 0;  // 1 or 4 act on take-over; others change nothing
};

// A watched recorder: one accepted "BackupSetting/Backup%03d" element.
struct stDef_WatchedRecorder
{
    int nIndex = 0;         // position among the accepted entries, from 0
    QString sIP, sUser, sPass; // the password decrypted for use
    int nPort = 80;
    int nCamNum = 0;
    std::vector<stDef_BackupCamera> lstCam;
};

// A backup server: one accepted "BackupSetting/BackupServer%03d" element.
struct stDef_BackupServer
{
    int nIndex = 0;         // the element's number
    QString sIP, sUser, sPass;
    int nPort = 0;
    int nPathCount = 0;
    int64_t nListPeriodSec = 3600;
};

// The settings read from the system document on every start of the workers.
struct stDef_BackupSettings
{
    bool bRecorderBackup = false;
    QString sOwnIP = QStringLiteral("127.0.0.1");
    std::vector<stDef_BackupServer> lstServer;
    std::vector<stDef_WatchedRecorder> lstRecorder;
    QString sRecordPath;
    bool bOnvifBackup = true;
    int nChkConnectStatusSec = 30;
    int nKeepDay = 30;
};

class CBackupSettings
{
public:
    // Reads the document with the entry acceptance rules; device blocks are not looked at.
    static stDef_BackupSettings s_F_st_Read(const CXmlObj &vl_objXml);
    // A stored password: the decrypted text, or the text as written (with one diagnostic)
    // when it does not decrypt.
    static QString s_F_s_Password(const QString &vl_sStored, const char *pl_szWhat, int vl_nIndex);
};
