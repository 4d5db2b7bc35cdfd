/*
 * Runs one backup job in two calls: m_F_b_SetInfo collects the channel index files, then
 * m_F_b_Backup copies what they lead to. For each index file the image names are looked up, and
 * each image passes through three steps that must keep their order: the source GOP index is loaded
 * and brought to version 1, the destination index is extended with entries at offset 0, and the
 * GOP bytes are appended with their entries filled in. The destination index is the memory between
 * runs, since an entry with an offset is not copied again. The steps run on the calling thread and
 * poll the stop flag between GOPs, images and index files.
 */
#include "record/backup/CRecordBackup.h"

#include "record/CPrepareData.h"
#include "record/CRecordFile.h"
#include "record/CRecordLock.h"

#include "base/CBackupFiles.h"
#include "base/CFileRW.h"
#include "base/CSFunc.h"
#include "platform/QxInstance.h"
#include "platform/QxSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace
{
    // These structures are read and written as raw bytes, so their sizes are file offsets and
    // strides; changing a structure changes the file format.
    constexpr uint32_t kInfoSize = sizeof(nsRecord::stDef_FileInfo);
    constexpr uint32_t kEntrySize = sizeof(nsRecord::stDef_GopEntry_V1);
    constexpr uint32_t kHeaderSize = sizeof(nsRecord::stDef_FileHeader);

    // A path without a slash comes back whole, because left(-1) returns the entire string.
    QString FolderOf(const QString &path) { return path.left(path.lastIndexOf('/')); }

    // An image name from an index file is a bare file name; anything else would reach
    // outside the folders being copied.
    bool PlainName(const QString &name)
    {
        return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "." && name != ".." &&
               !name.contains(QChar(0));
    }

    // QFile::copy refuses to overwrite, so an older target has to be removed first.
    bool CopyOver(const QString &from, const QString &to)
    {
        QDir().mkpath(FolderOf(to));
        QFile::remove(to);
        return QFile::copy(from, to);
    }

    // A short read counts as a failure, so callers never work on a partly filled buffer.
    bool ReadAt(CFileRW &f, uint64_t offset, void *buf, uint32_t len)
    {
        return f.m_F_n_Seek(int64_t(offset), 0) == offset && f.m_F_n_Read(buf, len) == len;
    }

    // The write call returns nothing; its outcome can only be taken from the file's error state
    // afterwards.
    bool WriteAt(CFileRW &f, uint64_t offset, const void *buf, uint32_t len)
    {
        if (f.m_F_n_Seek(int64_t(offset), 0) != offset)
            return false;
        f.m_S_Write(buf, len);
        return f.m_F_n_GetError() == 0;
    }
}

CRecordBackup::CRecordBackup() = default;

CRecordBackup::~CRecordBackup() = default;

QString CRecordBackup::s_F_s_RecordPathFolder(const QString &vl_sRecordPath)
{
    return CBackupFiles::s_F_s_RecordPathFolder(vl_sRecordPath);
}

// The record path list and both progress pointers are kept as pointers and must outlive
// m_F_b_Backup, while the time zone is copied. True does not mean that something was found: the
// list of index files may still be empty.
bool CRecordBackup::m_F_b_SetInfo(stDef_Info vl_info)
{
    vm_sDestination = QDir::cleanPath(vl_info.sDestination);
    vm_stQuery = vl_info.query;
    vm_pRecordPath = vl_info.pRecordPath;
    vm_pProgress = vl_info.pProgress;
    vm_pCurrentFile = vl_info.pCurrentFile;
    if (vl_info.pTimeZone)
        vm_stTimeZone = *vl_info.pTimeZone;
    else
        std::memset(&vm_stTimeZone, 0, sizeof(vm_stTimeZone));
    vm_lstFileIndex.clear();
    if (!vm_pRecordPath || vm_pRecordPath->isEmpty())
        return false;
    QDir().mkpath(vm_sDestination);

    CRecordProfile_V video;
    CRecordProfile_A audio;
    video.m_S_SetRecordPath(vm_pRecordPath);
    audio.m_S_SetRecordPath(vm_pRecordPath);
    CRecordProfile::stDef_QueryInfo q = vm_stQuery;
    for (uint32_t c = 0; c < 64; ++c)
    {
        if (vl_info.bChannel[c] != 1)
            continue;
        q.nChannel = c;
        // Stream 0 brings its audio index files along, stream 1 is video only, and another stream
        // value lists nothing.
        if (vm_stQuery.nStream == 0)
        {
            q.nStream = 0;
            video.m_S_QueryFileIndex(q, vm_lstFileIndex);
            audio.m_S_QueryFileIndex(q, vm_lstFileIndex);
        }
        else if (vm_stQuery.nStream == 1)
        {
            q.nStream = 1;
            video.m_S_QueryFileIndex(q, vm_lstFileIndex);
        }
    }
    return true;
}

