#pragma once

// A stream writer that runs the live recorder's sequence on the format code: a pair is
// opened by a key frame, every later key frame first registers the file with the offset
// of that key frame as its complete length, then is written with its GOP index entry; the
// pair rolls over at the size limit and at UTC midnight; closing rewrites the header and
// registers the final size. Used by the tests and the write benchmark.

#include "record/CRecordFile.h"
#include "record/CRecordLock.h"
#include "record/CRecordProfile.h"

#include "base/CFileRW.h"
#include "base/CSFunc.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

class RecTestWriter
{
public:
    // vl_nKind: 0 main, 1 sub, 2 audio.
    RecTestWriter(const QString &disk, uint32_t devIndex, int kind, const char *ringCodec,
                  uint64_t maxFileSize = 500000000ULL)
        : vm_sDisk(disk), vm_nDevIndex(devIndex), vm_nKind(kind), vm_szCodec(ringCodec), vm_nMaxSize(maxFileSize)
    {
        if (kind == 2)
            vm_pProfile = std::make_unique<CRecordProfile_A>();
        else
            vm_pProfile = std::make_unique<CRecordProfile_V>();
        std::memset(&vm_stHeader, 0, sizeof(vm_stHeader));
    }
    ~RecTestWriter() { CloseFile(); }

    QString vm_sDevName = QStringLiteral("Cam");
    int vm_nRecMode = 1;
    WORD vm_nWidth = 1920, vm_nHeight = 1080;

    // One frame as the ring gives it; 1 when written.
    int WriteFrame(uint64_t t, bool key, const BYTE *payload, uint32_t n)
    {
        const bool bKey = key || vm_nKind == 2;
        if (bKey)
        {
            if (vm_nGopOffset >= vm_nMaxSize || (vm_nNextMidnight && t >= vm_nNextMidnight))
                vm_bNewFile = true;
            if (vm_bNewFile && !NewFile(t))
                return 0;
        }
        if (!vm_nNextMidnight)
            return 0;

        vm_stHeader.nLastTime = t;
        BYTE fh[nsRecord::vs_nFrameHeaderSize] = {};
        std::memcpy(fh, &n, 4);
        std::memcpy(fh + 8, &t, 8);
        fh[16] = bKey ? nsRecord::vs_nKeyFrameFlag : 0;
        CRecordFile::s_S_SetFrameFields(fh, vm_nGopOffset, vm_nRecMode, true);

        if (!bKey)
            return CRecordFile::s_F_b_WriteFrame(vm_img, fh, payload, n) ? 1 : 0;
        vm_nGopOffset = static_cast<uint32_t>(vm_img.m_F_n_GetCurPos());
        const bool bFirst = vm_nGopOffset == 0;
        if (bFirst)
        {
            vm_stHeader.nFirstTime = vm_stHeader.nLastTime;
            CRecordFile::s_F_b_WriteFileHeader(vm_img, vm_stHeader);
            vm_nGopOffset = sizeof(nsRecord::stDef_FileHeader);
        }
        else
            Register(vm_nGopOffset);
        if (!CRecordFile::s_F_b_WriteFrame(vm_img, fh, payload, n))
            return 0;
        CRecordFile::s_F_b_WriteGopEntry(vm_dat, vm_nGopOffset, t);
        if (bFirst)
            CRecordFile::s_F_b_WriteGopEntry(vm_dat, vm_nGopOffset, t);
        return 1;
    }

    // 1 when nothing was open or the pair was kept, 0 when it was deleted.
    int CloseFile()
    {
        vm_bNewFile = true;
        if (!vm_img.m_F_b_IsOpen() && !vm_dat.m_F_b_IsOpen())
            return 1;
        if (!vm_img.m_F_b_IsOpen() || !vm_dat.m_F_b_IsOpen() || vm_stHeader.nLastTime == 0)
        {
            const QString a = vm_img.m_F_s_GetFilePath(), b = vm_dat.m_F_s_GetFilePath();
            vm_img.m_S_Close();
            vm_dat.m_S_Close();
            QFile::remove(a);
            QFile::remove(b);
            vm_nNextMidnight = vm_nGopOffset = 0;
            return 0;
        }
        CRecordFile::s_F_b_WriteFileHeader(vm_img, vm_stHeader);
        const uint64_t nSize = vm_img.m_F_n_GetLength();
        vm_img.m_S_Close();
        vm_dat.m_S_Close();
        Register(static_cast<int>(nSize));
        vm_nGopOffset = 0;
        vm_nNextMidnight = 0;
        return 1;
    }

    const QString &ImagePath() const { return vm_sImgPath; }
    CRecordProfile &Profile() { return *vm_pProfile; }
    int RegisterFailures() const { return vm_nRegFail; }
    std::vector<QString> vm_lstImages; // every pair opened, in order

private:
    bool NewFile(uint64_t t)
    {
        CloseFile();
        const QString sFolder = CRecordFile::s_F_s_RecordFolder(vm_sDisk, t, vm_nDevIndex);
        CSFunc::s_F_n_CreateDirectorys(CRecordFile::s_F_s_DelFolder(vm_sDisk));
        QDir().mkpath(sFolder);
        if (vm_nKind == 2)
            CRecordFile::s_S_InitFileHeader_A(vm_stHeader, vm_sDevName, vm_nDevIndex, vm_nRecMode, vm_szCodec);
        else
            CRecordFile::s_S_InitFileHeader_V(vm_stHeader, vm_sDevName, vm_nDevIndex, vm_nRecMode, vm_nWidth,
                                              vm_nHeight, vm_szCodec);
        vm_stHeader.nFirstTime = vm_stHeader.nLastTime = 0;
        vm_nGopOffset = 0;
        static const char *const kPrefix[3] = {"V", "SV", "A"};
        const QString sBase = sFolder + "/" + CRecordFile::s_F_s_FileBaseName(kPrefix[vm_nKind], vm_nDevIndex, t);
        vm_sImgPath = sBase + ".img";
        if (!CRecordLock::s_F_n_CreatePairFile(vm_img, vm_sImgPath) ||
            !CRecordLock::s_F_n_CreatePairFile(vm_dat, sBase + ".dat"))
        {
            vm_img.m_S_Close();
            vm_dat.m_S_Close();
            return false;
        }
        vm_lstImages.push_back(vm_sImgPath);
        vm_bNewFile = false;
        vm_nNextMidnight = (t / 86400000ULL + 1) * 86400000ULL;
        return true;
    }

    void Register(int size)
    {
        if (!vm_pProfile->m_F_b_UpdateRecord(vm_sImgPath, &vm_stHeader, size, vm_nKind == 1 ? 1 : 0))
            ++vm_nRegFail;
    }

    QString vm_sDisk;
    uint32_t vm_nDevIndex;
    int vm_nKind;
    const char *vm_szCodec;
    uint64_t vm_nMaxSize;
    std::unique_ptr<CRecordProfile> vm_pProfile;
    CFileRW vm_img, vm_dat;
    QString vm_sImgPath;
    nsRecord::stDef_FileHeader vm_stHeader;
    uint32_t vm_nGopOffset = 0;
    uint64_t vm_nNextMidnight = 0;
    bool vm_bNewFile = true;
    int vm_nRegFail = 0;
};
