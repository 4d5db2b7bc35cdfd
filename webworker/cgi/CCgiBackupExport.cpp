/*
 * Exports recordings as AVI files to a mounted disk that holds no record folder, and sends or
 * takes in the settings archive over the web connection. The disk list and the check of a
 * requested output path both come from the mount table, read again for each request, so a disk
 * that has gone is refused even if it was listed before. The request that starts an export stays
 * in its handler until the helper process ends; meanwhile other requests read the progress or set
 * the stop flag through a per-camera slot in shared memory. The settings handlers also leave
 * packing and unpacking to the helper and do the transfer themselves.
 */
#include "webworker/cgi/CCgiBackupExport.h"

#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxSystem.h"
#include "webworker/CWebContext.h"
#include "webworker/cgi/CCgiShared.h"

#include <QDir>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    std::string Query(const CWebContext &ctx, const char *key) { return CHttpRequest::s_F_s_QueryValue(ctx.sQuery, key); }

    // Null when shared memory or its data is absent, or when dev is outside 0 to vs_nMaxDevice
    // inclusive. The -1 that Device returns for a refused camera therefore gives null too, so
    // callers may fetch the slot before they test dev.
    stDef_AviConvert *Slot(int dev)
    {
        CShmSystem *shm = CAppEnv::vs_objEnv.m_F_p_GetShmSystem(false);
        if (!shm || !shm->m_F_p_GetData() || dev < 0 || dev > CCgiBackupExport::vs_nMaxDevice)
            return nullptr;
        return &shm->m_F_p_GetData()->aviConvert[dev];
    }

    // The "Dev" camera when it is configured and the user holds its grant, else -1.
    int Device(const CWebContext &ctx)
    {
        const long long dev = CCgiShared::s_F_n_Number(Query(ctx, "Dev"));
        return CCgiBackupExport::s_F_b_CameraUsable(ctx, dev) ? int(dev) : -1;
    }

    // "\040" and the like of the mount table.
    std::string Unescape(const std::string &s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == '\\' && i + 3 < s.size() && std::isdigit((unsigned char)s[i + 1]))
            {
                // Three octal digits make one byte: "\040" gives 0*64 + 4*8 + 0 = 32, a space.
                // Without this a mount point with a space in its name would match no real path.
                out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
                i += 3;
            }
            else
                out += s[i];
        return out;
    }

    // Reads to the end of the stream instead of asking for a size first, because files under /proc
    // report a size of 0. A file that cannot be opened gives an empty string.
    std::string ReadText(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Every mount point of the table, for finding the file system a path lies on.
    std::vector<std::string> AllMountDirs(const std::string &table)
    {
        // Pseudo and read-only mounts stay in this list on purpose. If they were left out, MountOf
        // would assign a path below such a mount to the parent file system, which may be a
        // permitted one.
        std::vector<std::string> out;
        std::istringstream in(table);
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream f(line);
            std::string dev, dir;
            if (f >> dev >> dir)
                out.push_back(Unescape(dir));
        }
        return out;
    }

    // The mount point whose file system holds the path (the longest one that contains it).
    std::string MountOf(const std::string &path, const std::vector<std::string> &dirs)
    {
        std::string best;
        for (const std::string &d : dirs)
        {
            // The added "/" keeps the match on whole folder names: "/mnt/usb2" is not inside
            // "/mnt/usb". The root needs its own case, since "/" plus "/" would match no
            // normalised path.
            const bool inside = d == "/" || path == d || path.compare(0, d.size() + 1, d + "/") == 0;
            if (inside && d.size() >= best.size())
                best = d;
        }
        return best;
    }

    // Follows symlinks in the part of the path that exists and keeps the rest as written, so a
    // folder still to be created can be checked. Any error gives an empty string, which callers
    // must treat as no path.
    std::string Canonical(const std::string &path)
    {
        std::error_code ec;
        const fs::path p = fs::weakly_canonical(fs::path(path).lexically_normal(), ec);
        return ec ? std::string() : p.string();
    }

    // Compares whole path components, so a name such as "a..b" passes. It has to look at the raw
    // path, because Canonical removes ".." lexically before links are followed and the result no
    // longer shows it.
    bool HasDotDot(const std::string &path)
    {
        for (const auto &part : fs::path(path))
            if (part == "..")
                return true;
        return false;
    }

    bool SendAll(CWebContext &ctx, const char *data, long n, int timeoutMs)
    {
        return CCgiShared::s_F_b_SendAll(ctx, data, n, timeoutMs);
    }
}

