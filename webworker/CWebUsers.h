#pragma once

// The user table of system.xml as the worker checks it: Basic credentials of an enabled
// user, and the function rights by position in "Privilege" ("admin" holds every right).

#include <QString>

#include <string>

class CXmlObj;

class CWebUsers
{
public:
    // Positions in "Privilege".
    enum emDef_Right
    {
        emDef_Playback = 2,
        emDef_SystemSetting = 6,
        emDef_PTZControl = 9,
        emDef_TwoWayAudio = 10,
        emDef_Preview = 11,
    };

    struct stDef_User
    {
        bool bFound = false;
        int nIndex = -1;
        std::string sName;
        std::string sPrivilege; // 13 characters for "admin"; as stored otherwise
        QString sPreview;       // 64 characters for "admin"
    };

    // The first user of that name below "UserCount" whose decrypted password matches and
    // who is not disabled; bFound false otherwise.
    static stDef_User s_F_o_Check(CXmlObj *pl_pSystem, const std::string &vl_sUser, const std::string &vl_sPass);
    // The same checks through the instance's login guard, which counts failures per user
    // name and per peer address for every program that checks these passwords and delays
    // (or refuses) repeated guesses; the caller's thread waits out the delay.
    static stDef_User s_F_o_Login(CXmlObj *pl_pSystem, const std::string &vl_sUser, const std::string &vl_sPass,
                                  const std::string &vl_sPeer);
    // The user of an Authorization header value (Basic only).
    static stDef_User s_F_o_LoginBasic(CXmlObj *pl_pSystem, const std::string &vl_sAuthorization,
                                       const std::string &vl_sPeer);
    // The IPv4 peer address of a connected socket; empty otherwise.
    static std::string s_F_s_Peer(int vl_nFd);
    // The user of that name, enabled, without a password check (for Digest, whose proof
    // needs the password itself): its decrypted password in pl_sPass.
    static stDef_User s_F_o_Find(CXmlObj *pl_pSystem, const std::string &vl_sUser, std::string &pl_sPass);
    // Fails closed: a missing user, a short or missing grant give no right.
    static bool s_F_b_HasRight(const stDef_User &vl_stUser, int vl_nRight);
    // A user who may look at the recorder: camera preview, playback or system set-up.
    static bool s_F_b_IsViewer(const stDef_User &vl_stUser);
};
