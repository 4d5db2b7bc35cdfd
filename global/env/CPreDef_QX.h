/*
 * Holds fixed name tables as compile-time string views, so reading them needs no set-up and copies
 * no text. The arrays are looked up by position, which makes the order of their entries part of
 * their meaning.
 */
#pragma once

#include "global/env/CPreDef_Base.h"

#include <QStringView>

// Names of pipes, alarm events, division layouts and connection-status pictures.
class CPreDef_QX : public CPreDef_Base
{
public:
    // With the escapes resolved the text starts with \\.\pipe\, the Windows form for a named pipe
    // on the local machine.
    static constexpr QStringView vs_sPipeNameSystem = u"\\\\.\\pipe\\QX_SystemLog";
    static constexpr QStringView vs_sPipeNameEvent = u"\\\\.\\pipe\\QX_EventLog";
    static constexpr QStringView vs_sPipeNameSMTP = u"\\\\.\\pipe\\QX_SMTP";

    static constexpr QStringView s_sAlarmEvent[20] = {
        u"Motion",          u"DI 0",       u"DI 1",        u"DI 2",
        u"DI 3",            u"HDD Error",  u"Disconnect",  u"Schedule Trigger",
        u"PIR",             u"Tamper",     u"Audio Detection", u"S.M.A.R.T",
        u"IVS",             u"Face Detection", u"Object Detection", u"Cross Line",
        u"External DI",     u"Extened Field", u"Snapshot", u"Http notify Event",
    };

    // Runs parallel to s_nDivWndCountArray of the base class: index 4 is "Division 16" here and 16
    // cells there, so both must change together.
    static constexpr QStringView s_sDivisionName[9] = {
        u"Division 1",  u"Division 4",  u"Division 6",  u"Division 9",  u"Division 16",
        u"Division 25", u"Division 32", u"Division 49", u"Division 64",
    };

    // Pictures of the installation's "skin" folder by a cell's connection status; 2 has none.
    static constexpr QStringView s_sConnectStatImgFileName[8] = {
        u"no_init.png",    u"connecting.png",  u"",
        u"preview_error.png", u"disconnecting.png", u"lost_connect.png",
        u"connect_fail.png", u"authorize_fail.png",
    };
};
