#pragma once

#include "browser/remoteplayback/CLoadDataByFile.h"

#include "record/rpb/CRPBProc.h"

#include <QString>

#include <cstdint>

namespace nsRemotePlayback
{
// The playback library's answers to remote-playback requests, read from local record
// folders through its own record loader. It answers dates (2), periods (3), index (4, 16)
// with compact tables, GOPs (6, 7, 15), backup information (9) and files (10); the endpoint
// answers the drop-buffer request; 11, 17 and 18 stay unanswered. The endpoint it serves is
// made only on a connection whose login was checked before.
class CRPBServer_OCX : public CRPBProc::IServe
{
public:
    static constexpr int vs_nMaxBackupSec = 28800;
    // A served GOP stays below the transport's message limit.
    static constexpr uint32_t vs_nMaxGop = CRPBAssembler::vs_nMaxMessage - 64;

    explicit CRPBServer_OCX(const CLoadDataByFile::st_PB_PathInfo *pl_pPath);
    ~CRPBServer_OCX() override;
    CRPBServer_OCX(const CRPBServer_OCX &) = delete;
    CRPBServer_OCX &operator=(const CRPBServer_OCX &) = delete;

    void m_S_Command(CRPBProc &vl_ep, const BYTE *pl_pData, uint32_t vl_nSize) override;
    void m_S_Release() override { vm_loader.m_S_RemoveAllBuffer(); }

    CLoadDataByFile &m_F_r_Loader() { return vm_loader; }

    // The canonical path of a regular file inside one of the record folders; empty for
    // anything else (outside, "..", a link that leads out, a folder).
    QString m_F_s_CheckPath(const QByteArray &vl_sUtf8) const;

private:
    void m_S_GetRecDates(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetRecPeriodsList(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetIndex(const BYTE *pl_pReq, uint32_t vl_nSize, int vl_nMaxSec);
    void m_S_GetGOP(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetBackupInfo(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetFile(const BYTE *pl_pReq, uint32_t vl_nSize);
    bool m_F_b_Stopped() const { return vm_pEp && vm_pEp->m_F_b_IsStopped(); }

    CRPBProc *vm_pEp = nullptr;
    CLoadDataByFile vm_loader;
    QString vm_sTempFolder; // the endpoint's own folder of answer files
};
}
