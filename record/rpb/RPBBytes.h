#pragma once

// Byte helpers of the remote-playback code: little-endian values into and out of unaligned
// buffers, and zero-terminated texts read only within their buffer.

#include "platform/WinTypes.h"

#include <QByteArray>

#include <cstring>
#include <string>

namespace RPBBytes
{
    template <typename T>
    void Put(std::string &vl_s, const T &vl_v)
    {
        vl_s.append(reinterpret_cast<const char *>(&vl_v), sizeof(vl_v));
    }

    template <typename T>
    T Get(const BYTE *pl_p)
    {
        T v;
        std::memcpy(&v, pl_p, sizeof(v));
        return v;
    }

    // The text up to its zero within [p, p + n); empty when no zero lies there.
    inline QByteArray TextAt(const BYTE *pl_p, size_t vl_n)
    {
        const void *z = std::memchr(pl_p, 0, vl_n);
        return z ? QByteArray(reinterpret_cast<const char *>(pl_p), int(static_cast<const BYTE *>(z) - pl_p))
                 : QByteArray();
    }
}
