/*
 * Covers the client calls that keep state between calls: reading multipart parts, reading lines,
 * posting audio blocks and posting queued packets from a thread. The script for a connection sets
 * the bytes sent, how finely they are split and whether the server stays open, closes or resets.
 * m_S_Init comes first, since the later calls carry just a path or a head. Stream reads return a
 * byte count when data is ready and a negative code on failure; the line reader gives 0 while no
 * full line is there, so its callers poll.
 */
#include "base/net/CHTTP.h"
#include "base/tests/ScriptedHttpServer.h"

#include <gtest/gtest.h>

namespace
{
const std::string kCred = "dXNlcjpwYXNz"; // user:pass
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";
const std::string kPart1 = "--myboundary\r\nContent-Type: text/plain\r\n\r\nA=1\r\n";
const std::string kPart2 = "--myboundary\r\nContent-Type: text/plain\r\n\r\nB=22\r\n";
// A part counts as complete when the "--" of the next delimiter arrives, so this bare delimiter is
// needed to finish the part before it.
const std::string kPart3 = "--myboundary\r\n";

std::string GetText(const std::string &path, int)
{
    return "GET /" + path + " HTTP/1.1\r\nAccept: image/jpeg,*/*\r\nConnection: Keep-Alive\r\nHost:127.0.0.1\r\n"
                            "Authorization: Basic " + kCred + "\r\n\r\n";
}

// The connection stays open after the last chunk, so a reader that runs out of data sees silence
// and not a close.
ScriptServer::Conn Stream(std::vector<ScriptChunk> chunks, int split = 0)
{
    ScriptServer::Conn c;
    c.answer = std::move(chunks);
    c.splitEvery = split;
    c.keepOpen = true;
    return c;
}
}

// The parameter is the size of the pieces in which the server sends its script; 0 leaves it
// unsplit.
class MultipartSplit : public testing::TestWithParam<int>
{
};

TEST_P(MultipartSplit, ReturnsOnePartPerCall)
{
    ScriptServer srv({Stream({{kHead + kPart1 + kPart2 + kPart3}}, GetParam())});
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    char buf[1024];
    // The first call after connecting returns the rest of the head up to the first delimiter.
    ASSERT_EQ(http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, 3000), long(strlen("myboundary\r\n\r\n--")));
    EXPECT_STREQ(buf, "myboundary\r\n\r\n--");
    ASSERT_GT(http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, 3000), 0);
    // The previous call already took the leading "--" of this part, hence substr(2), and this call
    // takes the "--" that opens the next one.
    EXPECT_EQ(std::string(buf), kPart1.substr(2) + "--");
    ASSERT_GT(http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, 3000), 0);
    EXPECT_EQ(std::string(buf), kPart2.substr(2) + "--");
    ASSERT_TRUE(srv.WaitRequests(1));
    EXPECT_EQ(srv.Requests()[0], GetText("event.cgi", srv.Port()));
}

// With 1 each byte travels alone, so the two dashes of a delimiter, the line ends and the head are
// cut at every possible place.
INSTANTIATE_TEST_SUITE_P(Splits, MultipartSplit, testing::Values(0, 1, 5, 13));

