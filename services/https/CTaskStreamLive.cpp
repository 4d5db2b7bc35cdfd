#include "services/https/CTaskStreamLive.h"

#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/ShmSharedRing.h"
#include "platform/QxShmSignal.h"
#include "services/https/CHttpsConfig.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

CTaskStreamLive::CTaskStreamLive(std::string vl_sUser) : CTaskStreamBase(std::move(vl_sUser)) {}

CTaskStreamLive::~CTaskStreamLive()
{
    m_S_StopThreads();
    vm_objTalk.m_S_Stop();
    m_S_Close();
}

void CTaskStreamLive::m_S_Reset()
{
    CTaskStreamBase::m_S_Reset();
    vm_objTalk.m_S_Stop();
    m_S_Close();
}

int CTaskStreamLive::s_F_n_VideoCodec(const std::string &vl_sCodec)
{
    if (vl_sCodec == "JPEG")
        return 1;
    if (vl_sCodec == "H264")
        return 2;
    if (vl_sCodec == "H265")
        return 3;
    return 0;
}

int CTaskStreamLive::s_F_n_AudioCodec(const std::string &vl_sCodec)
{
    if (vl_sCodec == "PCMU")
        return 4;
    if (vl_sCodec == "G711")
        return 5;
    if (vl_sCodec == "G726-32")
        return 6;
    return 0;
}

bool CTaskStreamLive::s_F_b_ParameterSets(int vl_nCodec, const BYTE *pl_pData, size_t vl_nLen)
{
    if (vl_nCodec != 2 && vl_nCodec != 3)
        return false;
    bool any = false;
    for (size_t i = 0; i + 3 < vl_nLen; ++i)
    {
        if (pl_pData[i] != 0 || pl_pData[i + 1] != 0 || pl_pData[i + 2] != 1)
            continue;
        const BYTE b = pl_pData[i + 3];
        const bool picture = vl_nCodec == 2 ? ((b & 0x1F) >= 1 && (b & 0x1F) <= 5) : ((b >> 1) & 0x3F) < 32;
        if (picture)
            return false;
        any = true;
        i += 2;
    }
    return any;
}

void CTaskStreamLive::m_S_Close()
{
    if (vm_pVideo)
        vm_pVideo->m_S_DeleteSelf(&vm_pVideo);
    vm_pVideoMap.reset();
    if (vm_pAudio)
        vm_pAudio->m_S_DeleteSelf(&vm_pAudio);
    if (vm_bDev)
        vm_objDev.m_S_CloseSM();
    vm_bDev = false;
}

bool CTaskStreamLive::m_F_b_Open(int vl_nDev, int vl_nStream)
{
    m_S_Close();
    if (vl_nDev >= nsBase::QX_DEV_SLOTS || vl_nStream > 1 || !vm_pConfig ||
        !CHttpsConfig::s_F_b_MayControl(*vm_pConfig, m_F_r_User(), CHttpsConfig::emDef_RemoteLogin, vl_nDev))
        return false;
    vm_pVideoMap = ShmSharedRing::Get<CShmEncVideo_QX>(vl_nDev, 0, vl_nStream);
    // A copy reads through the same mapping with a cursor of its own.
    vm_pVideo = vm_pVideoMap ? new CShmEncVideo_QX(*vm_pVideoMap) : new CShmEncVideo_QX(-1, 0, 0, false);
    // Live: a short lag is sent in order, a longer one goes on at the newest GOP.
    vm_pVideo->m_S_SetLag(CShmEncVideo::emLag_Live);
    vm_pAudio = new CShmEncAudio_QX(vl_nDev, 0, 0, false);
    vm_bDev = vm_objDev.m_F_n_Init(vl_nDev, false) > 0 && vm_objDev.m_F_p_GetData();
    if (vm_pVideo->m_F_p_GetData() && vm_pAudio->m_F_p_GetData() && vm_bDev)
        return true;
    m_S_Close();
    return false;
}

int CTaskStreamLive::m_F_n_RecordState() const
{
    const nsBase::stDef_DeviceInfo *d = vm_objDev.m_F_p_GetData();
    if (!d->byRecordNow)
        return 0;
    return d->byEventForced ? 4 : d->byRecordType;
}

