#include "global/shm/CShmEncVideo.h"

#include "base/CSFunc.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sched.h>

using nsRecord::stDef_FrameHeader;

namespace
{
    // Attempts before a reader gives up on a GOP record the writer keeps changing (or left
    // half changed when it died); the reader then reports nothing new and tries next call.
    constexpr int kSnapTries = 256;
}

CShmEncVideo::CShmEncVideo() = default;

CShmEncVideo::~CShmEncVideo() = default;

int CShmEncVideo::s_F_n_MapSize(int vl_nGopCount, int vl_nGopSize)
{
    if (vl_nGopCount <= 0 || vl_nGopSize <= 0)
        return 0;
    const long long n = (long long)(vl_nGopSize + (long long)vs_nGopInfoSize) * vl_nGopCount + vs_nHeadSize + 4;
    return n > INT_MAX ? 0 : int(n);
}

int CShmEncVideo::m_F_n_Init(const QString &vl_sName, bool vl_bCreate)
{
    vm_pVideoInfo = nullptr;
    vm_pGopInfo = nullptr;
    vm_pGopData.clear();
    m_S_ResetCursor();
    const int size = s_F_n_MapSize(vm_nGopCount, vm_nOneGopSize);
    if (size == 0 || !m_F_n_OpenShareMem(vl_sName, size, vl_bCreate))
        return 0;
    BYTE *base = static_cast<BYTE *>(m_F_p_View());
    vm_pVideoInfo = reinterpret_cast<st_VideoInfo *>(base);
    vm_pGopInfo = reinterpret_cast<st_GopInfo *>(base + vs_nHeadSize);
    BYTE *data = base + vs_nHeadSize + size_t(vs_nGopInfoSize) * vm_nGopCount;
    vm_pGopData.reserve(size_t(vm_nGopCount));
    for (int g = 0; g < vm_nGopCount; ++g)
        vm_pGopData.push_back(data + size_t(g) * size_t(vm_nOneGopSize));
    vm_bOverflow = false;
    vm_objRate.m_S_Reset();
    return 1;
}

void CShmEncVideo::m_S_ResetBuf()
{
    if (!vm_pVideoInfo)
        return;
    st_VideoInfo &h = *vm_pVideoInfo;
    // Readers test the time first: once it is 0 they drop their positions.
    h.nNewestTm = 0;
    h.nCurGop = -1;
    h.nOldGop = 0;
    std::memset(h.szSprop, 0, sizeof h.szSprop);
    h.nProfileLevelId = 0;
    std::memset(h.szCodec, 0, sizeof h.szCodec);
    h.nWidth = 0;
    h.nHeight = 0;
    h.nFrameRate = 0;
    h.nBitRate = 0;
    std::memset(h.byReserved, 0, sizeof h.byReserved);
    h.nBitRateMinute = 0;
    vm_objRate.m_S_Reset();
    vm_bOverflow = false;
    m_S_Notify();
}

void CShmEncVideo::m_S_SetSdp(const char *pl_szSdp)
{
    if (!vm_pVideoInfo || !pl_szSdp)
        return;
    st_VideoInfo &h = *vm_pVideoInfo;
    static const char kSprop[] = "sprop-parameter-sets=";
    static const char kProfile[] = "profile-level-id=";
    if (const char *p = std::strstr(pl_szSdp, kSprop))
    {
        const std::string list = s_F_s_ParamSetList(p + sizeof kSprop - 1, sizeof h.szSprop - 1);
        std::memcpy(h.szSprop, list.c_str(), list.size() + 1);
    }
    if (const char *p = std::strstr(pl_szSdp, kProfile))
        h.nProfileLevelId = uint64_t(std::strtoull(p + sizeof kProfile - 1, nullptr, 16));
}

std::string CShmEncVideo::s_F_s_ParamSetList(const char *pl_szText, size_t vl_nMax)
{
    if (!pl_szText)
        return {};
    size_t n = 0;
    while (n < vl_nMax)
    {
        const char c = pl_szText[n];
        const bool b64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                         c == '/' || c == '=';
        if (!b64 && c != ',')
            break;
        ++n;
    }
    return std::string(pl_szText, n);
}

