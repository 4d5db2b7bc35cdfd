#pragma once

#include <QStringView>

// Constants every program of the suite compiles in: the program table, system-log types,
// alarm-type keys, event file extensions, camera brand names, registration defaults and
// a few words several programs compare against. Constant-initialised, so they are safe
// to read from any static initialiser.

// Slots of the program table; shared by the heartbeat records, the watchdog, the system
// manager and the name arrays below.
enum emDef_ProgramSlot : int
{
    QX_AP_CONSOLE = 0,
    QX_AP_DATABASE = 1,
    QX_AP_WATCHDOG = 2,
    QX_AP_DECODER = 3,
    QX_AP_STREAMING = 4,
    QX_AP_RECORD = 5,
    QX_AP_RECYCLE = 6,
    QX_AP_DEVICECOMM = 7,
    QX_AP_EVENT = 8,
    QX_AP_SMTP = 9,
    QX_AP_RTSP = 10,
    QX_AP_MANAGESYSTEM = 11,
    QX_AP_EXTERNALIO = 12,
    QX_AP_BACKUP = 13,
    QX_AP_AI = 14, // names a program the suite does not ship
    QX_AP_HWSTATUS = 15,
    QX_AP_HTTPS = 16,
    QX_AP_AIDETECT = 17,
    QX_AP_ONVIF = 18,
};

inline constexpr int QX_AP_NAME_COUNT = 18;     // slots 0..17 carry a name in g_sProgramName
inline constexpr int QX_AP_SLOT_COUNT = 19;     // heartbeat records, slots 0..18

// Program names of slots 0..17: window name and single-instance mutex name of each program.
inline constexpr QStringView g_sProgramName[QX_AP_NAME_COUNT] = {
    u"Velmorant Kiv",        u"Kiv_DatabaseService",   u"Kiv_WatchDog",        u"Kiv_DecoderService",
    u"Kiv_StreamingService", u"Kiv_RecordService",     u"Kiv_RecycleService",  u"Kiv_DeviceCommService",
    u"Kiv_EventService",     u"Kiv_SmtpService",       u"Kiv_RtspService",     u"Kiv_ManageSystemService",
    u"Kiv_ExternalIOService", u"Kiv_BackupService",    u"Kiv_AIService",       u"Kiv_HWStatusService",
    u"Kiv_HTTPSService",     u"Kiv_AIDetectService",
};

// The ONVIF client proxy (slot 18) is kept outside the name array.
inline constexpr QStringView g_sOnvifServiceName = u"Kiv_OnvifService";

// Executable names of slots 0..18, the ONVIF service last.
inline constexpr QStringView g_sProgramExe[QX_AP_SLOT_COUNT] = {
    u"Velmorant Kiv.exe",         u"Kiv_DatabaseService.exe",   u"Kiv_WatchDog.exe",
    u"Kiv_DecoderService.exe",    u"Kiv_StreamingService.exe",  u"Kiv_RecordService.exe",
    u"Kiv_RecycleService.exe",    u"Kiv_DeviceCommService.exe", u"Kiv_EventService.exe",
    u"Kiv_SmtpService.exe",       u"Kiv_RtspService.exe",       u"Kiv_ManageSystemService.exe",
    u"Kiv_ExternalIOService.exe", u"Kiv_BackupService.exe",     u"Kiv_AIService.exe",
    u"Kiv_HWStatusService.exe",   u"Kiv_HTTPSService.exe",      u"Kiv_AIDetectService.exe",
    u"Kiv_OnvifService.exe",
};

// Time-out in ms that each program writes into its heartbeat record; 0: the program
// writes none (the watchdog, the mail service, the unshipped slot 14, the ONVIF proxy).
inline constexpr unsigned g_nProgramTimeOut[QX_AP_SLOT_COUNT] = {
    30000, 5000, 0, 5000, 15000, 5000, 5000, 5000, 5000, 0,
    10000, 30000, 5000, 120000, 0, 30000, 15000, 60000, 0,
};

// Window title of the local playback program.
inline constexpr QStringView g_sPlayerTitle = u"Velmorant Kiv Player";

