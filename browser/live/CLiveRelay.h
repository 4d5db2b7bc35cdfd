#pragma once

#include <QString>

// The live control's rules for the page's commands and the set-up channel's answers that
// need no window: the PTZ code table, the device command text, the combo lists, the removed
// group and the local dewarping steps of a fisheye camera.
namespace nsLiveOcx
{
    class CLiveRelay
    {
    public:
        // Set-up channel codes.
        enum emDef_Code : int
        {
            emVal_AddGroup = 0,
            emVal_RemoveGroup = 1,
            emVal_ToolList = 4,
            emVal_Ptz = 47,
            emVal_TourList = 48,
            emVal_PresetList = 49,
            emVal_SystemXml = 50,
            emVal_ExternalIOXml = 51,
            emVal_Message = -1,
        };
        static constexpr int vs_nPresetCode = 23;

        // The PTZ code of a page command (lower case), -1 for any other command.
        static int s_F_n_PtzCode(const QString &vl_sCmd);
        // The value a PTZ command sends: iris and focus steps 0, their auto 1, else nParam.
        static int s_F_n_PtzValue(int vl_nCode, int vl_nParam);
        // "Dev=%d,Cmd=%d,Value=%d"
        static QString s_F_s_DevCmd(int vl_nDev, int vl_nCode, int vl_nValue);
        // "Dev=%d"
        static QString s_F_s_Dev(int vl_nDev);
        // A list of one entry per line as a combo text: every "\n" becomes ",".
        static QString s_F_s_ComboList(const QString &vl_sList);
        // The group a removal names ("GroupID:<n>"), -1 when the text names none.
        static int s_F_n_RemovedGroup(const QString &vl_sText);
        // Local dewarping of a fisheye camera: true for the direction, home and zoom codes,
        // with the pan, tilt and zoom steps for speed s (home: all 0).
        static bool s_F_b_FishStep(int vl_nCode, int vl_nSpeed, float &vl_fPan, float &vl_fTilt, float &vl_fZoom);
    };
}
