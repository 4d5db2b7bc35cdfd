#pragma once

#include <atomic>
#include <cstdint>

// Single-byte fields of the shared blocks that other programs write while the engine reads
// them (and the reverse): one relaxed load or store each.
namespace ShmByte
{
    inline uint8_t Load(const uint8_t &vl_byte)
    {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t &>(vl_byte)).load(std::memory_order_acquire);
    }
    inline void Store(uint8_t &vl_byte, uint8_t vl_nValue)
    {
        std::atomic_ref<uint8_t>(vl_byte).store(vl_nValue, std::memory_order_release);
    }
}