TEST(CHTTPStream, MultipartErrors)
{
    ScriptServer::Conn unauthorized;
    unauthorized.answer = {{"HTTP/1.1 401 Unauthorized\r\n\r\n"}};
    // The part has 2000 bytes of filling, more than the buffer of 1024 can take.
    ScriptServer::Conn tooLong = Stream({{kHead + "--myboundary\r\n" + std::string(2000, 'j')}});
    ScriptServer::Conn failedWith200InBody;
    failedWith200InBody.answer = {{"HTTP/1.1 500 Error\r\nContent-Type: multipart/x-mixed-replace; "
                                   "boundary=myboundary\r\n\r\n--myboundary\r\n 200 \r\n--myboundary\r\n"}};
    // The connections are used in this order, one for each reconnect, so the list has to match the
    // order of the calls below.
    ScriptServer srv({failedWith200InBody, unauthorized, tooLong});
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    char buf[1024];
    // The status is 500; the " 200 " sits inside a part and must not count as success.
    EXPECT_EQ(http.m_F_n_MultiPartStreamGet("a", buf, sizeof buf, 1000), -3);
    EXPECT_EQ(http.m_F_n_GetSocket(), INVALID_SOCKET);
    EXPECT_EQ(http.m_F_n_MultiPartStreamGet("a", buf, sizeof buf, 1000), -4);
    EXPECT_EQ(http.m_F_n_GetSocket(), INVALID_SOCKET);
    // The next call connects again; a part that cannot fit ends in the idle time-out.
    EXPECT_GT(http.m_F_n_MultiPartStreamGet("a", buf, sizeof buf, 100), 0); // rest of the head
    EXPECT_EQ(http.m_F_n_MultiPartStreamGet("a", buf, sizeof buf, 100), -1);
    EXPECT_EQ(http.m_F_n_GetSocket(), INVALID_SOCKET);
    EXPECT_EQ(http.m_F_n_MultiPartStreamGet(std::string(1024, 'p').c_str(), buf, sizeof buf, 100), -5);
    // A missing buffer gives 0 here, while the line reader gives -1 for it.
    EXPECT_EQ(http.m_F_n_MultiPartStreamGet("a", nullptr, 1024, 100), 0);
}

// A stream that goes silent or closes after a part gives a failure, not a part: the caller's
// buffer keeps what it held, the connection is closed, and the next call connects again.
TEST(CHTTPStream, MultipartSilenceOrCloseIsAFailure)
{
    for (const bool silent : {true, false})
    {
        SCOPED_TRACE(silent ? "silent" : "closed");
        ScriptServer::Conn first = Stream({{kHead + kPart1 + kPart3}});
        // The two rounds differ in this flag: the server either goes quiet or closes after the
        // same bytes.
        first.keepOpen = silent;
        std::vector<ScriptServer::Conn> conns{first};
        // A closed connection is followed by a reconnect, which needs a second scripted
        // connection.
        if (!silent)
            conns.push_back(Stream({{kHead + kPart2 + kPart3}}));
        ScriptServer srv(conns);
        CHTTP http;
        ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
        char buf[1024];
        ASSERT_GT(http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, 200), 0); // rest of the head
        ASSERT_GT(http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, 200), 0);
        EXPECT_EQ(std::string(buf), kPart1.substr(2) + "--");
        // Fills the whole buffer with a known byte, so that even one byte written by the failing
        // call shows up below.
        memset(buf, 'x', sizeof buf);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, 200), -1);
        if (silent) // three time-outs of quiet before giving up
        {
            // Three times the 200 ms passed to the call.
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
        }
        // Compares by size and not as a C string, because the filled buffer has no ending zero.
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
        EXPECT_EQ(http.m_F_n_GetSocket(), INVALID_SOCKET);
        if (!silent)
        {
            // After the reconnect the sequence starts over: first the rest of the head, then the
            // part.
            ASSERT_GT(http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, 1000), 0);
            ASSERT_GT(http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, 1000), 0);
            EXPECT_EQ(std::string(buf), kPart2.substr(2) + "--");
            EXPECT_TRUE(srv.WaitRequests(2));
        }
    }
}

TEST(CHTTPStream, LineReaderCarriesThePartialLine)
{
    // The second line is cut after "par", so the reader has to keep that piece until its end
    // arrives.
    ScriptServer srv({Stream({{"HTTP/1.1 200 OK\r\n\r\nline1\r\npar"}, {"t2\r\n", 300}})});
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    char buf[1024];
    long r = 0;
    // A result of 0 means no complete line yet. The number of tries is limited so that a broken
    // reader fails instead of looping forever.
    for (int i = 0; i < 50 && r == 0; ++i)
        r = http.m_F_n_ContiniousStreamRead("status", buf, sizeof buf, 1000, 10);
    ASSERT_GT(r, 0);
    // One call hands out everything up to the last line end, head included, and holds back "par".
    EXPECT_EQ(std::string(buf), "HTTP/1.1 200 OK\r\n\r\nline1\r\n");
    r = 0;
    for (int i = 0; i < 50 && r == 0; ++i)
        r = http.m_F_n_ContiniousStreamRead("status", buf, sizeof buf, 1000, 10);
    ASSERT_GT(r, 0);
    // The piece kept from the call before is joined with "t2" from the second chunk.
    EXPECT_EQ(std::string(buf), "part2\r\n");
    EXPECT_EQ(srv.Requests()[0], GetText("status", srv.Port()));
}