void CShmEncVideo::m_S_BeginChange(st_GopInfo &gop, uint32_t &seq, bool vl_bReuse)
{
    // Odd while the record changes; a counter left odd by a writer that died stays odd.
    // A reuse starts a new generation: from here on the GOP's frames may be overwritten.
    const uint32_t cur = gop.nSeq.Load();
    seq = vl_bReuse ? ((((cur >> QX_ENC_GOP_GEN_SHIFT) + 1u) << QX_ENC_GOP_GEN_SHIFT) | 1u) : ((cur + 1) | 1u);
    gop.nSeq = seq;
    // The new count must be visible before any byte that follows it (stores after a store).
    std::atomic_thread_fence(std::memory_order_release);
}

bool CShmEncVideo::m_F_b_GenIs(int g, uint32_t vl_nGen) const
{
    if (!vm_pGopInfo || !m_F_b_ValidGop(g))
        return false;
    // The copy's loads complete before the counter is read again.
    std::atomic_thread_fence(std::memory_order_acquire);
    return (vm_pGopInfo[g].nSeq.Load() >> QX_ENC_GOP_GEN_SHIFT) == vl_nGen;
}

bool CShmEncVideo::m_F_b_FrameIntact(const stDef_FrameInfo &pl_stInfo) const
{
    return pl_stInfo.pFrame && m_F_b_GenIs(pl_stInfo.nGopIdx, pl_stInfo.nGopGen);
}

bool CShmEncVideo::m_F_b_FrameIntact(const stDef_GetPeriodFrame &pl_stReq) const
{
    return pl_stReq.pFrame && m_F_b_GenIs(pl_stReq.nGopIdx, pl_stReq.nGopGen);
}

int CShmEncVideo::m_F_n_CopyOut(int g, const stDef_FrameHeader *pl_pFrame, uint32_t vl_nSize, BYTE *pl_pBuf,
                                int vl_nCap) const
{
    const int hdr = int(sizeof(stDef_FrameHeader));
    if (!pl_pFrame || !pl_pBuf || !m_F_b_ValidGop(g))
        return -1;
    const BYTE *area = vm_pGopData[size_t(g)];
    const BYTE *p = reinterpret_cast<const BYTE *>(pl_pFrame);
    if (p < area || p > area + vm_nOneGopSize - hdr)
        return -1;
    if (vl_nCap < hdr || vl_nSize > uint32_t(vl_nCap - hdr))
        return 0;
    // The size is read once, from the copied header: the writer may be reusing the GOP, so
    // the one in the ring may say anything by now. Bounded by the rest of the data area, a
    // copy never leaves it; a changed size means the frame is gone.
    std::memcpy(pl_pBuf, p, size_t(hdr));
    uint32_t size;
    std::memcpy(&size, pl_pBuf, sizeof size);
    const size_t room = size_t(area + vm_nOneGopSize - p) - size_t(hdr);
    if (size != vl_nSize || size > room)
        return -1;
    std::memcpy(pl_pBuf + hdr, p + hdr, size);
    return hdr + int(size);
}

void CShmEncVideo::m_S_EndChange(st_GopInfo &gop, uint32_t seq)
{
    gop.nSeq = seq + 1;
}

bool CShmEncVideo::m_F_b_Snap(int g, GopSnap &s) const
{
    if (!vm_pGopInfo || !m_F_b_ValidGop(g))
        return false;
    const st_GopInfo &gop = vm_pGopInfo[g];
    for (int i = 0; i < kSnapTries; ++i)
    {
        const uint32_t s1 = gop.nSeq.Load();
        if ((s1 & 1u) == 0)
        {
            s.nCount = gop.nFrameCount.Load();
            s.nUsed = gop.nUsed.Load();
            s.nKey = gop.nKeyIdx.Load();
            s.nTm = uint64_t(gop.nTmLow.Load()) | (uint64_t(gop.nTmHigh.Load()) << 32);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (gop.nSeq.Load() == s1)
            {
                // Values from shared memory are bounded before anyone indexes with them.
                if (s.nCount < 0 || s.nCount > vs_nMaxFrameOneGop)
                    s.nCount = s.nCount < 0 ? 0 : vs_nMaxFrameOneGop;
                if (s.nKey < 0 || s.nKey >= s.nCount)
                    s.nKey = -1;
                s.nGen = s1 >> QX_ENC_GOP_GEN_SHIFT;
                return true;
            }
        }
        if (i >= 32)
            sched_yield();
    }
    return false;
}

