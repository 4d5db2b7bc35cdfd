#pragma once

#include <QString>

class CEnvObj;

#include <array>
#include <vector>

// The tool list of the tool box: which tab shows each of the four tools, and in which order.
// "/root/ToolBox/ToolList" of system.xml holds one two-character value per tool: the tab
// ("0" none, "1" primary, "2" secondary) and the order within it ("0".."3").
class CToolList
{
public:
    static constexpr int vs_nTools = 4;
    static constexpr int vs_nOrders = 4;
    // Entries in their fixed order.
    enum emDef_Tool
    {
        emVal_DivisionGroup = 0,
        emVal_PTZ = 1,
        emVal_DI = 2,
        emVal_DO = 3
    };

    struct stDef_ToolDef
    {
        const char *vm_szKey;            // attribute of the tool list
        const char *vm_szCaptionKey;     // language key of the caption
        const char *vm_szCaptionDefault; // English caption
        int vm_nSetupBtn;                // 1 shows the set-up button in the pane's caption
        int vm_nWidth;                   // initial pane size
        int vm_nHeight;
        const char *vm_szDefault;        // default placement
    };

    using stDef_Placements = std::array<QString, vs_nTools>;

    static const stDef_ToolDef &s_F_st_Tool(int vl_nTool);
    static QString s_F_s_Path() { return QStringLiteral("/root/ToolBox/ToolList"); }
    static QString s_F_s_Key(int vl_nTool);
    static QString s_F_s_Default(int vl_nTool);

    // The number value of one character: its digit, 0 for anything else.
    static int s_F_n_CharValue(QChar vl_c);
    // Tab (first character) and order (last character); 0 for an empty placement.
    static int s_F_n_Tab(const QString &vl_sPlacement);
    static int s_F_n_Order(const QString &vl_sPlacement);
    // The tools whose tab digit is vl_nTab, in display order: ascending order digit 0..3,
    // equal digits in entry order. Order digits above 3 show nowhere.
    static std::vector<int> s_F_v_Tools(const stDef_Placements &vl_placements, int vl_nTab);
    // The language text of a key; the default when there is none.
    static QString s_F_s_Text(CEnvObj *pl_pEnv, const QString &vl_sKey, const QString &vl_sDefault);
    static QString s_F_s_Caption(CEnvObj *pl_pEnv, int vl_nTool);
    // A picture of the program folder's "skin" folder.
    static QString s_F_s_SkinFile(CEnvObj *pl_pEnv, const QString &vl_sFile);
    // "%d%d" of a list and a row.
    static QString s_F_s_Placement(int vl_nTab, int vl_nOrder);
};
