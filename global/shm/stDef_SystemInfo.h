#pragma once

#include "global/shm/CShmField.h"
#include "global/env/QxPreDef.h"
#include "platform/WinTypes.h"
#include "global/shm/stDef_HeartBeat.h"

#include <cstddef>

// The system block "New_QX_System": one per instance, read and written by every program
// at fixed offsets without a lock. Each field has one writer; multi-byte fields are
// CShmField so that every access is one load or store of the field's width.

#pragma pack(push, 1)
struct stDef_ShmRect
{
    CShmField<LONG> left;
    CShmField<LONG> top;
    CShmField<LONG> right;
    CShmField<LONG> bottom;
};

// Disk table entry (recycle service -> recording service, HTTP worker, console).
struct stDef_DiskInfo
{
    char16_t szPath[260];       // the disk's root folder; empty: the entry holds no disk
    CShmField<uint64_t> qwTotalMB;
    CShmField<uint64_t> qwFreeMB;
    CShmField<uint64_t> qwSpareMB; // free space above the keep-space floor
    BYTE byLost;                // 1: the disk cannot be read
    BYTE byReserved[7];
};

// Hardware status of one disk (hardware status service).
struct stDef_DiskHealth
{
    CShmField<int32_t> nDiskNo;
    BYTE byPresent;
    BYTE byHealthy;
    BYTE byReserved[2];
    CShmField<uint64_t> qwSize;
    CShmField<uint64_t> qwUsed;
    CShmField<uint64_t> qwHealth;
};

// AVI conversion state of one device slot.
struct stDef_AviConvert
{
    BYTE byDone;
    BYTE byStop;
    BYTE byReserved[2];
    CShmField<int32_t> nProgress;
    BYTE byReserved2[24];
};

// Request slot of the HTTP worker; a request is taken only while byBusy is 0.
struct stDef_HttpRequest
{
    BYTE byBusy;
    BYTE byFlag;
    BYTE byReserved[2];
    CShmField<int32_t> nValue;
    char szText[200];
    char szAddress[64];
    CShmField<int32_t> nPort;
    char szUser[64];
    char szPassword[64];
    char szUrl[1024];
};

struct stDef_SystemInfo
{
    stDef_HeartBeat hb[QX_AP_SLOT_COUNT];
    BYTE byRenderType;
    BYTE byLiveAudio;                 // set by the console's main window
    char16_t szUserName[64];          // logged-in user; empty: nobody
    char16_t szPrivilege[14];
    char16_t szPreview[65];
    BYTE byReserved0[2];
    BYTE byScheduleMonitor;           // monitoring on (1) / off (0)
    BYTE byAlarmMonitor;              // set and cleared with byScheduleMonitor; handed to drivers
    char szPublicIP[16];
    CShmField<int32_t> nHttpPort;
    CShmField<int32_t> nMonitorCount; // at most 10; only its low byte is ever non-zero
    stDef_ShmRect rcMonitor[10];
    BYTE byReserved1[4];
    CShmField<HWND> hConsoleWnd;
    BYTE byReserved2[8];
    stDef_DiskInfo disk[26];
    CShmField<uint64_t> qwTotalMB;    // recording disks; 0 while no disk is known
    CShmField<uint64_t> qwSpareMB;    // recordable: free less the keep-space floor, summed
    CShmField<uint64_t> qwFreeMB;
    BYTE byRecycle;                   // 1 during an oldest-day recycle
    BYTE byRecError[3];               // recording-error flags at 15329 and 15331
    BYTE byReserved3;
    BYTE byRecycleError;
    BYTE byReserved4[2];
    CShmField<uint32_t> dwKbps;
    CShmField<uint32_t> dwKbpsLog;
    CShmField<uint64_t> qwStampSystem;
    CShmField<uint64_t> qwStampEvent;
    CShmField<uint64_t> qwStampSchedule;
    CShmField<uint64_t> qwStampIOBox;
    CShmField<uint64_t> qwStampDivGroup;
    CShmField<uint64_t> qwStartTime;  // seconds since 1970
    BYTE byReserved5[4];
    // The event record of the recorder's own events, one entry per event type 0..19.
    BYTE byAlarmState[20];            // 1 raised
    BYTE bySchActive[20];             // 1 inside a schedule
    BYTE byReserved6[320];
    BYTE bySchFlag;                   // flag of the older schedule kind
    BYTE byReserved7[3];
    CShmField<int32_t> nDisplayCount[21]; // the display actions add and subtract one
    // Requests of the event actions and the console to the local outputs; the taker sets
    // each back to -1.
    CShmField<int32_t> nWantDO[5];    // wanted output values: -1 none, 0 open, 1 close
    CShmField<int32_t> nWantPreset;   // -1 none
    CShmField<int32_t> nAutoPan;      // 1 on, 0 off, -1 after a reset
    char szPreviewText[200];          // preview action's text, narrow, zero-terminated
    BYTE byReserved8[2736];
    BYTE byShutdown;
    BYTE byRestart;
    BYTE byAtOnce;
    BYTE byEndingPrograms;            // 1 while and after the system manager ends the programs
    BYTE byReserved9[4];
    CShmField<uint64_t> qwDelaySec;
    BYTE byReserved10[16];
    CShmField<int32_t> nUpsState;
    CShmField<int32_t> nUpsTime;
    CShmField<uint64_t> qwMemory;
    CShmField<uint64_t> qwCpu1;
    CShmField<uint64_t> qwCpu2;
    BYTE byDiskError;                 // local disk-error byte
    BYTE byReserved11[7];
    stDef_DiskHealth health[26];
    BYTE byReserved12[24];
    stDef_AviConvert aviConvert[65];
    BYTE byReserved13[32];
    stDef_HttpRequest httpRequest;
    BYTE byReserved14[6];
    BYTE bySetLocalTime;              // request to the hardware status service, which clears it
    BYTE byReserved15[5];
    CShmField<uint64_t> qwSetLocalTime;
};
#pragma pack(pop)

