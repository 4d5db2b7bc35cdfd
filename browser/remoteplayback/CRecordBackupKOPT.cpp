/*
 * Copies a recorder's recordings into a PC folder in two calls on one object: m_F_b_SetInfo
 * connects and reads the index paths and file versions, then m_F_b_Backup walks those paths. Each
 * index file is fetched whole and names the records in the time range; for each record the .dat is
 * completed before the .img, because its entries tell which GOPs are still to fetch. Requests go
 * out one at a time over vm_pProc, and m_F_b_Reply waits for the answer before the next one.
 * Whole-file copies stay in vm_lstInProgress until they are complete and are deleted if the run
 * fails; .dat and .img files are not listed there, so a later run can continue them.
 */
#include "browser/remoteplayback/CRecordBackupKOPT.h"

#include "browser/remoteplayback/CRecFunc.h"
#include "browser/remoteplayback/CRecordProfile.h"

#include "base/CBackupFiles.h"
#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "record/stDef_RecordFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
    constexpr qint64 kInfo = sizeof(nsRecord::stDef_FileInfo);
    constexpr qint64 kEntry = 16;

    // One GOP entry exactly as it lies in the .dat file after the info block. An nOffset of 0
    // means the GOP is not copied yet; no real GOP can have it, because the .img begins with its
    // own 16-byte block.
    struct Entry
    {
        uint64_t nTime;
        uint32_t nOffset;
        uint32_t nSize;
    };
    // Entries are read and written as raw memory, a whole array at a time, so padding would shift
    // every entry after the first.
    static_assert(sizeof(Entry) == 16);

    // Reads through memcpy because numbers inside a reply can start at any byte, where a direct
    // cast could be misaligned.
    template <typename T> T Rd(const BYTE *p)
    {
        T v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }

    QByteArray Utf8(const QString &s) { return s.toUtf8(); }

    // A short write counts as a failure, just like a failed seek.
    bool WriteAt(QFile &f, qint64 at, const void *data, qint64 len)
    {
        return f.seek(at) && f.write(static_cast<const char *>(data), len) == len;
    }

    bool ReadAt(QFile &f, qint64 at, void *data, qint64 len)
    {
        return f.seek(at) && f.read(static_cast<char *>(data), len) == len;
    }

    bool WriteInfo(QFile &f, int16_t version, const char *kind)
    {
        nsRecord::stDef_FileInfo info{};
        nsRemotePlayback::CRecFunc::s_S_MakeFileInfo(&info, version, kind);
        return WriteAt(f, 0, &info, kInfo);
    }

    // A part of a path the recorder gave: a plain name that stays where it is put.
    bool PlainPart(const QString &s)
    {
        return !s.isEmpty() && s != "." && s != ".." && !s.contains('/') && !s.contains('\\') && !s.contains(QChar(0)) &&
               !(s.size() >= 2 && s[1] == ':');
    }

    // ReadWrite creates a missing file but does not truncate an existing one, which is what lets a
    // second run find the entries and GOPs of the first.
    bool OpenKeep(QFile &f, const QString &path)
    {
        f.setFileName(path);
        return f.open(QIODevice::ReadWrite);
    }

    const char *const kIndexNames[] = {"v_fileindex", "Sv_fileindex", "a_fileindex", "t_fileindex"};
}

CRecordBackupKOPT::CRecordBackupKOPT(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv) {}

CRecordBackupKOPT::~CRecordBackupKOPT()
{
    m_S_EndProc();
    vm_lstRemoteIndex.clear();
    vm_lstInProgress.clear();
}

// After this vm_pProc is null, and m_F_b_Reply, m_F_b_CopyFile and the fetch loops take that as a
// failure instead of sending more requests.
void CRecordBackupKOPT::m_S_EndProc()
{
    if (vm_pProc)
        vm_pProc->m_S_Uninit();
    vm_pProc.reset();
}

QString CRecordBackupKOPT::m_F_s_Status() const
{
    std::lock_guard lk(vm_mxStatus);
    return vm_sStatus;
}

