/*
 * Serves two searches over recorded video: filling a sequential search dialog with decoded
 * pictures, and handing frames at spaced times to a motion detector. The dialog and detector are
 * reached through library functions bound at run time. Both searches turn times into GOP numbers
 * with CPlaybackSource, request those GOPs into a list of their own, wait, and decode from the
 * head of the list. The source keeps a pointer to that list while answers are due, so it must be
 * released there before the GOPs are freed. A motion search records its last examined frame in the
 * caller's record, which lets a later run continue.
 */
#include "browser/remoteplayback/CPlaybackSearch.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>

// ---------------------------------------------------------------- search library binding

CSmartSearchCalls::~CSmartSearchCalls()
{
    if (vm_pLib)
        dlclose(vm_pLib);
}

bool CSmartSearchCalls::m_F_b_Load(const std::string &vl_sPath)
{
    // RTLD_NOW resolves the library's own undefined functions here, so a missing dependency fails
    // the load and not a later call. RTLD_LOCAL keeps its symbols from satisfying lookups of
    // libraries loaded afterwards.
    void *lib = dlopen(vl_sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    // The cast takes its type from the member, so the signatures declared in the header must match
    // the exports; dlsym checks names alone.
    auto sym = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        return fn != nullptr;
    };
    const bool all = sym(vm_fnCamID, "gLib_F_n_GetCamID") && sym(vm_fnTimes, "gLib_F_p_GetTimeArray") &&
                     sym(vm_fnDetail, "gLib_F_b_SequentialSearchDetail") && sym(vm_fnSetPicture, "gLib_S_SetPicture") &&
                     sym(vm_fnDetect, "gLib_F_b_Detect") && sym(vm_fnPause, "gLib_S_Pause") &&
                     sym(vm_fnStop, "gLib_S_Stop") && sym(vm_fnInterval, "gLib_F_n_GetIntervalTime") &&
                     sym(vm_fnSequential, "gLib_F_n_SequentialSearch");
    if (!all)
    {
        dlclose(lib);
        return false;
    }
    // dlopen counts references: when the same library is loaded a second time, this drops the
    // earlier reference and the new pointers stay valid.
    if (vm_pLib)
        dlclose(vm_pLib);
    vm_pLib = lib;
    return true;
}

int CSmartSearchCalls::gLib_F_n_GetCamID(void *pl_pDlg)
{
    return vm_fnCamID ? vm_fnCamID(pl_pDlg) : -1;
}

std::vector<int64_t> CSmartSearchCalls::gLib_F_p_GetTimeArray(void *pl_pDlg)
{
    // The library hands out a pointer to a vector, which is copied for the caller. Null becomes an
    // empty array, and the sequential search then ends without setting a picture.
    const std::vector<int64_t> *p = vm_fnTimes ? vm_fnTimes(pl_pDlg) : nullptr;
    return p ? *p : std::vector<int64_t>();
}

bool CSmartSearchCalls::gLib_F_b_SequentialSearchDetail(void *pl_pDlg)
{
    return vm_fnDetail && vm_fnDetail(pl_pDlg);
}

void CSmartSearchCalls::gLib_S_SetPicture(void *pl_pDlg, int vl_nSlot, uint64_t vl_nTime, BITMAPINFOHEADER *pl_pBmi,
                                          unsigned char *pl_pPic)
{
    if (vm_fnSetPicture)
        vm_fnSetPicture(pl_pDlg, vl_nSlot, vl_nTime, pl_pBmi, pl_pPic);
}

bool CSmartSearchCalls::gLib_F_b_Detect(void *pl_pDlg, unsigned char *pl_pPic, BITMAPINFOHEADER vl_bmi, uint64_t vl_nTime)
{
    return vm_fnDetect && vm_fnDetect(pl_pDlg, pl_pPic, vl_bmi, vl_nTime);
}

void CSmartSearchCalls::gLib_S_Pause(void *pl_pDlg)
{
    if (vm_fnPause)
        vm_fnPause(pl_pDlg);
}

void CSmartSearchCalls::gLib_S_Stop(void *pl_pDlg)
{
    if (vm_fnStop)
        vm_fnStop(pl_pDlg);
}

int CSmartSearchCalls::gLib_F_n_GetIntervalTime(void *pl_pDlg)
{
    // An interval of 0 makes s_F_v_SearchTimes produce the range end as its sole time.
    return vm_fnInterval ? vm_fnInterval(pl_pDlg) : 0;
}

uint64_t CSmartSearchCalls::gLib_F_n_SequentialSearch(CEnvObj *pl_pEnv, int vl_nCamID, uint64_t vl_nStart,
                                                      uint64_t vl_nEnd, void *pl_pContext,
                                                      PFN_SearchCallback pl_fnCallback, TIME_ZONE_INFORMATION *pl_pZone)
{
    return vm_fnSequential ? vm_fnSequential(pl_pEnv, vl_nCamID, vl_nStart, vl_nEnd, pl_pContext, pl_fnCallback, pl_pZone)
                           : 0;
}

