/*
 * Keeps a list of groups and the time the current one was shown, and hands out the next when a
 * period is over. m_F_b_Start takes the list once, so later edits of the document count only after
 * another start.
 */
#include "console/liveview/group/CDivGroupScan.h"

#include "base/xml/CXmlObj.h"
#include "console/liveview/group/CDivGroupDoc.h"
#include "platform/QxSystem.h"

CDivGroupScan::CDivGroupScan(Clock vl_clock)
{
    m_S_SetClock(std::move(vl_clock));
}

void CDivGroupScan::m_S_SetClock(Clock vl_clock)
{
    vm_clock = vl_clock ? std::move(vl_clock) : Clock([] { return QxSys::GetTickCount64(); });
}

std::vector<int> CDivGroupScan::s_F_v_Groups(const CXmlObj *pl_pDoc)
{
    std::vector<int> out;
    if (!pl_pDoc || !pl_pDoc->m_F_b_IsOpen() ||
        pl_pDoc->m_F_n_GetValueInt(CDivGroupDoc::s_F_s_Root(), QStringLiteral("AutoScan"), 0) == 0)
        return out;
    // Walking the numbers instead of the keys gives number order; a number without a group reads
    // DivType as -1 and drops out.
    for (int i = 0; i < CDivGroupDoc::vs_nScanGroups; ++i)
    {
        const QString sGroup = CDivGroupDoc::s_F_s_GroupPath(i);
        // A group of no known layout cannot be shown, so it takes no turn.
        if (CDivGroupDoc::s_F_b_ValidLayout(int(pl_pDoc->m_F_n_GetValueInt(sGroup, QStringLiteral("DivType"), -1))) &&
            pl_pDoc->m_F_n_GetValueInt(sGroup, QStringLiteral("AutoScan"), 0) == 1)
            out.push_back(i);
    }
    return out;
}

bool CDivGroupScan::m_F_b_Start(const CXmlObj *pl_pDoc, int vl_nPeriodMs)
{
    // Stopping first leaves a failed start with an empty list and no period.
    m_S_Stop();
    if (vl_nPeriodMs <= 0)
        return false;
    vm_groups = s_F_v_Groups(pl_pDoc);
    if (vm_groups.empty())
        return false;
    vm_nPeriodMs = vl_nPeriodMs;
    vm_nIndex = 0;
    vm_nShownAt = vm_clock();
    vm_bRunning = true;
    return true;
}

void CDivGroupScan::m_S_Stop()
{
    vm_bRunning = false;
    vm_nPeriodMs = 0;
    vm_nIndex = 0;
    vm_groups.clear();
}

int CDivGroupScan::m_F_n_Current() const
{
    return vm_bRunning && vm_nIndex < vm_groups.size() ? vm_groups[vm_nIndex] : -1;
}

int CDivGroupScan::m_F_n_Next()
{
    if (!vm_bRunning || vm_groups.empty())
        return -1;
    vm_nIndex = (vm_nIndex + 1) % vm_groups.size();
    vm_nShownAt = vm_clock();
    return vm_groups[vm_nIndex];
}

int CDivGroupScan::m_F_n_Poll()
{
    // The period counts from the moment of the last change, so a late poll moves on by one group
    // and does not catch up on missed periods.
    if (!vm_bRunning || vm_clock() - vm_nShownAt < uint64_t(vm_nPeriodMs))
        return -1;
    return m_F_n_Next();
}
