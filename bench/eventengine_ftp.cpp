// The FTP uploader of event files sending 200 files of 200 kB to a local pyftpdlib server,
// beside one "curl -T" run that sends the same files to the same server; throughput in MB/s,
// min and median over repeats (first argument: repeats, default 3).
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "eventengine/CEvent_FTP.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    namespace fs = std::filesystem;
    constexpr int kFiles = 200;
    // With 200 files this makes 40 MB per upload run, the figure the throughput is computed from.
    constexpr size_t kBytes = 200 * 1000;

    // Port 0 lets the system choose a free port. The script then prints READY with that port and
    // flushes at once, because the benchmark waits for this line before it goes on. The served
    // folder comes as the first argument and is created if absent.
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

    // Only files of the full size count, so an upload still under way is not taken as done. A
    // folder that does not exist yet gives 0, as the error code makes the iterator end at once.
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
            // Changes every 97th byte with the file number. Byte 0 alone already differs between
            // all 200 files, as their numbers stay below 256.
            for (size_t k = 0; k < bytes.size(); k += 97)
                bytes[k] = char(i + k);
            // Starting at 100000 gives all names the same length and keeps them in order.
            const std::string path = folder + "/" + prefix + std::to_string(100000 + i) + ".snap";
            // The temporary stream closes at the end of the statement, so the file is complete
            // before its path is listed.
            std::ofstream(path, std::ios::binary) << bytes;
            paths.push_back(path);
        }
        return paths;
    }
}

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // A write to a connection the peer has closed then returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    const BenchInstance::Instance inst("bench-evftp", "bef", false);
    if (inst.dir.empty())
        return 1;
    const std::string &root = inst.dir;

    std::ofstream(root + "/ftp.py") << kServer;
    int out = -1;
    const pid_t server = BenchProc::Spawn({"/usr/bin/python3", "-u", root + "/ftp.py", root + "/srv"}, &out, false);
    const int port = server > 0 ? BenchProc::AwaitReady(out) : 0;
    if (port <= 0)
    {
        fprintf(stderr, "pyftpdlib did not start (python3-pyftpdlib)\n");
        BenchProc::Stop(server);
        return 1;
    }

    int rc = 0;
    std::vector<double> ours, base;
    {
        CEnvObj env;
        const std::string config = env.m_F_sz_GetConfigFolder().toStdString();
        // The password goes into the settings in encrypted form, while the server script and curl
        // get the plain one.
        std::ofstream(config + "system.xml")
            << "<root><Notification><FTP FTPServer=\"127.0.0.1\" FTPPort=\"" << port << "\" FTPUID=\"cam\" FTPPWD=\""
            << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("pw")).toStdString()
            << "\" FTPPath=\"ours\"/></Notification></root>";
        const double mb = double(kFiles) * double(kBytes) / 1e6;
        for (int r = 0; r < repeats; ++r)
        {
            // Ours: the files wait in FTPNew; the uploader's first scan finds them at once.
            fs::remove_all(root + "/srv");
            // Made before the clock starts, so writing the files is not timed. The server folder
            // has just been emptied, so the count begins at 0 in each repeat.
            MakeFiles(config + "FTPNew", "r" + std::to_string(r) + "_");
            // Taken before the uploader exists, so its construction, start and first scan are part
            // of the measured time.
            const auto t0 = std::chrono::steady_clock::now();
            {
                CEvent_FTP ftp;
                ftp.m_F_b_Init(&env);
                ftp.m_F_b_Run();
                // Looks at the server's folder every 5 ms until all files are there in full, and
                // gives up after 300 s.
                while (CountFiles(root + "/srv/ours") < kFiles && BenchReport::Seconds(t0) < 300)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // Taken inside the block, before the uploader is destroyed, so its shutdown is not
                // timed.
                ours.push_back(mb / BenchReport::Seconds(t0));
            }
            if (CountFiles(root + "/srv/ours") < kFiles)
            {
                fprintf(stderr, "the uploader did not send every file\n");
                rc = 1;
            }
            // Baseline: one curl run over the same files.
            const auto files = MakeFiles(root + "/curl", "c");
            // curl itself expands a list in braces after -T, so one process sends all files in
            // turn. The target ends in a slash, which makes curl keep each local file name.
            std::string list;
            for (const auto &f : files)
                list += (list.empty() ? "" : ",") + f;
            const auto t1 = std::chrono::steady_clock::now();
            BenchProc::Run({"curl", "-s", "--ftp-create-dirs", "-u", "cam:pw", "-T", "{" + list + "}",
                            "ftp://127.0.0.1:" + std::to_string(port) + "/curl/"});
            base.push_back(mb / BenchReport::Seconds(t1));
            fs::remove_all(root + "/curl");
        }
    }
    std::printf("FTP upload of %d files of %zu bytes to pyftpdlib on 127.0.0.1:\n", kFiles, kBytes);
    BenchReport::Compare("bench_eventengine_ftp.throughput", "uploader, 5 threads", ours, "curl -T, one run", base,
                         "MB/s", true);
    // Stopped only after the block above has ended, so no uploader is left when the server goes.
    BenchProc::Stop(server);
    return rc;
}
