// PTZ requests per second through the ONVIF proxy: a client sends the driver's proxy request
// (relative move) to Kiv_OnvifService, which carries it out on the simulated ONVIF camera
// (tools/simonvif, python3) with HTTP Digest, and reads the proxy's answer. Beside it, the
// same SOAP request sent straight to the same camera over a raw socket, with the same two
// HTTP exchanges (the 401 challenge, then Digest). Prints min and median over the repeats.
//
//   bench_onvifproxy [requests per repeat=100] [repeats=5]
#include "bench/BenchReport.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    using Clock = std::chrono::steady_clock;
    namespace fs = std::filesystem;

    std::string SelfDir()
    {
        char buf[4096];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? fs::path(std::string(buf, size_t(n))).parent_path().string() : ".";
    }

    // A child with its standard output on a pipe; the port of its "READY <port>" line.
    pid_t SpawnReady(const std::vector<std::string> &args, int *port)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0)
        {
            close(fds[0]);
            return -1;
        }
        std::string line;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        *port = line.rfind("READY ", 0) == 0 ? atoi(line.c_str() + 6) : 0;
        return pid;
    }

    void Stop(pid_t pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
    }

    int Connect(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Sends the bytes and reads until the peer closes.
    std::string Exchange(int port, const std::string &out)
    {
        const int fd = Connect(port);
        if (fd < 0)
            return {};
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        std::string in;
        char buf[8192];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            in.append(buf, size_t(n));
        close(fd);
        return in;
    }

    std::string Md5(const std::string &s)
    {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
        std::string hex;
        char b[3];
        for (unsigned i = 0; i < n; ++i)
        {
            std::snprintf(b, sizeof b, "%02x", d[i]);
            hex += b;
        }
        return hex;
    }

    std::string Param(const std::string &header, const std::string &key)
    {
        const size_t at = header.find(key + "=\"");
        if (at == std::string::npos)
            return {};
        const size_t from = at + key.size() + 2;
        return header.substr(from, header.find('"', from) - from);
    }

    const std::string vs_szBody =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\"><SOAP-ENV:Body>"
        "<tptz:RelativeMove><tptz:ProfileToken>Profile1</tptz:ProfileToken><tptz:Translation><tt:PanTilt x=\"0.3\" "
        "y=\"0\"/><tt:Zoom x=\"0\"/></tptz:Translation></tptz:RelativeMove></SOAP-ENV:Body></SOAP-ENV:Envelope>";

    std::string Post(int port, const std::string &auth)
    {
        const std::string req = "POST /onvif/ptz_service HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUser-Agent: raw\r\nContent-Type: application/soap+xml; charset=utf-8\r\n" + auth +
                                "Content-Length: " + std::to_string(vs_szBody.size()) + "\r\nConnection: close\r\n\r\n" +
                                vs_szBody;
        return Exchange(port, req);
    }

    // The raw client: the challenge, then the request with Digest credentials.
    bool RawMove(int port)
    {
        const std::string first = Post(port, "");
        const std::string nonce = Param(first, "nonce"), realm = Param(first, "realm");
        if (nonce.empty())
            return false;
        const std::string uri = "/onvif/ptz_service", cnonce = "0a4f113b", nc = "00000001";
        const std::string ha1 = Md5("admin:" + realm + ":pw"), ha2 = Md5("POST:" + uri);
        const std::string resp = Md5(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
        const std::string auth = "Authorization: Digest username=\"admin\", realm=\"" + realm + "\", nonce=\"" + nonce +
                                 "\", uri=\"" + uri + "\", response=\"" + resp + "\", qop=auth, nc=" + nc +
                                 ", cnonce=\"" + cnonce + "\"\r\n";
        return Post(port, auth).rfind("HTTP/1.1 200", 0) == 0;
    }
}

int main(int argc, char **argv)
{
    const int perRepeat = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    signal(SIGPIPE, SIG_IGN);

    char tmpl[] = "/tmp/bench_onvif_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    fs::create_directories(root + "/run");
    fs::create_directories(root + "/appdata/QX_Data");
    fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("QX_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("QX_APPDATA", (root + "/appdata").c_str(), 1);
    setenv("QX_SHM_PREFIX", ("bo" + std::to_string(getpid()) + "_").c_str(), 1);

    // The camera, then the proxy on a port of the instance's configuration.
    std::ofstream(root + "/fixture.json") << "{\"device\":{},\"profiles\":[]}";
    int camPort = 0;
    const pid_t cam = SpawnReady({"python3", SelfDir() + "/simonvif.py", "--fixture", root + "/fixture.json",
                                  "--user", "admin", "--pass", "pw"},
                                 &camPort);
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
    const int proxyPort = ntohs(a.sin_port);
    close(probe);
    std::ofstream(root + "/appdata/QX_Data/system.xml") << "<root><ServerSetup OnvifPort=\"" << proxyPort << "\"/></root>";
    int readyPort = 0;
    const pid_t proxy = SpawnReady({SelfDir() + "/Kiv_OnvifService"}, &readyPort);
    if (cam <= 0 || camPort <= 0 || proxy <= 0 || readyPort != proxyPort)
    {
        std::fprintf(stderr, "bench_onvifproxy: camera or proxy did not start\n");
        Stop(proxy);
        Stop(cam);
        fs::remove_all(root);
        return 1;
    }
    const std::string request = "<root><Device ip=\"127.0.0.1:" + std::to_string(camPort) +
                                "\" uid=\"admin\" pwd=\"pw\" functype=\"5\"><PTZ ProfileToken=\"Profile1\" Type=\"1\" "
                                "Vector2D_X=\"30\"/></Device></root>";
    // Warm-up: the proxy's service discovery happens once per client.
    Exchange(proxyPort, request);
    RawMove(camPort);

    std::vector<double> ours, base;
    bool ok = true;
    for (int r = 0; r < repeats; ++r)
    {
        auto t0 = Clock::now();
        for (int i = 0; i < perRepeat; ++i)
            ok = Exchange(proxyPort, request) == "false" && ok;
        ours.push_back(perRepeat / BenchReport::Seconds(t0));
        t0 = Clock::now();
        for (int i = 0; i < perRepeat; ++i)
            ok = RawMove(camPort) && ok;
        base.push_back(perRepeat / BenchReport::Seconds(t0));
    }
    BenchReport::Compare("bench_onvifproxy.ptz_relative_move", "through Kiv_OnvifService", ours,
                         "raw socket straight to the camera", base, "requests/s", true);
    Stop(proxy);
    Stop(cam);
    fs::remove_all(root);
    if (!ok)
        std::fprintf(stderr, "bench_onvifproxy: some requests failed\n");
    return ok ? 0 : 1;
}
