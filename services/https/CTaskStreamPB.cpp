/*
 * Serves a stored recording over a stream: an open message is answered with the index tables and
 * starts the sender, later messages ask for GOPs by number, and the sender loop reads them through
 * the record cursor and sends them. The message side only fills the request lists, while
 * m_S_SendLoop empties them, so the two meet at the lists and the cancel flag, guarded by
 * vm_mtxList. The cursor is opened only while no sender runs, because m_F_b_SendGop reads it
 * without a lock.
 */
#include "services/https/CTaskStreamPB.h"

#include "services/https/CHttpsConfig.h"

#include "base/CSFunc.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Fields in the messages follow a single type byte and so lie at unaligned offsets such as 3
    // and 11; the copy avoids a misaligned read. The caller must have checked the length.
    template <typename T>
    T Get(const BYTE *p, size_t at)
    {
        T v;
        std::memcpy(&v, p + at, sizeof v);
        return v;
    }

    void PutU32(std::string &out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, sizeof v); }
}

CTaskStreamPB::~CTaskStreamPB()
{
    // The sender runs this class's m_S_SendLoop on this class's members, so it has to end before
    // they are destroyed; the base destructor would come too late.
    m_S_StopThreads();
}

bool CTaskStreamPB::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                              const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    const Json::Value *user = pl_pConfig ? CHttpsConfig::s_F_p_FindUser(*pl_pConfig, m_F_r_User()) : nullptr;
    if (pl_pConfig && (!user || !CHttpsConfig::s_F_b_HasRight(*user, CHttpsConfig::emDef_Playback)))
    {
        // Calls CTaskBase directly, passing over the stream base, so a refused user gets a plain
        // 401 answer and no upgrade.
        if (CTaskBase::m_F_b_Run(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody))
            m_S_SendFixed(vs_sz401);
        m_S_SetState(vs_nStateEnd);
        return true;
    }
    return CTaskStreamBase::m_F_b_Run(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody);
}

void CTaskStreamPB::m_S_Reset()
{
    CTaskStreamBase::m_S_Reset();
    vm_objCursor.m_S_Close();
    std::lock_guard<std::mutex> lock(vm_mtxList);
    vm_lstVideo.clear();
    vm_lstAudio.clear();
    vm_bCancel = false;
}

bool CTaskStreamPB::m_F_b_OnMessage(const BYTE *pl_pData, size_t vl_nLen, size_t)
{
    // Without a type byte there is nothing to do; the result then only tells whether a sender is
    // running.
    if (!pl_pData || vl_nLen == 0)
        return m_F_b_SenderRunning();
    const BYTE type = pl_pData[0];
    {
        std::lock_guard<std::mutex> lock(vm_mtxList);
        if (type == vs_nMsgCancel)
        {
            // A GOP the sender has already taken off a list still goes out before the cancel is
            // confirmed. Numbers queued after the cancel stay and are served once it is confirmed.
            vm_bCancel = true;
            vm_lstVideo.clear();
            vm_lstAudio.clear();
        }
        else if ((type == vs_nMsgVideo || type == vs_nMsgAudio) && vl_nLen >= 5)
        {
            // No more numbers than the message holds, and a bounded list.
            std::deque<uint32_t> &list = type == vs_nMsgVideo ? vm_lstVideo : vm_lstAudio;
            // The count the page states is capped by the bytes present: a 13-byte message claiming
            // 100 numbers yields (13 - 5) / 4 = 2.
            const size_t n = std::min<size_t>(Get<uint32_t>(pl_pData, 1), (vl_nLen - 5) / 4);
            // The inner minimum keeps the subtraction from wrapping below zero. With 4090 numbers
            // queued and 10 asked for, 6 are taken and 4 dropped.
            const size_t take = std::min(n, vs_nMaxQueued - std::min(vs_nMaxQueued, list.size()));
            for (size_t i = 0; i < take; ++i)
                list.push_back(Get<uint32_t>(pl_pData, 5 + 4 * i));
            if (take < n)
                CSFunc::s_S_Debug("CTaskStreamPB: %zu GOP numbers past the list's bound ignored", n - take);
        }
    }
    if (type != vs_nMsgOpen)
        return m_F_b_SenderRunning();
    // Refusing an open while the sender runs keeps the cursor from being replaced under it. The
    // size covers the last field m_F_b_Open reads, at 11 + 8 = 19.
    if (m_F_b_SenderRunning() || vl_nLen < vs_nOpenSize)
        return false;
    return m_F_b_Open(pl_pData);
}

