/*
 * Serves the backup requests selected by the query's action: disk status, lists of recorded files,
 * and the size, content or removal of one file; conversion, disk check and settings transfer go to
 * CCgiBackupExport. Requests that name a path share one resolver, which accepts only an existing
 * regular file inside a configured record folder and derives the camera whose view right is
 * checked next. The list requests read the backup settings from the system document and walk
 * record folders laid out as day, CHnnn, file. GetRecordXmlInfo stores its list in a record folder
 * and answers with the size and path of that file.
 */
#include "webworker/cgi/CCgiBackup.h"

#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "global/supervise/CChkAPFunc.h"
#include "record/stDef_RecordFile.h"
#include "webworker/CWebContext.h"
#include "webworker/cgi/CCgiBackupExport.h"
#include "webworker/cgi/CCgiShared.h"

#include <QDir>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace
{
    // Root of the backup settings: it holds Count, the Own values and the rate limit, with one
    // BackupNNN element per entry and the DNNN camera pairs below each entry.
    const QString kBackup = QStringLiteral("/root/BackupSetting");

    // Q and S convert between Qt strings and UTF-8 std::string; the settings and XML calls take
    // the former, the file calls the latter.
    QString Q(const std::string &s) { return QString::fromStdString(s); }
    std::string S(const QString &s) { return s.toStdString(); }

    std::string Query(const CWebContext &ctx, const char *key) { return CHttpRequest::s_F_s_QueryValue(ctx.sQuery, key); }

    // The XML text of a document as UTF-8.
    std::string Xml(const CXmlObj &doc) { return CSFunc::s_F_s_UnicodeToUtf8(doc.m_F_s_GetXML()).toStdString(); }

    // An empty text means that there is nothing to report: no answer is sent and the result is
    // false. A document with a bare root is not empty and does go out.
    bool SendAnswerIfAny(CWebContext &ctx, const std::string &id, const std::string &xml)
    {
        if (xml.empty())
            return false;
        return ctx.m_F_b_XmlAnswer(CWebContext::s_F_s_Envelope(id, xml, true));
    }

    // Reports an error when the shared memory cannot be reached as well as when its total capacity
    // is 0, so an unknown disk state counts as a failed one.
    bool DiskError()
    {
        CShmSystem *shm = CAppEnv::vs_objEnv.m_F_p_GetShmSystem(false);
        return !shm || !shm->m_F_p_GetData() || shm->m_F_p_GetData()->qwTotalMB.Load() == 0;
    }

    // "RecordStatus": the disk state every second until the client or the front service goes.
    int RecordStatus(CWebContext &ctx)
    {
        CSFunc::s_S_Debug("RecordStatus");
        CShmSystem *shm = CAppEnv::vs_objEnv.m_F_p_GetShmSystem(false);
        if (!shm || !shm->m_F_p_GetData())
            return CCgiShared::vs_nNothing;
        const auto &hb = shm->m_F_p_GetData()->hb[QX_AP_RTSP];
        // The process id and window are copied once, before the loop, so that each later check
        // asks about the service instance that was registered when the stream began, not about a
        // successor in the same slot.
        const DWORD pid = hb.dwProcessId;
        const HWND wnd = hb.hWnd;
        const std::string boundary = "NVR_RecordStatus";
        auto send = [&](const std::string &s) {
            return CCgiShared::s_F_b_SendAll(ctx, s.data(), long(s.size()), 1000);
        };
        // The status line is written directly to the connection, so from here on no other kind of
        // answer can follow and each exit reports the request as done.
        if (!send("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" + boundary + "\r\n\r\n"))
        {
            CSFunc::s_S_Debug("CGIProcessProgram Send HttpHeader Error.");
            return CCgiShared::vs_nDone;
        }
        // The loop has no count or time limit; it ends when a send fails or when the service is
        // found closed. It holds up no other client, since this process serves one connection.
        for (;;)
        {
            if (!send("--" + boundary + "\r\n"))
            {
                CSFunc::s_S_Debug("CGIProcessProgram Send Boundary Error.");
                break;
            }
            // The state is read anew from shared memory for each part, so a change shows in the
            // next one.
            if (!send(DiskError() ? "DiskError=true" : "DiskError=false"))
            {
                CSFunc::s_S_Debug("CGIProcessProgram Send Data Error.");
                break;
            }
            // The pause comes before the service check, so a service that has closed is noticed
            // about a second later at most, apart from the time a send takes.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            if (CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, pid, wnd) == 1)
                break;
        }
        return CCgiShared::vs_nDone;
    }

    // The single-shot form of the status: the same DiskError result, sent once as XML in an
    // envelope instead of as an endless stream.
    int RecordStatusXml(CWebContext &ctx)
    {
        CXmlObj doc;
        doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
        doc.m_F_b_SetValue(QStringLiteral("/root/RecordStatus"), QStringLiteral("DiskError"),
                           DiskError() ? QStringLiteral("true") : QStringLiteral("false"));
        SendAnswerIfAny(ctx, "BackupStatus", Xml(doc));
        return CCgiShared::vs_nDone;
    }

    // Takes the camera number set by s_F_b_ResolveRecordFile. A value of -1 means that the path
    // names no camera, as for a file directly in a record folder or directly in a BackupServer
    // folder, and needs no view right; other values, 999 included, go to the context's check.
    bool MayRead(const CWebContext &ctx, int camera)
    {
        return camera < 0 || ctx.m_F_b_MayView(camera);
    }

    // Sends one file of a record folder with the pause that limits the rate.
    bool SendBackupFile(CWebContext &ctx, const std::string &path)
    {
        const QStringList folders = CCgiShared::s_F_l_RecordFolders(ctx.pSystem);
        std::string file;
        int camera = -1;
        FILE *f = nullptr;
        // The order matters: the resolver fills file and camera, the right is checked on that
        // camera, and only then is the resolved file opened. A refusal at either step leaves f
        // null and is treated like a file that cannot be opened.
        if (CCgiBackup::s_F_b_ResolveRecordFile(folders, path, file, camera) && MayRead(ctx, camera))
            f = fopen(file.c_str(), "rb");
        if (!f)
        {
            CSFunc::s_S_Debug("g_F_b_GetBackupFile ReadAndOutputFile FILE fopen Error");
            return false;
        }
        // A missing setting counts as 0, for which s_F_n_ChunkPauseMs returns its shortest pause.
        const long long limit = ctx.pSystem ? ctx.pSystem->m_F_n_GetValueInt(kBackup, QStringLiteral("LimitStreamPerSecond"), 0) : 0;
        const int pause = CCgiBackup::s_F_n_ChunkPauseMs(limit);
        fseeko(f, 0, SEEK_END);
        // The size is taken once and announced in the header. The loop below sends no more than
        // this, even if the file is still growing.
        const long long size = ftello(f);
        fseeko(f, 0, SEEK_SET);
        if (!CCgiBackupExport::s_F_b_SendFileHeader(ctx, size))
        {
            CSFunc::s_S_Debug("g_F_b_GetBackupFile Backup Send HttpHeader Error.");
            fclose(f);
            // True means that the file was found and opened, not that it was delivered; a client
            // that goes away during the sending gives true as well.
            return true;
        }
        std::vector<char> chunk(static_cast<size_t>(CCgiBackup::vs_nChunk));
        long long sent = 0;
        while (sent < size)
        {
            // The last read is cut to what is left of the announced size. With 10 bytes left, 10
            // are requested, not a whole chunk.
            const size_t n = fread(chunk.data(), 1, size_t(std::min<long long>(CCgiBackup::vs_nChunk, size - sent)), f);
            // A file that became shorter after it was measured, or a read error, ends the sending
            // here; without this test the loop would never finish.
            if (n == 0)
                break;
            if (!CCgiShared::s_F_b_SendAll(ctx, chunk.data(), long(n), 10000))
            {
                CSFunc::s_S_Debug("g_F_b_GetBackupFile ReadAndOutputFile Send HttpContent Error.");
                break;
            }
            sent += (long long)n;
            // The pause follows each chunk, so the real rate lies somewhat below the limit: the
            // time for reading and sending comes on top.
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
        fclose(f);
        return true;
    }

    int GetBackupFileSize(CWebContext &ctx)
    {
        const std::string path = Query(ctx, "Path");
        // The path comes from the client, so only its first 300 characters go to the log.
        CSFunc::s_S_Debug("GetBackupFileSize IP:%s, Ch:%s Path:%s", Query(ctx, "IP").c_str(), Query(ctx, "Ch").c_str(),
                          path.substr(0, 300).c_str());
        std::string file;
        int camera = -1;
        std::error_code ec;
        // Starts at -1 so that a path that was not resolved or not permitted can be told from an
        // empty file until the test below.
        long long size = -1;
        if (CCgiBackup::s_F_b_ResolveRecordFile(CCgiShared::s_F_l_RecordFolders(ctx.pSystem), path, file, camera) &&
            MayRead(ctx, camera))
            size = (long long)fs::file_size(file, ec);
        if (size < 0 || ec)
        {
            CSFunc::s_S_Debug("g_F_n_GetBackupFileSize ReadAndOutputFile FILE fopen Error");
            // Each failure is answered as 0, so the client cannot tell a missing or refused file
            // from an empty one.
            size = 0;
        }
        ctx.m_F_b_TextAnswer(std::to_string(size));
        return CCgiShared::vs_nDone;
    }

    int DeleteBackupFile(CWebContext &ctx)
    {
        const std::string path = Query(ctx, "Path");
        CSFunc::s_S_Debug("DeleteBackupFile IP:%s, Ch:%s Path:%s", Query(ctx, "IP").c_str(), Query(ctx, "Ch").c_str(),
                          path.substr(0, 300).c_str());
        // The resolver must succeed before file and camera mean anything; the chained conditions
        // below keep both the right check and the removal from running without it. What is removed
        // is the resolved file, so a path through a symbolic link deletes the link's target and
        // leaves the link.
        std::string file;
        int camera = -1;
        std::error_code ec;
        // The camera is the one the resolved path lies under, whatever steps the text took.
        if (CCgiBackup::s_F_b_ResolveRecordFile(CCgiShared::s_F_l_RecordFolders(ctx.pSystem), path, file, camera) &&
            MayRead(ctx, camera) && fs::remove(file, ec))
            ctx.m_F_b_TextAnswer("OK");
        // Only a completed removal answers OK. A path not resolved, not permitted or not removed
        // gets no text from here, though the request still counts as done.
        return CCgiShared::vs_nDone;
    }

    // The image file named by an index record, bounded by the record's name field.
    std::string RecordName(const unsigned char *rec, size_t recSize)
    {
        const size_t at = offsetof(nsRecord::stDef_ProfileData, szName);
        // The name is limited both by its field and by the bytes really read, since the record
        // size passed in need not equal that of the structure. The subtraction is unsigned, so
        // recSize must not be less than the offset of the name.
        const size_t max = std::min(sizeof(nsRecord::stDef_ProfileData::szName), recSize - at);
        const char *p = reinterpret_cast<const char *>(rec + at);
        // strnlen is needed because a name that fills its field may have no terminating zero.
        return std::string(p, strnlen(p, max));
    }

    // Gives -1 for a missing path, for anything but a regular file and on an error. Callers test
    // for more than 0, so empty files are left out along with missing ones.
    long long FileSize(const std::string &path)
    {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return -1;
        const auto n = fs::file_size(path, ec);
        return ec ? -1 : (long long)n;
    }

    // The "File%04d" elements of one day's camera folder; the next file number.
    int ListDayFiles(CXmlObj &doc, const QString &day, const std::string &camDir)
    {
        // One counter runs through all index files of the folder, so the video and audio lists
        // share a single series of FileNNNN numbers.
        int n = 0;
        for (const std::string &name : CCgiShared::s_F_v_List(camDir, false))
        {
            const std::string stem = fs::path(name).stem().string();
            if (stem.size() < 9)
                continue;
            const std::string full = camDir + "/" + name;
            // The kind of index file decides the length of its records; files that are no index
            // are not listed by themselves, only through the records that name them.
            size_t recSize = 0;
            if (full.find("v_fileindex") != std::string::npos)
                recSize = nsRecord::vs_nProfileSize_V;
            else if (full.find("a_fileindex") != std::string::npos)
                recSize = nsRecord::vs_nProfileSize_A;
            else
                continue;
            FILE *f = fopen(full.c_str(), "rb");
            if (!f)
                continue;
            auto file = [&](int i) { return day + QStringLiteral("/File%1").arg(i, 4, 10, QLatin1Char('0')); };
            fseeko(f, 0, SEEK_END);
            const long long total = ftello(f);
            fseeko(f, 0, SEEK_SET);
            // The index file is listed as an entry of its own, ahead of the files its records
            // name.
            doc.m_F_b_SetValue(file(n), QStringLiteral("Title"), Q(name));
            doc.m_F_b_SetValue(file(n), QStringLiteral("Size"), Q(std::to_string(total)));
            ++n;
            std::vector<unsigned char> rec(recSize);
            // The loop is bounded by the size taken at opening, so records appended meanwhile are
            // not read.
            for (long long done = 0; done < total; done += (long long)recSize)
            {
                const size_t got = fread(rec.data(), 1, recSize, f);
                // An incomplete record at the end of the file, for instance one still being
                // written, stops the reading; the entries before it are kept.
                if (got != recSize)
                {
                    CSFunc::s_S_Debug("m_F_n_Read != vm_nProfileStructSize(%d)", int(recSize));
                    break;
                }
                const std::string img = RecordName(rec.data(), recSize);
                // A record may name only a file of its own folder: a slash or a dot name could
                // lead elsewhere. Skipping is harmless to the reading, as the whole record has
                // already been consumed.
                if (img.empty() || img.find('/') != std::string::npos || img == "." || img == "..")
                    continue;
                const long long imgSize = FileSize(camDir + "/" + img);
                // The number moves on only for an image that exists and has content, so the listed
                // files are numbered without gaps.
                if (imgSize > 0)
                {
                    doc.m_F_b_SetValue(file(n), QStringLiteral("Title"), Q(img));
                    doc.m_F_b_SetValue(file(n), QStringLiteral("Size"), Q(std::to_string(imgSize)));
                    ++n;
                }
                const size_t dot = img.rfind('.');
                if (dot == std::string::npos)
                    continue;
                // The companion file has the same name up to the last dot: cam.01.jpg leads to
                // cam.01.dat.
                const std::string dat = img.substr(0, dot) + ".dat";
                doc.m_F_b_SetValue(file(n), QStringLiteral("Title"), Q(dat));
                const long long datSize = FileSize(camDir + "/" + dat);
                if (datSize > 0)
                {
                    doc.m_F_b_SetValue(file(n), QStringLiteral("Size"), Q(std::to_string(datSize)));
                    ++n;
                }
            }
            fclose(f);
            // Written after each index file with the running total, so the last write covers them
            // all. A folder without an index file gets no FileCount.
            doc.m_F_b_SetValue(day, QStringLiteral("FileCount"), Q(std::to_string(n)));
        }
        return n;
    }

    // The date digits of a day folder: the 8 characters 11 before the end of its path.
    long DayOf(const std::string &dayPath)
    {
        // Too short a path gives 0, which the caller's lower date limit rejects. Without the test
        // the unsigned subtraction would wrap and substr would throw. Otherwise /rec/20240305_01
        // gives 20240305.
        if (dayPath.size() < 11)
            return 0;
        return long(CCgiShared::s_F_n_Number(dayPath.substr(dayPath.size() - 11, 8)));
    }

    int GetRecordXmlInfo(CWebContext &ctx)
    {
        const std::string ip = Query(ctx, "IP");
        CXmlObj *sys = ctx.pSystem;
        // The list is built completely before any folder is touched, so missing settings or an
        // unknown address fail without leaving anything on the disk.
        const std::string backup = CCgiBackup::s_F_s_RecordXmlInfo(sys, ip);
        if (backup.empty())
        {
            ctx.m_F_b_TextAnswer("Fail");
            return CCgiShared::vs_nDone;
        }
        // The first record folder whose "BackupServer%03d" exists or can be made.
        const QStringList folders = CCgiShared::s_F_l_RecordFolders(sys);
        std::string target;
        for (int i = 0; i < folders.size(); ++i)
        {
            if (folders[i].isEmpty())
                continue;
            // A record folder that neither exists nor can be made ends the whole request; later
            // folders are tried only when the BackupServer folder inside an existing one cannot be
            // made.
            if (CSFunc::s_F_n_CreateDirectorys(folders[i]) == 0 && !QDir(folders[i]).exists())
            {
                ctx.m_F_b_TextAnswer("Fail");
                return CCgiShared::vs_nDone;
            }
            std::string dir = S(folders[i]);
            // back() needs a non-empty string, which the isEmpty test above ensures.
            if (dir.back() != '/')
                dir += '/';
            char name[32];
            snprintf(name, sizeof name, "BackupServer%03d", i);
            // When no folder works, target keeps the last one tried, and opening the file below
            // then fails and leads to the Fail answer.
            target = dir + name;
            std::error_code ec;
            fs::create_directories(target, ec);
            if (fs::is_directory(target, ec))
                break;
        }
        const std::string file = target + "/Backup.xml";
        std::error_code ec;
        // The text goes to a temporary name in the same folder and is renamed when complete, so a
        // reader of Backup.xml finds the old list or the new one, never half of one.
        const std::string tmp = file + ".tmp";
        FILE *f = target.empty() ? nullptr : fopen(tmp.c_str(), "wb");
        bool ok = f && fwrite(backup.data(), 1, backup.size(), f) == backup.size();
        // fclose writes out the buffered rest, so a full disk may show only here. It stands before
        // the && so that the file is closed even when the write has already failed.
        if (f)
            ok = (fclose(f) == 0) && ok;
        if (ok)
        {
            fs::rename(tmp, file, ec);
            ok = !ec;
        }
        if (!ok)
        {
            fs::remove(tmp, ec);
            ctx.m_F_b_TextAnswer("Fail");
            return CCgiShared::vs_nDone;
        }
        CXmlObj info;
        info.m_F_b_LoadXML(QStringLiteral("<root></root>"));
        // The answer carries only the size and path of the stored list; its content is not sent
        // with it.
        info.m_F_b_SetValue(QStringLiteral("/root/XmlInfo"), QStringLiteral("Size"), Q(std::to_string(backup.size())));
        info.m_F_b_SetValue(QStringLiteral("/root/XmlInfo"), QStringLiteral("Path"), Q(CCgiShared::s_F_s_AnswerPath(file)));
        ctx.m_F_b_XmlAnswer(Xml(info));
        return CCgiShared::vs_nDone;
    }
}

// Turns a limit per second into the wait after each chunk. A limit of 4 chunks gives per = 4 and
// 250 ms; one of 20 chunks would give 50 ms and is raised to 100, so no more than about ten chunks
// a second are sent.
int CCgiBackup::s_F_n_ChunkPauseMs(long long vl_nLimit)
{
    // Limits up to one chunk, including 0 for no setting, are handled here, which also keeps per
    // at 1 or more and the division below from being by zero.
    if (vl_nLimit <= vs_nChunk)
        return 100;
    const long long per = vl_nLimit / vs_nChunk;
    return int(std::max<long long>(100, 1000 / per));
}

bool CCgiBackup::s_F_b_ResolveRecordFile(const QStringList &vl_lstFolders, const std::string &vl_sPath,
                                         std::string &pl_sFile, int &pl_nCamera)
{
    // Set before the first return, so a failed call leaves a defined camera; pl_sFile is written
    // only when a folder matches.
    pl_nCamera = -1;
    // A zero byte inside the text would end the path early in the system calls, which take C
    // strings, so the path checked and the path opened could differ.
    if (vl_sPath.empty() || vl_sPath.size() > 4096 || vl_sPath.find('\0') != std::string::npos)
        return false;
    std::string p = vl_sPath;
    // Clients may write the path with backslashes; they are turned into slashes before the test
    // for an absolute path.
    for (char &c : p)
        if (c == '\\')
            c = '/';
    if (p[0] != '/')
        return false;
    std::error_code ec;
    // canonical follows symbolic links and fails for a path that does not exist, so the comparison
    // below sees where the file really lies and not how the client spelled it.
    const fs::path real = fs::canonical(fs::path(p).lexically_normal(), ec);
    if (ec || !fs::is_regular_file(real, ec))
        return false;
    for (const QString &folder : vl_lstFolders)
    {
        if (folder.isEmpty())
            continue;
        // The record folder is resolved in the same way; otherwise a folder reached through a link
        // would never match the resolved file.
        const fs::path root = fs::canonical(S(folder), ec);
        if (ec)
            continue;
        // The comparison goes by path parts, not by text: with the root /rec, /rec2/a.jpg gives
        // ../rec2/a.jpg and is refused, while /rec/20240305_01/CH002/a.jpg gives three parts and
        // camera 2.
        const fs::path rel = real.lexically_relative(root);
        if (rel.empty() || *rel.begin() == ".." || rel.is_absolute())
            continue;
        pl_sFile = real.string();
        // day folder / CHnnn / file
        std::vector<std::string> parts;
        for (const auto &part : rel)
            parts.push_back(part.string());
        // Exactly three digits are required, which is why stoi cannot throw here: CH012 gives 12.
        // Other layouts fall to the branch below, except that a path starting with BackupServer
        // keeps -1.
        if (parts.size() == 3 && parts[1].size() == 5 && parts[1].compare(0, 2, "CH") == 0 &&
            std::isdigit((unsigned char)parts[1][2]) && std::isdigit((unsigned char)parts[1][3]) &&
            std::isdigit((unsigned char)parts[1][4]))
            pl_nCamera = std::stoi(parts[1].substr(2));
        else if (parts.size() >= 2 && parts[0].compare(0, 12, "BackupServer") != 0)
            pl_nCamera = 999; // some other camera's layout: only a full preview may read it
        return true;
    }
    return false;
}

// Lists the local files of the camera that the requester knows as vl_sCh. Missing settings or no
// record folder give an empty string, and so no answer; an unknown address or camera gives a
// document with a bare root, which is sent.
std::string CCgiBackup::s_F_s_CheckBackupFile(CXmlObj *pl_pSystem, const std::string &vl_sIP, const std::string &vl_sCh)
{
    if (!pl_pSystem)
        return {};
    const long count = pl_pSystem->m_F_n_GetValueInt(kBackup, QStringLiteral("Count"), -1);
    if (count == -1)
        return {};
    const QStringList folders = CCgiShared::s_F_l_RecordFolders(pl_pSystem);
    const long ch = long(CCgiShared::s_F_n_Number(vl_sCh));
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    // The index is written with three digits, so entries from 1000 on are not looked at; this also
    // bounds the work when Count is absurdly large.
    for (long e = 0; e < count && e < 1000; ++e)
    {
        const QString entry = kBackup + QStringLiteral("/Backup%1").arg(e, 3, 10, QLatin1Char('0'));
        if (pl_pSystem->m_F_s_GetValue(entry, QStringLiteral("IP")) != Q(vl_sIP))
            continue;
        const long cams = pl_pSystem->m_F_n_GetValueInt(entry, QStringLiteral("CamNum"), 0);
        for (long c = 0; c < cams && c < 1000; ++c)
        {
            const QString cam = entry + QStringLiteral("/D%1").arg(c, 3, 10, QLatin1Char('0'));
            const QString backupId = pl_pSystem->m_F_s_GetValue(cam, QStringLiteral("BackupCamID"));
            const long own = pl_pSystem->m_F_n_GetValueInt(cam, QStringLiteral("OwnCamID"), -1);
            // The requester's number is matched against BackupCamID, but the folder is named after
            // OwnCamID: for Ch=5, a pair with BackupCamID 5 and OwnCamID 3 reads CH003.
            if (CCgiShared::s_F_n_Number(S(backupId)) != ch || own < 1)
                continue;
            if (folders.isEmpty())
                return {};
            char chName[16];
            snprintf(chName, sizeof chName, "CH%03ld", own);
            for (const QString &folder : folders)
            {
                if (folder.isEmpty())
                    continue;
                const std::string root = S(folder);
                for (const std::string &day : CCgiShared::s_F_v_List(root, true))
                {
                    // A day folder has more than its 8 date digits; the test also ensures that the
                    // substr below yields a full date, as in Day20240305.
                    if (day.size() <= 8)
                        continue;
                    const std::string camDir = root + "/" + day + "/" + chName;
                    int n = 0;
                    for (const std::string &name : CCgiShared::s_F_v_List(camDir, false))
                    {
                        // Short names are passed over; n counts only the files that are listed.
                        if (fs::path(name).stem().string().size() <= 8)
                            continue;
                        char attr[32];
                        snprintf(attr, sizeof attr, "FilePath%03d", n++);
                        doc.m_F_b_SetValue(Q("/root/Day" + day.substr(0, 8)), QString::fromLatin1(attr),
                                           Q(CCgiShared::s_F_s_AnswerPath(camDir + "/" + name)));
                    }
                }
            }
        }
    }
    return Xml(doc);
}

// Describes the recordings kept for one backup address as a tree of camera, record folder, day and
// files. It returns an empty string unless the own address, user and port are set, an entry
// matches and a record folder is configured.
std::string CCgiBackup::s_F_s_RecordXmlInfo(CXmlObj *sys, const std::string &vl_sIP)
{
    if (!sys)
        return {};
    const long count = sys->m_F_n_GetValueInt(kBackup, QStringLiteral("Count"), -1);
    const QString ownIP = sys->m_F_s_GetValue(kBackup, QStringLiteral("OwnIP"));
    const QString ownUID = sys->m_F_s_GetValue(kBackup, QStringLiteral("OwnUID"));
    // The default of 0 makes a missing port fail the test below, just like an invalid one.
    const long ownPort = sys->m_F_n_GetValueInt(kBackup, QStringLiteral("OwnPort"), 0);
    if (count == -1 || ownIP.isEmpty() || ownUID.isEmpty() || ownPort < 1)
        return {};
    QString entry;
    for (long e = 0; e < count && e < 1000; ++e)
    {
        const QString path = kBackup + QStringLiteral("/Backup%1").arg(e, 3, 10, QLatin1Char('0'));
        if (sys->m_F_s_GetValue(path, QStringLiteral("IP")) == Q(vl_sIP))
            entry = path; // the later entry wins
    }
    const QStringList folders = CCgiShared::s_F_l_RecordFolders(sys);
    const QString camText = entry.isEmpty() ? QString() : sys->m_F_s_GetValue(entry, QStringLiteral("CamNum"));
    if (entry.isEmpty() || camText.isEmpty() || folders.isEmpty())
        return {};
    // Bounded at 1000 because the camera index is written with three digits; the bounded value is
    // also what CamNum reports at the end.
    const long cams = std::min<long>(CCgiShared::s_F_n_Number(S(camText)), 1000);
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    for (long i = 0; i < cams; ++i)
    {
        const QString cam = entry + QStringLiteral("/D%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString ownText = sys->m_F_s_GetValue(cam, QStringLiteral("OwnCamID"));
        const QString backupText = sys->m_F_s_GetValue(cam, QStringLiteral("BackupCamID"));
        // An incomplete pair is skipped but keeps its index, so the DNNN numbers match those in
        // the settings and may have gaps.
        if (ownText.isEmpty() || backupText.isEmpty())
            continue;
        const long own = long(CCgiShared::s_F_n_Number(S(ownText)));
        const long backupId = long(CCgiShared::s_F_n_Number(S(backupText)));
        if (own < 0 || backupId < 0)
            continue;
        const QString d = QStringLiteral("/root/D%1").arg(i, 3, 10, QLatin1Char('0'));
        doc.m_F_b_SetValue(d, QStringLiteral("CamId"), Q(std::to_string(backupId)));
        char chName[16];
        snprintf(chName, sizeof chName, "CH%03ld", own);
        int withValue = 0;
        for (int j = 0; j < folders.size(); ++j)
        {
            if (folders[j].isEmpty())
                continue;
            ++withValue;
            const QString p = d + QStringLiteral("/Path%1").arg(j, 3, 10, QLatin1Char('0'));
            std::string root = S(folders[j]);
            // A trailing slash is dropped to avoid doubling it in the joined paths; a root of just
            // "/" is left alone here.
            if (root.size() > 1 && root.back() == '/')
                root.pop_back();
            int k = 0;
            for (const std::string &day : CCgiShared::s_F_v_List(root, true))
            {
                if (day.size() <= 8)
                    continue;
                const std::string dayPath = root + "/" + day;
                const long date = DayOf(dayPath);
                const std::string camDir = dayPath + "/" + chName;
                std::error_code ec;
                // Days up to 2020 and folders whose name gives no date are left out: 20201231 is
                // skipped, 20210101 is taken. The directory test comes second, so the disk is
                // asked only about plausible days.
                if (date <= 20210000 || !fs::is_directory(camDir, ec))
                    continue;
                // k advances only for days that are listed, so the DayNNN elements have no gaps
                // and DayCount equals their number.
                const QString dayEl = p + QStringLiteral("/Day%1").arg(k++, 3, 10, QLatin1Char('0'));
                doc.m_F_b_SetValue(dayEl, QStringLiteral("Day"), Q(std::to_string(date)));
                doc.m_F_b_SetValue(dayEl, QStringLiteral("Path"), Q(CCgiShared::s_F_s_AnswerPath(camDir) + "//"));
                ListDayFiles(doc, dayEl, camDir);
            }
            doc.m_F_b_SetValue(p, QStringLiteral("DayCount"), Q(std::to_string(k)));
        }
        doc.m_F_b_SetValue(d, QStringLiteral("PathCount"), Q(std::to_string(withValue)));
    }
    const QString server = QStringLiteral("/root/ServerInfo");
    doc.m_F_b_SetValue(server, QStringLiteral("Backup"), QStringLiteral("1"));
    doc.m_F_b_SetValue(server, QStringLiteral("ServerIP"), ownIP);
    doc.m_F_b_SetValue(server, QStringLiteral("ServerPort"), Q(std::to_string(ownPort)));
    doc.m_F_b_SetValue(server, QStringLiteral("ServerUID"), ownUID);
    // The stored password is never handed out.
    doc.m_F_b_SetValue(server, QStringLiteral("ServerPWD"), QString());
    doc.m_F_b_SetValue(server, QStringLiteral("CamNum"), Q(std::to_string(cams)));
    return Xml(doc);
}

// Chooses the handler by the exact action text, upper and lower case included. A request without a
// query or with an unknown action returns vs_nNothing; the actions handled in this class return
// vs_nDone even when they fail, apart from RecordStatus without shared memory.
int CCgiBackup::s_F_n_Run(CWebContext &ctx)
{
    if (!ctx.bHasQuery)
        return CCgiShared::vs_nNothing;
    const std::string action = Query(ctx, "action");
    if (action == "RecordStatus")
        return RecordStatus(ctx);
    if (action == "RecordStatusXml")
        return RecordStatusXml(ctx);
    if (action == "CheckBackupFile")
    {
        const std::string ip = Query(ctx, "IP"), ch = Query(ctx, "Ch");
        CSFunc::s_S_Debug("CheckBackupFile IP:%s, Ch:%s", ip.c_str(), ch.c_str());
        SendAnswerIfAny(ctx, "Backup", s_F_s_CheckBackupFile(ctx.pSystem, ip, ch));
        return CCgiShared::vs_nDone;
    }
    if (action == "GetRecordXmlInfo")
        return GetRecordXmlInfo(ctx);
    if (action == "GetBackupFile")
    {
        // The result is not needed: a file that cannot be opened has only been logged, and once
        // the header is out no other answer could follow.
        SendBackupFile(ctx, Query(ctx, "Path"));
        return CCgiShared::vs_nDone;
    }
    if (action == "GetBackupFileSize")
        return GetBackupFileSize(ctx);
    if (action == "DeleteBackupFile")
        return DeleteBackupFile(ctx);
    if (action == "ConverToAvi")
        return CCgiBackupExport::s_F_n_ConverToAvi(ctx);
    if (action == "ChkConverStatus")
        return CCgiBackupExport::s_F_n_ChkConverStatus(ctx);
    if (action == "StopConverAVI")
        return CCgiBackupExport::s_F_n_StopConverAVI(ctx);
    if (action == "ChkDisk")
        return CCgiBackupExport::s_F_n_ChkDisk(ctx);
    if (action == "ExportSetting")
        return CCgiBackupExport::s_F_n_ExportSetting(ctx);
    if (action == "ImportSetting")
        return CCgiBackupExport::s_F_n_ImportSetting(ctx);
    return CCgiShared::vs_nNothing;
}
