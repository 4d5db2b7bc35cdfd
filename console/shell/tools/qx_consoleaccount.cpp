// Sets the console's first-run account at installation: the password comes on standard
// input (one line), never on the command line. With --autologin the instance's system.xml
// also logs that account in automatically (AutoLogin 1, AutoUserID, AutoPassword).
//
//   qx_consoleaccount [--user NAME] [--autologin] < password
#include "base/xml/CXmlObj.h"
#include "console/shell/CConsoleAccount.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString user;
    bool autoLogin = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc)
            user = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--autologin") == 0)
            autoLogin = true;
        else
        {
            std::fprintf(stderr, "usage: qx_consoleaccount [--user NAME] [--autologin] < password\n");
            return 2;
        }
    }
    std::string line;
    std::getline(std::cin, line);
    const QString password = QString::fromUtf8(line.c_str());
    line.assign(line.size(), '\0');
    if (password.isEmpty())
    {
        std::fprintf(stderr, "qx_consoleaccount: no password on standard input\n");
        return 2;
    }
    if (const int rc = CConsoleAccount::s_F_n_SetFirstRun(user, password); rc != 0)
    {
        std::fprintf(stderr, "qx_consoleaccount: the account could not be stored (error %d)\n", rc);
        return 1;
    }
    if (autoLogin)
    {
        CEnvObj &env = CAppEnv::vs_objEnv;
        CXmlObj *doc = env.m_F_p_GetSystemXML();
        const QString sys = QStringLiteral("/root/System");
        doc->m_F_b_SetValue(sys, QStringLiteral("AutoLogin"), 1L);
        doc->m_F_b_SetValue(sys, QStringLiteral("AutoUserID"), CConsoleAccount::s_F_s_FirstRunUser());
        doc->m_F_b_SetValue(sys, QStringLiteral("AutoPassword"), CWinAES_QX::s_F_sz_Encrypt(password));
        if (!doc->m_F_b_Save(env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml")))
        {
            std::fprintf(stderr, "qx_consoleaccount: system.xml could not be saved\n");
            return 1;
        }
    }
    return 0;
}
