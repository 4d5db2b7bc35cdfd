// The recorder's side of the local-serve benchmark, in a program of its own (it loads the
// recorder's libraries, which the playback library's process must not).
//   rpb_bench_recorder write <root> <seconds>   an hour (or the given seconds) at 4 Mbit/s
//   rpb_bench_recorder serve <root> <port file>  serves one client with the recorder's handlers

#include "bench/remoteplayback/BenchServe.h"

#include "record/rpb/CRPBServer_QX.h"
#include "testkit/RecTestWriter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "write") == 0)
    {
        // 25 fps: an 80 KB key frame and 24 frames of 17.5 KB per second.
        constexpr uint64_t kStart = 20157ULL * 86400000ULL + 3600000ULL;
        std::vector<BYTE> key(80000, 0x11), frame(17500, 0x22);
        RecTestWriter w(root, 0, 0, "H264");
        const int frames = std::atoi(argv[3]) * 25;
        for (int i = 0; i < frames; ++i)
        {
            const bool k = i % 25 == 0;
            w.WriteFrame(kStart + uint64_t(i) * 40, k, k ? key.data() : frame.data(), k ? 80000u : 17500u);
        }
        return w.CloseFile() ? 0 : 1;
    }
    const QStringList paths{root};
    CRPBServer_QX serve(&paths);
    serve.m_S_SetPermission(QString(64, QLatin1Char('1')));
    return LocalServeBench::ServeOne(argv[3], serve);
}