bool CTaskStreamPB::m_F_b_Open(const BYTE *pl_pData)
{
    const int cam = pl_pData[1];
    const int stream = pl_pData[2];
    const uint64_t start = Get<uint64_t>(pl_pData, 3);
    const uint64_t end = Get<uint64_t>(pl_pData, 11);

    vm_objCursor.m_S_Close();
    CRecordCursor::stDef_PageTables tables;
    const bool mayPlay =
        vm_pConfig && CHttpsConfig::s_F_b_MayControl(*vm_pConfig, m_F_r_User(), CHttpsConfig::emDef_Playback, cam);
    // The right is tested first, so the cursor never opens a camera this user may not play.
    if (!mayPlay || !vm_objCursor.m_F_b_Open(cam, start, end, stream, &vm_pConfig->arrRecordPath, &tables))
    {
        // The stream stays usable for another open.
        vm_objCursor.m_S_Close();
        // Reads as an index message with four table sizes of 0. No sender is started, which is why
        // m_F_b_OnMessage accepts another open.
        const BYTE zero[17] = {vs_nMsgIndex};
        return m_F_b_SendFrame(zero, sizeof zero);
    }

    // This order fixes both the sizes, at offsets 1, 5, 9 and 13, and the tables that follow from
    // offset 17.
    const std::string *parts[4] = {&tables.sVideoProfile, &tables.sVideoGop, &tables.sAudioProfile, &tables.sAudioGop};
    std::string msg(17, '\0');
    msg[0] = char(vs_nMsgIndex);
    for (int i = 0; i < 4; ++i)
        PutU32(msg, 1 + 4 * size_t(i), uint32_t(parts[i]->size()));
    for (const std::string *p : parts)
        msg += *p;
    if (!m_F_b_SendFrame(msg.data(), msg.size()))
        return false;
    // Started only after the index is sent, so no GOP message can reach the page ahead of it.
    return m_F_b_StartSender();
}

bool CTaskStreamPB::m_F_b_SendGop(bool vl_bAudio, uint32_t vl_nGop)
{
    const uint32_t size = vm_objCursor.m_F_n_GopSize(vl_bAudio, vl_nGop);
    if (vl_nGop >= vm_objCursor.m_F_n_GopCount(vl_bAudio) || size == 0 || size > vs_nWorkArea)
    {
        CSFunc::s_S_Debug("CTaskStreamPB: %s GOP %u of %u bytes is not served (%u GOPs); the stream ends",
                          vl_bAudio ? "audio" : "video", vl_nGop, size, vm_objCursor.m_F_n_GopCount(vl_bAudio));
        return false;
    }
    // The buffer grows but never shrinks, so its size says nothing about the current GOP; n below
    // does.
    if (vm_arrWork.size() < size)
        vm_arrWork.resize(size);
    const int64_t n = vm_objCursor.m_F_n_ReadGop(vl_bAudio, vl_nGop, vm_arrWork.data(), vm_arrWork.size());
    if (n < 0)
    {
        CSFunc::s_S_Debug("CTaskStreamPB: %s GOP %u cannot be read; the stream ends", vl_bAudio ? "audio" : "video",
                          vl_nGop);
        return false;
    }
    BYTE head[9];
    head[0] = vl_bAudio ? vs_nMsgAudioGop : vs_nMsgVideoGop;
    const uint32_t len = uint32_t(n);
    std::memcpy(head + 1, &vl_nGop, 4);
    std::memcpy(head + 5, &len, 4);
    return m_F_b_SendFrame(head, sizeof head, vm_arrWork.data(), size_t(n));
}

// Each pass takes at most one number from each list and sends video before audio. A GOP that
// cannot be served or sent ends the loop.
void CTaskStreamPB::m_S_SendLoop()
{
    while (!m_F_b_SenderStopped())
    {
        if (!m_F_b_SenderPause(vs_nPassMs))
            break;
        bool cancelled = false;
        // -1 means no request; the 64-bit type leaves room for it beside every 32-bit GOP number.
        int64_t video = -1, audio = -1;
        {
            // Held just long enough to take the numbers, so reading and sending a large GOP does
            // not block incoming messages.
            std::lock_guard<std::mutex> lock(vm_mtxList);
            if (vm_bCancel)
            {
                vm_bCancel = false;
                cancelled = true;
            }
            else
            {
                if (!vm_lstVideo.empty())
                {
                    video = vm_lstVideo.front();
                    vm_lstVideo.pop_front();
                }
                if (!vm_lstAudio.empty())
                {
                    audio = vm_lstAudio.front();
                    vm_lstAudio.pop_front();
                }
            }
        }
        if (cancelled)
        {
            const BYTE msg = vs_nMsgCancelled;
            if (!m_F_b_SendFrame(&msg, 1))
                break;
            continue;
        }
        if (video >= 0 && !m_F_b_SendGop(false, uint32_t(video)))
            break;
        if (audio >= 0 && !m_F_b_SendGop(true, uint32_t(audio)))
            break;
    }
}
