#pragma once

#include "global/shm/CShmField.h"
#include "platform/WinTypes.h"

#include <cstddef>

namespace nsBase
{
    inline constexpr int QX_DEV_SLOTS = 66;    // device blocks 0..65
    inline constexpr int QX_DEV_CHANNELS = 64;
    inline constexpr int QX_HTTP_NOTIFY_SLOTS = 16;
    inline constexpr int QX_EVENT_TYPES = 20;  // event types 0..19 of the event record

    // Event state bytes of a channel part (1 = active).
    enum emDef_ChEvent : int
    {
        QX_EV_DI0 = 0,        // 0..4 digital inputs 0..4
        QX_EV_DO0 = 5,        // 5..9 digital outputs 0..4
        QX_EV_MOTION = 10,
        QX_EV_MOTION_WND0 = 11, // 11..20 motion windows 0..9
        QX_EV_AUDIO = 21,
        QX_EV_TAMPER = 22,
        QX_EV_PIR = 23,
        QX_EV_FACE = 24,
        QX_EV_OBJECT = 25,
        QX_EV_CROSS_LINE = 26,
        QX_EV_COUNT = 27,
    };

#pragma pack(push, 1)
    // Configuration record of one channel inside the device part.
    struct stDef_DevChRecord
    {
        char szCapability[32];        // channel 0 only: "CamCapability", at most 30 characters
        CShmField<int32_t> nDINum;
        CShmField<int32_t> nDONum;
        char szMotionSetting[40];     // motion-window list text; channel 0: see below
    };

    // Channel 0's motion-setting text ends at device byte 823 (23 characters and a zero):
    // the driver's fisheye fields of the two streams follow in its last 16 bytes.
    inline constexpr int QX_MOTION_SETTING_CH0 = 24;
    inline constexpr int s_F_n_MotionSettingWidth(int vl_nCh) { return vl_nCh == 0 ? QX_MOTION_SETTING_CH0 : 40; }

    // The same bytes as the channel records, seen as the fisheye fields (written by the driver).
    struct stDef_DevFishEye
    {
        BYTE byChRecord0[64];
        CShmField<int32_t> nFishEyeMode[2];   // stream 0 main, 1 sub
        CShmField<int32_t> nFishEyeViews[2];  // view count of each stream
    };

    // Event, alarm and preview fields of one channel.
    struct stDef_DevChInfo
    {
        BYTE byEvent[QX_EV_COUNT];            // written by the drivers' status polls
        // The event record of the channel, one entry per event type 0..19 (event engine).
        BYTE byAlarmState[QX_EVENT_TYPES];    // 1 raised
        BYTE bySchActive[QX_EVENT_TYPES];     // 1 inside a schedule
        BYTE byReserved0;
        SYSTEMTIME stAlarmTime[QX_EVENT_TYPES]; // local time of the raise; zero while not raised
        BYTE bySchFlag;                       // flag of the older schedule kind
        BYTE byReserved1[3];
        CShmField<int32_t> nDisplayCount[21]; // the display actions add and subtract one
        // Requests of the event actions and the console to the camera; the driver hands each
        // to the device and sets it back to -1.
        CShmField<int32_t> nWantDO[5];        // wanted output values: -1 none, 0 open, 1 close
        CShmField<int32_t> nWantPreset;       // -1 none
        CShmField<int32_t> nAutoPan;          // 1 on, 0 off, -1 after a reset
        char szPreviewText[200];              // preview action's text, narrow, zero-terminated
        CShmField<int32_t> nNotifyIndex[QX_HTTP_NOTIFY_SLOTS];
        BYTE byNotifyFlag[QX_HTTP_NOTIFY_SLOTS];                  // HTTP-notify slot n: 1 pending
        CShmField<uint64_t> qwNotifyTime[QX_HTTP_NOTIFY_SLOTS];   // ms stamp of slot n
        char szNotifyPreview[QX_HTTP_NOTIFY_SLOTS][200];          // channel part 0 only
        char szNotifyName[QX_HTTP_NOTIFY_SLOTS][1024];
        char szNotifyMessage[QX_HTTP_NOTIFY_SLOTS][2048];
        // The last HTTP-notify alarm marked on the channel.
        CShmField<int32_t> nNotifyDev;
        CShmField<int32_t> nNotifyCh;
        CShmField<int32_t> nNotifyEvent;
        BYTE byReserved3[4];
    };

    // The device block "New_QX_Dev_Info_%03d".
    struct stDef_DeviceInfo
    {
        char16_t szName[64];
        char szIP[200];
        CShmField<int64_t> nQORV;
        CShmField<uint16_t> wHttpPort;
        CShmField<uint16_t> wRtspPort;
        BYTE byReserved0[2];
        char szUID[64];
        char szPWD[64];                      // left zero: the password stays in the configuration
        BYTE byStreamType;
        signed char byDevType;               // -1: none
        BYTE byReserved1[64];
        char szMAC[37];
        BYTE byMaxCh;
        BYTE byReserved2[186];
        union
        {
            stDef_DevChRecord chRecord[QX_DEV_CHANNELS];
            stDef_DevFishEye fishEye;
        };
        stDef_DevChInfo chInfo[QX_DEV_CHANNELS];
        CShmField<int32_t> nEnabledCh;       // -1 when no channel is enabled
        CShmField<int32_t> nEventRecordCount;
        BYTE byRecordType;                   // 0 none, 1 continuous, 2 motion, 3 digital input, 4 event
        BYTE byRecordNow;
        BYTE byPreAlarmSec;
        BYTE byEventForced;
        // Device and input number of the last alarm marked by a display action.
        CShmField<int32_t> nDisplayDev;
        CShmField<int32_t> nDisplayInput;
        CShmField<int32_t> nBackupBusy;
        CShmField<int32_t> nBackupJob;
        BYTE byReserved4[4];

