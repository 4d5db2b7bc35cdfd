// CPU and poll-to-shared-memory latency of N ORBX drivers (64 by default) polling the event
// streams of the simulated ORBX camera (tools/simorbx), beside N raw-socket readers that read
// the same multipart streams at the same pace (one part, then 200 ms) and write the same byte.
// Once a second the camera's digital input 0 flips; the latency is the time from the flip to
// the byte changing in each device's block. Timed per window: process CPU time per wall
// second (% of one core, all devices together) and the median latency; min and median over
// the windows.
//
//   bench_orbx_poll [seconds per window=5] [windows=6] [devices=64]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "platform/QxInstance.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using BenchProc::AwaitReady;
using BenchProc::BinDir;
using BenchProc::Connect;
using BenchProc::Spawn;

namespace
{
    using Clock = std::chrono::steady_clock;
    // Must agree with the --user and --pass given to the simulator in main.
    const char *const g_cred = "YWUkaM59x0YpbvG0"; // admin:secret

    // The camera's event text through its control path.
    bool SetEvent(int port, const std::string &text)
    {
        const int s = Connect(port);
        if (s < 0)
            return false;
        const std::string req = "POST /_sim/event HTTP/1.0\r\nContent-Length: " + std::to_string(text.size()) +
                                "\r\n\r\n" + text;
        // The result says only that the whole request was sent; the camera's answer is read but
        // not examined.
        bool ok = send(s, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size());
        char buf[512];
        pollfd p{s, POLLIN, 0};
        // Drains the answer until the camera closes the connection or stays silent for 5 s, so
        // SetEvent normally returns after the camera has dealt with the request.
        while (ok && poll(&p, 1, 5000) > 0 && recv(s, buf, sizeof(buf), 0) > 0)
        {
        }
        close(s);
        return ok;
    }

