#pragma once

// A set-up processor in this process over a socket pair, in a temporary instance with its
// own environment, system block and system.xml.
#include "base/net/CStdSocket.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"
#include "webworker/websetup/CRequestProcWS.h"
#include "webworker/websetup/CSetupMsg.h"
#include "webworker/websetup/CWsFrame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace WsTest
{
    // A client frame: masked with a fixed key.
    inline std::string ClientFrame(int opcode, const std::string &payload, bool mask = true, bool fin = true)
    {
        std::string f = CWsFrame::s_F_s_Build(uint8_t((fin ? 0x80 : 0) | opcode), payload);
        if (!mask)
            return f;
        const size_t head = f.size() - payload.size();
        f[1] = char(uint8_t(f[1]) | 0x80);
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        std::string out = f.substr(0, head) + std::string(key, 4);
        for (size_t i = 0; i < payload.size(); ++i)
            out.push_back(char(payload[i] ^ key[i % 4]));
        return out;
    }

    inline std::string Msg(int code, const QString &text)
    {
        return ClientFrame(2, CSetupMsg::s_F_s_Build(code, text));
    }

    struct Reply
    {
        int nFirst = 0;
        std::string sPayload;
    };

    // The server frames of an output, in order.
    inline std::vector<Reply> Frames(const std::string &out)
    {
        std::vector<Reply> r;
        size_t at = 0;
        while (at < out.size())
        {
            CWsFrame::stDef_Frame f;
            const auto *p = reinterpret_cast<const uint8_t *>(out.data()) + at;
            if (CWsFrame::s_F_n_Parse(p, out.size() - at, 1u << 30, f) != CWsFrame::emVal_Complete)
            {
                r.push_back({-1, out.substr(at)});
                break;
            }
            r.push_back({int(p[0]), CWsFrame::s_F_s_Payload(p, f)});
            at += f.nTotal;
        }
        return r;
    }

    using QxTest::ReadFile;

    class Proc : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            m_env = std::make_unique<CEnvObj>();
            m_shm = m_env->m_F_p_GetShmSystem(true);
            ASSERT_NE(m_shm, nullptr);
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_sv), 0);
            m_sock.m_S_SetConnectedSocket(SOCKET(m_sv[0]));
        }

        void TearDown() override
        {
            m_proc.reset();
            m_env.reset();
            m_sock.m_S_SetConnectedSocket(INVALID_SOCKET);
            close(m_sv[0]);
            close(m_sv[1]);
            QxInstance::Reset();
        }

        std::string SystemFile() const { return QxInstance::ConfigDir() + "/system.xml"; }
        void WriteSystem(const std::string &inner)
        {
            std::ofstream(SystemFile(), std::ios::trunc) << "<root>" << inner << "</root>";
        }

        void Make(CRequestProcWS::stDef_Options opt = {})
        {
            if (!opt.fnCreateDriver)
                opt.fnCreateDriver = [](int) -> CDevice * { return nullptr; };
            opt.nConsoleWaitMs = 2000;
            if (!opt.stUser.bFound)
                opt.stUser = Admin();
            m_proc = std::make_unique<CRequestProcWS>(&m_sock, m_env.get(), "dGhlIHNhbXBsZSBub25jZQ==", opt);
        }

        // A user holding every right, as "admin" does.
        static CWebUsers::stDef_User Admin() { return User(std::string(13, '1')); }
        static CWebUsers::stDef_User User(const std::string &privilege)
        {
            CWebUsers::stDef_User u;
            u.bFound = true;
            u.sName = "u";
            u.sPrivilege = privilege;
            return u;
        }

        // One set-up message: the reply message of its frame.
        std::string Ask(int code, const QString &text)
        {
            const std::vector<Reply> r = Frames(m_proc->m_F_s_Feed(Msg(code, text).data(), Msg(code, text).size()));
            return r.size() == 1 && r[0].nFirst == 0x82 ? r[0].sPayload : std::string("<no single reply>");
        }
        // The reply text of a reply message; "<echo>" or "<error>" for those forms.
        std::string AskText(int code, const QString &text)
        {
            const std::string m = Ask(code, text);
            if (m == CSetupMsg::s_F_s_Build(code, text))
                return "<echo>";
            if (m == CSetupMsg::s_F_s_Error())
                return "<error>";
            int32_t c = 0;
            QString t;
            if (!CSetupMsg::s_F_b_Parse(m, c, t) || c != code)
                return "<bad reply>";
            return t.toStdString();
        }
        CXmlObj *Doc() { return m_env->m_F_p_GetSystemXML(); }
        std::string Attr(const char *path, const char *attr, const char *def = "<none>")
        {
            return Doc()->m_F_s_GetValue(QString::fromUtf8(path), QString::fromUtf8(attr), QString::fromUtf8(def)).toStdString();
        }

        QxTest::TempInstance m_inst;
        std::unique_ptr<CEnvObj> m_env;
        CShmSystem *m_shm = nullptr;
        int m_sv[2] = {-1, -1};
        CStdSocket m_sock{2};
        std::unique_ptr<CRequestProcWS> m_proc;
    };
}
