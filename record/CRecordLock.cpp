#include "record/CRecordLock.h"

#include "record/CRecordFile.h"

#include <QFileInfo>

#include <cerrno>

#include <sys/file.h>

int CRecordLock::s_F_n_OpenIndexWriter(CFileRW &vl_file, const QString &vl_sPath)
{
    // CFileRW takes the exclusive lock without waiting for open kinds 1 to 3.
    return vl_file.m_F_n_Open(vl_sPath, CFileRW::emDef_OpenOrCreate, false);
}

int CRecordLock::s_F_n_CreatePairFile(CFileRW &vl_file, const QString &vl_sPath)
{
    // A new file is not truncated: ext4 flushes a truncated file on close, which would make
    // every roll-over wait for the disk.
    const int nType = QFileInfo::exists(vl_sPath) ? CFileRW::emDef_Create : CFileRW::emDef_OpenOrCreate;
    if (!vl_file.m_F_n_Open(vl_sPath, nType, false))
        return 0;
    // Lost a race with another creator: start from an empty file all the same.
    if (nType == CFileRW::emDef_OpenOrCreate && vl_file.m_F_n_GetLength() != 0)
        return vl_file.m_F_n_Open(vl_sPath, CFileRW::emDef_Create, false);
    return 1;
}

int CRecordLock::s_F_n_OpenReader(CFileRW &vl_file, const QString &vl_sPath)
{
    return vl_file.m_F_n_Open(vl_sPath, CFileRW::emDef_Read, false);
}

bool CRecordLock::s_F_b_IsPairRecording(const QString &vl_sImgOrDatPath)
{
    CFileRW file;
    if (!s_F_n_OpenReader(file, CRecordFile::s_F_s_GopIndexPath(vl_sImgOrDatPath)))
        return false;
    // A shared probe conflicts only with the writer's exclusive lock, so two probing
    // programs never mistake each other for the writer.
    int nRet;
    do
        nRet = ::flock(file.m_F_h_GetFileHandle(), LOCK_SH | LOCK_NB);
    while (nRet != 0 && errno == EINTR);
    return nRet != 0 && errno == EWOULDBLOCK;
}