const stDef_FrameHeader *CShmEncVideo::m_F_p_Frame(int g, int vl_nIdx, uint64_t *pl_nTm, uint32_t *pl_nSize) const
{
    if (!m_F_b_ValidGop(g) || vl_nIdx < 0 || vl_nIdx >= vs_nMaxFrameOneGop)
        return nullptr;
    const int off = vm_pGopInfo[g].nOffset[vl_nIdx].Load();
    const int hdr = int(sizeof(stDef_FrameHeader));
    if (off < 0 || off > vm_nOneGopSize - hdr)
        return nullptr;
    const BYTE *p = vm_pGopData[size_t(g)] + off;
    stDef_FrameHeader fh;
    std::memcpy(&fh, p, sizeof fh);
    if (fh.nSize > uint32_t(vm_nOneGopSize - hdr - off))
        return nullptr;
    if (pl_nTm)
        *pl_nTm = fh.nTm;
    if (pl_nSize)
        *pl_nSize = fh.nSize;
    return reinterpret_cast<const stDef_FrameHeader *>(p);
}

bool CShmEncVideo::m_F_n_AddFrame(stDef_AddFrame vl_stFrame)
{
    if (!vm_pVideoInfo)
        return false;
    st_VideoInfo &h = *vm_pVideoInfo;
    if (vl_stFrame.nWidth == 0 || vl_stFrame.nHeight == 0)
    {
        CSFunc::s_S_Debug("add width = %d, height = %d, %s,%s,%d", vl_stFrame.nWidth, vl_stFrame.nHeight,
                          __FILE__, __func__, __LINE__);
        return false;
    }
    if (vl_stFrame.nLen < 0 || (vl_stFrame.nLen > 0 && !vl_stFrame.pData))
        return false;
    h.nWidth = vl_stFrame.nWidth;
    h.nHeight = vl_stFrame.nHeight;

    int g = h.nCurGop.Load();
    if (!m_F_b_ValidGop(g))
        g = -1;
    if (vl_stFrame.bNewGop)
    {
        if (g < 0 || vm_pGopInfo[g].nKeyIdx.Load() != -1)
            g = (g + 1) % vm_nGopCount;
        st_GopInfo &gop = vm_pGopInfo[g];
        uint32_t seq;
        m_S_BeginChange(gop, seq, true);
        gop.nFrameCount = 0;
        gop.nUsed = 0;
        gop.nKeyIdx = -1;
        gop.nTmLow = 0;
        gop.nTmHigh = 0;
        std::memset(reinterpret_cast<BYTE *>(&gop) + offsetof(st_GopInfo, nOffset), 0,
                    sizeof(st_GopInfo) - offsetof(st_GopInfo, nOffset));
        m_S_EndChange(gop, seq);
        vm_bOverflow = false;
    }
    if (g < 0)
    {
        CSFunc::s_S_Debug("%s_%d_%s : vl_nGopIdx==-1 sCodec=%s", __func__, __LINE__,
                          m_F_s_GetShmName().toUtf8().constData(), m_F_s_Codec().c_str());
        return false;
    }
    if (vm_bOverflow)
        return false;

    st_GopInfo &gop = vm_pGopInfo[g];
    const int used = gop.nUsed.Load();
    const int n = gop.nFrameCount.Load();
    const long long need = (long long)vl_stFrame.nLen + (long long)sizeof(stDef_FrameHeader) + used;
    if (need > vm_nOneGopSize || used < 0)
    {
        CSFunc::s_S_Debug("%s:emVal_Frame_I vl_nNeedBuf(%lld) > vm_nOneGopSize(%d)",
                          m_F_s_GetShmName().toUtf8().constData(), need, vm_nOneGopSize);
        vm_bOverflow = true;
        return false;
    }
    // A GOP longer than the record's frame table is closed here; the rest of it would
    // have no place, so it waits for the next GOP like an over-large one.
    if (n < 0 || n >= vs_nMaxFrameOneGop)
    {
        CSFunc::s_S_Debug("%s: GOP %d holds %d frames already, frame refused",
                          m_F_s_GetShmName().toUtf8().constData(), g, vs_nMaxFrameOneGop);
        vm_bOverflow = true;
        return false;
    }

    const bool key = vl_stFrame.nFrameType == vs_nFrameTypeKey;
    stDef_FrameHeader fh{};
    fh.nSize = uint32_t(vl_stFrame.nLen);
    fh.nGopFilePos = 0;
    fh.nTm = vl_stFrame.nTm;
    fh.byFlag = key ? nsRecord::QX_FRAME_KEY : 0;
    fh.byHasExtra = (key && vl_stFrame.nKeyExtra != 0) ? 1 : 0;
    fh.wExtra = key ? uint16_t(vl_stFrame.nKeyExtra & 0xFFFF) : 0;
    BYTE *dst = vm_pGopData[size_t(g)] + used;
    std::memcpy(dst, &fh, sizeof fh);
    if (vl_stFrame.nLen > 0)
        std::memcpy(dst + sizeof fh, vl_stFrame.pData, size_t(vl_stFrame.nLen));
    // The table entries lie beyond the published count, so no reader looks at them yet.
    gop.nOffset[n] = used;
    gop.byType[n] = BYTE(vl_stFrame.nFrameType & 0xFF);
    gop.nValue[n] = vl_stFrame.nValue;

    uint32_t seq;
    m_S_BeginChange(gop, seq, false);
    gop.nUsed = int(need);
    gop.nTmLow = uint32_t(vl_stFrame.nTm);
    gop.nTmHigh = uint32_t(vl_stFrame.nTm >> 32);
    gop.nFrameCount = n + 1; // publishes the frame's bytes (release)
    if (key)
        gop.nKeyIdx = n;
    m_S_EndChange(gop, seq);

    if (n == 0)
    {
        h.nCurGop = g;
        int old = h.nOldGop.Load();
        if (!m_F_b_ValidGop(old))
            old = 0;
        if (old == g)
            h.nOldGop = (g + 1) % vm_nGopCount;
    }
    h.nNewestTm = vl_stFrame.nTm;
    CEncRateMeter::stDef_Figures fig;
    if (vm_objRate.m_F_b_Add(vl_stFrame.nTm, uint32_t(vl_stFrame.nLen), key, fig))
    {
        h.nFrameRate = fig.nFrameRate;
        h.nBitRate = fig.nKbps;
        h.nBitRateMinute = fig.nKbpsMinute;
    }
    m_S_Notify();
    return true;
}

