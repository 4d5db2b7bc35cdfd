#pragma once

#include "browser/remoteplayback/CRecordProfile.h"

#include "record/stDef_RecordFile.h"

#include "base/CMemManage.h"

#include <QStringList>

#include <cstdint>

namespace nsRemotePlayback
{
// The two flat tables of one track after a record query: the profile table (u32 count, then
// the index records of every file with a usable GOP index, in time order) and the GOP index
// table (u32 count, then one 18-byte entry per GOP: time, offset in its image file, file
// number in the profile table, size). Each is one block, sized once before it is filled.
class CPrepareData
{
public:
#pragma pack(push, 1)
    struct stDef_IdxEntry
    {
        uint64_t nTime;
        uint32_t nOffset;
        uint16_t nFileNo;
        uint32_t nSize;
    };
#pragma pack(pop)
    static_assert(sizeof(stDef_IdxEntry) == 18);
    static constexpr uint32_t vs_nIdxEntrySize = 18;
    // A GOP index file larger than this is read up to it.
    static constexpr uint64_t vs_nMaxDatFile = 64ull << 20;
    // GOPs one table holds at most (weeks of one-second GOPs); the GOP index files' counts
    // are not trusted to size memory beyond it.
    static constexpr uint32_t vs_nMaxGops = 1u << 22;

    explicit CPrepareData(uint32_t vl_nRecSize) : vm_nRecSize(vl_nRecSize) {}
    virtual ~CPrepareData() = default;
    CPrepareData(const CPrepareData &) = delete;
    CPrepareData &operator=(const CPrepareData &) = delete;

    virtual void m_S_RemoveBuf();
    virtual void m_S_PrepareProfile(const CRecordProfile::RecordList &vl_lstRec);
    virtual void m_S_PrepareProfile(const QStringList &vl_lstFiles, const CRecordProfile::RecordList &vl_lstRec);
    virtual void m_S_PrepareIndex();

    // u32 count, then the records; null while none is built.
    const BYTE *m_F_p_GetProfileTable() const { return vm_pProfile; }
    // u32 count, then 18-byte entries; null while none is built.
    const BYTE *m_F_p_GetIndexTable() const { return vm_pIndex; }
    uint32_t m_F_n_GetGopTotal() const { return vm_nGopTotal; }
    uint32_t m_F_n_RecordSize() const { return vm_nRecSize; }
    uint32_t m_F_n_ProfileCount() const;
    const BYTE *m_F_p_Profile(uint32_t vl_nIndex) const;
    uint32_t m_F_n_IndexCount() const;
    bool m_F_b_IndexEntry(uint32_t vl_nIndex, stDef_IdxEntry &vl_entry) const;

    // Header and length of an image file, past a valid "RecordImg" block.
    static bool m_F_b_ReadImgFileHeader(const char *pl_szPath, nsRecord::stDef_FileHeader *pl_pHeader,
                                        uint64_t *pl_pSize);
    // Entry count of a GOP index file (0 when unusable); the entries into the buffer when
    // one is given, the first 16 bytes into pl_pInfo, the version (0 or 1) into pl_pVersion.
    static uint32_t m_F_n_ReadDat(const char *pl_szPath, CMemManage *pl_pBuf, nsRecord::stDef_FileInfo *pl_pInfo,
                                  int *pl_pVersion = nullptr);
    // Adds the GOPs of one GOP index file to a table of the given capacity.
    static void m_S_UpdateToIndexTable(BYTE *pl_pTable, uint32_t vl_nCapacity, const BYTE *pl_pEntries,
                                       uint32_t vl_nCount, int vl_nVersion, uint64_t vl_nImageSize,
                                       uint16_t vl_nFileNo);

protected:
    void m_S_PrepareProfile(const CRecordProfile::RecordList &vl_lstRec, CMemManage &vl_mem, uint32_t &vl_nGops);
    void m_S_PrepareProfile(const QStringList &vl_lstFiles, CMemManage &vl_mem, uint32_t &vl_nGops);
    // The record of an image file, as the track's appending fills it.
    virtual void m_S_FillFromHeader(BYTE *pl_pRec, const nsRecord::stDef_FileHeader &vl_h) const = 0;

    uint32_t vm_nRecSize;
    CMemManage vm_memProfile;
    CMemManage vm_memIndex;
    BYTE *vm_pIndex = nullptr;
    uint32_t vm_nGopTotal = 0;
    BYTE *vm_pProfile = nullptr;
};

class CPrepareData_V : public CPrepareData
{
public:
    CPrepareData_V() : CPrepareData(nsIdx::vs_nSizeV) {}

protected:
    void m_S_FillFromHeader(BYTE *pl_pRec, const nsRecord::stDef_FileHeader &vl_h) const override;
};

class CPrepareData_A : public CPrepareData
{
public:
    CPrepareData_A() : CPrepareData(nsIdx::vs_nSizeA) {}

protected:
    void m_S_FillFromHeader(BYTE *pl_pRec, const nsRecord::stDef_FileHeader &vl_h) const override;
};

class CPrepareData_T : public CPrepareData
{
public:
    CPrepareData_T() : CPrepareData(nsIdx::vs_nSizeT) {}

protected:
    void m_S_FillFromHeader(BYTE *pl_pRec, const nsRecord::stDef_FileHeader &vl_h) const override;
};
}