// Both copies of the text change under one lock; m_F_s_Status takes the same lock, so another
// thread gets either the old or the new text whole.
void CRecordBackupKOPT::m_S_SetStatus(const QString &vl_sText)
{
    std::lock_guard lk(vm_mxStatus);
    vm_sStatus = vl_sText;
    if (vm_pStatus)
        *vm_pStatus = vl_sText;
}

// The first character decides the separator, then three parts are cut from the end.
// "D:\rec\20231114UTC\CH001\v_fileindex" gives root "D:\rec" and drive "D". With too few parts the
// root ends up empty, which s_F_s_LocalIndexPath refuses.
void CRecordBackupKOPT::m_S_GetDiskStrPC(const QString &vl_sIndexPath, QString &vl_sRoot, QString &vl_sDrive)
{
    const bool slash = vl_sIndexPath.startsWith('/');
    const QChar sep = slash ? QChar('/') : QChar('\\');
    QString p = vl_sIndexPath;
    for (int i = 0; i < 3; ++i)
    {
        const qsizetype at = p.lastIndexOf(sep);
        p = at < 0 ? QString() : p.left(at);
    }
    vl_sRoot = p;
    vl_sDrive = slash ? CBackupFiles::s_F_s_RecordPathFolder(p) : p.left(1);
}

// Puts the last three parts of the remote path below a folder named after the drive:
// "D:\rec\20231114UTC\CH001\v_fileindex" becomes
// "<backup>/D_record/20231114UTC/CH001/v_fileindex".
QString CRecordBackupKOPT::s_F_s_LocalIndexPath(const QString &vl_sBackup, const QString &vl_sRemote)
{
    QString root, drive;
    m_S_GetDiskStrPC(vl_sRemote, root, drive);
    if (root.isEmpty() || drive.isEmpty() || !PlainPart(drive + "_record"))
        return QString();
    const QString rest = vl_sRemote.mid(root.size() + 1);
    // Backslashes count as separators here even in a "/" path, so a part that hides one yields
    // more than three parts and the path is refused.
    const QStringList parts = QString(rest).replace('\\', '/').split('/');
    if (parts.size() != 3 || !std::all_of(parts.begin(), parts.end(), PlainPart))
        return QString();
    return vl_sBackup + "/" + drive + "_record/" + parts.join('/');
}

// An empty reply is still a reply: the result is true with no bytes, and m_F_b_LoadSrcDat reads
// that as the end of the entries. The bytes are copied into the caller's vector, so they do not
// depend on the connection's buffer.
bool CRecordBackupKOPT::m_F_b_Reply(std::vector<BYTE> &vl_reply)
{
    vl_reply.clear();
    // The wait ends on the reply, the stop flag, a dropped connection or 10 s of silence.
    for (int ms = 100;; ms += 100)
    {
        if (!vm_pProc)
            return false;
        const BYTE *data = nullptr;
        uint32_t size = 0;
        if (vm_pProc->m_F_b_GetDirectData(&data, &size, ms))
        {
            if (data && size)
                vl_reply.assign(data, data + size);
            return true;
        }
        // Tested only after the look for data, so a reply that is already there is taken even when
        // the stop flag is set.
        if (m_F_b_Stopped() || ms >= vs_nReplyWaitMs || !vm_pProc->m_F_b_CheckSocketValid() || vm_pProc->m_F_b_IsStopped())
            return false;
    }
}

