#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The common part of the three figure samplers: a ready flag, set when the sampler could
// be prepared, and the last value, kept under a mutex so another thread may read it while
// a sample runs.
class CHWSampler
{
public:
    virtual ~CHWSampler() = default;
    bool m_F_b_IsReady() const { return vm_bReady; }
    // Takes a sample; false (last value unchanged) when it failed or the sampler is not ready.
    bool m_F_b_Sample();
    // The last good sample; 0 before the first.
    uint32_t m_F_n_GetValue() const;

protected:
    virtual bool m_F_b_Read(uint32_t &vl_nValue) = 0;
    bool vm_bReady = false;

private:
    mutable std::mutex vm_cs;
    uint32_t vm_nValue = 0;
};

// Reads a whole small file; false when it cannot be read.
bool HWReadFile(const std::string &vl_sPath, std::string &vl_sText);
// Reads at most the first vl_nMax bytes of a file in one read (the head of a /proc file).
bool HWReadHead(const std::string &vl_sPath, std::string &vl_sText, size_t vl_nMax = 4096);
