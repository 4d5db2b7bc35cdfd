#pragma once

// A temporary instance for the live record writers: the system block with a disk table of
// temporary folders, a device block, rings fed by the test, a clock the test moves, and a
// driver that feeds frames and runs the writer's steps as the device's thread would.

#include "record/writer/CRecFileRW_A.h"
#include "record/writer/CRecFileRW_V.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace RecFix
{
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kT0 = 19700ULL * kDay + 3600000ULL; // 2023-12-09 01:00 UTC

    // Payload of frame i: its size and bytes follow from i alone.
    inline std::vector<BYTE> Payload(uint64_t i, bool key, uint32_t base = 400)
    {
        std::vector<BYTE> p(key ? base * 4 + i % 97 : base + (i * 37) % 211);
        uint32_t x = static_cast<uint32_t>(i * 2654435761u + 1);
        for (BYTE &b : p)
        {
            x = x * 1664525u + 1013904223u;
            b = static_cast<BYTE>(x >> 24);
        }
        return p;
    }

    // The encoded-video ring of one stream, written by the test.
    class VideoRing
    {
    public:
        VideoRing(CEnvObj &env, int dev, int ch, int stream, const char16_t *codec = u"H264")
        {
            ring = env.m_F_p_NewShmEncVideo(dev, ch, stream, true);
            ring->m_S_ResetBuf();
            stDef_EncVideoInfo *h = ring->m_F_p_GetData();
            std::memset(h->szCodec, 0, sizeof(h->szCodec));
            std::memcpy(h->szCodec, codec, std::char_traits<char16_t>::length(codec) * 2);
            h->nWidth = 1280;
            h->nHeight = 720;
            h->nStatus = 2;
        }
        ~VideoRing() { ring->m_S_DeleteSelf(&ring); }
        bool Add(uint64_t t, bool key, const std::vector<BYTE> &data)
        {
            CShmEncVideo::stDef_AddFrame f;
            f.bNewGop = key;
            f.nFrameType = key ? CShmEncVideo::vs_nFrameTypeKey : 1;
            f.nWidth = 1280;
            f.nHeight = 720;
            f.pData = data.data();
            f.nLen = static_cast<int>(data.size());
            f.nTm = t;
            return ring->m_F_n_AddFrame(f);
        }
        CShmEncVideo_QX *ring = nullptr;
    };

    class AudioRing
    {
    public:
        AudioRing(CEnvObj &env, int dev, int ch, const char *codec = "G726-32")
        {
            ring = env.m_F_p_NewShmEncAudio(dev, ch, 0, true);
            ring->m_S_ResetBuf();
            stDef_EncAudioInfo *h = ring->m_F_p_GetData();
            std::strncpy(h->szCodec, codec, sizeof(h->szCodec) - 1);
            h->nStatus = 2;
        }
        ~AudioRing() { ring->m_S_DeleteSelf(&ring); }
        bool Add(uint64_t t, const std::vector<BYTE> &data)
        {
            return ring->m_F_n_Add(t, data.data(), static_cast<int>(data.size()));
        }
        CShmEncAudio_QX *ring = nullptr;
    };

    // A frame as fed: time, key flag, frame number (payload).
    struct Fed
    {
        uint64_t t;
        bool key;
        uint64_t n;
    };

    class WriterTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            env = std::make_unique<CEnvObj>();
            sys = env->m_F_p_GetShmSystem(true)->m_F_p_GetData();
            sys->qwTotalMB = 500000;
            sys->qwFreeMB = 400000;
            CRecFileRW::s_S_ResetDiskTurns();
        }
        void TearDown() override { CRecFileRW::s_S_ResetDiskTurns(); }

        // A disk in slot s: a fresh folder of the instance.
        QString AddDisk(int s)
        {
            const QString path = QString::fromStdString(inst.Path("disk" + std::to_string(s)));
            QDir().mkpath(path);
            SetDiskPath(s, path);
            return path;
        }
        void SetDiskPath(int s, const QString &path)
        {
            std::memset(sys->disk[s].szPath, 0, sizeof(sys->disk[s].szPath));
            std::memcpy(sys->disk[s].szPath, path.utf16(), size_t(path.size()) * 2);
        }

        stDef_RecInfo Info(int dev, int ch, int mode)
        {
            stDef_RecInfo ri;
            ri.nDevIndex = uint32_t(dev);
            ri.nChannel = uint32_t(ch);
            ri.nRecMode = mode;
            ri.nEventActive = mode == 1 ? 1 : 0;
            ri.pEnv = env.get();
            ri.pstSystemInfo = sys;
            nsBase::stDef_DeviceInfo *d = env->m_F_p_GetShmDevInfo(dev, true)->m_F_p_GetData();
            std::memcpy(d->szName, u"Gate cam", 16);
            ri.pDevInfo = d;
            ri.fnNow = [this] { return now; };
            return ri;
        }

        static std::unique_ptr<CRecFileRW_V> Video(stDef_RecInfo &ri, int stream)
        {
            auto w = std::make_unique<CRecFileRW_V>(&ri, stream);
            w->m_S_SetStreamKind(stream == 0 ? "V" : "SV", stream == 0 ? 1 : 2, stream);
            w->m_S_SetRestart();
            return w;
        }

        // Runs the writer's steps until it has nothing more; the frames written.
        int Drain(CRecFileRW &w)
        {
            int n = 0;
            for (int i = 0; i < 10000 && w.m_F_n_WriteFrame() == 1; ++i)
                ++n;
            return n;
        }

        // Feeds frames from t (40 ms apart, a key frame every `gop`) until `end`, the clock
        // following the frames, and lets the writer take each; the frames fed.
        std::vector<Fed> Feed(VideoRing &ring, CRecFileRW &w, uint64_t t, uint64_t end, int gop = 25,
                              const std::function<void(uint64_t)> &each = {})
        {
            std::vector<Fed> fed;
            for (; t < end; t += 40)
            {
                const bool key = (frameNo % uint64_t(gop)) == 0;
                now = t;
                if (each)
                    each(t);
                ring.Add(t, key, Payload(frameNo, key));
                fed.push_back({t, key, frameNo});
                ++frameNo;
                Drain(w);
            }
            return fed;
        }

        // Files below a folder whose names end in the suffix, sorted.
        static QStringList Files(const QString &folder, const QString &suffix)
        {
            QStringList out;
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
            {
                const QString f = it.next();
                if (f.endsWith(suffix))
                    out << f;
            }
            out.sort();
            return out;
        }

        // The python struct reader's summary of a pair.
        QJsonObject Check(const QString &img, bool audio = false)
        {
            const std::string out = inst.Path("check.json");
            const std::string cmd = std::string("python3 ") + QX_RECORD_TEST_DIR + "/recfile_check.py '" +
                                    img.toStdString() + "'" + (audio ? " --audio" : "") + " > '" + out + "'";
            EXPECT_EQ(QxTest::Shell(cmd), 0) << cmd;
            QFile f(QString::fromStdString(out));
            f.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(f.readAll()).object();
        }

        QxTest::TempInstance inst;
        std::unique_ptr<CEnvObj> env;
        CShmSystem::stDef_Info *sys = nullptr;
        uint64_t now = kT0;
        uint64_t frameNo = 0;
    };
}