static_assert(sizeof(stDef_ShmRect) == 16);
static_assert(sizeof(stDef_DiskInfo) == 552);
static_assert(offsetof(stDef_DiskInfo, qwTotalMB) == 520);
static_assert(offsetof(stDef_DiskInfo, qwFreeMB) == 528);
static_assert(offsetof(stDef_DiskInfo, qwSpareMB) == 536);
static_assert(offsetof(stDef_DiskInfo, byLost) == 544);
static_assert(sizeof(stDef_DiskHealth) == 32);
static_assert(offsetof(stDef_DiskHealth, byPresent) == 4);
static_assert(offsetof(stDef_DiskHealth, byHealthy) == 5);
static_assert(offsetof(stDef_DiskHealth, qwSize) == 8);
static_assert(offsetof(stDef_DiskHealth, qwUsed) == 16);
static_assert(offsetof(stDef_DiskHealth, qwHealth) == 24);
static_assert(sizeof(stDef_AviConvert) == 32);
static_assert(offsetof(stDef_AviConvert, nProgress) == 4);
static_assert(sizeof(stDef_HttpRequest) == 1428);
static_assert(offsetof(stDef_HttpRequest, byFlag) == 1);
static_assert(offsetof(stDef_HttpRequest, nValue) == 4);
static_assert(offsetof(stDef_HttpRequest, szText) == 8);
static_assert(offsetof(stDef_HttpRequest, szAddress) == 208);
static_assert(offsetof(stDef_HttpRequest, nPort) == 272);
static_assert(offsetof(stDef_HttpRequest, szUser) == 276);
static_assert(offsetof(stDef_HttpRequest, szPassword) == 340);
static_assert(offsetof(stDef_HttpRequest, szUrl) == 404);

