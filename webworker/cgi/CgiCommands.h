#pragma once

// The handlers of the CGI commands. Each returns the handler result of the dispatcher:
// 5 completed, 0 nothing done (no answer), anything else failed.

struct CWebContext;

int g_F_n_Cgi_CMS(CWebContext *pl_pCtx);
int g_F_n_Cgi_CameraStatus(CWebContext *pl_pCtx);
int g_F_n_Cgi_GetStatus(CWebContext *pl_pCtx);
int g_F_n_Cgi_GetCapability(CWebContext *pl_pCtx);
int g_F_n_Cgi_LoginInfo(CWebContext *pl_pCtx);
int g_F_n_Cgi_Param(CWebContext *pl_pCtx);
int g_F_n_Cgi_Ptz(CWebContext *pl_pCtx);
int g_F_n_Cgi_SystemStatus(CWebContext *pl_pCtx);
int g_F_n_Cgi_SyncSetting(CWebContext *pl_pCtx);
int g_F_n_Cgi_Transmit(CWebContext *pl_pCtx);
int g_F_n_Cgi_GetObject(CWebContext *pl_pCtx);
int g_F_n_Cgi_Output(CWebContext *pl_pCtx);
int g_F_n_Cgi_GetStatusOEM(CWebContext *pl_pCtx);
int g_F_n_Cgi_CHT(CWebContext *pl_pCtx);
int g_F_n_Cgi_Syscmd(CWebContext *pl_pCtx);
int g_F_n_Cgi_HttpNotify(CWebContext *pl_pCtx);
int g_F_n_Cgi_Debug(CWebContext *pl_pCtx);
