#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CXmlObj;

// The division-group auto scan: when "/root/Group" AutoScan is on, the groups 0..99 of a
// known layout with AutoScan 1 are shown in turn, one per period. The clock is injected so
// that a caller (the wall's scan timer, the camera scan) decides when time has passed.
class CDivGroupScan
{
public:
    using Clock = std::function<uint64_t()>; // milliseconds, never going back

    explicit CDivGroupScan(Clock vl_clock = {});

    // The groups marked for the scan, in number order; empty when the group scan is off.
    static std::vector<int> s_F_v_Groups(const CXmlObj *pl_pDoc);

    // Starts at the first marked group; false (and stopped) when there is none, so that the
    // caller scans cameras instead.
    bool m_F_b_Start(const CXmlObj *pl_pDoc, int vl_nPeriodMs);
    // A layout chosen by the user (or the scan switched off) stops it.
    void m_S_Stop();
    bool m_F_b_Running() const { return vm_bRunning; }
    int m_F_n_PeriodMs() const { return vm_nPeriodMs; }
    // The group shown now; -1 when stopped.
    int m_F_n_Current() const;
    // The next group in turn, wrapping to the first; -1 when stopped.
    int m_F_n_Next();
    // The next group once a period has passed since the current one was shown; -1 otherwise.
    int m_F_n_Poll();
    const std::vector<int> &m_F_v_List() const { return vm_groups; }
    void m_S_SetClock(Clock vl_clock);

private:
    Clock vm_clock;
    std::vector<int> vm_groups;
    size_t vm_nIndex = 0;
    int vm_nPeriodMs = 0;
    uint64_t vm_nShownAt = 0;
    bool vm_bRunning = false;
};
