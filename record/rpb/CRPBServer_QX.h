#pragma once

#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordProfile.h"
#include "record/rpb/CRPBProc.h"

#include "base/CFileRW.h"
#include "base/CSFunc.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The recorder's answers to remote-playback requests, for a serving CRPBProc whose
// connection the HTTP worker checked (login and Playback right). It reads the record
// folders with the user's playback permission text (one '0'/'1' per channel). A channel
// without permission, or a path outside the record folders, gets the empty answer.
class CRPBServer_QX : public CRPBProc::IServe
{
public:
    explicit CRPBServer_QX(const QStringList *pl_pRecordPaths) : vm_pRecordPaths(pl_pRecordPaths) {}
    CRPBServer_QX(const CRPBServer_QX &) = delete;
    CRPBServer_QX &operator=(const CRPBServer_QX &) = delete;

    // Channels the server may answer: character c of the text is '1'.
    void m_S_SetPermission(const QString &vl_sPermission) { vm_sPermission = vl_sPermission; }

    void m_S_Command(CRPBProc &vl_ep, const BYTE *pl_pData, uint32_t vl_nSize) override;
    void m_S_Release() override { m_S_ClearReadState(); }

    void m_S_GetRecDates(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetRecPeriodsList(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetIndex(const BYTE *pl_pReq, uint32_t vl_nSize, int vl_nMaxSec);
    void m_S_GetGOP(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetBackupInfo(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetFile(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetBackupDat(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_GetBackupImg(const BYTE *pl_pReq, uint32_t vl_nSize);
    void m_S_OpenBackupDat(const QString &vl_sPath);

    // The canonical form of a path when it lies in a record folder and in a channel that
    // may be answered; empty otherwise.
    QString m_F_s_CheckPath(const QByteArray &vl_sUtf8) const;
    bool m_F_b_ChannelAllowed(int vl_nChannel) const;

private:
    void m_S_Queue(int vl_nType, const void *pl_pData, size_t vl_nLen) { vm_pEp->m_S_Queue(vl_nType, pl_pData, vl_nLen); }
    void m_S_Queue(int vl_nType, CMemManage &&vl_mem, uint64_t vl_nLen)
    {
        vm_pEp->m_S_Queue(vl_nType, std::move(vl_mem), vl_nLen);
    }
    CMemManage m_F_m_TakeBuffer(uint64_t vl_nSize) { return vm_pEp->m_F_m_TakeBuffer(vl_nSize); }
    bool m_F_b_Stopped() const { return vm_pEp && vm_pEp->m_F_b_IsStopped(); }
    void m_S_ClearReadState();
    void m_S_QueueEmptyIndex();
    uint32_t m_F_n_ProfileCount(bool vl_bAudio) const;

    CRPBProc *vm_pEp = nullptr; // the endpoint of the request being served
    const QStringList *vm_pRecordPaths = nullptr;
    QString vm_sPermission;

    CReadData vm_readV, vm_readA;
    CPrepareData_V vm_prepV;
    CPrepareData_A vm_prepA;
    bool vm_bTables = false;
    CFileRW vm_fileDat;
    QString vm_sDatPath;
    int vm_nDatVersion = 0;
    uint32_t vm_nDatEntrySize = 0;
    uint32_t vm_nDatCount = 0;
    CFileRW vm_fileImg;
    QString vm_sImgPath;
    CSFunc::WIN32_FIND_DATAW vm_stImgInfo{};
};
