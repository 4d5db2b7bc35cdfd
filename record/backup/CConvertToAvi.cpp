/*
 * Turns the recorded video of one channel and time range, with its audio, into one or more AVI
 * files. m_F_b_SetInfo loads the two GOP indexes and picks the first and last GOP; m_S_Convert
 * then walks the video GOPs, and after each one m_F_b_AudioUpToVideo brings the audio level with
 * the video clock of the open file. The cursors vm_nVideoCur and vm_nAudioCur are shared by both
 * loops, and -1 in either means nothing is left. A new AVI begins when the picture format, the
 * audio channel count or the size limit demands it. A stop request ends the work without counting
 * as a failure.
 */
#include "record/backup/CConvertToAvi.h"

#include "record/CGroup.h"
#include "record/CRecordFile.h"

#include "base/CSFunc.h"
#include "base/media/CAviWriteRules.h"
#include "codec/audio/CFfmpegDec_G711.h"
#include "codec/audio/CFfmpegDec_G726.h"
#include "codec/audio/CFfmpegDec_L16.h"

#include <QFile>

#include <cstring>
#include <memory>

namespace
{
    // The leading four bytes hold the payload length without the frame header, so callers add
    // vs_nFrameHeaderSize to reach the data. The copy avoids an unaligned read.
    uint32_t FrameSize(const char *frame)
    {
        uint32_t n;
        std::memcpy(&n, frame, 4);
        return n;
    }

    // Compares four raw bytes with no terminator, so a shorter tag has to be padded, as in "L16 ".
    bool CodecIs(const nsRecord::stDef_ProfileData *rec, const char *four)
    {
        return std::memcmp(rec->szCodec, four, 4) == 0;
    }
}

CConvertToAvi::CConvertToAvi() = default;

CConvertToAvi::~CConvertToAvi()
{
    m_F_b_CloseAvi(false);
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    m_S_CleanMem();
    vm_readV.m_S_CloseFile();
    vm_readA.m_S_CloseFile();
}

QString CConvertToAvi::s_F_s_SafeName(const QString &vl_sName)
{
    return CAviWriteRules::s_F_s_SafeName(vl_sName);
}

// Must return true before m_S_Convert is run. It fails when the range has no video index or no GOP
// is found for the start time; missing audio is accepted.
bool CConvertToAvi::m_F_b_SetInfo(stDef_Info vl_info)
{
    vm_nTotalGOP = vm_nFinishGOP = 0;
    vm_bWriteFail = false;
    vm_nChannel = vl_info.query.nChannel;
    vm_nFPS = vl_info.nFPS < 1 ? vs_nDefaultFPS : vl_info.nFPS;

    vm_prepV.m_F_n_Init(vl_info.query);
    vm_prepA.m_F_n_Init(vl_info.query);
    vm_pIdxV = vm_prepV.m_F_p_GetIndexTable();
    vm_pIdxA = vm_prepA.m_F_p_GetIndexTable();
    vm_readV.m_S_SetIndextable(vm_pIdxV);
    vm_readA.m_S_SetIndextable(vm_pIdxA);
    if (!vm_pIdxV || vm_pIdxV->nCount == 0)
        return false;

    vm_nVideoCur = vm_prepV.m_F_n_GetIdxByTm(vl_info.query.nStartTime, 0);
    if (vm_nVideoCur < 0)
        return false;
    // The search starts at the first GOP, and the end is inclusive: GOPs 12 to 20 give a total of
    // 9.
    vm_nVideoEnd = vm_prepV.m_F_n_GetIdxByTm(vl_info.query.nEndTime, uint32_t(vm_nVideoCur));
    vm_nAudioCur = (vm_pIdxA && vm_pIdxA->nCount) ? vm_prepA.m_F_n_GetIdxByTm(vl_info.query.nStartTime, 0) : -1;
    vm_nTotalGOP = vm_nVideoEnd - vm_nVideoCur + 1;

    vm_nMaxSize = vl_info.nMaxSize;
    vm_sDestination = vl_info.sDestination;
    vm_sCameraName = s_F_s_SafeName(vl_info.sCameraName);
    // The time zone is copied, but the progress and status pointers are kept as they are, so their
    // targets must outlive the conversion.
    vm_bZone = vl_info.pTimeZone != nullptr;
    if (vm_bZone)
        vm_stTimeZone = *vl_info.pTimeZone;
    vm_pProgress = vl_info.pProgress;
    vm_pStatus = vl_info.pStatus;
    return true;
}