static_assert(sizeof(stDef_SystemInfo) == 23296);
static_assert(offsetof(stDef_SystemInfo, hb) == 0);
static_assert(offsetof(stDef_SystemInfo, byRenderType) == 456);
static_assert(offsetof(stDef_SystemInfo, byLiveAudio) == 457);
static_assert(offsetof(stDef_SystemInfo, szUserName) == 458);
static_assert(offsetof(stDef_SystemInfo, szPrivilege) == 586);
static_assert(offsetof(stDef_SystemInfo, szPreview) == 614);
static_assert(offsetof(stDef_SystemInfo, byScheduleMonitor) == 746);
static_assert(offsetof(stDef_SystemInfo, byAlarmMonitor) == 747);
static_assert(offsetof(stDef_SystemInfo, szPublicIP) == 748);
static_assert(offsetof(stDef_SystemInfo, nHttpPort) == 764);
static_assert(offsetof(stDef_SystemInfo, nMonitorCount) == 768);
static_assert(offsetof(stDef_SystemInfo, rcMonitor) == 772);
static_assert(offsetof(stDef_SystemInfo, hConsoleWnd) == 936);
static_assert(offsetof(stDef_SystemInfo, disk) == 952);
static_assert(offsetof(stDef_SystemInfo, qwTotalMB) == 15304);
static_assert(offsetof(stDef_SystemInfo, qwSpareMB) == 15312);
static_assert(offsetof(stDef_SystemInfo, qwFreeMB) == 15320);
static_assert(offsetof(stDef_SystemInfo, byRecycle) == 15328);
static_assert(offsetof(stDef_SystemInfo, byRecError) == 15329);
static_assert(offsetof(stDef_SystemInfo, byReserved3) == 15332);
static_assert(offsetof(stDef_SystemInfo, byRecycleError) == 15333);
static_assert(offsetof(stDef_SystemInfo, dwKbps) == 15336);
static_assert(offsetof(stDef_SystemInfo, dwKbpsLog) == 15340);
static_assert(offsetof(stDef_SystemInfo, qwStampSystem) == 15344);
static_assert(offsetof(stDef_SystemInfo, qwStampEvent) == 15352);
static_assert(offsetof(stDef_SystemInfo, qwStampSchedule) == 15360);
static_assert(offsetof(stDef_SystemInfo, qwStampIOBox) == 15368);
static_assert(offsetof(stDef_SystemInfo, qwStampDivGroup) == 15376);
static_assert(offsetof(stDef_SystemInfo, qwStartTime) == 15384);
static_assert(offsetof(stDef_SystemInfo, byAlarmState) == 15396);
static_assert(offsetof(stDef_SystemInfo, bySchActive) == 15416);
static_assert(offsetof(stDef_SystemInfo, bySchFlag) == 15756);
static_assert(offsetof(stDef_SystemInfo, nDisplayCount) == 15760);
static_assert(offsetof(stDef_SystemInfo, nWantDO) == 15844);
static_assert(offsetof(stDef_SystemInfo, nWantPreset) == 15864);
static_assert(offsetof(stDef_SystemInfo, nAutoPan) == 15868);
static_assert(offsetof(stDef_SystemInfo, szPreviewText) == 15872);
static_assert(offsetof(stDef_SystemInfo, byShutdown) == 18808);
static_assert(offsetof(stDef_SystemInfo, byRestart) == 18809);
static_assert(offsetof(stDef_SystemInfo, byAtOnce) == 18810);
static_assert(offsetof(stDef_SystemInfo, byEndingPrograms) == 18811);
static_assert(offsetof(stDef_SystemInfo, qwDelaySec) == 18816);
static_assert(offsetof(stDef_SystemInfo, nUpsState) == 18840);
static_assert(offsetof(stDef_SystemInfo, nUpsTime) == 18844);
static_assert(offsetof(stDef_SystemInfo, qwMemory) == 18848);
static_assert(offsetof(stDef_SystemInfo, qwCpu1) == 18856);
static_assert(offsetof(stDef_SystemInfo, qwCpu2) == 18864);
static_assert(offsetof(stDef_SystemInfo, byDiskError) == 18872);
static_assert(offsetof(stDef_SystemInfo, health) == 18880);
static_assert(offsetof(stDef_SystemInfo, aviConvert) == 19736);
static_assert(offsetof(stDef_SystemInfo, httpRequest) == 21848);
static_assert(offsetof(stDef_SystemInfo, bySetLocalTime) == 23282);
static_assert(offsetof(stDef_SystemInfo, qwSetLocalTime) == 23288);
