/*
 * Keeps one small text record per message endpoint in a folder shared by the processes of one
 * instance, and finds out which endpoints still have a living process behind them. An endpoint
 * takes its number from NewHandle and is published by Write; Lookup and List read records back and
 * delete those whose process has ended. Life is judged by pid and process start time, both checked
 * against /proc. List keeps records and process descriptors in a cache under g_knownLock, while
 * the folder's path is cached under g_folderLock. Calls that touch the folder ask Folder first,
 * and an empty answer ends them with nothing done.
 */
#include "platform/QxMsgRegistry.h"

#include "platform/QxInstance.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QxMsgRegistry
{
    namespace
    {
        // Handles start here so that they never look like small numbers or ids.
        constexpr HWND kFirstHandle = 0x10000;
        // Parse refuses a record that opens with other text, and LoadLive then deletes it, so
        // programs with different values here would remove each other's records.
        constexpr const char *kRecordMagic = "QXEP1";
        // The cap counts for every ReadFile call, the one on /proc included. A longer file is a
        // failed read, not a shortened one.
        constexpr size_t kMaxRecord = 64 * 1024;

        // Ours, a folder, not a link; group and other bits are taken away.
        bool OwnPrivateDir(const std::string &path)
        {
            // lstat looks at the link itself, so a link to a good folder still fails the S_ISDIR
            // test.
            struct stat st;
            if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
                return false;
            // Mode 0755 leaves 055 under this mask and is narrowed to 0700; a folder that is
            // already 0700 needs no chmod.
            if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
                return false;
            return true;
        }

        std::string HexName(HWND h)
        {
            // A 64-bit number has at most 16 hex digits, so the buffer has room to spare. 0x10001
            // becomes "10001", the form List reads back in base 16.
            char buf[24];
            snprintf(buf, sizeof buf, "%" PRIx64, h);
            return buf;
        }

        std::string RecordPath(const std::string &dir, HWND h) { return dir + "/" + HexName(h) + ".ep"; }

        // A link that points nowhere counts as present too, because lstat does not follow it.
        bool Exists(const std::string &path)
        {
            struct stat st;
            return lstat(path.c_str(), &st) == 0;
        }

        bool ReadFile(const std::string &path, std::string &out)
        {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                return false;
            out.clear();
            char buf[4096];
            for (;;)
            {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                out.append(buf, size_t(n));
                // Exactly 65536 bytes still pass; one more ends the loop and makes the size test
                // below fail.
                if (out.size() > kMaxRecord)
                    break;
            }
            close(fd);
            return out.size() <= kMaxRecord;
        }

        bool WriteAll(int fd, const char *p, size_t n)
        {
            // write may take only part of the data, so the rest is offered again until nothing is
            // left.
            while (n > 0)
            {
                ssize_t w = write(fd, p, n);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return false;
                p += w;
                n -= size_t(w);
            }
            return true;
        }

        // "QXEP1\n<pid>\n<start>\n<reg>\n<name bytes>"
        bool Parse(const std::string &text, HWND h, Record &r)
        {
            // Four lines are cut off and what follows is the name: "QXEP1\n812\n5000\n99\nMain"
            // gives pid 812, start 5000, registration 99 and name "Main".
            size_t pos = 0;
            std::string fields[4];
            for (auto &f : fields)
            {
                size_t nl = text.find('\n', pos);
                if (nl == std::string::npos)
                    return false;
                f = text.substr(pos, nl - pos);
                pos = nl + 1;
            }
            if (fields[0] != kRecordMagic)
                return false;
            char *end = nullptr;
            unsigned long long pid = strtoull(fields[1].c_str(), &end, 10);
            // The pid must be a number to its last character and fit 32 bits: "12x" leaves end on
            // the x and fails, as do an empty field and 0.
            if (fields[1].empty() || *end || pid == 0 || pid > UINT32_MAX)
                return false;
            r.handle = h;
            r.pid = uint32_t(pid);
            // The two times are not checked: text without digits becomes 0, and a start time of 0
            // makes IsAlive go by the pid alone.
            r.startTime = strtoull(fields[2].c_str(), nullptr, 10);
            r.regTime = strtoull(fields[3].c_str(), nullptr, 10);
            // The name is last and has no end mark, so it may hold newlines of its own.
            r.name = text.substr(pos);
            return true;
        }

        bool IsAlive(const Record &r)
        {
            // If the record says pid 812 started at 5000 and /proc now says 9000, the number has
            // been given to another process and the record counts as dead.
            uint64_t start = 0;
            return ProcessStartTime(r.pid, start) && (r.startTime == 0 || start == r.startTime);
        }

        // Reads one record; a record of an ended process (or an unreadable one) is removed.
        bool LoadLive(const std::string &dir, HWND h, Record &r)
        {
            std::string text;
            // A file that cannot be read, or is too long, is only passed over; removal below is
            // for text that was read but does not parse or names an ended process.
            if (!ReadFile(RecordPath(dir, h), text))
                return false;
            if (!Parse(text, h, r) || !IsAlive(r))
            {
                // Remove calls Folder, which takes g_folderLock, so LoadLive must not be called
                // with that lock held.
                Remove(h);
                return false;
            }
            return true;
        }

        // Guards the pair below: the runtime folder last used and the message folder made in it.
        std::mutex g_folderLock;
        std::string g_folderRun, g_folder;

        // Listings are asked for over and over (the watchdog twice a second). A record never
        // changes once written, so each is read once and its process then watched through a
        // process descriptor: one poll tells which of them have ended, where reading every
        // record and every process's /proc entry again would cost several calls per record.
        struct Known
        {
            Record rec;
            // Owned by the map entry; Forget closes it. List enters only records for which it got
            // a descriptor.
            int pidFd = -1;
        };
        // List holds this while LoadLive goes on to take g_folderLock, so the order is this lock
        // first. Taking it inside Folder or Remove would risk a deadlock.
        std::mutex g_knownLock;
        std::string g_knownDir;
        std::map<HWND, Known> g_known;

        // The caller holds g_knownLock and must not use the iterator afterwards, since erasing
        // makes it invalid.
        void Forget(std::map<HWND, Known>::iterator it)
        {
            if (it->second.pidFd >= 0)
                close(it->second.pidFd);
            g_known.erase(it);
        }

        // A descriptor of the record's process, taken only when that process is still the
        // one the record names (checked after the descriptor is held); -1 otherwise.
        int WatchProcess(const Record &r)
        {
            const int fd = int(syscall(SYS_pidfd_open, pid_t(r.pid), 0));
            if (fd < 0)
                return -1;
            if (!IsAlive(r))
            {
                close(fd);
                return -1;
            }
            return fd;
        }
    }

    bool ProcessStartTime(uint32_t pid, uint64_t &startTime)
    {
        if (pid == 0)
            return false;
        std::string text;
        if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", text))
            return false;
        // Fields after the command name, which may itself hold spaces and parentheses.
        size_t paren = text.rfind(')');
        if (paren == std::string::npos)
            return false;
        const char *p = text.c_str() + paren + 1;
        char state = 0;
        // The text after the last parenthesis starts behind field 2, so the first word met is
        // field 3: in "812 (a b) S 1" that is the state S.
        int field = 2;
        while (*p)
        {
            while (*p == ' ')
                ++p;
            if (!*p)
                break;
            ++field;
            if (field == 3)
                state = *p;
            if (field == 22)
            {
                // The caller's startTime is set even when a zombie makes the result false.
                startTime = strtoull(p, nullptr, 10);
                // A zombie is a killed process that nobody has reaped yet: not alive.
                return state != 'Z' && state != 'X' && state != 'x';
            }
            while (*p && *p != ' ')
                ++p;
        }
        return false;
    }

    std::string Folder()
    {
        const std::string &run = QxInstance::RuntimeDir();
        std::lock_guard<std::mutex> lock(g_folderLock);
        // The answer is kept per runtime folder, so a changed RuntimeDir leads to a new check.
        // Failures are not kept and are tried again on the next call.
        if (!g_folder.empty() && run == g_folderRun)
            return g_folder;
        if (!OwnPrivateDir(run))
            return {};
        std::string dir = run + "/msg";
        // The result is not looked at because the check below decides, whether the folder was just
        // made or was there before.
        QxInstance::MakeDirs(dir, 0700);
        if (!OwnPrivateDir(dir))
            return {};
        g_folderRun = run;
        g_folder = dir;
        return dir;
    }

    std::string SocketPath(HWND h)
    {
        // Only the name is worked out here; no socket is made or looked for.
        std::string dir = Folder();
        if (dir.empty() || h == 0)
            return {};
        return dir + "/" + HexName(h) + ".sock";
    }

    HWND NewHandle()
    {
        std::string dir = Folder();
        if (dir.empty())
            return 0;
        int fd = open((dir + "/handles").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return 0;
        HWND h = 0;
        // Waits for other holders, so that reading, counting and writing back are one step.
        // Without the lock two processes could read the same number and both use it.
        if (flock(fd, LOCK_EX) == 0)
        {
            char buf[32] = {};
            ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
            // A new, empty counter file reads as 0, which makes the first handle 0x10001; a stored
            // "65540" gives 65541.
            HWND last = n > 0 ? strtoull(buf, nullptr, 10) : 0;
            h = std::max(last, kFirstHandle) + 1;
            // Should the counter have been lost, files still in place keep their handles taken.
            while (Exists(RecordPath(dir, h)) || Exists(dir + "/" + HexName(h) + ".sock"))
                ++h;
            std::string text = std::to_string(h) + "\n";
            // Truncation comes first so that no digits of an older text stay behind. A number that
            // could not be stored is not handed out, because the next caller would get it again.
            if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size()))
                h = 0;
        }
        close(fd); // releases the lock
        return h;
    }

    bool Write(const Record &r)
    {
        std::string dir = Folder();
        if (dir.empty() || r.handle == 0)
            return false;
        // The name goes last and unescaped, matching how Parse takes the rest of the text.
        std::string text = std::string(kRecordMagic) + "\n" + std::to_string(r.pid) + "\n" +
                           std::to_string(r.startTime) + "\n" + std::to_string(r.regTime) + "\n" + r.name;
        // Written aside and renamed, so a reader never sees half a record.
        std::string path = RecordPath(dir, r.handle);
        // "10001.ep.tmp" does not end in ".ep", so List passes over a record that is still being
        // written.
        std::string tmp = path + ".tmp";
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        bool ok = WriteAll(fd, text.data(), text.size());
        // close stands first in the condition so that it runs even after a failed write; it can
        // also report a late write error.
        ok = close(fd) == 0 && ok;
        if (!ok || rename(tmp.c_str(), path.c_str()) != 0)
        {
            unlink(tmp.c_str());
            return false;
        }
        return true;
    }

    // Files that are already gone do no harm, since the results of unlink are ignored. The cache
    // is left alone, and List drops the entry when it no longer finds the file.
    void Remove(HWND h)
    {
        std::string dir = Folder();
        if (dir.empty() || h == 0)
            return;
        unlink(RecordPath(dir, h).c_str());
        unlink((dir + "/" + HexName(h) + ".sock").c_str());
    }

    // Goes to the disk each time and leaves List's cache alone. On false, r may already hold the
    // fields of the dead record.
    bool Lookup(HWND h, Record &r)
    {
        std::string dir = Folder();
        if (dir.empty() || h == 0)
            return false;
        return LoadLive(dir, h, r);
    }

    std::vector<Record> List()
    {
        std::vector<Record> out;
        std::string dir = Folder();
        if (dir.empty())
            return out;
        std::vector<HWND> handles;
        if (DIR *d = opendir(dir.c_str()))
        {
            while (dirent *e = readdir(d))
            {
                const char *name = e->d_name;
                size_t len = strlen(name);
                // At least one character must stand before ".ep".
                if (len < 4 || strcmp(name + len - 3, ".ep") != 0)
                    continue;
                char *end = nullptr;
                HWND h = strtoull(name, &end, 16);
                // The hex number has to reach right up to the suffix, so "10001.ep" is taken and
                // "10001x.ep" is not.
                if (h != 0 && end == name + len - 3)
                    handles.push_back(h);
            }
            closedir(d);
        }
        // The binary search below needs sorted handles.
        std::sort(handles.begin(), handles.end());
        std::lock_guard<std::mutex> lock(g_knownLock);
        // Cached entries belong to the former folder, where the same handle may mean another
        // endpoint, so all are dropped and their descriptors closed.
        if (g_knownDir != dir)
        {
            while (!g_known.empty())
                Forget(g_known.begin());
            g_knownDir = dir;
        }
        // Records gone from the folder are forgotten.
        for (auto it = g_known.begin(); it != g_known.end();)
        {
            // Taken before Forget, which may erase the entry the loop stands on.
            auto next = std::next(it);
            if (!std::binary_search(handles.begin(), handles.end(), it->first))
                Forget(it);
            it = next;
        }
        for (HWND h : handles)
        {
            if (g_known.count(h))
                continue;
            Record r;
            // The record may also have vanished since the folder was read.
            if (!LoadLive(dir, h, r))
                continue;
            const int fd = WatchProcess(r);
            if (fd >= 0)
                g_known[h] = {r, fd};
            else
                out.push_back(std::move(r)); // without process descriptors: read again next time
        }
        // One look at every watched process: an ended one takes its record with it.
        std::vector<struct pollfd> fds;
        // Holds the handle for each place in fds, since a pollfd has no room for it.
        std::vector<HWND> order;
        for (const auto &[h, k] : g_known)
        {
            fds.push_back({k.pidFd, POLLIN, 0});
            order.push_back(h);
        }
        // A timeout of 0 means poll only looks and never waits.
        int ready;
        do
            ready = fds.empty() ? 0 : poll(fds.data(), fds.size(), 0);
        while (ready < 0 && errno == EINTR);
        for (size_t i = 0; i < fds.size(); ++i)
        {
            // The entry is still there: each handle occurs once in the list, and a pass erases
            // only its own entry.
            auto it = g_known.find(order[i]);
            if (ready < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            {
                // Ended (or the poll failed): decided the long way, which removes a stale record.
                Record r;
                // After a failed poll the process may well be alive. It is then still listed, and
                // the next call opens a new descriptor for it.
                const bool live = LoadLive(dir, order[i], r);
                Forget(it);
                if (live)
                    out.push_back(std::move(r));
                continue;
            }
            out.push_back(it->second.rec);
        }
        // Equal times fall back to the higher handle, which keeps the order the same from call to
        // call.
        std::sort(out.begin(), out.end(), [](const Record &a, const Record &b) {
            return a.regTime != b.regTime ? a.regTime > b.regTime : a.handle > b.handle;
        });
        return out;
    }
}