// ---------------------------------------------------------------- sequential search

void CPlaybackSearch::s_S_FillYV12Header(BITMAPINFOHEADER &vl_bmi, int vl_nWidth, int vl_nHeight)
{
    vl_bmi.biSize = 40;
    vl_bmi.biWidth = vl_nWidth;
    vl_bmi.biHeight = vl_nHeight;
    vl_bmi.biPlanes = 1;
    vl_bmi.biBitCount = 12;
    vl_bmi.biCompression = 0x32315659; // "YV12"
    // YV12 takes 12 bits per pixel: 352 x 288 gives 152064 bytes. The product is formed in 64 bits
    // so that it cannot overflow int before the division.
    vl_bmi.biSizeImage = DWORD(int64_t(vl_nWidth) * vl_nHeight * 12 / 8);
}

namespace
{
    void FreeList(CPtrListCS &l)
    {
        while (auto *g = static_cast<stDef_GopBuf *>(l.m_F_p_RemoveHead()))
            delete g;
    }
}

void CPlaybackSearch::s_S_GetSequentialSeachGOP(ISearchCalls &vl_lib, void *pl_pDlg,
                                                const std::vector<stDef_Channel> &vl_vChannels, int vl_nWaitSec)
{
    const int cam = vl_lib.gLib_F_n_GetCamID(pl_pDlg);
    CPlaybackSource *src = nullptr;
    for (const stDef_Channel &c : vl_vChannels)
        if (c.pSource && c.nRecorderChannel == cam)
        {
            src = c.pSource;
            break;
        }
    if (!src)
        return;
    const std::vector<int64_t> times = vl_lib.gLib_F_p_GetTimeArray(pl_pDlg);
    const bool detail = vl_lib.gLib_F_b_SequentialSearchDetail(pl_pDlg);
    const int n = int(times.size());
    // Detail mode reads times[0] and times[1] as the two ends of a span, so it needs both.
    if (n == 0 || (detail && n < 2))
        return;
    const int64_t count = src->m_F_n_GetIndexCount(1);
    if (count <= 0)
        return;

    std::vector<uint32_t> gops;
    // Keeps request order while dropping numbers outside the index and repeats, so a GOP shared by
    // several slots is fetched once.
    auto add = [&](int64_t g) {
        if (g >= 0 && g < count && std::find(gops.begin(), gops.end(), uint32_t(g)) == gops.end())
            gops.push_back(uint32_t(g));
    };
    if (!detail)
    {
        int64_t prev = -1;
        for (int i = 0; i < n; ++i)
        {
            const int64_t g = src->m_F_n_FindGOP(uint64_t(times[i]), 1, prev);
            if (g < 0)
                break;
            add(g);
            // The first frame at or after a slot's time may lie in the following GOP, so that one
            // is requested too, except for the last slot. Times falling in GOPs 4, 4 and 7 request
            // 4, 5 and 7.
            if (i + 1 < n)
                add(g + 1);
            prev = g;
        }
    }
    else
    {
        const int64_t a = src->m_F_n_FindGOP(uint64_t(times[0]), 1, -1);
        const int64_t b = src->m_F_n_FindGOP(uint64_t(times[1]), 1, a);
        for (int64_t g = a; a >= 0 && g <= b; ++g)
            add(g);
    }
    if (gops.empty())
        return;

    CPtrListCS list;
    src->m_F_b_RequestGOP(1, gops, &list);
    src->m_F_b_Wait(1, nullptr, vl_nWaitSec);
    // Answers still on their way must not reach the private list once it is gone.
    struct Guard
    {
        CPlaybackSource *src;
        CPtrListCS *list;
        ~Guard()
        {
            // Release comes first: it takes the lock that m_S_OnData holds while appending, so
            // once it returns no answer is being added to this list and the GOPs can be freed.
            src->m_S_ReleaseTarget(list);
            FreeList(*list);
        }
    } guard{src, &list};
    if (list.m_F_n_GetCount() == 0)
        return;

    // m_F_b_DecodeFrame passes vs_nOutputCap to the decoder as the buffer's capacity, so the
    // allocation must be that large.
    std::unique_ptr<BYTE[]> pic(new BYTE[stDef_DecodeState::vs_nOutputCap]());
    BITMAPINFOHEADER bmi{};
    s_S_FillYV12Header(bmi, 0, 0);
    stDef_DecodeState st;
    st.pBmi = &bmi;
    st.pOutput = pic.get();
    auto hand = [&](int slot, uint64_t tm) {
        // Keeps the width and height now in the header and rebuilds the other fields from them
        // before the dialog sees it.
        s_S_FillYV12Header(bmi, bmi.biWidth, bmi.biHeight);
        vl_lib.gLib_S_SetPicture(pl_pDlg, slot, tm, &bmi, pic.get());
    };

    if (!detail)
    {
        stDef_GopBuf *gop = static_cast<stDef_GopBuf *>(list.m_F_p_RemoveHead());
        for (int i = 0; i < n;)
        {
            const uint64_t t = uint64_t(times[i]);
            if (!gop)
            {
                vl_lib.gLib_S_SetPicture(pl_pDlg, i, t, nullptr, nullptr);
                ++i;
                continue;
            }
            // A slot covers the time up to just before the next slot, and the last one covers 1000
            // ms. With times 1000 and 5000 the windows are 1000 to 4999 and 5000 to 6000.
            const uint64_t windowEnd = i + 1 < n ? uint64_t(times[i + 1]) - 1 : t + 1000;
            int k = 0;
            while (k < gop->m_F_n_FrameCount() && gop->vm_aryFramePos[k]->nTm < t)
                ++k;
            // All frames of this GOP lie before the slot's time. It is dropped and the same slot
            // is tried on the next GOP, which relies on the slot times ascending.
            if (k == gop->m_F_n_FrameCount())
            {
                delete gop;
                gop = static_cast<stDef_GopBuf *>(list.m_F_p_RemoveHead());
                continue;
            }
            const uint64_t tm = gop->vm_aryFramePos[k]->nTm;
            // The nearest frame belongs to a later window: this slot gets no picture, and the GOP
            // is kept for the slots that follow.
            if (tm > windowEnd)
                vl_lib.gLib_S_SetPicture(pl_pDlg, i, t, nullptr, nullptr);
            else if (gop->m_F_p_DecodeToTime(tm, st))
                hand(i, tm);
            else
                vl_lib.gLib_S_SetPicture(pl_pDlg, i, t, nullptr, nullptr);
            ++i;
        }
        delete gop;
    }
    else
    {
        const uint64_t from = uint64_t(times[0]), to = uint64_t(times[1]);
        while (auto *gop = static_cast<stDef_GopBuf *>(list.m_F_p_RemoveHead()))
        {
            for (int k = 0; k < gop->m_F_n_FrameCount(); ++k)
            {
                const uint64_t tm = gop->vm_aryFramePos[k]->nTm;
                if (tm > to)
                    break;
                // Frames before the span are decoded as well, because later frames of a GOP can
                // depend on them, but they are not shown. For a span of 1000 to 1050, frames at
                // 900 and 1000 are decoded, 1000 is handed over with slot -1, and 1100 ends this
                // GOP.
                gop->m_F_b_DecodeFrame(st, k);
                gop->nLastDecoded = k;
                if (tm >= from)
                    hand(-1, tm);
            }
            delete gop;
        }
    }
}

