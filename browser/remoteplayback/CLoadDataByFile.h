#pragma once

#include "browser/remoteplayback/CPrepareData.h"
#include "browser/remoteplayback/CRecordProfile.h"

#include "record/rpb/RPBDef.h"

#include "base/CFileRW.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace nsRemotePlayback
{
// Reads recordings from record folders on this PC: builds the video, audio and text
// profile and GOP index tables of one channel and range, lists the recorded periods and
// reads single GOPs. The folders may hold backup copies, whose GOP index files mark GOPs
// that were not copied with size 0.
class CLoadDataByFile
{
public:
    struct st_PB_PathInfo
    {
        QStringList lstFolders; // roots of the "%04d%02d%02dUTC/CH%03d" folders
        int nUnused = 0;
        std::string sBackup; // empty: ordinary recordings; any text: backup copies
    };
    using st_PB_SearchInfo = RPBDef::st_PB_SearchInfo;

    // Results of a GOP read.
    enum emDef_Load : int
    {
        emDef_LoadOk = 0,
        emDef_LoadNoRoom = 1,
        emDef_LoadNoGop = 2,
        emDef_LoadNoFile = 3,
    };

    CLoadDataByFile() = default;
    ~CLoadDataByFile() { m_S_RemoveAllBuffer(); }
    CLoadDataByFile(const CLoadDataByFile &) = delete;
    CLoadDataByFile &operator=(const CLoadDataByFile &) = delete;

    void m_S_SetPathInfo(const st_PB_PathInfo *pl_pInfo);
    const st_PB_PathInfo &m_F_r_GetPathInfo() const { return vm_stPath; }
    void m_S_LoadIndex(const st_PB_SearchInfo *pl_pQuery);

    const BYTE *m_F_p_GetProfileTable_V() const { return vm_prepV.m_F_p_GetProfileTable(); }
    const BYTE *m_F_p_GetProfileTable_A() const { return vm_prepA.m_F_p_GetProfileTable(); }
    const BYTE *m_F_p_GetProfileTable_T() const { return vm_prepT.m_F_p_GetProfileTable(); }
    const BYTE *m_F_p_GetIndexTable_V() const { return vm_prepV.m_F_p_GetIndexTable(); }
    const BYTE *m_F_p_GetIndexTable_A() const { return vm_prepA.m_F_p_GetIndexTable(); }
    const BYTE *m_F_p_GetIndexTable_T() const { return vm_prepT.m_F_p_GetIndexTable(); }
    // The builder of a kind: 1 video, 2 audio, 0 or 3 text; null for any other.
    const CPrepareData *m_F_p_Builder(uint32_t vl_nKind) const;

    uint32_t m_F_n_GetGOPID(uint64_t vl_nTime, uint32_t vl_nKind) const;
    QString m_F_s_GetFileName(uint32_t vl_nGop, uint32_t vl_nKind) const;
    int m_F_n_LoadVideoGOP(uint32_t vl_nGop, BYTE *pl_pBuf, int vl_nLen) { return m_F_n_LoadGOP(1, vl_nGop, pl_pBuf, vl_nLen); }
    int m_F_n_LoadAudioGOP(uint32_t vl_nGop, BYTE *pl_pBuf, int vl_nLen) { return m_F_n_LoadGOP(2, vl_nGop, pl_pBuf, vl_nLen); }
    int m_F_n_LoadTextGOP(uint32_t vl_nGop, BYTE *pl_pBuf, int vl_nLen) { return m_F_n_LoadGOP(3, vl_nGop, pl_pBuf, vl_nLen); }

    void m_S_LoadOnlyVideoProfile(const st_PB_SearchInfo *pl_pQuery, std::vector<RPBDef::struct_PERIOD_ENTRY> &vl_out);
    bool m_F_b_IsFindRecordByTimeRange(const st_PB_SearchInfo *pl_pQuery) const;
    void m_S_GetBackupFile(const st_PB_SearchInfo *pl_pQuery, const char *pl_szChannels, QStringList &vl_lstOut) const;
    void m_S_RemoveAllBuffer();
    // One GOP of a kind (1 video, 2 audio, 3 text), exactly vl_nLen bytes at its offset.
    int m_F_n_LoadGOP(uint32_t vl_nKind, uint32_t vl_nGop, BYTE *pl_pBuf, int vl_nLen);

private:

    CPrepareData_V vm_prepV;
    CPrepareData_A vm_prepA;
    CPrepareData_T vm_prepT;
    // One reader per kind 0 to 3, each keeping the image of its last GOP open.
    CFileRW vm_file[4];
    std::string vm_sFile[4];
    st_PB_PathInfo vm_stPath;
};
}
