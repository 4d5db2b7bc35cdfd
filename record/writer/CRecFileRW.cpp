/*
 * Writes the frames of one camera stream into pairs of an image file (.img) and a GOP index
 * (.dat), taking the record disks in turn. m_F_b_MayRecord is the gate and closes the pair when
 * recording must stop; m_F_n_StoreFrame stores one frame and changes pairs at key frames only. A
 * nonzero vm_nNextMidnight marks a pair as open, and vm_bNewFile asks for a new one at the next
 * key frame. With nRecMode above 1, a pair opened without an event is held as a pre-record and not
 * registered until an event claims it. Disk turns, notice handler and free-space state are shared
 * by all writers.
 */
#include "record/writer/CRecFileRW.h"

#include "record/CRecordFile.h"
#include "record/CRecordLock.h"

#include "global/env/CEnvObj.h"
#include "global/shm/RecordFrameHeader.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "base/CSFunc.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr uint64_t kDayMs = 86400000ULL;
    constexpr uint32_t kHeaderSize = sizeof(nsRecord::stDef_FileHeader);
    constexpr uint64_t kDiagRepeatMs = 10000;

    // The disk turn of each stream kind (main, sub, audio), shared by all writers.
    struct DiskTurn
    {
        std::mutex cs;
        int nLastSlot = -1;
    };
    DiskTurn g_turn[3];

    std::function<void(const QString &)> g_fnNotice;
    // The free-space state last told, for all writers of the process: 0 not told, 1 space
    // enough, 2 below KeepSpace. The figures are not part of it.
    std::atomic<int> g_nSpaceState{0};

    void Notice(const QString &vl_sText)
    {
        if (g_fnNotice)
            g_fnNotice(vl_sText);
        else
            CSFunc::s_S_Debug("%s", vl_sText.toUtf8().constData());
    }

    // The path may fill all 260 units without a terminator, so the scan is bounded by the buffer
    // as well as by the zero.
    QString DiskPath(const stDef_DiskInfo &d)
    {
        char16_t buf[260];
        std::memcpy(buf, d.szPath, sizeof(buf));
        size_t n = 0;
        while (n < 260 && buf[n])
            ++n;
        return QString::fromUtf16(buf, static_cast<qsizetype>(n));
    }

    bool TruncateTo(CFileRW &f, uint64_t n)
    {
        const int fd = f.m_F_h_GetFileHandle();
        int r;
        do
            r = fd >= 0 ? ::ftruncate(fd, static_cast<off_t>(n)) : -1;
        while (r != 0 && errno == EINTR);
        return r == 0;
    }

    // Subtraction that stops at 0: Minus(3000, 5000) gives 0 where plain unsigned arithmetic would
    // wrap to a huge time.
    uint64_t Minus(uint64_t a, uint64_t b)
    {
        return a > b ? a - b : 0;
    }
}

uint64_t stDef_RecInfo::m_F_n_Now() const
{
    return fnNow ? fnNow() : CSFunc::s_F_n_GetCurTm();
}

// ---------------------------------------------------------------- life

CRecFileRW::CRecFileRW(stDef_RecInfo *pl_pRecInfo, int vl_nStream) : pm_stRecInfo(pl_pRecInfo), vm_nStream(vl_nStream)
{
    std::memset(&vm_stFileHeader, 0, sizeof(vm_stFileHeader));
    m_S_ReadConfig();
}

// The list holds plain pointers that this writer owns, so each waiting pre-record is discarded and
// then deleted here.
CRecFileRW::~CRecFileRW()
{
    // The derived destructors have closed and registered the pair; what is still open here
    // has no profile object left and is only closed.
    vm_fileImg.m_S_Close();
    vm_fileDat.m_S_Close();
    delete vm_pPreRec;
    while (vm_lstPreRec.m_F_n_GetCount() > 0)
    {
        auto *p = static_cast<stDef_PreRecFile *>(vm_lstPreRec.m_F_p_RemoveHead());
        if (p)
            m_S_Discard(p);
        delete p;
    }
}

