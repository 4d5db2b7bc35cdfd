// The e-map commands of the console program: its library's map window behind "e-Map View".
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
}
