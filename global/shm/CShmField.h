#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A multi-byte field of a shared block, stored as raw bytes so that the block's structure
// can be packed to its byte layout. Reads and writes are single loads and stores of the
// field's width (another process sees the old or the new value, never a mix). A field
// that a layout places off its natural alignment falls back to a plain copy; the shared
// layouts keep every field that two programs exchange aligned.
template <class T>
struct CShmField
{
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));

    unsigned char vm_byRaw[sizeof(T)];

    T Load() const
    {
        if (m_F_b_Aligned())
            return std::atomic_ref<T>(*m_F_p_Ptr()).load(std::memory_order_acquire);
        T v;
        std::memcpy(&v, vm_byRaw, sizeof(T));
        return v;
    }

    void Store(T v)
    {
        if (m_F_b_Aligned())
            std::atomic_ref<T>(*m_F_p_Ptr()).store(v, std::memory_order_release);
        else
            std::memcpy(vm_byRaw, &v, sizeof(T));
    }

    // Read-modify-write in one step, for fields several programs change bit by bit.
    T FetchOr(T bits)
    {
        return std::atomic_ref<T>(*m_F_p_Ptr()).fetch_or(bits, std::memory_order_acq_rel);
    }
    T FetchAnd(T bits)
    {
        return std::atomic_ref<T>(*m_F_p_Ptr()).fetch_and(bits, std::memory_order_acq_rel);
    }

    operator T() const { return Load(); }
    CShmField &operator=(T v)
    {
        Store(v);
        return *this;
    }

private:
    bool m_F_b_Aligned() const { return reinterpret_cast<uintptr_t>(vm_byRaw) % sizeof(T) == 0; }
    T *m_F_p_Ptr() const { return reinterpret_cast<T *>(const_cast<unsigned char *>(vm_byRaw)); }
};
