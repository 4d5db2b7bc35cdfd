/*
 * Feeds literal configuration XML to CBackupSettings and compares the resulting
 * stDef_BackupSettings field by field, then checks the text that CBackupSysLog builds for the
 * system log. The settings cases go through Read, which parses a string in memory, so each case
 * carries its whole configuration with it. The password case also needs a temporary instance with
 * a configuration directory, because it encrypts a password itself and expects the reader to undo
 * that. The log case works on a zeroed block of system information and needs no XML.
 */
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/stDef_SystemInfo.h"
#include "platform/QxInstance.h"
#include "services/backup/CBackupSettings.h"
#include "services/backup/CBackupSysLog.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// The added root element lets a body hold several top-level elements, such as BackupSetting beside
// RecordPath. A parse failure is recorded but does not stop the read, so broken test XML also
// shows up as wrong values in the caller.
stDef_BackupSettings Read(const QString &body)
{
    CXmlObj x;
    EXPECT_TRUE(x.m_F_b_LoadXML(QStringLiteral("<root>") + body + QStringLiteral("</root>")));
    return CBackupSettings::s_F_st_Read(x);
}
} // namespace

// Without "Enable" 1 nothing of the recorder backup is read; the ONVIF backup defaults on.
TEST(BackupSettings, RecorderBackupOnlyWithEnableOne)
{
    // Both entries are acceptable on their own, so empty lists after the first read can come only
    // from the missing "Enable" on BackupSetting.
    const QString lists = QStringLiteral(
        "<BackupServer000 Enable=\"1\" IP=\"a\" UID=\"u\" Port=\"80\" PathCount=\"1\"/>"
        "<Backup000 Enable=\"1\" IP=\"a\" UID=\"u\" CamNum=\"1\"><D000 OwnCamID=\"0\"/></Backup000>");
    stDef_BackupSettings s = Read(QStringLiteral("<BackupSetting ServerCount=\"1\" Count=\"1\">") + lists +
                                  QStringLiteral("</BackupSetting><RecordPath Count=\"1\" Path0=\"/r\"/>"));
    EXPECT_FALSE(s.bRecorderBackup);
    EXPECT_TRUE(s.lstServer.empty());
    EXPECT_TRUE(s.lstRecorder.empty());
    EXPECT_TRUE(s.bOnvifBackup);
    EXPECT_EQ(s.nChkConnectStatusSec, 30);
    EXPECT_EQ(s.nKeepDay, 30);

    // The same lists are now accepted, while ProfileG overrides the ONVIF defaults: "Enable" 0
    // turns that backup off and "KeepDay" 7 replaces 30.
    s = Read(QStringLiteral("<BackupSetting Enable=\"1\" ServerCount=\"1\" Count=\"1\">") + lists +
             QStringLiteral("<ProfileG Enable=\"0\" KeepDay=\"7\"/></BackupSetting>"
                            "<RecordPath Count=\"1\" Path0=\"/r\"/>"));
    EXPECT_TRUE(s.bRecorderBackup);
    EXPECT_EQ(s.sOwnIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.lstServer.size(), 1u);
    // The server entry has no "GetFileListTm", so the period falls back to 3600 s.
    EXPECT_EQ(s.lstServer[0].nListPeriodSec, 3600);
    EXPECT_EQ(s.lstRecorder.size(), 1u);
    EXPECT_EQ(s.sRecordPath, QStringLiteral("/r"));
    EXPECT_FALSE(s.bOnvifBackup);
    EXPECT_EQ(s.nKeepDay, 7);

    // "Count" governs the paths: with 0, Path0 is ignored although it is present.
    s = Read(QStringLiteral("<BackupSetting Enable=\"1\"/><RecordPath Count=\"0\" Path0=\"/r\"/>"));
    EXPECT_TRUE(s.sRecordPath.isEmpty());
}

