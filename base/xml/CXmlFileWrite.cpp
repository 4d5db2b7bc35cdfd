/*
 * Swaps a file's whole content for a given string. The entry point settles which file is meant,
 * prepares a temporary with the old file's mode, fills it and puts it in place. One success flag
 * runs through the steps, so a failure skips the later ones while the close and the clean-up still
 * happen.
 */
#include "base/xml/CXmlFileWrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool WriteAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size())
    {
        // write may take fewer bytes than offered: with 10 to go and 4 taken, the next round sends
        // 6 from offset 4.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// "/x/a" gives "/x", "/a" gives "/" and a bare "a" gives ".".
std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writing through a symbolic link keeps the link and replaces the file it names.
std::string ResolveTarget(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    {
        char buf[PATH_MAX];
        if (::realpath(path.c_str(), buf))
            return buf;
    }
    return path;
}

int CreateTemp(const std::string &target, std::string &tmpPath)
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        tmpPath = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(rng() % 1000000000u);
        // 0666 so the process umask decides, as for a file written in place.
        const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A name that is already taken is worth another try; any other error ends the search at
        // once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
} // namespace

bool CXmlFileWrite::s_F_b_ReplaceFile(const std::string &vl_sPath, const std::string &vl_sData)
{
    if (vl_sPath.empty())
        return false;
    const std::string target = ResolveTarget(vl_sPath);
    std::string tmp;
    const int fd = CreateTemp(target, tmp);
    if (fd < 0)
        return false;

    struct stat old;
    bool ok = true;
    // An existing target must be a regular file, and its permission bits pass to the replacement.
    if (::stat(target.c_str(), &old) == 0)
        ok = S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, vl_sData) && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after an
    // earlier failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok)
    {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename itself must reach the disk too, or a crash may bring the old file back.
    const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
