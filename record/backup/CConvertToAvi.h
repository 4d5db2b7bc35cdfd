#pragma once

#include "record/CPrepareData.h"
#include "record/CReadData.h"

#include "base/media/CAviFile.h"
#include "base/media/CAviWriteRules.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class CFfmpegDecA;

// Turns the recordings of one channel within a time range into AVI files: video copied
// frame by frame, audio decoded to 16-bit PCM at 8000 Hz, silence over audio gaps, and an
// SRT file beside each AVI with the recording time and device name second by second. A new
// file begins at the size limit and wherever codec, picture size or audio channel count
// change. A file in progress is deleted when the export stops or fails.
class CConvertToAvi
{
public:
    static constexpr int vs_nDefaultFPS = 30;
    static constexpr uint64_t vs_nGapMs = CAviWriteRules::vs_nGapMs;
    static constexpr int vs_nSilenceChunk = CAviWriteRules::vs_nSilenceChunk;

    struct stDef_Info
    {
        CPrepareData::stDef_Init query{};
        QString sDestination;
        int nMaxSize = 0;
        const TIME_ZONE_INFORMATION *pTimeZone = nullptr; // null: UTC
        std::atomic<int> *pProgress = nullptr;
        QString *pStatus = nullptr;
        QString sCameraName;
        int nFPS = 0;
    };

    CConvertToAvi();
    ~CConvertToAvi();
    CConvertToAvi(const CConvertToAvi &) = delete;
    CConvertToAvi &operator=(const CConvertToAvi &) = delete;

    // Builds both index tables and places the cursors; false when the range has no video.
    bool m_F_b_SetInfo(stDef_Info vl_info);
    // Runs to the end, a failure or the stop flag.
    void m_S_Convert(std::atomic<bool> *pl_pStop);

    int m_F_n_GetTotalGOP() const { return vm_nTotalGOP; }
    int m_F_n_GetFinishGOP() const { return vm_nFinishGOP; }
    // True when the last export ended early for another reason than the stop flag.
    bool m_F_b_IsWriteFail() const { return vm_bWriteFail; }

    int m_F_n_GetSubtitle(QByteArray &vl_sText, uint64_t vl_nTime, const QByteArray &vl_sLine1,
                          const QByteArray &vl_sLine2) const;
    int m_F_p_ConvertTimeToStr(QString &vl_sText, uint64_t vl_nTime) const;
    void m_S_CleanMem();

    // A camera name made safe for a file name: no path separators, no "..", no control
    // characters.
    static QString s_F_s_SafeName(const QString &vl_sName);

private:
    bool m_F_b_Stopped() const { return vm_pStop && vm_pStop->load(); }
    bool m_F_b_OpenAvi(uint32_t vl_nGop);
    // Closes the open AVI file; false when it could not be finished, in which case it is
    // deleted with its subtitle file (as it is when vl_bDelete is set).
    bool m_F_b_CloseAvi(bool vl_bDelete);
    bool m_F_b_WriteSubtitleIfDue();
    bool m_F_b_WriteSilenceTo(uint64_t vl_nTime);
    bool m_F_b_EvenOut();
    // Audio GOPs up to the video clock; false on a failure.
    bool m_F_b_AudioUpToVideo();
    void m_S_SetDecoder(const nsRecord::stDef_ProfileData *pl_pRecord);

    CReadData vm_readV, vm_readA;
    CPrepareData_V vm_prepV;
    CPrepareData_A vm_prepA;
    CPrepareData::stDef_IdxTable *vm_pIdxV = nullptr, *vm_pIdxA = nullptr;
    QString vm_sDestination;
    TIME_ZONE_INFORMATION vm_stTimeZone{};
    bool vm_bZone = false;
    QString vm_sCameraName;
    int vm_nVideoCur = -1, vm_nVideoEnd = -1, vm_nAudioCur = -1;
    int vm_nTotalGOP = 0, vm_nFinishGOP = 0;
    bool vm_bWriteFail = false;
    std::atomic<int> *vm_pProgress = nullptr;
    QString *vm_pStatus = nullptr;
    uint32_t vm_nChannel = 0;
    int vm_nMaxSize = 0;
    std::atomic<bool> *vm_pStop = nullptr;
    int vm_nFPS = vs_nDefaultFPS;

    // export state
    CAviFile vm_avi;
    CAviFile::V_INFO vm_stVideo{};
    bool vm_bAudioSet = false;
    int vm_nAudioChannels = 0;
    int vm_nBytesPerMs = 0;
    int vm_nVideoFileNo = -1, vm_nAudioFileNo = -1;
    QByteArray vm_sDevName;
    CFfmpegDecA *vm_pDecoder = nullptr;
    std::vector<unsigned char> vm_audioBuf;
};
