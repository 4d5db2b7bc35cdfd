// The stub mail service: serves the mail pipe and answers the liveness query, unless the
// file "stubsmtp.mute" exists in the instance's runtime folder (then it stays silent, like
// a hung mail service). The close command ends it. Every start appends a line to the stub
// start log as the stub service program does, under its own executable name.
#include "base/CSFunc.h"
#include "base/pipe/CPipeServer.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "platform/QxInstance.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::atomic<bool> g_bClose{false};

    bool Muted()
    {
        struct stat st;
        return stat(QxInstance::RuntimePath("stubsmtp.mute").c_str(), &st) == 0;
    }

    class CStubSmtpServer : public CPipeServer
    {
    public:
        CStubSmtpServer() : CPipeServer(CPreDef_QX::vs_sPipeNameSMTP.toString(), 4096, 1024) {}
        ~CStubSmtpServer() override { m_F_n_Stop(); }

    protected:
        void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe) override
        {
            const int cmd = CPipeClient_SMTP::s_F_n_ParseCmd(pl_pData, vl_nLen);
            if (cmd == CPipeClient_SMTP::vs_nCmdClose)
                g_bClose = true;
            if (cmd != CPipeClient_SMTP::vs_nCmdPing || Muted())
                return;
            static const unsigned char answer[8] = {0x04, 0xF0, 0x08, 0x00, 0x00, 0x03, 0x00, 0x00};
            m_S_Send(answer, sizeof answer, vl_hPipe);
        }
    };

    void LogStart(const char *pl_szArgv0)
    {
        QString name = QString::fromLocal8Bit(pl_szArgv0);
        name = name.mid(name.lastIndexOf(u'/') + 1);
        const QByteArray line = name.toUtf8() + '\t' + QByteArray::number(qint64(getpid())) + '\t' +
                                QByteArray::number(qulonglong(CSFunc::s_F_n_GetCurTm())) + '\n';
        QFile f(QString::fromStdString(QxInstance::RuntimePath("stubservice.log")));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            f.write(line);
    }
}

int main(int argc, char **argv)
{
    LogStart(argc > 0 ? argv[0] : "");
    CStubSmtpServer server;
    if (!server.m_F_n_Start())
        return 1;
    while (!g_bClose)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