bool CCgiBackupExport::s_F_b_CameraUsable(const CWebContext &ctx, long long dev)
{
    // The range is tested while dev is still a long long; the narrowing to int below relies on it.
    // The test of pSystem likewise comes before its use.
    if (dev < 0 || dev > vs_nMaxDevice || !ctx.pSystem || !ctx.m_F_b_MayView(dev))
        return false;
    QStringList devices;
    ctx.pSystem->m_F_n_GetChildKey(QStringLiteral("/root/Device"), devices);
    // Configured cameras are child keys in this form, so camera 7 counts only if "D007" exists.
    return devices.contains(QString::asprintf("D%03d", int(dev)));
}

bool CCgiBackupExport::s_F_b_SendFileHeader(CWebContext &ctx, long long size)
{
    // The connection stays open after the answer, so the client finds the end of the body only by
    // Content-Length. The caller must send exactly size bytes or close the socket.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                             "\r\nConnection: keep-alive\r\nContent-Type: text/plain\r\n\r\n";
    return SendAll(ctx, head.data(), long(head.size()), 10000);
}

std::vector<CCgiBackupExport::stDef_Mount> CCgiBackupExport::s_F_v_ReadMounts(const std::string &table)
{
    static const std::set<std::string> pseudo = {
        "proc",     "sysfs",    "devtmpfs", "devpts",   "tmpfs",       "ramfs",   "cgroup",      "cgroup2",
        "mqueue",   "debugfs",  "tracefs",  "securityfs", "pstore",    "bpf",     "autofs",      "configfs",
        "fusectl",  "hugetlbfs", "binfmt_misc", "nsfs", "rpc_pipefs", "efivarfs", "squashfs", "iso9660",
        "selinuxfs", "overlay_ro"};
    std::vector<stDef_Mount> out;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream f(line);
        stDef_Mount m;
        std::string dev;
        if (!(f >> dev >> m.sDir >> m.sType >> m.sOptions))
            continue;
        m.sDir = Unescape(m.sDir);
        // Commas around the option list let "rw" match as a whole option wherever it stands:
        // "rw,relatime" becomes ",rw,relatime,". The type must also be outside the set above.
        if (pseudo.count(m.sType) || ("," + m.sOptions + ",").find(",rw,") == std::string::npos)
            continue;
        out.push_back(m);
    }
    return out;
}

// Returns at most ten writable mounts, in table order and without duplicates. A mount that holds a
// record folder is left out entirely, so exports never land on the file system being recorded to.
std::vector<std::string> CCgiBackupExport::s_F_v_ExportRoots(const QStringList &folders)
{
    const std::string table = ReadText("/proc/self/mounts");
    const std::vector<std::string> dirs = AllMountDirs(table);
    std::set<std::string> used;
    for (const QString &f : folders)
        if (!f.isEmpty())
        {
            const std::string c = Canonical(f.toStdString());
            if (!c.empty())
                used.insert(MountOf(c, dirs));
        }
    std::vector<std::string> out;
    for (const stDef_Mount &m : s_F_v_ReadMounts(table))
    {
        if (out.size() >= 10)
            break;
        if (used.count(m.sDir) || std::find(out.begin(), out.end(), m.sDir) != out.end())
            continue;
        // A mount hidden under a later one of the same point is not what a path reaches.
        if (MountOf(m.sDir, dirs) != m.sDir)
            continue;
        // The table's options alone do not decide: the file system must also report a non-zero
        // size, not be read-only, and be writable for this process.
        struct statvfs st{};
        if (statvfs(m.sDir.c_str(), &st) != 0 || st.f_blocks == 0 || (st.f_flag & ST_RDONLY) ||
            access(m.sDir.c_str(), W_OK) != 0)
            continue;
        out.push_back(m.sDir);
    }
    return out;
}

bool CCgiBackupExport::s_F_b_InExportRoot(const std::string &path, const std::vector<std::string> &roots)
{
    if (path.empty() || path[0] != '/' || HasDotDot(path) || path.find('\0') != std::string::npos)
        return false;
    const std::string c = Canonical(path);
    if (c.empty())
        return false;
    // Looks up the deepest mount that holds the resolved path, and that very mount must be in
    // roots. With "/mnt/usb" as a root, "/mnt/usb/a" passes, but a folder on a separate disk
    // mounted at "/mnt/usb/b" does not, unless that disk is a root too.
    const std::string mount = MountOf(c, AllMountDirs(ReadText("/proc/self/mounts")));
    return std::find(roots.begin(), roots.end(), mount) != roots.end();
}

