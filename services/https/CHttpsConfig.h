#pragma once

#include "services/https/stDef_HttpsConfig.h"

#include <string>

class CXmlObj;

// Building the configuration snapshot and the user checks made against it.
class CHttpsConfig
{
public:
    // Positions in a user's "Privilege" text.
    enum emDef_Right
    {
        emDef_Playback = 2,
        emDef_SystemSetting = 6,
        emDef_PTZControl = 9,
        emDef_TwoWayAudio = 10,
        emDef_RemoteLogin = 12, // the right to use this web interface
    };

    // Rebuilds pl_stConfig (all but the program folder) from the system document; the
    // result is "/root/ServerSetup" HttpsPort (443 when missing, 0 when not a number).
    static int s_F_n_Load(CXmlObj &vl_objXml, const std::string &vl_sConfigFolder, stDef_HttpsConfig &pl_stConfig);

    // True when the user entry is enabled and holds the right: "admin" holds every right,
    // anyone else needs "1" at that position (a short or missing text grants nothing).
    static bool s_F_b_HasRight(const Json::Value &vl_jUser, int vl_nRight);
    // The first user (member order) of that UID; null when none.
    static const Json::Value *s_F_p_FindUser(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUid);
    // The first user (member order) whose UID and password match and who may use the web
    // interface; null when none.
    static const Json::Value *s_F_p_Login(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUid,
                                          const std::string &vl_sPwd);
    // The user's "Preview" mask with "admin" seeing every camera.
    static std::string s_F_s_Preview(const Json::Value &vl_jUser);
    // True when the user (by UID) holds the right and may reach device vl_nDev ("1" at that
    // position of its "Preview"; a missing or short text refuses).
    static bool s_F_b_MayControl(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUid, int vl_nRight,
                                 int vl_nDev);
    // The device number of a member name ("C012" -> 12); -1 when it ends in no number.
    static int s_F_n_DeviceId(const std::string &vl_sMember);
    // The camera entry of a device number ("C%03d"); null when none.
    static const Json::Value *s_F_p_Camera(const stDef_HttpsConfig &vl_stConfig, int vl_nDev);
};
