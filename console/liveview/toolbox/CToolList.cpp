/*
 * Keeps the fixed table of tools and turns stored placement texts into the ordered list of tools
 * for a tab. Captions come from the language strings with the table's English text as fallback.
 * The functions are static and keep no state between calls, so they can be called in any order.
 */
#include "console/liveview/toolbox/CToolList.h"

#include "global/env/CEnvObj.h"

namespace
{
    const CToolList::stDef_ToolDef kTools[CToolList::vs_nTools] = {
        {"DivisionGroup", "Division_Group", "Division Group", 1, 300, 300, "21"},
        {"PTZControl", "PTZControl", "PTZ Control", 0, 300, 475, "20"},
        {"DigitalInput", "DI", "Digital Input", 0, 300, 300, "10"},
        {"DigitalOutput", "DO", "Digital Output", 0, 300, 300, "11"},
    };
}

const CToolList::stDef_ToolDef &CToolList::s_F_st_Tool(int vl_nTool)
{
    // An index outside 0..3 gives entry 0, so callers get a valid reference without checking the
    // index first.
    return kTools[vl_nTool >= 0 && vl_nTool < vs_nTools ? vl_nTool : 0];
}

QString CToolList::s_F_s_Key(int vl_nTool)
{
    return QString::fromLatin1(s_F_st_Tool(vl_nTool).vm_szKey);
}

QString CToolList::s_F_s_Default(int vl_nTool)
{
    return QString::fromLatin1(s_F_st_Tool(vl_nTool).vm_szDefault);
}

int CToolList::s_F_n_CharValue(QChar vl_c)
{
    return vl_c >= QLatin1Char('0') && vl_c <= QLatin1Char('9') ? vl_c.unicode() - '0' : 0;
}

int CToolList::s_F_n_Tab(const QString &vl_sPlacement)
{
    return vl_sPlacement.isEmpty() ? 0 : s_F_n_CharValue(vl_sPlacement.front());
}

int CToolList::s_F_n_Order(const QString &vl_sPlacement)
{
    // Front and back are the same character in a one-character placement: "2" reads as tab 2,
    // order 2.
    return vl_sPlacement.isEmpty() ? 0 : s_F_n_CharValue(vl_sPlacement.back());
}

std::vector<int> CToolList::s_F_v_Tools(const stDef_Placements &vl_placements, int vl_nTab)
{
    std::vector<int> tools;
    // The order digit is the outer loop, so it sorts first and table order breaks ties. The
    // defaults "21", "20", "10", "11" give tools 1, 0 for tab 2 and 2, 3 for tab 1.
    for (int order = 0; order < vs_nOrders; ++order)
        for (int i = 0; i < vs_nTools; ++i)
            if (s_F_n_Order(vl_placements[size_t(i)]) == order && s_F_n_Tab(vl_placements[size_t(i)]) == vl_nTab)
                tools.push_back(i);
    return tools;
}

QString CToolList::s_F_s_Placement(int vl_nTab, int vl_nOrder)
{
    return QString::asprintf("%d%d", vl_nTab, vl_nOrder);
}

QString CToolList::s_F_s_Text(CEnvObj *pl_pEnv, const QString &vl_sKey, const QString &vl_sDefault)
{
    if (!pl_pEnv)
        return vl_sDefault;
    QString sText;
    pl_pEnv->m_F_n_LoadString(vl_sKey, sText, vl_sDefault);
    // A string that loads as empty counts as missing too.
    return sText.isEmpty() ? vl_sDefault : sText;
}

QString CToolList::s_F_s_Caption(CEnvObj *pl_pEnv, int vl_nTool)
{
    const stDef_ToolDef &def = s_F_st_Tool(vl_nTool);
    return s_F_s_Text(pl_pEnv, QString::fromLatin1(def.vm_szCaptionKey), QString::fromLatin1(def.vm_szCaptionDefault));
}

QString CToolList::s_F_s_SkinFile(CEnvObj *pl_pEnv, const QString &vl_sFile)
{
    return (pl_pEnv ? pl_pEnv->m_F_s_GetApFolder() : QString()) + QStringLiteral("skin/") + vl_sFile;
}
