/*
 * Turns the recorder's status text into figures and flags, and turns the disk figures into a
 * coloured line of text. Parsing works key by key: small helpers cut out one value or a
 * comma-separated list, and the results go either into the shared stDef_LiveStatus or into the
 * environment's device blocks. An absent key leaves the earlier figure in place, so a partial text
 * still updates what it carries. The text builder touches none of this shared state; its caller
 * passes the figures in.
 */
#include "browser/live/CLiveStatus.h"

#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"

#include <QList>

#include <cstdlib>

namespace nsLiveOcx
{
    namespace
    {
        // The value after the key's last occurrence, up to the carriage return (or the end).
        bool LastValue(const QByteArray &vl_text, const char *pl_szKey, QByteArray &vl_value)
        {
            const int at = vl_text.lastIndexOf(pl_szKey);
            if (at < 0)
                return false;
            const int from = at + int(qstrlen(pl_szKey));
            int end = vl_text.indexOf('\r', from);
            // Tried only when no carriage return follows the key at all, so text with bare
            // newlines still ends the value at its line.
            if (end < 0)
                end = vl_text.indexOf('\n', from);
            vl_value = vl_text.mid(from, end < 0 ? -1 : end - from);
            return true;
        }

        // The value after the key up to the group that ends with ",\r" (the line's end).
        bool LastGroups(const QByteArray &vl_text, const char *pl_szKey, QList<QByteArray> &vl_groups)
        {
            QByteArray v;
            if (!LastValue(vl_text, pl_szKey, v))
                return false;
            // Drops one closing comma, because split would otherwise add an empty last group:
            // "10000,01000," gives two groups, not three.
            if (v.endsWith(','))
                v.chop(1);
            vl_groups = v.split(',');
            return true;
        }

        float Number(const QByteArray &vl_s)
        {
            // strtod stops at the first character that cannot belong to the number, so "2048 Kbps"
            // gives 2048, and text that does not start with a number gives 0.
            return float(std::strtod(vl_s.trimmed().constData(), nullptr));
        }

        void ApplyBits(const QByteArray &vl_group, BYTE *pl_bytes, int vl_nMax)
        {
            // Position i in the group sets byte i. A character other than 0 or 1 leaves its byte
            // as it was, and a short group leaves the bytes past its end.
            for (int i = 0; i < vl_group.size() && i < vl_nMax; ++i)
                if (vl_group[i] == '0' || vl_group[i] == '1')
                    nsOcx::s_S_Store(pl_bytes[i], BYTE(vl_group[i] == '1'));
        }

        void ApplyModules(const QList<QByteArray> &vl_groups, std::atomic<int> (*pl_st)[stDef_LiveStatus::vs_nModuleIO])
        {
            for (int m = 0; m < vl_groups.size() && m < stDef_LiveStatus::vs_nModules; ++m)
                for (int i = 0; i < vl_groups[m].size() && i < stDef_LiveStatus::vs_nModuleIO; ++i)
                    if (vl_groups[m][i] == '0' || vl_groups[m][i] == '1')
                        pl_st[m][i] = vl_groups[m][i] == '1' ? 1 : 0;
        }
    }

