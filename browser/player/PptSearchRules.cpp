/*
 * Turns the recorder's disk answer into a list, and a page's input into either a filled result or
 * the verdict that stops OK. The checks run in a fixed order, path or disk first, then the
 * cameras, and the first that fails decides; the times are worked out last. The work is done on a
 * copy, so the caller's result stays as it was unless the verdict is emVal_Ok. Nothing is kept
 * between calls: the caller asks the storage question and calls again with the answer.
 */
#include "browser/player/PptSearchRules.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"

#include <utility>

namespace nsPlayerOcx
{
    namespace PptSearchRules
    {
        QStringList s_F_l_Disks(const QByteArray &vl_answer)
        {
            QStringList disks;
            CXmlObj doc;
            if (vl_answer.isEmpty() || !doc.m_F_b_LoadXML(QString::fromUtf8(vl_answer)))
                return disks;
            // A missing number is skipped, not taken as the end: Path000 and Path002 alone give
            // two disks.
            for (int i = 0; i < 10; ++i)
            {
                const QString v = doc.m_F_s_GetValue(QStringLiteral("/XML/root/SavePath"), QString::asprintf("Path%03d", i));
                if (!v.isEmpty())
                    disks << v;
            }
            return disks;
        }

        namespace
        {
            uint64_t ToUtc(SYSTEMTIME vl_st, const TIME_ZONE_INFORMATION *pl_pZone)
            {
                SYSTEMTIME utc{};
                CSFunc::s_S_LocalTimeToSystemTime(pl_pZone, &vl_st, &utc, false);
                uint64_t ms = 0;
                CSFunc::s_S_ChangeTimeType(utc, ms);
                return ms;
            }
        }

        emDef_Verdict s_F_e_Result(const stDef_PageInput &vl_in, const TIME_ZONE_INFORMATION *pl_pZone,
                                   bool vl_bDiskConfirmed, stDef_SheetResult &vl_out)
        {
            // Starts from the caller's values, so nCamera, and sDiskPath when no local disk is
            // chosen, can keep what they held before.
            stDef_SheetResult r = vl_out;
            r.sSavePath.clear();
            if (!vl_in.bLocalDisk)
            {
                if (vl_in.bPathVisible)
                {
                    r.sSavePath = vl_in.sPath;
                    if (r.sSavePath.isEmpty())
                        return emVal_NoPath;
                }
            }
            else
            {
                if (vl_in.sDisk.isEmpty())
                    return emVal_NoDisk;
                if (!vl_bDiskConfirmed)
                    return emVal_AskDisk;
                r.sDiskPath = vl_in.sDisk;
            }
            std::fill(std::begin(r.byCameras), std::end(r.byCameras), uint8_t(0));
            int count = 0;
            // Numbers outside 0..63 are dropped and a repeated one counts once: 3, 3, 70 gives a
            // count of 1.
            for (int cam : vl_in.vChecked)
                if (cam >= 0 && cam < 64 && !r.byCameras[cam])
                {
                    r.byCameras[cam] = 1;
                    ++count;
                }
            if (count == 0)
                return emVal_NoCamera;
            if (vl_in.nMode == 0 && count > vs_nMaxPlayCams)
                return emVal_OverMax;
            if (vl_in.bCamBoxVisible && vl_in.nCamBoxCamera < 0)
                return emVal_NoCamera;

            SYSTEMTIME start = vl_in.stStart, end = vl_in.stEnd;
            // The Normal page works in whole minutes: 10:05 to 10:20 becomes 10:05:00.000 to
            // 10:20:59.999 once the 999 ms below are added.
            if (vl_in.bNormalPage)
            {
                start.wSecond = 0;
                end.wSecond = 59;
            }
            start.wMilliseconds = 0;
            end.wMilliseconds = 0;
            r.nStart = ToUtc(start, pl_pZone);
            r.nEnd = ToUtc(end, pl_pZone);
            // Swapped before the 999 ms are added, so that they extend the later time.
            if (r.nStart > r.nEnd)
                std::swap(r.nStart, r.nEnd);
            r.nEnd += 999;
            if (vl_in.bCamBoxVisible || !vl_in.bNormalPage)
                r.nCamera = vl_in.nCamBoxCamera;
            r.bOption = vl_in.bOption;
            vl_out = r;
            return emVal_Ok;
        }
    }
}