// A backup.ini that cannot be written is only logged, whereas a failed copy decides the result.
// The player is copied last, so a failed run does not spend time on it.
bool CRecordBackup::m_F_b_Backup(bool *pl_pStop)
{
    vm_pStop = pl_pStop;
    const QString sMarker = CBackupFiles::s_F_s_CreateMarker(vm_sDestination);
    if (!CBackupFiles::s_F_b_WriteTimeZone(vm_sDestination + "/backup.ini", vm_stTimeZone))
        CSFunc::s_S_Debug("CRecordBackup backup.ini not written in %s", vm_sDestination.toUtf8().constData());

    const bool bOk = m_F_b_BackupFileIndex();
    // The marker exists only while recordings are being copied, so it goes away on failure as well
    // as on success.
    QFile::remove(sMarker);
    if (bOk)
    {
        // The list is dropped only after success; after a failure the same object can run again
        // without a new m_F_b_SetInfo.
        vm_lstFileIndex.clear();
        m_S_BackPlayer();
    }
    return bOk;
}

bool CRecordBackup::m_F_b_BackupFileIndex()
{
    for (const QString &sIndex : vm_lstFileIndex)
    {
        if (m_F_b_Stopped())
            return false;
        QString sRecordPath;
        for (const QString &p : *vm_pRecordPath)
        {
            // Paths are brought to the same form before comparing, and the added slash keeps
            // "/data/rec" from claiming a file under "/data/rec2". The first matching record path
            // wins.
            const QString clean = QDir::cleanPath(QString(p).replace('\\', '/'));
            if (!clean.isEmpty() && sIndex.startsWith(clean + "/"))
            {
                sRecordPath = clean;
                break;
            }
        }
        if (sRecordPath.isEmpty())
            continue;
        QStringList images;
        CRecordProfile::s_S_GetImgFromFileIndex(sIndex, vm_stQuery, images);
        if (images.isEmpty())
            continue;

        const QString sRel = sIndex.mid(sRecordPath.size() + 1);
        // A ".." part would let the target path climb out of the destination folder, so such an
        // index file is passed over.
        if (sRel.split('/').contains(".."))
            continue;
        const QString sDstIndex = vm_sDestination + "/" + s_F_s_RecordPathFolder(sRecordPath) + "/" + sRel;
        const QString sSrcFolder = FolderOf(sIndex), sDstFolder = FolderOf(sDstIndex);
        if (!QDir().mkpath(sDstFolder) || !CopyOver(sIndex, sDstIndex))
        {
            CSFunc::s_S_Debug("CRecordBackup copy %s failed", sDstIndex.toUtf8().constData());
            return false;
        }

        for (const QString &sName : images)
        {
            // This leaves only the image loop; the check before the next index file is what turns
            // the stop into a false result.
            if (m_F_b_Stopped())
                break;
            if (!PlainName(sName))
            {
                CSFunc::s_S_Debug("CRecordBackup skips image name %s", sName.toUtf8().constData());
                continue;
            }
            const QString sSrcImg = sSrcFolder + "/" + sName, sDstImg = sDstFolder + "/" + sName;
            const QString sSrcDat = CRecordFile::s_F_s_GopIndexPath(sSrcImg);
            const QString sDstDat = CRecordFile::s_F_s_GopIndexPath(sDstImg);
            std::vector<nsRecord::stDef_GopEntry_V1> entries;
            if (!m_F_b_LoadSrcDatToMem(sSrcDat, sSrcImg, entries))
                return false;
            // The result is not needed: if the destination index could not be created,
            // m_F_b_ChkImg fails to open it and reports that.
            m_F_b_ChkDat(sDstImg, sDstDat, entries);
            if (!m_F_b_ChkImg(sDstImg, sDstDat, sSrcImg, entries))
                return false;
        }
    }
    return true;
}

