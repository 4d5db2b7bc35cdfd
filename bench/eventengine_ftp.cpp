// The FTP uploader of event files sending 200 files of 200 kB to a local pyftpdlib server,
// beside one "curl -T" run that sends the same files to the same server; throughput in MB/s,
// min and median over repeats (first argument: repeats, default 3).
#include "bench/BenchReport.h"
#include "eventengine/CEvent_FTP.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace
{
    namespace fs = std::filesystem;
    constexpr int kFiles = 200;
    constexpr size_t kBytes = 200 * 1000;

    const char *const kServer = R"PY(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
root = sys.argv[1]
os.makedirs(root, exist_ok=True)
auth = DummyAuthorizer()
auth.add_user("cam", "pw", root, perm="elradfmw")
H = FTPHandler
H.authorizer = auth
srv = FTPServer(("127.0.0.1", 0), H)
srv.max_cons = 256
print("READY", srv.address[1], flush=True)
srv.serve_forever()
)PY";

    pid_t Spawn(const std::vector<std::string> &args, int outFd)
    {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (outFd >= 0)
            posix_spawn_file_actions_adddup2(&fa, outFd, 1);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0 ? pid : -1;
    }

    int CountFiles(const std::string &folder)
    {
        int n = 0;
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(folder, ec))
            n += e.is_regular_file() && e.file_size() == kBytes;
        return n;
    }

    std::vector<std::string> MakeFiles(const std::string &folder, const std::string &prefix)
    {
        fs::create_directories(folder);
        std::vector<std::string> paths;
        std::string bytes(kBytes, '\0');
        for (int i = 0; i < kFiles; ++i)
        {
            for (size_t k = 0; k < bytes.size(); k += 97)
                bytes[k] = char(i + k);
            const std::string path = folder + "/" + prefix + std::to_string(100000 + i) + ".snap";
            std::ofstream(path, std::ios::binary) << bytes;
            paths.push_back(path);
        }
        return paths;
    }
}

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/bench_evftp_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    fs::create_directories(root + "/run");
    fs::create_directories(root + "/appdata/QX_Data");
    fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("QX_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("QX_APPDATA", (root + "/appdata").c_str(), 1);
    setenv("QX_SHM_PREFIX", ("bef" + std::to_string(getpid()) + "_").c_str(), 1);
    QxInstance::Reset();

    std::ofstream(root + "/ftp.py") << kServer;
    int out[2];
    if (pipe(out) != 0)
        return 1;
    const pid_t server = Spawn({"/usr/bin/python3", "-u", root + "/ftp.py", root + "/srv"}, out[1]);
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n')
        line += ch;
    int port = 0;
    if (server < 0 || sscanf(line.c_str(), "READY %d", &port) != 1)
    {
        fprintf(stderr, "pyftpdlib did not start (python3-pyftpdlib)\n");
        return 1;
    }

    int rc = 0;
    std::vector<double> ours, base;
    {
        CEnvObj env;
        const std::string config = env.m_F_sz_GetConfigFolder().toStdString();
        std::ofstream(config + "system.xml")
            << "<root><Notification><FTP FTPServer=\"127.0.0.1\" FTPPort=\"" << port << "\" FTPUID=\"cam\" FTPPWD=\""
            << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("pw")).toStdString()
            << "\" FTPPath=\"ours\"/></Notification></root>";
        const double mb = double(kFiles) * double(kBytes) / 1e6;
        for (int r = 0; r < repeats; ++r)
        {
            // Ours: the files wait in FTPNew; the uploader's first scan finds them at once.
            fs::remove_all(root + "/srv");
            MakeFiles(config + "FTPNew", "r" + std::to_string(r) + "_");
            const auto t0 = std::chrono::steady_clock::now();
            {
                CEvent_FTP ftp;
                ftp.m_F_b_Init(&env);
                ftp.m_F_b_Run();
                while (CountFiles(root + "/srv/ours") < kFiles && BenchReport::Seconds(t0) < 300)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ours.push_back(mb / BenchReport::Seconds(t0));
            }
            if (CountFiles(root + "/srv/ours") < kFiles)
            {
                fprintf(stderr, "the uploader did not send every file\n");
                rc = 1;
            }
            // Baseline: one curl run over the same files.
            const auto files = MakeFiles(root + "/curl", "c");
            std::string list;
            for (const auto &f : files)
                list += (list.empty() ? "" : ",") + f;
            const auto t1 = std::chrono::steady_clock::now();
            const pid_t curl = Spawn({"curl", "-s", "--ftp-create-dirs", "-u", "cam:pw", "-T", "{" + list + "}",
                                      "ftp://127.0.0.1:" + std::to_string(port) + "/curl/"},
                                     -1);
            int st = 0;
            waitpid(curl, &st, 0);
            base.push_back(mb / BenchReport::Seconds(t1));
            fs::remove_all(root + "/curl");
        }
    }
    std::printf("FTP upload of %d files of %zu bytes to pyftpdlib on 127.0.0.1:\n", kFiles, kBytes);
    BenchReport::Compare("bench_eventengine_ftp.throughput", "uploader, 5 threads", ours, "curl -T, one run", base,
                         "MB/s", true);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
