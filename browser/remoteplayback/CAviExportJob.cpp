/*
 * Exports a camera's recorded range to AVI files as a chain of passes, with a new job for each
 * attempt. Setup looks up the GOP ranges and must report ready before the run starts, because the
 * request thread reads those ranges. During a run the request thread asks for GOPs ahead of need
 * into one list per kind, while the calling thread takes them in order, writes a video GOP and
 * then the audio that has become due. The open file's video time is the clock that decides both.
 * Counters that must outlast a pass live in a carry owned by the outer call.
 */
#include "browser/remoteplayback/CAviExportJob.h"

#include "base/CSFunc.h"
#include "base/media/CAviWriteRules.h"
#include "codec/audio/CFfmpegDec_G711.h"
#include "codec/audio/CFfmpegDec_G726.h"
#include "global/env/CEnvObj.h"
#include "platform/QxMessage.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace
{
    using Clock = std::chrono::steady_clock;

    void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Compares the low 32 bits of the profile value with the four characters as they lie in
    // memory. On a little-endian machine "G726" is therefore 0x36323747.
    bool CodecIs(uint64_t fourcc, const char *four)
    {
        uint32_t v;
        std::memcpy(&v, four, 4);
        return uint32_t(fourcc) == v;
    }

    // The list holds untyped pointers and the GOPs in it are owned by the job, so they have to be
    // cast back before deletion. The loop ends when removing the head yields null.
    void FreeList(CPtrListCS &l)
    {
        while (auto *g = static_cast<stDef_GopBuf *>(l.m_F_p_RemoveHead()))
            delete g;
    }

    const char kMarker[] = "<OriginalName>";
}

// ---------------------------------------------------------------- the call

void CPlayback::m_S_ConvertToAvi(stDef_ConvertToAvi vl_info, void *pl_pOwner, NotifyCallback pl_fnNotify,
                                 ProgressCallback pl_fnProgress)
{
    // Stands in when the caller passes no stop flag, so that the loops here and in the job can use
    // the pointer. It has to outlive the jobs, which keep its address.
    std::atomic<bool> localStop{false};
    if (!vl_info.pStop)
        vl_info.pStop = &localStop;
    const int camera = vl_info.stCam.nChannel;
    if (pl_fnProgress)
        pl_fnProgress(pl_pOwner, camera, 0);
    if (vl_info.pProgress)
        vl_info.pProgress->store(0);

    // Declared outside the loop because every job holds a reference to it: the total, the finished
    // GOPs, the last percentage and the part number continue across a reconnect.
    CAviExportJob::stDef_Carry carry;
    uint64_t start = vl_info.nStartTime;
    bool after = false;
    while (!vl_info.pStop->load())
    {
        CAviExportJob job(vl_info, pl_pOwner, pl_fnNotify, pl_fnProgress, carry);
        const int setup = job.m_F_n_Setup(start, after);
        if (setup == CAviExportJob::emDef_SetupNoRecording)
            return;
        // Start and after stay unchanged on this path, so the next attempt asks for the same
        // range. The pause is 25 steps of 20 ms, about half a second, cut into steps so that a
        // stop is noticed quickly.
        if (setup == CAviExportJob::emDef_SetupFailed)
        {
            // The recorder is away: try again a little later, until the caller stops.
            for (int i = 0; i < 25 && !vl_info.pStop->load(); ++i)
                SleepMs(20);
            continue;
        }
        const CAviExportJob::stDef_Result r = job.m_F_st_Run();
        // Only a dropped connection with resume enabled gives 1. Finished, cancelled, failed and
        // empty passes end the export here.
        if (r.nCode != 1)
            return;
        start = r.nResume;
        after = r.bAfter;
    }
}

// ---------------------------------------------------------------- a pass

