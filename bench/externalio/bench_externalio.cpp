// One poll pass over 32 I/O modules (4 inputs, 2 outputs each, one simulated module per
// server) through the service's module workers, beside a plain libmodbus loop that asks the
// same servers the same requests (one request per point, as the workers' client does).
//
//   bench_externalio [repeats] [modules]
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmExternalIO.h"
#include "services/externalio/CExternalIOWorker.h"

#include <modbus.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr int kInputs = 4;
    constexpr int kOutputs = 2;
    constexpr int kPassesPerRepeat = 20;

    struct Server
    {
        pid_t pid = 0;
        int port = 0;
    };

    // The port stays 0 when the server does not report ready, and main takes that as failure.
    Server StartServer()
    {
        Server s;
        s.pid = BenchProc::SpawnReady({BenchProc::BinDir() + "/simmodbus"}, &s.port, 6000,
                                      {BenchProc::Null(O_RDONLY), {}, BenchProc::Null()});
        return s;
    }

    // Runs the passes one after another on the calling thread and returns the mean: 0.5 s for 20
    // passes is 25 ms each.
    double MsPerPass(const std::function<void()> &pass)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPassesPerRepeat; ++i)
            pass();
        return BenchReport::Seconds(t0) * 1000.0 / kPassesPerRepeat;
    }
}

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Kept within 1 to 100: 0 becomes 1 and 500 becomes 100.
    const int modules = argc > 2 ? std::max(1, std::min(100, std::atoi(argv[2]))) : 32;

    const BenchInstance::Instance inst("bench-externalio", "qxbenchio", false);
    if (inst.dir.empty())
        return 1;

    std::vector<Server> servers;
    std::string iobox = "<?xml version=\"1.0\"?><root><IOBox>";
    for (int m = 0; m < modules; ++m)
    {
        servers.push_back(StartServer());
        if (servers.back().port == 0)
        {
            std::fprintf(stderr, "simmodbus %d did not start\n", m);
            return 1;
        }
        // Node names carry three digits, so module 7 is I007.
        char node[16];
        std::snprintf(node, sizeof node, "I%03d", m);
        // DINum and DONum are written out as 4 and 2. Change them together with kInputs and
        // kOutputs, or the two sides no longer ask for the same points.
        iobox += "<" + std::string(node) + " Used=\"1\" Protocol=\"TCP\" IP=\"127.0.0.1\" Port=\"" +
                 std::to_string(servers.back().port) + "\" DINum=\"4\" DONum=\"2\"/>";
    }
    iobox += "</IOBox></root>";

    // Declared before the workers, which are handed pointers to both, so these two are destroyed
    // after them.
    CEnvObj env;
    CXmlObj doc;
    doc.m_F_b_LoadXML(QString::fromStdString(iobox));
    std::vector<std::unique_ptr<CExternalIOWorker>> workers;
    for (int m = 0; m < modules; ++m)
    {
        // The module's shared memory has to be there before its worker is started.
        if (!env.m_F_p_GetShmExternalIOInfo(m, true))
            return 1;
        workers.push_back(std::make_unique<CExternalIOWorker>());
        if (!workers.back()->m_F_b_StartModule(&env, &doc, m, false))
            return 1;
    }

    std::vector<modbus_t *> plain;
    for (const Server &s : servers)
    {
        // Each connection is opened once and kept, so the timed passes hold requests only, no
        // connects.
        modbus_t *ctx = modbus_new_tcp("127.0.0.1", s.port);
        modbus_set_slave(ctx, 1);
        if (!ctx || modbus_connect(ctx) != 0)
            return 1;
        plain.push_back(ctx);
    }
    // Six slots per module, inputs first and then outputs: output 1 of module 2 is at 2 x 6 + 4 +
    // 1 = 17. The 6 in the loops below is kInputs + kOutputs.
    std::vector<int32_t> states(size_t(modules) * (kInputs + kOutputs));

    const auto oursPass = [&] {
        for (auto &w : workers)
            w->m_F_b_PollOnce();
    };
    // Asks the modules in turn with one request per point, so 32 modules take 32 x 6 = 192 round
    // trips a pass.
    const auto plainPass = [&] {
        for (int m = 0; m < modules; ++m)
        {
            uint8_t bit = 0;
            // libmodbus returns the number of bits read, so 1 means success; a failed read leaves
            // the former state in place.
            for (int i = 0; i < kInputs; ++i)
                if (modbus_read_input_bits(plain[size_t(m)], i, 1, &bit) == 1)
                    states[size_t(m) * 6 + size_t(i)] = bit;
            for (int i = 0; i < kOutputs; ++i)
                if (modbus_read_bits(plain[size_t(m)], i, 1, &bit) == 1)
                    states[size_t(m) * 6 + kInputs + size_t(i)] = bit;
        }
    };
    // One untimed pass on each side, so first-time work stays out of the samples.
    oursPass();
    plainPass();

    std::vector<double> ours, base;
    for (int r = 0; r < repeats; ++r)
    {
        // The sides alternate, so a change in machine load during the run reaches both.
        ours.push_back(MsPerPass(oursPass));
        base.push_back(MsPerPass(plainPass));
    }
    std::printf("One poll pass over %d modules (%d inputs, %d outputs each), %d passes per repeat\n", modules, kInputs,
                kOutputs, kPassesPerRepeat);
    BenchReport::Compare("bench_externalio.poll_pass", "module workers (CModBus)", ours, "plain libmodbus loop", base,
                         "ms/pass");

    for (modbus_t *ctx : plain)
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    // Order matters here: the workers go first, then the shared memory they were started with, and
    // the servers last, when no client is left.
    workers.clear();
    for (int m = 0; m < modules; ++m)
        env.m_F_n_CloseShmExternalIOInfo(m, true);
    for (const Server &s : servers)
        BenchProc::Stop(s.pid);
    return 0;
}