// The line socket survives m_S_Release, which frees the carry-over buffer; a larger
// caller buffer on a later call must not overrun the carry-over made for a smaller one.
TEST(CHTTPStream, LineReaderKeepsWorkingAfterReleaseAndBufferChange)
{
    // Just one connection is scripted, so the reads after the release have to go on with the same
    // socket.
    ScriptServer srv({Stream({{"HTTP/1.1 200 OK\r\n\r\nline1\r\n"}, {"a\r\nrest", 500}, {std::string(600, 'w'), 500},
                              {"\r\n", 300}})});
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    char small[300];
    long r = 0;
    for (int i = 0; i < 50 && r == 0; ++i)
        r = http.m_F_n_ContiniousStreamRead("status", small, sizeof small, 1000, 10);
    ASSERT_GT(r, 0);
    EXPECT_EQ(std::string(small), "HTTP/1.1 200 OK\r\n\r\nline1\r\n");

    ASSERT_TRUE(http.m_S_Release());
    r = 0;
    for (int i = 0; i < 50 && r == 0; ++i)
        r = http.m_F_n_ContiniousStreamRead("status", small, sizeof small, 1000, 10);
    ASSERT_GT(r, 0);
    // The four bytes of "rest" came with this line and now wait in a carry-over made for a caller
    // buffer of 300.
    EXPECT_EQ(std::string(small), "a\r\n");

    char large[2048];
    r = 0;
    for (int i = 0; i < 50 && r == 0; ++i)
        r = http.m_F_n_ContiniousStreamRead("status", large, sizeof large, 1000, 10);
    ASSERT_GT(r, 0);
    // The line has 4 + 600 + 2 = 606 bytes, twice what the small buffer could hold, so it fits
    // only if the carry-over follows the larger buffer.
    EXPECT_EQ(std::string(large), "rest" + std::string(600, 'w') + "\r\n");
}

TEST(CHTTPStream, LineReaderGivesUpAfterTheIdleLimit)
{
    // No chunk at all: the server accepts and stays quiet.
    ScriptServer srv({Stream({})});
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    char buf[300];
    EXPECT_EQ(http.m_F_n_ContiniousStreamRead("s", buf, sizeof buf, 1000, 1), 0); // within the limit
    long r = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The clock bounds the loop, so a reader that never gives up leaves r at 0 and fails the check
    // after about five seconds.
    while (r == 0 && std::chrono::steady_clock::now() < until)
        r = http.m_F_n_ContiniousStreamRead("s", buf, sizeof buf, 1000, 1);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(http.m_F_n_ContiniousStreamRead("s", nullptr, 10, 1000, 1), -1);
}

TEST(CHTTPStream, AudioPostSendsHeadOnceAndReconnectsAfterReset)
{
    // The head goes in without its closing empty line, because the client appends the
    // Authorization line and the empty line itself.
    const std::string head = "POST /audio/transmit.cgi HTTP/1.0\r\nContent-Length: 9999999\r\n";
    const std::string expectHead = head + "Authorization: Basic " + kCred + "\r\n\r\n";
    ScriptServer::Conn first;
    // The server collects what arrives during this time and then resets, so the eleven blocks have
    // to be sent within it.
    first.readForMs = 1500;
    first.reset = true;
    ScriptServer::Conn second;
    second.readForMs = 500;
    ScriptServer srv({first, second});
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    http.m_S_SetTimeOut(2000);
    const std::string block(160, 'a');
    // Here 0 means the block was sent. The head must go out before the first block alone, followed
    // by 11 * 160 = 1760 bytes of audio.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(http.m_F_n_HTTPPostAudioData(head.c_str(), block.data(), int(block.size()), 1000), 0);
    ASSERT_TRUE(srv.WaitRequests(1));
    std::string all = expectHead;
    for (int i = 0; i < 11; ++i)
        all += block;
    EXPECT_EQ(srv.Requests()[0], all);

    // The peer reset: wait until the client sees it, then one failed call and a fresh head.
    pollfd p{int(http.m_F_n_GetSocket()), POLLIN, 0};
    // A reset makes the socket readable, so poll returns as soon as the client side has noticed
    // it.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    long r = 0;
    // A send may still report success after the reset, so up to three calls are allowed until one
    // fails.
    for (int i = 0; i < 3 && r == 0; ++i)
        r = http.m_F_n_HTTPPostAudioData(head.c_str(), block.data(), int(block.size()), 1000);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(http.m_F_n_HTTPPostAudioData(head.c_str(), block.data(), int(block.size()), 1000), 0);
    ASSERT_TRUE(srv.WaitRequests(2));
    // The block of the failed call is not sent again; the new connection starts with the head and
    // the current block.
    EXPECT_EQ(srv.Requests()[1], expectHead + block);
    EXPECT_EQ(http.m_F_n_HTTPPostAudioData(nullptr, block.data(), 1, 1000), -1);
}

