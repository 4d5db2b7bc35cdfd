// The pre-record files of CRecFileRW: pairs recorded in the event modes before any event,
// registered when an event's pre-record window reaches into them, else moved into the
// disk's "del" folder for the recycle service.

#include "record/writer/CRecFileRW.h"

#include "record/CRecordFile.h"

#include "base/CSFunc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace
{
    constexpr uint32_t kEntry = sizeof(nsRecord::stDef_GopEntry_V0);
    constexpr uint32_t kHeaderSize = sizeof(nsRecord::stDef_FileHeader);
    // At 12 bytes an entry, one read takes at most 49152 bytes.
    constexpr uint32_t kEntriesPerRead = 4096;

    // Walks the whole entries of an index file from byte 12 (never past its length), handing
    // each to the callback until it returns false.
    template <typename Fn>
    void ForEachEntry(CFileRW &dat, Fn fn)
    {
        const uint64_t nLen = dat.m_F_n_GetLength();
        // Entry 0 is the movable start of the pair, not a GOP of its own, so the walk skips it. A
        // cut entry at the end is ignored: a length of 40 gives the entries at 12 and 24 and
        // leaves the last 4 bytes. The file position is left wherever the walk stopped.
        uint64_t nPos = kEntry;
        std::vector<nsRecord::stDef_GopEntry_V0> buf;
        while (nPos + kEntry <= nLen)
        {
            const uint64_t nCount = std::min<uint64_t>((nLen - nPos) / kEntry, kEntriesPerRead);
            buf.resize(nCount);
            if (dat.m_F_n_Seek(static_cast<int64_t>(nPos), 0) != nPos)
                return;
            const uint32_t nGot = dat.m_F_n_Read(buf.data(), static_cast<uint32_t>(nCount * kEntry));
            if (nGot == CFileRW::vs_nClosed32 || nGot < kEntry)
                return;
            for (uint32_t i = 0; i < nGot / kEntry; ++i)
                if (!fn(buf[i]))
                    return;
            // Advances by whole entries only: a read of 30 bytes moves on by 24, and the entry it
            // cut is read again.
            nPos += nGot / kEntry * kEntry;
        }
    }

    uint64_t Minus(uint64_t a, uint64_t b)
    {
        // The times are unsigned, so 500 minus 800 has to stop at 0 instead of wrapping to a huge
        // time.
        return a > b ? a - b : 0;
    }

    // Moves a file; across file systems a copy, then the source is removed.
    bool MoveFile(const QString &vl_sFrom, const QString &vl_sTo)
    {
        // A missing source counts as moved, so a pair with only one file left causes no
        // diagnostic.
        if (!QFileInfo::exists(vl_sFrom))
            return true;
        // QFile::rename refuses an existing target, so an older file of that name has to go first.
        if (QFileInfo::exists(vl_sTo))
            QFile::remove(vl_sTo);
        return QFile::rename(vl_sFrom, vl_sTo);
    }
}

uint64_t CRecFileRW::m_F_n_WindowStart() const
{
    // Without an event the window is counted back from the current time and moves on with the
    // clock, which lets waiting entries grow too old. An event at 100000 with a pre-record time of
    // 5000 gives 95000; a negative pre-record time counts as 0.
    const uint64_t nEvent = pm_stRecInfo->nEventTime ? pm_stRecInfo->nEventTime : pm_stRecInfo->m_F_n_Now();
    return Minus(nEvent, static_cast<uint64_t>(std::max(pm_stRecInfo->nPreRecTime, 0)));
}

void CRecFileRW::m_S_SetPreEventStart(uint64_t vl_nStart)
{
    if (!vm_fileDat.m_F_b_IsOpen() || !vm_pPreRec)
        return;
    if (vm_stSavedStart.nTime < vl_nStart)
    {
        // Only entries of GOPs already in the image file can be the visible start.
        const uint64_t nImgLen = vm_fileImg.m_F_n_GetLength();
        // Each earlier entry replaces the one before, so the last key frame before vl_nStart
        // remains: with GOPs at 1000, 3000 and 5000 and a start of 4500, the entry of 3000 is
        // kept. With no match the saved start stays as it was.
        ForEachEntry(vm_fileDat, [&](const nsRecord::stDef_GopEntry_V0 &e) {
            if (e.nTime >= vl_nStart || e.nOffset < kHeaderSize || e.nOffset >= nImgLen)
                return false;
            vm_stSavedStart = e;
            return true;
        });
        vm_fileDat.m_F_n_Seek(0, 0);
        vm_fileDat.m_S_Write(&vm_stSavedStart, kEntry);
        // Back to the end, because the pair is still open and its next index entry must not
        // overwrite the GOP entries.
        vm_fileDat.m_F_n_SeekToEnd();
        if (vm_fileDat.m_F_n_GetError())
            m_S_Diag(emDef_DiagOther, "%s pre-event start not written to %s", vm_sRingName.constData(),
                     vm_fileDat.m_F_s_GetFilePath().toUtf8().constData());
    }
    // Set even when the saved start needed no move; m_S_CutAndRegister leaves the index of an
    // entry with this mark alone.
    vm_pPreRec->bCut = true;
}

