// The worker as a real process behind the real front door: static files, the 400 page,
// CGI commands with credentials and bad input.
#include "testkit/WorkerFixture.h"

#include <random>
#include <thread>

#include <netinet/tcp.h>

using namespace WorkerTest;

// The answer is cut at its first blank line, so the body can be compared with the file on disk and
// the head can be counted. Exactly four head lines are allowed, so an added header fails this
// test.
TEST_F(Worker, ServesStaticFilesWithExactHeaders)
{
    // An ASSERT inside a helper leaves only the helper. This wrapper makes a failed Start() end
    // the test too, before anything is asked of a server that is not there.
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string file = ReadFile(m_www + "index.html");
    const std::string a = Curl("'" + Url("/") + "'");
    const size_t end = a.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << a << Log();
    EXPECT_EQ(a.substr(end + 4), file);
    // getline cuts at the line feed and leaves the carriage return on the line. The last line has
    // none, because the head was cut just before the closing CR LF CR LF; that is why lines[3] is
    // compared without "\r".
    std::istringstream head(a.substr(0, end));
    std::vector<std::string> lines;
    for (std::string l; std::getline(head, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u) << a.substr(0, end);
    EXPECT_EQ(lines[0], "HTTP/1.1 200 OK\r");
    // The date changes from run to run, so only its label and its ending are compared. rfind with
    // position 0 can match only at the start, which makes it a "starts with" test.
    EXPECT_EQ(lines[1].rfind("Date: ", 0), 0u);
    EXPECT_NE(lines[1].find(" GMT\r"), std::string::npos);
    EXPECT_EQ(lines[2], "Content-Length: " + std::to_string(file.size()) + "\r");
    EXPECT_EQ(lines[3], "Content-Type: text/html");

    // A file larger than one chunk, byte for byte.
    std::string big;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps
    // the low eight bits, so zero bytes and line ends can occur in the body.
    std::mt19937 rng(7);
    for (int i = 0; i < 250000; ++i)
        big += char(rng());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before curl asks for it.
    std::ofstream(m_www + "big.png", std::ios::binary) << big;
    const std::string b = Curl("'" + Url("/big.png") + "'");
    ASSERT_NE(b.find("Content-Type: image/png\r\n\r\n"), std::string::npos);
    EXPECT_EQ(b.substr(b.find("\r\n\r\n") + 4), big);
}

// Heads come in pieces on real networks, and long cookies make them long: the answer is
// the one a whole head gets. A head past 64 KB gets the 400 page.
TEST_F(Worker, HeadsInPiecesAndLongHeadsAreAnswered)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string file = ReadFile(m_www + "index.html");
    const std::string whole = Curl("'" + Url("/") + "'");
    ASSERT_EQ(whole.substr(whole.find("\r\n\r\n") + 4), file);
    // An answer without a blank line gives an empty body, so the comparison with a non-empty page
    // fails instead of matching some part of the head.
    const auto body = [](const std::string &a) {
        const size_t at = a.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : a.substr(at + 4);
    };
    // Joined, the pieces of a row make one complete head. The cuts fall inside the version, before
    // the very last line feed, and after the first letter with another one inside the closing
    // blank line.
    const std::vector<std::vector<std::string>> splits = {
        {"GET / HT", "TP/1.1\r\nHost: x\r\n", "\r\n"},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r", "\n"},
        {"G", "ET / HTTP/1.1\r\nCookie: " + std::string(3000, 'c') + "\r", "\n\r\n"},
    };
    for (const auto &pieces : splits)
    {
        const int fd = Connect(m_http);
        ASSERT_GE(fd, 0);
        const int one = 1;
        // Without this the kernel may hold a small piece back until the one before it is
        // acknowledged and send it together with the next, and the split would be lost.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (const std::string &p : pieces)
        {
            ASSERT_TRUE(SendAll(fd, p));
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its own segment
        }
        EXPECT_EQ(body(Receive(fd, 15000)), file) << pieces[0];
        close(fd);
    }
    // A long cookie through curl, on a page and on a command.
    const std::string cookie = "-H 'Cookie: session=" + std::string(6000, 'z') + "' ";
    EXPECT_EQ(body(Curl(cookie + "'" + Url("/") + "'")), file);
    // The whole answer is compared: "7,0,0,4229" has ten characters, which is the Content-Length
    // expected here.
    EXPECT_EQ(Curl(cookie + "-u op:secret '" + Url("/cgi-bin/GetStatusOEM.cgi?type=version") + "'"),
              "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: text/html\r\n\r\n7,0,0,4229");
    // Past the limit.
    const std::string over = Exchange(m_http, "GET / HTTP/1.1\r\nCookie: " + std::string(70000, 'o') + "\r\n\r\n", 15000);
    // The 70000 cookie bytes alone are more than 64 KB, which is 65536 bytes.
    EXPECT_EQ(over.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << over.substr(0, 100);
}

// A HEAD request, a query on a static page, a path out of the folder, a symbolic link, a near-miss
// CGI name and a missing file must all give the same bytes, so the answer does not tell these
// cases apart.
TEST_F(Worker, RefusesBadPathsWithOne400Page)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The target really exists, so the refusal of link.html cannot come from a dangling link.
    std::ofstream(m_prog.Path() + "/outside.html") << "outside";
    std::filesystem::create_symlink(m_prog.Path() + "/outside.html", m_www + "link.html");
    // The length is taken from the body text itself, so a new wording of the page needs no change
    // here.
    const std::string page = "HTTP/1.1 400 Bad Request\r\nContent-Length: " +
                             std::to_string(CHttpRequest::s_F_s_ErrorBody("").size()) +
                             "\r\nContent-Type: text/html\r\n\r\n" + CHttpRequest::s_F_s_ErrorBody("");
    EXPECT_EQ(Exchange(m_http, "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"), page);
    // curl normally resolves "/../" before it sends the request; --path-as-is makes the dots reach
    // the worker.
    for (const std::string &args : {"'" + Url("/index.html?x=1") + "'",
                                    "--path-as-is '" + Url("/../outside.html") + "'", "'" + Url("/link.html") + "'",
                                    "'" + Url("/cgi-bin/GetStatusOEM.cgix") + "'", "'" + Url("/missing.js") + "'"})
        EXPECT_EQ(Curl(args), page) << args;
}