    void CLiveStatus::s_S_Parse(const QByteArray &vl_text, stDef_LiveStatus &vl_st, CEnvObj *pl_pEnv)
    {
        QByteArray v;
        if (LastValue(vl_text, "Local.Status.DiskSize=", v))
        {
            // With "120.50GB / 500.00GB" gb is 6 and slash is 9. The free part is the first 6
            // characters; the total starts at 11 and runs 6 characters to the second GB at 17.
            const int gb = v.indexOf("GB /");
            const int slash = v.indexOf("/ ");
            if (gb > 0 && slash > 0)
            {
                const int gb2 = v.indexOf("GB", slash);
                vl_st.fFree = Number(v.left(gb));
                vl_st.fTotal = Number(v.mid(slash + 2, gb2 < 0 ? -1 : gb2 - slash - 2));
            }
        }
        if (LastValue(vl_text, "Local.Status.FreeSize=", v))
        {
            const int gb = v.indexOf("GB");
            if (gb > 0)
                vl_st.fReserve = Number(v.left(gb));
        }
        if (LastValue(vl_text, "Local.Status.Monitor=", v) && v.size() >= 2)
        {
            // Unlike in the input and output groups, anything but 1 clears the flag here.
            vl_st.bySchedule = v[0] == '1' ? 1 : 0;
            vl_st.byAlarm = v[1] == '1' ? 1 : 0;
        }
        if (LastValue(vl_text, "Local.Status.TotalBitrate=", v))
            vl_st.nBitrate = int(Number(v));

        QList<QByteArray> groups;
        for (int pass = 0; pass < 2; ++pass)
        {
            // A missing key must skip the pass: groups would still hold the inputs when the
            // outputs are absent.
            if (!pl_pEnv || !LastGroups(vl_text, pass == 0 ? "Camera.Status.DI=" : "Camera.Status.DO=", groups))
                continue;
            for (int k = 0; k < groups.size() && k < CEnvObj::vs_nDevices; ++k)
                if (nsBase::stDef_DeviceInfo *dev = pl_pEnv->m_F_p_GetShmDevInfo(k))
                    ApplyBits(groups[k], dev->chInfo[0].byEvent + (pass == 0 ? nsBase::QX_EV_DI0 : nsBase::QX_EV_DO0), 5);
        }
        if (pl_pEnv && LastValue(vl_text, "Camera.Status.RecordState=", v))
        {
            // Two characters belong to each device, so device 3 reads characters 6 and 7, and an
            // odd last character is ignored. A digit sets byRecordNow and a letter byRecordType:
            // "1M" stores 1 and 2.
            for (int k = 0; k < v.size() / 2 && k < CEnvObj::vs_nDevices; ++k)
            {
                nsBase::stDef_DeviceInfo *dev = pl_pEnv->m_F_p_GetShmDevInfo(k);
                if (!dev)
                    continue;
                for (int c = 2 * k; c < 2 * k + 2; ++c)
                {
                    switch (v[c])
                    {
                    case '0': nsOcx::s_S_Store(dev->byRecordNow, BYTE(0)); break;
                    case '1': nsOcx::s_S_Store(dev->byRecordNow, BYTE(1)); break;
                    case 'R': nsOcx::s_S_Store(dev->byRecordType, BYTE(1)); break;
                    case 'M': nsOcx::s_S_Store(dev->byRecordType, BYTE(2)); break;
                    case 'D': nsOcx::s_S_Store(dev->byRecordType, BYTE(3)); break;
                    case 'E': nsOcx::s_S_Store(dev->byRecordType, BYTE(4)); break;
                    default: break;
                    }
                }
            }
        }
        if (LastGroups(vl_text, "ExternalIO.Status.DI=", groups))
            ApplyModules(groups, vl_st.nModuleDI);
        if (LastGroups(vl_text, "ExternalIO.Status.DO=", groups))
            ApplyModules(groups, vl_st.nModuleDO);
    }

    // Tries free space first, then the reserve figure, then a zero total, each with its own
    // colour. With 0 free, 0 reserve and 500 total no case applies: the result is false and both
    // output strings stay untouched.
    bool CLiveStatus::s_F_b_FreeSpaceText(const QString &vl_sLabel, float vl_fFree, float vl_fReserve, float vl_fTotal,
                                          QString &vl_sText, QString &vl_sColour)
    {
        if (vl_fFree > 0)
        {
            vl_sText = QString::asprintf("%s : %.2f GB", vl_sLabel.toUtf8().constData(), double(vl_fFree));
            vl_sColour = QStringLiteral("#00FF00");
            return true;
        }
        if (vl_fFree == 0 && vl_fReserve > 0)
        {
            vl_sText = QString::asprintf("%s : %.2f GB", vl_sLabel.toUtf8().constData(), double(vl_fReserve));
            vl_sColour = QStringLiteral("#FFFF00");
            return true;
        }
        if (vl_fTotal == 0)
        {
            vl_sText = vl_sLabel + QStringLiteral(" : N/A");
            vl_sColour = QStringLiteral("#FF0000");
            return true;
        }
        return false;
    }
}
