/*
 * Connects the command handlers to the one process-wide environment and holds their parsing and
 * formatting rules. The block lookups ask the environment not to create anything and pass back
 * null when there is nothing to read, so callers test the pointer first. Video rings are handled
 * differently: each is opened for a single status read and closed on return.
 */
#include "webworker/cgi/CgiCommon.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>

namespace CgiCommon
{
    CEnvObj *s_F_p_Env() { return &CAppEnv::vs_objEnv; }

    CXmlObj *s_F_p_System(const CWebContext *pl_pCtx)
    {
        return pl_pCtx && pl_pCtx->pSystem ? pl_pCtx->pSystem : s_F_p_Env()->m_F_p_GetSystemXML();
    }

    // The text "Error" reads as 0 in s_F_n_Atoi, so a caller that must tell it from a real zero
    // needs the exact-zero rule of s_F_n_Ranged.
    std::string s_F_s_Query(const CWebContext *pl_pCtx, const char *pl_szKey)
    {
        if (!pl_pCtx || !pl_pCtx->bHasQuery)
            return "Error";
        return CHttpRequest::s_F_s_QueryValue(pl_pCtx->sQuery, pl_szKey);
    }

    long long s_F_n_Atoi(const std::string &vl_sText)
    {
        size_t i = 0;
        // The cast matters because isspace and isdigit are undefined for negative char values,
        // which bytes above 127 can be.
        while (i < vl_sText.size() && std::isspace(static_cast<unsigned char>(vl_sText[i])))
            ++i;
        bool neg = false;
        if (i < vl_sText.size() && (vl_sText[i] == '+' || vl_sText[i] == '-'))
            neg = vl_sText[i++] == '-';
        long long v = 0;
        for (; i < vl_sText.size() && std::isdigit(static_cast<unsigned char>(vl_sText[i])); ++i)
        {
            // Below this limit v * 10 + 9 still fits, so the test comes before the multiplication.
            // Negating LLONG_MAX fits as well.
            if (v > (LLONG_MAX - 9) / 10)
            {
                v = LLONG_MAX;
                break;
            }
            v = v * 10 + (vl_sText[i] - '0');
        }
        return neg ? -v : v;
    }

    // With the range 0 to 63, "12x" gives 12 and "64" gives -1. "abc" and "00" both read as 0, so
    // they pass without vl_bExactZero and give -1 with it. The range should not include -1, which
    // could not be told from a failure.
    int s_F_n_Ranged(const std::string &vl_sText, int vl_nLo, int vl_nHi, bool vl_bExactZero)
    {
        const long long v = s_F_n_Atoi(vl_sText);
        if (v < vl_nLo || v > vl_nHi)
            return -1;
        if (v == 0 && vl_bExactZero && vl_sText != "0")
            return -1;
        return int(v);
    }

    stDef_SystemInfo *s_F_p_SystemBlock()
    {
        CShmSystem *shm = s_F_p_Env()->m_F_p_GetShmSystem(false);
        return shm ? shm->m_F_p_GetData() : nullptr;
    }

    nsBase::stDef_DeviceInfo *s_F_p_DeviceBlock(int vl_nDev)
    {
        // The index is checked before it reaches the environment, so callers may pass an unchecked
        // number and get null.
        if (vl_nDev < 0 || vl_nDev >= CEnvObj::vs_nDevSlots)
            return nullptr;
        CShmDev_QX *shm = s_F_p_Env()->m_F_p_GetShmDevInfo(vl_nDev, false);
        return shm ? shm->m_F_p_GetData() : nullptr;
    }

    void s_S_CloseDevice(int vl_nDev) { s_F_p_Env()->m_F_n_CloseShmDevInfo(vl_nDev, true); }

    nsBase::stDef_ExternalIOInfo *s_F_p_IOBlock(int vl_nModule)
    {
        if (vl_nModule < 0 || vl_nModule >= CEnvObj::vs_nIOModules)
            return nullptr;
        CShmExternalIO *shm = s_F_p_Env()->m_F_p_GetShmExternalIOInfo(vl_nModule, false);
        return shm ? shm->m_F_p_GetData() : nullptr;
    }

    int s_F_n_RingStatus(int vl_nDev, int vl_nStream)
    {
        if (vl_nDev < 0 || vl_nDev >= CEnvObj::vs_nDevSlots || vl_nStream < 0 || vl_nStream > 1)
            return -1;
        // The ring is a local object, so the status is copied into an int before it goes out of
        // scope. The -1 for a missing ring never equals the 2 that s_F_b_Streaming looks for.
        CShmEncVideo_QX ring(vl_nDev, 0, vl_nStream, false);
        const auto *info = ring.m_F_n_IsOpen() ? ring.m_F_p_GetData() : nullptr;
        return info ? int(info->nStatus.Load()) : -1;
    }

    std::string s_F_s_GB(uint64_t vl_nMB)
    {
        char buf[64];
        // 1536 MB prints as 1.50.
        snprintf(buf, sizeof buf, "%.2f", double(float(double(vl_nMB) * (1.0 / 1024))));
        return buf;
    }

    std::string s_F_s_Narrow(const QString &vl_sText) { return vl_sText.toUtf8().toStdString(); }

    QString s_F_s_Wide(const char16_t *pl_szText, size_t vl_nMax)
    {
        size_t n = 0;
        // The size is tested before the character, so a field filled to its end without a zero is
        // not read past.
        while (n < vl_nMax && pl_szText[n])
            ++n;
        return QString::fromUtf16(pl_szText, qsizetype(n));
    }

    std::string s_F_s_RecordState(int vl_nDev)
    {
        const nsBase::stDef_DeviceInfo *dev = s_F_p_DeviceBlock(vl_nDev);
        if (!dev)
            return "X0";
        static const char kMode[] = "NRMDE";
        const BYTE mode = dev->byRecordType;
        // Modes 1 to 4 pick R, M, D and E; any other value gives N. Mode 2 while recording returns
        // "M1".
        std::string out(1, mode >= 1 && mode <= 4 ? kMode[mode] : 'N');
        out += dev->byRecordNow ? '1' : '0';
        return out;
    }

    std::string s_F_s_Enable(CXmlObj *pl_pSystem, int vl_nDev)
    {
        if (!pl_pSystem)
            return "0";
        const QString path = QString::asprintf("/root/Device/D%03d/C%03d", vl_nDev, 0);
        return s_F_s_Narrow(pl_pSystem->m_F_s_GetValue(path, QStringLiteral("Enable"), QStringLiteral("0")));
    }

    std::string s_F_s_Envelope(const char *pl_szId, CXmlObj &vl_doc, bool vl_bBlanks)
    {
        return CWebContext::s_F_s_Envelope(pl_szId, s_F_s_Narrow(vl_doc.m_F_s_GetXML()), vl_bBlanks);
    }

    std::string s_F_s_TimeLine()
    {
        // One clock reading feeds both the date text and the seconds, so they cannot disagree. The
        // line has no line end; the caller adds it.
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        char when[32];
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        return std::string("Local.Status.Time=") + when + "," + std::to_string((long long)now);
    }
}