void CShmEncVideo::m_S_ResetCursor()
{
    vm_nCurGop = -1;
    vm_nCurFrame = 0;
    vm_nCurGopKeyTm = 0;
    vm_nCurGopGen = 0;
    vm_nLastTm = 0;
    vm_bPassed = false;
    vm_bPassedOverwritten = false;
}

void CShmEncVideo::m_S_SetLag(emDef_Lag vl_eLag, uint64_t vl_nLiveBoundMs)
{
    vm_eLag = vl_eLag;
    vm_nLiveBoundMs = vl_nLiveBoundMs;
}

uint64_t CShmEncVideo::m_F_n_Step() const
{
    if (vm_nLastStep)
        return vm_nLastStep;
    const int fps = vm_pVideoInfo ? vm_pVideoInfo->nFrameRate.Load() : 0;
    return fps > 0 && fps <= 1000 ? uint64_t(1000 / fps) : 40;
}

bool CShmEncVideo::m_F_b_SeekOldest()
{
    if (!vm_pVideoInfo)
        return false;
    const int old = vm_pVideoInfo->nOldGop.Load();
    if (!m_F_b_ValidGop(old))
        return false;
    // The oldest GOP may be the one the writer is clearing right now: the first whole one
    // from there on that came after the last frame handed on. Only when even the newest
    // GOP's key frame lies before that frame (the camera's clock went back) the oldest
    // whole one whatever its time.
    bool anyTime = false;
    {
        GopSnap ns;
        uint64_t t = 0;
        const int newest = vm_pVideoInfo->nCurGop.Load();
        anyTime = m_F_b_Snap(newest, ns) && ns.nKey >= 0 && m_F_p_Frame(newest, ns.nKey, &t) && t <= vm_nLastTm;
    }
    for (int i = 0; i < vm_nGopCount; ++i)
    {
        const int g = (old + i) % vm_nGopCount;
        GopSnap s;
        uint64_t keyTm = 0;
        if (!m_F_b_Snap(g, s) || s.nCount == 0 || s.nKey < 0 || !m_F_p_Frame(g, s.nKey, &keyTm))
            continue;
        if (!anyTime && keyTm <= vm_nLastTm)
            continue;
        vm_nCurGop = g;
        vm_nCurFrame = 0;
        vm_nCurGopKeyTm = keyTm;
        vm_nCurGopGen = s.nGen;
        vm_bPassed = true;
        vm_bPassedOverwritten = true;
        return true;
    }
    return false;
}