CAviExportJob::CAviExportJob(const CPlayback::stDef_ConvertToAvi &vl_info, void *pl_pOwner,
                             CPlayback::NotifyCallback pl_fnNotify, CPlayback::ProgressCallback pl_fnProgress,
                             stDef_Carry &vl_carry)
    : vm_pEnv(vl_info.pEnv), vm_nCamera(vl_info.stCam.nChannel), vm_nFileSize(vl_info.nFileSize),
      vm_pProgress(vl_info.pProgress), vm_sFolder(QDir::cleanPath(vl_info.sFolder)), vm_bAudio(vl_info.bAudio),
      vm_carry(vl_carry), vm_pStop(vl_info.pStop), vm_info(vl_info), vm_pOwner(pl_pOwner), vm_fnNotify(pl_fnNotify),
      vm_fnProgress(pl_fnProgress)
{
    s_S_SplitPattern(vl_info.sPattern, vm_sBase, vm_sExt, vm_sPrefix);
}

CAviExportJob::~CAviExportJob()
{
    // The order matters: the request thread uses the source and the lists, so it is ended and
    // joined first. The source is closed before the lists are emptied, because it was given their
    // addresses as targets for answers.
    vm_bEnd = true;
    if (vm_thRequest.joinable())
        vm_thRequest.join();
    // A file still open was cut short by a stop or an error.
    CAviWriteRules::s_F_b_CloseAvi(vm_avi, true);
    vm_src.m_S_Close();
    for (auto &l : vm_lst)
        FreeList(l);
    delete vm_pLastGop;
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
}

// An empty base name is what later selects automatic names. "clip.avi" gives base "clip" and
// extension ".avi", and "clip" gives no extension. With the marker, "Door_<OriginalName>" gives
// the prefix "Door_", and text after the marker is dropped in favour of ".avi". An empty pattern
// gives automatic names without a prefix.
void CAviExportJob::s_S_SplitPattern(const QString &vl_sPattern, QString &vl_sBase, QString &vl_sExt,
                                     QString &vl_sPrefix)
{
    vl_sBase.clear();
    vl_sExt.clear();
    vl_sPrefix.clear();
    if (vl_sPattern.isEmpty())
    {
        vl_sExt = QStringLiteral(".avi");
        return;
    }
    const qsizetype marker = vl_sPattern.indexOf(QLatin1String(kMarker));
    if (marker >= 0)
    {
        vl_sPrefix = vl_sPattern.left(marker);
        vl_sExt = QStringLiteral(".avi");
        return;
    }
    const qsizetype dot = vl_sPattern.lastIndexOf('.');
    if (dot < 0)
        vl_sBase = vl_sPattern;
    else
    {
        vl_sBase = vl_sPattern.left(dot);
        vl_sExt = vl_sPattern.mid(dot);
    }
}

const TIME_ZONE_INFORMATION *CAviExportJob::m_F_p_Zone() const
{
    return vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
}

// A source without a connection object counts as dropped too. Both the writer and the request
// thread poll this, so either one leaves its loop when the connection ends.
bool CAviExportJob::m_F_b_Dropped() const
{
    const CRPBProc *p = vm_src.m_F_p_GetProc();
    return !p || p->m_F_b_IsStopped();
}