// Fills vl_entries with one version-1 entry per source entry, keeping the numbering, so entry k
// means the same GOP in source and destination. Version 1 is read as it stands; version 0 has no
// sizes, so they are worked out from neighbouring offsets. An entry whose end is unknown gets size
// 0, which later keeps it from being copied.
bool CRecordBackup::m_F_b_LoadSrcDatToMem(const QString &vl_sSrcDat, const QString &vl_sSrcImg,
                                          std::vector<nsRecord::stDef_GopEntry_V1> &vl_entries)
{
    vl_entries.clear();
    // A pair its writer still holds grows at its last GOP.
    const bool bBusy = CRecordLock::s_F_b_IsPairRecording(vl_sSrcDat);
    // The writer was asked about before the index is read. The other way round, a pair closed in
    // between would pass as finished, and the last entry of the shorter list would be given all
    // bytes up to the image's end.
    CFileRW dat;
    if (!CRecordLock::s_F_n_OpenReader(dat, vl_sSrcDat))
    {
        CSFunc::s_S_Debug("CRecordBackup cannot open %s", vl_sSrcDat.toUtf8().constData());
        return false;
    }
    const uint64_t nLen = dat.m_F_n_GetLength();
    int16_t nVersion = 0;
    uint64_t nHead = 0;
    if (CRecordFile::s_F_b_SkipFileInfo(dat, nsRecord::vs_szKindDat, &nVersion))
        nHead = kInfoSize;
    else
        nVersion = 0;
    if (nVersion >= 2 || nVersion < 0)
    {
        CSFunc::s_S_Debug("CRecordBackup %s has version %d", vl_sSrcDat.toUtf8().constData(), nVersion);
        return false;
    }
    const uint64_t nData = nLen > nHead ? nLen - nHead : 0;
    if (nVersion == 1)
    {
        // Capping the count bounds the allocation and keeps the byte length within the 32 bits
        // that the read takes.
        const uint64_t n = std::min<uint64_t>(nData / kEntrySize, CPrepareData::vs_nMaxGops);
        vl_entries.resize(n);
        return n == 0 || ReadAt(dat, nHead, vl_entries.data(), uint32_t(n * kEntrySize));
    }
    const uint64_t n = std::min<uint64_t>(nData / sizeof(nsRecord::stDef_GopEntry_V0), CPrepareData::vs_nMaxGops);
    std::vector<nsRecord::stDef_GopEntry_V0> src(n);
    if (n && !ReadAt(dat, 0, src.data(), uint32_t(n * sizeof(nsRecord::stDef_GopEntry_V0))))
        return false;
    const uint64_t nImgLen = uint64_t(std::max<int64_t>(0, CSFunc::s_F_n_GetFileSize(vl_sSrcImg)));
    // A damaged index is copied only up to where it turns to noise; the last sound entry
    // then only marks where the GOP before it ends.
    uint64_t nSound = n;
    if (n >= 2)
    {
        // The record times stay zero when the pair is still being written or its header is
        // unusable, so the check below then has no time range from the header.
        nsRecord::stDef_ProfileData rec{};
        CFileRW img;
        nsRecord::stDef_FileHeader header{};
        // The header's times are final once the writer has closed the pair.
        if (!bBusy && CRecordLock::s_F_n_OpenReader(img, vl_sSrcImg) &&
            CRecordFile::s_F_n_ReadFileHeader(img, header) >= 0 && header.nFirstTime &&
            header.nLastTime >= header.nFirstTime)
        {
            rec.nFirstTime = header.nFirstTime;
            rec.nLastTime = header.nLastTime;
        }
        nSound = uint64_t(CPrepareData::s_F_n_TrustedCount(reinterpret_cast<const BYTE *>(src.data()), 0, int(n), rec,
                                                           nImgLen));
        if (nSound < n)
            CSFunc::s_S_Debug("CRecordBackup %s damaged after entry %llu", vl_sSrcDat.toUtf8().constData(),
                              static_cast<unsigned long long>(nSound));
    }
    vl_entries.assign(nSound, nsRecord::stDef_GopEntry_V1{0, 0, 0});
    // Entry 0 is not a GOP of its own but a copy of the one whose time it carries, so counting
    // starts at 1. With offsets 1000 and 5000 in a closed image of 9000 bytes, both sizes become
    // 4000; while the writer holds the pair, the second stays 0.
    for (uint64_t k = 1; k < nSound; ++k)
    {
        nsRecord::stDef_GopEntry_V1 &e = vl_entries[k];
        e.nTime = src[k].nTime;
        e.nOffset = src[k].nOffset;
        if (nSound < n && k + 1 == nSound)
            e.nSize = 0;
        else if (k + 1 < n)
            e.nSize = src[k + 1].nOffset > src[k].nOffset ? src[k + 1].nOffset - src[k].nOffset : 0;
        else if (bBusy)
            break;
        else
            e.nSize = nImgLen > src[k].nOffset && nImgLen - src[k].nOffset <= UINT32_MAX
                          ? uint32_t(nImgLen - src[k].nOffset)
                          : 0;
        // With several entries of the same time the last one wins.
        if (e.nTime == src[0].nTime)
            vl_entries[0] = e;
    }
    return true;
}

