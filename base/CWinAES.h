#pragma once

#include "platform/WinTypes.h"

#include <vector>

// AES-256 cipher in 8-bit cipher feedback with PKCS#5 padding. The key is derived
// from the SHA-1 digest of the caller's key material the way the original crypto
// provider derived long keys, so stored cipher text stays readable; the object
// holds no key of its own. One object serves one thread at a time.
class CWinAES
{
public:
    CWinAES(const BYTE *pKey = nullptr, DWORD dwKeyLen = 0, const BYTE *pIV = nullptr);
    ~CWinAES();

    // Copies are independent: each owns its own key copy and result buffers.
    CWinAES(const CWinAES &other) = default;
    CWinAES &operator=(const CWinAES &other) = default;

    // Releases anything held, then derives the key and takes the first 16 bytes of
    // the IV. False when the material or IV is missing or a digest step fails.
    bool m_F_b_Init(const BYTE *pKey, DWORD dwKeyLen, const BYTE *pIV);
    void m_S_Uninit();

    // Cipher text length (a multiple of 16, padding always added) or -1 when the
    // object is not set up.
    int m_F_n_Encrypt(const BYTE *pData, DWORD dwLen);
    // Plain text length, or -1 when the object is not set up or the data does not
    // decrypt to valid padding (wrong key, damaged or truncated input).
    int m_F_n_Decrypt(const BYTE *pData, DWORD dwLen);

    BYTE *m_F_p_GetEncBuf() { return m_vEncBuf.data(); }
    int m_F_n_GetEncBufSize() const { return static_cast<int>(m_vEncBuf.size()); }
    BYTE *m_F_p_GetDecBuf() { return m_vDecBuf.data(); }
    int m_F_n_GetDecBufSize() const { return static_cast<int>(m_vDecBuf.size()); }

    static constexpr int vs_nKeyLen = 32;
    static constexpr int vs_nBlockLen = 16;

private:
    static bool s_F_b_DeriveKey(const BYTE *pKey, DWORD dwKeyLen, BYTE *pOut);
    bool m_F_b_Run(const BYTE *pIn, int nLen, BYTE *pOut, bool bEncrypt) const;

    bool m_bReady = false;
    BYTE m_byKey[vs_nKeyLen] = {};
    BYTE m_byIV[vs_nBlockLen] = {};
    std::vector<BYTE> m_vEncBuf;
    std::vector<BYTE> m_vDecBuf;
};
