/*
 * Carries out Windows-style process, file, shortcut and registry calls with Linux system calls and
 * Qt. Paths given by callers go through NormPath before they reach the system, so backslashes work
 * as separators. Processes are recognised through /proc, and started children that are not reaped
 * in time pass to a background thread. Registry values live in one INI file as type and hex text,
 * while the Run key is also mirrored as desktop entries in the autostart folder, which decide
 * whether a value there can be read.
 */
#include "base/CSFunc.h"

#include "platform/QxInstance.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    constexpr int kTermGraceMs = 1000; // SIGTERM, then SIGKILL
    constexpr int kKillWaitMs = 1000;

    // Turns backslashes into slashes and drops trailing slashes, but keeps a lone "/" because of
    // the size test. "C:\a\" becomes "C:/a". Callers rely on this when they cut a path at its last
    // slash: the part after it is then a real name.
    QString NormPath(const QString &path)
    {
        QString p = path;
        p.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return p;
    }

    QByteArray Local(const QString &path) { return QFile::encodeName(path); }

    std::string ReadLink(const std::string &path)
    {
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return {};
        std::string s(buf, size_t(n));
        // Linux appends this suffix to the exe link once the program file has been unlinked.
        // Cutting it off lets a process still match its name after its file was replaced, for
        // example by an update.
        static const std::string deleted = " (deleted)";
        if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
            s.resize(s.size() - deleted.size());
        return s;
    }

    // Reduces a path or file name to the bare program name, so "C:\App\Tool.exe" gives "Tool". The
    // suffix goes because the result is compared with the name of a Linux executable.
    QString ExeBaseName(const QString &name)
    {
        QString n = NormPath(name);
        int slash = n.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0)
            n = n.mid(slash + 1);
        if (n.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            n.chop(4);
        return n;
    }

    // A live (not zombie) process of this user running <program folder>/<base>.
    bool IsProgramProcess(pid_t pid, const QString &base)
    {
        const std::string proc = "/proc/" + std::to_string(pid);
        struct stat st;
        // The owner of the /proc folder is the user of the process, so processes of other users
        // drop out before their exe link is read.
        if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid())
            return false;
        std::string exe = ReadLink(proc + "/exe");
        size_t slash = exe.rfind('/');
        if (slash == std::string::npos)
            return false;
        if (exe.substr(0, slash) != QxInstance::ProgramDir())
            return false;
        // The folder was compared exactly, but the file name ignores case, as callers may spell it
        // in the Windows manner.
        return QString::fromStdString(exe.substr(slash + 1)).compare(base, Qt::CaseInsensitive) == 0;
    }

    bool ProcessGone(pid_t pid)
    {
        // Signal 0 delivers nothing and only tests the pid. A zombie still passes this test, which
        // is why the state in /proc is read as well.
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!f)
            return true;
        char buf[512];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = 0;
        // The stat line has the form "pid (name) state ...", and the name may itself contain ')'.
        // Searching from the right finds the real end of the name, with the state letter two
        // characters further on. Z is a zombie and X is dead; both count as gone.
        const char *p = strrchr(buf, ')');
        return p && p[1] == ' ' && (p[2] == 'Z' || p[2] == 'X');
    }

    // Waits until every pid is gone; returns those still running after the time.
    std::vector<pid_t> WaitGone(std::vector<pid_t> pids, int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            // The check comes before the time test, so even a wait of 0 ms looks at each pid once,
            // and an empty list returns without sleeping.
            pids.erase(std::remove_if(pids.begin(), pids.end(), ProcessGone), pids.end());
            if (pids.empty() || std::chrono::steady_clock::now() >= end)
                return pids;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Children that outlive the caller's wait are collected here so they leave no zombies.
    struct Reaper
    {
        std::mutex lock;
        std::vector<pid_t> pids;
        bool running = false;

        void Add(pid_t pid)
        {
            // Pushing the pid and testing running happen under one lock. Run clears running under
            // the same lock, so a new pid is either seen by the live thread or starts a new one;
            // it can't fall between the two.
            std::lock_guard<std::mutex> g(lock);
            pids.push_back(pid);
            if (running)
                return;
            running = true;
            std::thread([this] { Run(); }).detach();
        }

        void Run()
        {
            for (;;)
            {
                // The sleep stays outside the lock so that Add is not held up for the 100 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::lock_guard<std::mutex> g(lock);
                pids.erase(std::remove_if(pids.begin(), pids.end(),
                                          [](pid_t p) {
                                              int status;
                                              pid_t r = waitpid(p, &status, WNOHANG);
                                              // ECHILD means the pid is no longer a child waiting
                                              // to be collected, so it leaves the list too.
                                              // Otherwise the list would never become empty and
                                              // the thread would never stop.
                                              return r == p || (r < 0 && errno == ECHILD);
                                          }),
                           pids.end());
                if (pids.empty())
                {
                    running = false;
                    return;
                }
            }
        }
    };

    Reaper &TheReaper()
    {
        static Reaper *r = new Reaper; // never destroyed: its thread may outlive static destruction
        return *r;
    }

    // Waits up to ms (< 0: for ever) for a child to end; true when it was reaped.
    bool WaitChildEnd(pid_t pid, int ms)
    {
        int status = 0;
        if (ms < 0)
            return waitpid(pid, &status, 0) == pid;
        // A pidfd becomes readable when the process ends, so poll can sleep until then instead of
        // checking again and again. Where the kernel refuses the call, the loop with 5 ms sleeps
        // below takes over.
        int pfd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pfd >= 0)
        {
            struct pollfd p = {pfd, POLLIN, 0};
            int r;
            do
                r = poll(&p, 1, ms);
            while (r < 0 && errno == EINTR);
            close(pfd);
            // The result of poll isn't used: waitpid decides. It collects the child if it has
            // ended and returns 0 at once if the time ran out, which gives false and leaves the
            // child for the caller to hand on.
            return waitpid(pid, &status, WNOHANG) == pid;
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Windows wildcard match ('*', '?'), without regard to case; "*.*" matches every name.
    class Wildcard
    {
    public:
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
            // The expression is built unanchored, so a match has to cover the whole name. "*.txt"
            // finds only the first 5 of the 9 characters in "a.txt.bak", and the name is refused.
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
            // A link whose target is missing makes stat fail, so it is listed with dir false.
            bool dir = stat(Local(folder + QLatin1Char('/') + name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
            out.push_back({name, dir});
        }
        closedir(d);
        std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
        return out;
    }

    // The test keeps the root folder right: "/" and "etc" give "/etc", not "//etc".
    QString Join(const QString &folder, const QString &name)
    {
        return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    }

    CSFunc::FILETIME ToFileTime(const struct timespec &ts)
    {
        // 100 ns ticks from 1601-01-01 to 1970-01-01
        constexpr uint64_t kEpoch = 116444736000000000ULL;
        // One second after the start of 1970 gives 116444736000000000 + 10000000 =
        // 116444736010000000, which is then split into a low and a high half of 32 bits.
        uint64_t v = kEpoch + uint64_t(ts.tv_sec) * 10000000ULL + uint64_t(ts.tv_nsec) / 100;
        return {DWORD(v & 0xFFFFFFFFu), DWORD(v >> 32)};
    }

    void FillFindData(const QString &path, const QString &name, const struct stat &st, CSFunc::WIN32_FIND_DATAW *fd)
    {
        memset(fd, 0, sizeof *fd);
        DWORD attr = 0;
        if (S_ISDIR(st.st_mode))
            attr |= CSFunc::vs_nFILE_ATTRIBUTE_DIRECTORY;
        if (access(Local(path).constData(), W_OK) != 0)
            attr |= CSFunc::vs_nFILE_ATTRIBUTE_READONLY;
        if (name.startsWith(QLatin1Char('.')))
            attr |= CSFunc::vs_nFILE_ATTRIBUTE_HIDDEN;
        // The normal attribute stands only when no other is set; it is not combined with the
        // others.
        fd->dwFileAttributes = attr ? attr : CSFunc::vs_nFILE_ATTRIBUTE_NORMAL;
        fd->ftCreationTime = ToFileTime(st.st_ctim);
        fd->ftLastAccessTime = ToFileTime(st.st_atim);
        fd->ftLastWriteTime = ToFileTime(st.st_mtim);
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        // A file of 5368709120 bytes gives high 1 and low 1073741824, as 4294967296 + 1073741824
        // is the size. Folders report 0.
        fd->nFileSizeHigh = DWORD(size >> 32);
        fd->nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
        // Longer names are cut at 259 UTF-16 units; what follows the copied name stays zero from
        // the memset above.
        int n = std::min<int>(int(name.size()), 259);
        memcpy(fd->cFileName, name.utf16(), size_t(n) * 2);
    }

    // ---- registry ----

    constexpr int kErrNotFound = 2;
    constexpr int kErrAccess = 5;
    constexpr int kErrInvalidData = 13;
    constexpr int kErrParam = 87;
    constexpr int kErrMoreData = 234;

    // This must be written in the form RegGroup produces, lower case with single slashes, or the
    // comparisons with it would fail.
    const QString kRunKey = QStringLiteral("software/microsoft/windows/currentversion/run");

    QString RegFile() { return QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/QX_Registry.ini"); }

    // Gives one spelling per key, so lookups ignore case and extra separators: "\Software\\App\"
    // becomes "software/app". The slashes make QSettings nest the parts as groups. A key made only
    // of separators becomes empty, which callers reject.
    QString RegGroup(const QString &key)
    {
        QString g = key.toLower();
        g.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QStringList parts = g.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return parts.join(QLatin1Char('/'));
    }

    QString RegName(const QString &name)
    {
        if (name.isEmpty())
            return QStringLiteral("@default");
        QString n = name.toLower();
        // The percent sign goes first; later it would escape the escapes again and turn "%2F" into
        // "%252F". The slashes are replaced because QSettings would read them as group separators.
        // Escaping '@' keeps a value really named "@default" apart from the unnamed one, since it
        // is stored as "%40default".
        n.replace(QLatin1Char('%'), QLatin1String("%25"));
        n.replace(QLatin1Char('/'), QLatin1String("%2F"));
        n.replace(QLatin1Char('\\'), QLatin1String("%5C"));
        n.replace(QLatin1Char('@'), QLatin1String("%40"));
        return n;
    }

    int SettingsError(const QSettings &s)
    {
        switch (s.status())
        {
        case QSettings::NoError: return 0;
        case QSettings::AccessError: return kErrAccess;
        default: return kErrInvalidData;
        }
    }

    QString AutostartDir()
    {
        QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
        // When the variable is unset or empty, the usual ".config" folder under the home folder is
        // used.
        QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : QFile::decodeName(xdg);
        return base + QStringLiteral("/autostart");
    }

    QString AutostartFile(const QString &name)
    {
        QString n = name;
        // A slash in the value name would otherwise point into a subfolder.
        n.replace(QLatin1Char('/'), QLatin1Char('_'));
        return AutostartDir() + QLatin1Char('/') + n + QStringLiteral(".desktop");
    }

    // One argument of a desktop entry's Exec key, quoted as that format requires.
    QString ExecArg(const QString &arg)
    {
        static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
        bool quote = arg.isEmpty();
        for (QChar c : arg)
            quote = quote || reserved.contains(c);
        QString out = arg;
        // A single percent sign starts a field code in an Exec key, so a literal one is doubled:
        // "50%" becomes "50%%".
        out.replace(QLatin1Char('%'), QLatin1String("%%"));
        if (quote)
        {
            QString q;
            for (QChar c : out)
            {
                if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                    q += QLatin1Char('\\');
                q += c;
            }
            out = QLatin1Char('"') + q + QLatin1Char('"');
        }
        // string-value escaping comes on top of the quoting
        out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        return out;
    }

    QString DesktopText(const QString &s)
    {
        QString o = s;
        // Backslashes come first, or those added for line breaks and tabs would be doubled as
        // well.
        o.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        o.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        o.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        o.replace(QLatin1Char('\t'), QLatin1String("\\t"));
        return o;
    }

    bool WriteFileAtomically(const QString &path, const QByteArray &text)
    {
        // The temporary file sits beside the target so that rename stays within one folder and
        // replaces it in a single step. Readers see the old text or the new text, never half of
        // it, and on failure the old file remains.
        QString tmp = path + QStringLiteral(".tmp");
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        bool ok = f.write(text) == text.size() && f.flush();
        f.close();
        if (!ok || rename(Local(tmp).constData(), Local(path).constData()) != 0)
        {
            QFile::remove(tmp);
            return false;
        }
        return true;
    }

    QString RegText(const void *data, DWORD len)
    {
        const char16_t *p = static_cast<const char16_t *>(data);
        // The length is in bytes and the text is UTF-16, so 7 bytes hold 3 whole units and the odd
        // byte is ignored. The text ends at the first zero unit or at the end of the data, so a
        // terminator isn't required.
        size_t n = len / 2;
        size_t end = 0;
        while (end < n && p[end] != 0)
            ++end;
        return QString::fromUtf16(p, qsizetype(end));
    }

    int WriteAutostart(const QString &name, DWORD type, const void *data, DWORD len)
    {
        // Other value types have no command line to start. Returning 0 lets s_F_RegWrite go on and
        // store the value without a desktop entry.
        if (type != CSFunc::REG_SZ && type != CSFunc::REG_EXPAND_SZ)
            return 0;
        QStringList args = CSFunc::s_F_s_SplitCmdLine(RegText(data, len));
        if (args.isEmpty())
            return kErrParam;
        // Only the program path has its slashes changed; in the other arguments a backslash may be
        // meant as it is.
        args[0] = NormPath(args[0]);
        QStringList exec;
        for (const QString &a : args)
            exec << ExecArg(a);
        // Both texts go in with one call to arg, which fills the two places in a single pass. With
        // chained calls, a "%2" inside the name would be taken for the second place.
        QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nX-GNOME-Autostart-enabled=true\n")
                           .arg(DesktopText(name), exec.join(QLatin1Char(' ')));
        QString dir = AutostartDir();
        if (!QxInstance::MakeDirs(Local(dir).toStdString(), 0755))
            return kErrAccess;
        return WriteFileAtomically(AutostartFile(name), text.toUtf8()) ? 0 : kErrAccess;
    }
}

// ---------------------------------------------------------------- processes

QStringList CSFunc::s_F_s_SplitCmdLine(const QString &vl_sCmdLine)
{
    QStringList out;
    const QString &s = vl_sCmdLine;
    qsizetype i = 0, n = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    for (;;)
    {
        while (i < n && blank(s[i]))
            ++i;
        if (i >= n)
            return out;
        QString arg;
        bool inQuote = false;
        while (i < n && (inQuote || !blank(s[i])))
        {
            // Backslashes are special only in front of a quote. There each pair gives one
            // backslash, and an odd one left over makes the quote literal: x\\"y z" gives x\y z as
            // one argument, and a\"b gives a"b. Elsewhere they are kept as they are, so
            // C:\dir\file passes unchanged.
            qsizetype slashes = 0;
            while (i < n && s[i] == QLatin1Char('\\'))
            {
                ++slashes;
                ++i;
            }
            if (i < n && s[i] == QLatin1Char('"'))
            {
                arg += QString(slashes / 2, QLatin1Char('\\'));
                if (slashes % 2)
                    arg += QLatin1Char('"');
                else if (inQuote && i + 1 < n && s[i + 1] == QLatin1Char('"'))
                {
                    arg += QLatin1Char('"'); // "" inside quotes is a quote
                    ++i;
                }
                else
                    inQuote = !inQuote;
                ++i;
            }
            else
            {
                arg += QString(slashes, QLatin1Char('\\'));
                // After a run of backslashes the next character may be a blank that ends the
                // argument, so it is tested again before it is taken.
                if (i < n && (inQuote || !blank(s[i])))
                    arg += s[i++];
            }
        }
        // A pair of quotes with nothing between them still arrives here and adds an empty
        // argument. An unclosed quote runs to the end of the text.
        out << arg;
    }
}

void CSFunc::s_S_FindProc(const QString &vl_sExeName, QList<DWORD> &vl_arrID, DWORD vl_nExceptID)
{
    vl_arrID.clear();
    const QString base = ExeBaseName(vl_sExeName);
    if (base.isEmpty())
        return;
    DIR *d = opendir("/proc");
    if (!d)
        return;
    while (struct dirent *e = readdir(d))
    {
        char *end = nullptr;
        unsigned long pid = strtoul(e->d_name, &end, 10);
        // Entries of /proc that aren't whole numbers, such as "self", are passed over. Since pid 0
        // is skipped anyway, an except value of 0 excludes nothing.
        if (!end || *end || pid == 0 || pid == vl_nExceptID)
            continue;
        if (IsProgramProcess(pid_t(pid), base))
            vl_arrID.append(DWORD(pid));
    }
    closedir(d);
    // readdir promises no order, so sorting gives callers a stable list.
    std::sort(vl_arrID.begin(), vl_arrID.end());
}

bool CSFunc::s_F_b_CreateProc(const QString &vl_sPath, const QString &vl_sArg, bool vl_bShow, int vl_nWaitMS)
{
    const QString path = NormPath(vl_sPath);
    if (path.isEmpty())
        return false;
    std::vector<QByteArray> store;
    store.push_back(Local(path));
    for (const QString &a : s_F_s_SplitCmdLine(vl_sArg))
        store.push_back(a.toUtf8());
    // Pointers are taken only after store is complete, and store must live until the spawn call,
    // as argv just points into it. The same holds for envStore and envp, where growth of the
    // vector would also move short strings kept inside their objects.
    std::vector<char *> argv;
    for (auto &a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    // An inherited setting is left out before the new one is added, so the child finds exactly one
    // QX_SHOW_WINDOW entry.
    for (char **e = environ; e && *e; ++e)
        if (strncmp(*e, "QX_SHOW_WINDOW=", 15) != 0)
            envStore.emplace_back(*e);
    envStore.emplace_back(vl_bShow ? "QX_SHOW_WINDOW=1" : "QX_SHOW_WINDOW=0");
    std::vector<char *> envp;
    for (auto &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child keeps only descriptors 0 to 2; open files and sockets of this process would
    // otherwise stay open for as long as it runs.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, def;
    // Blocked and ignored signals survive an exec. The empty mask and the default actions keep
    // this process's own choices out of the child, so that SIGTERM from s_F_b_CloseProc isn't
    // blocked or ignored from the start. POSIX_SPAWN_SETSID puts it in a session of its own, away
    // from this terminal.
    sigemptyset(&none);
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGCHLD);
    sigaddset(&def, SIGTERM);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGHUP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not search PATH, so a bare name is
    // looked for in the current folder.
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
    {
        s_S_Debug("CSFunc::s_F_b_CreateProc %s err=%d", argv[0], rc);
        return false;
    }
    // A child still running after the wait goes to the reaper. The method then returns true all
    // the same: it reports that the program started, not how or whether it ended.
    if (!WaitChildEnd(pid, vl_nWaitMS))
        TheReaper().Add(pid);
    return true;
}

bool CSFunc::s_F_b_CloseProc(const QString &vl_sExeName, DWORD vl_nPid)
{
    const QString base = ExeBaseName(vl_sExeName);
    const QByteArray name = vl_sExeName.toUtf8();
    QList<DWORD> ids;
    // The pid is checked against the program first, as the system may have given the number to
    // another process since. If it doesn't fit, all processes of that name are closed instead.
    if (vl_nPid != 0 && IsProgramProcess(pid_t(vl_nPid), base))
        ids.append(vl_nPid);
    else
        s_S_FindProc(vl_sExeName, ids, 0);

    int ended = 0;
    std::vector<pid_t> signalled;
    for (DWORD id : ids)
    {
        if (kill(pid_t(id), SIGTERM) == 0)
            signalled.push_back(pid_t(id));
        else if (errno == ESRCH)
            ++ended; // ended by itself meanwhile
        else
            s_S_Debug("%s(%u) OpenProcess err(%d),%s_%d", name.constData(), id, errno, "CSFunc::s_F_b_CloseProc", __LINE__);
    }
    std::vector<pid_t> left = WaitGone(signalled, kTermGraceMs);
    for (pid_t p : left)
        kill(p, SIGKILL);
    // SIGKILL takes effect a little later than the call returns, so the survivors are waited for
    // again before they are counted.
    left = WaitGone(left, kKillWaitMs);
    for (pid_t p : left)
        s_S_Debug("%s(%d) TerminateProcess err(%d),%s_%d", name.constData(), int(p), ETIMEDOUT, "CSFunc::s_F_b_CloseProc", __LINE__);
    // Of four pids, one gone beforehand and three signalled with one left, ended is 1 + (3 - 1) =
    // 3, so the result is false. When nothing was found, 0 equals 0 and the result is true.
    ended += int(signalled.size() - left.size());
    return ended == int(ids.size());
}

// ---------------------------------------------------------------- folders and files

int CSFunc::s_F_n_CreateDirectorys(const QString &vl_sPath)
{
    const QString path = NormPath(vl_sPath);
    if (path.isEmpty())
        return 0;
    struct stat st;
    // Anything that already has this name counts as success, even a file or a broken link, because
    // lstat doesn't follow links. This also ends the recursion up the path.
    if (lstat(Local(path).constData(), &st) == 0)
        return 1;
    int slash = int(path.lastIndexOf(QLatin1Char('/')));
    QString parent = slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QString());
    if (slash > 0)
        s_F_n_CreateDirectorys(parent);
    // For "/a/b/x.txt" the recursion has made "/a" and "/a/b", and the file itself is not created.
    if (path.mid(slash + 1).contains(QLatin1Char('.')))
    {
        // a file name: success means its folder is there
        if (parent.isEmpty())
            return 1;
        return stat(Local(parent).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    }
    // The result of mkdir isn't needed: stat afterwards also accepts a folder that another process
    // made in the meantime.
    mkdir(Local(path).constData(), 0777);
    return stat(Local(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int CSFunc::s_F_n_RemoveDirectorys(const QString &vl_sPath, bool vl_bRecursive, const QString &vl_sRoot)
{
    const QString path = NormPath(vl_sPath);
    const QString root = NormPath(vl_sRoot);
    if (path.isEmpty())
        return 0;
    if (vl_bRecursive)
    {
        QStringList subs;
        s_S_EnumerateFolder(path, subs, true);
        // Passing path as the root stops the upward clean-up of the inner call below this folder,
        // so that its own removal, and the result, are left to the code that follows.
        for (const QString &sub : subs)
            s_F_n_RemoveDirectorys(sub, true, path);
    }
    int result = 0;
    struct stat st;
    bool exists = lstat(Local(path).constData(), &st) == 0;
    // rmdir takes only empty folders, so a tree that holds files keeps those folders and the
    // result is 0. Paths shorter than three characters, such as "/", are not tried.
    if ((!exists || S_ISDIR(st.st_mode)) && path.size() >= 3)
        result = rmdir(Local(path).constData()) == 0 ? 1 : 0;

    // then every parent that became empty, below the root
    QString cur = path;
    // With path "/a1/b/c" and root "/a1", "/a1/b" is removed if it is empty, and the climb stops
    // at "/a1", which doesn't lie below itself. Without a root it goes on until a folder can't be
    // removed or the path gets too short. It runs even if the folder itself was already missing.
    for (;;)
    {
        int slash = int(cur.lastIndexOf(QLatin1Char('/')));
        if (slash <= 0)
            break;
        cur = cur.left(slash);
        if (!root.isEmpty() && !(cur.startsWith(root + QLatin1Char('/')) || (root == QLatin1String("/") && cur != root)))
            break;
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
    const QString folder = NormPath(vl_sFolder);
    const Wildcard match(vl_sPattern);
    for (const Entry &e : ListFolder(folder))
    {
        if (!match.Match(e.name))
            continue;
        const QString full = Join(folder, e.name);
        // Results are added to what the list already holds; it isn't cleared here, which the
        // recursion depends on.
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
    folder = NormPath(folder);
    if (folder.isEmpty())
        return;
    for (const Entry &e : ListFolder(folder))
        if (e.dir)
            vl_lstName << (vl_bFullPath ? Join(folder, e.name) : e.name);
}

bool CSFunc::s_F_b_GetFileInfo(const QString &vl_sPath, WIN32_FIND_DATAW *pl_pData)
{
    // Clearing first means the caller finds zeros, not old data, whenever false is returned. A
    // null pointer is allowed and turns the call into a plain test for existence.
    if (pl_pData)
        memset(pl_pData, 0, sizeof *pl_pData);
    const QString path = NormPath(vl_sPath);
    if (path.isEmpty())
        return false;
    int slash = int(path.lastIndexOf(QLatin1Char('/')));
    QString name = path.mid(slash + 1);
    struct stat st;
    if (HasWildcard(name))
    {
        QString folder = slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QStringLiteral("."));
        const Wildcard match(name);
        // The list is sorted, so the first match by name is the one reported. Entries that stat
        // can't reach, such as broken links, are passed over.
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
    const QString path = NormPath(vl_sPath);
    // A missing path and a folder both give 0, so the result alone doesn't tell them from an empty
    // file.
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
    // Without an absolute program folder the structure is left untouched, so callers should give
    // it usable values beforehand.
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
    const QString target = NormPath(vl_sTarget);
    const QString link = NormPath(vl_sLink);
    if (target.isEmpty() || link.isEmpty())
        return kFail;
    // symlink refuses a name that exists, so the old link goes first. If a later step fails, the
    // old one is not brought back.
    unlink(Local(link).constData());
    if (!link.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return symlink(Local(target).constData(), Local(link).constData()) == 0 ? 0 : kFail;

    struct stat st;
    // Only a regular file with execute permission becomes a startable entry; folders also carry
    // the execute bit, hence the S_ISREG test. Other targets become a link entry.
    bool program = stat(Local(target).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                   access(Local(target).constData(), X_OK) == 0;
    QString name = link.mid(link.lastIndexOf(QLatin1Char('/')) + 1);
    // The suffix ".desktop" tested above has 8 characters, so "Tool.desktop" shows as "Tool".
    name.chop(8);
    QString text = QStringLiteral("[Desktop Entry]\n");
    if (program)
        text += QStringLiteral("Type=Application\nExec=%1\n").arg(ExecArg(target));
    else
        text += QStringLiteral("Type=Link\nURL=file://%1\n").arg(DesktopText(target));
    text += QStringLiteral("Name=%1\n").arg(DesktopText(name));
    if (!vl_sDesc.isEmpty())
        text += QStringLiteral("Comment=%1\n").arg(DesktopText(vl_sDesc));
    return WriteFileAtomically(link, text.toUtf8()) ? 0 : kFail;
}

// ---------------------------------------------------------------- registry

int CSFunc::s_F_RegWrite(const QString &vl_sKey, DWORD vl_nType, const QString &vl_sName, const void *pl_pData,
                         DWORD vl_nLen)
{
    const QString group = RegGroup(vl_sKey);
    if (group.isEmpty() || (!pl_pData && vl_nLen > 0))
        return kErrParam;
    const QByteArray data = vl_nLen ? QByteArray(static_cast<const char *>(pl_pData), qsizetype(vl_nLen)) : QByteArray();
    // The desktop entry is written first, and if that fails the INI file isn't changed.
    if (group == kRunKey)
        if (int rc = WriteAutostart(vl_sName, vl_nType, pl_pData, vl_nLen))
            return rc;
    QSettings s(RegFile(), QSettings::IniFormat);
    s.beginGroup(group);
    // Type and bytes share one string: type 4 with the bytes 01 00 00 00 is stored as
    // "4:01000000". Hex keeps zero bytes and other binary data intact in a text file.
    s.setValue(RegName(vl_sName), QStringLiteral("%1:%2").arg(vl_nType).arg(QString::fromLatin1(data.toHex())));
    s.endGroup();
    // QSettings writes late, so sync forces the file out now; before it, status couldn't report a
    // failed write.
    s.sync();
    return SettingsError(s);
}

int CSFunc::s_F_RegDelKeyValue(const QString &vl_sKey, const QString &vl_sName)
{
    const QString group = RegGroup(vl_sKey);
    if (group.isEmpty())
        return kErrParam;
    // The desktop entry is removed before the key is looked up, so it goes even when the INI file
    // has no such key.
    if (group == kRunKey)
        QFile::remove(AutostartFile(vl_sName));
    QSettings s(RegFile(), QSettings::IniFormat);
    s.beginGroup(group);
    // A key holding only sub-keys exists too.
    if (s.childKeys().isEmpty() && s.childGroups().isEmpty())
        return kErrNotFound;
    s.remove(RegName(vl_sName));
    s.endGroup();
    s.sync();
    return SettingsError(s);
}

int CSFunc::s_F_RegGetKeyValue(const QString &vl_sKey, DWORD vl_nType, const QString &vl_sName, void *pl_pBuf,
                               DWORD vl_nSize)
{
    (void)vl_nType; // the stored type is not checked, as with a plain value query
    const QString group = RegGroup(vl_sKey);
    if (group.isEmpty() || (!pl_pBuf && vl_nSize > 0))
        return kErrParam;
    // The desktop entry decides here: once a user or a settings tool deletes it, the value counts
    // as missing even though the INI file still holds it.
    if (group == kRunKey && !QFile::exists(AutostartFile(vl_sName)))
        return kErrNotFound;
    QSettings s(RegFile(), QSettings::IniFormat);
    s.beginGroup(group);
    const QString value = s.value(RegName(vl_sName)).toString();
    // Even empty data is stored with its type and colon, so an empty string can only mean that
    // there is no such value.
    if (value.isEmpty())
        return kErrNotFound;
    const int colon = int(value.indexOf(QLatin1Char(':')));
    if (colon <= 0)
        return kErrInvalidData;
    const QByteArray data = QByteArray::fromHex(value.mid(colon + 1).toLatin1());
    // Data that doesn't fit is refused as a whole and the buffer stays as it was; nothing is cut.
    // On success the number of bytes isn't reported, and buffer space beyond the data is left
    // unchanged.
    if (DWORD(data.size()) > vl_nSize)
        return kErrMoreData;
    if (!data.isEmpty())
        memcpy(pl_pBuf, data.constData(), size_t(data.size()));
    return 0;
}