// Must succeed before m_F_b_Backup, which relies on the backup folder, the connection, the index
// paths and the versions set here. Calling it again drops the old connection and lists.
bool CRecordBackupKOPT::m_F_b_SetInfo(stDef_RecordBackupInfo vl_info)
{
    vm_info = vl_info;
    vm_sTarget = QDir::cleanPath(vl_info.sTarget);
    vm_pProgress = vl_info.pProgress;
    vm_nStartTime = vl_info.nStartTime;
    vm_nEndTime = vl_info.nEndTime;
    vm_pStatus = vl_info.pStatus;
    vm_lstRemoteIndex.clear();
    vm_lstInProgress.clear();
    vm_nFileVerDat = vm_nFileVerImg = -1;
    // Checked before the folder is made, since a name such as ".." or "a/b" would put the backup
    // outside the target folder or deeper in it.
    if (!PlainPart(vl_info.sName))
    {
        CSFunc::s_S_Debug("CRecordBackupKOPT: backup name refused");
        return false;
    }
    vm_sBackup = vm_sTarget + "/" + vl_info.sName;
    QDir().mkpath(vm_sBackup);

    m_S_EndProc();
    vm_pProc = std::make_unique<CRPBProc>();
    vm_pProc->m_S_SetLogin(vl_info.sUser, vl_info.sPass);
    vm_pProc->m_F_n_ConnectTo(vm_pEnv ? vm_pEnv->vm_hNotifyWnd : HWND(0), -1, vl_info.sHost.c_str(), vl_info.nPort,
                              30000, 6);

    // The answer arrives as a file at this path, not as reply bytes. It is only a carrier: both
    // the failure path and the normal path delete it and take it off the in-progress list.
    const QString infoPath = vm_sBackup + "/BackupInfo.txt";
    vm_lstInProgress.prepend(infoPath);
    RPBDef::st_PB_SearchInfo q{};
    q.nStartTime = vm_nStartTime;
    q.nEndTime = vm_nEndTime;
    std::memcpy(q.szRecMode, vl_info.szRecMode, std::min(strnlen(vl_info.szRecMode, sizeof(vl_info.szRecMode)), sizeof(q.szRecMode)));
    q.nChannel = -1;
    vm_pProc->m_S_RequestBackupInfo(infoPath, &q, vl_info.szChannel);
    std::vector<BYTE> none;
    const std::atomic<bool> *stop = vm_pStop;
    vm_pStop = nullptr; // this wait knows no stop flag
    const bool got = m_F_b_Reply(none);
    vm_pStop = stop;
    if (!got)
    {
        CSFunc::s_S_Debug("CRecordBackupKOPT: no backup information from %s", vl_info.sHost.c_str());
        QFile::remove(infoPath);
        vm_lstInProgress.removeAll(infoPath);
        return false;
    }

    QFile f(infoPath);
    QByteArray all;
    // An answer file above 16 MiB is not read at all, so it adds no index path and no version.
    if (f.open(QIODevice::ReadOnly) && f.size() <= qint64(vs_nMaxInfoBytes))
        all = f.readAll();
    f.close();
    QFile::remove(infoPath);
    vm_lstInProgress.removeAll(infoPath);
    for (const QByteArray &raw : all.split('\n'))
    {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Version lines can stand anywhere among the paths; any other non-empty line is taken as
        // an index path. Clamping keeps a large number large: 65537 becomes 32767 and is refused
        // below, while a plain cast to 16 bits would turn it into 1.
        if (const qsizetype at = line.indexOf(QLatin1String("ImgVer=")); at >= 0)
            vm_nFileVerImg = int16_t(std::clamp(line.mid(at + 7).trimmed().toInt(), -32768, 32767));
        else if (const qsizetype at2 = line.indexOf(QLatin1String("DatVer=")); at2 >= 0)
            vm_nFileVerDat = int16_t(std::clamp(line.mid(at2 + 7).trimmed().toInt(), -32768, 32767));
        else
            vm_lstRemoteIndex << line;
    }
    // Only the upper limit is tested here. A .dat version of 0, or the -1 left when no version
    // line came, passes and is refused later by m_F_b_LoadSrcDat.
    if (vm_nFileVerDat > vs_nMaxDatVer)
    {
        CSFunc::s_S_Debug("vm_nFileVerDat(%d) > g_nFileVerRecDat(%d)", vm_nFileVerDat, int(vs_nMaxDatVer));
        return false;
    }
    if (vm_nFileVerImg > vs_nMaxImgVer)
    {
        CSFunc::s_S_Debug("vm_nFileVerImg(%d) > g_nFileVerRecImg(%d)", vm_nFileVerImg, int(vs_nMaxImgVer));
        return false;
    }
    return true;
}