        // Channel part or record; null when the channel is out of range.
        stDef_DevChInfo *m_F_p_GetChInfo(int vl_nCh)
        {
            return (vl_nCh >= 0 && vl_nCh < QX_DEV_CHANNELS) ? &chInfo[vl_nCh] : nullptr;
        }
        stDef_DevChRecord *m_F_p_GetChRecord(int vl_nCh)
        {
            return (vl_nCh >= 0 && vl_nCh < QX_DEV_CHANNELS) ? &chRecord[vl_nCh] : nullptr;
        }
    };
#pragma pack(pop)

    static_assert(sizeof(stDef_DevChRecord) == 80);
    static_assert(offsetof(stDef_DevChRecord, nDINum) == 32);
    static_assert(offsetof(stDef_DevChRecord, nDONum) == 36);
    static_assert(offsetof(stDef_DevChRecord, szMotionSetting) == 40);

    static_assert(sizeof(stDef_DevChInfo) == 53280);
    static_assert(offsetof(stDef_DevChInfo, byAlarmState) == 27);
    static_assert(offsetof(stDef_DevChInfo, bySchActive) == 47);
    static_assert(offsetof(stDef_DevChInfo, stAlarmTime) == 68);
    static_assert(offsetof(stDef_DevChInfo, bySchFlag) == 388);
    static_assert(offsetof(stDef_DevChInfo, nDisplayCount) == 392);
    static_assert(offsetof(stDef_DevChInfo, nWantDO) == 476);
    static_assert(offsetof(stDef_DevChInfo, nWantPreset) == 496);
    static_assert(offsetof(stDef_DevChInfo, nAutoPan) == 500);
    static_assert(offsetof(stDef_DevChInfo, szPreviewText) == 504);
    static_assert(offsetof(stDef_DevChInfo, nNotifyIndex) == 704);
    static_assert(offsetof(stDef_DevChInfo, byNotifyFlag) == 768);
    static_assert(offsetof(stDef_DevChInfo, qwNotifyTime) == 784);
    static_assert(offsetof(stDef_DevChInfo, szNotifyPreview) == 912);
    static_assert(offsetof(stDef_DevChInfo, szNotifyName) == 4112);
    static_assert(offsetof(stDef_DevChInfo, szNotifyMessage) == 20496);
    static_assert(offsetof(stDef_DevChInfo, nNotifyDev) == 53264);
    static_assert(offsetof(stDef_DevChInfo, nNotifyCh) == 53268);
    static_assert(offsetof(stDef_DevChInfo, nNotifyEvent) == 53272);

    static_assert(sizeof(stDef_DevFishEye) == 80);
    static_assert(offsetof(stDef_DevFishEye, nFishEyeMode) == 64);
    static_assert(offsetof(stDef_DevFishEye, nFishEyeViews) == 72);

    static_assert(sizeof(stDef_DeviceInfo) == 3415832);
    static_assert(offsetof(stDef_DeviceInfo, szIP) == 128);
    static_assert(offsetof(stDef_DeviceInfo, nQORV) == 328);
    static_assert(offsetof(stDef_DeviceInfo, wHttpPort) == 336);
    static_assert(offsetof(stDef_DeviceInfo, wRtspPort) == 338);
    static_assert(offsetof(stDef_DeviceInfo, szUID) == 342);
    static_assert(offsetof(stDef_DeviceInfo, szPWD) == 406);
    static_assert(offsetof(stDef_DeviceInfo, byStreamType) == 470);
    static_assert(offsetof(stDef_DeviceInfo, byDevType) == 471);
    static_assert(offsetof(stDef_DeviceInfo, szMAC) == 536);
    static_assert(offsetof(stDef_DeviceInfo, byMaxCh) == 573);
    static_assert(offsetof(stDef_DeviceInfo, chRecord) == 760);
    static_assert(offsetof(stDef_DeviceInfo, fishEye.nFishEyeMode) == 824);
    static_assert(offsetof(stDef_DeviceInfo, fishEye.nFishEyeViews) == 832);
    static_assert(760 + 40 + QX_MOTION_SETTING_CH0 == 824);
    static_assert(offsetof(stDef_DeviceInfo, chInfo) == 5880);
    static_assert(offsetof(stDef_DeviceInfo, chInfo[1]) == 5880 + 53280);
    static_assert(offsetof(stDef_DeviceInfo, nEnabledCh) == 3415800);
    static_assert(offsetof(stDef_DeviceInfo, nEventRecordCount) == 3415804);
    static_assert(offsetof(stDef_DeviceInfo, byRecordType) == 3415808);
    static_assert(offsetof(stDef_DeviceInfo, byRecordNow) == 3415809);
    static_assert(offsetof(stDef_DeviceInfo, byPreAlarmSec) == 3415810);
    static_assert(offsetof(stDef_DeviceInfo, byEventForced) == 3415811);
    static_assert(offsetof(stDef_DeviceInfo, nDisplayDev) == 3415812);
    static_assert(offsetof(stDef_DeviceInfo, nDisplayInput) == 3415816);
    static_assert(offsetof(stDef_DeviceInfo, nBackupBusy) == 3415820);
    static_assert(offsetof(stDef_DeviceInfo, nBackupJob) == 3415824);
}