int CShmEncVideo::m_F_n_GetFrameNewestFromI(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey)
{
    m_S_ResetCursor();
    return m_F_n_GetFrameNext(pl_stInfo, vl_bFromKey);
}

int CShmEncVideo::m_F_n_GetFrameAfterFromI(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey, uint64_t vl_nTm)
{
    m_S_ResetCursor();
    if (vm_pVideoInfo && vm_pVideoInfo->nNewestTm.Load() != 0)
    {
        const int old = vm_pVideoInfo->nOldGop.Load(), newest = vm_pVideoInfo->nCurGop.Load();
        int newer = 0; // GOPs of the ring holding frames after the time only
        for (int i = 0; m_F_b_ValidGop(old) && m_F_b_ValidGop(newest) && i < vm_nGopCount; ++i)
        {
            const int g = (old + i) % vm_nGopCount;
            GopSnap s;
            if (m_F_b_Snap(g, s) && s.nCount > 0 && s.nKey >= 0 && s.nTm > vl_nTm)
            {
                if (vm_nCurGop < 0)
                {
                    vm_nCurGop = g;
                    vm_nCurFrame = 0;
                    vm_nCurGopKeyTm = 0;
                    vm_nCurGopGen = s.nGen;
                }
                uint64_t firstTm = 0;
                if (m_F_p_Frame(g, 0, &firstTm) && firstTm > vl_nTm)
                    ++newer;
                if (vm_eLag != emLag_InOrder)
                    break;
            }
        }
        // In order, the cursor goes on from the time: when every GOP of the ring is newer,
        // what followed the time was overwritten, and the first frame says so.
        if (vm_eLag == emLag_InOrder && vm_nCurGop >= 0 && vl_nTm != 0)
        {
            vm_nLastTm = vl_nTm;
            if (newer == vm_nGopCount)
            {
                vm_bPassed = true;
                vm_bPassedOverwritten = true;
            }
        }
    }
    return m_F_n_GetFrameNext(pl_stInfo, vl_bFromKey);
}