// ---------------------------------------------------------------- motion search

CMotionSearchRun::CMotionSearchRun(ISearchCalls &vl_lib, stDef_MotionSearch &vl_search, CPlaybackSource &vl_src,
                                   uint64_t vl_nRangeEnd, BYTE *pl_pPicture, BITMAPINFOHEADER *pl_pBmi)
    : vm_lib(vl_lib), vm_search(vl_search), vm_src(vl_src), vm_nRangeEnd(vl_nRangeEnd)
{
    vm_st.pOutput = pl_pPicture;
    vm_st.pBmi = pl_pBmi;
    vm_vTimes = s_F_v_SearchTimes(vl_search.nStartTime, vm_lib.gLib_F_n_GetIntervalTime(vl_search.pDlg), vl_nRangeEnd,
                                  vl_search.nLastFrameTime.load());
}

CMotionSearchRun::~CMotionSearchRun()
{
    vm_src.m_S_ReleaseTarget(&vm_lstGop);
    FreeList(vm_lstGop);
}

std::vector<uint64_t> CMotionSearchRun::s_F_v_SearchTimes(uint64_t vl_nStart, int vl_nInterval, uint64_t vl_nRangeEnd,
                                                          uint64_t vl_nLastExamined)
{
    std::vector<uint64_t> v;
    // A zero interval would never advance t, hence the guard. Start 1000, interval 500, range end
    // 2200 and last examined 1500 give 2000 and 2200; the range end is added even if it was
    // examined before.
    if (vl_nInterval > 0)
        for (uint64_t t = vl_nStart + uint64_t(vl_nInterval); t < vl_nRangeEnd; t += uint64_t(vl_nInterval))
            if (t > vl_nLastExamined)
                v.push_back(t);
    v.push_back(vl_nRangeEnd);
    return v;
}

