/*
 * Works out the folders and the name prefix that belong to one instance and caches them in
 * g_paths. The accessors go through Get, which fills the cache under g_lock on first use and
 * returns the cached values until Reset clears them. IdentityFrom takes its variable lookup as a
 * parameter, so the same defaults serve this process's environment and, in IsOwnProcess, another
 * one's. Environment changes after the first access have no effect without a Reset.
 */
#include "platform/QxInstance.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    struct Paths
    {
        bool ready = false;
        std::string runtime, appdata, config, prefix, program;
        std::string runtimeName; // the runtime folder as named, usable or not
    };

    std::mutex g_lock;
    Paths g_paths;

    using EnvFn = std::function<std::string(const char *)>;

    std::string EnvOr(const EnvFn &env, const char *name, const std::string &fallback)
    {
        std::string v = env(name);
        return v.empty() ? fallback : v;
    }

    std::string EnvOr(const char *name, const std::string &fallback)
    {
        const char *v = std::getenv(name);
        return (v && *v) ? std::string(v) : fallback;
    }

    // Makes equal folders compare and hash alike: "/run/qx//" becomes "/run/qx", while "/" itself
    // is kept.
    std::string StripSlash(std::string s)
    {
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    }

    // What names an instance, from an environment: its runtime folder and its
    // shared-memory prefix, by the same defaults every program applies.
    std::pair<std::string, std::string> IdentityFrom(const EnvFn &env)
    {
        const std::string uid = std::to_string(getuid());
        const std::string xdgRuntime = env("XDG_RUNTIME_DIR");
        const std::string runtime =
            StripSlash(EnvOr(env, "QX_RUNTIME_DIR", xdgRuntime.empty() ? "/tmp/qx-" + uid : xdgRuntime + "/qx"));
        const size_t h = std::hash<std::string>{}(runtime);
        char buf[32];
        snprintf(buf, sizeof buf, "%08zx", h & 0xffffffffu);
        // For uid 1000 the default is "qx1000_", eight hex digits from the folder's hash, and "_".
        // The folder name is hashed after its trailing slashes are gone.
        return {runtime, EnvOr(env, "QX_SHM_PREFIX", "qx" + uid + "_" + buf + "_")};
    }

    std::string OwnEnv(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? std::string(v) : std::string();
    }

    // Pipes, endpoints, locks and temporary files go into the runtime folder, so it must be
    // ours and nobody else's: a folder (not a link) of this user, with group and other bits
    // taken away. A folder that fails this is not used at all.
    bool MakePrivate(const std::string &path)
    {
        struct stat st;
        // lstat looks at the path itself; stat would follow a link and report the folder behind
        // it.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            return false;
        // Mode 0755 leaves 055 under the mask and so needs the chmod; 0700 leaves 0 and passes as
        // it is.
        return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
    }

    const Paths &Get()
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_paths.ready)
            return g_paths;
        const auto [runtime, prefix] = IdentityFrom(OwnEnv);
        // Kept even if the folder is rejected below, because IsOwnProcess compares names and not
        // usability.
        g_paths.runtimeName = runtime;
        g_paths.runtime = runtime;
        // g_lock is held here and is not recursive, so MakeDirs must never call Get or an
        // accessor. Its result is not needed, as MakePrivate checks the folder next.
        QxInstance::MakeDirs(g_paths.runtime, 0700);
        if (!MakePrivate(g_paths.runtime))
        {
            qWarning("QxInstance: the runtime folder %s is not an owner-only folder of this user; not used",
                     g_paths.runtime.c_str());
            g_paths.runtime.clear();
        }

        std::string home = EnvOr("HOME", "/tmp");
        std::string appdata = EnvOr("QX_APPDATA", EnvOr("XDG_CONFIG_HOME", home + "/.config"));
        g_paths.appdata = StripSlash(appdata);
        g_paths.config = g_paths.appdata + "/QX_Data";
        g_paths.prefix = prefix;

        // Processes are matched by their resolved /proc/PID/exe, so an override is resolved too.
        std::string programDir = EnvOr("QX_PROGRAM_DIR", "");
        if (!programDir.empty())
        {
            char *real = realpath(programDir.c_str(), nullptr);
            // realpath fails for a folder that does not exist; the name is then used as given,
            // without trailing slashes.
            g_paths.program = real ? std::string(real) : StripSlash(programDir);
            free(real);
        }
        else
        {
            char exe[4096];
            // readlink adds no terminating zero, so the string is built from the returned length.
            ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
            std::string program = n > 0 ? std::string(exe, size_t(n)) : std::string(".");
            size_t slash = program.rfind('/');
            g_paths.program = slash == std::string::npos ? "." : program.substr(0, slash);
        }

        g_paths.ready = true;
        return g_paths;
    }
}

namespace QxInstance
{
    const std::string &RuntimeDir() { return Get().runtime; }
    const std::string &AppDataDir() { return Get().appdata; }
    const std::string &ProgramDir() { return Get().program; }
    const std::string &ShmPrefix() { return Get().prefix; }

    const std::string &ConfigDir()
    {
        const std::string &dir = Get().config;
        // Runs on every call but ends at the first stat once the folder exists. The path is
        // returned even if creation fails.
        MakeDirs(dir, 0700);
        return dir;
    }

    std::string ShmName(const std::string &name) { return "/" + ShmPrefix() + name; }

    std::string RuntimePath(const std::string &name)
    {
        const std::string &dir = RuntimeDir();
        return dir.empty() ? std::string() : dir + "/" + name;
    }

    bool MakeDirs(const std::string &path, unsigned mode)
    {
        if (path.empty())
            return false;
        struct stat st;
        // An existing folder keeps its mode; the mode argument applies to newly made ones, less
        // the umask.
        if (stat(path.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode);
        // Starting at 1 skips the leading slash, which would give an empty part. "/a/b" makes "/a"
        // at position 2 and "/a/b" at position 4.
        for (size_t pos = 1; pos <= path.size(); ++pos)
        {
            if (pos == path.size() || path[pos] == '/')
            {
                std::string part = path.substr(0, pos);
                // EEXIST is normal for parents, and also when another process creates the same
                // folder at this moment.
                if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
                    return false;
            }
        }
        // EEXIST may also have come from a plain file, so the end result is checked again.
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool IsOwnProcess(int pid)
    {
        if (pid <= 0)
            return false;
        // The environment the process started with: programs never change these names.
        std::string env;
        {
            const int fd = open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            char buf[8192];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0 && env.size() < (1u << 20);)
                env.append(buf, size_t(n));
            close(fd);
        }
        // A process whose environment cannot be read (gone, another user's) is not ours.
        if (env.empty())
            return false;
        auto lookup = [&env](const char *name) -> std::string {
            // The "=" keeps a longer variable name with the same beginning from matching. Entries
            // are separated by zero bytes, and an absent name yields an empty string, which
            // IdentityFrom treats as unset.
            const std::string key = std::string(name) + "=";
            for (size_t pos = 0; pos < env.size();)
            {
                size_t end = env.find('\0', pos);
                if (end == std::string::npos)
                    end = env.size();
                if (env.compare(pos, key.size(), key) == 0)
                    return env.substr(pos + key.size(), end - pos - key.size());
                pos = end + 1;
            }
            return {};
        };
        const auto [runtime, prefix] = IdentityFrom(lookup);
        const Paths &own = Get();
        return runtime == own.runtimeName && prefix == own.prefix;
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // References handed out earlier refer to these same strings and change with them, so no
        // other thread may be using one during a reset.
        g_paths = Paths{};
    }
}