int CCgiBackupExport::s_F_n_ChkDisk(CWebContext &ctx)
{
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    const auto roots = s_F_v_ExportRoots(CCgiShared::s_F_l_RecordFolders(ctx.pSystem));
    // The entries are numbered from zero with three digits, Path000, Path001 and so on. With no
    // usable disk the answer is still sent, just without entries.
    for (size_t i = 0; i < roots.size(); ++i)
        doc.m_F_b_SetValue(QStringLiteral("/root/SavePath"), QStringLiteral("Path%1").arg(int(i), 3, 10, QLatin1Char('0')),
                           QString::fromStdString(roots[i]));
    ctx.m_F_b_XmlAnswer(CWebContext::s_F_s_Envelope(
        "BackupDisk", CSFunc::s_F_s_UnicodeToUtf8(doc.m_F_s_GetXML()).toStdString(), true));
    return CCgiShared::vs_nDone;
}

int CCgiBackupExport::s_F_n_ConverToAvi(CWebContext &ctx)
{
    const int dev = Device(ctx);
    const long long start = CCgiShared::s_F_n_Number(Query(ctx, "StartTm"));
    const long long end = CCgiShared::s_F_n_Number(Query(ctx, "EndTm"));
    std::string path = Query(ctx, "Path");
    if (path == "Error")
        path.clear();
    // Backslashes become slashes before the check, because s_F_b_InExportRoot requires a leading
    // "/" and splits the path at slashes.
    for (char &c : path)
        if (c == '\\')
            c = '/';
    const QStringList folders = CCgiShared::s_F_l_RecordFolders(ctx.pSystem);
    stDef_AviConvert *slot = Slot(dev);
    // An empty or reversed range would convert nothing and leave no progress to follow.
    if (dev < 0 || start <= 0 || end <= 0 || start >= end || path.empty() || !slot ||
        !s_F_b_InExportRoot(path, s_F_v_ExportRoots(folders)))
    {
        ctx.m_F_b_TextAnswer("Fail");
        return CCgiShared::vs_nDone;
    }
    CSFunc::s_S_Debug("param ok");
    // Answered before the work starts, since the conversion may run for hours. From here on the
    // client learns the outcome only by asking for the progress.
    ctx.m_F_b_TextAnswer("OK");
    slot->byDone = 0;
    // The output folder: Path / local date / CHnnn.
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(CSFunc::s_F_n_GetCurTm(), st, CAppEnv::vs_objEnv.m_F_p_GetTimeZoneInfo());
    char sub[32];
    // The date is local time in the configured zone, and camera 7 gets the last folder CH007.
    snprintf(sub, sizeof sub, "/%04d%02d%02d/CH%03d", st.wYear, st.wMonth, st.wDay, dev);
    const std::string out = Canonical(path) + sub;
    std::error_code ec;
    fs::create_directories(out, ec);
    CSFunc::s_S_Debug("createdir ok %s", out.c_str());
    slot->nProgress.Store(0);
    // Clears a stop left over from an earlier request for this camera before the new helper is
    // started.
    slot->byStop = 0;
    std::string ignored;
    // Blocks this handler until the helper ends, with a limit of 86,400,000 ms, one day, which
    // still fits in an int.
    const int rc = CCgiShared::s_F_n_RunHelper(
        {"avi", std::to_string(dev), std::to_string(start), std::to_string(end), out}, 24 * 3600 * 1000, ignored);
    // 100 means whole files; a failed, empty or stopped export leaves no progress to answer.
    if (rc != 0)
        CSFunc::s_S_Debug("ConverToAvi Dev=%d ended without a whole export (%d)", dev, rc);
    slot->nProgress.Store(rc == 0 ? 100 : -1);
    slot->byDone = 1;
    return CCgiShared::vs_nDone;
}

int CCgiBackupExport::s_F_n_ChkConverStatus(CWebContext &ctx)
{
    const int dev = Device(ctx);
    stDef_AviConvert *slot = Slot(dev);
    if (dev < 0)
    {
        ctx.m_F_b_TextAnswer("Fail");
        return CCgiShared::vs_nDone;
    }
    // Both a missing slot and the -1 stored after an unsuccessful export end up negative, and then
    // no text is sent. "Fail" is kept for a camera that is refused.
    const int progress = slot ? slot->nProgress.Load() : -1;
    if (progress >= 0)
        ctx.m_F_b_TextAnswer(std::to_string(progress));
    return CCgiShared::vs_nDone;
}

