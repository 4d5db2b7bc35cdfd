#pragma once

// The recorder's front door of a temporary instance for the export and backup tests: its
// streaming service with the HTTP worker, a user "viewer" with the Playback right on channels
// 0, 1 and 2, and the record folder the test fills. Stop() and Start() let a test take the
// recorder away and bring it back on the same port.

#include "global/crypto/CWinAES_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ExportTests
{
class FrontDoor
{
public:
    // Sets the instance up over the record folder; false (with a reason) when it failed.
    bool Open(const std::string &disk, std::string &why)
    {
        setenv("QX_PROGRAM_DIR", prog.Path().c_str(), 1);
        QxInstance::Reset();
        if (!QxTest::InstallStub(prog.Path(), "Kiv_HttpProcessProgram", QxTest::BesideTest("Kiv_HttpProcessProgram")))
            return (why = "stub"), false;
        if (shm.m_F_n_Init(true) <= 0)
            return (why = "system block"), false;
        http = QxTest::FreeTcpPort();
        const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s3cret")).toStdString();
        std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
            << "<root><ServerSetup RtspPort=\"" << QxTest::FreeTcpPort() << "\" HttpPort=\"" << http
            << "\"/><User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"\"/><User001 UID=\"viewer\" PWD=\"" << pw
            << "\" Privilege=\"1110000000000\" Preview=\"111\"/></User><RecordPath Count=\"1\" Path0=\"" << disk
            << "\"/></root>";
        return Start(why);
    }

    bool Start(std::string &why)
    {
        QxTest::OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1"};
        opt.stderrFile = logs.Path("front" + std::to_string(++starts) + ".err");
        if (svc.Start(QxTest::BesideTest("Kiv_RtspService"), {}, opt) != 0)
            return (why = svc.Failure()), false;
        if (!QxTest::Await([&] { return QxTest::ListeningOn(http, svc.Pid()); }, 20000))
            return (why = QxTest::ReadFile(opt.stderrFile)), false;
        return true;
    }

    void Stop() { svc.Stop(5000); }

    ~FrontDoor()
    {
        svc.Stop(5000);
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    QxTest::TempInstance inst;
    QxTest::TempDir prog, logs;
    CShmSystem shm;
    QxTest::OutsideProgram svc;
    int http = 0;
    int starts = 0;
};
}