void CTaskStreamLive::m_S_Talk(const BYTE *pl_pData, size_t vl_nLen)
{
    const int dev = vm_pAudio->m_F_n_GetDev();
    if (!CHttpsConfig::s_F_b_MayControl(*vm_pConfig, m_F_r_User(), CHttpsConfig::emDef_TwoWayAudio, dev))
        return;
    uint32_t n = 0;
    std::memcpy(&n, pl_pData + 1, 4);
    if (n > vs_nMaxTalk)
        return;
    n = uint32_t(std::min<size_t>(n, vl_nLen - 5));
    if (!vm_objTalk.m_F_b_Running())
    {
        vm_objTalk.m_S_Stop();
        if (const Json::Value *cam = CHttpsConfig::s_F_p_Camera(*vm_pConfig, dev))
            vm_objTalk.m_S_Start((*cam)["IP"].asString(), (*cam)["Port"].asInt(), (*cam)["UID"].asString(),
                                 (*cam)["PWD"].asString());
    }
    if (vm_pVideo->m_F_p_GetData()->nStatus.Load() != 2)
    {
        vm_objTalk.m_S_Clear();
        return;
    }
    if (n)
        vm_objTalk.m_S_AddData(vm_pAudio->m_F_s_Codec() == "G726-32" ? CTransmitAudio::vs_nCodecADPCM
                                                                       : CTransmitAudio::vs_nCodecBasic,
                               reinterpret_cast<const char *>(pl_pData + 5), int(n));
}

bool CTaskStreamLive::m_F_b_OnMessage(const BYTE *pl_pData, size_t vl_nLen, size_t)
{
    const int type = pl_pData[0];
    if (type == 1 && vl_nLen >= 5 && m_F_b_SenderRunning())
        m_S_Talk(pl_pData, vl_nLen);
    if (type != 0)
        return m_F_b_SenderRunning();
    if (vl_nLen >= 3 && !m_F_b_SenderRunning() && m_F_b_Open(pl_pData[1], pl_pData[2]))
        return m_F_b_StartSender();
    return false;
}

