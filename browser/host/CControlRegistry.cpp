/*
 * Turns the ProgID or class id of a page element into a new native control. Adding and looking up
 * both pass class ids through CHostControlTable's normal form, so braces or letter case cannot
 * make one control look like two.
 */
#include "browser/host/CControlRegistry.h"

#include "browser/host/CHostControlTable.h"

void CControlRegistry::m_S_Add(const QString &vl_sProgID, const QString &vl_sClassID, fnCreate vl_fn)
{
    const QString cls = CHostControlTable::s_F_s_NormalClassID(vl_sClassID);
    // Either name matching is enough, so one add can remove two entries: adding (A, 2) over (A, 1)
    // and (B, 2) leaves just the new one.
    std::erase_if(vm_vEntries, [&](const stDef_Entry &e) {
        return (!cls.isEmpty() && e.sClassID == cls) ||
               (!vl_sProgID.isEmpty() && e.sProgID.compare(vl_sProgID, Qt::CaseInsensitive) == 0);
    });
    vm_vEntries.push_back({vl_sProgID, cls, std::move(vl_fn)});
}

const CControlRegistry::stDef_Entry *CControlRegistry::m_F_p_Find(const QString &vl_sProgID,
                                                                  const QString &vl_sClassID) const
{
    const QString cls = CHostControlTable::s_F_s_NormalClassID(vl_sClassID);
    const QString prog = vl_sProgID.trimmed();
    for (const stDef_Entry &e : vm_vEntries)
    {
        // Class id goes first within an entry only; when the two names fit different entries, the
        // one added earlier wins.
        if (!cls.isEmpty() && e.sClassID == cls)
            return &e;
        if (!prog.isEmpty() && e.sProgID.compare(prog, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

bool CControlRegistry::m_F_b_Knows(const QString &vl_sProgID, const QString &vl_sClassID) const
{
    return m_F_p_Find(vl_sProgID, vl_sClassID) != nullptr;
}

std::unique_ptr<CHostedControl> CControlRegistry::m_F_p_Create(const QString &vl_sProgID, const QString &vl_sClassID,
                                                               IHostServices *pl_pHost) const
{
    const stDef_Entry *e = m_F_p_Find(vl_sProgID, vl_sClassID);
    if (!e || !e->fn)
        return nullptr;
    try
    {
        return e->fn(pl_pHost);
    }
    catch (...)
    {
        return nullptr; // nothing a control throws reaches the page
    }
}
