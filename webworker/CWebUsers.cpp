#include "webworker/CWebUsers.h"

#include "base/net/CHttpAuth.h"
#include "base/net/CLoginGuard.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{
    // Compares without leaving the time to depend on where the texts differ.
    bool SameText(const std::string &a, const std::string &b)
    {
        unsigned char diff = a.size() == b.size() ? 0 : 1;
        for (size_t i = 0; i < b.size(); ++i)
            diff |= static_cast<unsigned char>((i < a.size() ? a[i] : 0) ^ b[i]);
        return diff == 0;
    }
}

CWebUsers::stDef_User CWebUsers::s_F_o_Find(CXmlObj *pl_pSystem, const std::string &vl_sUser, std::string &pl_sPass)
{
    stDef_User out;
    pl_sPass.clear();
    if (!pl_pSystem || vl_sUser.empty())
        return out;
    const long count = pl_pSystem->m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("UserCount"), 0);
    for (long i = 0; i < count && i < 1000; ++i)
    {
        const QString path = QStringLiteral("/root/User/User%1").arg(i, 3, 10, QLatin1Char('0'));
        if (pl_pSystem->m_F_s_GetValue(path, QStringLiteral("UID")).toStdString() != vl_sUser)
            continue;
        // The first entry of a name is the user; a disabled one lets nobody in.
        if (pl_pSystem->m_F_n_GetValueInt(path, QStringLiteral("DisableUser"), 0) != 0)
            return out;
        const QString pwd = pl_pSystem->m_F_s_GetValue(path, QStringLiteral("PWD"));
        pl_sPass = pwd.isEmpty() ? std::string() : CWinAES_QX::s_F_sz_Decrypt(pwd).toStdString();
        out.bFound = true;
        out.nIndex = int(i);
        out.sName = vl_sUser;
        if (vl_sUser == "admin")
        {
            out.sPrivilege = std::string(13, '1');
            out.sPreview = QString(64, QLatin1Char('1'));
        }
        else
        {
            out.sPrivilege = pl_pSystem->m_F_s_GetValue(path, QStringLiteral("Privilege")).toStdString();
            out.sPreview = pl_pSystem->m_F_s_GetValue(path, QStringLiteral("Preview"));
        }
        return out;
    }
    return out;
}

CWebUsers::stDef_User CWebUsers::s_F_o_Check(CXmlObj *pl_pSystem, const std::string &vl_sUser,
                                             const std::string &vl_sPass)
{
    std::string stored;
    stDef_User u = s_F_o_Find(pl_pSystem, vl_sUser, stored);
    if (u.bFound && !SameText(stored, vl_sPass))
        u = stDef_User();
    return u;
}

CWebUsers::stDef_User CWebUsers::s_F_o_Login(CXmlObj *pl_pSystem, const std::string &vl_sUser,
                                             const std::string &vl_sPass, const std::string &vl_sPeer)
{
    stDef_User u;
    CLoginGuard::s_F_r_Instance().m_F_b_Check(vl_sUser, vl_sPeer, [&] {
        u = s_F_o_Check(pl_pSystem, vl_sUser, vl_sPass);
        return u.bFound;
    });
    return u;
}

CWebUsers::stDef_User CWebUsers::s_F_o_LoginBasic(CXmlObj *pl_pSystem, const std::string &vl_sAuthorization,
                                                  const std::string &vl_sPeer)
{
    CHttpAuth::stDef_Credentials cred;
    if (!CHttpAuth::s_F_b_ParseAuthorization(vl_sAuthorization, cred) || cred.nScheme != CHttpAuth::emDef_Basic)
        return stDef_User();
    return s_F_o_Login(pl_pSystem, cred.sUser, cred.sPass, vl_sPeer);
}

std::string CWebUsers::s_F_s_Peer(int vl_nFd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (vl_nFd < 0 || getpeername(vl_nFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || addr.ss_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&addr)->sin_addr, text, sizeof text);
    return text;
}

bool CWebUsers::s_F_b_HasRight(const stDef_User &vl_stUser, int vl_nRight)
{
    return vl_stUser.bFound && vl_nRight >= 0 && size_t(vl_nRight) < vl_stUser.sPrivilege.size() &&
           vl_stUser.sPrivilege[size_t(vl_nRight)] == '1';
}

bool CWebUsers::s_F_b_IsViewer(const stDef_User &vl_stUser)
{
    return s_F_b_HasRight(vl_stUser, emDef_Preview) || s_F_b_HasRight(vl_stUser, emDef_Playback) ||
           s_F_b_HasRight(vl_stUser, emDef_SystemSetting);
}