void CRecFileRW::m_S_ReadConfig()
{
    if (!pm_stRecInfo || !pm_stRecInfo->pEnv)
        return;
    CXmlObj *pDoc = pm_stRecInfo->pEnv->m_F_p_GetSystemXML();
    LONG nKeep = pDoc->m_F_n_GetValueInt("/root/System", "KeepSpace", 10);
    // KeepSpace is in GB and is kept in MB in 32 bits. 4194303 * 1024 = 4294966272 still fits;
    // 4194304 * 1024 would wrap to 0 and switch the free-space check off.
    if (nKeep < 0 || nKeep > 4194303)
    {
        CSFunc::s_S_Debug("KeepSpace %ld GB is out of range, 10 GB used", static_cast<long>(nKeep));
        nKeep = 10;
    }
    vm_nNoRecSizeMB_MultiDisk = static_cast<uint32_t>(nKeep) * 1024;

    const LONG nMax = pDoc->m_F_n_GetValueInt("/root/System", "RecordMaxFileSize", -1);
    // -1 stands for a missing setting and takes the default silently; other values below 1 take it
    // with a log line. A valid value counts in units of 1000000 bytes, so 500 gives 500000000.
    if (nMax == -1)
        vm_nMaxFileSize = vs_nDefaultMaxFileSize;
    else if (nMax <= 0)
    {
        CSFunc::s_S_Debug("RecordMaxFileSize %ld MB is not a size, %llu MB used", static_cast<long>(nMax),
                          vs_nDefaultMaxFileSize / 1000000ULL);
        vm_nMaxFileSize = vs_nDefaultMaxFileSize;
    }
    else if (static_cast<uint64_t>(nMax) * 1000000ULL > vs_nMaxFileSizeLimit)
    {
        CSFunc::s_S_Debug("RecordMaxFileSize %ld MB is above the limit of the file format, %llu MB used",
                          static_cast<long>(nMax), vs_nMaxFileSizeLimit / 1000000ULL);
        vm_nMaxFileSize = vs_nMaxFileSizeLimit;
    }
    else
        vm_nMaxFileSize = static_cast<uint64_t>(nMax) * 1000000ULL;
}

void CRecFileRW::m_S_SetStreamKind(const QString &vl_sPrefix, uint32_t vl_nStreamBit, int vl_nKind)
{
    vm_sPrefix = vl_sPrefix.left(3);
    vm_nStreamBit = vl_nStreamBit;
    // The kind is used as an index into g_turn, so a value outside 0 to 2 falls back to 0.
    vm_nStreamKind = vl_nKind >= 0 && vl_nKind < 3 ? vl_nKind : 0;
}

void CRecFileRW::s_S_ResetDiskTurns()
{
    for (DiskTurn &t : g_turn)
    {
        std::lock_guard lock(t.cs);
        t.nLastSlot = -1;
    }
}

// Device 7, stream 0, 12 frames and 2500 ms give "Camera D007 main stream: 12 frames of 2.5 s
// lost: ...". Any stream number other than 0 reads as "sub".
QString CRecFileRW::s_F_s_LossText(uint32_t vl_nDev, int vl_nStream, uint32_t vl_nFrames, uint64_t vl_nMs)
{
    return QString::asprintf("Camera D%03u %s stream: %u frames of %.1f s lost: the recorder fell behind the camera",
                             vl_nDev, vl_nStream == 0 ? "main" : "sub", vl_nFrames, double(vl_nMs) / 1000.0);
}

void CRecFileRW::m_S_ReportLoss(uint32_t vl_nFrames, uint64_t vl_nMs)
{
    Notice(s_F_s_LossText(pm_stRecInfo->nDevIndex, vm_nStream, vl_nFrames, vl_nMs));
}

// Notice reads the handler without a lock and calls it on the writer's own thread, so set it while
// no writer is running. An empty function sends the notices back to the debug log.
void CRecFileRW::s_S_SetNotice(std::function<void(const QString &)> vl_fnNotice)
{
    g_fnNotice = std::move(vl_fnNotice);
}