// Works in three steps: open the connection and request the index, poll until the index is there,
// then turn the time range into first and last GOP numbers per kind. An empty range still returns
// ready; it leaves the last video GOP below the next one, which the run reports as nothing to
// export.
int CAviExportJob::m_F_n_Setup(uint64_t vl_nStart, bool vl_bAfter)
{
    const CPlaybackBufCamInfo::stDef_Info &cam = vm_info.stCam;
    // The address, user and password come from fixed-size arrays that may be filled to the end
    // without a terminator, hence the bounded lengths.
    CPlaybackSource::stDef_CamInfo where;
    where.sHost.assign(cam.szAddress, strnlen(cam.szAddress, sizeof(cam.szAddress)));
    where.nPort = cam.nPort;
    where.nChannel = cam.nChannel;
    where.sUser.assign(cam.szUser, strnlen(cam.szUser, sizeof(cam.szUser)));
    where.sPass.assign(cam.szPass, strnlen(cam.szPass, sizeof(cam.szPass)));
    vm_src.m_S_Open(vm_pEnv, where, nullptr, 2, vm_pOwner, vm_fnNotify);

    RPBDef::st_PB_SearchInfo q{};
    q.nStartTime = vl_nStart;
    q.nEndTime = vm_info.nEndTime;
    // Bounded by both arrays, so neither is overrun if their sizes differ. The rest of the target
    // stays zero from the initialisation above.
    std::memcpy(q.szRecMode, vm_info.szRecMode,
                std::min(strnlen(vm_info.szRecMode, sizeof(vm_info.szRecMode)), sizeof(q.szRecMode)));
    q.nChannel = cam.nChannel;
    vm_src.m_S_RequestIndex(&q, true);

    // Polls every 10 ms for at most 10 s. A lost socket, a stop or the deadline gives the failed
    // result, which the caller answers with another attempt.
    const auto deadline = Clock::now() + std::chrono::milliseconds(vs_nSetupWaitMs);
    for (;;)
    {
        if (vm_src.m_F_b_Wait(0, nullptr, 0))
            break;
        const CRPBProc *p = vm_src.m_F_p_GetProc();
        if (!p || !p->m_F_b_CheckSocketValid() || p->m_F_b_IsStopped() || m_F_b_Stopped() || Clock::now() >= deadline)
            return emDef_SetupFailed;
        SleepMs(vs_nSetupPollMs);
    }

    if (vm_src.m_F_b_NoRecording() || vm_src.m_F_n_GetProfileCount(1) < 0)
    {
        if (vm_pEnv && vm_pEnv->vm_hNotifyWnd)
            QxMsg::PostMessage(vm_pEnv->vm_hNotifyWnd, CPlayback::vs_nMsgNoRecord, CPlayback::vs_nNoRecordPlay, LPARAM(-1));
        return emDef_SetupNoRecording;
    }

    vm_nStart = vl_nStart;
    vm_nEnd = vm_info.nEndTime;
    const int64_t count = vm_src.m_F_n_GetIndexCount(1);
    vm_nNextVideo = 0;
    vm_nLastVideo = -1;
    if (count > 0)
    {
        // With a resume at 5000 after a GOP written at 5000, the search finds that same GOP again,
        // and the step forward keeps it from being exported twice. If nothing follows it, first
        // reaches count and the range stays empty.
        int64_t first = vm_src.m_F_n_FindGOP(vl_nStart, 1, 0);
        // A resumed pass goes on after the GOP it wrote last.
        if (vl_bAfter && vm_src.m_F_n_GetIndexTime(1, first) <= vl_nStart)
            ++first;
        if (first < count)
        {
            const int64_t last = vm_src.m_F_n_FindGOP(vm_nEnd, 1, first);
            vm_nNextVideo = first;
            vm_nLastVideo = std::max(last, first);
            // Moves the start to the first GOP's own time. The audio search below uses it, and a
            // pass that drops before writing anything resumes from it.
            vm_nStart = vm_src.m_F_n_GetIndexTime(1, first);
            if (vm_nLastVideo != count - 1)
                vm_nEnd = vm_src.m_F_n_GetIndexTime(1, vm_nLastVideo) - 1;
        }
    }
    // Set by the first pass that gets this far: GOPs 10 to 19 make a total of 10. Later passes
    // cover only the remainder and must not replace it, or the percentage would start over.
    if (vm_carry.nTotal < 0)
        vm_carry.nTotal = vm_nLastVideo - vm_nNextVideo + 1;

    // The range 0 to -1 means no audio. It stays that way if audio is not wanted, not recorded, or
    // there is no video, since audio is written only against the video clock.
    vm_nNextAudio = 0;
    vm_nLastAudio = -1;
    const int64_t audioCount = vm_src.m_F_n_GetIndexCount(2);
    if (vm_bAudio && !(vm_src.m_F_n_GetProfileCount(2) == 0) && audioCount > 0 && vm_nLastVideo >= 0)
    {
        vm_nNextAudio = vm_src.m_F_n_FindGOP(vm_nStart, 2, 0);
        vm_nLastAudio = std::max(vm_src.m_F_n_FindGOP(vm_nEnd, 2, vm_nNextAudio), vm_nNextAudio);
    }
    // The request thread has counters of its own because it runs ahead of the writer. They are set
    // here, before that thread exists, and only that thread changes them afterwards.
    vm_nReqVideo = vm_nNextVideo;
    vm_nReqAudio = vm_nNextAudio;
    return emDef_SetupReady;
}