int CConvertToAvi::m_F_n_GetSubtitle(QByteArray &vl_sText, uint64_t vl_nTime, const QByteArray &vl_sLine1,
                                     const QByteArray &vl_sLine2) const
{
    vl_sText = CAviWriteRules::s_F_s_Subtitle(vl_nTime, vm_bZone ? &vm_stTimeZone : nullptr, vl_sLine1, vl_sLine2);
    return 1;
}

// Gives a 14-digit stamp for file names: 5 March 2024, 07:08:09 becomes 20240305070809.
int CConvertToAvi::m_F_p_ConvertTimeToStr(QString &vl_sText, uint64_t vl_nTime) const
{
    SYSTEMTIME t{};
    CSFunc::s_S_ChangeTimeType(vl_nTime, t, vm_bZone ? &vm_stTimeZone : nullptr);
    vl_sText = QString::asprintf("%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                                 t.wSecond);
    return 1;
}

// The index pointers are dropped here and in both readers along with the buffers. With vm_pIdxV
// null, m_S_Convert returns at once.
void CConvertToAvi::m_S_CleanMem()
{
    vm_prepV.m_S_RemoveBuf();
    vm_prepA.m_S_RemoveBuf();
    vm_pIdxV = vm_pIdxA = nullptr;
    vm_readV.m_S_SetIndextable(nullptr);
    vm_readA.m_S_SetIndextable(nullptr);
}

// Takes the picture format from the given GOP's record and keeps it in vm_stVideo, against which
// m_S_Convert compares later records to decide whether the file can go on.
bool CConvertToAvi::m_F_b_OpenAvi(uint32_t vl_nGop)
{
    const nsRecord::stDef_ProfileData *rec = vm_prepV.m_F_p_GetProfileData(vl_nGop);
    if (!rec)
        return false;
    vm_stVideo.compressor = vm_prepV.m_F_n_GetCodec(vl_nGop);
    vm_stVideo.width = uint32_t(vm_prepV.m_F_n_GetWidth(vl_nGop));
    vm_stVideo.height = uint32_t(vm_prepV.m_F_n_GetHeight(vl_nGop));
    vm_stVideo.fps = double(vm_nFPS);
    const uint64_t nTime = (*vm_pIdxV)[vl_nGop].nTime;
    QString sStamp;
    m_F_p_ConvertTimeToStr(sStamp, nTime);
    const QString sPath = vm_sCameraName.isEmpty()
                              ? vm_sDestination + QString::asprintf("/CH%03u_", vm_nChannel + 1) + sStamp + ".avi"
                              : vm_sDestination + "/" + sStamp + "_" + vm_sCameraName + ".avi";
    if (!vm_avi.m_F_n_CreateAviFile(sPath, &vm_stVideo, "\xEF\xBB\xBF", true))
    {
        CSFunc::s_S_Debug("CConvertToAvi cannot create %s", sPath.toUtf8().constData());
        return false;
    }
    // The file's clock runs in recording time, which is what lets it be compared directly with GOP
    // and frame times.
    vm_avi.m_S_SetStartTime(nTime);
    // The audio format belongs to one AVI, so it is set again when the first audio GOP for this
    // file arrives.
    vm_bAudioSet = false;
    vm_nAudioChannels = 0;
    vm_nBytesPerMs = 0;
    return true;
}

bool CConvertToAvi::m_F_b_CloseAvi(bool vl_bDelete)
{
    return CAviWriteRules::s_F_b_CloseAvi(vm_avi, vl_bDelete);
}

// Called after each video frame, fillers included, so the subtitles keep pace with the video
// clock.
bool CConvertToAvi::m_F_b_WriteSubtitleIfDue()
{
    return CAviWriteRules::s_F_b_WriteSubtitleIfDue(vm_avi, vm_bZone ? &vm_stTimeZone : nullptr, vm_sDevName);
}

bool CConvertToAvi::m_F_b_WriteSilenceTo(uint64_t vl_nTime)
{
    return CAviWriteRules::s_F_b_WriteSilenceTo(vm_avi, vm_nBytesPerMs, vl_nTime, [this] { return m_F_b_Stopped(); });
}

// Used before the clock jumps over a gap. It relies on vm_nBytesPerMs, which stays 0 until the
// file has an audio format.
bool CConvertToAvi::m_F_b_EvenOut()
{
    return CAviWriteRules::s_F_b_EvenOut(vm_avi, vm_nBytesPerMs, vm_bZone ? &vm_stTimeZone : nullptr, vm_sDevName,
                                         [this] { return m_F_b_Stopped(); });
}

// Chosen anew for each audio record file, as the codec may change between files. G.726 takes its
// bit rate: 8000 Hz at 4 bits gives 32000.
void CConvertToAvi::m_S_SetDecoder(const nsRecord::stDef_ProfileData *pl_pRecord)
{
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    const CRecordFile::stDef_AudioFormat fmt = CRecordFile::s_F_st_AudioFormat(*pl_pRecord);
    if (CodecIs(pl_pRecord, "G726"))
        vm_pDecoder = new CFfmpegDec_G726(fmt.nSampleRate * fmt.nBitsPerSample);
    else if (CodecIs(pl_pRecord, "G711") || CodecIs(pl_pRecord, "PCMU"))
        vm_pDecoder = new CFfmpegDec_G711(true);
    else if (CodecIs(pl_pRecord, "PCMA"))
        vm_pDecoder = new CFfmpegDec_G711(false);
    else if (CodecIs(pl_pRecord, "L16 "))
        vm_pDecoder = new CFfmpegDec_L16();
}

// Writes the audio GOPs that begin no later than the next video frame. False means failure; a
// stop, or a closed AVI, returns true so that m_S_Convert can handle it.
bool CConvertToAvi::m_F_b_AudioUpToVideo()
{
    while (vm_nAudioCur >= 0 && (*vm_pIdxA)[uint32_t(vm_nAudioCur)].nTime <= vm_avi.m_F_n_GetNextVideoTime())
    {
        if (m_F_b_Stopped())
            return true;
        const uint32_t nGop = uint32_t(vm_nAudioCur);
        const CPrepareData::stDef_IdxEntry &entry = (*vm_pIdxA)[nGop];
        const nsRecord::stDef_ProfileData *rec = vm_prepA.m_F_p_GetProfileData(nGop);
        if (!rec)
            return false;
        const int nChannels = std::max(1, vm_prepA.m_F_n_GetChannel(nGop));
        if (int(entry.nFileNo) != vm_nAudioFileNo)
        {
            vm_nAudioFileNo = entry.nFileNo;
            m_S_SetDecoder(rec);
            if (vm_bAudioSet && nChannels != vm_nAudioChannels && vm_avi.m_F_b_IsCreate())
            {
                // The next file begins with the last video GOP again.
                if (!m_F_b_CloseAvi(false))
                    return false;
                // vm_nVideoCur was already moved past the GOP just written: 8 goes back to 7, and
                // -1 after the last GOP goes back to vm_nVideoEnd. The finished count drops too,
                // so the repeated GOP is not counted twice.
                if (vm_nVideoCur < 0)
                    vm_nVideoCur = vm_nVideoEnd;
                else
                    --vm_nVideoCur;
                --vm_nFinishGOP;
            }
        }
        // The audio cursor has not moved yet, so this same GOP is taken up again once the next AVI
        // is open.
        if (!vm_avi.m_F_b_IsCreate())
            return true;
        if (!vm_bAudioSet)
        {
            const CAviFile::A_INFO a{uint32_t(nChannels), 8000, 16};
            vm_avi.m_F_n_SetAudioInfo(&a);
            vm_bAudioSet = true;
            vm_nAudioChannels = nChannels;
            // 8 samples per millisecond of 2 bytes each make 16 bytes per channel, so stereo gives
            // 32.
            vm_nBytesPerMs = nChannels * 16;
        }
        if (vm_avi.m_F_n_GetNextAudioTime() + vs_nGapMs < entry.nTime && !m_F_b_WriteSilenceTo(entry.nTime))
            return false;

        std::unique_ptr<CGroup> group(vm_readA.m_F_p_GetGroup(rec, nGop));
        if (!group || group->m_F_n_GetFrameCount() == 0)
        {
            CSFunc::s_S_Debug("CConvertToAvi audio GOP %u unreadable", nGop);
            return false;
        }
        vm_nAudioCur = nGop + 1 < vm_pIdxA->nCount ? int(nGop + 1) : -1;
        for (int i = 0; i < group->m_F_n_GetFrameCount(); ++i)
        {
            if (m_F_b_Stopped())
                return true;
            char *frame = group->m_F_p_GetFrameByPos(i);
            const uint64_t t = CGroup::s_F_n_FrameTime(frame);
            if (!frame || t == 0)
                break;
            if (!m_F_b_WriteSilenceTo(t))
                return false;
            const int nLen = int(FrameSize(frame));
            auto *payload = reinterpret_cast<unsigned char *>(frame + nsRecord::vs_nFrameHeaderSize);
            int nOut = nLen;
            const unsigned char *out = payload;
            if (vm_pDecoder)
            {
                // 2 bytes for every coded sample; G.726 at 2 bits packs four samples a byte.
                const size_t nCap = size_t(nLen) * 8 + 64;
                // A payload of 160 bytes asks for 160 * 8 + 64 = 1344 bytes. The buffer is kept
                // between frames and just grows.
                if (vm_audioBuf.size() < nCap)
                    vm_audioBuf.resize(nCap);
                nOut = vm_pDecoder->m_F_n_Decoder(payload, nLen, vm_audioBuf.data(), int(nCap));
                out = vm_audioBuf.data();
            }
            // A frame that decodes to nothing is skipped; a failed write ends the conversion.
            if (nOut > 0 && vm_avi.m_F_n_WriteAudio(reinterpret_cast<const char *>(out), nOut) != 1)
                return false;
        }
    }
    return true;
}

// Uses up the cursors set by m_F_b_SetInfo, so another run needs that call again.
void CConvertToAvi::m_S_Convert(std::atomic<bool> *pl_pStop)
{
    vm_pStop = pl_pStop;
    if (!vm_pIdxV || vm_pIdxV->nCount == 0)
        return;
    vm_nFinishGOP = 0;
    vm_bWriteFail = false;
    // -1 matches no file number, so the first GOP of each kind counts as a file change and sets
    // the device name or the decoder.
    vm_nVideoFileNo = vm_nAudioFileNo = -1;
    bool bFailed = false;

    while (!m_F_b_Stopped())
    {
        // The regular end: the file is closed and kept, and a close that fails makes the whole run
        // fail.
        if (vm_nVideoCur < 0)
        {
            bFailed = !m_F_b_CloseAvi(false);
            break;
        }
        const uint32_t nGop = uint32_t(vm_nVideoCur);
        const CPrepareData::stDef_IdxEntry &entry = (*vm_pIdxV)[nGop];
        const nsRecord::stDef_ProfileData *rec = vm_prepV.m_F_p_GetProfileData(nGop);
        if (!rec)
        {
            bFailed = true;
            break;
        }
        if (int(entry.nFileNo) != vm_nVideoFileNo)
        {
            vm_nVideoFileNo = entry.nFileNo;
            vm_sDevName = QByteArray(rec->v.szDevName, int(strnlen(rec->v.szDevName, sizeof(rec->v.szDevName))));
            if (vm_avi.m_F_b_IsCreate() &&
                (vm_prepV.m_F_n_GetCodec(nGop) != vm_stVideo.compressor ||
                 uint32_t(vm_prepV.m_F_n_GetWidth(nGop)) != vm_stVideo.width ||
                 uint32_t(vm_prepV.m_F_n_GetHeight(nGop)) != vm_stVideo.height) &&
                !m_F_b_CloseAvi(false))
            {
                bFailed = true;
                break;
            }
        }
        // The size is checked between GOPs, so a file may pass the limit by what one round writes,
        // but each new file starts at the start of a GOP. A limit of 0 or less means none.
        if (vm_avi.m_F_b_IsCreate() && vm_nMaxSize > 0 && vm_avi.m_F_n_GetWriteSize() >= uint32_t(vm_nMaxSize) &&
            !m_F_b_CloseAvi(false))
        {
            bFailed = true;
            break;
        }
        if (!vm_avi.m_F_b_IsCreate() && !m_F_b_OpenAvi(nGop))
        {
            bFailed = true;
            break;
        }

        // A long gap moves the clock instead of being filled. Otherwise the loop below would pad
        // it with empty frames: an hour at 25 fps would take 90000 of them. Audio is evened out
        // first, while the old clock still holds.
        if (vm_avi.m_F_n_GetNextVideoTime() + vs_nGapMs < entry.nTime)
        {
            if (vm_bAudioSet && !m_F_b_EvenOut())
            {
                bFailed = true;
                break;
            }
            vm_avi.m_S_SetStartTime(entry.nTime);
        }

        std::unique_ptr<CGroup> group(vm_readV.m_F_p_GetGroup(rec, nGop));
        if (!group || group->m_F_n_GetFrameCount() == 0)
        {
            CSFunc::s_S_Debug("CConvertToAvi video GOP %u unreadable", nGop);
            bFailed = true;
            break;
        }
        // Moved on before the audio step, which counts on this when it steps back to repeat a GOP.
        vm_nVideoCur = int(nGop) >= vm_nVideoEnd ? -1 : int(nGop + 1);

        for (int i = 0; i < group->m_F_n_GetFrameCount() && !bFailed; ++i)
        {
            if (m_F_b_Stopped())
                break;
            const char *frame = group->m_F_p_GetFrameByPos(i);
            const uint64_t t = frame ? CGroup::s_F_n_FrameTime(frame) : 0;
            if (t == 0)
                break;
            // An AVI has a fixed frame rate, so empty frames fill the time up to the recorded one.
            // At 25 fps, with the clock at 1000 and a frame at 1100, three fillers bring it to
            // 1120.
            while (vm_avi.m_F_n_GetNextVideoTime() < t && !m_F_b_Stopped())
                if (vm_avi.m_F_n_WriteVideo(nullptr, 0, false) != 1 || !m_F_b_WriteSubtitleIfDue())
                {
                    bFailed = true;
                    break;
                }
            if (bFailed || m_F_b_Stopped())
                break;
            if (vm_avi.m_F_n_WriteVideo(frame + nsRecord::vs_nFrameHeaderSize, int(FrameSize(frame)), i == 0) != 1 ||
                !m_F_b_WriteSubtitleIfDue())
                bFailed = true;
        }
        if (bFailed || m_F_b_Stopped())
            break;

        ++vm_nFinishGOP;
        // Whole percent, rounded down: 3 of 8 GOPs shows 37.
        if (vm_pProgress)
            vm_pProgress->store(vm_nTotalGOP ? vm_nFinishGOP * 100 / vm_nTotalGOP : 100);
        if (vm_pStatus)
            *vm_pStatus = vm_sCameraName.isEmpty()
                              ? QString::asprintf("C%03u : %d / %d", vm_nChannel, vm_nFinishGOP, vm_nTotalGOP)
                              : vm_sCameraName + QString::asprintf(" : %d / %d", vm_nFinishGOP, vm_nTotalGOP);

        // Follows the video GOP because the video clock sets how far the audio may go.
        if (vm_pIdxA && !m_F_b_AudioUpToVideo())
        {
            bFailed = true;
            break;
        }
    }

    // A file still open was cut short: it goes.
    m_F_b_CloseAvi(true);
    // Fails when a step failed or the loop ended before all GOPs were counted; the next test
    // clears this for a stop.
    vm_bWriteFail = !(vm_nFinishGOP >= vm_nTotalGOP || m_F_b_Stopped()) || bFailed;
    if (m_F_b_Stopped())
        vm_bWriteFail = false;
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
}