QString CRecFileRW::m_F_s_DeviceName() const
{
    if (!pm_stRecInfo->pDevInfo)
        return QString();
    char16_t buf[64];
    std::memcpy(buf, pm_stRecInfo->pDevInfo->szName, sizeof(buf));
    size_t n = 0;
    while (n < 64 && buf[n])
        ++n;
    return QString::fromUtf16(buf, static_cast<qsizetype>(n));
}

// Logs a message unless the previous one was of the same kind and less than 10 s old. A suppressed
// message does not restart the window, so a lasting fault is logged about every 10 s. Only the
// latest kind is remembered: two kinds that alternate are both logged each time. If the clock was
// set back, the message goes out, because the unsigned difference would mean nothing.
void CRecFileRW::m_S_Diag(int vl_nKind, const char *pl_szFormat, ...)
{
    const uint64_t nNow = pm_stRecInfo->m_F_n_Now();
    if (vl_nKind == vm_nLastDiag && nNow >= vm_nLastDiagTm && nNow - vm_nLastDiagTm < kDiagRepeatMs)
        return;
    vm_nLastDiag = vl_nKind;
    vm_nLastDiagTm = nNow;
    char buf[1024];
    va_list ap;
    va_start(ap, pl_szFormat);
    std::vsnprintf(buf, sizeof(buf), pl_szFormat, ap);
    va_end(ap);
    CSFunc::s_S_Debug("%s", buf);
}

// ---------------------------------------------------------------- disk and pair

bool CRecFileRW::m_F_b_SelectDisk(int64_t vl_nStartSec)
{
    // The lock is held until the slot is stored, so two writers of the same kind opening at once
    // do not both take the same turn.
    DiskTurn &turn = g_turn[vm_nStreamKind];
    std::lock_guard lock(turn.cs);
    CShmSystem::stDef_Info *pSys = pm_stRecInfo->pstSystemInfo;
    int nSlot = -1;
    QString sDisk;
    if (pSys)
    {
        // The search starts behind the slot used last and passes over empty ones. With four slots,
        // of which 0 and 2 have paths, a last slot of 0 starts at 1 and takes 2; the next call
        // starts at 3 and wraps to 0.
        const int nFirst = turn.nLastSlot < 0 || turn.nLastSlot >= vs_nDiskSlots - 1 ? 0 : turn.nLastSlot + 1;
        for (int i = 0; i < vs_nDiskSlots && nSlot < 0; ++i)
        {
            const int s = (nFirst + i) % vs_nDiskSlots;
            sDisk = DiskPath(pSys->disk[s]);
            if (!sDisk.isEmpty())
                nSlot = s;
        }
    }
    vm_nDiskSlot = nSlot;
    if (nSlot < 0)
        return false;
    turn.nLastSlot = nSlot;
    vm_sDelFolder = CRecordFile::s_F_s_DelFolder(sDisk);
    QDir().mkpath(vm_sDelFolder);
    const uint64_t nStartMs = vl_nStartSec > 0 ? static_cast<uint64_t>(vl_nStartSec) * 1000ULL : 0;
    vm_sRecordFolder = CRecordFile::s_F_s_RecordFolder(sDisk, nStartMs, pm_stRecInfo->nDevIndex);
    QDir().mkpath(vm_sRecordFolder);
    return true;
}

