#pragma once

#include "record/CRecordProfile.h"
#include "record/stDef_RecordFile.h"

#include "base/CMemManage.h"
#include "base/CPtrListCS.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

// The two in-memory tables a reader needs for one channel and stream: the profile table
// (the channel index records of the files that hold a time range, in time order) and the
// GOP index table (one entry per GOP of those files, merged into one time line).
class CPrepareData
{
public:
    // A record query with the record paths to search.
    struct stDef_Init
    {
        uint64_t nStartTime;
        uint64_t nEndTime;
        BYTE bRecMode[nsRecord::vs_nRecModeCount];
        uint32_t nChannel;
        uint32_t nStream;
        const QStringList *pRecordPath;
    };

    struct stDef_IdxEntry
    {
        uint64_t nTime;   // key frame of the GOP
        uint32_t nOffset; // of the key frame in the image file
        uint16_t nFileNo; // place of the file's record in the profile table
        uint32_t nSize;   // GOP bytes, above 0
    };
    static_assert(sizeof(stDef_IdxEntry) == 24);

    // Entry count, then the entries.
    struct stDef_IdxTable
    {
        uint32_t nCount;
        uint32_t nReserved;
        stDef_IdxEntry *m_F_p_Entry() { return reinterpret_cast<stDef_IdxEntry *>(this + 1); }
        const stDef_IdxEntry *m_F_p_Entry() const { return reinterpret_cast<const stDef_IdxEntry *>(this + 1); }
        const stDef_IdxEntry &operator[](uint32_t i) const { return m_F_p_Entry()[i]; }
    };
    static_assert(sizeof(stDef_IdxTable) == 8);

    // A GOP above the largest GOP a ring holds cannot have been recorded.
    static constexpr uint32_t vs_nMaxGopSize = 13045312;
    // File numbers are 16-bit.
    static constexpr uint32_t vs_nMaxFiles = 0x10000;
    // Bounds the table's memory whatever the index files claim.
    static constexpr uint64_t vs_nMaxGops = 1ULL << 25;

    CPrepareData();
    virtual ~CPrepareData();
    CPrepareData(const CPrepareData &) = delete;
    CPrepareData &operator=(const CPrepareData &) = delete;

    // Builds both tables for a query; always 1.
    virtual int m_F_n_Init(stDef_Init vl_init) = 0;
    // Frees both tables.
    virtual void m_S_RemoveBuf() = 0;

protected:
    virtual void m_S_PrepareProfile(CPtrListCS &vl_lstRecord, CMemManage &vl_mem, int &vl_nGopCount) = 0;

public:
    virtual void m_S_PrepareProfile(CPtrListCS &vl_lstRecord) = 0;
    virtual void m_S_PrepareIndex() = 0;

    // How many leading entries of a GOP index (of the given version, without its info block)
    // can be trusted, by the record's period and the image file's length
    // (nsRecord::s_F_n_TrustedGopEntries).
    static int s_F_n_TrustedCount(const BYTE *pl_pEntries, int vl_nVersion, int vl_nCount,
                                  const nsRecord::stDef_ProfileData &vl_rec, uint64_t vl_nFileLen,
                                  bool vl_bOffsets = true);

    void m_S_Uninit();
    stDef_IdxTable *m_F_p_GetIndexTable() const { return vm_pIdxTable; }
    // The highest GOP number from vl_nFirst on whose time is not later than vl_nTime (an
    // exact time gives its GOP); -1 without a table or when vl_nFirst is out of range.
    int m_F_n_GetIdxByTm(uint64_t vl_nTime, uint32_t vl_nFirst) const;

protected:
    // Number of entries of one GOP index file; its data and its first 16 bytes when asked.
    int m_F_n_ReadDat(const QByteArray &vl_sPath, CMemManage *pl_pMem, nsRecord::stDef_FileInfo *pl_pInfo);
    bool m_F_b_ReadImgFileHeader(const QByteArray &vl_sPath, nsRecord::stDef_FileHeader *pl_pHeader,
                                 uint32_t *pl_pLength);
    // Appends a file's GOPs to the table. vl_nImgLen is the registered complete length;
    // vl_nFileLen the image file's real length, which no GOP may pass either.
    void m_S_UpdateToIndexTable(stDef_IdxTable *pl_pTable, const BYTE *pl_pEntries, int vl_nCount,
                                int vl_nVersion, uint32_t vl_nImgLen, uint64_t vl_nFileLen, uint16_t vl_nFileNo,
                                uint64_t vl_nTime, int &vl_nFlag, bool vl_bCut, uint64_t vl_nCutTime);
    void m_S_UpdateToIndexTable_Ver0(stDef_IdxTable *pl_pTable, const BYTE *pl_pEntries, int vl_nCount,
                                     uint32_t vl_nImgLen, uint64_t vl_nFileLen, uint16_t vl_nFileNo,
                                     uint64_t vl_nTime, int &vl_nFlag, bool vl_bCut, uint64_t vl_nCutTime);
    void m_S_UpdateToIndexTable_Ver1(stDef_IdxTable *pl_pTable, const BYTE *pl_pEntries, int vl_nCount,
                                     uint64_t vl_nFileLen, uint16_t vl_nFileNo, uint64_t vl_nTime, int &vl_nFlag,
                                     bool vl_bCut, uint64_t vl_nCutTime);