void CMotionSearchRun::m_S_Fetch()
{
    if (vm_bEnded || vm_lstGop.m_F_n_GetCount() >= vs_nAhead)
        return;
    const auto *tail = static_cast<stDef_GopBuf *>(vm_lstGop.m_F_p_GetTail());
    // The tail's number stops a GOP that is already buffered from being requested again. With GOP
    // 4 buffered and coming times in 4, 5, 5 and 8, the request is for 5 and 8.
    const int64_t last = tail ? int64_t(tail->nGop) : -1;
    std::vector<uint32_t> gops;
    const int64_t want = vs_nAhead - vm_lstGop.m_F_n_GetCount();
    while (vm_nFetchNext < vm_vTimes.size() && int64_t(gops.size()) < want)
    {
        const int64_t g = vm_src.m_F_n_FindGOP(vm_vTimes[vm_nFetchNext], 1, -1);
        if (g < 0)
        {
            vm_nFetchNext = vm_vTimes.size();
            break;
        }
        if (g != last && (gops.empty() || gops.back() != uint32_t(g)))
        {
            // Numbers within a request ascend; a time pointing back to an earlier GOP stays
            // unconsumed for the next call.
            if (!gops.empty() && uint32_t(g) < gops.back())
                break;
            gops.push_back(uint32_t(g));
        }
        ++vm_nFetchNext;
    }
    // From here an empty list means that no more GOPs will come, which m_F_n_DetectPass uses to
    // pass over the remaining times.
    if (vm_nFetchNext >= vm_vTimes.size())
        vm_bEnded = true;
    if (gops.empty())
        return;
    if (vm_src.m_F_b_RequestGOP(1, gops, &vm_lstGop))
        vm_src.m_F_b_Wait(1, nullptr, vs_nWaitSec);
}

int CMotionSearchRun::m_F_n_DetectPass()
{
    while (vm_nNext < vm_vTimes.size())
    {
        const uint64_t t = vm_vTimes[vm_nNext];
        auto *gop = static_cast<stDef_GopBuf *>(vm_lstGop.m_F_p_GetHead());
        if (!gop)
        {
            if (!vm_bEnded)
                return emDef_Going;
            ++vm_nNext; // nothing more will come for this time
            continue;
        }
        const nsRecord::stDef_FrameHeader *f = gop->m_F_p_DecodeToTime(t, vm_st);
        if (!f)
        {
            if (gop->m_F_n_FrameCount() == 0 || t >= gop->nEndTime)
            {
                if (vm_lstGop.m_F_n_GetCount() == 1)
                {
                    // The sole buffered GOP ends before this time. While more can be fetched it
                    // stays in the list, since m_S_Fetch reads its number from the tail; otherwise
                    // the time is given up.
                    const int64_t count = vm_src.m_F_n_GetIndexCount(1);
                    if (!vm_bEnded && int64_t(gop->nGop) + 1 < count)
                        return emDef_Going;
                    ++vm_nNext;
                    continue;
                }
                delete static_cast<stDef_GopBuf *>(vm_lstGop.m_F_p_RemoveHead());
                continue;
            }
            ++vm_nNext; // before the GOP's first frame
            continue;
        }
        // Two search times can land on one frame: with frames at 1000 and 3000, times 1500 and
        // 2000 both give 1000. The detector is not asked about it twice in a row.
        if (f->nTm == vm_search.nLastFrameTime.load())
        {
            ++vm_nNext;
            continue;
        }
        // Stored before detection, so after a hit the next pass or run recognises this frame and
        // moves past it.
        vm_search.nLastFrameTime = f->nTm;
        BITMAPINFOHEADER bmi = vm_st.pBmi ? *vm_st.pBmi : BITMAPINFOHEADER{};
        if (vm_lib.gLib_F_b_Detect(vm_search.pDlg, vm_st.pOutput, bmi, f->nTm))
        {
            vm_search.nFoundTime = f->nTm;
            vm_lib.gLib_S_Pause(vm_search.pDlg);
            return emDef_Found;
        }
        ++vm_nNext;
    }
    vm_lib.gLib_S_Stop(vm_search.pDlg);
    return emDef_Stopped;
}

int CMotionSearchRun::m_F_n_Run(const std::atomic<bool> *pl_pKeep)
{
    while (!pl_pKeep || pl_pKeep->load())
    {
        m_S_Fetch();
        const int r = m_F_n_DetectPass();
        if (r != emDef_Going)
            return r;
        // Nothing arrived for the time in hand: that GOP is not coming.
        if (vm_lstGop.m_F_n_GetCount() == 0)
            ++vm_nNext;
    }
    // The keep flag turned false: the search is neither found nor stopped, and the record allows
    // it to be continued.
    return emDef_Going;
}