// Makes sure the destination index exists as version 1 and lists the source GOPs it does not have
// yet. Existing entries are left alone, because their offsets record what has been copied.
bool CRecordBackup::m_F_b_ChkDat(const QString &vl_sDstImg, const QString &vl_sDstDat,
                                 const std::vector<nsRecord::stDef_GopEntry_V1> &vl_entries)
{
    const uint64_t nSrcCount = vl_entries.size();
    CFileRW dat;
    if (!dat.m_F_n_Open(vl_sDstDat, CFileRW::emDef_ReadWrite))
    {
        if (QFile::exists(vl_sDstDat))
            CSFunc::s_S_Debug("%s emVal_ReadWrite error", vl_sDstDat.toUtf8().constData());
        // Index offsets point into the image, so neither file is usable without the other and both
        // are started afresh. A missing index takes this path too, which removes an image left
        // without one.
        QFile::remove(vl_sDstImg);
        QFile::remove(vl_sDstDat);
    }
    else if (dat.m_F_n_GetLength() > 0)
    {
        int16_t nVersion = 0;
        if (!CRecordFile::s_F_b_SkipFileInfo(dat, nsRecord::vs_szKindDat, &nVersion) || nVersion != 1)
        {
            CSFunc::s_S_Debug("%s s_F_b_ChkFileInfo error", vl_sDstDat.toUtf8().constData());
            dat.m_S_Close();
            QFile::remove(vl_sDstImg);
            QFile::remove(vl_sDstDat);
        }
    }
    if (!dat.m_F_b_IsOpen() && !dat.m_F_n_Open(vl_sDstDat, CFileRW::emDef_Create))
        return true;

    uint64_t nDstCount = 0;
    const uint64_t nLen = dat.m_F_n_GetLength();
    if (nLen == 0)
        CRecordFile::s_F_b_WriteFileInfo(dat, nsRecord::vs_szKindDat);
    else
        nDstCount = (nLen - kInfoSize) / kEntrySize;
    if (nDstCount < nSrcCount)
    {
        // A last entry of size 0 is held back so that a later run can add it with its real size.
        // With 12 source entries, the last unfinished, and 10 in the destination, only entry 10 is
        // written.
        const uint64_t nEnd = nSrcCount - (vl_entries.back().nSize == 0 ? 1 : 0);
        for (uint64_t i = nDstCount; i < nEnd; ++i)
        {
            const nsRecord::stDef_GopEntry_V1 e{vl_entries[i].nTime, 0, vl_entries[i].nSize};
            if (!WriteAt(dat, kInfoSize + i * kEntrySize, &e, kEntrySize))
                break;
        }
    }
    return true;
}