void CTaskStreamLive::m_S_SendLoop()
{
    // The gathered video bytes follow room for the frame head and the message head, so a
    // video message goes out from here in one write.
    constexpr size_t kRoom = vs_nFrameRoom + 11;
    std::string gathered(kRoom, '\0');
    int lastStatus = 8, lastRecord = 0;
    bool restart = true;
    const int videoCodec = s_F_n_VideoCodec(vm_pVideo->m_F_s_Codec());
    const int audioCodec = s_F_n_AudioCodec(vm_pAudio->m_F_s_Codec());
    // The sender sleeps on the video ring's signal: a picture wakes it, and the audio frames
    // stored meanwhile leave with it (a ring without video frames is looked at every idle
    // look, well within the audio ring's depth). The count is taken before each batch reads,
    // so a frame stored after that ends the sleep at once.
    const QxShm::Signal *wake = vm_pVideo->m_F_p_Signal() ? vm_pVideo->m_F_p_Signal() : vm_pAudio->m_F_p_Signal();
    QxShm::Signal::Watch watch = {wake, 0};
    const int idleMs = wake ? vs_nIdleLookMs : vs_nPassMs;
    bool idle = false;
    auto lastBatch = std::chrono::steady_clock::now();

    // One pass: the status, the recording state, one video and one audio frame.
    enum class Pass { Stop, Idle, More };
    auto pass = [&]() -> Pass {
        const int status = vm_pVideo->m_F_p_GetData()->nStatus.Load();
        if (status != lastStatus)
        {
            lastStatus = status;
            char m[vs_nFrameRoom + 2] = {};
            m[vs_nFrameRoom] = 2;
            m[vs_nFrameRoom + 1] = char(status);
            if (!m_F_b_SendFrameInPlace(m, 2, true))
                return Pass::Stop;
            restart = true;
            gathered.resize(kRoom);
        }
        if (status != 2)
        {
            lastRecord = 0;
            return Pass::Idle;
        }
        const int record = m_F_n_RecordState();
        if (record != lastRecord)
        {
            lastRecord = record;
            char m[vs_nFrameRoom + 2] = {};
            m[vs_nFrameRoom] = 3;
            m[vs_nFrameRoom + 1] = char(record);
            if (!m_F_b_SendFrameInPlace(m, 2, true))
                return Pass::Stop;
        }

        CShmEncVideo::stDef_FrameInfo info;
        const int r = restart ? vm_pVideo->m_F_n_GetFrameNewestFromI(info, false)
                              : vm_pVideo->m_F_n_GetFrameNext(info, false);
        const nsRecord::stDef_FrameHeader *audio =
            restart ? vm_pAudio->m_F_p_GetFrameNewest() : vm_pAudio->m_F_p_GetFrameNext();
        restart = false;
        bool lost = r >= 2;
        uint64_t readTm = 0;
        if (r == 1 && info.pFrame)
        {
            const nsRecord::stDef_FrameHeader head = *info.pFrame;
            readTm = head.nTm;
            if (head.nSize != info.nSize || gathered.size() - kRoom + head.nSize > vs_nMaxGathered)
                lost = true;
            else
            {
                const size_t at = gathered.size();
                gathered.append(reinterpret_cast<const char *>(info.pFrame + 1), head.nSize);
                // Overwritten while copied: start again at the newest key frame.
                if (!vm_pVideo->m_F_b_FrameIntact(info))
                {
                    gathered.resize(at);
                    lost = true;
                }
                else if (info.byType >= CShmEncVideo::vs_nFrameTypeKey ||
                         !s_F_b_ParameterSets(videoCodec, reinterpret_cast<const BYTE *>(gathered.data()) + at,
                                              head.nSize))
                {
                    char *m = gathered.data() + vs_nFrameRoom;
                    m[0] = 4;
                    m[1] = char(videoCodec);
                    for (int i = 0; i < 8; ++i)
                        m[2 + i] = char((head.nTm >> (8 * i)) & 0xFF);
                    m[10] = info.byType == CShmEncVideo::vs_nFrameTypeKey ? 1 : 0;
                    const bool ok = m_F_b_SendFrameInPlace(gathered.data(), gathered.size() - vs_nFrameRoom, true);
                    gathered.resize(kRoom);
                    if (!ok)
                        return Pass::Stop;
                }
            }
        }
        if (lost)
        {
            // Nothing more in this pass; the next one starts again at the newest key frame.
            restart = true;
            gathered.resize(kRoom);
            lastRecord = 0;
            return Pass::More;
        }
        // Idle when this pass read the newest video frame (or none) and the newest readable
        // audio frame (or none).
        const stDef_EncAudioInfo *ah = vm_pAudio->m_F_p_GetData();
        const int readable = ah->nReadable.Load();
        const bool videoDone = r == 0 || (r == 1 && readTm >= vm_pVideo->m_F_p_GetData()->nNewestTm.Load());
        const bool audioDone = !audio || (readable >= 0 && readable < CShmEncAudio::vs_nMaxGop &&
                                          audio->nTm == ah->nSlotTm[readable].Load());
        if (audio)
        {
            // One audio message: type, codec and the frame's payload, copied out of the ring.
            const uint32_t n = audio->nSize;
            if (n > 0 && n <= uint32_t(CShmEncAudio::vs_nMaxPayload))
            {
                char room[vs_nFrameRoom + 2 + CShmEncAudio::vs_nMaxPayload];
                char *m = room + vs_nFrameRoom;
                m[0] = 5;
                m[1] = char(audioCodec);
                std::memcpy(m + 2, audio + 1, n);
                if (!m_F_b_SendFrameInPlace(room, 2 + n, true))
                    return Pass::Stop;
            }
        }
        return videoDone && audioDone ? Pass::Idle : Pass::More;
    };

    // Each wake runs the passes that came due since the last one back to back (at least one,
    // so frames keep the pass rate), stopping early once everything was read; the messages
    // of one batch are held and leave together before the sender waits.
    while (m_F_b_Flush() && m_F_b_ReceiverRunning())
    {
        if (idle)
        {
            // Nothing was left to read: let the frames of a batch gather, then sleep until the
            // ring stores one (or a while, for a change that comes without one; the idle look
            // counts the gathering). Nothing is behind, so the batch may follow at once.
            const int gap = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    lastBatch + std::chrono::milliseconds(vs_nBatchMs) - std::chrono::steady_clock::now())
                                    .count());
            if (gap > 0 && !m_F_b_SenderPause(gap))
                break;
            QxShm::Signal::WaitAny(&watch, 1, std::max(vs_nPassMs, idleMs - std::max(gap, 0)));
            if (m_F_b_SenderStopped())
                break;
        }
        else if (!m_F_b_SenderPause(vs_nPassMs))
            break;
        watch = QxShm::Signal::Now(wake);
        const auto now = std::chrono::steady_clock::now();
        const long long due = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastBatch).count() / vs_nPassMs;
        const int passes = int(std::clamp<long long>(due, 1, vs_nMaxBatch));
        lastBatch = now;
        Pass p = Pass::More;
        for (int i = 0; i < passes && p == Pass::More; ++i)
            p = pass();
        if (p == Pass::Stop)
            break;
        idle = p == Pass::Idle;
    }
}