// System-log type names; a record's type code is the index of its name.
inline constexpr int QX_SYSLOG_TYPE_COUNT = 37;
inline constexpr QStringView g_sSysLogType[QX_SYSLOG_TYPE_COUNT] = {
    u"SYS_LOG_START",
    u"SYS_LOG_SYSTEM_INIT",
    u"SYS_LOG_SYSTEM_SHUTDOWN",
    u"SYS_LOG_USER_LOGIN",
    u"SYS_LOG_USER_LOGOUT",
    u"SYS_LOG_START_SCH_REC",
    u"SYS_LOG_END_SCH_REC",
    u"SYS_LOG_START_SCH_ALARM",
    u"SYS_LOG_END_SCH_ALARM",
    u"SYS_LOG_ENTER_SYS_SETUP",
    u"SYS_LOG_EXIT_SYS_SETUP",
    u"SYS_LOG_ENTER_SCH_REC_SETUP",
    u"SYS_LOG_EXIT_SCH_REC_SETUP",
    u"SYS_LOG_ENTER_SCH_ALARM_SETUP",
    u"SYS_LOG_EXIT_SCH_ALARM_SETUP",
    u"SYS_LOG_RTSP_GET_CONNECT",
    u"SYS_LOG_RTSP_LOSE_CONNECT",
    u"SYS_LOG_SYSTEM_ERROR",
    u"SYS_LOG_PLAYBACK_START",
    u"SYS_LOG_PLAYBACK_STOP",
    u"SYS_LOG_PLAYBACK_BACKUP",
    u"SYS_LOG_PLAYBACK_AVICONVERT",
    u"SYS_LOG_BACKUP_START",
    u"SYS_LOG_BACKUP_STOP",
    u"SYS_LOG_DIVISION_1",
    u"SYS_LOG_DIVISION_4",
    u"SYS_LOG_DIVISION_6",
    u"SYS_LOG_DIVISION_9",
    u"SYS_LOG_DIVISION_16",
    u"SYS_LOG_DIVISION_25",
    u"SYS_LOG_DIVISION_32",
    u"SYS_LOG_DIVISION_49",
    u"SYS_LOG_DIVISION_64",
    u"SYS_LOG_DIVISION_FULLSCREEN",
    u"SYS_LOG_DIVISION_AUTOSCAN",
    u"SYS_LOG_SYSTEM_LOG",
    u"SYS_LOG_SYSTEM_AIDETECT",
};

// Alarm-type keys by alarm-type code; code 0 has none.
inline constexpr int QX_ALARM_TYPE_COUNT = 18;
inline constexpr QStringView g_sAlarmType[QX_ALARM_TYPE_COUNT] = {
    u"",
    u"Motion_Alarm",
    u"DI_Alarm",
    u"HDD_Err_Alarm",
    u"Disconnect_Alarm",
    u"Schedule_Trigger",
    u"PIR_Alarm",
    u"CameraTamper",
    u"AudioDetection",
    u"SMART_Event",
    u"IVS",
    u"Face_Detection",
    u"Object_Detection",
    u"Cross_Line",
    u"External_DI_Alarm",
    u"Extended_Field",
    u"Snapshot",
    u"HttpNotifyEvent",
};

// Texts of the recording check by code (0 all well .. 5 a folder stopped growing), then
// the retry text written after code 5.
inline constexpr int QX_RECERR_CODE_COUNT = 6;
inline constexpr QStringView g_sRecErrText[QX_RECERR_CODE_COUNT + 1] = {
    u"RecErr_OK",     u"RecErr_NoSchedule", u"RecErr_TotalSize", u"RecErr_RecFreeSize",
    u"RecErr_NoRec",  u"RecErr_DirSize",    u"RecErr_ReTry",
};

// Event snapshot and event clip file extensions.
inline constexpr QStringView g_sExtEventSnapshot = u".snap";
inline constexpr QStringView g_sExtEventImage = u".eimg";

// Camera brand names by device type, and the short maker word.
inline constexpr int QX_BRAND_COUNT = 4;
inline constexpr QStringView g_sBrandName[QX_BRAND_COUNT] = {
    u"O-RBX",
    u"General Speed Dome",
    u"General RTSP",
    u"ONVIF",
};
inline constexpr QStringView g_sBrandMaker = u"ORBX";

// Defaults of the dynamic-address registration; the server and script are installation
// settings. The default host lies in a reserved domain so that nothing is sent anywhere
// until the installation names its server.
inline constexpr const char *g_szQorvServerHost = "qorv.invalid";
inline constexpr const char *g_szQorvServerScript = "/qorv/update.cgi";
inline constexpr const char *g_szQorvUser = "";
inline constexpr const char *g_szQorvPassword = "";
inline constexpr const char *g_szQorvSuccess = "ok";
inline constexpr int g_nQorvServerPort = 80;

// Words several programs compare against.
inline constexpr QStringView g_sAdmin = u"admin";
inline constexpr QStringView g_sLogout = u"Logout";