// Key material in www/ is answered as a missing file, in any form and under any name; the
// pages beside it are served.
TEST_F(Worker, KeyMaterialInTheWebFolderIsNeverServed)
{
    QX_REQUIRE_TOOLS("openssl", "python3");
    ASSERT_NO_FATAL_FAILURE(Start());
    QxTest::TempDir d;
    // One new key is written twice, as PEM text and as unencrypted binary DER, because the script
    // below hides both forms.
    ASSERT_EQ(QxTest::Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d.Path("k.pem") +
                            " 2>/dev/null && openssl pkcs8 -topk8 -nocrypt -in " + d.Path("k.pem") +
                            " -outform DER -out " + d.Path("k.der")),
              0);
    // The script makes five files: the DER key in a gzipped tar, as base64 inside JavaScript, the
    // PEM key after a line of text, the DER key after one stray byte, and harmless words under a
    // key's name. The last one must be refused for its name alone.
    std::ofstream(d.Path("put.py")) << R"(import base64, gzip, io, sys, tarfile
w = sys.argv[1]
d = open(sys.argv[2] + "/k.der", "rb").read()
p = open(sys.argv[2] + "/k.pem", "rb").read()
b = io.BytesIO()
with tarfile.open(fileobj=b, mode="w") as t:
    i = tarfile.TarInfo("k"); i.size = len(d); t.addfile(i, io.BytesIO(d))
open(w + "site.tgz", "wb").write(gzip.compress(b.getvalue()))
open(w + "app.js", "wb").write(b"var k='" + base64.b64encode(d) + b"';")
open(w + "notes.txt", "wb").write(b"the key:\n" + p)
open(w + "backup.bin", "wb").write(b"X" + d)
open(w + "server.key", "wb").write(b"plain words")
)";
    ASSERT_EQ(QxTest::Shell("python3 " + d.Path("put.py") + " " + m_www + " " + d.Path()), 0);
    // Same extension as app.js but no key inside, so a refusal of all scripts would show up below.
    std::ofstream(m_www + "ok.js") << "var page = 1;";
    const std::string page = "HTTP/1.1 400 Bad Request\r\nContent-Length: " +
                             std::to_string(CHttpRequest::s_F_s_ErrorBody("").size()) +
                             "\r\nContent-Type: text/html\r\n\r\n" + CHttpRequest::s_F_s_ErrorBody("");
    for (const char *name : {"site.tgz", "app.js", "notes.txt", "backup.bin", "server.key"})
        EXPECT_EQ(Curl("'" + Url(std::string("/") + name) + "'"), page) << name;
    const std::string ok = Curl("'" + Url("/ok.js") + "'");
    EXPECT_EQ(ok.substr(ok.find("\r\n\r\n") + 4), "var page = 1;");
}

