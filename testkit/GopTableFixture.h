#pragma once

// Recordings for the GOP table and reader tests, written with the record-format code:
// image file (header and frames), GOP index file in either version, and the channel index
// record registered the way the recording service does it.

#include "record/CRecordFile.h"
#include "record/CRecordLock.h"
#include "record/CRecordProfile.h"

#include "base/CFileRW.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace GopFix
{
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kT = 19700ULL * kDay + 3600000ULL; // 2023-12-09 01:00 UTC
    constexpr uint32_t kCh = 7;

    struct Gop
    {
        uint64_t t;
        int frames = 3;          // a key frame, then frames 40 ms apart
        uint32_t payload = 100;  // bytes per frame
    };

    // GOPs every vl_nStep ms from vl_nStart.
    inline std::vector<Gop> Gops(uint64_t vl_nStart, int vl_nCount, uint64_t vl_nStep = 1000, int vl_nFrames = 3)
    {
        std::vector<Gop> v;
        for (int i = 0; i < vl_nCount; ++i)
            v.push_back({vl_nStart + uint64_t(i) * vl_nStep, vl_nFrames, 100});
        return v;
    }

    struct Recording
    {
        Recording(const QString &vl_sRoot, std::vector<Gop> vl_gops) : root(vl_sRoot), gops(std::move(vl_gops)) {}
        QString root;              // record path
        std::vector<Gop> gops;
        int version = 0;           // GOP index file version
        int visibleFrom = 0;       // entry 0 repeats this GOP's entry
        std::set<int> notCopied;   // version 1: entries with offset 0
        bool audio = false;
        bool imgBlock = false;     // image starts with a "RecordImg" block
        int unregisteredTail = 0;  // GOPs written after the newest registration
        uint32_t ch = kCh;         // channel
        // Payload of frame f of GOP g; none: Gop::payload bytes of one value.
        std::function<std::vector<BYTE>(size_t g, int f)> payloadOf;
    };

    struct Written
    {
        QString img, dat;
        std::vector<uint32_t> offset, size; // per GOP, as written
        uint64_t fileLen = 0;
        uint32_t registered = 0;
    };

    inline Written Write(const Recording &s)
    {
        Written w;
        const uint32_t kCh = s.ch;
        const QString sFolder = CRecordFile::s_F_s_RecordFolder(s.root, s.gops.front().t, kCh);
        QDir().mkpath(sFolder);
        const QString sBase = sFolder + "/" + CRecordFile::s_F_s_FileBaseName(s.audio ? "A" : "V", kCh, s.gops.front().t);
        w.img = sBase + ".img";
        w.dat = sBase + ".dat";

        nsRecord::stDef_FileHeader h;
        if (s.audio)
            CRecordFile::s_S_InitFileHeader_A(h, "Cam", kCh, 1, "G726-32");
        else
            CRecordFile::s_S_InitFileHeader_V(h, "Cam", kCh, 1, 1280, 720, "H264");
        h.nFirstTime = s.gops.front().t;
        const Gop &last = s.gops.back();
        h.nLastTime = last.t + uint64_t(last.frames - 1) * 40;

        CFileRW img;
        CRecordLock::s_F_n_CreatePairFile(img, w.img);
        if (s.imgBlock)
        {
            CRecordFile::s_F_b_WriteFileInfo(img, nsRecord::vs_szKindImg);
            img.m_S_Write(&h, sizeof(h));
        }
        else
            CRecordFile::s_F_b_WriteFileHeader(img, h);
        uint32_t nPrevKey = 0;
        for (size_t g = 0; g < s.gops.size(); ++g)
        {
            const uint32_t nOff = static_cast<uint32_t>(img.m_F_n_GetCurPos());
            w.offset.push_back(nOff);
            for (int f = 0; f < s.gops[g].frames; ++f)
            {
                BYTE fh[nsRecord::vs_nFrameHeaderSize] = {};
                std::vector<BYTE> payload = s.payloadOf ? s.payloadOf(g, f) : std::vector<BYTE>(s.gops[g].payload, BYTE(g * 16 + f));
                const uint32_t n = uint32_t(payload.size());
                const uint64_t t = s.gops[g].t + uint64_t(f) * 40;
                std::memcpy(fh, &n, 4);
                std::memcpy(fh + 8, &t, 8);
                fh[16] = f == 0 ? nsRecord::vs_nKeyFrameFlag : 0;
                CRecordFile::s_S_SetFrameFields(fh, f == 0 ? nPrevKey : nOff, 1, true);
                CRecordFile::s_F_b_WriteFrame(img, fh, payload.data(), n);
            }
            nPrevKey = nOff;
            w.size.push_back(static_cast<uint32_t>(img.m_F_n_GetCurPos()) - nOff);
        }
        w.fileLen = img.m_F_n_GetLength();
        img.m_S_Close();

        CFileRW dat;
        CRecordLock::s_F_n_CreatePairFile(dat, w.dat);
        const int v = s.visibleFrom;
        if (s.version == 1)
        {
            CRecordFile::s_F_b_WriteFileInfo(dat, nsRecord::vs_szKindDat);
            CRecordFile::s_F_b_WriteGopEntry_V1(dat, s.gops[v].t, w.offset[v], w.size[v]);
            for (size_t g = 0; g < s.gops.size(); ++g)
                CRecordFile::s_F_b_WriteGopEntry_V1(dat, s.gops[g].t, s.notCopied.count(int(g)) ? 0 : w.offset[g],
                                                    w.size[g]);
        }
        else
        {
            CRecordFile::s_F_b_WriteGopEntry(dat, w.offset[v], s.gops[v].t);
            for (size_t g = 0; g < s.gops.size(); ++g)
                CRecordFile::s_F_b_WriteGopEntry(dat, w.offset[g], s.gops[g].t);
        }
        dat.m_S_Close();

        // Registered as the live writer last did: at the key frame of the first GOP not yet
        // registered, or with the final size.
        w.registered = s.unregisteredTail ? w.offset[s.gops.size() - size_t(s.unregisteredTail)]
                                          : static_cast<uint32_t>(w.fileLen);
        if (s.audio)
            CRecordProfile_A().m_F_b_UpdateRecord(w.img, &h, static_cast<int>(w.registered), 0);
        else
            CRecordProfile_V().m_F_b_UpdateRecord(w.img, &h, static_cast<int>(w.registered), 0);
        return w;
    }

    // A query over the whole test day for all record modes.
    template <typename Init>
    Init Query(const QStringList *pl_pPaths, uint64_t vl_nStart = kT - 3600000ULL, uint64_t vl_nEnd = kT + 7200000ULL)
    {
        Init init{};
        init.nStartTime = vl_nStart;
        init.nEndTime = vl_nEnd;
        std::memset(init.bRecMode, 1, sizeof(init.bRecMode));
        init.nChannel = kCh;
        init.nStream = 0;
        init.pRecordPath = pl_pPaths;
        return init;
    }
}