TEST(CHTTPStream, GroupPostMakesOneConnectionPerPacket)
{
    // One connection for each of the three packets; a surviving "stale" packet would take the
    // first and shift the rest.
    std::vector<ScriptServer::Conn> conns(3);
    ScriptServer srv(conns);
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    http.m_S_SetTimeOut(2000);
    // Starting empties the queue, so packets come after the start.
    ASSERT_TRUE(http.m_F_b_AddPostPacket("stale", 5));
    const std::string head = "POST /event HTTP/1.0\r\nContent-Type: text/plain\r\n";
    // With 1 as the second argument each packet travels on its own connection, with 0 they share
    // one. The thread counts as running from here, so a second start gives 0.
    ASSERT_EQ(http.m_F_n_StartPostThread(head.c_str(), 1, true), 1u);
    EXPECT_EQ(http.m_F_n_GetRunningState(), 3);
    EXPECT_EQ(http.m_F_n_StartPostThread(head.c_str(), 1, true), 0u);
    // The packet text is a temporary that ends with the statement, so the test holds only if the
    // queue keeps its own copy.
    for (int n : {100, 200, 300})
        ASSERT_TRUE(http.m_F_b_AddPostPacket(std::string(size_t(n), char('0' + n / 100)).data(), uint32_t(n)));
    ASSERT_TRUE(srv.WaitRequests(3));
    const auto reqs = srv.Requests();
    for (int i = 0; i < 3; ++i)
    {
        const int n = (i + 1) * 100;
        // The client adds a Content-Length for the packet at hand, since the head has none: the
        // first request says 100 and carries a hundred times '1'.
        EXPECT_EQ(reqs[size_t(i)], head + "Content-Length: " + std::to_string(n) + "\r\nAuthorization: Basic " + kCred +
                                       "\r\n\r\n" + std::string(size_t(n), char('0' + i + 1)));
    }
    EXPECT_EQ(http.m_F_n_StopPostThread(), 1u);
    EXPECT_EQ(http.m_F_n_GetRunningState(), 0);
}

TEST(CHTTPStream, PostStreamSendsHeadOnceThenPacketsInOrder)
{
    ScriptServer::Conn c;
    // The server records what arrives during this time as one request, so the three packets have
    // to be queued and sent within it.
    c.readForMs = 1500;
    ScriptServer srv({c});
    CHTTP http;
    ASSERT_TRUE(http.m_S_Init("127.0.0.1", "user", "pass", srv.Port()));
    http.m_S_SetTimeOut(2000);
    const std::string head = "POST /stream HTTP/1.0\r\n";
    ASSERT_EQ(http.m_F_n_StartPostThread(head.c_str(), 0, true), 1u);
    for (char ch : std::string("xyz"))
        ASSERT_TRUE(http.m_F_b_AddPostPacket(std::string(50, ch).data(), 50));
    ASSERT_TRUE(srv.WaitRequests(1));
    // No Content-Length is added in this mode, as the total is unknown when the head goes out.
    EXPECT_EQ(srv.Requests()[0], head + "Authorization: Basic " + kCred + "\r\n\r\n" + std::string(50, 'x') +
                                     std::string(50, 'y') + std::string(50, 'z'));
    http.m_F_n_StopPostThread();
    // After the stop no packet may be left in the queue.
    EXPECT_EQ(http.m_F_n_GetPacketCount(), 0);
}
