#pragma once

// Solid-colour YV12 pictures and a test caller of the sequential search that answers every
// wanted time with the colour of its second.
#include "platform/WinTypes.h"
#include "search/Kvl_SmartSearch.h"

#include <QColor>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace SearchFixtures
{
    constexpr int kW = 64, kH = 48;
    constexpr uint64_t kSec = 1000;
    constexpr uint64_t kBase = 1'700'000'000'000ull; // 22:13:20 UTC, a whole second

    struct Yuv
    {
        int y, u, v;
    };
    // Each second of the recording its own colour.
    inline Yuv ColourOf(uint64_t t)
    {
        // Colours repeat after 97 seconds; within that cycle each second has its own y, because 37
        // shares no factor with 180. For kBase, s is 19, which gives y 40 + 703 % 180 = 203, u 60
        // + 1007 % 130 = 157 and v 60 + 1349 % 130 = 109. Milliseconds are dropped, so times
        // within one second share a colour.
        const int s = int((t / 1000) % 97);
        return {40 + (s * 37) % 180, 60 + (s * 53) % 130, 60 + (s * 71) % 130};
    }
    // BT.601 video range, as the renderer converts.
    inline QColor Rgb(const Yuv &c)
    {
        const double y = 1.164 * (c.y - 16), u = c.u - 128, v = c.v - 128;
        // Adding 0.5 before the cast rounds positive values to the nearest integer; negative
        // results and those above 255 are clamped to the channel's range.
        auto clip = [](double x) { return std::clamp(int(x + 0.5), 0, 255); };
        return QColor(clip(y + 1.596 * v), clip(y - 0.392 * u - 0.813 * v), clip(y + 2.017 * u));
    }
    // Compares channel by channel with a tolerance, since a renderer's rounding may differ
    // slightly from the floating-point formula in Rgb.
    inline bool Near(const QColor &a, const QColor &b, int tol = 6)
    {
        return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
               std::abs(a.blue() - b.blue()) <= tol;
    }

    inline BITMAPINFOHEADER Header(int w, int h, uint32_t size = 0)
    {
        BITMAPINFOHEADER b{};
        b.biSize = 40;
        b.biWidth = w;
        b.biHeight = h;
        b.biPlanes = 1;
        b.biBitCount = 12;
        b.biCompression = 0x32315659; // YV12
        // A size of 0 means the true YV12 size, 4608 bytes for 64 x 48. Another value is stored as
        // given, which lets a test make the header disagree with its picture.
        b.biSizeImage = size ? size : uint32_t(w * h * 3 / 2);
        return b;
    }
    // Y plane, then V, then U.
    inline std::vector<unsigned char> Picture(const Yuv &c, int w = kW, int h = kH)
    {
        // For 64 x 48 the Y plane fills bytes 0 to 3071, V 3072 to 3839 and U 3840 to 4607.
        // Swapping the two chroma fills would change the colours without changing the size.
        std::vector<unsigned char> p(size_t(w * h * 3 / 2));
        std::fill(p.begin(), p.begin() + w * h, (unsigned char)c.y);
        std::fill(p.begin() + w * h, p.begin() + w * h * 5 / 4, (unsigned char)c.v);
        std::fill(p.begin() + w * h * 5 / 4, p.end(), (unsigned char)c.u);
        return p;
    }

    // The exports as a caller finds them.
    struct Exports
    {
        PFN_gLib_F_n_SequentialSearch search = nullptr;
        PFN_gLib_S_SetPicture setPicture = nullptr;
        PFN_gLib_F_n_GetCamID camID = nullptr;
        PFN_gLib_F_b_SequentialSearchDetail detail = nullptr;
        PFN_gLib_F_p_GetTimeArray times = nullptr;
        PFN_gLib_S_MotionSearch motion = nullptr;
        PFN_gLib_S_SetImage setImage = nullptr;
        PFN_gLib_F_b_Detect detect = nullptr;
        PFN_gLib_S_Pause pause = nullptr;
        PFN_gLib_S_Stop stop = nullptr;
        PFN_gLib_F_n_GetIntervalTime interval = nullptr;
        PFN_gLib_F_b_Find find = nullptr;
        bool Ok() const
        {
            // One missing symbol is enough to make this false.
            return search && setPicture && camID && detail && times && motion && setImage && detect && pause && stop &&
                   interval && find;
        }
    };
    inline Exports Find()
    {
        Exports e;
        // RTLD_NOLOAD yields a handle if the library is already in the process and does not load
        // it otherwise. With no handle the returned pointers all stay null, so Ok() reports false.
        void *lib = dlopen("libKvl_SmartSearch.so", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return e;
        auto sym = [lib](const char *name) { return dlsym(lib, name); };
        e.search = reinterpret_cast<PFN_gLib_F_n_SequentialSearch>(sym("gLib_F_n_SequentialSearch"));
        e.setPicture = reinterpret_cast<PFN_gLib_S_SetPicture>(sym("gLib_S_SetPicture"));
        e.camID = reinterpret_cast<PFN_gLib_F_n_GetCamID>(sym("gLib_F_n_GetCamID"));
        e.detail = reinterpret_cast<PFN_gLib_F_b_SequentialSearchDetail>(sym("gLib_F_b_SequentialSearchDetail"));
        e.times = reinterpret_cast<PFN_gLib_F_p_GetTimeArray>(sym("gLib_F_p_GetTimeArray"));
        e.motion = reinterpret_cast<PFN_gLib_S_MotionSearch>(sym("gLib_S_MotionSearch"));
        e.setImage = reinterpret_cast<PFN_gLib_S_SetImage>(sym("gLib_S_SetImage"));
        e.detect = reinterpret_cast<PFN_gLib_F_b_Detect>(sym("gLib_F_b_Detect"));
        e.pause = reinterpret_cast<PFN_gLib_S_Pause>(sym("gLib_S_Pause"));
        e.stop = reinterpret_cast<PFN_gLib_S_Stop>(sym("gLib_S_Stop"));
        e.interval = reinterpret_cast<PFN_gLib_F_n_GetIntervalTime>(sym("gLib_F_n_GetIntervalTime"));
        e.find = reinterpret_cast<PFN_gLib_F_b_Find>(sym("gLib_F_b_Find"));
        return e;
    }

    // The caller behind the callback: every wanted time gets the picture of its second.
    struct Caller
    {
        Exports ex = Find();
        int calls = 0;
        int detailCalls = 0;
        // Starts at -2 because gLib_F_n_GetCamID can itself return -1; a remaining -2 shows that
        // no request was answered.
        int camSeen = -2;
        // A copy of the last array, so a test can still read it after the dialog and its own array
        // are gone.
        std::vector<int64_t> lastTimes;
        // Detail mode: how many pictures to append between the two times (plus one null).
        int detailPictures = 5;
        // Bad input on the next main-mode call: a header that claims 1 GB, slot 999.
        bool badInput = false;

        // Static, because the callback type is a plain function pointer; the object travels in
        // ctx, which must therefore point to a Caller.
        static void Callback(void *ctx, int kind, void *dlg, int code)
        {
            auto *self = static_cast<Caller *>(ctx);
            // Motion search notices (kind 1) are dropped here, as their handle belongs to another
            // dialog class than the functions used in Answer expect.
            if (kind != 0 || code != 0)
                return;
            self->Answer(dlg);
        }
        void Answer(void *dlg)
        {
            camSeen = ex.camID(dlg);
            const CSearchTimeArray *arr = ex.times(dlg);
            if (ex.detail(dlg))
            {
                ++detailCalls;
                lastTimes = *arr;
                // In detail mode the array holds the two ends of the span, so both elements must
                // exist and the first should not be the later one, as the difference is unsigned.
                const uint64_t a = uint64_t((*arr)[0]), b = uint64_t((*arr)[1]);
                for (int i = 0; i < detailPictures; ++i)
                {
                    // Spreads the pictures evenly with both ends included: five over a span of
                    // 1000 ms fall at a, a + 250, a + 500, a + 750 and a + 1000. The max keeps the
                    // divisor at 1 when a single picture is asked for, which then lies at a.
                    const uint64_t t = a + (b - a) * uint64_t(i) / uint64_t(std::max(1, detailPictures - 1));
                    std::vector<unsigned char> pic = Picture(ColourOf(t));
                    BITMAPINFOHEADER bmi = Header(kW, kH);
                    // The buffer and header die at the end of this pass, so the dialog must have
                    // finished with them when the call returns.
                    ex.setPicture(dlg, 0, t, &bmi, pic.data());
                }
                ex.setPicture(dlg, 0, a, nullptr, nullptr); // ignored in detail mode
                return;
            }
            ++calls;
            lastTimes = *arr;
            for (size_t i = 0; i < arr->size(); ++i)
            {
                const uint64_t t = uint64_t((*arr)[i]);
                std::vector<unsigned char> pic = Picture(ColourOf(t));
                // The first slot's header claims 1 GB while the buffer holds 4608 bytes, so a
                // reader that trusted the claim would run far past the buffer.
                BITMAPINFOHEADER bmi = Header(kW, kH, badInput && i == 0 ? (1u << 30) : 0);
                ex.setPicture(dlg, int(i), t, &bmi, pic.data());
            }
            if (badInput)
            {
                std::vector<unsigned char> pic = Picture(ColourOf(0));
                BITMAPINFOHEADER bmi = Header(kW, kH);
                // 999 and -1 probe both sides of the slot range; a time array has at most 36
                // entries.
                ex.setPicture(dlg, 999, kBase, &bmi, pic.data());
                ex.setPicture(dlg, -1, kBase, &bmi, pic.data());
                // Claims 3072 bytes where 4608 are needed, so SearchMath::s_F_n_PictureBytes
                // returns 0 for it. It is sent to slot 1 after the loop has already given that
                // slot a good picture.
                BITMAPINFOHEADER shortHdr = Header(kW, kH, kW * kH); // fewer bytes than the picture
                ex.setPicture(dlg, 1, uint64_t((*arr)[1]), &shortHdr, pic.data());
            }
        }
    };
}