// Keeps a small stock of GOPs per kind, with at most one request per kind outstanding. It ends by
// itself once both kinds have been requested to their last GOP.
void CAviExportJob::m_S_RequestLoop()
{
    while (!vm_bEnd && !m_F_b_Stopped() && !m_F_b_Dropped())
    {
        bool busy = false;
        // Sound first: its look-ahead is short, so its answers should not queue behind video.
        for (int kind : {2, 1})
        {
            int64_t &next = kind == 1 ? vm_nReqVideo : vm_nReqAudio;
            const int64_t last = kind == 1 ? vm_nLastVideo : vm_nLastAudio;
            if (next > last)
                continue;
            // Set before the checks that skip this round, so a kind that is merely waiting or
            // fully stocked keeps the loop alive.
            busy = true;
            if (!vm_src.m_F_b_Wait(kind, nullptr, 0))
                continue; // a request of the kind is outstanding
            const int64_t limit = kind == 1 ? vs_nVideoLimit : vs_nAudioLimit;
            const int64_t held = vm_lst[kind].m_F_n_GetCount();
            if (held >= limit)
                continue;
            std::vector<uint32_t> gops;
            // Asks just for what the stock lacks: with a video limit of 5 and 2 GOPs held, at most
            // 3 are requested.
            for (int64_t g = next; g <= last && int64_t(gops.size()) < limit - held; ++g)
                gops.push_back(uint32_t(g));
            // The counter moves on only if the request was accepted; otherwise the same GOPs are
            // asked for again in the next round.
            if (vm_src.m_F_b_RequestGOP(kind, gops, &vm_lst[kind]))
                next += int64_t(gops.size());
        }
        if (!busy)
            break;
        SleepMs(1);
    }
}

// Relies on GOPs arriving in ascending order. Older ones at the head are discarded, and a newer
// head proves the wanted GOP is missing: asked for 7 with 8 at the head, it returns an empty 7 at
// once and leaves 8 in place. Only an empty list is waited on, up to the time limit. The caller
// owns the returned GOP.
stDef_GopBuf *CAviExportJob::m_F_p_TakeGop(int vl_nKind, uint32_t vl_nGop)
{
    CPtrListCS &l = vm_lst[vl_nKind];
    const auto deadline = Clock::now() + std::chrono::milliseconds(vs_nGopWaitMs);
    for (;;)
    {
        if (m_F_b_Stopped() || m_F_b_Dropped())
            return nullptr;
        auto *head = static_cast<stDef_GopBuf *>(l.m_F_p_GetHead());
        if (head && head->nGop < vl_nGop)
        {
            delete static_cast<stDef_GopBuf *>(l.m_F_p_RemoveHead());
            continue;
        }
        if (head && head->nGop == vl_nGop)
            return static_cast<stDef_GopBuf *>(l.m_F_p_RemoveHead());
        if (head || Clock::now() >= deadline)
        {
            // Left out by the recorder: an empty GOP; late answers no longer come in.
            if (!head)
                vm_src.m_S_ReleaseTarget(&l);
            CSFunc::s_S_Debug("CAviExportJob: GOP %u of kind %d missing", vl_nGop, vl_nKind);
            auto *empty = new stDef_GopBuf();
            empty->nGop = vl_nGop;
            return empty;
        }
        SleepMs(1);
    }
}