// The marker file exists in the target folder for as long as the run lasts and is removed on
// success and failure alike. A backup.ini that cannot be written is only logged and does not end
// the run.
bool CRecordBackupKOPT::m_F_b_Backup(const std::atomic<bool> *pl_pStop)
{
    vm_pStop = pl_pStop;
    vm_lstLog.clear();
    const QString marker = CBackupFiles::s_F_s_CreateMarker(vm_sTarget);
    TIME_ZONE_INFORMATION zone{};
    if (vm_pEnv)
        zone = *vm_pEnv->m_F_p_GetTimeZoneInfo();
    else
        CEnvObj::s_S_ReadSystemTimeZone(zone);
    if (!CBackupFiles::s_F_b_WriteTimeZone(vm_sBackup + "/backup.ini", zone))
        CSFunc::s_S_Debug("CRecordBackupKOPT: backup.ini not written");
    const bool ok = m_F_b_BackupFileIndex();
    // Only copies that never completed are still listed. Finished index files and partly filled
    // .dat and .img files stay for the next run.
    if (!ok)
        for (const QString &p : vm_lstInProgress)
            m_S_RemoveWithFolders(p);
    vm_lstInProgress.clear();
    QFile::remove(marker);
    return ok;
}

void CRecordBackupKOPT::m_S_RemoveWithFolders(const QString &vl_sPath)
{
    QFile::remove(vl_sPath);
    QDir d = QFileInfo(vl_sPath).dir();
    const QString stopAt = QDir::cleanPath(vm_sBackup);
    // The "/" after the backup path keeps the loop strictly below that folder, so the backup
    // folder itself stays even when empty. The first folder that still holds something ends the
    // climb.
    while (QDir::cleanPath(d.path()).startsWith(stopAt + "/") && d.isEmpty())
    {
        const QString name = d.dirName();
        if (!d.cdUp() || !d.rmdir(name))
            break;
    }
}

// Asks the recorder for a whole file, written straight to vl_sLocal. The path leaves the
// in-progress list only once the reply has come and the file exists, so a failed copy is cleaned
// up by m_F_b_Backup.
bool CRecordBackupKOPT::m_F_b_CopyFile(const std::string &vl_sRemote, const QString &vl_sLocal)
{
    QDir().mkpath(QFileInfo(vl_sLocal).path());
    m_S_SetStatus(QFileInfo(vl_sLocal).fileName());
    vm_lstInProgress.prepend(vl_sLocal);
    if (!vm_pProc)
        return false;
    vm_pProc->m_S_RequestFile(vl_sRemote.c_str(), vl_sLocal);
    std::vector<BYTE> none;
    if (!m_F_b_Reply(none) || !QFile::exists(vl_sLocal))
    {
        CSFunc::s_S_Debug("CRecordBackupKOPT: %s not copied", vl_sRemote.c_str());
        // Dropping the connection ends the use of this recorder for the run, so a late answer
        // cannot be taken for the reply to another request.
        m_S_EndProc();
        return false;
    }
    vm_lstInProgress.removeOne(vl_sLocal);
    return true;
}