int CShmEncVideo::m_F_n_GetFrameNext(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey)
{
    if (!vm_pVideoInfo || vm_pVideoInfo->nNewestTm.Load() == 0)
    {
        m_S_ResetCursor();
        return 2;
    }
    const st_VideoInfo &h = *vm_pVideoInfo;
    const QByteArray name = m_F_s_GetShmName().toUtf8();

    if (vm_nCurGop < 0)
    {
        const int newest = h.nCurGop.Load();
        if (!m_F_b_ValidGop(newest))
            return 0;
        GopSnap first;
        if (!m_F_b_Snap(newest, first))
            return 0;
        vm_nCurGop = newest;
        vm_nCurFrame = 0;
        vm_nCurGopKeyTm = 0;
        vm_nCurGopGen = first.nGen;
    }

    GopSnap s;
    if (!m_F_b_Snap(vm_nCurGop, s))
    {
        // Left half changed by a writer that died: move on once a newer GOP exists.
        if (h.nCurGop.Load() == vm_nCurGop)
            return 0;
        m_S_ResetCursor();
        return 2;
    }

    // Has the writer come round to this GOP again? It is then of another generation (its
    // key frame carries another time, or it holds fewer frames than were read from it).
    uint64_t keyTm = 0;
    if (s.nKey >= 0 && !m_F_p_Frame(vm_nCurGop, s.nKey, &keyTm))
        keyTm = 0;
    const bool lost = s.nGen != vm_nCurGopGen || vm_nCurFrame > s.nCount ||
                      (vm_nCurGopKeyTm != 0 && (s.nKey < 0 || keyTm != vm_nCurGopKeyTm));
    if (lost)
    {
        CSFunc::s_S_Debug("%d:%s vm_nCurGopKeyTm(%lld) != pl_stFrame->nTm(%lld), vm_nCurGop=%d,pm_stVideoInfo->nCurGop=%d,",
                          __LINE__, name.constData(), (long long)vm_nCurGopKeyTm, (long long)keyTm, vm_nCurGop,
                          h.nCurGop.Load());
        if (vm_eLag != emLag_InOrder || vm_nLastTm == 0)
        {
            m_S_ResetCursor();
            return 2;
        }
        // In order: on at the oldest whole GOP, the loss told with the next frame.
        if (!m_F_b_SeekOldest() || !m_F_b_Snap(vm_nCurGop, s) || s.nGen != vm_nCurGopGen)
            return 0;
        keyTm = vm_nCurGopKeyTm;
    }
    if (vm_nCurGopKeyTm == 0 && keyTm != 0)
        vm_nCurGopKeyTm = keyTm;

    // Moves the cursor to the newest GOP when it holds a key frame; false otherwise.
    auto jumpToNewest = [&]() -> bool {
        const int newest = h.nCurGop.Load();
        GopSnap ns;
        if (newest == vm_nCurGop || !m_F_b_Snap(newest, ns) || ns.nKey < 0)
            return false;
        uint64_t t = 0;
        if (!m_F_p_Frame(newest, ns.nKey, &t))
            return false;
        if (newest != (vm_nCurGop + 1) % vm_nGopCount)
            vm_bPassed = true;
        vm_nCurGop = newest;
        vm_nCurFrame = 0;
        vm_nCurGopKeyTm = t;
        vm_nCurGopGen = ns.nGen;
        s = ns;
        return true;
    };
    // Moves the cursor on to the GOP written after the current one: 1 moved, 0 not there
    // yet, -1 the writer has overtaken the cursor meanwhile.
    auto nextInOrder = [&](int next, const GopSnap &ns) -> int {
        uint64_t t = 0;
        if (ns.nCount == 0 || (ns.nKey >= 0 && !m_F_p_Frame(next, ns.nKey, &t)))
            return 0;
        // Still the same generation of this GOP: the next one is the GOP written after it,
        // not one of a later round.
        if (!m_F_b_GenIs(vm_nCurGop, vm_nCurGopGen))
            return -1;
        vm_nCurGop = next;
        vm_nCurFrame = 0;
        vm_nCurGopKeyTm = t;
        vm_nCurGopGen = ns.nGen;
        s = ns;
        return 1;
    };

    if (vm_nCurFrame >= s.nCount)
    {
        // All read. The writer may have added frames to this GOP and begun the next one
        // since the snapshot: once a newer GOP is seen, this one is complete, and its late
        // frames come first.
        const int newest = h.nCurGop.Load();
        GopSnap again;
        if (newest != vm_nCurGop && m_F_b_Snap(vm_nCurGop, again) && again.nGen == vm_nCurGopGen &&
            again.nCount > vm_nCurFrame)
            s = again;
        else if (newest == vm_nCurGop || !m_F_b_ValidGop(newest))
            return 0;
        else
        {
            const int next = (vm_nCurGop + 1) % vm_nGopCount;
            GopSnap ns;
            bool inOrder = vm_eLag == emLag_InOrder;
            if (!inOrder && next != newest && m_F_b_Snap(next, ns) && ns.nCount > 0)
            {
                // Live: in order while the next GOP is no more than the bound behind.
                uint64_t t = 0;
                const uint64_t newestTm = h.nNewestTm.Load();
                inOrder = m_F_p_Frame(next, 0, &t) && newestTm >= t && newestTm - t <= vm_nLiveBoundMs;
            }
            if (!inOrder)
            {
                // A lagging live reader skips the GOPs in between.
                if (!jumpToNewest())
                    return 0;
            }
            else
            {
                if (!m_F_b_Snap(next, ns))
                    return 0;
                if (next == newest && vm_eLag == emLag_InOrder && ns.nKey < 0 && vl_bFromKey)
                    return 0;
                const int moved = nextInOrder(next, ns);
                if (moved == 0)
                    return 0;
                if (moved < 0)
                {
                    if (vm_eLag != emLag_InOrder || vm_nLastTm == 0)
                    {
                        m_S_ResetCursor();
                        return 2;
                    }
                    if (!m_F_b_SeekOldest() || !m_F_b_Snap(vm_nCurGop, s) || s.nGen != vm_nCurGopGen)
                        return 0;
                }
            }
        }
    }
    if (vm_nCurFrame >= vs_nMaxFrameOneGop)
    {
        CSFunc::s_S_Debug("%d:%s vm_nCurFrame(%d) >= vs_nMaxFrameOneGop(%d), vm_nCurGop=%d,pm_stVideoInfo->nCurGop=%d,",
                          __LINE__, name.constData(), vm_nCurFrame, vs_nMaxFrameOneGop, vm_nCurGop, h.nCurGop.Load());
        m_S_ResetCursor();
        return 2;
    }
    if (vl_bFromKey)
    {
        if (s.nKey < 0)
        {
            // No key frame to start from in this GOP: wait for one in a newer GOP.
            if (!jumpToNewest())
                return 0;
        }
        if (vm_nCurFrame < s.nKey)
            vm_nCurFrame = s.nKey;
    }

    uint64_t tm = 0;
    uint32_t size = 0;
    const stDef_FrameHeader *fh = m_F_p_Frame(vm_nCurGop, vm_nCurFrame, &tm, &size);
    if (!fh)
    {
        CSFunc::s_S_Debug("%d:%s frame %d of GOP %d lies outside its data area", __LINE__, name.constData(),
                          vm_nCurFrame, vm_nCurGop);
        m_S_ResetCursor();
        return 2;
    }
    const st_GopInfo &gop = vm_pGopInfo[vm_nCurGop];
    const uint64_t newestTm = h.nNewestTm.Load();
    pl_stInfo.pFrame = fh;
    pl_stInfo.nValue = gop.nValue[vm_nCurFrame].Load();
    pl_stInfo.byType = gop.byType[vm_nCurFrame];
    pl_stInfo.nDelay = newestTm > tm ? newestTm - tm : 0;
    pl_stInfo.bNewestGop = vm_nCurGop == h.nCurGop.Load();
    pl_stInfo.nFrameIdx = vm_nCurFrame;
    pl_stInfo.nGopIdx = vm_nCurGop;
    pl_stInfo.nGopGen = vm_nCurGopGen;
    pl_stInfo.nSize = size;
    pl_stInfo.nLostFrames = 0;
    pl_stInfo.nLostMs = 0;
    pl_stInfo.bOverwritten = false;
    const uint64_t step = m_F_n_Step();
    if (vm_bPassed && vm_nLastTm != 0 && tm > vm_nLastTm + step)
    {
        const uint64_t gap = tm - vm_nLastTm;
        pl_stInfo.nLostMs = gap - step;
        pl_stInfo.nLostFrames = uint32_t(std::min<uint64_t>((gap + step / 2) / step - 1, UINT32_MAX));
        pl_stInfo.bOverwritten = vm_bPassedOverwritten;
    }
    else if (!vm_bPassed && vm_nLastTm != 0 && tm > vm_nLastTm && tm - vm_nLastTm <= 2000)
        vm_nLastStep = tm - vm_nLastTm;
    vm_bPassed = false;
    vm_bPassedOverwritten = false;
    vm_nLastTm = tm;
    ++vm_nCurFrame;
    return 1;
}

