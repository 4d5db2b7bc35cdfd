#pragma once

#include "browser/remoteplayback/CPlayback.h"
#include "browser/remoteplayback/CPlaybackSource.h"

#include "base/CPtrListCS.h"
#include "base/media/CAviFile.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

class CEnvObj;
class CFfmpegDecA;

// One pass of an AVI export of a remote recording: its own export connection, GOP lists
// filled by a request thread, one AVI file at a time. Video is copied as recorded, G.711 and
// G.726 audio decoded to 16-bit PCM, a subtitle per second with the local time and the
// camera name. Gaps over 5 s are cut out of the timeline; a new file begins at the size
// limit and where codec, picture size or audio format change.
class CAviExportJob
{
public:
    static constexpr int vs_nSetupPollMs = 10;
    static constexpr int vs_nSetupWaitMs = 10000;
    static constexpr int vs_nVideoLimit = 5;
    static constexpr int vs_nAudioLimit = 25;
    static constexpr double vs_dFrameRate = 100.0;
    // A GOP asked for and not answered within this time counts as missing.
    static constexpr int vs_nGopWaitMs = 30000;

    enum emDef_Setup : int
    {
        emDef_SetupNoRecording = -1,
        emDef_SetupFailed = 0,
        emDef_SetupReady = 1,
    };

    // What the call carries from pass to pass.
    struct stDef_Carry
    {
        int64_t nTotal = -1; // GOPs of the whole export; -1 until the first pass knew
        int64_t nDone = 0;
        int nReported = 0;   // the last percentage reported
        int nPart = 0;       // files of an explicitly named export so far
    };

    // How a pass ended.
    struct stDef_Result
    {
        int nCode = 0;         // 0 finished or cancelled, -1 nothing to export, 1 dropped: resume
        uint64_t nResume = 0;  // with 1: where the next pass starts
        bool bAfter = false;   // with 1: the next pass starts after that time (a GOP written)
    };

    CAviExportJob(const CPlayback::stDef_ConvertToAvi &vl_info, void *pl_pOwner, CPlayback::NotifyCallback pl_fnNotify,
                  CPlayback::ProgressCallback pl_fnProgress, stDef_Carry &vl_carry);
    ~CAviExportJob();
    CAviExportJob(const CAviExportJob &) = delete;
    CAviExportJob &operator=(const CAviExportJob &) = delete;

    // Connects and reads the tables for the range from the time (after it when vl_bAfter).
    int m_F_n_Setup(uint64_t vl_nStart, bool vl_bAfter);
    stDef_Result m_F_st_Run();

    // The names of a pattern: base name, extension and prefix of automatic names.
    static void s_S_SplitPattern(const QString &vl_sPattern, QString &vl_sBase, QString &vl_sExt, QString &vl_sPrefix);

private:
    bool m_F_b_Stopped() const { return vm_pStop && vm_pStop->load(); }
    bool m_F_b_Dropped() const;
    void m_S_RequestLoop();
    // The GOP from the kind's list, waiting for it; null on stop or a dropped connection.
    // A GOP the recorder left out comes back empty.
    stDef_GopBuf *m_F_p_TakeGop(int vl_nKind, uint32_t vl_nGop);
    bool m_F_b_OpenFile(uint32_t vl_nGop);
    QString m_F_s_FileName(uint64_t vl_nTime);
    bool m_F_b_WriteVideoGop(const stDef_GopBuf &vl_gop);
    // Audio GOPs up to the video clock; false on a write failure.
    bool m_F_b_WriteAudio();
    void m_S_SetDecoder(int64_t vl_nProfile);
    void m_S_Progress();
    const TIME_ZONE_INFORMATION *m_F_p_Zone() const;

    CEnvObj *vm_pEnv = nullptr;
    CPlaybackSource vm_src;
    int vm_nCamera = 0;
    uint32_t vm_nFileSize = 0;
    std::atomic<int> *vm_pProgress = nullptr;
    QString vm_sFolder, vm_sBase, vm_sExt, vm_sPrefix;
    bool vm_bAudio = false;
    uint64_t vm_nStart = 0, vm_nEnd = 0;
    stDef_Carry &vm_carry;
    CPtrListCS vm_lst[CPlaybackSource::vs_nKinds];
    // writer's next and last GOPs; the request thread's next GOPs
    int64_t vm_nNextVideo = 0, vm_nLastVideo = -1, vm_nNextAudio = 0, vm_nLastAudio = -1;
    int64_t vm_nReqVideo = 0, vm_nReqAudio = 0;
    std::atomic<bool> *vm_pStop = nullptr;
    std::atomic<bool> vm_bEnd{false};

    CPlayback::stDef_ConvertToAvi vm_info;
    void *vm_pOwner = nullptr;
    CPlayback::NotifyCallback vm_fnNotify = nullptr;
    CPlayback::ProgressCallback vm_fnProgress = nullptr;
    std::thread vm_thRequest;

    CAviFile vm_avi;
    CAviFile::V_INFO vm_stVideo{};
    int64_t vm_nVideoProfile = -1, vm_nAudioProfile = -1;
    QByteArray vm_sCamName;
    bool vm_bAudioSet = false;
    uint64_t vm_nAudioFormat = 0;
    int vm_nBytesPerMs = 0;
    CFfmpegDecA *vm_pDecoder = nullptr;
    bool vm_bAudioCodecKnown = false;
    std::vector<unsigned char> vm_audioBuf;
    // The last video GOP written, kept so that an audio-format change can start the next
    // file with it.
    stDef_GopBuf *vm_pLastGop = nullptr;
    int64_t vm_nLastGopNumber = -1;
    bool vm_bWritten = false;
    uint64_t vm_nLastWrittenTime = 0;
};
