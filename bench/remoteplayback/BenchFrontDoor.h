#pragma once

// The recorder's front door for the playback benchmarks: the streaming service with the HTTP
// worker beside it, in the benchmark's instance, over one record folder, with the user
// "viewer" (password "s3cret") holding the given rights on the first cameras.

#include "bench/BenchProc.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace BenchFrontDoor
{
    // Starts it with its HTTP port in http; the system block lives in shm, which must outlive
    // the service. -1 when it did not start (said on stdout).
    inline pid_t Start(CShmSystem &shm, const std::string &dir, const std::string &disk, int cameras,
                       const char *privilege, int &http)
    {
        std::error_code ec;
        std::filesystem::copy_file(BenchProc::BinDir() + "/Kiv_HttpProcessProgram", dir + "/Kiv_HttpProcessProgram", ec);
        if (ec || shm.m_F_n_Init(true) <= 0)
        {
            std::printf("the instance could not be made\n");
            return -1;
        }
        http = BenchProc::FreePort();
        const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s3cret")).toStdString();
        std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
            << "<root><ServerSetup RtspPort=\"" << BenchProc::FreePort() << "\" HttpPort=\"" << http
            << "\"/><User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"\"/><User001 UID=\"viewer\" PWD=\"" << pw
            << "\" Privilege=\"" << privilege << "\" Preview=\"" << std::string(size_t(cameras), '1')
            << "\"/></User><RecordPath Count=\"1\" Path0=\"" << disk << "\"/></root>";
        const pid_t svc = BenchProc::Start({BenchProc::BinDir() + "/Kiv_RtspService"},
                                           {{}, BenchProc::Null(), BenchProc::File(dir + "/front.err")});
        if (svc < 0 || !BenchProc::AwaitPort(http))
        {
            std::printf("the front door did not start\n");
            if (svc > 0)
                BenchProc::Stop(svc);
            return -1;
        }
        return svc;
    }
}