// Appends the GOPs that are listed but not copied, in index order. A GOP that is damaged or
// unreadable is skipped and keeps offset 0, so a later run tries it again; a failed write ends the
// job.
bool CRecordBackup::m_F_b_ChkImg(const QString &vl_sDstImg, const QString &vl_sDstDat, const QString &vl_sSrcImg,
                                 const std::vector<nsRecord::stDef_GopEntry_V1> &vl_entries)
{
    if (vm_pCurrentFile)
        *vm_pCurrentFile = vl_sDstImg;
    CFileRW dat;
    if (!dat.m_F_n_Open(vl_sDstDat, CFileRW::emDef_ReadWrite))
        return false;
    const uint64_t nDatLen = dat.m_F_n_GetLength();
    std::vector<nsRecord::stDef_GopEntry_V1> dst(nDatLen > kInfoSize ? (nDatLen - kInfoSize) / kEntrySize : 0);
    if (!dst.empty() && !ReadAt(dat, kInfoSize, dst.data(), uint32_t(dst.size() * kEntrySize)))
        return false;

    CFileRW src;
    if (!CRecordLock::s_F_n_OpenReader(src, vl_sSrcImg))
        return false;
    nsRecord::stDef_FileHeader header;
    const int nFirst = CRecordFile::s_F_n_ReadFileHeader(src, header);
    if (nFirst < 0)
        return false;
    const uint64_t nSrcLen = src.m_F_n_GetLength();
    // The header as stored (the reader ends the name; the copy keeps its bytes).
    if (!ReadAt(src, uint64_t(nFirst) - kHeaderSize, &header, kHeaderSize))
        return false;

    CFileRW img;
    if (!img.m_F_n_Open(vl_sDstImg, CFileRW::emDef_ReadWrite) && !img.m_F_n_Open(vl_sDstImg, CFileRW::emDef_Create))
        return false;
    // The header goes in before any GOP, which also guarantees that no copied GOP gets offset 0,
    // the value that means not copied.
    if (img.m_F_n_GetLength() == 0 && !WriteAt(img, 0, &header, kHeaderSize))
        return false;

    std::vector<size_t> selected;
    // The lists can differ in length, for instance when the unfinished last entry was held back,
    // and only entries present in both can be compared.
    const size_t nCount = std::min(dst.size(), vl_entries.size());
    for (size_t k = 1; k < nCount; ++k)
    {
        const nsRecord::stDef_GopEntry_V1 &d = dst[k], &s = vl_entries[k];
        // Both ends of the time range are included. A GOP is taken or left by its start time
        // alone.
        if (d.nOffset != 0 || d.nTime < vm_stQuery.nStartTime || d.nTime > vm_stQuery.nEndTime)
            continue;
        if (s.nSize != d.nSize)
        {
            CSFunc::s_S_Debug("pl_stSrcIdx[%zu].nSize(%u) != pl_stDstIdx[%zu].nSize(%u)", k, s.nSize, k, d.nSize);
            continue;
        }
        // The source entry must describe bytes that are really in the source image.
        if (s.nSize == 0 || s.nSize > CPrepareData::vs_nMaxGopSize || s.nOffset < uint64_t(nFirst) ||
            uint64_t(s.nOffset) + s.nSize > nSrcLen)
        {
            CSFunc::s_S_Debug("CRecordBackup GOP %zu of %s lies outside the file", k,
                              vl_sSrcImg.toUtf8().constData());
            continue;
        }
        selected.push_back(k);
    }

    std::vector<char> buf;
    size_t nDone = 0;
    for (size_t k : selected)
    {
        if (m_F_b_Stopped())
            break;
        const nsRecord::stDef_GopEntry_V1 &s = vl_entries[k];
        buf.resize(s.nSize);
        if (!ReadAt(src, s.nOffset, buf.data(), s.nSize))
        {
            CSFunc::s_S_Debug("CRecordBackup GOP %zu of %s unreadable", k, vl_sSrcImg.toUtf8().constData());
            continue;
        }
        const uint64_t nAt = img.m_F_n_GetLength();
        // Offsets are stored in 32 bits, so an image that would grow past that range cannot be
        // indexed.
        if (nAt + s.nSize > UINT32_MAX)
            return false;
        // Bytes first, entry second: if the run dies in between, the entry still says not copied
        // and the next run appends the GOP again. The reverse order would leave an entry pointing
        // at missing data.
        if (!WriteAt(img, nAt, buf.data(), s.nSize))
            return false;
        const nsRecord::stDef_GopEntry_V1 e{s.nTime, uint32_t(nAt), s.nSize};
        if (!WriteAt(dat, kInfoSize + k * kEntrySize, &e, kEntrySize))
            return false;
        // Entry 0 has to follow the GOP it duplicates, otherwise it would keep offset 0.
        if (e.nTime == dst[0].nTime && !WriteAt(dat, kInfoSize, &e, kEntrySize))
            return false;
        ++nDone;
        // Skipped GOPs are not counted as done, so an image with unreadable GOPs ends below 100.
        // With 3 of 8 done the value is 37.
        if (vm_pProgress)
            *vm_pProgress = int(nDone * 100 / selected.size());
    }
    return true;
}

