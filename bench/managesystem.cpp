// A full configuration reload of the system manager (64 devices with fake drivers: release,
// remake and fill 64 device blocks, 101 I/O-module blocks and the stream-request table),
// beside a memset of the same block bytes through mappings held open.
#include "bench/BenchInstance.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "platform/QxInstance.h"
#include "services/managesystem/CDevConfigLoad.h"
#include "testkit/CFakeDriver.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    // An odd number, so that the median is a real middle value: element 7 of the 15 sorted times.
    constexpr int kRepeats = 15;

    double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    struct Stats
    {
        double min, median;
    };

    // Takes a copy, since it sorts. The vector must not be empty, which holds here because each
    // repeat adds one time to both lists.
    Stats Summarise(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return {v.front(), v[v.size() / 2]};
    }

    std::string Config()
    {
        std::string xml = "<root><System/><Device>";
        char buf[256];
        for (int d = 0; d < 64; ++d)
        {
            std::snprintf(buf, sizeof buf,
                          "<D%03d DevType=\"2\" Name=\"Camera %d\" IP=\"10.0.%d.%d\" UID=\"admin\" HttpPort=\"80\" "
                          "MAC=\"00:11:22:33:44:%02X\"><C000 Enable=\"1\" DINum=\"2\" DONum=\"1\" "
                          "CamCapability=\"PTZ\"/></D%03d>",
                          d, d, d / 8, d % 8 + 1, d, d);
            xml += buf;
        }
        return xml + "</Device></root>";
    }
}

int main()
{
    const BenchInstance::Instance inst("bench-managesystem", "qxbench", false);
    if (inst.dir.empty())
        return 1;

    {
        // The block closes the file, and so flushes it, before the first load reads the
        // configuration.
        QFile f(QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/system.xml"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const std::string xml = Config();
        f.write(xml.data(), qint64(xml.size()));
    }

    std::vector<double> ours, base;
    {
        auto env = std::make_unique<CEnvObj>();
        CDevConfigLoad load(env.get(), CFakeDriver::s_F_p_Create);
        // This first load is not timed. It proves that the configuration yields all 64 devices
        // before anything is measured.
        if (load.m_F_n_Load() != 64)
        {
            std::fprintf(stderr, "the load did not make 64 devices\n");
            return 1;
        }
        // The same bytes through mappings of their own, held for the baseline.
        std::vector<std::unique_ptr<CShmDev_QX>> devs;
        // These objects outlive the repeats, so the baseline pays for writing the bytes but never
        // for creating or mapping a block.
        std::vector<std::unique_ptr<CShmExternalIO>> ios;
        for (int d = 0; d < 64; ++d)
        {
            devs.push_back(std::make_unique<CShmDev_QX>());
            devs.back()->m_F_n_Init(d, false);
        }
        for (int m = 0; m < 101; ++m)
        {
            ios.push_back(std::make_unique<CShmExternalIO>());
            ios.back()->m_F_n_Init(m, false);
        }
        CShmDevChIndex idx;
        idx.m_F_n_Init(false);

        for (int r = 0; r < kRepeats; ++r)
        {
            auto t0 = std::chrono::steady_clock::now();
            // The close belongs to the timed reload, together with the load that follows.
            env->m_F_p_GetSystemXML()->m_F_b_Close();
            load.m_F_n_Load();
            ours.push_back(Ms(std::chrono::steady_clock::now() - t0));

            t0 = std::chrono::steady_clock::now();
            // Clears the device blocks, then the I/O blocks and the index, each over its full
            // size. This happens after the reload's time has been taken, and the next repeat loads
            // again.
            for (auto &d : devs)
                std::memset(static_cast<void *>(d->m_F_p_GetData()), 0, CShmDev_QX::vs_nSize);
            for (auto &m : ios)
                std::memset(static_cast<void *>(m->m_F_p_GetData()), 0, CShmExternalIO::vs_nSize);
            std::memset(static_cast<void *>(idx.m_F_p_GetData()), 0, CShmDevChIndex::vs_nSize);
            base.push_back(Ms(std::chrono::steady_clock::now() - t0));
        }
        // The devices are dropped while the loader, the environment and the mappings all still
        // exist. Leaving the block then destroys the loader before the environment it was given.
        for (int d = 0; d < 64; ++d)
            env->m_F_b_SetObjDevice(d, nullptr);
    }

    const Stats o = Summarise(ours), b = Summarise(base);
    std::printf("full reload of 64 devices (%d runs): min %.3f ms, median %.3f ms\n", kRepeats, o.min, o.median);
    std::printf("memset of the same block bytes:       min %.3f ms, median %.3f ms\n", b.min, b.median);
    // The ratio is that of the medians, and the unit is time, so a value above 1 means that the
    // reload takes longer than the memset.
    std::printf("RESULT name=bench_managesystem.reload64 ours=%.3f baseline=%.3f ratio=%.3f unit=ms\n", o.median,
                b.median, o.median / b.median);
    return 0;
}
