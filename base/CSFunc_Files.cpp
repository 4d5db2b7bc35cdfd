/*
 * Provides Windows-style file calls on top of POSIX ones: making and pruning chains of folders,
 * listing them, wildcard lookup, file sizes and the place of the settings file. Folder and lookup
 * calls pass a path through Norm before Local makes the argument for the system call. Listing and
 * wildcard lookup share ListFolder and Wildcard; a hit goes through FillFindData, which turns stat
 * data into Windows attributes, ticks and split sizes. Nothing is kept between calls, so each
 * result reflects the disk at that moment.
 */
#include "base/CSFunc.h"

#include "platform/QxDesktopEntry.h"
#include "platform/QxInstance.h"
#include "platform/QxPath.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using QxPath::Local;
    using QxPath::Norm;

    // Windows wildcard match ('*', '?'), without regard to case; "*.*" matches every name.
    class Wildcard
    {
    public:
        // An empty pattern matches everything. "*.*" has to be caught here because as a plain
        // wildcard it would demand a dot and miss a name such as README.
        explicit Wildcard(const QString &pattern)
            : m_all(pattern.isEmpty() || pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        {
            if (!m_all)
                m_re = QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                              pattern, QRegularExpression::UnanchoredWildcardConversion),
                                          QRegularExpression::CaseInsensitiveOption);
        }
        bool Match(const QString &name) const
        {
            if (m_all)
                return true;
            auto m = m_re.match(name);
            // The expression carries no anchors, so the match must span the whole name: "*.txt"
            // finds 5 of the 9 characters of a.txt.bak, which is therefore refused.
            return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size();
        }

    private:
        bool m_all;
        QRegularExpression m_re;
    };

    bool HasWildcard(const QString &s)
    {
        return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?'));
    }

    struct Entry
    {
        QString name;
        bool dir;
    };

    // Names in a folder (no "." and ".."), sorted; dir follows symbolic links.
    std::vector<Entry> ListFolder(const QString &folder)
    {
        std::vector<Entry> out;
        DIR *d = opendir(Local(folder).constData());
        if (!d)
            return out;
        while (struct dirent *e = readdir(d))
        {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                continue;
            QString name = QFile::decodeName(e->d_name);
            struct stat st;
            // When stat fails, as on a link whose target is gone, dir stays false and the entry is
            // listed like a file.
            bool dir = stat(Local(folder + QLatin1Char('/') + name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
            out.push_back({name, dir});
        }
        closedir(d);
        std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
        return out;
    }

    QString Join(const QString &folder, const QString &name)
    {
        return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    }

    CSFunc::FILETIME ToFileTime(const struct timespec &ts)
    {
        // 100 ns ticks from 1601-01-01 to 1970-01-01
        constexpr uint64_t kEpoch = 116444736000000000ULL;
        // 1 s and 500 ns after 1970 gives 116444736010000005. A negative tv_sec wraps in the
        // unsigned product and again in the sum, so times before 1970 come out right too.
        uint64_t v = kEpoch + uint64_t(ts.tv_sec) * 10000000ULL + uint64_t(ts.tv_nsec) / 100;
        return {DWORD(v & 0xFFFFFFFFu), DWORD(v >> 32)};
    }

    void FillFindData(const QString &path, const QString &name, const struct stat &st, CSFunc::WIN32_FIND_DATAW *fd)
    {
        // Clearing first also supplies the terminator after cFileName, since at most 259 units are
        // copied below.
        memset(fd, 0, sizeof *fd);
        DWORD attr = 0;
        if (S_ISDIR(st.st_mode))
            attr |= CSFunc::vs_nFILE_ATTRIBUTE_DIRECTORY;
        if (access(Local(path).constData(), W_OK) != 0)
            attr |= CSFunc::vs_nFILE_ATTRIBUTE_READONLY;
        if (name.startsWith(QLatin1Char('.')))
            attr |= CSFunc::vs_nFILE_ATTRIBUTE_HIDDEN;
        fd->dwFileAttributes = attr ? attr : CSFunc::vs_nFILE_ATTRIBUTE_NORMAL;
        fd->ftCreationTime = ToFileTime(st.st_ctim);
        fd->ftLastAccessTime = ToFileTime(st.st_atim);
        fd->ftLastWriteTime = ToFileTime(st.st_mtim);
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        fd->nFileSizeHigh = DWORD(size >> 32);
        fd->nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
        int n = std::min<int>(int(name.size()), 259);
        memcpy(fd->cFileName, name.utf16(), size_t(n) * 2);
    }
}

// Works from the top down by calling itself on the parent first. For "/a/b/c.txt" it makes /a and
// /a/b, then returns 1 because the last part has a dot and its folder exists; c.txt itself is not
// created.
int CSFunc::s_F_n_CreateDirectorys(const QString &vl_sPath)
{
    const QString path = Norm(vl_sPath);
    if (path.isEmpty())
        return 0;
    struct stat st;
    if (lstat(Local(path).constData(), &st) == 0)
        return 1;
    int slash = int(path.lastIndexOf(QLatin1Char('/')));
    QString parent = slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QString());
    if (slash > 0)
        s_F_n_CreateDirectorys(parent);
    if (path.mid(slash + 1).contains(QLatin1Char('.')))
    {
        // a file name: success means its folder is there
        if (parent.isEmpty())
            return 1;
        return stat(Local(parent).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    }
    // The result of mkdir is ignored: the stat after it also accepts a folder that another process
    // made in the meantime.
    mkdir(Local(path).constData(), 0777);
    return stat(Local(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// Removes empty folders only, since rmdir refuses one that still holds something; files are left
// alone. The return value speaks for vl_sPath itself, not for the parents removed after it.
int CSFunc::s_F_n_RemoveDirectorys(const QString &vl_sPath, bool vl_bRecursive, const QString &vl_sRoot)
{
    const QString path = Norm(vl_sPath);
    const QString root = Norm(vl_sRoot);
    if (path.isEmpty())
        return 0;
    if (vl_bRecursive)
    {
        QStringList subs;
        s_S_EnumerateFolder(path, subs, true);
        // Passing path as the root stops each inner call from climbing up and removing path, which
        // would make the rmdir below fail and report 0.
        for (const QString &sub : subs)
            s_F_n_RemoveDirectorys(sub, true, path);
    }
    int result = 0;
    struct stat st;
    bool exists = lstat(Local(path).constData(), &st) == 0;
    // A missing path still goes on to its parents, with result 0; paths under three characters,
    // such as "/a", are never removed.
    if ((!exists || S_ISDIR(st.st_mode)) && path.size() >= 3)
        result = rmdir(Local(path).constData()) == 0 ? 1 : 0;

    // then every parent that became empty, below the root
    QString cur = path;
    for (;;)
    {
        int slash = int(cur.lastIndexOf(QLatin1Char('/')));
        if (slash <= 0)
            break;
        cur = cur.left(slash);
        // The slash after root keeps "/data2" from passing as part of "/data", and root itself
        // fails the test, so it stays. An empty root sets no limit.
        if (!root.isEmpty() && !(cur.startsWith(root + QLatin1Char('/')) || (root == QLatin1String("/") && cur != root)))
            break;
        // A parent that could not be removed ends the climb, since all those above still contain
        // it.
        if (cur.size() < 3 || rmdir(Local(cur).constData()) != 0)
            break;
    }
    return result;
}

void CSFunc::s_S_EnumerateFiles(const QString &vl_sFolder, const QString &vl_sPattern, QStringList &vl_lstPath,
                                bool vl_bRecursive)
{
    if (vl_sFolder.isEmpty())
        return;
    const QString folder = Norm(vl_sFolder);
    const Wildcard match(vl_sPattern);
    for (const Entry &e : ListFolder(folder))
    {
        if (!match.Match(e.name))
            continue;
        const QString full = Join(folder, e.name);
        if (!e.dir)
            vl_lstPath << full;
        else if (vl_bRecursive)
        {
            struct stat st;
            if (lstat(Local(full).constData(), &st) == 0 && !S_ISLNK(st.st_mode)) // no loops through links
                s_S_EnumerateFiles(full, vl_sPattern, vl_lstPath, true);
        }
    }
}

void CSFunc::s_S_EnumerateFolder(const QString &vl_sFolder, QStringList &vl_lstName, bool vl_bFullPath)
{
    QString folder = vl_sFolder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.endsWith(QLatin1String("*.*")))
        folder.chop(3);
    folder = Norm(folder);
    if (folder.isEmpty())
        return;
    for (const Entry &e : ListFolder(folder))
        if (e.dir)
            vl_lstName << (vl_bFullPath ? Join(folder, e.name) : e.name);
}

bool CSFunc::s_F_b_GetFileInfo(const QString &vl_sPath, WIN32_FIND_DATAW *pl_pData)
{
    // Cleared before any check, so a failed call leaves zeros; a null pointer turns the call into
    // a test for existence.
    if (pl_pData)
        memset(pl_pData, 0, sizeof *pl_pData);
    const QString path = Norm(vl_sPath);
    if (path.isEmpty())
        return false;
    int slash = int(path.lastIndexOf(QLatin1Char('/')));
    QString name = path.mid(slash + 1);
    struct stat st;
    if (HasWildcard(name))
    {
        // Only the last part may hold wildcards; the folder is taken literally, and "*.txt" alone
        // searches the current one.
        QString folder = slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QStringLiteral("."));
        const Wildcard match(name);
        for (const Entry &e : ListFolder(folder))
        {
            QString full = Join(folder, e.name);
            if (match.Match(e.name) && stat(Local(full).constData(), &st) == 0)
            {
                if (pl_pData)
                    FillFindData(full, e.name, st, pl_pData);
                return true;
            }
        }
        return false;
    }
    if (stat(Local(path).constData(), &st) != 0)
        return false;
    if (pl_pData)
        FillFindData(path, name, st, pl_pData);
    return true;
}

bool CSFunc::s_F_b_GetFileInfo(const char *pl_szPath, WIN32_FIND_DATAW *pl_pData)
{
    return s_F_b_GetFileInfo(pl_szPath ? QString::fromUtf8(pl_szPath) : QString(), pl_pData);
}

int64_t CSFunc::s_F_n_GetFileSize(const QString &vl_sPath)
{
    struct stat st;
    const QString path = Norm(vl_sPath);
    // 0 stands for a missing path and a folder as well as for an empty file.
    if (path.isEmpty() || stat(Local(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return int64_t(st.st_size);
}

int64_t CSFunc::s_F_n_GetFileSize(const char *pl_szPath)
{
    return s_F_n_GetFileSize(pl_szPath ? QString::fromUtf8(pl_szPath) : QString());
}

void CSFunc::s_S_GetINI(const QString &vl_sFileName, INI *pl_pIni)
{
    if (!pl_pIni)
        return;
    const std::string &dir = QxInstance::ProgramDir();
    // Without an absolute program folder the caller's structure keeps what it held.
    if (dir.empty() || dir[0] != '/')
        return;
    pl_pIni->vm_sFolder = QFile::decodeName(QByteArray::fromStdString(dir));
    if (!pl_pIni->vm_sFolder.endsWith(QLatin1Char('/')))
        pl_pIni->vm_sFolder += QLatin1Char('/');
    pl_pIni->vm_sPath = pl_pIni->vm_sFolder + vl_sFileName;
}

int CSFunc::s_S_CreateLink(const QString &vl_sTarget, const QString &vl_sLink, const QString &vl_sDesc)
{
    constexpr int kFail = int(0x80004005u); // E_FAIL
    return QxDesktopEntry::CreateLink(vl_sTarget, vl_sLink, vl_sDesc) ? 0 : kFail;
}
