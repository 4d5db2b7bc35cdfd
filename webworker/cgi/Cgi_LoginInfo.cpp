// logininfo: the rights of the requesting user, or "NULL". No answer carries the password.
#include "base/xml/CXmlObj.h"
#include "webworker/CWebUsers.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

using namespace CgiCommon;

// Finds the user behind the Authorization header and writes the name and rights as attributes of
// the root element. A request whose user is not found gets the plain text "NULL" in place of a
// document.
int g_F_n_Cgi_LoginInfo(CWebContext *pl_pCtx)
{
    std::string auth;
    CWebUsers::stDef_User user;
    if (CHttpRequest::s_F_b_Header(pl_pCtx->stHead, "Authorization", auth))
        user = CWebUsers::s_F_o_LoginBasic(s_F_p_System(pl_pCtx), auth, pl_pCtx->sPeer);
    if (!user.bFound)
        return pl_pCtx->m_F_b_XmlAnswer("NULL") ? vs_nDone : vs_nNothing;
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    const QString root = QStringLiteral("/root");
    const QString privilege = QString::fromStdString(user.sPrivilege);
    doc.m_F_b_SetValue(root, QStringLiteral("User_ID"), QString::fromStdString(user.sName));
    doc.m_F_b_SetValue(root, QStringLiteral("User_Password"), QString());
    doc.m_F_b_SetValue(root, QStringLiteral("User_Privilege"), privilege);
    doc.m_F_b_SetValue(root, QStringLiteral("Preview_Privilege"), user.sPreview);
    // The third privilege digit switches playback as a whole, and the cameras are then those of
    // the preview right: "001" gives sPreview, while "110" or the too short "00" gives 64 zeros.
    // The length is tested first so that index 2 exists.
    doc.m_F_b_SetValue(root, QStringLiteral("Playback_Privilege"),
                       privilege.size() > 2 && privilege[2] == QLatin1Char('1') ? user.sPreview : QString(64, QLatin1Char('0')));
    doc.m_F_b_SetValue(root, QStringLiteral("DeviceFunc"), QStringLiteral("1,1,0,0,0,1,1,1,1,1,1,1,1,1,1,0,1,1,1,1,0,"));
    return pl_pCtx->m_F_b_XmlAnswer(s_F_s_Envelope("LoginInfo", doc, false)) ? vs_nDone : vs_nNothing;
}