int CShmEncVideo::m_F_n_ReadFrameNext(stDef_FrameInfo &pl_stInfo, bool vl_bFromKey, BYTE *pl_pBuf, int vl_nCap)
{
    // In order, a frame overwritten while copied is counted lost and the read goes on at
    // the oldest whole GOP; a few such rounds in a row and the caller hears of it.
    bool lost = false;
    for (int round = 0;; ++round)
    {
        const uint64_t lastTm = vm_nLastTm;
        const int r = m_F_n_GetFrameNext(pl_stInfo, vl_bFromKey || vm_bNeedKey);
        if (r != 1)
        {
            if (r == 2)
                vm_bNeedKey = true;
            return r;
        }
        const int n = m_F_n_CopyOut(pl_stInfo.nGopIdx, pl_stInfo.pFrame, pl_stInfo.nSize, pl_pBuf, vl_nCap);
        if (n > 0 && m_F_b_FrameIntact(pl_stInfo))
        {
            vm_bNeedKey = false;
            pl_stInfo.pFrame = reinterpret_cast<const stDef_FrameHeader *>(pl_pBuf);
            if (lost)
                pl_stInfo.bOverwritten = true;
            return 1;
        }
        CSFunc::s_S_Debug("%s: frame %d of GOP %d %s", m_F_s_GetShmName().toUtf8().constData(), pl_stInfo.nFrameIdx,
                          pl_stInfo.nGopIdx, n == 0 ? "does not fit the reader's buffer" : "overwritten while read");
        pl_stInfo.pFrame = nullptr;
        vm_bNeedKey = true;
        if (vm_eLag != emLag_InOrder || lastTm == 0 || n == 0 || round >= 3)
        {
            m_S_ResetCursor();
            return 2;
        }
        // The loss is told with the frame that follows, counted from the last one handed on.
        lost = true;
        vm_nLastTm = lastTm;
        vm_bPassed = true;
        vm_bPassedOverwritten = true;
    }
}

