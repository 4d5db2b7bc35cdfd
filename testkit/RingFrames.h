#pragma once

// Test helpers shared by the stream and replay tests: frames read back from a video ring,
// grouped by GOP, and decoded with the codec library.

#include "codec/video/CFfmpegDec_H264.h"
#include "codec/video/CFfmpegDec_MJPG.h"
#include "codec/video/CHisiDec_H265.h"
#include "platform/QxSystem.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/RecordFrameHeader.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace RingFrames
{
    struct Frame
    {
        std::vector<uint8_t> data;
        nsRecord::stDef_FrameHeader head;
    };
    using Gop = std::vector<Frame>;

    // A frame as a safe ring read left it in the reader's buffer (header, then payload).
    inline Frame FromCopy(const nsRecord::stDef_FrameHeader *copy)
    {
        Frame f;
        std::memcpy(&f.head, copy, sizeof(f.head));
        const uint8_t *payload = reinterpret_cast<const uint8_t *>(copy) + sizeof(f.head);
        f.data.assign(payload, payload + f.head.nSize);
        return f;
    }

    // Polls a condition until it holds or the time is up.
    inline bool Await(const std::function<bool()> &cond, int timeoutMs, int stepMs = 10)
    {
        const uint64_t end = QxSys::GetTickCount64() + uint64_t(timeoutMs);
        while (!cond())
        {
            if (QxSys::GetTickCount64() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
        }
        return true;
    }

    // Decodes a 320x240 GOP ("H264", "H265" or "MJPG") with a fresh decoder; the number
    // of pictures that came out.
    inline int DecodeGop(const std::string &codec, const Gop &gop)
    {
        CVDecBase *dec = nullptr;
        if (codec == "H264")
            dec = new CFfmpegDec_H264(320, 240, false);
        else if (codec == "H265")
            dec = new CHisiDec_H265();
        else
            dec = new CFfmpegDec_MJPG(320, 240, false);
        std::vector<uint8_t> out(320 * 240 * 3 / 2);
        BITMAPINFOHEADER bmi{};
        int pictures = 0;
        for (const Frame &f : gop)
        {
            std::vector<uint8_t> in = f.data;
            CVDecBase::stDef_DecParam p;
            p.pInput = in.data();
            p.nInputLen = int(in.size());
            p.nParamSetLen = f.head.wExtra;
            p.pOutput = out.data();
            p.nOutputCap = int(out.size());
            p.pBmi = &bmi;
            if (dec->m_F_n_Decoder(p) > 0)
                ++pictures;
        }
        dec->m_S_DeleteSelf(&dec);
        return pictures;
    }

    // Reads whole GOPs (each from its key frame up to the next key frame) from the ring
    // through the safe read; empty when they did not come in time.
    inline std::vector<Gop> ReadGops(CShmEncVideo_QX &reader, size_t count, int timeoutMs)
    {
        std::vector<Gop> gops;
        std::vector<BYTE> buf(size_t(reader.m_F_n_GetGopSize()));
        const uint64_t end = QxSys::GetTickCount64() + uint64_t(timeoutMs);
        while (QxSys::GetTickCount64() < end)
        {
            CShmEncVideo::stDef_FrameInfo info;
            int r = reader.m_F_n_ReadFrameNext(info, true, buf.data(), int(buf.size()));
            if (r == 2)
            {
                gops.clear();
                continue;
            }
            if (r != 1)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            Frame f = RingFrames::FromCopy(info.pFrame);
            if (f.head.byFlag & nsRecord::QX_FRAME_KEY)
            {
                if (gops.size() == count)
                    return gops;
                gops.emplace_back();
            }
            if (!gops.empty())
                gops.back().push_back(std::move(f));
        }
        return {};
    }
}
