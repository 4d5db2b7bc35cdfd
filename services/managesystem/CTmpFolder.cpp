/*
 * Deletes a folder with its whole content and returns how many entries were left behind.
 * RemoveEntry and EmptyDir call each other down the tree, working from open directory descriptors
 * instead of full paths, so renaming a parent meanwhile does not lead the deletion elsewhere.
 * Symbolic links inside are removed and not followed, and entries of other users stay.
 */
#include "services/managesystem/CTmpFolder.h"

#include "base/CSFunc.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Deeper trees are left alone rather than risk the stack.
    constexpr int kMaxDepth = 128;

    bool OwnedByUs(const struct stat &st) { return st.st_uid == geteuid(); }

    int RemoveEntry(int vl_nDirFd, const char *pl_szName, int vl_nDepth);

    // Empties the open folder; entries left behind are counted.
    int EmptyDir(int vl_nDirFd, int vl_nDepth)
    {
        // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over;
        // the caller's own one is still needed for the entries and is closed by the caller.
        const int fd = dup(vl_nDirFd);
        if (fd < 0)
            return 1;
        DIR *dir = fdopendir(fd);
        if (!dir)
        {
            // A failed fdopendir does not take the descriptor over, so it is closed here.
            close(fd);
            return 1;
        }
        int left = 0;
        while (struct dirent *e = readdir(dir))
        {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            left += RemoveEntry(vl_nDirFd, e->d_name, vl_nDepth);
        }
        closedir(dir);
        return left;
    }

    int RemoveEntry(int vl_nDirFd, const char *pl_szName, int vl_nDepth)
    {
        struct stat st;
        // An entry that has vanished meanwhile counts as removed, here and at the unlink calls.
        if (fstatat(vl_nDirFd, pl_szName, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? 0 : 1;
        if (!OwnedByUs(st))
        {
            CSFunc::s_S_Debug("temporary folder: \"%s\" belongs to another user; left", pl_szName);
            return 1;
        }
        if (S_ISDIR(st.st_mode))
        {
            if (vl_nDepth >= kMaxDepth)
                return 1;
            // O_NOFOLLOW makes the open fail if the name has become a link since the check above.
            const int sub = openat(vl_nDirFd, pl_szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                return 1;
            const int left = EmptyDir(sub, vl_nDepth + 1);
            close(sub);
            // A folder that still holds something cannot be removed and is not counted itself: one
            // foreign file two levels down gives 1, not 3.
            if (left > 0)
                return left;
            return unlinkat(vl_nDirFd, pl_szName, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : 1;
        }
        // Files, links and anything else: the name goes, a link's target stays.
        return unlinkat(vl_nDirFd, pl_szName, 0) == 0 || errno == ENOENT ? 0 : 1;
    }
}

int CTmpFolder::s_F_n_Clear(const QString &vl_sFolder)
{
    QString folder = vl_sFolder;
    // Trailing slashes would leave the last name empty: "/tmp/qx/" becomes "/tmp/qx", while "/"
    // stays as it is.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const int slash = int(folder.lastIndexOf(u'/'));
    // Refuses an empty path, a bare name without a slash and the root itself; nothing is deleted
    // then.
    if (folder.isEmpty() || slash < 0 || slash == folder.size() - 1)
        return 0;
    const QByteArray parent = QFile::encodeName(slash == 0 ? QStringLiteral("/") : folder.left(slash));
    const QByteArray name = QFile::encodeName(folder.mid(slash + 1));
    if (name == "." || name == "..")
        return 0;

    const int parentFd = open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return 0; // no parent: no folder either
    const int left = RemoveEntry(parentFd, name.constData(), 0);
    close(parentFd);
    if (left > 0)
        CSFunc::s_S_Debug("temporary folder: %d entries could not be removed", left);
    return left;
}