// Automatic names are built from the one-based camera number and the local time of the first GOP,
// so camera 0 gives "CH001" followed by the time. Named exports become "clip_1.avi", "clip_2.avi"
// and so on; the counter sits in the carry, so a resumed pass does not reuse a number.
QString CAviExportJob::m_F_s_FileName(uint64_t vl_nTime)
{
    if (vm_sBase.isEmpty())
    {
        SYSTEMTIME t{};
        CSFunc::s_S_ChangeTimeType(vl_nTime, t, m_F_p_Zone());
        return vm_sFolder + "/" + vm_sPrefix +
               QString::asprintf("CH%03d%04d%02d%02d%02d%02d%02d%03d", vm_nCamera + 1, t.wYear, t.wMonth, t.wDay,
                                 t.wHour, t.wMinute, t.wSecond, t.wMilliseconds) +
               vm_sExt;
    }
    // Every part of a named export gets a number of its own.
    return vm_sFolder + "/" + vm_sBase + QString::asprintf("_%d", ++vm_carry.nPart) + vm_sExt;
}

// Takes codec and picture size from the profile of the GOP that begins the file. They are kept in
// the member because the run compares later profiles with them to decide whether the file can go
// on.
bool CAviExportJob::m_F_b_OpenFile(uint32_t vl_nGop)
{
    const int64_t prof = int64_t(vm_src.m_F_n_GetIndexProfile(1, vl_nGop));
    vm_stVideo.compressor = uint32_t(vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VCodec, prof));
    vm_stVideo.width = uint32_t(vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VWidth, prof));
    vm_stVideo.height = uint32_t(vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VHeight, prof));
    vm_stVideo.fps = vs_dFrameRate;
    const uint64_t t = vm_src.m_F_n_GetIndexTime(1, vl_nGop);
    const QString path = m_F_s_FileName(t);
    QDir().mkpath(vm_sFolder);
    if (!vm_avi.m_F_n_CreateAviFile(path, &vm_stVideo, "\xEF\xBB\xBF", true))
    {
        CSFunc::s_S_Debug("CAviExportJob cannot create %s", path.toUtf8().constData());
        return false;
    }
    // Ties the file's clock to recording time, so that frame times can be compared with it
    // directly. Clearing the audio flag makes the next audio GOP declare its format to the new
    // file.
    vm_avi.m_S_SetStartTime(t);
    vm_bAudioSet = false;
    vm_nBytesPerMs = 0;
    return true;
}

// Places frames on a fixed grid of 100 slots a second, 10 ms each, by writing empty frames until
// the slot of the next real one. With the clock at 1000 and a frame at 1040, four empty frames go
// in first. A stop also returns true, so the caller has to check for it. An empty GOP writes
// nothing.
bool CAviExportJob::m_F_b_WriteVideoGop(const stDef_GopBuf &vl_gop)
{
    const TIME_ZONE_INFORMATION *zone = m_F_p_Zone();
    const int n = vl_gop.m_F_n_FrameCount();
    for (int i = 0; i < n && !m_F_b_Stopped(); ++i)
    {
        const nsRecord::stDef_FrameHeader *h = vl_gop.vm_aryFramePos[size_t(i)];
        const uint64_t t = h->nTm;
        if (t == 0)
            break;
        while (vm_avi.m_F_n_GetNextVideoTime() < t)
        {
            if (vm_avi.m_F_n_WriteVideo(nullptr, 0, false) != 1 ||
                !CAviWriteRules::s_F_b_WriteSubtitleIfDue(vm_avi, zone, vm_sCamName))
                return false;
        }
        const uint32_t size = h->nSize;
        // The frame data follows its header directly, hence h + 1. Only the first frame of a GOP
        // is flagged, as the point where decoding can start.
        if (vm_avi.m_F_n_WriteVideo(reinterpret_cast<const char *>(h + 1), int(size), i == 0) != 1 ||
            !CAviWriteRules::s_F_b_WriteSubtitleIfDue(vm_avi, zone, vm_sCamName))
            return false;
    }
    return true;
}

