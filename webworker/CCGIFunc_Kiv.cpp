#include "webworker/CCGIFunc_Kiv.h"

#include "base/CSFunc.h"
#include "webworker/CWebContext.h"
#include "webworker/CWebUsers.h"
#include "webworker/cgi/CCgiAdvHtml.h"
#include "webworker/cgi/CCgiBackup.h"
#include "webworker/cgi/CCgiEventRecord.h"
#include "webworker/cgi/CCgiReceiveImg.h"

#include <cstring>

const char *const CCGIFunc_Kiv::vs_szNames[vs_nCount] = {
    "CMS",     "camerastatus", "GetStatus",         "GetCapability", "logininfo", "param",        "ptz",
    "SystemStatus", "SyncSetting", "transmit",     "GetObject",     "ReceiveImgFromWeb", "AdvHtml",
    "output",  "Backup",       "GetStatusOEM",      "CHT",           "syscmd",    "eventrecord", "httpnotifyevent",
    "aidetect", "Debug",
};

namespace
{
    enum
    {
        kCMS = 0, kLoginInfo = 4, kPtz = 6, kSyncSetting = 8, kTransmit = 9, kGetObject = 10,
        kReceiveImg = 11, kAdvHtml = 12, kBackup = 14, kGetStatusOEM = 15, kSyscmd = 17, kEventRecord = 18, kHttpNotify = 19, kAiDetect = 20, kDebug = 21,
    };

    const char *const kVersion = "7,0,0,4229";
}

int CCGIFunc_Kiv::m_F_n_Lookup(const char *pl_szName)
{
    if (!pl_szName)
        return 2;
    for (int i = 0; i < vs_nCount; ++i)
        if (std::strcmp(pl_szName, vs_szNames[i]) == 0)
        {
            vm_nIndex = i;
            return 0;
        }
    return 1;
}

bool CCGIFunc_Kiv::s_F_b_Open(int vl_nIndex)
{
    return vl_nIndex == kGetObject || vl_nIndex == kLoginInfo || vl_nIndex == kHttpNotify;
}

int CCGIFunc_Kiv::s_F_n_RequiredRight(int vl_nIndex, const std::string &vl_sQuery, bool vl_bHasQuery)
{
    switch (vl_nIndex)
    {
    case kPtz:
        return CWebUsers::emDef_PTZControl;
    case kTransmit:
        return CWebUsers::emDef_TwoWayAudio;
    case kSyncSetting: // hands out the whole configuration
    case kReceiveImg:  // writes into the web folder
    case kSyscmd:
    case kDebug:
        return CWebUsers::emDef_SystemSetting;
    case kBackup:
    {
        if (!vl_bHasQuery)
            return -1;
        const std::string action = CHttpRequest::s_F_s_QueryValue(vl_sQuery, "action");
        for (const char *a : {"CheckBackupFile", "GetRecordXmlInfo", "GetBackupFile", "GetBackupFileSize"})
            if (action == a)
                return CWebUsers::emDef_Playback;
        for (const char *a : {"DeleteBackupFile", "ConverToAvi", "StopConverAVI", "ExportSetting", "ImportSetting"})
            if (action == a)
                return CWebUsers::emDef_SystemSetting;
        return -1;
    }
    default:
        return -1;
    }
}

int CCGIFunc_Kiv::m_F_n_Run(const char *pl_szName)
{
    if (!pl_szName)
        return 2;
    if (m_F_n_Lookup(pl_szName) != 0)
        return 1;
    if (vm_nIndex < 0 || vm_nIndex >= vs_nCount || !vm_pCtx)
        return 2;
    if (!s_F_b_Open(vm_nIndex))
    {
        std::string auth;
        CWebUsers::stDef_User user;
        if (CHttpRequest::s_F_b_Header(vm_pCtx->stHead, "Authorization", auth))
            user = CWebUsers::s_F_o_CheckBasic(vm_pCtx->pSystem, auth);
        if (!user.bFound)
        {
            vm_pCtx->m_F_b_Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"QX\"\r\n"
                                "Content-Length: 0\r\nContent-Type: text/html\r\n\r\n");
            return 2;
        }
        const int right = s_F_n_RequiredRight(vm_nIndex, vm_pCtx->sQuery, vm_pCtx->bHasQuery);
        if (right >= 0 && !CWebUsers::s_F_b_HasRight(user, right))
        {
            vm_pCtx->m_F_b_Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n");
            return 2;
        }
        vm_pCtx->sPreview = user.sPreview;
    }
    const int r = m_F_n_Handler();
    return r == vs_nDone ? 0 : r == vs_nNothing ? 2 : 4;
}

int CCGIFunc_Kiv::m_F_n_Handler()
{
    switch (vm_nIndex)
    {
    case kGetStatusOEM:
        return m_F_n_GetStatusOEM();
    case kLoginInfo:
        return m_F_n_LoginInfo();
    case kReceiveImg:
    {
        const std::string text = CCgiReceiveImg::s_F_s_Receive(*vm_pCtx);
        vm_pCtx->m_F_b_TextAnswer(text.empty() ? "Fail!" : text, "text");
        return vs_nDone;
    }
    case kAdvHtml:
        return CCgiAdvHtml::s_F_n_RunAdvHtml(*vm_pCtx);
    case kBackup:
        return CCgiBackup::s_F_n_Run(*vm_pCtx);
    case kEventRecord:
        return CCgiEventRecord::s_F_n_Run(*vm_pCtx);
    case kAiDetect:
        return CCgiAdvHtml::s_F_n_RunAiDetect(*vm_pCtx);
    default:
        // Handlers not built in: nothing is answered.
        return vs_nNothing;
    }
}

int CCGIFunc_Kiv::m_F_n_GetStatusOEM()
{
    if (!vm_pCtx->bHasQuery)
        return vs_nNothing;
    CSFunc::s_S_Debug("%s", vm_pCtx->sQuery.c_str());
    const std::string type = CHttpRequest::s_F_s_QueryValue(vm_pCtx->sQuery, "type");
    if (type == "getstatus" || type == "systemlogkeepday")
        return vs_nNothing; // status texts come with the system status commands
    const std::string body = type == "version" ? std::string(kVersion) : type;
    return vm_pCtx->m_F_b_TextAnswer(body) ? vs_nDone : vs_nNothing;
}

int CCGIFunc_Kiv::m_F_n_LoginInfo()
{
    std::string auth;
    CWebUsers::stDef_User user;
    if (CHttpRequest::s_F_b_Header(vm_pCtx->stHead, "Authorization", auth))
        user = CWebUsers::s_F_o_CheckBasic(vm_pCtx->pSystem, auth);
    if (!user.bFound)
        return vm_pCtx->m_F_b_XmlAnswer("NULL") ? vs_nDone : vs_nNothing;
    // The user's record belongs to the login commands; until then a user is not answered.
    return vs_nNothing;
}
