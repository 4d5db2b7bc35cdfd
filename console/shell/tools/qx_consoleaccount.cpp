// Sets the console's first-run account at installation: the password comes on standard
// input (one line), never on the command line. With --autologin the instance's system.xml
// also logs that account in automatically (AutoLogin 1, AutoUserID, AutoPassword). With
// --web the account is also a user of the table in system.xml (/root/User) with every
// right and the same password, so the web side (player, browser pages) takes it too.
//
//   qx_consoleaccount [--user NAME] [--autologin] [--web] < password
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
    bool web = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc)
            user = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--autologin") == 0)
            autoLogin = true;
        else if (std::strcmp(argv[i], "--web") == 0)
            web = true;
        else
        {
            std::fprintf(stderr, "usage: qx_consoleaccount [--user NAME] [--autologin] [--web] < password\n");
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
    if (autoLogin || web)
    {
        CEnvObj &env = CAppEnv::vs_objEnv;
        CXmlObj *doc = env.m_F_p_GetSystemXML();
        const QString name = CConsoleAccount::s_F_s_FirstRunUser();
        const QString cipher = CWinAES_QX::s_F_sz_Encrypt(password);
        if (autoLogin)
        {
            const QString sys = QStringLiteral("/root/System");
            doc->m_F_b_SetValue(sys, QStringLiteral("AutoLogin"), 1L);
            doc->m_F_b_SetValue(sys, QStringLiteral("AutoUserID"), name);
            doc->m_F_b_SetValue(sys, QStringLiteral("AutoPassword"), cipher);
        }
        if (web)
        {
            // The entry of that name, or a new one at the end of the table.
            const int count = CConsoleAccount::s_F_n_UserCount(doc);
            int at = count;
            for (int i = 0; i < count && at == count; ++i)
                if (doc->m_F_s_GetValue(CConsoleAccount::s_F_s_EntryPath(i), QStringLiteral("UID")) == name)
                    at = i;
            const QString path = CConsoleAccount::s_F_s_EntryPath(at);
            doc->m_F_b_SetValue(path, QStringLiteral("UID"), name);
            doc->m_F_b_SetValue(path, QStringLiteral("PWD"), cipher);
            doc->m_F_b_SetValue(path, QStringLiteral("Privilege"),
                                QString(CConsoleAccount::vs_nPrivilegeLen, QLatin1Char('1')));
            doc->m_F_b_SetValue(path, QStringLiteral("Preview"), QString(CConsoleAccount::vs_nPreviewLen, QLatin1Char('1')));
            doc->m_F_b_SetValue(path, QStringLiteral("DisableUser"), 0L);
            if (at == count)
                doc->m_F_b_SetValue(QStringLiteral("/root/User"), QStringLiteral("UserCount"), long(count + 1));
        }
        if (!doc->m_F_b_Save(env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml")))
        {
            std::fprintf(stderr, "qx_consoleaccount: system.xml could not be saved\n");
            return 1;
        }
    }
    return 0;
}