// Problems with one path or name are skipped with a log line, while a failed transfer ends the run
// with false.
bool CRecordBackupKOPT::m_F_b_BackupFileIndex()
{
    for (const QString &remote : vm_lstRemoteIndex)
    {
        if (m_F_b_Stopped())
            return false;
        const QString local = s_F_s_LocalIndexPath(vm_sBackup, remote);
        if (local.isEmpty())
        {
            CSFunc::s_S_Debug("CRecordBackupKOPT: index path refused: %s", Utf8(remote).constData());
            continue;
        }
        // Fetched under a temporary name, so an index file from an earlier run stays in place
        // until the new one is complete.
        if (!m_F_b_CopyFile(Utf8(remote).toStdString(), local + ".index"))
            return false;
        // QFile::rename does not overwrite, so the old file has to go first. The final name must
        // be in place before the names are read, because m_S_GetFileNemeFormIndex picks the record
        // size by file name.
        QFile::remove(local);
        QFile::rename(local + ".index", local);
        const QString name = QFileInfo(local).fileName();
        if (std::none_of(std::begin(kIndexNames), std::end(kIndexNames), [&](const char *n) { return name == n; }))
        {
            m_S_RemoveWithFolders(local);
            continue;
        }
        QStringList names;
        nsRemotePlayback::CRecordProfile::m_S_GetFileNemeFormIndex(local, vm_nStartTime, vm_nEndTime, vm_info.szRecMode,
                                                                   names);
        // An index without a record in the range and mode mask is not kept, nor are the folders
        // that were made just for it.
        if (names.isEmpty())
        {
            m_S_RemoveWithFolders(local);
            continue;
        }
        const bool slash = remote.startsWith('/');
        const QChar sep = slash ? QChar('/') : QChar('\\');
        const QString remoteFolder = remote.left(remote.lastIndexOf(sep));
        const QString localFolder = QFileInfo(local).path();
        for (const QString &n : names)
        {
            if (m_F_b_Stopped())
                break;
            // The name comes from inside the recorder's index file and is about to be joined to a
            // local folder, so the check of the index path does not cover it.
            if (!PlainPart(n))
            {
                CSFunc::s_S_Debug("CRecordBackupKOPT: record name refused: %s", Utf8(n).constData());
                continue;
            }
            const QString remoteImg = remoteFolder + sep + n, localImg = localFolder + "/" + n;
            const QString remoteDat = remoteImg.left(remoteImg.lastIndexOf('.') + 1) + "dat";
            const QString localDat = localImg.left(localImg.lastIndexOf('.') + 1) + "dat";
            QFile dat;
            if (!OpenKeep(dat, localDat))
            {
                CSFunc::s_S_Debug("%s open error", Utf8(localDat).constData());
                QFile::remove(localImg);
                QFile::remove(localDat);
                continue;
            }
            nsRecord::stDef_FileInfo info{};
            // A .dat just created by OpenKeep is empty, fails the read and takes the same path as
            // a damaged one.
            const bool valid = ReadAt(dat, 0, &info, kInfo) &&
                               nsRemotePlayback::CRecFunc::s_F_b_ChkFileInfo(&info, nsRecord::vs_szKindDat) &&
                               info.nVersion == vm_nFileVerDat;
            if (!valid)
            {
                CSFunc::s_S_Debug("%s s_F_b_ChkFileInfo error", Utf8(localDat).constData());
                dat.close();
                // The image goes together with its .dat: without valid entries nothing tells which
                // GOPs it holds or where. Both then start again from empty files.
                QFile::remove(localImg);
                QFile::remove(localDat);
                if (!OpenKeep(dat, localDat))
                {
                    CSFunc::s_S_Debug("%s open error", Utf8(localDat).constData());
                    continue;
                }
            }
            if (!m_F_b_LoadSrcDat(dat, Utf8(remoteDat).toStdString()))
                return false;
            QFile img;
            if (!OpenKeep(img, localImg))
            {
                CSFunc::s_S_Debug("%s open error", Utf8(localImg).constData());
                return false;
            }
            if (!m_F_b_LoadSrcImg(dat, Utf8(remoteImg).toStdString(), img))
                return false;
        }
    }
    return true;
}