int CShmEncVideo::m_F_n_ReadPeriodFrame(stDef_GetPeriodFrame &pl_stReq, const stDef_GetPeriodFrame *pl_pPrev,
                                        bool vl_bFromKey, BYTE *pl_pBuf, int vl_nCap)
{
    const int r = m_F_n_GetPeriodFrame(pl_stReq, pl_pPrev, vl_bFromKey);
    if (r != 1 && r != 2)
        return r;
    if (m_F_n_CopyOut(pl_stReq.nGopIdx, pl_stReq.pFrame, pl_stReq.nSize, pl_pBuf, vl_nCap) <= 0 ||
        !m_F_b_FrameIntact(pl_stReq))
    {
        pl_stReq.pFrame = nullptr;
        return -1;
    }
    pl_stReq.pFrame = reinterpret_cast<const stDef_FrameHeader *>(pl_pBuf);
    return r;
}

int CShmEncVideo::m_F_n_GetPeriodFrame(stDef_GetPeriodFrame &pl_stReq, const stDef_GetPeriodFrame *pl_pPrev,
                                       bool vl_bFromKey)
{
    if (!vm_pVideoInfo || vm_pVideoInfo->nNewestTm.Load() == 0)
        return -1;
    const st_VideoInfo &h = *vm_pVideoInfo;
    int g = -1, f = 0;
    GopSnap s;
    if (pl_pPrev)
    {
        g = pl_pPrev->nGopIdx;
        if (!m_F_b_ValidGop(g))
            return -1;
        f = pl_pPrev->nFrameIdx + 1;
        if (!m_F_b_Snap(g, s))
            return 0;
        // The GOP of the previous frame was reused: the clip lost its frames.
        if (s.nGen != pl_pPrev->nGopGen)
            return -1;
        if (f >= vs_nMaxFrameOneGop || f >= s.nCount)
        {
            g = (g + 1) % vm_nGopCount;
            f = 0;
            if (!m_F_b_Snap(g, s) || s.nCount == 0 || s.nTm < pl_pPrev->nFrameTm)
                return 0; // not written yet
        }
    }
    else
    {
        int old = h.nOldGop.Load();
        if (!m_F_b_ValidGop(old))
            return -1;
        if (m_F_b_Snap(old, s) && s.nTm > pl_stReq.nEndTm)
            return -1;
        for (int i = 0; i < vm_nGopCount; ++i)
        {
            const int c = (old + i) % vm_nGopCount;
            if (m_F_b_Snap(c, s) && s.nCount > 0 && s.nTm >= pl_stReq.nStartTm)
            {
                g = c;
                break;
            }
        }
        if (g < 0)
            return -1;
    }
    if (vl_bFromKey)
    {
        if (s.nKey < 0)
            return 0;
        if (f < s.nKey)
            f = s.nKey;
    }
    if (f >= s.nCount)
        return 0;
    uint64_t tm = 0;
    uint32_t size = 0;
    const stDef_FrameHeader *fh = m_F_p_Frame(g, f, &tm, &size);
    if (!fh)
        return 0;
    pl_stReq.nSize = size;
    pl_stReq.nGopIdx = g;
    pl_stReq.nGopGen = s.nGen;
    pl_stReq.nFrameIdx = f;
    pl_stReq.pFrame = fh;
    pl_stReq.nFrameTm = tm;
    return tm < pl_stReq.nEndTm ? 1 : 2;
}

std::string CShmEncVideo::m_F_s_Codec() const
{
    std::string s;
    if (!vm_pVideoInfo)
        return s;
    char16_t text[8];
    std::memcpy(text, vm_pVideoInfo->szCodec, sizeof text);
    for (int i = 0; i < 8 && text[i]; ++i)
        s += text[i] < 0x80 ? char(text[i]) : '?';
    return s;
}
