#pragma once

// Helpers the CGI command handlers share: the environment, query values, the blocks and
// rings read without creating them, number and text forms of the answers.

#include "webworker/CWebContext.h"

#include <QString>

#include <cstdint>
#include <string>

class CEnvObj;
class CXmlObj;
struct stDef_SystemInfo;
namespace nsBase
{
    struct stDef_DeviceInfo;
    struct stDef_ExternalIOInfo;
}

namespace CgiCommon
{
    // Handler results of the dispatcher.
    inline constexpr int vs_nDone = 5;
    inline constexpr int vs_nNothing = 0;

    CEnvObj *s_F_p_Env();
    // The request's system document (the environment's when the context has none).
    CXmlObj *s_F_p_System(const CWebContext *pl_pCtx);

    // The query value rule on the context's query ("Error" without one).
    std::string s_F_s_Query(const CWebContext *pl_pCtx, const char *pl_szKey);
    // atoi: leading blanks and sign, digits up to the first other character; 0 for none.
    // Saturates instead of overflowing.
    long long s_F_n_Atoi(const std::string &vl_sText);
    // A number in lo..hi, or -1 when the text reads outside it. "0" counts only when the
    // text is exactly "0" (with vl_bExactZero).
    int s_F_n_Ranged(const std::string &vl_sText, int vl_nLo, int vl_nHi, bool vl_bExactZero);

    // Blocks opened without creating them; null when absent or out of range. The
    // environment keeps the mapping; s_S_CloseDevice releases it.
    stDef_SystemInfo *s_F_p_SystemBlock();
    nsBase::stDef_DeviceInfo *s_F_p_DeviceBlock(int vl_nDev);
    void s_S_CloseDevice(int vl_nDev);
    nsBase::stDef_ExternalIOInfo *s_F_p_IOBlock(int vl_nModule);

    // Status word of the channel-0 video ring of a device and stream (0 main, 1 sub), or -1
    // when the ring does not exist. The ring is closed again at once.
    int s_F_n_RingStatus(int vl_nDev, int vl_nStream);
    inline bool s_F_b_Streaming(int vl_nDev, int vl_nStream) { return s_F_n_RingStatus(vl_nDev, vl_nStream) == 2; }

    // "%.2f" of MB / 1024 rounded to single precision.
    std::string s_F_s_GB(uint64_t vl_nMB);
    // Narrow text of the answers (UTF-8 here).
    std::string s_F_s_Narrow(const QString &vl_sText);
    // A UTF-16 text of a block field, up to its first zero or its size.
    QString s_F_s_Wide(const char16_t *pl_szText, size_t vl_nMax);

    // The record-state characters of a device: mode letter and active flag, "X0" without block.
    std::string s_F_s_RecordState(int vl_nDev);
    // The Enable value of device n's channel 0 (default "0").
    std::string s_F_s_Enable(CXmlObj *pl_pSystem, int vl_nDev);

    // The document in the XML envelope, as UTF-8.
    std::string s_F_s_Envelope(const char *pl_szId, CXmlObj &vl_doc, bool vl_bBlanks);

    // The current local time as "Local.Status.Time=%Y-%m-%d %H:%M:%S,<seconds>".
    std::string s_F_s_TimeLine();
}
