// PTZ requests per second through the ONVIF proxy: a client sends the driver's proxy request
// (relative move) to Kiv_OnvifService, which carries it out on the simulated ONVIF camera
// (tools/simonvif, python3) with HTTP Digest, and reads the proxy's answer. Beside it, the
// same SOAP request sent straight to the same camera over a raw socket, with the same two
// HTTP exchanges (the 401 challenge, then Digest). Prints min and median over the repeats.
//
//   bench_onvifproxy [requests per repeat=100] [repeats=5]
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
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

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Sends the bytes and reads until the peer closes.
    std::string Exchange(int port, const std::string &out)
    {
        const int fd = BenchProc::Connect(port);
        // An empty string stands for a failed connection, so callers see it as a wrong answer and
        // need no separate error path.
        if (fd < 0)
            return {};
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        std::string in;
        char buf[8192];
        // Ends on an orderly close or on an error and keeps what came before. There is no timeout,
        // so the peer has to close the connection for this to return.
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            in.append(buf, size_t(n));
        close(fd);
        return in;
    }

    // Gives the digest as lowercase hex, the form HTTP Digest hashes again: 16 bytes become 32
    // characters. The three-byte buffer holds two digits and the terminator.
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

    // Returns the text between the quotes after key=, or an empty string if the key is absent. For
    // nonce="ab12" the value starts 5 + 2 characters after the match, past the name, the equals
    // sign and the opening quote.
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

    // auth is either empty or a complete header line with its own line ending, because it is
    // spliced straight in before Content-Length. "Connection: close" is what lets Exchange see the
    // end of the answer.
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
        // Covers both a failed connection, where the answer is empty, and an answer that carries
        // no Digest challenge.
        if (nonce.empty())
            return false;
        // Each call fetches its own challenge and uses the nonce once, so the request counter
        // stays at 1. The uri must equal the path in Post, since it is part of the hash.
        const std::string uri = "/onvif/ptz_service", cnonce = "0a4f113b", nc = "00000001";
        // Digest with qop=auth: the first hash covers user, realm and password, the second the
        // method and path, and the response joins both with the nonce, counter and client nonce.
        // User and password must match those the camera is started with.
        const std::string ha1 = Md5("admin:" + realm + ":pw"), ha2 = Md5("POST:" + uri);
        const std::string resp = Md5(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
        const std::string auth = "Authorization: Digest username=\"admin\", realm=\"" + realm + "\", nonce=\"" + nonce +
                                 "\", uri=\"" + uri + "\", response=\"" + resp + "\", qop=auth, nc=" + nc +
                                 ", cnonce=\"" + cnonce + "\"\r\n";
        // rfind with position 0 only tests the start of the answer, so it checks the status line
        // without searching the body.
        return Post(port, auth).rfind("HTTP/1.1 200", 0) == 0;
    }
}

int main(int argc, char **argv)
{
    // Text that is not a number gives 0 from atoi and is raised to 1, so the rates below always
    // rest on at least one request.
    const int perRepeat = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    signal(SIGPIPE, SIG_IGN);

    const BenchInstance::Instance inst("bench-onvif", "bo", false);
    if (inst.dir.empty())
        return 1;
    const std::string &root = inst.dir;

    // The camera, then the proxy on a port of the instance's configuration.
    std::ofstream(root + "/fixture.json") << "{\"device\":{},\"profiles\":[]}";
    int camPort = 0;
    const pid_t cam = BenchProc::SpawnReady({"python3", BenchProc::BinDir() + "/simonvif.py", "--fixture",
                                             root + "/fixture.json", "--user", "admin", "--pass", "pw"},
                                            &camPort, 60000);
    // The port is chosen first and written to the configuration before the proxy starts, because
    // the proxy is expected to take it from there.
    const int proxyPort = BenchProc::FreePort();
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root><ServerSetup OnvifPort=\"" << proxyPort << "\"/></root>";
    int readyPort = 0;
    const pid_t proxy = BenchProc::SpawnReady({BenchProc::BinDir() + "/Kiv_OnvifService"}, &readyPort, 60000);
    // Comparing the reported port with the configured one shows that the proxy took its port from
    // this instance's file.
    if (cam <= 0 || camPort <= 0 || proxy <= 0 || readyPort != proxyPort)
    {
        std::fprintf(stderr, "bench_onvifproxy: camera or proxy did not start\n");
        BenchProc::Stop(proxy);
        BenchProc::Stop(cam);
        return 1;
    }
    // Plain XML without an HTTP header: the proxy is sent this text directly over the connection.
    // The ip attribute carries the camera's port as well, so the proxy reaches the simulated
    // device.
    const std::string request = "<root><Device ip=\"127.0.0.1:" + std::to_string(camPort) +
                                "\" uid=\"admin\" pwd=\"pw\" functype=\"5\"><PTZ ProfileToken=\"Profile1\" Type=\"1\" "
                                "Vector2D_X=\"30\"/></Device></root>";
    // Warm-up: the proxy's service discovery happens once per client.
    Exchange(proxyPort, request);
    // Run once untimed as well, so both paths have been used before the first measurement; its
    // result is ignored.
    RawMove(camPort);

    std::vector<double> ours, base;
    bool ok = true;
    for (int r = 0; r < repeats; ++r)
    {
        auto t0 = Clock::now();
        // The request stands to the left of &&, so it is sent even after an earlier failure. With
        // ok first, a single failure would skip the remaining requests and inflate the rate. The
        // proxy's answer to this move must be exactly "false".
        for (int i = 0; i < perRepeat; ++i)
            ok = Exchange(proxyPort, request) == "false" && ok;
        // A rate, not a time: 100 requests in 0.5 s give 200 per second.
        ours.push_back(perRepeat / BenchReport::Seconds(t0));
        // Both paths are timed in turn within each repeat, so a slow change in machine load falls
        // on both.
        t0 = Clock::now();
        for (int i = 0; i < perRepeat; ++i)
            ok = RawMove(camPort) && ok;
        base.push_back(perRepeat / BenchReport::Seconds(t0));
    }
    BenchReport::Compare("bench_onvifproxy.ptz_relative_move", "through Kiv_OnvifService", ours,
                         "raw socket straight to the camera", base, "requests/s", true);
    BenchProc::Stop(proxy);
    BenchProc::Stop(cam);
    if (!ok)
        std::fprintf(stderr, "bench_onvifproxy: some requests failed\n");
    // The comparison is printed even when requests failed; the exit code is what marks such a run.
    return ok ? 0 : 1;
}