// Replaces the decoder when the audio profile changes. For G.726 the profile's rate is divided by
// its format value, with at least 1 as divisor to avoid dividing by zero: 64000 with format 2
// gives 32000. Other codecs get no decoder, and their GOPs are then taken and thrown away while
// the video export goes on.
void CAviExportJob::m_S_SetDecoder(int64_t vl_nProfile)
{
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    const uint64_t codec = vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_ACodec, vl_nProfile);
    if (CodecIs(codec, "G726"))
    {
        // the coded rate: bits per sample times the sample rate of the profile
        const uint64_t rate = vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_ARate, vl_nProfile) /
                              std::max<uint64_t>(1, vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_AFormat, vl_nProfile));
        vm_pDecoder = new CFfmpegDec_G726(int(std::min<uint64_t>(rate, 64000)));
    }
    else if (CodecIs(codec, "G711") || CodecIs(codec, "PCMU"))
        vm_pDecoder = new CFfmpegDec_G711(true);
    else if (CodecIs(codec, "PCMA"))
        vm_pDecoder = new CFfmpegDec_G711(false);
    else
        CSFunc::s_S_Debug("CAviExportJob: audio codec %08llx is exported without sound", (unsigned long long)codec);
}

// Called after each video GOP, and writes the audio GOPs whose start the video clock has reached.
// Besides writing, it can close the file and move the video position back, so the caller must not
// assume that either is unchanged afterwards.
bool CAviExportJob::m_F_b_WriteAudio()
{
    while (vm_nNextAudio <= vm_nLastAudio && !m_F_b_Stopped() &&
           vm_src.m_F_n_GetIndexTime(2, vm_nNextAudio) <= vm_avi.m_F_n_GetNextVideoTime())
    {
        const int64_t a = vm_nNextAudio;
        const uint64_t at = vm_src.m_F_n_GetIndexTime(2, a);
        const int64_t prof = int64_t(vm_src.m_F_n_GetIndexProfile(2, a));
        if (prof != vm_nAudioProfile)
        {
            // Stored before the possible early return below, so that the second visit, with the
            // new file open, does not see a profile change again.
            vm_nAudioProfile = prof;
            m_S_SetDecoder(prof);
            const uint64_t format = vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_AFormat, prof);
            // A file can hold one audio format, so a different one ends it. The current audio GOP
            // has not been taken yet and goes into the next file.
            if (vm_pDecoder && vm_avi.m_F_b_IsCreate() && vm_bAudioSet && format != vm_nAudioFormat)
            {
                // The next file begins with the last video GOP again.
                if (!CAviWriteRules::s_F_b_CloseAvi(vm_avi, false))
                    return false;
                if (vm_pLastGop && vm_nLastGopNumber >= 0)
                {
                    // The repeated video GOP will be counted again when it is rewritten, so the
                    // count is lowered here to keep the percentage right.
                    vm_nNextVideo = vm_nLastGopNumber;
                    --vm_carry.nDone;
                }
                return true;
            }
        }
        if (!vm_avi.m_F_b_IsCreate())
            return true;
        std::unique_ptr<stDef_GopBuf> gop(m_F_p_TakeGop(2, uint32_t(a)));
        // Null means a stop or a dropped connection, not a write failure. The position is not
        // advanced, and the run's loop handles the cause at its top.
        if (!gop)
            return true;
        ++vm_nNextAudio;
        if (!vm_pDecoder)
            continue;
        if (!vm_bAudioSet)
        {
            const uint64_t format = std::clamp<uint64_t>(
                vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_AFormat, prof), 1, 8);
            const CAviFile::A_INFO info{uint32_t(format), 8000, 16};
            vm_avi.m_F_n_SetAudioInfo(&info);
            vm_bAudioSet = true;
            // Keeps the value as the profile has it, not the clamped one, because the check for a
            // format change compares unclamped values.
            vm_nAudioFormat = vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_AFormat, prof);
            // 8000 samples a second of 2 bytes are 16 bytes per millisecond and channel, so two
            // channels give 32.
            vm_nBytesPerMs = int(format) * 16;
        }
        // Fills with silence only when the sound lags by more than the gap limit; smaller
        // differences are left as they are.
        if (vm_avi.m_F_n_GetNextAudioTime() + CAviWriteRules::vs_nGapMs < at &&
            !CAviWriteRules::s_F_b_WriteSilenceTo(vm_avi, vm_nBytesPerMs, at, [this] { return m_F_b_Stopped(); }))
            return false;
        for (int i = 0; i < gop->m_F_n_FrameCount(); ++i)
        {
            const nsRecord::stDef_FrameHeader *h = gop->vm_aryFramePos[size_t(i)];
            // The cap of 16 MiB keeps the buffer size below within the range of int. Eight times
            // the input covers the largest expansion, G.726 at 2 bits per sample decoded to 16
            // bits: 1000 bytes get room for 8064. The buffer only grows and is reused between
            // frames.
            const int len = int(std::min<uint32_t>(h->nSize, 1u << 24));
            const size_t cap = size_t(len) * 8 + 64;
            if (vm_audioBuf.size() < cap)
                vm_audioBuf.resize(cap);
            auto *payload = const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(h + 1));
            const int out = vm_pDecoder->m_F_n_Decoder(payload, len, vm_audioBuf.data(), int(cap));
            if (out > 0 && vm_avi.m_F_n_WriteAudio(reinterpret_cast<const char *>(vm_audioBuf.data()), out) != 1)
                return false;
        }
    }
    return true;
}

