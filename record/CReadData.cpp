/*
 * Fetches GOPs from image files by GOP number. The number picks an index table entry for offset
 * and size, while the record passed beside it names the image file and gives the codec. The image
 * stays open between calls and is reopened only when the record's name changes; its file header is
 * kept to supply a group's format values. The table must be set first, since without it the
 * fetches give null or false. Callers must pass the record that belongs to the GOP, as nothing
 * here checks the pair.
 */
#include "record/CReadData.h"

#include "record/CRecordFile.h"
#include "record/CRecordLock.h"

#include "base/CSFunc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
    constexpr size_t kNameField = sizeof(nsRecord::stDef_ProfileData::szName);

    QByteArray NameOf(const nsRecord::stDef_ProfileData *rec)
    {
        // The name may fill the field with no ending zero, so the search for its end is bounded by
        // the field.
        return QByteArray(rec->szName, static_cast<qsizetype>(strnlen(rec->szName, kNameField)));
    }

    uint32_t CodecOf(const nsRecord::stDef_ProfileData *rec)
    {
        uint32_t n;
        std::memcpy(&n, rec->szCodec, sizeof(n));
        return n;
    }

    void ZeroBuf(char *pl_pBuf, int vl_nSize)
    {
        if (pl_pBuf && vl_nSize > 0)
            std::memset(pl_pBuf, 0, static_cast<size_t>(vl_nSize));
    }
}

CReadData::CReadData()
{
    std::memset(&vm_stHeader, 0, sizeof(vm_stHeader));
}

CReadData::~CReadData()
{
    vm_pIdxTable = nullptr;
    m_S_CloseFile();
}

void CReadData::m_S_SetIndextable(CPrepareData::stDef_IdxTable *pl_pTable)
{
    vm_pIdxTable = pl_pTable;
}

void CReadData::m_S_CloseFile()
{
    vm_fileImg.m_S_Close();
    vm_sOpenName.clear();
    std::memset(&vm_stHeader, 0, sizeof(vm_stHeader));
}

bool CReadData::m_F_b_OpenFile(const nsRecord::stDef_ProfileData *pl_pRecord)
{
    const QByteArray sName = NameOf(pl_pRecord);
    // The name alone decides reuse, so GOPs of one file read one after another cost one open.
    if (vm_fileImg.m_F_b_IsOpen() && !vm_sOpenName.isEmpty() && vm_sOpenName == sName)
        return true;
    // Closing first means a failed open leaves no name and a zero header, so the next call tries
    // again.
    m_S_CloseFile();
    if (sName.isEmpty() || !CRecordLock::s_F_n_OpenReader(vm_fileImg, QString::fromUtf8(sName)))
    {
        CSFunc::s_S_Debug("%s open err, %s_%s_%d", sName.constData(), __FILE__, __func__, __LINE__);
        return false;
    }
    vm_sOpenName = sName;
    // A file too short for its header keeps a zero header; its GOPs read short.
    if (CRecordFile::s_F_n_ReadFileHeader(vm_fileImg, vm_stHeader) < 0)
        std::memset(&vm_stHeader, 0, sizeof(vm_stHeader));
    return true;
}

void CReadData::m_S_NextOf(uint32_t vl_nGop, int64_t &vl_nNext, bool &vl_bLast) const
{
    // Both callers have checked vl_nGop against nCount, so adding one cannot wrap. In a table of
    // 3, GOP 1 gets the time of GOP 2, and GOP 2 gets -1 with the last flag.
    if (vl_nGop + 1 < vm_pIdxTable->nCount)
    {
        // A time from the index file: kept within the signed range the group works in.
        vl_nNext = static_cast<int64_t>(std::min<uint64_t>((*vm_pIdxTable)[vl_nGop + 1].nTime, INT64_MAX));
        vl_bLast = false;
    }
    else
    {
        vl_nNext = -1;
        vl_bLast = true;
    }
}

