/*
 * Answers a page's environment check from the host's control table alone, with a version notice
 * passed out through the callback given at construction.
 */
#include "browser/host/CHostprobe.h"

#include "browser/host/CHostControlTable.h"

CHostprobe::CHostprobe(IHostServices *pl_pHost, fnNotice vl_fnNotice)
    : CHostedControl(pl_pHost), vm_fnNotice(std::move(vl_fnNotice))
{
}

void CHostprobe::m_S_SetURL(const QString &vl_sURL)
{
    // The runtime the controls need comes with the host: nothing to fetch or install.
    vm_sURL = vl_sURL.left(4096);
    emit m_sig_URLChanged();
    emit ChangePage();
}

int CHostprobe::CheckClassVersion(const QString &vl_sClassID, const QString &vl_sVersion)
{
    if (vl_sClassID.size() > 256)
        return 0;
    const CHostControlTable::stDef_Control *c = CHostControlTable::s_F_p_Find(vl_sClassID);
    // The lookup also accepts program ids, so the comparison lets only a class id count.
    if (!c || CHostControlTable::s_F_s_NormalClassID(vl_sClassID) != c->sClassID)
        return 0;
    const CHostControlTable::Version wanted = CHostControlTable::s_F_ver_Parse(vl_sVersion.left(256));
    // An outdated control still counts as provided; an empty callback only drops the notice.
    if (!CHostControlTable::s_F_b_Current(c->version, wanted) && vm_fnNotice)
        vm_fnNotice(c->sName, CHostControlTable::s_F_s_Text(c->version), CHostControlTable::s_F_s_Text(wanted));
    return 1;
}
