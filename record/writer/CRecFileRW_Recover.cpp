// The pair a killed writer left behind: found again at the writer's start, cut at its last
// whole frame, completed in its GOP index file and registered to its end, so that nothing
// that reached the disk stays unreadable and the writer knows where the ring must resume.
#include "record/writer/CRecFileRW.h"

#include "record/CRecordFile.h"
#include "record/CRecordLock.h"
#include "record/CRecordProfile.h"

#include "global/shm/RecordFrameHeader.h"
#include "base/CSFunc.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

#include <cerrno>

#include <unistd.h>

namespace
{
    constexpr uint32_t kHeaderSize = sizeof(nsRecord::stDef_FileHeader);
    constexpr uint32_t kEntrySize = sizeof(nsRecord::stDef_GopEntry_V0);
    // The newest day folders of a disk looked at: a pair may begin before UTC midnight.
    constexpr int kDaysLooked = 2;

    QString DiskPath(const stDef_DiskInfo &d)
    {
        char16_t buf[260];
        std::memcpy(buf, d.szPath, sizeof(buf));
        size_t n = 0;
        while (n < 260 && buf[n])
            ++n;
        return QString::fromUtf16(buf, static_cast<qsizetype>(n));
    }

    bool IsDayName(const QString &s)
    {
        if (s.size() != 11 || !s.endsWith(QLatin1String("UTC")))
            return false;
        for (int i = 0; i < 8; ++i)
            if (!s[i].isDigit())
                return false;
        return true;
    }

    // The start time in the name "<prefix>CH%03d<ms>.img"; 0 when the name is another one.
    uint64_t StartOfName(const QString &vl_sName, const QString &vl_sStem)
    {
        if (!vl_sName.startsWith(vl_sStem) || !vl_sName.endsWith(QLatin1String(".img")))
            return 0;
        bool ok = false;
        const uint64_t t = vl_sName.mid(vl_sStem.size(), vl_sName.size() - vl_sStem.size() - 4).toULongLong(&ok);
        return ok ? t : 0;
    }

    bool TruncateTo(CFileRW &f, uint64_t n)
    {
        int r;
        do
            r = ::ftruncate(f.m_F_h_GetFileHandle(), static_cast<off_t>(n));
        while (r != 0 && errno == EINTR);
        return r == 0;
    }

    struct Frames
    {
        uint64_t nEnd = 0;    // end of the last whole frame
        uint64_t nLastTm = 0; // its time; 0 when no whole frame was found
        std::vector<nsRecord::stDef_GopEntry_V0> keys;
    };

    // The whole frames from vl_nFrom on (a frame boundary): every frame counts as a key frame
    // in an audio file.
    Frames WalkFrames(CFileRW &vl_img, uint64_t vl_nFrom, uint64_t vl_nLen, bool vl_bAudio)
    {
        Frames out;
        out.nEnd = vl_nFrom;
        uint64_t pos = vl_nFrom;
        while (pos + nsRecord::vs_nFrameHeaderSize <= vl_nLen)
        {
            nsRecord::stDef_FrameHeader fh;
            if (vl_img.m_F_n_Seek(static_cast<int64_t>(pos), 0) != pos ||
                vl_img.m_F_n_Read(&fh, sizeof(fh)) != sizeof(fh))
                break;
            const uint64_t end = pos + nsRecord::vs_nFrameHeaderSize + fh.nSize;
            if (end > vl_nLen || end > 0xFFFFFFFFULL || fh.nTm == 0)
                break;
            if (vl_bAudio || (fh.byFlag & nsRecord::vs_nKeyFrameFlag))
                out.keys.push_back({static_cast<uint32_t>(pos), fh.nTm});
            out.nEnd = end;
            out.nLastTm = fh.nTm;
            pos = end;
        }
        return out;
    }
}

void CRecFileRW::m_S_RecoverOnce()
{
    if (vm_bRecovered || !pm_stRecInfo->pstSystemInfo || pm_stRecInfo->nRecMode == 0)
        return;
    vm_bRecovered = true;
    const uint64_t t = m_F_n_RecoverLastPair();
    if (vm_bResume)
        vm_nResumeTm = t;
}

