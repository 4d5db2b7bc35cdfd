#pragma once

#include <QString>

#include <cstdint>

// The raw-byte file of the suite, with four open kinds:
//   0 read only (the file must exist), 1 read and write an existing file,
//   2 create or truncate, 3 open or create (content kept).
// Any other kind is taken as 0. Operations on a closed object return harmless values
// (0xFFFFFFFF for reads and positions, 0 for the length, an empty path; writes do nothing).
//
// Errors: nothing is thrown. When the system refuses a read, write, seek, flush or length
// query on an open file, the operation returns its failure value (read 0, write nothing,
// seek 0xFFFFFFFF, length 0) and records the error; m_F_n_GetError() returns the errno of
// the last failure (0 when none) until m_S_ClearError() or the next open. A full disk or a
// vanished path therefore never ends the caller: test m_F_n_GetError() after writing.
//
// Sharing between openers (advisory flock on the open file, honoured by every CFileRW):
// kind 0 takes no lock, so readers never block and are never blocked; kinds 1 to 3 take an
// exclusive lock, or a shared one when share-all is set, without waiting. So a writer
// without share-all refuses any second writer, and writers with share-all admit each other.
// Kind 2 truncates only after its lock is granted, so a refused opener changes nothing.
class CFileRW
{
public:
    enum emDef_OpenType
    {
        emDef_Read = 0,
        emDef_ReadWrite = 1,
        emDef_Create = 2,
        emDef_OpenOrCreate = 3,
    };

    static constexpr uint32_t vs_nClosed32 = 0xFFFFFFFFu;

    // Opens when the path is not empty; test m_F_b_IsOpen for the result.
    explicit CFileRW(const char *pl_szPath = "", int vl_nType = emDef_Read, bool vl_bShareAll = false);
    virtual ~CFileRW();
    CFileRW(const CFileRW &) = delete;
    CFileRW &operator=(const CFileRW &) = delete;

    // Closes any open file first. Nonzero on success, 0 on failure.
    int m_F_n_Open(const QString &vl_strPath, int vl_nType = emDef_Read, bool vl_bShareAll = false);
    // The narrow path is taken as the file system's bytes.
    int m_F_n_Open(const char *pl_szPath, int vl_nType = emDef_Read, bool vl_bShareAll = false);
    void m_S_Close();

    void m_S_Write(const void *pl_pData, uint32_t vl_nLen);
    uint32_t m_F_n_Read(void *pl_pBuf, uint32_t vl_nLen);
    // Origin 0 start, 1 current position, 2 end.
    uint64_t m_F_n_Seek(int64_t vl_nOffset, int vl_nOrigin);
    uint64_t m_F_n_SeekToBegin();
    uint64_t m_F_n_SeekToEnd();
    uint64_t m_F_n_GetCurPos();
    uint64_t m_F_n_GetLength();
    void m_S_Flush();
    int m_F_b_IsOpen() const { return vm_hFile >= 0 ? 1 : 0; }
    QString m_F_s_GetFilePath() const { return vm_strPath; }
    // The file descriptor; -1 when none is open.
    int m_F_h_GetFileHandle() const { return vm_hFile; }

    int m_F_n_GetError() const { return vm_nError; }
    void m_S_ClearError() { vm_nError = 0; }

private:
    int m_F_n_OpenBytes(const QByteArray &vl_path, int vl_nType, bool vl_bShareAll);
    void m_S_Fail();

    int vm_hFile = -1;
    bool vm_bWritable = false;
    int vm_nError = 0;
    QString vm_strPath;
};
