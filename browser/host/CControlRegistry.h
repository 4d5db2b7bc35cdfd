#pragma once

#include "browser/host/CHostedControl.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The controls a host can create, found by the ProgID or class id of a page's <object>.
class CControlRegistry
{
public:
    using fnCreate = std::function<std::unique_ptr<CHostedControl>(IHostServices *)>;

    // Adds a control type; a later entry with the same ProgID or class id takes its place.
    void m_S_Add(const QString &vl_sProgID, const QString &vl_sClassID, fnCreate vl_fn);
    // A new control for the element's names (either may be empty); null when none fits.
    std::unique_ptr<CHostedControl> m_F_p_Create(const QString &vl_sProgID, const QString &vl_sClassID,
                                                 IHostServices *pl_pHost) const;
    bool m_F_b_Knows(const QString &vl_sProgID, const QString &vl_sClassID) const;

private:
    struct stDef_Entry
    {
        QString sProgID;
        QString sClassID;
        fnCreate fn;
    };
    const stDef_Entry *m_F_p_Find(const QString &vl_sProgID, const QString &vl_sClassID) const;

    std::vector<stDef_Entry> vm_vEntries;
};
