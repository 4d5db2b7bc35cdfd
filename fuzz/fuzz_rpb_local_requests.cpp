// Requests served by the playback library from local record folders: the index file, GOP
// index and image of one channel come from the input, then the requests do. Nothing may
// crash, read past a file or grow without bound.

#include "FuzzKit.h"

#include "browser/remoteplayback/CRPBServer_OCX.h"

#include "record/rpb/CRPBProc.h"
#include "record/rpb/RPBDef.h"

#include <cstring>
#include <string>

namespace
{
constexpr uint64_t kT0 = 20157ULL * 86400000ULL + 12 * 3600000ULL; // 2025-03-10 12:00 UTC

std::string IndexRequest()
{
    std::string r(1, char(RPBDef::emDef_ReqIndex));
    const uint16_t ch = 3;
    r.append(reinterpret_cast<const char *>(&ch), 2);
    const RPBDef::struct_TIME a = RPBDef::s_F_st_PackTime(kT0 - 3600000), b = RPBDef::s_F_st_PackTime(kT0 + 3600000);
    r.append(reinterpret_cast<const char *>(&a), 6);
    r.append(reinterpret_cast<const char *>(&b), 6);
    const uint16_t n = 1, mode = 1;
    r.append(reinterpret_cast<const char *>(&n), 2);
    r.append(reinterpret_cast<const char *>(&mode), 2);
    r.append(2, '\0');
    return r;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    // index file, GOP index, image, then requests (each a part of their own)
    const auto parts = QxFuzz::Parts(data, size, 8);
    const std::string root = QxFuzz::TempDir() + "/rec";
    const std::string ch = root + "/20250310UTC/CH003/";
    QxFuzz::WriteFile(ch + "v_fileindex", parts[0]);
    QxFuzz::WriteFile(ch + "VCH0031741608000000.dat", parts[1]);
    QxFuzz::WriteFile(ch + "VCH0031741608000000.img", parts[2]);

    nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo path;
    path.lstFolders = {QString::fromStdString(root)};
    nsRemotePlayback::CRPBServer_OCX serve(&path);
    CRPBProc ep(INVALID_SOCKET, &serve);
    const std::string index = IndexRequest();
    serve.m_S_Command(ep, reinterpret_cast<const BYTE *>(index.data()), uint32_t(index.size()));
    for (size_t i = 3; i < parts.size(); ++i)
        if (!parts[i].empty())
            serve.m_S_Command(ep, reinterpret_cast<const BYTE *>(parts[i].data()), uint32_t(parts[i].size()));
    return 0;
}
