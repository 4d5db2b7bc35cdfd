/*
 * Translates between the page's command names, numeric PTZ codes and the texts sent or received on
 * the set-up channel. The functions are static and keep no state, so they can be called in any
 * order. A page command typically passes through s_F_n_PtzCode, s_F_n_PtzValue and s_F_s_DevCmd;
 * s_F_b_FishStep uses the same codes to work out a local view change.
 */
#include "browser/live/CLiveRelay.h"

#include <iterator>

namespace nsLiveOcx
{
    namespace
    {
        struct stDef_PtzCmd
        {
            const char *szCmd;
            int nCode;
        };
        // The code is stored and not taken from the position, since 9 is left out: ptztourgobtn is
        // the tenth entry but has code 10.
        constexpr stDef_PtzCmd vs_ptz[] = {
            {"ptzupleftbtn", 0},        {"ptzupbtn", 1},              {"ptzuprightbtn", 2},
            {"ptzleftbtn", 3},          {"ptzrightbtn", 4},           {"ptzdownleftbtn", 5},
            {"ptzdownbtn", 6},          {"ptzdownrightbtn", 7},       {"ptzhomebtn", 8},
            {"ptztourgobtn", 10},       {"ptztourstopbtn", 11},       {"ptzirisupbtn", 12},
            {"ptzirisdownbtn", 13},     {"ptzirisautobtn", 14},       {"ptzfocusupbtn", 15},
            {"ptzfocusdownbtn", 16},    {"ptzfocusautobtn", 17},      {"ptzzoominbtn", 18},
            {"ptzzoomoutbtn", 19},      {"ptznavigationgobtn", 20},   {"ptznavigationstopbtn", 21},
        };
    }

    int CLiveRelay::s_F_n_PtzCode(const QString &vl_sCmd)
    {
        // The comparison is exact and case-sensitive, so the caller has to pass the name in lower
        // case.
        for (const stDef_PtzCmd &c : vs_ptz)
            if (vl_sCmd == QLatin1String(c.szCmd))
                return c.nCode;
        return -1;
    }

    int CLiveRelay::s_F_n_PtzValue(int vl_nCode, int vl_nParam)
    {
        switch (vl_nCode)
        {
        case 12: case 13: case 15: case 16: return 0;
        case 14: case 17: return 1;
        default: return vl_nParam;
        }
    }

    QString CLiveRelay::s_F_s_DevCmd(int vl_nDev, int vl_nCode, int vl_nValue)
    {
        // Device 3, zoom in (18) and value 5 give "Dev=3,Cmd=18,Value=5".
        return QString::asprintf("Dev=%d,Cmd=%d,Value=%d", vl_nDev, vl_nCode, vl_nValue);
    }

    QString CLiveRelay::s_F_s_Dev(int vl_nDev)
    {
        return QString::asprintf("Dev=%d", vl_nDev);
    }

    QString CLiveRelay::s_F_s_ComboList(const QString &vl_sList)
    {
        QString s = vl_sList;
        s.replace(QLatin1Char('\n'), QLatin1Char(','));
        return s;
    }

    int CLiveRelay::s_F_n_RemovedGroup(const QString &vl_sText)
    {
        if (!vl_sText.contains(QLatin1String("GroupID")))
            return -1;
        // The first colon in the whole text counts, and white space after it is skipped, so
        // "GroupID: 12" gives 12.
        const int colon = vl_sText.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return -1;
        // Decimal digits after the colon, as a plain conversion reads them.
        int i = colon + 1;
        while (i < vl_sText.size() && vl_sText[i].isSpace())
            ++i;
        long long n = 0;
        int digits = 0;
        // Testing the limit at each digit also keeps n from overflowing on a long run of digits:
        // "1000" is refused at its fourth digit.
        for (; i < vl_sText.size() && vl_sText[i] >= QLatin1Char('0') && vl_sText[i] <= QLatin1Char('9'); ++i, ++digits)
            if ((n = n * 10 + (vl_sText[i].unicode() - '0')) > 999)
                return -1; // no "G%03d" element has such a number
        // Without a digit the result is -1 and not 0, because 0 is a valid group number.
        return digits > 0 ? int(n) : -1;
    }

    bool CLiveRelay::s_F_b_FishStep(int vl_nCode, int vl_nSpeed, float &vl_fPan, float &vl_fTilt, float &vl_fZoom)
    {
        // Speed 5 gives a step of 0.05, so up-left is pan -0.05 and tilt 0.05. Zoom ignores the
        // speed and moves by a fixed 0.1.
        const float s = 0.01f * float(vl_nSpeed);
        // All three are cleared first, so each case sets only what it moves and an unknown code
        // returns false with zeros. Home returns true with zeros too, so the caller has to
        // recognise it by its code.
        vl_fPan = vl_fTilt = vl_fZoom = 0.0f;
        switch (vl_nCode)
        {
        case 0: vl_fPan = -s; vl_fTilt = s; return true;   // up-left
        case 1: vl_fTilt = s; return true;                 // up
        case 2: vl_fPan = s; vl_fTilt = s; return true;    // up-right
        case 3: vl_fPan = -s; return true;                 // left
        case 4: vl_fPan = s; return true;                  // right
        case 5: vl_fPan = -s; vl_fTilt = -s; return true;  // down-left
        case 6: vl_fTilt = -s; return true;                // down
        case 7: vl_fPan = s; vl_fTilt = -s; return true;   // down-right
        case 8: return true;                               // home: the default views
        case 18: vl_fZoom = 0.1f; return true;
        case 19: vl_fZoom = -0.1f; return true;
        default: return false;
        }
    }
}