// Entries that miss what they need are left out; watched recorders are numbered among the
// accepted ones, backup servers keep their element number.
TEST(BackupSettings, EntryAcceptance)
{
    // Servers 000 to 003 fail on "Enable", address, port and path count in turn, which leaves 004.
    // Recorders 000 and 001 lack a user and cameras, and 003 fails because "true" is not 1.
    // Recorder 004 passes without any D000 child, so acceptance rests on "CamNum".
    const stDef_BackupSettings s = Read(QStringLiteral(
        "<BackupSetting Enable=\"1\" OwnIP=\"10.0.0.9\" ServerCount=\"6\" Count=\"5\">"
        "<BackupServer000 Enable=\"0\" IP=\"a\" UID=\"u\" Port=\"80\" PathCount=\"1\"/>"
        "<BackupServer001 Enable=\"1\" IP=\"\" UID=\"u\" Port=\"80\" PathCount=\"1\"/>"
        "<BackupServer002 Enable=\"1\" IP=\"a\" UID=\"u\" PathCount=\"1\"/>"
        "<BackupServer003 Enable=\"1\" IP=\"a\" UID=\"u\" Port=\"81\" PathCount=\"0\"/>"
        "<BackupServer004 Enable=\"1\" IP=\"b\" UID=\"u\" Port=\"82\" PathCount=\"2\" GetFileListTm=\"60\"/>"
        "<Backup000 Enable=\"1\" IP=\"a\" UID=\"\" CamNum=\"1\"/>"
        "<Backup001 Enable=\"1\" IP=\"a\" UID=\"u\" CamNum=\"0\"/>"
        "<Backup002 Enable=\"1\" IP=\"c\" UID=\"u\" Port=\"8080\" CamNum=\"2\">"
        "<D000 OwnCamID=\"3\" BackupCamID=\"0\" RecordStatus=\"1\"/><D001 OwnCamID=\"4\" BackupCamID=\"1\" "
        "RecordStatus=\"4\"/></Backup002>"
        "<Backup003 Enable=\"true\" IP=\"a\" UID=\"u\" CamNum=\"1\"/>"
        "<Backup004 Enable=\"1\" IP=\"d\" UID=\"u\" CamNum=\"1\"/>"
        "</BackupSetting>"));
    EXPECT_EQ(s.sOwnIP, QStringLiteral("10.0.0.9"));
    ASSERT_EQ(s.lstServer.size(), 1u);
    EXPECT_EQ(s.lstServer[0].nIndex, 4);
    EXPECT_EQ(s.lstServer[0].nPort, 82);
    EXPECT_EQ(s.lstServer[0].nListPeriodSec, 60);
    ASSERT_EQ(s.lstRecorder.size(), 2u);
    EXPECT_EQ(s.lstRecorder[0].sIP, QStringLiteral("c"));
    // Recorder "c" is element Backup002 but the first one accepted, hence 0; "d" from Backup004
    // becomes 1.
    EXPECT_EQ(s.lstRecorder[0].nIndex, 0);
    EXPECT_EQ(s.lstRecorder[0].nPort, 8080);
    ASSERT_EQ(s.lstRecorder[0].lstCam.size(), 2u);
    EXPECT_EQ(s.lstRecorder[0].lstCam[1].nOwnDev, 4);
    EXPECT_EQ(s.lstRecorder[0].lstCam[1].nBackupCam, 1);
    EXPECT_EQ(s.lstRecorder[0].lstCam[1].nRecordStatus, 4);
    EXPECT_EQ(s.lstRecorder[1].sIP, QStringLiteral("d"));
    EXPECT_EQ(s.lstRecorder[1].nIndex, 1);
}

// Stored passwords are decrypted for use; one that does not decrypt is used as written.
TEST(BackupSettings, PasswordsAreDecrypted)
{
    QxTest::TempInstance inst;
    QxInstance::Reset();
    std::filesystem::create_directories(QxInstance::ConfigDir());
    const QString enc = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("pw1"));
    // With an empty cipher text the server entry would no longer test decryption.
    ASSERT_FALSE(enc.isEmpty());
    const stDef_BackupSettings s = Read(
        QStringLiteral("<BackupSetting Enable=\"1\" ServerCount=\"1\" Count=\"1\">"
                       "<BackupServer000 Enable=\"1\" IP=\"a\" UID=\"u\" PWD=\"%1\" Port=\"80\" PathCount=\"1\"/>"
                       "<Backup000 Enable=\"1\" IP=\"a\" UID=\"u\" PWD=\"plain\" CamNum=\"1\"/></BackupSetting>")
            .arg(enc));
    ASSERT_EQ(s.lstServer.size(), 1u);
    EXPECT_EQ(s.lstServer[0].sPass, QStringLiteral("pw1"));
    ASSERT_EQ(s.lstRecorder.size(), 1u);
    EXPECT_EQ(s.lstRecorder[0].sPass, QStringLiteral("plain"));
    QxInstance::Reset();
}

// A user name is put before the text with one space; an empty name or a null pointer leaves the
// text unchanged, without a leading space.
TEST(BackupSysLog, UserNameInFront)
{
    auto sys = std::make_unique<stDef_SystemInfo>();
    std::memset(static_cast<void *>(sys.get()), 0, sizeof(stDef_SystemInfo));
    EXPECT_EQ(CBackupSysLog::s_F_s_Text(sys.get(), QStringLiteral("NVR 000 Disconnect")),
              QStringLiteral("NVR 000 Disconnect"));
    const char16_t name[] = u"admin";
    // The size of the array includes its terminating zero, so the name ends properly in the shared
    // block.
    std::memcpy(sys->szUserName, name, sizeof name);
    EXPECT_EQ(CBackupSysLog::s_F_s_Text(sys.get(), QStringLiteral("NVR 000 Disconnect")),
              QStringLiteral("admin NVR 000 Disconnect"));
    EXPECT_EQ(CBackupSysLog::s_F_s_Text(nullptr, QStringLiteral("x")), QStringLiteral("x"));
}
