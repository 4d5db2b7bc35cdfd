/*
 * Keeps a copy of the camera's address and login for later requests and prepares the HTTP clients
 * with it.
 */
#include "camdrivers/orbx/CMotionActionBase.h"

#include "base/CSFunc.h"
#include "base/net/CHTTP.h"

CMotionActionBase::CMotionActionBase() = default;

CMotionActionBase::~CMotionActionBase() = default;

void CMotionActionBase::m_S_SetConnection(const stDef_CamConnection &vl_stConn)
{
    vm_pConn = std::make_unique<stDef_CamConnection>(vl_stConn);
    const QByteArray ip = vl_stConn.sIP.toLocal8Bit();
    const QByteArray user = vl_stConn.sUser.toLocal8Bit();
    const QByteArray pass = vl_stConn.sPass.toLocal8Bit();
    // A client that does not exist yet is skipped, so the derived class has to create both before
    // this call. A refused login is only logged; the copy in vm_pConn stays.
    for (CHTTP *client : {vm_pStreamHttp.get(), vm_pRequestHttp.get()})
        if (client && !client->m_S_Init(ip.constData(), user.constData(), pass.constData(), vl_stConn.nHttpPort))
            CSFunc::s_S_Debug("CMotionAction: camera address or user name too long for the HTTP client");
}