    // The raw reader: one kept connection, the next whole part per pass, then 200 ms.
    void RawReader(int port, volatile BYTE *pl_byte, const std::atomic<bool> &run)
    {
        int s = -1;
        std::string buf;
        const std::string delim = "--orbxevent\r\n";
        while (run)
        {
            // s is -1 at the start and after each failure, so connecting and reconnecting share
            // this path. The buffer is cleared because a half-read part of the old connection
            // cannot be continued on the new one.
            if (s < 0)
            {
                s = Connect(port);
                if (s < 0)
                {
                    // Without this pause a camera that refuses connections would make the loop
                    // spin and spoil the CPU figure.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    continue;
                }
                const std::string req = "GET /eventdetectiondata.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                                        std::string(g_cred) + "\r\n\r\n";
                send(s, req.data(), req.size(), MSG_NOSIGNAL);
                buf.clear();
            }
            // Read until a part lies between two delimiters.
            size_t first = std::string::npos, second = std::string::npos;
            bool failed = false;
            while (run)
            {
                first = buf.find(delim);
                // With no first delimiter there can be no second, so npos is carried over.
                // Whatever precedes the first delimiter, such as the HTTP response header, is
                // never looked at.
                second = first == std::string::npos ? first : buf.find(delim, first + delim.size());
                if (second != std::string::npos)
                    break;
                pollfd p{s, POLLIN, 0};
                char chunk[1024];
                // A second without data is treated like a closed connection and leads to a
                // reconnect. The limit also bounds how long a waiting reader takes to notice that
                // run was cleared.
                const ssize_t n = poll(&p, 1, 1000) > 0 ? recv(s, chunk, sizeof(chunk), 0) : -1;
                if (n <= 0)
                {
                    failed = true;
                    break;
                }
                buf.append(chunk, size_t(n));
            }
            if (failed)
            {
                close(s);
                s = -1;
                continue;
            }
            // Reached without a whole part only when run was cleared during the wait, so the
            // reader leaves and closes its socket below.
            if (second == std::string::npos)
                break;
            // A view into buf, valid only until the erase below. If a part names neither state of
            // input 0, the byte keeps its value.
            const std::string_view part(buf.data() + first, second - first);
            if (part.find("Input:input0=1") != std::string_view::npos)
                *pl_byte = 1;
            else if (part.find("Input:input0=0") != std::string_view::npos)
                *pl_byte = 0;
            // Keeps the second delimiter, since it opens the next part: with delimiters at 120 and
            // 200, 200 bytes go and the next search finds its first one at 0.
            buf.erase(0, second);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (s >= 0)
            close(s);
    }

    struct Window
    {
        double cpu = 0;     // % of one core
        double latency = 0; // ms, median over devices and flips
    };

    // Flips input 0 once a second for the window and measures when each byte follows.
    Window Measure(int port, const std::vector<volatile BYTE *> &bytes, int seconds, BYTE &value)
    {
        // value is the caller's and carries the input's last state from one window to the next,
        // and from the drivers to the raw readers, so each flip really changes the input.
        std::vector<double> lat;
        const double cpu0 = BenchProc::OwnCpuSeconds();
        const auto w0 = Clock::now();
        while (Clock::now() - w0 < std::chrono::seconds(seconds))
        {
            value = BYTE(1 - value);
            // Taken before SetEvent, so every latency includes the control request. The scan
            // starts only after SetEvent returns, and a byte that changed meanwhile is recorded at
            // the first pass.
            const auto t0 = Clock::now();
            SetEvent(port, "Motion:group=0 level=0 threshold=10\nInput:input0=" + std::to_string(value) + "\n");
            std::vector<bool> seen(bytes.size(), false);
            size_t left = bytes.size();
            // The wait for slow devices is capped at 3 s, after which the scan gives up on this
            // flip.
            while (left > 0 && Clock::now() - t0 < std::chrono::seconds(3))
            {
                for (size_t i = 0; i < bytes.size(); ++i)
                    if (!seen[i] && *bytes[i] == value)
                    {
                        seen[i] = true;
                        --left;
                        lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    }
                // Sets the resolution to roughly 1 ms. This scan runs in the measured process, so
                // its CPU time is part of the figure for drivers and raw readers alike.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Devices that never followed count as the full 3 s instead of dropping out, so missed
            // flips push the median up.
            for (size_t i = 0; i < left; ++i)
                lat.push_back(3000);
            // Measured from the flip, not from the end of the scan, which keeps the pace at one a
            // second; after a longer scan it returns at once. A 5 s window thus gives about 5
            // flips, or 320 samples with 64 devices.
            std::this_thread::sleep_until(t0 + std::chrono::seconds(1));
        }
        Window w;
        // Divides by the time really elapsed, since the last flip may run past the window: 0.5 s
        // of CPU over 5 s is 10 %. Several busy threads can take it above 100.
        w.cpu = 100.0 * (BenchProc::OwnCpuSeconds() - cpu0) / BenchReport::Seconds(w0);
        w.latency = BenchReport::Of(lat).median;
        return w;
    }
}

int main(int argc, char **argv)
{
    const int window = argc > 1 ? std::atoi(argv[1]) : 5;
    const int windows = argc > 2 ? std::atoi(argv[2]) : 6;
    const int devices = argc > 3 ? std::atoi(argv[3]) : 64;
    // Text that is not a number becomes 0 through atoi and ends here with 2, before anything is
    // started.
    if (window <= 0 || windows <= 0 || devices <= 0 || devices > 64)
        return 2;
    const BenchInstance::Instance inst("orbx-poll", "qxbench", false);
    if (inst.dir.empty())
        return 1;
    const std::string &dir = inst.dir;

    {
        std::ofstream f(dir + "/config.txt");
        f << "Brand.ProdNbr=BENCH\n";
    }
    int out = -1;
    // out receives the descriptor of the simulator's output, from which AwaitReady learns the
    // port.
    const pid_t sim = Spawn({"python3", "-u", BinDir() + "/simorbx.py", "--config", dir + "/config.txt", "--user",
                             "admin", "--pass", "secret", "--udp-port", "-1"},
                            &out, false);
    const int port = sim > 0 ? AwaitReady(out, 30000) : 0;
    if (port <= 0)
    {
        std::fprintf(stderr, "simulated camera did not start\n");
        return 1;
    }
    BYTE value = 0;
    // Puts input 0 into the state held in value before any reader connects, so the first flip is a
    // real change to 1.
    SetEvent(port, "Motion:group=0 level=0 threshold=10\nInput:input0=0\n");

    // Ours: a driver per device with its block, the monitoring byte and a streaming sub ring.
    std::vector<Window> ours, base;
    {
        // The document, blocks, rings and monitor byte are handed to the drivers or used beside
        // them, so they share this scope and the drivers are deleted before it ends.
        CXmlObj doc;
        doc.m_F_b_LoadXML(QStringLiteral("<root/>"));
        const QString pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret"));
        std::vector<std::unique_ptr<nsBase::stDef_DeviceInfo>> blocks;
        std::vector<std::unique_ptr<CShmEncVideo_QX>> rings;
        std::vector<CDevice *> drivers;
        std::vector<volatile BYTE *> bytes;
        BYTE monitor = 1;
        for (int d = 0; d < devices; ++d)
        {
            const QString node = QString::asprintf("/root/Device/D%03d", d);
            doc.m_F_b_SetValue(node, QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
            doc.m_F_b_SetValue(node, QStringLiteral("UID"), QStringLiteral("admin"));
            doc.m_F_b_SetValue(node, QStringLiteral("PWD"), pwd);
            doc.m_F_b_SetValue(node, QStringLiteral("HttpPort"), LONG(port));
            auto block = std::make_unique<nsBase::stDef_DeviceInfo>();
            // Must come before the stores below: it sets the whole block to zero, and the fields
            // that need another starting value are then filled in.
            memset(static_cast<void *>(block.get()), 0, sizeof(*block));
            block->chRecord[0].nDINum.Store(1);
            for (auto &v : block->chInfo[0].nWantDO)
                v.Store(-1);
            block->chInfo[0].nWantPreset.Store(-1);
            block->chInfo[0].nAutoPan.Store(-1);
            auto ring = std::make_unique<CShmEncVideo_QX>(d, 0, 1, true);
            if (ring->m_F_p_GetData())
                ring->m_F_p_GetData()->nStatus.Store(2);
            CDevice *drv = CDevice::s_F_p_CreateNew(0);
            // The driver gets raw pointers to the settings, the block and the monitor byte; it
            // does not own them. Init supplies these before communication starts.
            drv->m_F_n_Init(nsBase::stDef_DevInit{d, &doc, nullptr, block.get(), &monitor});
            drv->m_S_CommStart();
            // The address stays good after the move below, because moving a unique_ptr hands over
            // ownership without relocating the block.
            bytes.push_back(&block->chInfo[0].byEvent[nsBase::QX_EV_DI0]);
            blocks.push_back(std::move(block));
            rings.push_back(std::move(ring));
            drivers.push_back(drv);
        }
        // Time for the drivers to connect and settle, so start-up work stays out of the first
        // window; the raw readers get the same 2 s.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (int w = 0; w < windows; ++w)
            ours.push_back(Measure(port, bytes, window, value));
        // Each driver is stopped and then deleted here, while the blocks and rings it works with
        // still exist.
        for (CDevice *drv : drivers)
        {
            drv->m_S_CommStop();
            CDevice::s_S_DeleteSelf(&drv);
        }
    }

    // Baseline: raw-socket readers into plain bytes.
    {
        std::atomic<bool> run{true};
        // Created at full size and never resized, so the pointers to its elements given to the
        // threads stay valid.
        std::vector<BYTE> store(size_t(devices), 0);
        std::vector<volatile BYTE *> bytes;
        std::vector<std::thread> readers;
        for (int d = 0; d < devices; ++d)
        {
            bytes.push_back(&store[size_t(d)]);
            // std::thread copies its arguments and an atomic cannot be copied, hence the reference
            // wrapper; run must therefore outlive the threads.
            readers.emplace_back(RawReader, port, bytes.back(), std::cref(run));
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (int w = 0; w < windows; ++w)
            base.push_back(Measure(port, bytes, window, value));
        // All readers are joined before store and run leave scope, since they write to one and
        // read the other.
        run = false;
        for (auto &t : readers)
            t.join();
    }
    // Stopped only after both measurements, because drivers and raw readers poll the same camera.
    BenchProc::Stop(sim);

    // Splits the windows into one list per figure, CPU and latency for each side, since Compare
    // takes plain lists of numbers.
    std::vector<double> oc, bc, ol, bl;
    for (const Window &w : ours)
        oc.push_back(w.cpu), ol.push_back(w.latency);
    for (const Window &w : base)
        bc.push_back(w.cpu), bl.push_back(w.latency);
    std::printf("%d devices, %d windows of %d s, one input flip a second\n", devices, windows, window);
    BenchReport::Compare("bench_orbx_poll.cpu", "ORBX drivers (CHTTP multipart poll)", oc,
                         "raw-socket multipart readers", bc, "%core");
    BenchReport::Compare("bench_orbx_poll.latency", "ORBX drivers: flip to device block", ol,
                         "raw-socket readers: flip to byte", bl, "ms");
    return 0;
}
