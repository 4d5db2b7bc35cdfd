#pragma once

#include "global/shm/stDef_DeviceInfo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nsOcx
{
#pragma pack(push, 4)
    // What the live control hands a device connection, by value.
    struct stDef_Ocx_Info
    {
        char szUser[64];      // ANSI
        char szPassword[64];  // ANSI
        char szHost[260];
        int32_t nDevice;      // 0..63
        int32_t nHttpPort;
        int32_t nRtspPort;
        int32_t nConnectType; // 0 RTSP tunnelled over HTTP, 1 RTP interleaved on RTSP (TCP)
        uint8_t bySecondStream; // 1 the device's sub stream
    };
#pragma pack(pop)
    static_assert(sizeof(stDef_Ocx_Info) == 408);
    static_assert(offsetof(stDef_Ocx_Info, szHost) == 128);
    static_assert(offsetof(stDef_Ocx_Info, nDevice) == 388);
    static_assert(offsetof(stDef_Ocx_Info, nConnectType) == 400);
    static_assert(offsetof(stDef_Ocx_Info, bySecondStream) == 404);

    // Connection states of a device (the state byte below).
    enum emDef_ConnState : int
    {
        emVal_StateNone = 0,
        emVal_StateConnecting = 1,
        emVal_StateVideo = 2,
        emVal_StateNoPreview = 3,
        emVal_StateDisconnecting = 4,
        emVal_StateClosed = 5,
        emVal_StateFailed = 6,
        emVal_StateAuthFailed = 7,
        emVal_StateUnknown = 8, // the cells' own "not seen yet"
    };

    // The 16 bytes a browser control keeps behind the device block (its device buffer is
    // that much longer). The connection thread writes them and the control's threads read
    // them, each field on its own: every access goes through the atomic helpers below.
    struct stDef_OcxDevState
    {
        uint8_t bySecondFlag;  // set by the connection: the device records an event ("E")
        uint8_t byConnState;   // emDef_ConnState
        uint8_t byAudioEnable; // 1 the control wants the device's sound
        uint8_t byReserved;
        int32_t nDevIndex;
        int32_t nFps;          // frames per second of the last whole second
        int32_t nBitrate;      // Kbps of the last whole second
    };
    static_assert(sizeof(stDef_OcxDevState) == 16);
    static_assert(offsetof(stDef_OcxDevState, nDevIndex) == 4);
    static_assert(offsetof(stDef_OcxDevState, nFps) == 8);
    static_assert(offsetof(stDef_OcxDevState, nBitrate) == 12);
    inline constexpr size_t QX_OCX_STATE_OFFSET = sizeof(nsBase::stDef_DeviceInfo);
    static_assert(QX_OCX_STATE_OFFSET == 3415832 && QX_OCX_STATE_OFFSET % 8 == 0);

    // The state record of a browser device buffer (one of CMemDev_OCX's size); null stays null.
    inline stDef_OcxDevState *s_F_p_OcxState(nsBase::stDef_DeviceInfo *pl_pDev)
    {
        return pl_pDev ? reinterpret_cast<stDef_OcxDevState *>(reinterpret_cast<uint8_t *>(pl_pDev) + QX_OCX_STATE_OFFSET)
                       : nullptr;
    }

    template <typename T>
    inline T s_F_Load(const T &vl_field)
    {
        return std::atomic_ref<T>(const_cast<T &>(vl_field)).load(std::memory_order_acquire);
    }
    template <typename T>
    inline void s_S_Store(T &vl_field, T vl_value)
    {
        std::atomic_ref<T>(vl_field).store(vl_value, std::memory_order_release);
    }
    inline int s_F_n_ConnState(nsBase::stDef_DeviceInfo *pl_pDev)
    {
        stDef_OcxDevState *s = s_F_p_OcxState(pl_pDev);
        return s ? int(s_F_Load(s->byConnState)) : int(emVal_StateNone);
    }
    inline void s_S_SetConnState(nsBase::stDef_DeviceInfo *pl_pDev, int vl_nState)
    {
        if (stDef_OcxDevState *s = s_F_p_OcxState(pl_pDev))
            s_S_Store(s->byConnState, uint8_t(vl_nState));
    }
}
