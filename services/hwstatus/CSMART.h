#pragma once

#include "services/hwstatus/CSmartSource.h"

#include <cstdint>
#include <memory>
#include <vector>

class CXmlObj;

// Watches the physical disks named in the system configuration ("DiskInfo"): one thread
// checks every 100 ms that each disk is still there, the other reads each disk's
// S.M.A.R.T. attributes every 30 s (first 100 ms after the start), compares them with the
// configured limits and sums the size and free space of the disk's volumes.
//
// The threads wait on a condition variable, so a stop wakes them at once. Source calls
// (which may run an outside tool) are made outside the record lock; the lock is held only
// to copy results, so a reader of the records never waits for a disk.
class CSMART
{
public:
    struct stDef_Limit
    {
        uint32_t nId = 0;
        uint32_t nLess = 0;
        uint32_t nMore = 0;
        uint64_t nCompareVal = 0;
    };

    // A watched disk, in configuration order.
    struct stDef_Disk
    {
        uint32_t nDrive = 0;
        uint32_t nHealthy = 1;
        uint32_t nPresent = 0;
        uint64_t nTotalMB = 0;
        uint64_t nFreeMB = 0;
        int32_t nTemperature = -1000;
        std::vector<stDef_Limit> arrLimit;
    };

    static constexpr unsigned vs_nPresentMs = 100;
    static constexpr unsigned vs_nFirstSmartMs = 100;
    static constexpr unsigned vs_nSmartMs = 30000;
    static constexpr uint32_t vs_nMaxDrive = 26;     // drive numbers from here on are never present
    static constexpr int vs_nMaxLimits = 1000;       // limit entries read per disk ("Id000".."Id999")
    static constexpr unsigned vs_nStopWaitMs = 5000; // a stop waits this long for the threads

    // The watch takes the source; null gives a watch that never initialises.
    explicit CSMART(std::unique_ptr<CSmartSource> pl_pSource);
    ~CSMART(); // stops the threads; one that does not end in time is left to end by itself
    CSMART(const CSMART &) = delete;
    CSMART &operator=(const CSMART &) = delete;

    // Reads the configuration and runs the disk search once. True when at least one disk
    // is watched; true at once when already initialised.
    bool m_F_b_Init(CXmlObj *pl_pSystemXml);
    bool m_F_b_IsInit() const;
    // Starts the two threads (once). False when not initialised or already running.
    bool m_F_b_Start();
    bool m_F_b_IsRunning() const;

    // One S.M.A.R.T. pass and one presence pass over all records (the threads' work).
    void m_S_CheckSMART();
    void m_S_CheckPresent();

    // The record of a drive number, copied under the lock; false when none watches it.
    bool m_F_b_GetDisk(uint32_t vl_nDrive, stDef_Disk &vl_stDisk) const;
    std::vector<stDef_Disk> m_F_arr_GetDisks() const;
    // S.M.A.R.T. passes finished so far.
    uint64_t m_F_n_SmartPasses() const;

    // The attribute's value: the following byte and the six raw bytes as one number
    // (following byte highest), clamped to 2147483647.
    static int32_t s_F_n_AttrValue(const stDef_SmartAttr &vl_stAttr);
    // 0 when a limit is broken by the first attribute that breaks one, else 1.
    static uint32_t s_F_n_Healthy(const std::vector<stDef_SmartAttr> &vl_arrAttr,
                                  const std::vector<stDef_Limit> &vl_arrLimit);

private:
    struct stDef_State;
    static void s_S_ListenChkDiskProc(std::shared_ptr<stDef_State> pl_pState);
    static void s_S_ListenSMARTProc(std::shared_ptr<stDef_State> pl_pState);

    // Shared with the threads, so that a thread left running keeps what it uses.
    std::shared_ptr<stDef_State> vm_pState;
};
