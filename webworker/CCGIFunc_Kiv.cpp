/*
 * Runs one CGI command by name for a web request. m_F_n_Run looks the name up in a fixed table,
 * checks the caller's Basic credentials and right unless the command is open, then calls the
 * matching handler with the request's shared CWebContext. The lookup leaves its position in
 * vm_nIndex, which the open check, the right rule and the handler switch all depend on, so it has
 * to come first. A refused caller gets its 401 or 403 here, and the handler is not entered.
 */
#include "webworker/CCGIFunc_Kiv.h"

#include "base/CSFunc.h"
#include "webworker/CWebContext.h"
#include "webworker/CWebUsers.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CCgiAdvHtml.h"
#include "webworker/cgi/CCgiBackup.h"
#include "webworker/cgi/CCgiEventRecord.h"
#include "webworker/cgi/CCgiReceiveImg.h"

#include <cstdlib>
#include <cstring>

// The position in this table is the command's identity: "ptz" stands at 6 because kPtz is 6. A new
// command needs the same position here and in the enum, and vs_nCount raised with them; a count
// larger than the list would leave null entries that strcmp cannot take.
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
        kCMS = 0, kCameraStatus = 1, kGetStatus = 2, kGetCapability = 3, kLoginInfo = 4, kParam = 5, kPtz = 6,
        kSystemStatus = 7, kSyncSetting = 8, kTransmit = 9, kGetObject = 10, kReceiveImg = 11, kAdvHtml = 12,
        kOutput = 13, kBackup = 14, kGetStatusOEM = 15, kCHT = 16, kSyscmd = 17, kEventRecord = 18,
        kHttpNotify = 19, kAiDetect = 20, kDebug = 21,
    };
}

// Compares with exact case, so "PTZ" is not found. On a miss vm_nIndex keeps its earlier value, so
// the index counts only after a return of 0.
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

// For these commands m_F_n_Run skips the right check along with the login, and does not set
// sPreview in the context.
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
    case kTransmit: // the relay speaks through the camera; the format query is open to users
    {
        // CHttpWorker::m_S_Route sets this variable before the command runs. When it is unset the
        // stricter branch applies and the two-way audio right is needed.
        const char *method = getenv("HTTP_REQUESTMETHODS");
        return method && std::strcmp(method, "GET") == 0 ? -1 : int(CWebUsers::emDef_TwoWayAudio);
    }
    case kSyncSetting: // the configuration without stored passwords, which the controls read
        return vs_nViewerRight;
    case kSystemStatus: // the switches; the status document is open to users
        return vl_bHasQuery ? int(CWebUsers::emDef_SystemSetting) : -1;
    case kCMS:    // camera connection settings
    case kOutput:
    case kReceiveImg:  // writes into the web folder
    case kSyscmd:
    case kDebug:
        return CWebUsers::emDef_SystemSetting;
    case kBackup:
    {
        if (!vl_bHasQuery)
            return -1;
        // A query without the key yields "Error", which is in neither list, so it falls through to
        // -1, as an unlisted action does.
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

// The user test comes first, so even a needed right of -1 still demands a found user. The viewer
// test must stand before the last line: vs_nViewerRight is -2 and would otherwise pass there as
// "no right needed".
bool CCGIFunc_Kiv::s_F_b_Grants(const CWebUsers::stDef_User &vl_stUser, int vl_nRight)
{
    if (!vl_stUser.bFound)
        return false;
    if (vl_nRight == vs_nViewerRight)
        return CWebUsers::s_F_b_IsViewer(vl_stUser);
    return vl_nRight < 0 || CWebUsers::s_F_b_HasRight(vl_stUser, vl_nRight);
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
            user = CWebUsers::s_F_o_LoginBasic(vm_pCtx->pSystem, auth, vm_pCtx->sPeer);
        // One test covers both a missing Authorization header and a failed login, since the user
        // starts as not found.
        if (!user.bFound)
        {
            vm_pCtx->m_F_b_Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"QX\"\r\n"
                                "Content-Length: 0\r\nContent-Type: text/html\r\n\r\n");
            return 2;
        }
        const int right = s_F_n_RequiredRight(vm_nIndex, vm_pCtx->sQuery, vm_pCtx->bHasQuery);
        if (!s_F_b_Grants(user, right))
        {
            vm_pCtx->m_F_b_Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n");
            return 2;
        }
        vm_pCtx->sPreview = user.sPreview;
    }
    const int r = m_F_n_Handler();
    // Maps the handler's result to the caller's codes: 5 becomes 0, 0 becomes 2, and other values
    // become 4. The refusals above also return 2, although an answer was sent.
    return r == vs_nDone ? 0 : r == vs_nNothing ? 2 : 4;
}

int CCGIFunc_Kiv::m_F_n_Handler()
{
    CWebContext *ctx = vm_pCtx;
    switch (vm_nIndex)
    {
    case kCMS: return g_F_n_Cgi_CMS(ctx);
    case kCameraStatus: return g_F_n_Cgi_CameraStatus(ctx);
    case kGetStatus: return g_F_n_Cgi_GetStatus(ctx);
    case kGetCapability: return g_F_n_Cgi_GetCapability(ctx);
    case kLoginInfo: return g_F_n_Cgi_LoginInfo(ctx);
    case kParam: return g_F_n_Cgi_Param(ctx);
    case kPtz: return g_F_n_Cgi_Ptz(ctx);
    case kSystemStatus: return g_F_n_Cgi_SystemStatus(ctx);
    case kSyncSetting: return g_F_n_Cgi_SyncSetting(ctx);
    case kTransmit: return g_F_n_Cgi_Transmit(ctx);
    case kGetObject: return g_F_n_Cgi_GetObject(ctx);
    case kOutput: return g_F_n_Cgi_Output(ctx);
    case kGetStatusOEM: return g_F_n_Cgi_GetStatusOEM(ctx);
    case kCHT: return g_F_n_Cgi_CHT(ctx);
    case kSyscmd: return g_F_n_Cgi_Syscmd(ctx);
    case kHttpNotify: return g_F_n_Cgi_HttpNotify(ctx);
    case kDebug: return g_F_n_Cgi_Debug(ctx);
    case kReceiveImg:
    {
        const std::string text = CCgiReceiveImg::s_F_s_Receive(*vm_pCtx);
        // A failed receive is reported in the text alone: the handler still returns vs_nDone, so
        // m_F_n_Run gives 0.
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
