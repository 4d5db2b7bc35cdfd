#pragma once

// Key material that the static file servers never send, whatever the file is called: a
// private key in any of its usual forms anywhere in a file (PEM armour, DER, Base64 of DER,
// OpenSSH and PuTTY key files, also inside a tar, gzip or zip member, behind other bytes),
// and a file that is itself a certificate or key bundle. Certificates inside other files
// (a signed installer) are not key material.

#include <cstddef>
#include <string>

namespace CKeyMaterial
{
    // Names that key and certificate files go by: any dot-separated part after the first
    // ("server.key", "site.pem.bak"), any case.
    bool s_F_b_KeyName(const std::string &vl_sPath);
    // Whether the bytes hold key material.
    bool s_F_b_Holds(const void *pl_pData, size_t vl_nSize);
    // Whether the open file holds key material; read with pread, the file position stays.
    // A file that cannot be read counts as holding it.
    bool s_F_b_FileHolds(int vl_fd);

    // Bytes inflated from compressed members for one check, at most; what lies beyond is
    // not looked at.
    inline constexpr size_t vs_nMaxInflated = size_t(64) << 20;
    // Files up to this size are looked at whole; larger ones window by window, and of their
    // compressed members only a gzip stream at the start, up to vs_nMaxStreamInflated bytes.
    inline constexpr size_t vs_nWholeFile = size_t(16) << 20;
    inline constexpr size_t vs_nMaxStreamInflated = size_t(1) << 30;
}
