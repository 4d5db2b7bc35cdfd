#pragma once

#include "global/shm/CShmField.h"
#include "platform/WinTypes.h"

#include <cstddef>

namespace nsBase
{
    inline constexpr int QX_DEV_SLOTS = 66;    // device blocks 0..65
    inline constexpr int QX_DEV_CHANNELS = 64;
    inline constexpr int QX_HTTP_NOTIFY_SLOTS = 16;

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
        char szCapability[32];        // channel 0 only: "CamCapability"
        CShmField<int32_t> nDINum;
        CShmField<int32_t> nDONum;
        char szMotionSetting[40];     // motion-window list text
    };

    // Event, alarm and preview fields of one channel.
    struct stDef_DevChInfo
    {
        BYTE byEvent[QX_EV_COUNT];            // written by the drivers' status polls
        BYTE byEngine[40];                    // the event engine's state bytes
        BYTE byReserved0;
        char szEntryText[20][16];             // console text beside byEngine[k]
        BYTE byEntry;
        BYTE byReserved1[3];
        BYTE byEngineState[84];
        CShmField<int64_t> nEngineTime[2];    // -1 when cleared
        CShmField<int32_t> nEngineValue;      // -1 when cleared
        CShmField<int64_t> nEngineValue64;    // -1 when cleared
        char16_t szPreview[100];              // layout and cameras of the Preview action
        CShmField<int32_t> nNotifyIndex[QX_HTTP_NOTIFY_SLOTS];
        BYTE byReserved2[16];
        CShmField<uint64_t> qwNotifyTime[QX_HTTP_NOTIFY_SLOTS];
        BYTE byItemRecord[16][200];           // one record per event item
        char szNotifyMessage[QX_HTTP_NOTIFY_SLOTS][1024];
        char szNotifyRequest[QX_HTTP_NOTIFY_SLOTS][2048];
        BYTE byReserved3[16];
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
        char szPWD[64];                      // decrypted camera password: the drivers log in with it
        BYTE byStreamType;
        signed char byDevType;               // -1: none
        BYTE byReserved1[64];
        char szMAC[37];
        BYTE byMaxCh;
        BYTE byReserved2[186];
        stDef_DevChRecord chRecord[QX_DEV_CHANNELS];
        stDef_DevChInfo chInfo[QX_DEV_CHANNELS];
        CShmField<int32_t> nEnabledCh;       // -1 when no channel is enabled
        CShmField<int32_t> nEventRecordCount;
        BYTE byRecordType;                   // 0 none, 1 continuous, 2 motion, 3 digital input, 4 event
        BYTE byRecordNow;
        BYTE byPreAlarmSec;
        BYTE byEventForced;
        BYTE byReserved3[8];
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
    static_assert(offsetof(stDef_DevChInfo, byEngine) == 27);
    static_assert(offsetof(stDef_DevChInfo, szEntryText) == 68);
    static_assert(offsetof(stDef_DevChInfo, byEntry) == 388);
    static_assert(offsetof(stDef_DevChInfo, byEngineState) == 392);
    static_assert(offsetof(stDef_DevChInfo, nEngineTime) == 476);
    static_assert(offsetof(stDef_DevChInfo, nEngineValue) == 492);
    static_assert(offsetof(stDef_DevChInfo, nEngineValue64) == 496);
    static_assert(offsetof(stDef_DevChInfo, szPreview) == 504);
    static_assert(offsetof(stDef_DevChInfo, nNotifyIndex) == 704);
    static_assert(offsetof(stDef_DevChInfo, qwNotifyTime) == 784);
    static_assert(offsetof(stDef_DevChInfo, byItemRecord) == 912);
    static_assert(offsetof(stDef_DevChInfo, szNotifyMessage) == 4112);
    static_assert(offsetof(stDef_DevChInfo, szNotifyRequest) == 20496);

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
    static_assert(offsetof(stDef_DeviceInfo, chInfo) == 5880);
    static_assert(offsetof(stDef_DeviceInfo, chInfo[1]) == 5880 + 53280);
    static_assert(offsetof(stDef_DeviceInfo, nEnabledCh) == 3415800);
    static_assert(offsetof(stDef_DeviceInfo, nEventRecordCount) == 3415804);
    static_assert(offsetof(stDef_DeviceInfo, byRecordType) == 3415808);
    static_assert(offsetof(stDef_DeviceInfo, byRecordNow) == 3415809);
    static_assert(offsetof(stDef_DeviceInfo, byPreAlarmSec) == 3415810);
    static_assert(offsetof(stDef_DeviceInfo, byEventForced) == 3415811);
    static_assert(offsetof(stDef_DeviceInfo, nBackupBusy) == 3415820);
    static_assert(offsetof(stDef_DeviceInfo, nBackupJob) == 3415824);
}
