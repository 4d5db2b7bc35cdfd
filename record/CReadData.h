#pragma once

#include "record/CGroup.h"
#include "record/CPrepareData.h"
#include "record/stDef_RecordFile.h"

#include "base/CFileRW.h"

#include <QByteArray>

#include <cstdint>

// Reads whole GOPs out of image files by their number in a GOP index table. Keeps one image
// file open and switches only when a GOP lies in another file. Belongs to one caller.
class CReadData
{
public:
    CReadData();
    ~CReadData();
    CReadData(const CReadData &) = delete;
    CReadData &operator=(const CReadData &) = delete;

    // The table GOP numbers refer to; not owned.
    void m_S_SetIndextable(CPrepareData::stDef_IdxTable *pl_pTable);
    // A new group holding the GOP (the caller deletes it), or null. pl_pRecord is the
    // profile-table record of the GOP's file.
    CGroup *m_F_p_GetGroup(const nsRecord::stDef_ProfileData *pl_pRecord, uint32_t vl_nGop);
    // A group without data carrying the GOP's number, codec, times and the given parameters.
    CGroup *m_F_p_GetGroupNoData(const nsRecord::stDef_ProfileData *pl_pRecord, uint32_t vl_nGop, uint16_t vl_nParam1,
                                 uint16_t vl_nParam2, uint16_t vl_nParam3);
    // Copies the GOP's bytes into the buffer; on failure the buffer is zero-filled. The
    // bytes the file gave go to pl_pRead when given (a short read still gives true).
    bool m_F_b_GetGroup(const nsRecord::stDef_ProfileData *pl_pRecord, uint32_t vl_nGop, char *pl_pBuf, int vl_nSize,
                        uint32_t *pl_pRead = nullptr);
    void m_S_CloseFile();

    const nsRecord::stDef_FileHeader &m_F_r_GetHeader() const { return vm_stHeader; }

private:
    bool m_F_b_OpenFile(const nsRecord::stDef_ProfileData *pl_pRecord);
    // Next GOP's time, or -1 and the last flag for the table's last GOP.
    void m_S_NextOf(uint32_t vl_nGop, int64_t &vl_nNext, bool &vl_bLast) const;

    CFileRW vm_fileImg;
    QByteArray vm_sOpenName; // name field of the record whose image is open; empty when none
    CPrepareData::stDef_IdxTable *vm_pIdxTable = nullptr;
    nsRecord::stDef_FileHeader vm_stHeader;
};
