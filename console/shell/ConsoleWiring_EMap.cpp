// The e-map commands of the console program: its library's map window behind "e-Map View",
// its management dialog behind "e-Map Setting", and the viewer's reload after a set-up.
#include "console/setup/CSetupPage_Sheet.h"
#include "console/shell/CWndTopLeft.h"
#include "console/shell/ConsoleDialogs.h"
#include "console/shell/ConsoleWiring.h"
#include "emap/EMapExports.h"

void ConsoleWiring::s_S_RegisterEMap()
{
    ConsoleDialogs::s_S_SetDialog(CWndTopLeft::vs_nCmdEMapView, [](const ConsoleDialogs::stDef_DialogCall &call) {
        gLib_Dlg_S_ShowEMap(call.pParent, call.pSystemXml);
        return 1;
    });
    ConsoleDialogs::s_S_SetDialog(CWndTopLeft::vs_nCmdEMapSetting, [](const ConsoleDialogs::stDef_DialogCall &call) {
        gLib_S_EMap_Setting(call.pParent, call.pSystemXml);
        return 1;
    });
    ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookEMapUpdate, [](int) {
        gLib_S_EMap_Update(false);
        return 0;
    });
    // A language chosen in the set-up relabels the open map viewer.
    CSetupPage_Sheet::vs_fnEMapUpdate = [](bool vl_bTextOnly) { gLib_S_EMap_Update(vl_bTextOnly); };
}