// Copies the running program, its libraries, skins and languages into "Player" beside the
// destination. A file that fails is logged and the rest go on, so this step does not affect the
// backup's result.
void CRecordBackup::m_S_BackPlayer()
{
    const QString sProgramDir = QDir::cleanPath(QString::fromStdString(QxInstance::ProgramDir()));
    // The installation keeps its libraries in "../lib" beside "bin"; the copy keeps that
    // layout so the program finds them again.
    QString sRoot = sProgramDir;
    QDir up(sProgramDir);
    if (up.cdUp() && QFileInfo(up.filePath("lib")).isDir())
        sRoot = up.path();

    QStringList files;
    // On Linux this link names the executable that is running, whatever it is called.
    const QString sExe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!sExe.isEmpty())
        files << sExe;
    if (sRoot != sProgramDir)
        for (const QFileInfo &f : QDir(sRoot + "/lib").entryInfoList(QDir::Files))
            if (f.fileName().contains(".so"))
                files << f.filePath();
    for (const char *sub : {"skin_player", "language"})
        for (const QFileInfo &f : QDir(sProgramDir + "/" + sub).entryInfoList(QDir::Files))
            files << f.filePath();

    // For a destination "/media/b1" the player lands in "/media/Player", and a program
    // "/opt/app/bin/x" with libraries in "/opt/app/lib" becomes "/media/Player/bin/x".
    const QString sPlayer = FolderOf(vm_sDestination) + "/Player";
    for (const QString &f : files)
    {
        QString sRel = QDir(sRoot).relativeFilePath(f);
        // A file from outside the root is placed in the program folder's counterpart, since a
        // relative path with ".." would leave the player folder.
        if (sRel.startsWith(".."))
            sRel = QDir(sRoot).relativeFilePath(sProgramDir + "/" + QFileInfo(f).fileName());
        if (!CopyOver(f, sPlayer + "/" + sRel))
            CSFunc::s_S_Debug("CRecordBackup player copy of %s failed", f.toUtf8().constData());
    }
    QDir().mkpath(sPlayer);
    // Only the folder's name is stored, not its full path, so the entry stays valid when both
    // folders are moved together.
    CBackupFiles::s_F_b_WriteIniValue(sPlayer + "/backup.ini", "Start", "Path", QFileInfo(vm_sDestination).fileName());
}