void CRecFileRW::m_S_Discard(const stDef_PreRecFile *pl_pEntry)
{
    const QString sFolder = QFileInfo(pl_pEntry->sDelPath).path();
    QDir().mkpath(sFolder);
    // The two files move independently: a failure is logged and the other file is still tried.
    for (const char *ext : {".img", ".dat"})
    {
        if (!MoveFile(pl_pEntry->sRecordPath + ext, pl_pEntry->sDelPath + ext))
            CSFunc::s_S_Debug("%s pre-record file %s%s not moved to %s", vm_sRingName.constData(),
                              pl_pEntry->sRecordPath.toUtf8().constData(), ext, sFolder.toUtf8().constData());
    }
}

void CRecFileRW::m_S_CutAndRegister(stDef_PreRecFile *pl_pEntry, uint64_t vl_nStart)
{
    if (!pl_pEntry->bCut)
    {
        CFileRW dat;
        const QString sDat = pl_pEntry->sRecordPath + ".dat";
        if (!dat.m_F_n_Open(sDat, CFileRW::emDef_ReadWrite, false))
        {
            m_S_Diag(emDef_DiagOther, "%s pre-record index %s cannot be opened, pair moved to del",
                     vm_sRingName.constData(), sDat.toUtf8().constData());
            m_S_Discard(pl_pEntry);
            return;
        }
        bool bFound = false;
        nsRecord::stDef_GopEntry_V0 start{0, 0};
        // Unlike the walk over the open pair, this one reads to the end: an entry whose offset
        // lies outside the image is passed over, and the last one that fits wins. Without a match
        // entry 0 stays untouched.
        ForEachEntry(dat, [&](const nsRecord::stDef_GopEntry_V0 &e) {
            if (e.nTime < vl_nStart && e.nOffset >= kHeaderSize && e.nOffset < pl_pEntry->nFileSize)
            {
                start = e;
                bFound = true;
            }
            return true;
        });
        if (bFound)
        {
            dat.m_F_n_Seek(0, 0);
            dat.m_S_Write(&start, kEntry);
        }
        dat.m_S_Close();
        pl_pEntry->bCut = true;
    }
    m_F_b_UpdateRecord(pl_pEntry->sRecordPath + ".img", &pl_pEntry->stHeader, pl_pEntry->nFileSize);
}

void CRecFileRW::m_S_ReleaseHead()
{
    delete static_cast<stDef_PreRecFile *>(vm_lstPreRec.m_F_p_RemoveHead());
}

bool CRecFileRW::m_F_b_SettleEntry(stDef_PreRecFile *pl_pEntry)
{
    // True tells the caller to release the entry, false that it must stay at the head. Outside the
    // event modes, and for an entry with an event of its own, no window is needed; only a pair
    // without an event loses its files to the del folder.
    const int nMode = pm_stRecInfo->nRecMode;
    if (nMode <= 1)
    {
        if (pl_pEntry->nEventTime == 0)
            m_S_Discard(pl_pEntry);
        return true;
    }
    if (pl_pEntry->nEventTime != 0)
        return true;
    const uint64_t nW = m_F_n_WindowStart();
    if (pl_pEntry->stHeader.nLastTime < nW)
    {
        m_S_Discard(pl_pEntry);
        return true;
    }
    // With a window start of 95000, a pair from 90000 to 97000 goes on to be cut, while one from
    // 96000 to 99000 stays; m_S_FlushPreRecList is what registers a pair lying wholly inside the
    // window.
    if (pm_stRecInfo->nEventTime == 0 || pl_pEntry->stHeader.nFirstTime >= nW)
        return false;
    if (m_F_b_OpenPairRegistered())
        return false; // registered when the open pair has closed
    m_S_CutAndRegister(pl_pEntry, nW);
    return true;
}

void CRecFileRW::m_S_CheckPreRecList()
{
    vm_nNextListCheck = static_cast<int64_t>(pm_stRecInfo->m_F_n_Now() / 1000) + 2;
    while (vm_lstPreRec.m_F_n_GetCount() > 0 && !vm_lstPreRec.m_F_p_GetHead())
        vm_lstPreRec.m_F_p_RemoveHead();
    auto *p = static_cast<stDef_PreRecFile *>(vm_lstPreRec.m_F_p_GetHead());
    // Only the head is looked at, so an entry that stays holds back the newer ones behind it until
    // a later check.
    if (p && m_F_b_SettleEntry(p))
        m_S_ReleaseHead();
}

void CRecFileRW::m_S_FlushPreRecList()
{
    // Empty list slots count towards the limit too, so one call does a bounded amount of file
    // work.
    for (int i = 0; i < vs_nFlushMax && vm_lstPreRec.m_F_n_GetCount() > 0; ++i)
    {
        auto *p = static_cast<stDef_PreRecFile *>(vm_lstPreRec.m_F_p_GetHead());
        if (!p)
        {
            vm_lstPreRec.m_F_p_RemoveHead();
            continue;
        }
        if (pm_stRecInfo->nRecMode <= 1 || p->nEventTime != 0)
        {
            if (!m_F_b_SettleEntry(p))
                return;
            m_S_ReleaseHead();
            continue;
        }
        const uint64_t nW = m_F_n_WindowStart();
        // Here only the last time decides: with a window start of 95000, a pair ending at 94000 is
        // discarded, one ending at 95000 stops the loop, and one ending at 97000 is registered if
        // an event is set and the open pair has no registration yet. Stopping, rather than
        // skipping, keeps the list in order.
        if (p->stHeader.nLastTime < nW)
            m_S_Discard(p);
        else if (pm_stRecInfo->nEventTime == 0 || p->stHeader.nLastTime == nW || m_F_b_OpenPairRegistered())
            return;
        else
            m_S_CutAndRegister(p, nW);
        m_S_ReleaseHead();
    }
}
