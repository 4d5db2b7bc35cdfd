#pragma once

#include <QString>

class CXmlObj;

// The log-on start value "RUZOZE" (an autostart entry on this platform), kept in line with
// AutoStartUI and AutoStartAP of "/root/System".
class CAutoStart
{
public:
    enum emDef_Choice : int
    {
        emVal_None = -1,     // the value is removed
        emVal_Console = 0,   // AutoStartUI = 1
        emVal_Manage = 1,    // AutoStartAP = 1 and AutoStartUI = 0
    };

    static emDef_Choice s_F_n_Choose(CXmlObj *pl_pSystemXml);
    // Writes or removes the value; the written text names the executable in the program
    // folder (vl_sApFolder, with a trailing slash). Returns the choice made.
    static emDef_Choice s_F_n_Apply(CXmlObj *pl_pSystemXml, const QString &vl_sApFolder);

    static constexpr const char16_t *vs_szRunKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char16_t *vs_szValue = u"RUZOZE";
};
