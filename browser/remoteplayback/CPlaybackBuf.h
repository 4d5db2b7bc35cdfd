#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The blocks the player creates and hands to the playback engine: one per channel for its
// recorder and name, one per channel for its text track, one shared audio block.
class CPlaybackBufCamInfo
{
public:
    struct stDef_Info
    {
        int nChannel;            // recorder channel number, 0 to 63
        char16_t szCamName[65];  // written by the playback: the camera of the GOP on screen
        uint8_t bySubStream;     // 1 = play the sub stream
        uint8_t byReserved;
        char szUser[64];         // filled by the player, not read here
        char szPass[64];
        char szAddress[260];     // host name or IPv4/IPv6 text
        int nPort;               // the recorder's HTTP port
    };

    CPlaybackBufCamInfo() = default;
    ~CPlaybackBufCamInfo() { m_S_Uninit(); }
    CPlaybackBufCamInfo(const CPlaybackBufCamInfo &) = delete;
    CPlaybackBufCamInfo &operator=(const CPlaybackBufCamInfo &) = delete;

    // A zeroed block for the channel; 0 for a negative channel or when memory runs out.
    int m_F_n_Init(int vl_nChannel);
    void m_S_Uninit();
    stDef_Info *m_F_p_GetData() const { return vm_pData; }
    int m_F_n_GetChannel() const { return vm_nChannel; }

private:
    stDef_Info *vm_pData = nullptr;
    size_t vm_nSize = 0;
    int vm_nChannel = -1;
};
static_assert(sizeof(CPlaybackBufCamInfo::stDef_Info) == 528);
static_assert(offsetof(CPlaybackBufCamInfo::stDef_Info, bySubStream) == 134);
static_assert(offsetof(CPlaybackBufCamInfo::stDef_Info, szAddress) == 264);
static_assert(offsetof(CPlaybackBufCamInfo::stDef_Info, nPort) == 524);

class CPlaybackBufCamText
{
public:
    struct stDef_Text
    {
        uint64_t nTime; // last text update, ms
        uint8_t byRest[2056];
    };

    CPlaybackBufCamText() = default;
    ~CPlaybackBufCamText() { m_S_Uninit(); }
    CPlaybackBufCamText(const CPlaybackBufCamText &) = delete;
    CPlaybackBufCamText &operator=(const CPlaybackBufCamText &) = delete;

    int m_F_n_Init(int vl_nChannel);
    void m_S_Uninit();
    stDef_Text *m_F_p_GetData() const { return vm_pData; }
    int m_F_n_GetChannel() const { return vm_nChannel; }

private:
    int vm_nChannel = -1;
    stDef_Text *vm_pData = nullptr;
    size_t vm_nSize = 0;
};
static_assert(sizeof(CPlaybackBufCamText::stDef_Text) == 2064);

class CPlaybackBufAudio
{
public:
#pragma pack(push, 1)
    struct stDef_WaveFormat
    {
        uint16_t wFormatTag;
        uint16_t nChannels;
        uint32_t nSamplesPerSec;
        uint32_t nAvgBytesPerSec;
        uint16_t nBlockAlign;
        uint16_t wBitsPerSample;
        uint16_t cbSize;
        uint16_t wPad;
    };
#pragma pack(pop)
    static_assert(sizeof(stDef_WaveFormat) == 20);

    static constexpr int vs_nPcmBytes = 16000;

    struct stDef_Audio
    {
        uint64_t nTime; // time of the PCM in the block, ms
        stDef_WaveFormat stFormat;
        int nLen;       // PCM bytes
        uint8_t byPcm[vs_nPcmBytes];
    };

    CPlaybackBufAudio() = default;
    ~CPlaybackBufAudio() { m_S_Uninit(); }
    CPlaybackBufAudio(const CPlaybackBufAudio &) = delete;
    CPlaybackBufAudio &operator=(const CPlaybackBufAudio &) = delete;

    // Allocates the zeroed block once and writes the wave format (PCM, mono, 8 kHz, 16 bit).
    int m_F_n_Init();
    void m_S_Uninit();
    stDef_Audio *m_F_p_GetData() const { return vm_pData; }

private:
    stDef_Audio *vm_pData = nullptr;
    size_t vm_nSize = 0;
};
static_assert(sizeof(CPlaybackBufAudio::stDef_Audio) == 16032);
static_assert(offsetof(CPlaybackBufAudio::stDef_Audio, nLen) == 28);

// The play clock's arithmetic: slider positions over the loaded range and the schedule of
// clock values for fast and reverse play.
namespace nsPlaybackClock
{
    // start + (end - start) * pos / range; the start for a range below 1.
    uint64_t s_F_n_TimeFromSlider(uint64_t vl_nStart, uint64_t vl_nEnd, int64_t vl_nPos, int vl_nRange);
    // (t - start) * range / (end - start); 0 for an empty span.
    int64_t s_F_n_SliderFromTime(uint64_t vl_nStart, uint64_t vl_nEnd, uint64_t vl_nTime, int vl_nRange);
    // State 1 (forward): empty up to 2.0, else t, t + speed x 200, ... below the end, then the
    // end. State 0 (reverse): t, t - speed x 200, ... above the start, then the start.
    std::vector<int64_t> s_F_v_FrameTimes(int vl_nState, double vl_dSpeed, uint64_t vl_nPlay, uint64_t vl_nStart,
                                          uint64_t vl_nEnd);
}
