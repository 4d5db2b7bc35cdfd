// The playback library's side of the local-serve benchmark.
//   rpb_bench_local <root> <port file>

#include "bench/remoteplayback/BenchServe.h"

#include "browser/remoteplayback/CRPBServer_OCX.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo path;
    path.lstFolders = {QString::fromLocal8Bit(argv[1])};
    nsRemotePlayback::CRPBServer_OCX serve(&path);
    return LocalServeBench::ServeOne(argv[2], serve);
}