// Uses integer division, so 3 of 8 GOPs give 37. The callback fires only for a higher value than
// before; 0 was already reported by the outer call.
void CAviExportJob::m_S_Progress()
{
    const int64_t total = std::max<int64_t>(vm_carry.nTotal, 1);
    const int percent = int(std::clamp<int64_t>(vm_carry.nDone * 100 / total, 0, 100));
    if (vm_pProgress)
        vm_pProgress->store(percent);
    // Once per percent, also across a step back and a resumed pass.
    if (percent > vm_carry.nReported)
    {
        vm_carry.nReported = percent;
        if (vm_fnProgress)
            vm_fnProgress(vm_pOwner, vm_nCamera, percent);
    }
}

// Per round it checks for a drop and for the end, decides whether the current file can go on, and
// then writes one video GOP and the audio due with it. A failure also returns 0, so the outer call
// does not try again.
CAviExportJob::stDef_Result CAviExportJob::m_F_st_Run()
{
    stDef_Result r;
    if (vm_nLastVideo < vm_nNextVideo)
    {
        r.nCode = -1;
        return r;
    }
    if (vm_pProgress)
        vm_pProgress->store(int(vm_carry.nDone * 100 / std::max<int64_t>(vm_carry.nTotal, 1)));
    vm_thRequest = std::thread([this] { m_S_RequestLoop(); });
    const TIME_ZONE_INFORMATION *zone = m_F_p_Zone();
    bool failed = false;

    while (!m_F_b_Stopped())
    {
        if (m_F_b_Dropped())
        {
            if (vm_info.bResume)
            {
                // The file keeps what was written; the next pass goes on after it.
                if (!CAviWriteRules::s_F_b_CloseAvi(vm_avi, false))
                    failed = true;
                r.nCode = failed ? 0 : 1;
                // If a GOP was written, the next pass begins after its time; otherwise it repeats
                // this pass's start, including the GOP found there.
                r.nResume = vm_bWritten ? vm_nLastWrittenTime : vm_nStart;
                r.bAfter = vm_bWritten;
                break;
            }
            // Without resume a drop cancels the export, and raising the shared flag lets the
            // caller see that. The open file is then discarded below.
            if (vm_pStop)
                vm_pStop->store(true);
            break;
        }
        if (vm_nNextVideo > vm_nLastVideo)
        {
            CAviWriteRules::s_F_b_CloseAvi(vm_avi, false);
            r.nCode = 0;
            break;
        }
        const uint32_t g = uint32_t(vm_nNextVideo);
        const uint64_t gt = vm_src.m_F_n_GetIndexTime(1, g);
        const int64_t prof = int64_t(vm_src.m_F_n_GetIndexProfile(1, g));
        // A new profile always refreshes the camera name for the subtitles, but the file is closed
        // only if codec, width or height differ.
        if (prof != vm_nVideoProfile)
        {
            vm_nVideoProfile = prof;
            vm_sCamName = vm_src.m_F_p_GetCamNameByProfile(prof).toUtf8();
            if (vm_avi.m_F_b_IsCreate() &&
                (uint32_t(vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VCodec, prof)) != vm_stVideo.compressor ||
                 uint32_t(vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VWidth, prof)) != vm_stVideo.width ||
                 uint32_t(vm_src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VHeight, prof)) != vm_stVideo.height) &&
                !CAviWriteRules::s_F_b_CloseAvi(vm_avi, false))
            {
                failed = true;
                break;
            }
        }
        // Checked between GOPs, so a file can exceed the limit by what the last round added, and
        // the next one starts on a whole GOP. A limit of 0 means none.
        if (vm_avi.m_F_b_IsCreate() && vm_nFileSize > 0 && vm_avi.m_F_n_GetWriteSize() >= vm_nFileSize &&
            !CAviWriteRules::s_F_b_CloseAvi(vm_avi, false))
        {
            failed = true;
            break;
        }
        if (!vm_avi.m_F_b_IsCreate() && !m_F_b_OpenFile(g))
        {
            failed = true;
            break;
        }
        // Long gaps are skipped by moving the clock: at 10000 with a GOP at 60000, no empty frames
        // are written for the time between. The sound is evened out first, while the old clock
        // still holds. Shorter gaps are filled with empty frames when the GOP is written.
        if (vm_avi.m_F_n_GetNextVideoTime() + CAviWriteRules::vs_nGapMs < gt)
        {
            if (vm_bAudioSet && !CAviWriteRules::s_F_b_EvenOut(vm_avi, vm_nBytesPerMs, zone, vm_sCamName,
                                                               [this] { return m_F_b_Stopped(); }))
            {
                failed = true;
                break;
            }
            vm_avi.m_S_SetStartTime(gt);
        }

        stDef_GopBuf *gop = nullptr;
        // After a step back the GOP is no longer in the list and the request thread will not ask
        // for it again, so the kept copy is the only source.
        if (vm_pLastGop && int64_t(g) == vm_nLastGopNumber)
        {
            gop = vm_pLastGop; // stepped back after an audio-format change
            vm_pLastGop = nullptr;
        }
        else
            gop = m_F_p_TakeGop(1, g);
        if (!gop)
            continue; // stop or a dropped connection: seen at the top
        // Advanced before the audio is written, because that step may set the position back to
        // this GOP.
        ++vm_nNextVideo;
        if (!m_F_b_WriteVideoGop(*gop))
        {
            delete gop;
            failed = true;
            break;
        }
        // A stop may have cut the GOP short, so it is neither counted nor remembered as written.
        if (m_F_b_Stopped())
        {
            delete gop;
            break;
        }
        // Ownership of the GOP passes to the member here. This must precede the audio step, which
        // relies on the last GOP and its number for a step back.
        delete vm_pLastGop;
        vm_pLastGop = gop;
        vm_nLastGopNumber = g;
        vm_bWritten = true;
        vm_nLastWrittenTime = gt;
        ++vm_carry.nDone;
        m_S_Progress();

        if (!m_F_b_WriteAudio())
        {
            failed = true;
            break;
        }
    }

    // Needed on every way out of the loop: after a failure the request thread would otherwise keep
    // running, as neither the stop flag nor the connection need have changed.
    vm_bEnd = true;
    if (vm_thRequest.joinable())
        vm_thRequest.join();
    if (failed)
        CSFunc::s_S_Debug("CAviExportJob: the export of camera %d failed", vm_nCamera);
    // Stopped or failed: the file in progress goes with its subtitle file.
    CAviWriteRules::s_F_b_CloseAvi(vm_avi, true);
    return r;
}
