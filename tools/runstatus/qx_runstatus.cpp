// qx_runstatus: prints the state of a running instance every few seconds, for the terminal
// that runs the recorder (scripts/run.sh):
//
//   qx_runstatus --records DIR [--every SEC] [--floor-mb MB] [--once]
//
// One line per running program of the instance (slot, pid, heartbeat age), then the bytes
// recorded under DIR. When the record folder cannot be written or its disk has no more free
// space than the recycle floor, it says so on standard error and in the system log, once
// per change; the services are left running.
#include "base/CSFunc.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    constexpr int kLogSystemError = 17;

    struct Options
    {
        std::string records;
        int every = 5;
        uint64_t floorMB = 20480;
        bool once = false;
    };

    std::string Stamp()
    {
        const std::time_t t = std::time(nullptr);
        char buf[32];
        std::strftime(buf, sizeof buf, "%H:%M:%S", std::localtime(&t));
        return buf;
    }

    void PrintPrograms(CShmSystem &sys)
    {
        if (!sys.m_F_n_IsOpen() && !sys.m_F_n_Init(false))
        {
            std::printf("[%s] the system manager has not made its system block yet\n", Stamp().c_str());
            return;
        }
        const stDef_SystemInfo *info = sys.m_F_p_GetData();
        const DWORD now = QxSys::GetTickCount();
        for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
        {
            if (g_sProgramExe[slot].isEmpty())
                continue;
            const QString exe = g_sProgramExe[slot].toString();
            QList<DWORD> ids;
            CSFunc::s_S_FindProc(exe, ids, 0);
            if (ids.isEmpty())
                continue;
            const stDef_HeartBeat &hb = info->hb[slot];
            const QByteArray name = QxProcess::ProgramName(exe).toUtf8();
            // A tick written after "now" was read is no age at all.
            const int32_t age = std::max<int32_t>(int32_t(now - hb.dwTick.Load()), 0);
            if (hb.hWnd.Load() != 0 && hb.dwTimeOut.Load() != 0)
                std::printf("[%s] slot %2d %-24s pid %-7u heartbeat %.1f s ago\n", Stamp().c_str(), slot,
                            name.constData(), unsigned(ids.front()), double(age) / 1000.0);
            else
                std::printf("[%s] slot %2d %-24s pid %-7u (no heartbeat: watched otherwise)\n", Stamp().c_str(), slot,
                            name.constData(), unsigned(ids.front()));
        }
    }

    void PrintRecorded(const std::string &dir)
    {
        uint64_t bytes = 0;
        unsigned pairs = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
        {
            std::error_code fe;
            if (!it->is_regular_file(fe))
                continue;
            bytes += it->file_size(fe);
            pairs += it->path().extension() == ".img";
        }
        std::printf("[%s] recorded %llu bytes in %u image files under %s\n", Stamp().c_str(),
                    static_cast<unsigned long long>(bytes), pairs, dir.c_str());
    }

    // Empty when the folder takes a new file; else what is wrong.
    std::string WriteProblem(const std::string &dir)
    {
        const std::string probe = dir + "/.qx_write_probe";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return std::string("the record folder ") + dir + " cannot be written (" + std::strerror(errno) + ")";
        close(fd);
        unlink(probe.c_str());
        return {};
    }

    std::string SpaceProblem(const std::string &dir, uint64_t floorMB)
    {
        struct statvfs st;
        if (statvfs(dir.c_str(), &st) != 0)
            return std::string("the record folder ") + dir + " cannot be read (" + std::strerror(errno) + ")";
        const uint64_t freeMB = (uint64_t(st.f_bavail) * st.f_frsize) >> 20;
        if (freeMB > floorMB)
            return {};
        return "the record disk of " + dir + " is full: " + std::to_string(freeMB) +
               " MB free, the recycle service keeps at least " + std::to_string(floorMB) +
               " MB free, so nothing more is recorded";
    }

    class DiskWatch
    {
    public:
        void Check(const Options &opt)
        {
            std::string problem = WriteProblem(opt.records);
            if (problem.empty())
                problem = SpaceProblem(opt.records, opt.floorMB);
            if (problem == m_last)
                return;
            m_last = problem;
            const QString text = problem.empty() ? QStringLiteral("Record path %1 usable again").arg(QString::fromStdString(opt.records))
                                                 : QString::fromStdString("Record path problem: " + problem);
            std::fprintf(stderr, "[%s] %s\n", Stamp().c_str(), text.toUtf8().constData());
            stDef_DatabaseIdx_System idx;
            idx.u64Time = CSFunc::s_F_n_GetCurTm();
            idx.nLogType = kLogSystemError;
            idx.nParam1 = -1;
            idx.nParam2 = 1;
            m_log.m_F_n_AddRecord(idx, text);
        }

    private:
        std::string m_last;
        CDatabaseClient_System m_log{CPreDef_QX::vs_sPipeNameSystem.toString()};
    };

    bool ParseArgs(int argc, char **argv, Options &opt)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];
            auto value = [&](const char *what) -> const char * {
                if (i + 1 >= argc)
                {
                    std::fprintf(stderr, "qx_runstatus: %s needs a value\n", what);
                    return nullptr;
                }
                return argv[++i];
            };
            if (a == "--records")
            {
                const char *v = value("--records");
                if (!v)
                    return false;
                opt.records = v;
            }
            else if (a == "--every" || a == "--floor-mb")
            {
                const char *v = value(a.c_str());
                if (!v)
                    return false;
                char *end = nullptr;
                const unsigned long long n = std::strtoull(v, &end, 10);
                if (!end || *end != 0 || n == 0 || n > 1000000000ULL)
                {
                    std::fprintf(stderr, "qx_runstatus: %s takes a positive number\n", a.c_str());
                    return false;
                }
                if (a == "--every")
                    opt.every = int(std::min<unsigned long long>(n, 3600));
                else
                    opt.floorMB = n;
            }
            else if (a == "--once")
                opt.once = true;
            else
            {
                std::fprintf(stderr, "qx_runstatus: unknown argument %s\n", a.c_str());
                return false;
            }
        }
        if (opt.records.empty())
        {
            std::fprintf(stderr, "usage: qx_runstatus --records DIR [--every SEC] [--floor-mb MB] [--once]\n");
            return false;
        }
        return true;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options opt;
    if (!ParseArgs(argc, argv, opt))
        return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CShmSystem sys;
    DiskWatch disk;
    for (;;)
    {
        PrintPrograms(sys);
        PrintRecorded(opt.records);
        disk.Check(opt);
        if (opt.once)
            return 0;
        std::this_thread::sleep_for(std::chrono::seconds(opt.every));
    }
}
