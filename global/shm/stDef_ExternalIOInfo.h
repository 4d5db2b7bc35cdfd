#pragma once

#include "global/shm/CShmField.h"
#include "platform/WinTypes.h"

#include <cstddef>

namespace nsBase
{
    inline constexpr int QX_EXTIO_MODULES = 101; // blocks 0..100
    inline constexpr int QX_EXTIO_POINTS = 16;

#pragma pack(push, 1)
    // The block of one external I/O module "New_QX_ExternalIO_Info_%03d".
    struct stDef_ExternalIOInfo
    {
        CShmField<int32_t> nDI[QX_EXTIO_POINTS];      // input states as last read
        CShmField<int32_t> nDO[QX_EXTIO_POINTS];      // output states as last read
        CShmField<int32_t> nDOWant[QX_EXTIO_POINTS];  // wanted output states
        char szLoadMark[4];                           // "11" after each configuration load
        // The event record of the module, one entry per event type 0..19 (event engine).
        BYTE byAlarmState[20];                        // 1 raised
        BYTE bySchActive[20];                         // 1 inside a schedule
        SYSTEMTIME stAlarmTime[20];                   // local time of the raise; zero while not raised
        BYTE bySchFlag;                               // flag of the older schedule kind
        BYTE byReserved1[3];
        CShmField<int32_t> nDisplayCount[21];         // the display actions add and subtract one
        // Requests of the event actions and the console; the I/O service hands each to the
        // module and sets it back to -1.
        CShmField<int32_t> nWantDO[5];                // -1 none, 0 open, 1 close
        CShmField<int32_t> nWantPreset;               // -1 none
        CShmField<int32_t> nAutoPan;                  // 1 on, 0 off, -1 after a reset
        char szPreviewText[200];                      // preview action's text, narrow, zero-terminated
    };
#pragma pack(pop)

    static_assert(sizeof(stDef_ExternalIOInfo) == 872);
    static_assert(offsetof(stDef_ExternalIOInfo, nDO) == 64);
    static_assert(offsetof(stDef_ExternalIOInfo, nDOWant) == 128);
    static_assert(offsetof(stDef_ExternalIOInfo, szLoadMark) == 192);
    static_assert(offsetof(stDef_ExternalIOInfo, byAlarmState) == 196);
    static_assert(offsetof(stDef_ExternalIOInfo, bySchActive) == 216);
    static_assert(offsetof(stDef_ExternalIOInfo, stAlarmTime) == 236);
    static_assert(offsetof(stDef_ExternalIOInfo, bySchFlag) == 556);
    static_assert(offsetof(stDef_ExternalIOInfo, nDisplayCount) == 560);
    static_assert(offsetof(stDef_ExternalIOInfo, nWantDO) == 644);
    static_assert(offsetof(stDef_ExternalIOInfo, nWantPreset) == 664);
    static_assert(offsetof(stDef_ExternalIOInfo, nAutoPan) == 668);
    static_assert(offsetof(stDef_ExternalIOInfo, szPreviewText) == 672);
}
