// Message layer: posts, send round trips and copy-data round trips between two processes (and
// two threads), beside bare Unix sockets doing the same between the same two processes: a
// seqpacket post, a seqpacket round trip and a stream round trip carrying the same bytes.
// Timed: wall time per message (Google Benchmark real time), 5 repetitions each.
#include "bench/BenchInstance.h"
#include "bench/BenchReport.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace QxMsg;

namespace
{
    // Sink adds one for each kNote and returns the running total for kCount. kEcho has no case of
    // its own there, so it falls to the default branch and comes back as its wParam.
    constexpr UINT kNote = WM_USER + 1;
    constexpr UINT kCount = WM_USER + 2;
    constexpr UINT kEcho = WM_USER + 3;

    // Looked up by main once the child has reported ready; if it stays 0, main runs no benchmark.
    HWND g_remote = 0;
    // These three are the parent's ends of the socket pairs. They are set only after the fork, so
    // in the child they stay -1 and its threads take their descriptors as arguments.
    int g_rawFd = -1;
    int g_sinkFd = -1;   // seqpacket: the child reads and drops
    int g_streamFd = -1; // stream: length, bytes; the child answers 8 bytes

    // A stream recv may return fewer bytes than asked for, so this loops until n bytes are in. It
    // returns false when the peer closes or recv fails, and the buffer may then be partly filled;
    // n = 0 returns true without reading.
    bool ReadAll(int fd, char *p, size_t n)
    {
        while (n)
        {
            const ssize_t k = recv(fd, p, n, 0);
            if (k <= 0)
                return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }
    // Points at the Endpoint on main's stack and is non-null only while that object lives, so
    // benchmarks may use it only from within BenchReport::Main.
    Endpoint *g_local = nullptr;

    // Handler for both the child's endpoint and the parent's local one. The static counter exists
    // once per process, so messages handled by the parent's endpoint never change the count the
    // child reports.
    LRESULT Sink(const Message &m)
    {
        static int64_t posts = 0;
        switch (m.msg)
        {
        case kNote:
            ++posts;
            return 0;
        case kCount:
            return posts;
        case WM_COPYDATA:
            // The length goes back as the result, so the sender can check that the whole payload
            // arrived: 1048576 for the large copy.
            return LRESULT(m.data.size());
        default:
            return LRESULT(m.wParam);
        }
    }

    // Child: one endpoint and one raw echo socket until the parent closes the control pipe.
    [[noreturn]] void RunChild(int control, int ready, int raw, int sink, int stream)
    {
        // Built before the ready byte is written, so the parent's lookup by name starts only once
        // the constructor has finished.
        Endpoint ep("bench_sink", Sink);
        // Reads one record per recv and ends when the parent's end closes. The raw post benchmark
        // depends on it: undrained, the socket would fill and block the sender.
        std::thread drop([sink] {
            char buf[256];
            while (recv(sink, buf, sizeof buf, 0) > 0)
            {
            }
        });
        drop.detach();
        std::thread bulk([stream] {
            // 2 MiB, twice the largest copy benchmarked; a length above it ends the loop below.
            std::vector<char> buf(1 << 21);
            uint32_t n = 0;
            // Each frame is a 4-byte length in host byte order, then that many bytes. The 8 bytes
            // sent back are just the start of the buffer; they tell the parent that the whole
            // frame has been read.
            while (ReadAll(stream, reinterpret_cast<char *>(&n), 4) && n <= buf.size() && ReadAll(stream, buf.data(), n))
                if (send(stream, buf.data(), 8, MSG_NOSIGNAL) != 8)
                    return;
        });
        bulk.detach();
        std::thread echo([raw] {
            char buf[256];
            for (;;)
            {
                ssize_t n = recv(raw, buf, sizeof buf, 0);
                // The answer is 24 bytes whatever the request's length, because the parent accepts
                // exactly that size. A seqpacket socket keeps record boundaries, so one recv on
                // each side is enough.
                if (n <= 0 || send(raw, buf, 24, MSG_NOSIGNAL) != 24)
                    return;
            }
        });
        echo.detach();
        [[maybe_unused]] ssize_t w = write(ready, ep.IsValid() ? "1" : "0", 1);
        char c;
        // Nothing is written to this pipe: the read blocks until the last write end closes, which
        // is how the parent ends the child, and also what happens if the parent dies.
        while (read(control, &c, 1) > 0)
        {
        }
        // Skips destructors and the exit handlers inherited through the fork, and takes down the
        // detached threads wherever they are blocked.
        _exit(0);
    }

    void BM_PostThroughput(benchmark::State &state)
    {
        bool ok = false;
        // The child's counter is never reset and Google Benchmark may call this function several
        // times, so only the difference counts: 500 before and 1500 after fit a run of 1000
        // iterations.
        const LRESULT before = SendMessage(g_remote, kCount, 0, 0, 5000, &ok);
        for (auto _ : state)
            if (!PostMessage(g_remote, kNote, 1, 2))
                state.SkipWithError("post failed");
        // Posts and the send travel one connection in order: all posts are handled after this.
        const LRESULT after = SendMessage(g_remote, kCount, 0, 0, 30000, &ok);
        if (!ok || after - before != LRESULT(state.iterations()))
            state.SkipWithError("posts lost");
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    // Shared body of the process and thread variants, which differ only in the target handle. The
    // clock covers the full wait for the answer, up to the 5000 timeout.
    void SendRoundTrip(benchmark::State &state, HWND to)
    {
        for (auto _ : state)
        {
            bool ok = false;
            benchmark::DoNotOptimize(SendMessage(to, kEcho, 7, 0, 5000, &ok));
            if (!ok)
                state.SkipWithError("send failed");
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    void BM_SendRoundTrip_Process(benchmark::State &state) { SendRoundTrip(state, g_remote); }
    // g_local is read when the benchmark runs, not when it is registered; at registration, before
    // main, it is still null.
    void BM_SendRoundTrip_Thread(benchmark::State &state) { SendRoundTrip(state, g_local->Handle()); }

    void BM_CopyData_Process(benchmark::State &state)
    {
        std::string data(size_t(state.range(0)), 'x');
        for (auto _ : state)
        {
            bool ok = false;
            // Two checks: ok reports the send itself, and the result must equal the payload length
            // that Sink returns.
            if (SendCopyData(g_remote, 0, 2, data.data(), uint32_t(data.size()), 5000, &ok) != LRESULT(data.size()) ||
                !ok)
                state.SkipWithError("copy failed");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    }

    void BM_RawSeqpacketRoundTrip_Process(benchmark::State &state)
    {
        // The sizes must fit the child's echo loop, which answers 24 bytes to any request that is
        // not empty.
        char req[56] = {};
        char rep[24];
        for (auto _ : state)
        {
            if (send(g_rawFd, req, sizeof req, MSG_NOSIGNAL) != ssize_t(sizeof req) ||
                recv(g_rawFd, rep, sizeof rep, 0) != ssize_t(sizeof rep))
                state.SkipWithError("raw round trip failed");
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    void BM_RawSeqpacketPost_Process(benchmark::State &state)
    {
        char req[56] = {};
        // The socket is blocking, so once its buffer is full each send waits for the child to
        // drain a record, and the rate then follows the slower side.
        for (auto _ : state)
            if (send(g_sinkFd, req, sizeof req, MSG_NOSIGNAL) != ssize_t(sizeof req))
                state.SkipWithError("raw post failed");
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    void BM_RawStreamCopy_Process(benchmark::State &state)
    {
        // Length and payload share one buffer so that a single send carries both: for 1024 that is
        // 1028 bytes, the first four holding 1024.
        std::string data(size_t(state.range(0)) + 4, 'x');
        const uint32_t n = uint32_t(state.range(0));
        std::memcpy(data.data(), &n, 4);
        char rep[8];
        for (auto _ : state)
        {
            // Waiting for the 8-byte reply makes this a round trip, as SendCopyData is, and keeps
            // one frame in flight at a time.
            if (send(g_streamFd, data.data(), data.size(), MSG_NOSIGNAL) != ssize_t(data.size()) ||
                !ReadAll(g_streamFd, rep, sizeof rep))
                state.SkipWithError("raw copy failed");
        }
        // Counts the payload only, without the 4 length bytes, to match the copy-data benchmark.
        state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    }
}

// Rates from wall time: the sender mostly waits, so CPU time would overstate them.
BENCHMARK(BM_PostThroughput)->UseRealTime();
BENCHMARK(BM_SendRoundTrip_Process)->UseRealTime();
BENCHMARK(BM_SendRoundTrip_Thread)->UseRealTime();
// Google Benchmark appends the argument to the name, so 1 << 20 is listed under "/1048576". The
// table in main refers to these names, so change both together.
BENCHMARK(BM_CopyData_Process)->Arg(1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_RawSeqpacketPost_Process)->UseRealTime();
BENCHMARK(BM_RawSeqpacketRoundTrip_Process)->UseRealTime();
BENCHMARK(BM_RawStreamCopy_Process)->Arg(1024)->Arg(1 << 20)->UseRealTime();

int main(int argc, char **argv)
{
    const BenchInstance::Instance inst("bench-msglayer", "qxbml", false);
    if (inst.dir.empty())
        return 1;
    const std::string &root = inst.dir;

    // For the pipes, the child reads control[0] and writes ready[1]; for the socket pairs the
    // parent keeps index 0 and the child index 1.
    int control[2], ready[2], raw[2], sink[2], stream[2];
    if (pipe(control) != 0 || pipe(ready) != 0 || socketpair(AF_UNIX, SOCK_SEQPACKET, 0, raw) != 0 ||
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sink) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, stream) != 0)
        return 1;
    // Forked before this process starts any thread.
    pid_t child = fork();
    if (child == 0)
    {
        // The child must drop its copy of this write end, or its read on control would never see
        // the end of the pipe and it would never exit.
        close(control[1]);
        close(ready[0]);
        close(raw[0]);
        close(sink[0]);
        close(stream[0]);
        RunChild(control[0], ready[1], raw[1], sink[1], stream[1]);
    }
    close(control[0]);
    // With this copy closed, a child that dies early makes the read on ready return 0 instead of
    // blocking for good.
    close(ready[1]);
    close(raw[1]);
    close(sink[1]);
    close(stream[1]);
    g_rawFd = raw[0];
    g_sinkFd = sink[0];
    g_streamFd = stream[0];
    char c = 0;
    int rc = 1;
    // A failed fork, a child that died and an endpoint that is not valid ('0') all skip the
    // benchmarks and leave rc at 1.
    if (child > 0 && read(ready[0], &c, 1) == 1 && c == '1')
    {
        g_remote = FindWindow("bench_sink");
        Endpoint local("bench_local", Sink);
        g_local = &local;
        if (g_remote != 0 && local.IsValid())
        {
            // Each row pairs a message-layer benchmark with its raw counterpart. The thread
            // variant is also set against the round trip between processes, the only raw round
            // trip of small records here.
            rc = BenchReport::Main(argc, argv,
                                   {{"bench_msglayer.post", "BM_PostThroughput", "BM_RawSeqpacketPost_Process", "us/msg"},
                                    {"bench_msglayer.send_process", "BM_SendRoundTrip_Process",
                                     "BM_RawSeqpacketRoundTrip_Process", "us/msg"},
                                    {"bench_msglayer.send_thread", "BM_SendRoundTrip_Thread",
                                     "BM_RawSeqpacketRoundTrip_Process", "us/msg"},
                                    {"bench_msglayer.copydata_1k", "BM_CopyData_Process/1024",
                                     "BM_RawStreamCopy_Process/1024", "us/msg"},
                                    {"bench_msglayer.copydata_1m", "BM_CopyData_Process/1048576",
                                     "BM_RawStreamCopy_Process/1048576", "us/msg"}});
        }
        // Cleared while local still exists, so the pointer never dangles.
        g_local = nullptr;
    }
    // This close is the child's signal to exit, so it must come before waitpid; the other way
    // round, both processes would wait for each other.
    close(control[1]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return rc;
}