int CCgiBackupExport::s_F_n_StopConverAVI(CWebContext &ctx)
{
    const int dev = Device(ctx);
    if (dev < 0)
    {
        ctx.m_F_b_TextAnswer("Fail");
        return CCgiShared::vs_nDone;
    }
    // Only raises the flag in shared memory and returns without waiting for the export to end. The
    // success case sends no text.
    if (stDef_AviConvert *slot = Slot(dev))
        slot->byStop = 1;
    return CCgiShared::vs_nDone;
}

int CCgiBackupExport::s_F_n_ExportSetting(CWebContext &ctx)
{
    CEnvObj &env = CAppEnv::vs_objEnv;
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(CSFunc::s_F_n_GetCurTm(), st, env.m_F_p_GetTimeZoneInfo());
    char name[128];
    snprintf(name, sizeof name, "%s_Setting_Backup_%04d%02d%02d%02d%02d%02d%03d.pck", "Velmorant Kiv", st.wYear,
             st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    std::string file = name;
    for (char &c : file)
        if (c == ' ')
            c = '_';
    std::string folder = env.m_F_sz_GetConfigFolder().toStdString();
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const std::string archive = folder + "/" + file;
    std::string ignored;
    CCgiShared::s_F_n_RunHelper({"zip", archive, folder}, 60000, ignored);
    FILE *f = fopen(archive.c_str(), "rb");
    if (!f)
    {
        CSFunc::s_S_Debug("FILE fopen Error");
        return CCgiShared::vs_nDone;
    }
    // The archive is only for this answer.
    std::error_code ec;
    // Must follow the fopen: on Linux an unlinked file stays readable through the open handle
    // until fclose. Removing it this early means that none of the exits below has to clean it up.
    fs::remove(archive, ec);
    fseeko(f, 0, SEEK_END);
    const long long size = ftello(f);
    fseeko(f, 0, SEEK_SET);
    if (!s_F_b_SendFileHeader(ctx, size))
    {
        CSFunc::s_S_Debug("g_F_b_GetBackupFile Backup Send HttpHeader Error.");
        fclose(f);
        return CCgiShared::vs_nDone;
    }
    std::vector<char> chunk(204800);
    long long done = 0;
    // A file of 500,000 bytes goes out as 204,800, 204,800 and 90,400. A read that returns nothing
    // ends the loop early.
    while (done < size)
    {
        const size_t n = fread(chunk.data(), 1, chunk.size(), f);
        if (n == 0)
            break;
        done += (long long)n;
        // A retry goes on from the bytes the connection took, so nothing is sent twice.
        long at = 0, part = 0;
        bool sent = CCgiShared::s_F_b_SendAll(ctx, chunk.data(), long(n), 10000, &part);
        at += part;
        for (int retry = 0; !sent && retry < 5; ++retry)
        {
            CSFunc::s_S_Debug("retry++");
            // If the first attempt took 50,000 of 204,800 bytes, this one starts at offset 50,000
            // with 154,800 left. There are at most five such retries per chunk.
            sent = CCgiShared::s_F_b_SendAll(ctx, chunk.data() + at, long(n) - at, 10000, &part);
            at += part;
        }
        CSFunc::s_S_Debug("%s, send size == %lld,curdata=%d ,vl_sFileSize=%lld,lReadSize=%lld", "Kiv_HttpCgiHelper",
                          sent ? (long long)n : -1LL, int(n), size, done);
        if (!sent)
        {
            CSFunc::s_S_Debug("g_F_b_GetBackupFile ReadAndOutputFile Send HttpContent Error.");
            // The header has already promised size bytes, so after a lost chunk the connection
            // cannot carry another answer; closing it tells the client that the body is
            // incomplete.
            ctx.pSocket->m_S_CloseSocket(nullptr, 1);
            break;
        }
        // With 204,800 bytes per 10 ms, the pause keeps the transfer below about 20 MB per second.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fclose(f);
    return CCgiShared::vs_nDone;
}

std::string CCgiBackupExport::s_F_s_ForeignPasswordsText(const std::string &lines)
{
    std::string names;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
    {
        // Blank lines are dropped, so helper output made only of line breaks counts as no
        // passwords and yields an empty text.
        if (line.empty())
            continue;
        names += "\r\n";
        // Works on one source character at a time, so the ampersand of an entity just added is not
        // escaped again.
        for (char c : line)
            names += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;")
                                                                                             : std::string(1, c);
    }
    if (names.empty())
        return {};
    return "These passwords were saved by another installation and cannot be read here; enter them again:" + names;
}

int CCgiBackupExport::s_F_n_ImportSetting(CWebContext &ctx)
{
    const long long size = CCgiShared::s_F_n_Number(Query(ctx, "Size"));
    if (size <= 0)
        return CCgiShared::vs_nNothing;
    // The request as received, then what else arrives, up to the buffer's size.
    std::vector<char> buf(size_t(vs_nImportBuffer), 0);
    long have = std::min<long>(ctx.nReceived, vs_nImportBuffer);
    std::memcpy(buf.data(), ctx.vBuffer.data(), size_t(have));
    const char *sep = "\r\n\r\n";
    // Offset of the first body byte, or -1 while the blank line after the headers has not arrived:
    // a separator found at 300 gives 304. It is worked out again in each round because the headers
    // themselves may come in pieces.
    auto bodyAt = [&]() -> long {
        const auto it = std::search(buf.begin(), buf.begin() + have, sep, sep + 4);
        return it == buf.begin() + have ? -1 : long(it - buf.begin()) + 4;
    };
    while (have < vs_nImportBuffer)
    {
        const long at = bodyAt();
        if (at >= 0 && have - at >= size)
            break;
        const long n = CCgiShared::s_F_n_ReceiveSome(ctx, buf.data() + have, vs_nImportBuffer - have, 10000);
        if (n <= 0)
            break;
        have += n;
    }
    const long at = bodyAt();
    // Headers and archive together must fit the buffer. The limit is compared by subtraction, so a
    // huge Size cannot overflow, and at is known to be non-negative by then.
    if (at < 0 || size > vs_nImportBuffer - at || have - at < size)
    {
        CSFunc::s_S_Debug("ImportSetting: archive incomplete or too large");
        return CCgiShared::vs_nDone;
    }
    CEnvObj &env = CAppEnv::vs_objEnv;
    std::string folder = env.m_F_sz_GetConfigFolder().toStdString();
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const std::string archive = folder + "/PckTmp.pck";
    CSFunc::s_S_Debug("%s", archive.c_str());
    FILE *f = fopen(archive.c_str(), "wb");
    if (!f)
        return CCgiShared::vs_nDone;
    const bool written = fwrite(buf.data() + at, 1, size_t(size), f) == size_t(size);
    // fclose stands first so that the file is closed on either outcome, and because buffered data
    // may fail to be written only at this point. The helper must not start before it succeeds.
    if (fclose(f) != 0 || !written)
        return CCgiShared::vs_nDone;
    std::string out;
    // The helper's output is kept, because the names of unreadable passwords are taken from it
    // further down.
    const int rc = CCgiShared::s_F_n_RunHelper({"unzip", archive, folder}, 60000, out);
    if (rc != 0)
    {
        CSFunc::s_S_Debug("ImportSetting: archive refused (%d)", rc);
        return CCgiShared::vs_nDone;
    }
    // The documents are read again on next use; the other programs reload on the stamps.
    env.m_F_p_GetSystemXML()->m_F_b_Close();
    env.m_F_p_GetDivisionXML()->m_F_b_Close();
    CXmlObj *sys = env.m_F_p_GetSystemXML();
    env.m_F_p_GetDivisionXML();
    // The request context gets the pointer obtained after the close, so later code in this request
    // works on the imported settings.
    ctx.pSystem = sys;
    CShmSystem *shm = env.m_F_p_GetShmSystem(false);
    if (shm && shm->m_F_p_GetData())
    {
        auto *d = shm->m_F_p_GetData();
        d->byRenderType = BYTE(sys->m_F_n_GetValueInt(QStringLiteral("/root/System"), QStringLiteral("RenderType"), 1));
        // One tick serves both stamps, and they are stored after the render type has been updated
        // from the new document.
        const uint64_t tick = QxSys::GetTickCount64();
        d->qwStampSystem.Store(tick);
        d->qwStampEvent.Store(tick);
    }
    // Passwords another installation enciphered cannot be opened here: the importer is told
    // which ones to enter again (the helper also wrote each to the system log).
    const std::string foreign = s_F_s_ForeignPasswordsText(out);
    // An import that leaves no password to re-enter sends no text here.
    if (!foreign.empty())
        ctx.m_F_b_TextAnswer(foreign);
    return CCgiShared::vs_nDone;
}