// Returns 1 with an open, still empty pair, or 0 with none. After a failure vm_bNewFile stays true
// from m_F_n_CloseFile, so the next key frame tries again.
int CRecFileRW::m_F_b_NewFile(uint64_t vl_nStart, bool vl_bPreRecord)
{
    // Must come first: closing still needs the old pair's header, path and GOP offset, which are
    // overwritten below.
    m_F_n_CloseFile();
    vm_stSavedStart = {0, 0};
    if (!m_F_b_SelectDisk(static_cast<int64_t>(vl_nStart / 1000)))
    {
        m_S_Diag(emDef_DiagNoDisk, "%s no recording disk in the disk table", vm_sRingName.constData());
        return 0;
    }
    m_S_SetFileHeader();
    vm_stFileHeader.nFirstTime = vm_stFileHeader.nLastTime = 0;
    vm_nGopOffset = 0;

    const QString sName = CRecordFile::s_F_s_FileBaseName(vm_sPrefix, pm_stRecInfo->nDevIndex, vl_nStart);
    const QString sBase = vm_sRecordFolder + "/" + sName;
    vm_sImgPath = sBase + ".img";
    const bool bImg = CRecordLock::s_F_n_CreatePairFile(vm_fileImg, vm_sImgPath) != 0;
    const bool bDat = bImg && CRecordLock::s_F_n_CreatePairFile(vm_fileDat, sBase + ".dat") != 0;
    if (!bImg || !bDat)
    {
        const QString sFailed = bImg ? sBase + ".dat" : vm_sImgPath;
        m_S_Diag(emDef_DiagOpen, "DevCh%03u-%u-open %s error", pm_stRecInfo->nDevIndex, vm_nStreamBit,
                 sFailed.toUtf8().constData());
        // A half-made pair is litter: nothing refers to it.
        if (bImg)
            QFile::remove(vm_sImgPath);
        vm_fileImg.m_S_Close();
        vm_fileDat.m_S_Close();
        return 0;
    }
    if (vl_bPreRecord)
    {
        vm_pPreRec = new stDef_PreRecFile;
        vm_pPreRec->sRecordPath = sBase;
        vm_pPreRec->sDelPath = vm_sDelFolder + "/" + sName;
        vm_pPreRec->stHeader = vm_stFileHeader;
    }
    vm_bNewFile = false;
    vm_bWriteFailed = false;
    vm_bRegistered = false;
    // A length of 0 tells m_F_n_StoreFrame that the file header has not been written yet.
    vm_nImgLen = vm_nDatLen = vm_nDatLenAtGop = 0;
    vm_nLastTmAtGop = 0;
    vm_nEventEnd = pm_stRecInfo->nRecMode > 1 ? vl_nStart + vs_nEventTailMs : 0;
    // First day boundary after the start. A start of 86399999 gives 86400000; a start of exactly
    // 86400000 gives 172800000, so a pair begun at midnight is not ended at once.
    vm_nNextMidnight = (vl_nStart / kDayMs + 1) * kDayMs;
    return 1;
}

// Ends the open pair in one of three ways: deleted when it holds nothing usable, queued in
// vm_lstPreRec when it is a pre-record without an event, otherwise registered with its final size.
// Returns 0 only when the pair was deleted; having nothing open counts as success.
int CRecFileRW::m_F_n_CloseFile()
{
    vm_bNewFile = true;
    const bool bImg = vm_fileImg.m_F_b_IsOpen(), bDat = vm_fileDat.m_F_b_IsOpen();
    if (!bImg && !bDat)
        return 1;

    // After a failed write only the whole GOPs before the newest one are kept.
    uint64_t nKeep = 0;
    // If the newest GOP starts right behind the file header, it is the first one and no whole GOP
    // precedes it, so nothing is kept and the pair is deleted.
    if (vm_bWriteFailed)
        nKeep = vm_nGopOffset > kHeaderSize ? vm_nGopOffset : 0;
    if (!bImg || !bDat || vm_stFileHeader.nLastTime == 0 || (vm_bWriteFailed && nKeep == 0))
    {
        const QString sImg = vm_fileImg.m_F_s_GetFilePath(), sDat = vm_fileDat.m_F_s_GetFilePath();
        vm_fileImg.m_S_Close();
        vm_fileDat.m_S_Close();
        if (!sImg.isEmpty())
            QFile::remove(sImg);
        if (!sDat.isEmpty())
            QFile::remove(sDat);
        delete vm_pPreRec;
        vm_pPreRec = nullptr;
        vm_nEventEnd = vm_nGopOffset = 0;
        vm_nNextMidnight = 0;
        vm_bWriteFailed = false;
        return 0;
    }

    uint64_t nSize = 0;
    if (vm_bWriteFailed)
    {
        // Header, image and index go back to the same point. If writing fails in a third GOP that
        // began at 2000000, the image is cut to 2000000 bytes, the index to the entries made
        // before that GOP, and the last time to that of the second GOP's last frame.
        vm_stFileHeader.nLastTime = vm_nLastTmAtGop;
        TruncateTo(vm_fileImg, nKeep);
        TruncateTo(vm_fileDat, vm_nDatLenAtGop);
        vm_fileImg.m_S_ClearError();
        nSize = nKeep;
    }
    // The header written with the first frame had equal first and last times; this puts in the
    // real last time.
    CRecordFile::s_F_b_WriteFileHeader(vm_fileImg, vm_stFileHeader);
    if (!vm_bWriteFailed)
        nSize = vm_fileImg.m_F_n_GetLength();
    vm_fileImg.m_S_Close();
    vm_fileDat.m_S_Close();

    if (vm_pPreRec && vm_pPreRec->nEventTime == 0)
    {
        vm_pPreRec->stHeader.nLastTime = vm_stFileHeader.nLastTime;
        vm_pPreRec->nFileSize = static_cast<uint32_t>(nSize);
        // The list takes over the object when it is added; the pointer is cleared either way, so
        // it cannot be deleted twice.
        if (!vm_lstPreRec.m_F_n_AddTail(vm_pPreRec))
            delete vm_pPreRec;
        vm_pPreRec = nullptr;
    }
    else
    {
        delete vm_pPreRec;
        vm_pPreRec = nullptr;
        m_F_b_UpdateRecord(vm_sImgPath, &vm_stFileHeader, static_cast<uint32_t>(nSize));
    }
    vm_nEventEnd = vm_nGopOffset = 0;
    vm_nNextMidnight = 0;
    vm_bWriteFailed = false;
    vm_bRegistered = false;
    return 1;
}