CGroup *CReadData::m_F_p_GetGroup(const nsRecord::stDef_ProfileData *pl_pRecord, uint32_t vl_nGop)
{
    if (!vm_pIdxTable || !pl_pRecord || vl_nGop >= vm_pIdxTable->nCount)
        return nullptr;
    const CPrepareData::stDef_IdxEntry &e = (*vm_pIdxTable)[vl_nGop];
    // Refused before a file is opened or memory is asked for.
    if (e.nSize > CPrepareData::vs_nMaxGopSize)
    {
        CSFunc::s_S_Debug("GOP %u of %u bytes refused, %s_%s_%d", vl_nGop, e.nSize, __FILE__, __func__, __LINE__);
        return nullptr;
    }
    if (!m_F_b_OpenFile(pl_pRecord))
        return nullptr;

    int64_t nNext;
    bool bLast;
    m_S_NextOf(vl_nGop, nNext, bLast);

    // Only what the file holds is read; a GOP that passes its end comes back short.
    const uint64_t nLen = vm_fileImg.m_F_n_GetLength();
    // With offset 900, size 300 and a file of 1000 bytes this gives 100; at or past the end it
    // gives 0 and no memory is prepared.
    const uint64_t nWant = e.nOffset < nLen ? std::min<uint64_t>(e.nSize, nLen - e.nOffset) : 0;
    auto *pGroup = new CGroup;
    uint32_t nRead = 0;
    char *pBuf = nWant ? pGroup->m_F_p_PrepareMemory(nWant) : nullptr;
    if (pBuf && vm_fileImg.m_F_n_Seek(e.nOffset, 0) == e.nOffset)
    {
        nRead = vm_fileImg.m_F_n_Read(pBuf, static_cast<uint32_t>(nWant));
        // The closed-file marker is not a byte count and must not reach the group as one.
        if (nRead == CFileRW::vs_nClosed32)
            nRead = 0;
    }
    // The format values come from the header that m_F_b_OpenFile loaded, so the open must come
    // before this call. An unreadable GOP still gives a group, with size 0, so null means refused
    // or not opened.
    pGroup->m_S_SetGroup(pBuf, static_cast<int>(nRead), vl_nGop, CodecOf(pl_pRecord), nNext, bLast,
                         vm_stHeader.nWidthOrBitRate, vm_stHeader.nHeightOrRate, vm_stHeader.nDepthOrChannels);
    if (nRead == 0)
        CSFunc::s_S_Debug("pl_buf=%x_vl_nSize=%d_nGOPSize=%d , %s_%s_%d",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(pBuf)), static_cast<int>(nRead),
                          static_cast<int>(e.nSize), __FILE__, __func__, __LINE__);
    return pGroup;
}

CGroup *CReadData::m_F_p_GetGroupNoData(const nsRecord::stDef_ProfileData *pl_pRecord, uint32_t vl_nGop,
                                        uint16_t vl_nParam1, uint16_t vl_nParam2, uint16_t vl_nParam3)
{
    if (!vm_pIdxTable || !pl_pRecord || vl_nGop >= vm_pIdxTable->nCount)
        return nullptr;
    int64_t nNext;
    bool bLast;
    m_S_NextOf(vl_nGop, nNext, bLast);
    auto *pGroup = new CGroup;
    pGroup->m_S_SetGroup(nullptr, 0, vl_nGop, CodecOf(pl_pRecord), nNext, bLast, vl_nParam1, vl_nParam2, vl_nParam3);
    return pGroup;
}

bool CReadData::m_F_b_GetGroup(const nsRecord::stDef_ProfileData *pl_pRecord, uint32_t vl_nGop, char *pl_pBuf,
                               int vl_nSize, uint32_t *pl_pRead)
{
    if (pl_pRead)
        *pl_pRead = 0;
    if (!vm_pIdxTable || !pl_pRecord || !pl_pBuf || vl_nSize <= 0 || vl_nGop >= vm_pIdxTable->nCount ||
        (*vm_pIdxTable)[vl_nGop].nSize > static_cast<uint32_t>(vl_nSize) ||
        (*vm_pIdxTable)[vl_nGop].nSize > CPrepareData::vs_nMaxGopSize)
    {
        ZeroBuf(pl_pBuf, vl_nSize);
        return false;
    }
    if (!m_F_b_OpenFile(pl_pRecord))
    {
        ZeroBuf(pl_pBuf, vl_nSize);
        return false;
    }
    const uint32_t nOffset = (*vm_pIdxTable)[vl_nGop].nOffset;
    uint32_t nRead = 0;
    // The request is for vl_nSize bytes, not the entry's size, so the buffer length decides what
    // counts as a short read.
    if (vm_fileImg.m_F_n_Seek(nOffset, 0) == nOffset)
        nRead = vm_fileImg.m_F_n_Read(pl_pBuf, static_cast<uint32_t>(vl_nSize));
    if (nRead == CFileRW::vs_nClosed32)
        nRead = 0;
    if (pl_pRead)
        *pl_pRead = nRead;
    if (nRead < static_cast<uint32_t>(vl_nSize))
    {
        // No stale bytes behind a short read.
        ZeroBuf(pl_pBuf + nRead, vl_nSize - static_cast<int>(nRead));
        CSFunc::s_S_Debug("%s read err, %s_%s_%d", vm_sOpenName.constData(), __FILE__, __func__, __LINE__);
    }
    return true;
}
