#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <memory>

// The decoded audio of one channel of a browser control: 16-bit PCM, mono, 8 kHz.
class CMemDecAudio
{
public:
#pragma pack(push, 1)
    struct stDef_WaveFormat
    {
        WORD wFormatTag;
        WORD nChannels;
        DWORD nSamplesPerSec;
        DWORD nAvgBytesPerSec;
        WORD nBlockAlign;
        WORD wBitsPerSample;
    };
    struct st_AudioDecInfo
    {
        BYTE byHead[8];
        stDef_WaveFormat stFormat;
        BYTE bySamples[16032 - 24];
    };
#pragma pack(pop)
    static constexpr int vs_nSize = 16032;

    CMemDecAudio() = default;
    ~CMemDecAudio() = default;
    CMemDecAudio(const CMemDecAudio &) = delete;
    CMemDecAudio &operator=(const CMemDecAudio &) = delete;

    // 1 when a buffer exists afterwards (a new one zeroed with its format written).
    int m_F_n_Init();
    void m_S_ZeroMem();
    void m_S_CloseMem();
    int m_F_n_IsOpen() const { return vm_pBuf ? 1 : 0; }
    st_AudioDecInfo *m_F_p_GetData() const { return vm_pData; }

private:
    st_AudioDecInfo *vm_pData = nullptr;
    std::unique_ptr<st_AudioDecInfo> vm_pBuf;
};

static_assert(sizeof(CMemDecAudio::stDef_WaveFormat) == 16);
static_assert(sizeof(CMemDecAudio::st_AudioDecInfo) == CMemDecAudio::vs_nSize);
static_assert(offsetof(CMemDecAudio::st_AudioDecInfo, stFormat) == 8);