// An open descriptor outlives the deletion of its file, and writes to it go on succeeding. The
// link count is what shows that no name leads to the data any more.
bool CRecFileRW::m_F_b_PairOnDisk() const
{
    struct stat st;
    for (const CFileRW *f : {&vm_fileImg, &vm_fileDat})
    {
        const int fd = f->m_F_h_GetFileHandle();
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0)
            return false;
    }
    // Unlinking the folder's files one by one and then the folder leaves no name behind; a
    // disk unmounted under a lazy unmount shows only as a folder that is gone.
    return ::stat(vm_sRecordFolder.toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes without writing a header or registering, unlike m_F_n_CloseFile, since the files can no
// longer be reached by name. Setting vm_bNewFile lets the key frame that found the loss open the
// next pair.
void CRecFileRW::m_S_DropGonePair()
{
    m_S_Diag(emDef_DiagOther, "%s the open pair %s was removed from the disk; a new pair is opened",
             vm_sRingName.constData(), vm_sImgPath.toUtf8().constData());
    vm_fileImg.m_S_Close();
    vm_fileDat.m_S_Close();
    delete vm_pPreRec;
    vm_pPreRec = nullptr;
    vm_nEventEnd = vm_nGopOffset = 0;
    vm_nNextMidnight = 0;
    vm_bWriteFailed = false;
    vm_bRegistered = false;
    vm_bNewFile = true;
}

int CRecFileRW::m_F_n_WriteFailed(const char *pl_szWhat)
{
    // The error is read before the close. The offset limit ends a pair without a file error, so
    // EIO stands in for the missing code.
    const int nErr = vm_fileImg.m_F_n_GetError() ? vm_fileImg.m_F_n_GetError() : vm_fileDat.m_F_n_GetError();
    m_S_Diag(emDef_DiagOther, "%s %s write failed (%s), pair closed at its last whole GOP", vm_sRingName.constData(),
             pl_szWhat, std::strerror(nErr ? nErr : EIO));
    return m_F_n_CloseAtLastGop();
}

int CRecFileRW::m_F_n_CloseAtLastGop()
{
    // The flag is set only for an open pair; otherwise m_F_n_CloseFile would return early and
    // leave it set.
    vm_bWriteFailed = vm_nNextMidnight != 0;
    m_F_n_CloseFile();
    vm_bRestart = true;
    return 0;
}

// ---------------------------------------------------------------- write step

bool CRecFileRW::m_F_b_MayRecord(int vl_nRingStatus)
{
    // Runs ahead of the gate, so waiting pre-record pairs are still looked after while recording
    // is stopped.
    if (pm_stRecInfo->m_F_n_Now() / 1000 >= static_cast<uint64_t>(vm_nNextListCheck))
        m_S_CheckPreRecList();
    const CShmSystem::stDef_Info *pSys = pm_stRecInfo->pstSystemInfo;
    // A total of 0 is handled here, before the free space is compared, so an unfilled disk table
    // is not announced as a full disk.
    if (vl_nRingStatus != 2 || pm_stRecInfo->nRecMode == 0 || !pSys || pSys->qwTotalMB.Load() == 0)
    {
        vm_bRestart = true;
        m_F_n_CloseFile();
        return false;
    }
    const uint64_t nFree = pSys->qwFreeMB.Load();
    if (nFree < vm_nNoRecSizeMB_MultiDisk)
    {
        m_S_Diag(emDef_DiagFreeSpace, "%s TotalFreeSizeMB(%llu) < vm_nNoRecSizeMB_MultiDisk(%u)",
                 vm_sRingName.constData(), static_cast<unsigned long long>(nFree), vm_nNoRecSizeMB_MultiDisk);
        // The exchange lets one writer speak for all: the first gets back 0 or 1 and tells, the
        // others get 2 and stay silent. Below, only a change from 2 to 1 is told, so a normal
        // start gives no notice.
        if (g_nSpaceState.exchange(2) != 2)
            Notice(QString::asprintf("Recording stopped: the record disks have %llu MB free, below KeepSpace "
                                     "(%u MB); it goes on when space is freed",
                                     static_cast<unsigned long long>(nFree), vm_nNoRecSizeMB_MultiDisk));
        m_F_n_CloseFile();
        vm_bRestart = true;
        return false;
    }
    if (g_nSpaceState.exchange(1) == 2)
        Notice(QString::asprintf("Recording goes on: the record disks have %llu MB free, above KeepSpace (%u MB)",
                                 static_cast<unsigned long long>(nFree), vm_nNoRecSizeMB_MultiDisk));
    return true;
}

// Stores one frame and returns 1, or returns 0 if it was dropped or its write failed. The frame
// header is changed in the caller's buffer before it is written.
int CRecFileRW::m_F_n_StoreFrame(BYTE *pl_pHeader, const BYTE *pl_pPayload, bool vl_bKey)
{
    stDef_RecInfo &ri = *pm_stRecInfo;
    nsRecord::stDef_FrameHeader fh;
    std::memcpy(&fh, pl_pHeader, sizeof(fh));
    const uint64_t nTime = fh.nTm;

    if (ri.nEventTime != 0)
        vm_nEventEnd = ri.nEventTime + vs_nEventTailMs;
    // Pairs change only at key frames, so a pair always begins with a frame that can be decoded by
    // itself.
    if (vl_bKey)
    {
        if (vm_nNextMidnight != 0 && !m_F_b_PairOnDisk())
            m_S_DropGonePair();
        // vm_nGopOffset is the start of the last stored GOP, not the file length, so a pair runs
        // past the limit. With a limit of 500 MB and a last GOP begun at 499, a key frame at 504
        // still goes into this pair; the next key frame sees 504 and opens a new one.
        if ((vm_nEventEnd != 0 && nTime >= vm_nEventEnd) || vm_nGopOffset >= vm_nMaxFileSize ||
            (vm_nNextMidnight != 0 && nTime >= vm_nNextMidnight))
            vm_bNewFile = true;
        if (vm_bNewFile)
        {
            const bool bPre = ri.nRecMode > 1 && !ri.nEventActive;
            // A pair opened within an event settles the waiting pre-record pairs before its
            // own first registration (see m_F_b_OpenPairRegistered).
            if (m_F_b_NewFile(nTime, bPre) && !bPre && ri.nRecMode > 1 && vm_lstPreRec.m_F_n_GetCount() > 0)
                m_S_FlushPreRecList();
        }
    }
    // Without an open pair the frame is dropped. This covers frames that arrive before the first
    // key frame and a failed open.
    if (vm_nNextMidnight == 0)
        return 0;

    // An event has claimed the open pre-record pair. Setting nEventTime makes later key frames and
    // the close register it instead of queueing it. An event at 100000 with nPreRecTime 5000 asks
    // for a start at 95000; a negative nPreRecTime counts as 0.
    if (vm_pPreRec && vm_pPreRec->nEventTime == 0 && ri.nEventTime != 0)
    {
        vm_pPreRec->nEventTime = ri.nEventTime;
        m_S_SetPreEventStart(Minus(ri.nEventTime, static_cast<uint64_t>(std::max(ri.nPreRecTime, 0))));
        m_S_FlushPreRecList();
    }

    // Kept before it is overwritten: at a key frame this is the time of the previous GOP's last
    // frame, needed if the new GOP has to be cut off again.
    const uint64_t nPrevLast = vm_stFileHeader.nLastTime;
    vm_stFileHeader.nLastTime = nTime;
    const bool bMark = ri.nRecMode == 0 || ri.nRecMode == 1 || ri.nEventActive;
    // Must stay ahead of the update of vm_nGopOffset below: a key frame is given the offset of the
    // GOP before it (0 for the first), the other frames that of their own GOP.
    CRecordFile::s_S_SetFrameFields(pl_pHeader, vm_nGopOffset, ri.nRecMode, bMark);

    const uint32_t nSize = fh.nSize;
    const uint64_t nFrameLen = nsRecord::vs_nFrameHeaderSize + uint64_t(nSize);
    if (!vl_bKey)
    {
        // Offsets and registered sizes are 32 bits wide, so the image may not grow past 4294967295
        // bytes.
        if (vm_nImgLen + nFrameLen > 0xFFFFFFFFULL)
            return m_F_n_WriteFailed("32-bit offset limit:");
        if (!CRecordFile::s_F_b_WriteFrame(vm_fileImg, pl_pHeader, pl_pPayload, nSize))
            return m_F_n_WriteFailed("image");
        vm_nImgLen += nFrameLen;
        return 1;
    }

    const uint64_t nPos = vm_nImgLen;
    if (nPos + nFrameLen > 0xFFFFFFFFULL)
        return m_F_n_WriteFailed("32-bit offset limit:");
    // These three values are the return point for a failed write and are set before anything of
    // the new GOP reaches the disk.
    vm_nGopOffset = static_cast<uint32_t>(nPos);
    vm_nLastTmAtGop = nPrevLast;
    vm_nDatLenAtGop = vm_nDatLen;
    const bool bFirst = nPos == 0;
    if (bFirst)
    {
        vm_stFileHeader.nFirstTime = vm_stFileHeader.nLastTime;
        if (!CRecordFile::s_F_b_WriteFileHeader(vm_fileImg, vm_stFileHeader))
            return m_F_n_WriteFailed("header");
        vm_nGopOffset = kHeaderSize;
        vm_nImgLen = kHeaderSize;
        if (vm_pPreRec)
            vm_pPreRec->stHeader.nFirstTime = vm_stFileHeader.nFirstTime;
    }
    else if (!vm_pPreRec || vm_pPreRec->nEventTime != 0)
    {
        // Registers the pair up to the start of this GOP, so the recorded size covers only GOPs
        // that are complete. A pre-record pair without an event is left out.
        if (m_F_b_UpdateRecord(vm_sImgPath, &vm_stFileHeader, vm_nGopOffset))
            vm_bRegistered = true;
    }
    if (!CRecordFile::s_F_b_WriteFrame(vm_fileImg, pl_pHeader, pl_pPayload, nSize))
        return m_F_n_WriteFailed("image");
    vm_nImgLen += nFrameLen;
    // The first GOP is entered twice, so an index of three GOPs holds four entries. vm_nDatLen
    // counts both, which keeps the cut after a failed write exact.
    const int nEntries = bFirst ? 2 : 1;
    for (int i = 0; i < nEntries; ++i)
    {
        if (!CRecordFile::s_F_b_WriteGopEntry(vm_fileDat, vm_nGopOffset, nTime))
            return m_F_n_WriteFailed("index");
        vm_nDatLen += sizeof(nsRecord::stDef_GopEntry_V0);
    }
    if (bFirst)
        vm_stSavedStart = {vm_nGopOffset, nTime};
    return 1;
}
