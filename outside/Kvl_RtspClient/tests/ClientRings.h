#pragma once

// A client on either reader writing into rings of its own, and the NAL units of the frames
// it wrote: what the conformance tests compare between the two readers.

#include "outside/Kvl_RtspClient/CRtspClient.h"
#include "testkit/RingFrames.h"

#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <QString>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ClientRings
{
    using Bytes = std::vector<uint8_t>;

    // The NAL units of an Annex B stream, without their start codes.
    inline std::vector<Bytes> Nals(const Bytes &d)
    {
        std::vector<Bytes> out;
        size_t start = std::string::npos;
        auto close = [&](size_t end) {
            if (start == std::string::npos)
                return;
            while (end > start && d[end - 1] == 0)
                --end;
            out.emplace_back(d.begin() + long(start), d.begin() + long(end));
        };
        for (size_t i = 0; i + 3 <= d.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            {
                close(i);
                start = i + 3;
                i += 2;
            }
        close(d.size());
        return out;
    }

    inline bool IsParamSet(const Bytes &nal, bool hevc)
    {
        const int type = hevc ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
        return hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
    }

    // The units of a frame that are not parameter sets, in order.
    inline std::vector<Bytes> Units(const Bytes &frame, bool hevc)
    {
        std::vector<Bytes> out;
        for (Bytes &nal : Nals(frame))
            if (!nal.empty() && !IsParamSet(nal, hevc))
                out.push_back(std::move(nal));
        return out;
    }

    // The rings (device 0, channel ch, sub stream) and a client on the given reader.
    struct Stream
    {
        int ch;
        CShmEncVideo_QX *video;
        CShmEncAudio_QX *audio;
        std::unique_ptr<CRtspClient> client = std::make_unique<CRtspClient>();
        Stream(int channel, const std::string &url, int protocol, int reader)
            : ch(channel), video(new CShmEncVideo_QX(0, channel, 1, true)), audio(new CShmEncAudio_QX(0, channel, 1, true))
        {
            CRtspClient::stDef_RtspConnectInfo info;
            info.sUrl = QString::fromStdString(url);
            info.nProtocol = protocol;
            info.nTimeOut1 = 5000;
            info.nReader = reader;
            info.pShmVideo = video;
            info.pShmAudio = audio;
            client->m_S_Connect(&info);
        }
        ~Stream()
        {
            client.reset();
            video->m_S_DeleteSelf(&video);
            audio->m_S_DeleteSelf(&audio);
        }
        Stream(const Stream &) = delete;
        Stream &operator=(const Stream &) = delete;

        // The first n frames the ring got, oldest first, none left out; fewer when they did
        // not come in time, or when the writer overtook this reader (its cursor reads in
        // order, and says when frames were lost).
        std::vector<RingFrames::Frame> First(size_t n, int timeoutMs)
        {
            std::vector<RingFrames::Frame> out;
            CShmEncVideo_QX reader(0, ch, 1, false);
            reader.m_S_SetLag(CShmEncVideo::emLag_InOrder);
            CShmEncVideo::stDef_FrameInfo info;
            RingFrames::Await([&] { return reader.m_F_n_GetFrameAfterFromI(info, true, 0) == 1; }, timeoutMs);
            if (!info.pFrame)
                return out;
            const uint64_t end = QxSys::GetTickCount64() + uint64_t(timeoutMs);
            for (int r = 1; out.size() < n && QxSys::GetTickCount64() < end;)
            {
                if (r == 1)
                {
                    if (info.bOverwritten)
                        break; // the writer came round: what followed is gone
                    RingFrames::Frame f;
                    std::memcpy(&f.head, info.pFrame, sizeof f.head);
                    const auto *p = reinterpret_cast<const uint8_t *>(info.pFrame) + sizeof f.head;
                    f.data.assign(p, p + f.head.nSize);
                    if (!reader.m_F_b_FrameIntact(info))
                        break;
                    out.push_back(std::move(f));
                }
                r = reader.m_F_n_GetFrameNext(info, false);
                if (r == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (r == 2)
                    break;
            }
            return out;
        }
    };
}
