#pragma once

#include "global/shm/CShmField.h"
#include "platform/WinTypes.h"

#include <cstddef>

namespace nsBase
{
    inline constexpr int QX_DEVCH_DEVICES = 66;  // 0..63 configured, 64 set-up preview, 65 backup replay
    inline constexpr int QX_DEVCH_CHANNELS = 64;
    inline constexpr int QX_DEVCH_STREAMS = 2;   // 0 main, 1 sub

    // Viewer-request bits of byte 1.
    inline constexpr BYTE QX_VIEWER_LIVE_TILE = 0x01;
    inline constexpr BYTE QX_VIEWER_SINGLE_SUB = 0x02;

#pragma pack(push, 1)
    // Request record of one device, channel and stream.
    struct stDef_StreamReq
    {
        CShmField<BYTE> byInService;   // 1: the stream must run
        CShmField<BYTE> byViewer;      // viewer bits; each program changes only its own bit
        CShmField<BYTE> byRecordAudio; // 1: the channel's audio is recorded
    };

    // The stream-request table "New_QX_DevChIndex".
    struct stDef_DevChIndex
    {
        BYTE byReserved[66];
        stDef_StreamReq req[QX_DEVCH_DEVICES][QX_DEVCH_CHANNELS][QX_DEVCH_STREAMS];

        // Byte offset of a record in the table; -1 when any number is out of range.
        static constexpr int s_F_n_RecordOffset(int vl_nDev, int vl_nCh, int vl_nStream)
        {
            if (vl_nDev < 0 || vl_nDev >= QX_DEVCH_DEVICES || vl_nCh < 0 || vl_nCh >= QX_DEVCH_CHANNELS ||
                vl_nStream < 0 || vl_nStream >= QX_DEVCH_STREAMS)
                return -1;
            return 66 + ((vl_nDev * QX_DEVCH_CHANNELS + vl_nCh) * QX_DEVCH_STREAMS + vl_nStream) * 3;
        }

        // The record, or null when any number is out of range.
        stDef_StreamReq *m_F_p_GetRecord(int vl_nDev, int vl_nCh, int vl_nStream)
        {
            return s_F_n_RecordOffset(vl_nDev, vl_nCh, vl_nStream) < 0 ? nullptr : &req[vl_nDev][vl_nCh][vl_nStream];
        }

        // The 384-byte slice of one device slot handed to its camera driver; null when out of range.
        BYTE *m_F_p_GetDeviceSlice(int vl_nDev)
        {
            if (vl_nDev < 0 || vl_nDev >= QX_DEVCH_DEVICES)
                return nullptr;
            return reinterpret_cast<BYTE *>(&req[vl_nDev][0][0]);
        }
    };
#pragma pack(pop)

    static_assert(sizeof(stDef_StreamReq) == 3);
    static_assert(offsetof(stDef_StreamReq, byViewer) == 1);
    static_assert(offsetof(stDef_StreamReq, byRecordAudio) == 2);
    static_assert(sizeof(stDef_DevChIndex) == 25410);
    static_assert(offsetof(stDef_DevChIndex, req) == 66);
    static_assert(offsetof(stDef_DevChIndex, req[1]) == 66 + 384);
    static_assert(stDef_DevChIndex::s_F_n_RecordOffset(65, 63, 1) == 25407);
    static_assert(stDef_DevChIndex::s_F_n_RecordOffset(66, 0, 0) == -1);
    static_assert(stDef_DevChIndex::s_F_n_RecordOffset(0, 64, 0) == -1);
    static_assert(stDef_DevChIndex::s_F_n_RecordOffset(0, 0, 2) == -1);
}