// Appends the entries the local .dat lacks, asking from the number already present. With 850
// remote entries and an empty file the replies hold 400, 400 and 50, and the short one ends the
// loop; with exactly 800 a third, empty reply ends it.
bool CRecordBackupKOPT::m_F_b_LoadSrcDat(QFile &vl_dat, const std::string &vl_sRemote)
{
    if (vm_nFileVerDat != 1)
    {
        CSFunc::s_S_Debug("CRecordBackupKOPT: GOP index version %d cannot be written", vm_nFileVerDat);
        return false;
    }
    if (vl_dat.size() == 0 && !WriteInfo(vl_dat, vm_nFileVerDat, nsRecord::vs_szKindDat))
        return false;
    // For example, 103 bytes are the 16-byte block, five entries and 7 stray bytes: present is 5
    // and the file is cut to 96 bytes.
    uint64_t present = uint64_t(std::max<qint64>(vl_dat.size() - kInfo, 0)) / kEntry;
    // A torn last entry is written again.
    vl_dat.resize(kInfo + qint64(present) * kEntry);
    const QString name = QFileInfo(vl_dat.fileName()).fileName();
    std::vector<BYTE> reply;
    for (;;)
    {
        if (m_F_b_Stopped() || !vm_pProc)
            return false;
        m_S_SetStatus(name);
        vm_lstLog << QString::asprintf("dat %s %llu", vl_sRemote.c_str(), (unsigned long long)present);
        vm_pProc->m_S_RequestBackupDat(vl_sRemote.c_str(), uint32_t(present), vs_nDatBatch);
        if (!m_F_b_Reply(reply))
            return false;
        if (reply.empty())
            return true;
        if (reply.size() % kEntry)
        {
            CSFunc::s_S_Debug("CRecordBackupKOPT: GOP index reply of %zu bytes", reply.size());
            return false;
        }
        const uint64_t n = reply.size() / kEntry;
        if (present + n > vs_nMaxEntries)
            return false;
        // Nothing is copied yet: every entry arrives with offset 0.
        for (uint64_t i = 0; i < n; ++i)
            std::memset(reply.data() + i * kEntry + 8, 0, 4);
        if (!WriteAt(vl_dat, kInfo + qint64(present) * kEntry, reply.data(), qint64(reply.size())))
            return false;
        present += n;
        if (n < vs_nDatBatch)
            return true;
    }
}