    // Shared bodies of the derived classes.
    void m_S_FreeTables();
    void m_S_PrepareProfileBody(CPtrListCS &vl_lstRecord, CMemManage &vl_mem, int &vl_nGopCount,
                                uint32_t vl_nRecSize);
    // vl_bAudio chooses how the running time moves on after each file.
    void m_S_PrepareIndexBody(const BYTE *pl_pProfile, uint32_t vl_nRecSize, bool vl_bAudio);
    const nsRecord::stDef_ProfileData *m_F_p_RecordOfGop(const BYTE *pl_pProfile, uint32_t vl_nRecSize,
                                                         uint32_t vl_nGop) const;

    CMemManage vm_memProfile;
    CMemManage vm_memIndex;
    stDef_IdxTable *vm_pIdxTable = nullptr;
    int vm_nGopCount = 0;

private:
    uint32_t vm_nIdxCapacity = 0; // entries the index memory holds
    bool vm_bSorted = false;      // table times never decrease: look-ups may bisect
};

class CPrepareData_V : public CPrepareData
{
public:
#pragma pack(push, 1)
    struct stDef_ProfileTable_V
    {
        uint32_t nCount;
        // nCount records of 373 bytes follow
        const nsRecord::stDef_ProfileData *m_F_p_Record(uint32_t i) const
        {
            return reinterpret_cast<const nsRecord::stDef_ProfileData *>(
                reinterpret_cast<const BYTE *>(this + 1) + size_t(i) * nsRecord::vs_nProfileSize_V);
        }
    };
#pragma pack(pop)
    static_assert(sizeof(stDef_ProfileTable_V) == 4);

    CPrepareData_V();
    ~CPrepareData_V() override;

    int m_F_n_Init(stDef_Init vl_init) override;
    void m_S_RemoveBuf() override;
    void m_S_PrepareProfile(CPtrListCS &vl_lstRecord) override;
    void m_S_PrepareIndex() override;

    stDef_ProfileTable_V *m_F_p_GetProfileTable() const { return vm_pProfileTable; }
    uint32_t m_F_n_GetCodec(uint32_t vl_nGop) const;
    int m_F_n_GetWidth(uint32_t vl_nGop) const;
    int m_F_n_GetHeight(uint32_t vl_nGop) const;
    const nsRecord::stDef_ProfileData *m_F_p_GetProfileData(uint32_t vl_nGop) const;

protected:
    void m_S_PrepareProfile(CPtrListCS &vl_lstRecord, CMemManage &vl_mem, int &vl_nGopCount) override;

private:
    stDef_ProfileTable_V *vm_pProfileTable = nullptr;
};

class CPrepareData_A : public CPrepareData
{
public:
#pragma pack(push, 1)
    struct stDef_ProfileTable_A
    {
        uint32_t nCount;
        // nCount records of 307 bytes follow; only those bytes of each may be read
        const nsRecord::stDef_ProfileData *m_F_p_Record(uint32_t i) const
        {
            return reinterpret_cast<const nsRecord::stDef_ProfileData *>(
                reinterpret_cast<const BYTE *>(this + 1) + size_t(i) * nsRecord::vs_nProfileSize_A);
        }
    };
#pragma pack(pop)
    static_assert(sizeof(stDef_ProfileTable_A) == 4);

    CPrepareData_A();
    ~CPrepareData_A() override;

    int m_F_n_Init(stDef_Init vl_init) override;
    void m_S_RemoveBuf() override;
    void m_S_PrepareProfile(CPtrListCS &vl_lstRecord) override;
    void m_S_PrepareIndex() override;

    stDef_ProfileTable_A *m_F_p_GetProfileTable() const { return vm_pProfileTable; }
    uint32_t m_F_n_GetCodec(uint32_t vl_nGop) const;
    int m_F_n_GetChannel(uint32_t vl_nGop) const;
    int m_F_n_GetBitsPerSample(uint32_t vl_nGop) const;
    int m_F_n_GetSamplePerSecond(uint32_t vl_nGop) const;
    const nsRecord::stDef_ProfileData *m_F_p_GetProfileData(uint32_t vl_nGop) const;

protected:
    void m_S_PrepareProfile(CPtrListCS &vl_lstRecord, CMemManage &vl_mem, int &vl_nGopCount) override;

private:
    stDef_ProfileTable_A *vm_pProfileTable = nullptr;
};
