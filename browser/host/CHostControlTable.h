#pragma once

#include <QString>

#include <array>
#include <vector>

// The controls this host provides, each with its ProgID, class id and version, and the
// comparison of a page's wanted version against them.
class CHostControlTable
{
public:
    using Version = std::array<int, 4>;

    struct stDef_Control
    {
        QString sName;    // the control's name, as the notice bar shows it
        QString sProgID;  // as a page's <object> names it
        QString sClassID; // without braces, upper case
        Version version;
    };

    // The host's own controls.
    static const std::vector<stDef_Control> &s_F_v_Controls();
    // The entry for a class id ("{...}", "clsid:..." or bare, any case) or a ProgID; null
    // when the host has no such control.
    static const stDef_Control *s_F_p_Find(const QString &vl_sClassOrProgID);
    // A class id as the table keeps it: braces and a "clsid:" prefix dropped, upper case.
    static QString s_F_s_NormalClassID(const QString &vl_sText);

    // "a,b,c,d" as four numbers; missing or unreadable places are 0, a number ends at its
    // first non-digit; values beyond 16 bits are clamped, as a version resource holds them.
    static Version s_F_ver_Parse(const QString &vl_sText);
    static QString s_F_s_Text(const Version &vl_ver);
    // True when the installed version is at least the wanted one, compared from the most
    // significant place down.
    static bool s_F_b_Current(const Version &vl_installed, const Version &vl_wanted);
};
