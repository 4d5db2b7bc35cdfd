#pragma once

// The worker behind the real front door with its helper program, a record folder and the
// backup settings; "admin" (no password) holds every right.
#include "testkit/WorkerFixture.h"

namespace WorkerTest
{
    class Cgi : public Worker
    {
    protected:
        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(Worker::SetUp());
            ASSERT_TRUE(QxTest::InstallStub(m_prog.Path(), "Kiv_HttpCgiHelper", Built("Kiv_HttpCgiHelper")));
        }

        // The system document with the users of the worker fixture and more elements.
        void System(const std::string &extra)
        {
            const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                        "<User001 UID=\"op\" PWD=\"" + pw + "\" Privilege=\"1110000000000\" Preview=\"1000\"/>", 1, extra);
        }

        std::string Cmd(const std::string &query, const std::string &cred = "-u admin: ")
        {
            return Curl(cred + "'" + Url("/cgi-bin/" + query) + "'");
        }
        static std::string Body(const std::string &a)
        {
            const size_t at = a.find("\r\n\r\n");
            return at == std::string::npos ? std::string() : a.substr(at + 4);
        }
    };
}
