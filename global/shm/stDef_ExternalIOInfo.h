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
        BYTE byReserved0[4];
        BYTE byEngine[40];                            // the event engine's state bytes
        BYTE byReserved1[320];
        BYTE byEngineState1[4];
        BYTE byEngineState2[84];
        CShmField<int64_t> nEngineTime[2];            // -1 when cleared
        CShmField<int32_t> nEngineValue1;             // -1 when cleared
        CShmField<int32_t> nEngineValue2;             // -1 when cleared
        BYTE byReserved2[4];
        BYTE byEngineState3[200];
    };
#pragma pack(pop)

    static_assert(sizeof(stDef_ExternalIOInfo) == 872);
    static_assert(offsetof(stDef_ExternalIOInfo, nDO) == 64);
    static_assert(offsetof(stDef_ExternalIOInfo, nDOWant) == 128);
    static_assert(offsetof(stDef_ExternalIOInfo, byEngine) == 196);
    static_assert(offsetof(stDef_ExternalIOInfo, byEngineState1) == 556);
    static_assert(offsetof(stDef_ExternalIOInfo, byEngineState2) == 560);
    static_assert(offsetof(stDef_ExternalIOInfo, nEngineTime) == 644);
    static_assert(offsetof(stDef_ExternalIOInfo, nEngineValue1) == 660);
    static_assert(offsetof(stDef_ExternalIOInfo, nEngineValue2) == 664);
    static_assert(offsetof(stDef_ExternalIOInfo, byEngineState3) == 672);
}
