#pragma once

// The streaming service as the front door with the real worker in its program folder, a
// www folder and users with passwords.
#include "global/crypto/CWinAES_QX.h"
#include "testkit/RtspServiceFixture.h"
#include "webworker/CHttpRequest.h"

#include <cstdio>

namespace WorkerTest
{
    using namespace RtspTest;

    // Runs a command and gives its standard output.
    inline std::string Run(const std::string &cmd) { return QxTest::ShellOutput(cmd); }

    class Worker : public Service
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(QxTest::InstallStub(m_prog.Path(), "Kiv_HttpProcessProgram", Built("Kiv_HttpProcessProgram")));
            ASSERT_NO_FATAL_FAILURE(Service::SetUp());
            m_www = m_prog.Path() + "/www/";
            std::filesystem::create_directories(m_www);
            std::string index = "<html><body>index";
            for (int i = 0; i < 300; ++i)
                index += " line " + std::to_string(i) + "\n";
            index += "</body></html>\n";
            std::ofstream(m_www + "index.html", std::ios::binary) << index;
            const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                        "<User001 UID=\"op\" PWD=\"" + pw + "\" Privilege=\"1110000000000\" Preview=\"1100\"/>"
                        "<User002 UID=\"gone\" PWD=\"" + pw + "\" Privilege=\"1111111111111\" DisableUser=\"1\"/>",
                        2);
        }

        std::string Url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_http) + path; }
        // curl with the head of the answer (-i) and its own arguments.
        std::string Curl(const std::string &args) const { return WorkerTest::Run("curl -s -i -m 10 " + args); }

        std::string m_www;
    };
}
