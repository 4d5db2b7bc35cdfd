#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>

// Writes an AVI file (RIFF, idx1 index) from encoded video frames and optional PCM audio,
// straight through: a 2048-byte header placeholder, the chunks, then at closing the index
// and the real header. Texts go to an SRT subtitle file beside the AVI file, one per second.
// The caller interleaves the streams by their next due times.
class CAviFile
{
public:
    struct V_INFO
    {
        uint32_t width;
        uint32_t height;
        double fps;
        uint32_t compressor; // four-character code
    };
    struct A_INFO
    {
        uint32_t channels;
        int32_t samplesPerSec;
        int32_t bitsPerSample;
    };

    // Chunks that would take the file past this size are dropped.
    static constexpr int64_t vs_nMaxFileSize = 2000000000;
    static constexpr int vs_nHeaderSize = 2048;

    CAviFile();
    virtual ~CAviFile();
    CAviFile(const CAviFile &) = delete;
    CAviFile &operator=(const CAviFile &) = delete;

    // 1 ok, 0 failure (nothing open). A rate that is not a finite number >= 0 is refused.
    int m_F_n_CreateAviFile(const QString &vl_strPath, const V_INFO *pl_pVideo,
                            const char *pl_szSubHeader, bool vl_bSubtitle);
    // 1; 0 when no file is open. Null sets up an audio stream without a format.
    int m_F_n_SetAudioInfo(const A_INFO *pl_pAudio);
    void m_S_SetStartTime(uint64_t vl_nTime);

    // 1; 0 when the write failed (a full disk): the chunk is not in the file; -1 when no
    // file is open. A chunk that is dropped (size cap, bad input) or failed still advances
    // the stream's time.
    int m_F_n_WriteVideo(const char *pl_pData, int vl_nLen, bool vl_bKey);
    int m_F_n_WriteAudio(const char *pl_pData, int vl_nLen);
    // 1; 0 when the write failed; -1 when no file or no subtitle file is open. The text ends
    // at vl_nLen or at its first zero byte.
    int m_F_n_WriteText(const char *pl_szText, int vl_nLen);

    void m_S_CalNextVideoTime();
    void m_S_CalNextAudioTime(int vl_nLen);
    void m_S_CalNextTextTime();
    uint64_t m_F_n_GetNextVideoTime() const { return vm_nNextVideo; }
    uint64_t m_F_n_GetNextAudioTime() const { return vm_nNextAudio; }
    uint64_t m_F_n_GetNextTextTime() const { return vm_nNextText; }

    uint32_t m_F_n_GetWriteSize() const { return vm_nWriteSize; }
    QString m_F_s_GetFileName() const { return vm_strFileName; }
    bool m_F_b_IsCreate() const { return vm_pAvi != nullptr; }
    // True when the video frame count is a whole number of seconds.
    bool m_F_b_IsMultipleFPS() const;

    void m_S_CloseAviFile() { m_F_n_CloseAviFile(); }
    // Closes as m_S_CloseAviFile: 1 when the index, the header and the subtitle file were
    // all written (or nothing was open), 0 when the file is left incomplete.
    int m_F_n_CloseAviFile();

    // The subtitle file's path for an AVI path: the file name's extension becomes "srt"
    // (".srt" is appended to a name without one).
    static QString s_F_s_SubtitlePath(const QString &vl_strAviPath);

private:
    struct stDef_AviState;

    enum class emDef_Chunk { Written, Dropped, Failed };
    emDef_Chunk m_F_e_WriteChunk(const char *pl_szTag, uint32_t vl_nFlags, const char *pl_pData, int vl_nLen);
    bool m_F_b_WriteIndexAndHeader();

    uint64_t vm_nNextVideo = 0;
    uint64_t vm_nNextAudio = 0;
    uint64_t vm_nNextText = 0;
    int vm_nFrameMS = 0;
    int vm_nSpareMS = 0;
    int vm_nAudioBytesPerMS = 0;
    QString vm_strFileName;
    uint32_t vm_nWriteSize = 0;
    std::unique_ptr<stDef_AviState> vm_pAvi;
    FILE *vm_pSubFile = nullptr;
};
