/*
 * Drives the HTTP client over loopback sockets. A scripted server plays prepared answers and
 * records the requests, which are compared byte for byte; one test downloads from Python's own
 * HTTP server instead. The one-shot calls take host, log-in and port as arguments and return a
 * length or a negative code: -1 for bad arguments, -2 for a failed connect, -3 for an unusable
 * answer, -4 for status 401. The worker calls need m_S_Init first, report through a callback and
 * end with m_S_Release.
 */
#include "base/net/CHTTP.h"
#include "base/CMemManage.h"
#include "testkit/QxTestKit.h"
#include "testkit/PyServer.h"
#include "base/tests/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <random>

namespace
{
const char *kAuthUserPass = "dXNlcjpwYXNz"; // user:pass

// Header order and the missing blank after "Host:" are part of the comparison, so a change to the
// client's request text has to be made here too.
std::string GetText(const std::string &path, const std::string &host, const std::string &cred)
{
    return "GET /" + path + " HTTP/1.1\r\nAccept: image/jpeg,*/*\r\nConnection: Keep-Alive\r\nHost:" + host +
           "\r\nAuthorization: Basic " + cred + "\r\n\r\n";
}

ScriptServer::Conn Answer(std::vector<ScriptChunk> chunks)
{
    ScriptServer::Conn c;
    c.answer = std::move(chunks);
    return c;
}
}

TEST(CHTTP, CredentialIsStandardBase64)
{
    char out[256];
    CHTTP::Base64Encode("user", "pass", out);
    EXPECT_STREQ(out, kAuthUserPass);
    // The colon stays when the password is empty: "admin:" is six bytes and encodes to eight
    // characters without padding.
    CHTTP::Base64Encode("admin", "", out);
    EXPECT_STREQ(out, "YWRtaW46");
    // Bytes above 0x7F have to be taken as unsigned. The input is C3 A9 74 E9 3A FF; the first
    // three bytes give "w6l0" and the last three "6Tr/".
    CHTTP::Base64Encode("\xC3\xA9t\xE9", "\xFF", out);
    EXPECT_STREQ(out, "w6l06Tr/");
    // Too long for the 256-byte credential buffer: refused, never written past it.
    const std::string longUser(200, 'u');
    // The joined text has 200 + 1 + 1 = 202 bytes, which makes 68 groups of four, or 272
    // characters.
    CHTTP::Base64Encode(longUser.c_str(), "p", out);
    EXPECT_STREQ(out, "");
}

TEST(CHTTP, InitRefusesTextsLongerThanTheirFields)
{
    CHTTP http;
    const std::string l32(32, 'h');
    EXPECT_FALSE(http.m_S_Init(l32.c_str(), "u", "p", 80));
    EXPECT_FALSE(http.m_S_Init("h", l32.c_str(), "p", 80));
    EXPECT_FALSE(http.m_S_Init("h", "u", l32.c_str(), 80));
    // The longest host accepted has 31 characters; one more is refused rather than cut.
    EXPECT_TRUE(http.m_S_Init(std::string(31, 'h').c_str(), "u", "p", 80));
}