// Fetches the GOPs whose entries lie in the time range and have no local offset, appends them to
// the .img and then updates the .dat. It uses vm_pProc at once without a test, so it must follow a
// successful m_F_b_LoadSrcDat, which guarantees a connection object.
bool CRecordBackupKOPT::m_F_b_LoadSrcImg(QFile &vl_dat, const std::string &vl_sRemote, QFile &vl_img)
{
    const uint32_t batch = vl_sRemote.find("VCH") != std::string::npos ? vs_nImgBatchVideo : vs_nImgBatchOther;
    const QString name = QFileInfo(vl_img.fileName()).fileName();
    std::vector<BYTE> reply;
    // Only an empty image gets the info block and the recorder's file header, requested as GOP
    // 0xFFFFFFFF. The header lands at byte 16 and GOPs follow it; a continued image already has
    // both.
    if (vl_img.size() == 0)
    {
        const uint32_t head = vs_nHeaderGop;
        vm_pProc->m_S_RequestBackupImg(vl_sRemote.c_str(), &head, 1);
        if (!m_F_b_Reply(reply) || reply.size() < 8)
            return false;
        const uint32_t size = Rd<uint32_t>(reply.data() + 4);
        if (Rd<uint32_t>(reply.data()) != head || size == 0 || uint64_t(size) + 8 > reply.size())
        {
            CSFunc::s_S_Debug("CRecordBackupKOPT: bad header reply for %s", vl_sRemote.c_str());
            return false;
        }
        if (!WriteInfo(vl_img, vm_nFileVerImg, nsRecord::vs_szKindImg) || !WriteAt(vl_img, kInfo, reply.data() + 8, size))
            return false;
    }

    const qint64 count = std::max<qint64>(vl_dat.size() - kInfo, 0) / kEntry;
    std::vector<Entry> entries(static_cast<size_t>(count));
    if (count && !ReadAt(vl_dat, kInfo, entries.data(), count * kEntry))
        return false;
    if (entries.empty())
        return true;
    const uint64_t startTime = entries[0].nTime;
    std::vector<uint32_t> todo;
    // Starts at 1 because entry 0 is not fetched itself: it repeats the entry that has the same
    // time and is filled in below together with it. The time tested is the entry's own, so a GOP
    // that begins before the range is left out even if it reaches into it.
    for (size_t k = 1; k < entries.size(); ++k)
        if (entries[k].nTime >= vm_nStartTime && entries[k].nTime <= vm_nEndTime &&
            (entries[k].nOffset == 0 || entries[k].nSize == 0))
            todo.push_back(uint32_t(k));
    const size_t total = todo.size();
    size_t next = 0;
    while (next < total)
    {
        if (m_F_b_Stopped() || !vm_pProc)
            return false;
        // Counts GOPs asked for, not bytes: with 3 of 8 done this gives 37. The value 100 is
        // stored only after the loop.
        const int percent = int((next * 100) / total);
        if (vm_pProgress)
            vm_pProgress->store(percent);
        m_S_SetStatus(QString::asprintf("%s-%02d%%", Utf8(name).constData(), percent));
        const size_t take = std::min<size_t>(batch, total - next);
        std::vector<uint32_t> asked(todo.begin() + qsizetype(next), todo.begin() + qsizetype(next + take));
        // Moves on whatever the reply holds. A GOP missing from it keeps offset 0 in the .dat and
        // is asked for again by the next run.
        next += take;
        QStringList nums;
        for (uint32_t a : asked)
            nums << QString::number(a);
        vm_lstLog << QString::asprintf("img %s ", vl_sRemote.c_str()) + nums.join(',');
        vm_pProc->m_S_RequestBackupImg(vl_sRemote.c_str(), asked.data(), uint32_t(asked.size()));
        if (!m_F_b_Reply(reply))
            return false;
        size_t at = 0;
        while (at + 8 <= reply.size())
        {
            const uint32_t n = Rd<uint32_t>(reply.data() + at);
            const uint32_t size = Rd<uint32_t>(reply.data() + at + 4);
            // The loop condition ensures at least 8 bytes are left, so the subtraction cannot
            // wrap, and the 64-bit sum cannot overflow for a huge size.
            if (uint64_t(size) + 8 > reply.size() - at)
            {
                CSFunc::s_S_Debug("CRecordBackupKOPT: GOP %u runs past the reply", n);
                break;
            }
            const BYTE *bytes = reply.data() + at + 8;
            // Each GOP takes 8 bytes of number and size, its data and one more byte: after a GOP
            // of 100 bytes the next starts 109 bytes on. If the last one lacks that byte, the loop
            // simply ends.
            at += 8 + size_t(size) + 1;
            // This also guards the array access below: every number in asked is an index into
            // entries, so a number found there is in bounds.
            if (std::find(asked.begin(), asked.end(), n) == asked.end() || size == 0)
            {
                CSFunc::s_S_Debug("CRecordBackupKOPT: GOP %u was not asked for", n);
                continue;
            }
            // New GOPs go at the end of the image. If the run breaks off before the entry is
            // written, these bytes stay unused and the GOP is appended again next time.
            const qint64 offset = vl_img.size();
            // The entry holds its offset in 32 bits, so an image that would grow past 4 GiB ends
            // the copy.
            if (uint64_t(offset) + size > 0xFFFFFFFFull)
                return false;
            if (!WriteAt(vl_img, offset, bytes, size) || !vl_img.flush())
                return false;
            // The entry says "copied" only once its GOP is in the file.
            const Entry e{entries[n].nTime, uint32_t(offset), size};
            if (!WriteAt(vl_dat, kInfo + qint64(n) * kEntry, &e, kEntry))
                return false;
            if (e.nTime == startTime && !WriteAt(vl_dat, kInfo, &e, kEntry))
                return false;
            entries[n] = e;
        }
    }
    if (vm_pProgress && total)
        vm_pProgress->store(100);
    vl_dat.flush();
    return true;
}