uint64_t CRecFileRW::m_F_n_RecoverLastPair()
{
    const CShmSystem::stDef_Info *pSys = pm_stRecInfo->pstSystemInfo;
    if (!pSys || vm_sPrefix.isEmpty())
        return 0;
    const bool bAudio = vm_sPrefix == QLatin1String("A");
    const QString sChannel = CRecordFile::s_F_s_ChannelFolderName(pm_stRecInfo->nDevIndex);
    const QString sStem = vm_sPrefix + sChannel;

    // The newest pair of the stream over the newest day folders of every disk.
    QString sImg;
    uint64_t nStart = 0;
    for (int d = 0; d < vs_nDiskSlots; ++d)
    {
        const QString sDisk = DiskPath(pSys->disk[d]);
        if (sDisk.isEmpty())
            continue;
        QStringList days = QDir(sDisk).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        int nLooked = 0;
        for (const QString &day : days)
        {
            if (!IsDayName(day))
                continue;
            if (++nLooked > kDaysLooked)
                break;
            const QString sFolder = sDisk + "/" + day + "/" + sChannel;
            for (const QString &name : QDir(sFolder).entryList({sStem + "*.img"}, QDir::Files))
            {
                const uint64_t t = StartOfName(name, sStem);
                if (t > nStart)
                {
                    nStart = t;
                    sImg = sFolder + "/" + name;
                }
            }
        }
    }
    if (sImg.isEmpty() || CRecordLock::s_F_b_IsPairRecording(sImg))
        return 0;

    // Its record in the channel index, when it was registered.
    const QString sFolder = sImg.left(sImg.lastIndexOf('/'));
    const QString sName = sImg.mid(sFolder.size() + 1);
    const QString sIndex = sFolder + "/" + CRecordFile::s_F_s_IndexFileName(bAudio, vm_nStream);
    const uint32_t nRecSize = bAudio ? nsRecord::vs_nProfileSize_A : nsRecord::vs_nProfileSize_V;
    nsRecord::stDef_ProfileData rec{};
    int64_t nRecPos = -1;
    {
        CFileRW idx;
        if (CRecordLock::s_F_n_OpenReader(idx, sIndex))
        {
            const QByteArray name = sName.toUtf8();
            const uint64_t nLen = idx.m_F_n_GetLength();
            nsRecord::stDef_ProfileData r{};
            for (uint64_t pos = 0; pos + nRecSize <= nLen; pos += nRecSize)
            {
                if (idx.m_F_n_Read(&r, nRecSize) != nRecSize)
                    break;
                r.szName[sizeof(r.szName) - 1] = 0;
                if (name == r.szName)
                {
                    rec = r;
                    nRecPos = static_cast<int64_t>(pos);
                }
            }
        }
    }

    CFileRW img, dat;
    if (!img.m_F_n_Open(sImg, CFileRW::emDef_ReadWrite, false))
        return nRecPos >= 0 ? rec.nLastTime : 0;
    nsRecord::stDef_FileHeader header{};
    const uint64_t nLen = img.m_F_n_GetLength();
    if (nLen < kHeaderSize || CRecordFile::s_F_n_ReadFileHeader(img, header) != static_cast<int>(kHeaderSize) ||
        nLen > 0xFFFFFFFFULL)
        return nRecPos >= 0 ? rec.nLastTime : 0;
    // A pair kept back for a later event is not this writer's to register.
    if (nRecPos < 0 && header.nRecMode > 1)
        return 0;
    const uint64_t nFrom = nRecPos >= 0 && rec.nSize >= kHeaderSize ? rec.nSize : kHeaderSize;
    if (nRecPos >= 0 && nFrom >= nLen)
        return std::max<uint64_t>(rec.nLastTime, header.nLastTime); // closed and registered to its end

    const Frames f = WalkFrames(img, nFrom, nLen, bAudio);
    if (f.nLastTm == 0)
    {
        if (nRecPos >= 0)
            return rec.nLastTime;
        // Not one whole frame and never registered: nothing to keep.
        img.m_S_Close();
        QFile::remove(sImg);
        QFile::remove(CRecordFile::s_F_s_GopIndexPath(sImg));
        return 0;
    }

    // The image file ends at its last whole frame; the GOP index lists every key frame
    // below that end once, entry 0 first.
    if (f.nEnd < nLen)
        TruncateTo(img, f.nEnd);
    header.nLastTime = f.nLastTm;
    CRecordFile::s_F_b_WriteFileHeader(img, header);
    std::vector<nsRecord::stDef_GopEntry_V0> entries;
    if (dat.m_F_n_Open(CRecordFile::s_F_s_GopIndexPath(sImg), CFileRW::emDef_OpenOrCreate, false))
    {
        const uint64_t nDatLen = dat.m_F_n_GetLength();
        entries.resize(nDatLen / kEntrySize);
        dat.m_F_n_SeekToBegin();
        if (!entries.empty() &&
            dat.m_F_n_Read(entries.data(), uint32_t(entries.size() * kEntrySize)) != entries.size() * kEntrySize)
            entries.clear();
        while (entries.size() > 1 && entries.back().nOffset >= f.nEnd)
            entries.pop_back();
        for (const auto &k : f.keys)
            if (entries.size() < 2 || k.nOffset > entries.back().nOffset)
            {
                if (entries.empty())
                    entries.push_back(k); // the start entry
                entries.push_back(k);
            }
        TruncateTo(dat, 0);
        dat.m_F_n_SeekToBegin();
        for (const auto &e : entries)
            CRecordFile::s_F_b_WriteGopEntry(dat, e.nOffset, e.nTime);
        dat.m_S_Close();
    }
    img.m_S_Close();

    bool bOk = false;
    if (nRecPos >= 0)
    {
        CFileRW idx;
        rec.nLastTime = f.nLastTm;
        rec.nSize = static_cast<uint32_t>(f.nEnd);
        if (CRecordLock::s_F_n_OpenIndexWriter(idx, sIndex) &&
            idx.m_F_n_Seek(nRecPos, 0) == static_cast<uint64_t>(nRecPos))
        {
            idx.m_S_Write(&rec, nRecSize);
            bOk = idx.m_F_n_GetError() == 0;
        }
    }
    else if (bAudio)
        bOk = CRecordProfile_A().m_F_b_UpdateRecord(sImg, &header, static_cast<int>(f.nEnd), 0);
    else
        bOk = CRecordProfile_V().m_F_b_UpdateRecord(sImg, &header, static_cast<int>(f.nEnd), vm_nStream);
    CSFunc::s_S_Debug("%s the pair %s left open by an ended writer is registered to %llu bytes, last frame %llu%s",
                      vm_sRingName.isEmpty() ? vm_sPrefix.toUtf8().constData() : vm_sRingName.constData(),
                      sImg.toUtf8().constData(), static_cast<unsigned long long>(f.nEnd),
                      static_cast<unsigned long long>(f.nLastTm), bOk ? "" : " (registration refused)");
    return f.nLastTm;
}