// The answers differ by cause: credentials that fail get 401 with a Basic challenge, while a user
// who logs in but lacks a right gets 403.
TEST_F(Worker, GetStatusOemNeedsAnEnabledUser)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string version = Url("/cgi-bin/GetStatusOEM.cgi?type=version");
    for (const std::string &cred : {std::string(), std::string("-u gone:secret "), std::string("-u op:wrong "),
                                    std::string("-u nobody:secret ")})
    {
        const std::string a = Curl(cred + "'" + version + "'");
        EXPECT_EQ(a.rfind("HTTP/1.1 401 ", 0), 0u) << cred << a;
        EXPECT_NE(a.find("WWW-Authenticate: Basic realm="), std::string::npos) << a;
    }
    EXPECT_EQ(Curl("-u op:secret '" + version + "'"),
              "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: text/html\r\n\r\n7,0,0,4229");
    const std::string noType = Curl("-u op:secret '" + Url("/cgi-bin/GetStatusOEM.cgi?x=1") + "'");
    EXPECT_EQ(noType.substr(noType.find("\r\n\r\n") + 4), "Error");
    // This command reports a wrong password in its body: status 200 with the text NULL, not a 401.
    EXPECT_EQ(Curl("-u op:wrong '" + Url("/cgi-bin/logininfo.cgi") + "'"),
              "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Type: text/xml\r\n\r\nNULL");
    // Rights: a user without System_Setting gets 403, not the command.
    EXPECT_EQ(Curl("-u op:secret '" + Url("/cgi-bin/syscmd.cgi?type=action&command=restart") + "'")
                  .rfind("HTTP/1.1 403 ", 0),
              0u);
    // Names outside the table, and the lower-case spelling: no answer at all.
    EXPECT_EQ(Curl("-u op:secret '" + Url("/cgi-bin/getstatusoem.cgi?type=version") + "'"), "");
}

TEST_F(Worker, BadInputGetsA400OrNothingAndWorkersEnd)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int pid = m_svc.Pid();
    std::mt19937 rng(11);
    std::vector<std::string> inputs = {
        "GET / HTTP/1.1\r\nHost: x\r\n",                         // truncated head
        "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "POST /cgi-bin/GetStatusOEM.cgi?type=version HTTP/1.1\r\nContent-Length: 5000\r\n\r\nshort",
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        std::string(3000, 'A'),
        "$St#" + std::string(1436, '\0'),
        "",
    };
    // Eight rounds add two inputs each, so 7 + 16 = 23 are sent: raw noise of 0 to 1499 bytes, and
    // half of that noise as the path of a well-formed request line.
    for (int i = 0; i < 8; ++i)
    {
        std::string junk(size_t(rng() % 1500), '\0');
        for (char &c : junk)
            c = char(rng());
        inputs.push_back(junk);
        inputs.push_back(std::string("GET /").append(junk.substr(0, junk.size() / 2)) + " HTTP/1.1\r\n\r\n");
    }
    for (const std::string &in : inputs)
    {
        const std::string a = Exchange(m_http, in, 15000);
        // A length out of range keeps the small buffer: the page itself is served.
        const bool page = in.rfind("GET / ", 0) == 0 || in.rfind("POST / ", 0) == 0;
        EXPECT_TRUE(a.empty() || a.rfind("HTTP/1.1 400 Bad Request\r\n", 0) == 0 || a.rfind("HTTP/1.1 401 ", 0) == 0 ||
                    (page && a.rfind("HTTP/1.1 200 OK\r\n", 0) == 0))
            << in.substr(0, 80) << " -> " << a.substr(0, 200);
    }
    // Silent connections: the front door hands them over after its wait; the workers end.
    std::vector<int> silent;
    for (int i = 0; i < 2; ++i)
        silent.push_back(Connect(m_http));
    // The silent sockets stay open during this wait, so the workers must end by themselves and not
    // because the client hung up.
    EXPECT_TRUE(QxTest::Await([&] { return ServingWorkers(pid).empty(); }, 30000)) << Log();
    for (int fd : silent)
    {
        EXPECT_EQ(Receive(fd, 2000), "");
        close(fd);
    }
    // The main process must have outlived all the inputs above.
    EXPECT_TRUE(m_svc.Running());
}