TEST(CHTTP, OneShotGetSendsExactRequestAndJoinsSplitBody)
{
    // The body is scripted as two chunks of five bytes, so the client has to read on until the ten
    // bytes of Content-Length are in.
    ScriptServer srv({Answer({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"}, {"56789", 50}})});
    CHTTP http;
    CMemManage out;
    const long r = http.m_F_n_HTTPGetDataDirect("127.0.0.1", "user", "pass", srv.Port(), "cgi-bin/a.cgi?x=1", &out, 2000);
    ASSERT_EQ(r, 10);
    // The buffer is five bytes larger than the body, 10 + 5 = 15, and the extra bytes are zero, so
    // a text answer can be read as a C string.
    ASSERT_EQ(out.m_F_n_GetMemSize(), 15u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.m_F_p_GetMemPoint()), 15), std::string("0123456789\0\0\0\0\0", 15));
    // The server records requests while the client runs, so wait for the count before reading the
    // list.
    ASSERT_TRUE(srv.WaitRequests(1));
    EXPECT_EQ(srv.Requests()[0], GetText("cgi-bin/a.cgi?x=1", "127.0.0.1", kAuthUserPass));
}

// One scripted answer and the value the get must return for it. Not every row is a failure: two
// expect the length of a body that was accepted.
struct BadAnswer
{
    // Becomes part of the generated test name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    std::string answer;
    long expected;
};

class CHTTPAnswers : public testing::TestWithParam<BadAnswer>
{
};

TEST_P(CHTTPAnswers, GivesTheFailureCode)
{
    ScriptServer srv({Answer({{GetParam().answer}})});
    CHTTP http;
    CMemManage out;
    EXPECT_EQ(http.m_F_n_HTTPGetDataDirect("127.0.0.1", "user", "pass", srv.Port(), "x", &out, 1000), GetParam().expected);
    // Nothing huge was allocated for a claimed length.
    EXPECT_LE(out.m_F_n_GetMemSize(), uint64_t(CHTTP::vs_nMaxContentLength) + 5);
}

// A head that never ends gives 0, while a complete but unusable answer gives -3. The huge length
// has twenty digits and exceeds 64 bits, so it must be refused and not wrap to a small number.
// Without a Content-Length the closing of the connection ends the body, hence 7 for "1234567".
INSTANTIATE_TEST_SUITE_P(
    Table, CHTTPAnswers,
    testing::Values(BadAnswer{"Unauthorized", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", -4},
                    BadAnswer{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", -3},
                    BadAnswer{"Nothing", "", -3},
                    BadAnswer{"NoHeaders", "garbage without any line end", -3},
                    BadAnswer{"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", -3},
                    BadAnswer{"HugeLength", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc", -3},
                    BadAnswer{"EndlessHeaderLine", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(200000, 'a'), 0},
                    BadAnswer{"HeadNeverEnds", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", 0},
                    BadAnswer{"NoLengthClosedAfter7", "HTTP/1.1 200 OK\r\n\r\n1234567", 7},
                    // Only the status line decides: the body and the reason text may say anything.
                    BadAnswer{"ErrorWhoseBodySays200",
                              "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 8\r\n\r\nmy 200 x", -3},
                    BadAnswer{"ErrorWhoseReasonSays200", "HTTP/1.1 503 took 200 ms\r\nContent-Length: 0\r\n\r\n", -3},
                    BadAnswer{"ErrorWhoseHeaderSays401", "HTTP/1.1 404 Not Found\r\nX-Why: 401 \r\n\r\n", -3},
                    BadAnswer{"NoStatusLine", "X-Code: 200 \r\nContent-Length: 0\r\n\r\n", -3},
                    BadAnswer{"StatusAtLineEnd", "HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok", 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CHTTP, BadArgumentsAndFailedConnect)
{
    CHTTP http;
    CMemManage out;
    EXPECT_EQ(http.m_F_n_HTTPGetDataDirect("", "u", "p", 80, "x", &out, 100), -1);
    EXPECT_EQ(http.m_F_n_HTTPGetDataDirect("127.0.0.1", "u", "p", -1, "x", &out, 100), -1);
    EXPECT_EQ(http.m_F_n_HTTPGetDataDirect("127.0.0.1", "u", "p", QxTest::FreeTcpPort(), "x", &out, 500), -2);
    // A body length of 0 is a bad argument for a post, even with a body pointer given.
    EXPECT_EQ(http.m_F_n_HTTPPostDataDirect("127.0.0.1", "u", "p", 80, "x", "b", 0, nullptr, 0, 100), -1);
}

TEST(CHTTP, GetOverIpv6Loopback)
{
    ScriptServer srv({Answer({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}})}, true);
    CHTTP http;
    CMemManage out;
    ASSERT_EQ(http.m_F_n_HTTPGetDataDirect("::1", "user", "pass", srv.Port(), "p", &out, 2000), 2);
    // Comparing as a C string relies on the zero bytes kept behind the body.
    EXPECT_STREQ(reinterpret_cast<char *>(out.m_F_p_GetMemPoint()), "ok");
    ASSERT_TRUE(srv.WaitRequests(1));
    EXPECT_EQ(srv.Requests()[0], GetText("p", "::1", kAuthUserPass));
}

TEST(CHTTP, PostSendsHeadAndBodyAndCutsTheAnswer)
{
    ScriptServer srv({Answer({{"HTTP/1.0 200 OK\r\n\r\n" + std::string(180, 'z')}})});
    CHTTP http;
    char answer[8] = {};
    // Unlike the get, the post hands back the raw answer from its status line on. The limit of 4
    // cuts it to "HTTP", and the zeroed array of 8 ends the string.
    EXPECT_EQ(http.m_F_n_HTTPPostDataDirect("127.0.0.1", "user", "pass", srv.Port(), "cgi/set", "a=1&b=2", 7, answer, 4, 2000), 4);
    EXPECT_EQ(std::string(answer), "HTTP");
    ASSERT_TRUE(srv.WaitRequests(1));
    EXPECT_EQ(srv.Requests()[0], std::string("POST /cgi/set HTTP/1.0\r\nContent-Length: 7\r\nConnection: Keep-Alive\r\n"
                                             "Host:127.0.0.1\r\nAuthorization: Basic ") +
                                     kAuthUserPass + "\r\n\r\na=1&b=2");
}

TEST(CHTTP, SplitPostSendsWholeBodyInPieces)
{
    ScriptServer srv({Answer({{"HTTP/1.0 200 OK\r\n\r\ndone"}})});
    CHTTP http;
    std::string body(2500, 'q');
    // Starts at -1 so that a count the call never set cannot pass for a result.
    int sent = -1;
    // Without an answer buffer the return value is still the length of the whole answer: 17 bytes
    // of status line, 2 for the empty line and 4 for "done", 23 in total.
    EXPECT_EQ(http.m_F_n_HTTPPostDataDirectSplit("127.0.0.1", "user", "pass", srv.Port(), "up", body.data(), 2500,
                                                 nullptr, 0, 2000, sent, 5000, 1000),
              long(strlen("HTTP/1.0 200 OK\r\n\r\ndone")));
    EXPECT_EQ(sent, 2500);
    ASSERT_TRUE(srv.WaitRequests(1));
    EXPECT_TRUE(srv.Requests()[0].ends_with("\r\n\r\n" + body));
}

namespace
{
// The callback is a plain function, so it reaches the running test through this pointer. It is
// null outside that test, which makes a call then do nothing.
std::promise<std::pair<int, uint64_t>> *g_finished = nullptr;
// Passes on the result and the first of the two values registered with the callback. A promise
// takes one value only, so a second call for the same request would throw.
void OnDone(int result, uint64_t v1, uint64_t)
{
    if (g_finished)
        g_finished->set_value({result, v1});
}
}

TEST(CHTTP, WorkerGetCallsBackAndRefusesASecondStart)
{
    ScriptServer srv({Answer({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}})});
    // Holds the answer back until srv.Release(), so the worker is still busy when the second start
    // is tried.
    srv.gate = [] { return true; };
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    std::promise<std::pair<int, uint64_t>> done;
    g_finished = &done;
    http.m_S_SetFinishedCallback(OnDone, 77, 0);

    const unsigned long id = http.m_F_n_HTTPGetData("status.cgi", 2000);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(srv.WaitRequests(1));
    // A get during a running get returns the id of the running one and sends nothing, whereas a
    // post start is refused with 0.
    EXPECT_EQ(http.m_F_n_HTTPGetData("other.cgi", 2000), id);
    EXPECT_EQ(http.m_F_n_StartPostThread("POST /x HTTP/1.0\r\n", 0, true), 0u);
    srv.Release();

    auto f = done.get_future();
    // The wait is bounded, so a callback that never comes fails the test instead of hanging it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The result is the body length, 5 for "hello".
    EXPECT_EQ(f.get(), std::make_pair(5, uint64_t(77)));
    g_finished = nullptr;
    http.m_S_Release(); // joins the worker
    EXPECT_EQ(http.m_F_n_GetRunningState(), 0);
    EXPECT_EQ(srv.Requests()[0], GetText("status.cgi", "127.0.0.1", kAuthUserPass));
}

TEST(CHTTP, WorkerPathChecks)
{
    CHTTP http;
    EXPECT_EQ(http.m_F_n_HTTPGetData("x", 100), 0u); // no host
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "", "", 1));
    // A path of 1024 characters is too long. The code is -5 seen as an unsigned 32-bit number, so
    // a caller testing just for 0 would take it for a worker id.
    EXPECT_EQ(http.m_F_n_HTTPGetData(std::string(1024, 'p').c_str(), 100), 0xFFFFFFFBu);
}

TEST(CHTTP, ReleaseStopsAWorkerBlockedOnASilentServer)
{
    ScriptServer::Conn silent;
    // The server accepts and reads but never answers or closes, which leaves the worker waiting.
    silent.keepOpen = true;
    ScriptServer srv({silent});
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    ASSERT_NE(http.m_F_n_HTTPGetData("x", 300000), 0u);
    // Once the request has arrived, the worker has finished sending, so the release meets it in
    // the wait for the answer.
    ASSERT_TRUE(srv.WaitRequests(1));
    const auto t0 = std::chrono::steady_clock::now();
    http.m_S_Release();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)) << "waited for the 300 s time-out";
    EXPECT_EQ(http.m_F_n_GetRunningState(), 0);
}

TEST(CHTTP, LargeFileFromRealHttpServerArrivesIntact)
{
    if (!QxTest::HaveProgram("python3"))
        QX_SKIP_MISSING() << "python3 missing";
    QxTest::TempDir dir;
    // 3145851 bytes, not a multiple of any usual buffer size, so the last read is a partial one.
    std::string data(3 * 1024 * 1024 + 123, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto &c : data)
        c = char(rng());
    std::ofstream(dir.Path("clip.bin"), std::ios::binary).write(data.data(), std::streamsize(data.size()));

    PyServer::WriteScript(dir.Path("serve.py"), R"PY(
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print("READY", srv.server_address[1], flush=True)
srv.serve_forever()
)PY");
    PyServer srv(dir.Path("serve.py"), {dir.Path()});
    ASSERT_GT(srv.Port(), 0) << srv.Failure();
    CHTTP http;
    CMemManage out;
    const long r = http.m_F_n_HTTPGetDataDirect("127.0.0.1", "user", "pass", srv.Port(), "clip.bin", &out, 5000);
    // Has to stop the test on a mismatch, because memcmp below reads the full expected length from
    // the buffer.
    ASSERT_EQ(r, long(data.size()));
    EXPECT_EQ(memcmp(out.m_F_p_GetMemPoint(), data.data(), data.size()), 0);
}
