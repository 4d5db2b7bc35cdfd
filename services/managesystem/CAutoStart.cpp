/*
 * Turns two switches of the system document into one log-on start entry. The choice is worked out
 * first, without side effects, and then applied: either the entry is removed, or it is written
 * anew with the quoted path of the chosen program. A missing document counts as no choice, so
 * applying it removes the entry too.
 */
#include "services/managesystem/CAutoStart.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/QxPreDef.h"
#include "platform/QxProcess.h"

CAutoStart::emDef_Choice CAutoStart::s_F_n_Choose(CXmlObj *pl_pSystemXml)
{
    if (!pl_pSystemXml)
        return emVal_None;
    const QString sys = QStringLiteral("/root/System");
    const LONG ui = pl_pSystemXml->m_F_n_GetValueInt(sys, QStringLiteral("AutoStartUI"), 0);
    const LONG ap = pl_pSystemXml->m_F_n_GetValueInt(sys, QStringLiteral("AutoStartAP"), 0);
    // The console wins when both switches are 1. Only the exact value 1 counts: AutoStartUI = 2
    // with AutoStartAP = 1 gives emVal_Manage.
    if (ui == 1)
        return emVal_Console;
    if (ap == 1)
        return emVal_Manage;
    return emVal_None;
}

CAutoStart::emDef_Choice CAutoStart::s_F_n_Apply(CXmlObj *pl_pSystemXml, const QString &vl_sApFolder)
{
    const emDef_Choice choice = s_F_n_Choose(pl_pSystemXml);
    const QString key = QString::fromUtf16(vs_szRunKey);
    const QString value = QString::fromUtf16(vs_szValue);
    if (choice == emVal_None)
    {
        CSFunc::s_F_RegDelKeyValue(key, value);
        return choice;
    }
    const int slot = choice == emVal_Console ? QX_AP_CONSOLE : QX_AP_MANAGESYSTEM;
    // Quoted: the program folder or the console's name may hold blanks.
    const QString quote = QStringLiteral("\"");
    const QString path = quote + vl_sApFolder + QxProcess::ProgramName(g_sProgramExe[slot].toString()) + quote;
    const int rc = CSFunc::s_F_RegWrite(key, CSFunc::REG_SZ, value, path.utf16(), DWORD(path.size() * 2));
    // A failed write is only logged; the caller still gets the choice, not the outcome.
    if (rc != 0)
        CSFunc::s_S_Debug("auto start: the value could not be written (%d)", rc);
    return choice;
}
