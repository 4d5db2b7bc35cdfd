/*
 * Encrypts and decrypts whole messages with AES-256 in 8-bit cipher feedback through OpenSSL's EVP
 * calls. m_F_b_Init turns the caller's key material into the stored key and sets the ready flag
 * that m_F_n_Encrypt and m_F_n_Decrypt test first; both then run m_F_b_Run with a fresh cipher
 * context. Results stay in the object's own buffers until the next call of the same kind,
 * m_F_b_Init or m_S_Uninit.
 */
#include "base/CWinAES.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>

namespace
{
    struct CtxFree
    {
        void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
    };

    bool Sha1(const BYTE *p, size_t n, BYTE out[20])
    {
        unsigned int len = 0;
        return EVP_Digest(p, n, out, &len, EVP_sha1(), nullptr) == 1 && len == 20;
    }
}

CWinAES::CWinAES(const BYTE *pKey, DWORD dwKeyLen, const BYTE *pIV)
{
    if (pKey && dwKeyLen)
        m_F_b_Init(pKey, dwKeyLen, pIV);
}

CWinAES::~CWinAES()
{
    m_S_Uninit();
}

// SHA-1 of the material, then each half of the key is SHA-1 of a 64-byte block of
// 0x36 (resp. 0x5C) with the digest XORed over its start; key = first 32 bytes.
bool CWinAES::s_F_b_DeriveKey(const BYTE *pKey, DWORD dwKeyLen, BYTE *pOut)
{
    BYTE digest[20];
    if (!Sha1(pKey, dwKeyLen, digest))
        return false;

    BYTE inner[64], outer[64];
    std::memset(inner, 0x36, sizeof inner);
    std::memset(outer, 0x5C, sizeof outer);
    for (int i = 0; i < 20; ++i)
    {
        inner[i] ^= digest[i];
        outer[i] ^= digest[i];
    }
    BYTE both[40];
    const bool ok = Sha1(inner, sizeof inner, both) && Sha1(outer, sizeof outer, both + 20);
    // The two digests give 40 bytes: the key takes all 20 of the first and the leading 12 of the
    // second.
    if (ok)
        std::memcpy(pOut, both, vs_nKeyLen);
    OPENSSL_cleanse(digest, sizeof digest);
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
    OPENSSL_cleanse(both, sizeof both);
    return ok;
}

bool CWinAES::m_F_b_Init(const BYTE *pKey, DWORD dwKeyLen, const BYTE *pIV)
{
    // The old key goes first, so a failed call leaves the object not ready instead of working on
    // with its former key.
    m_S_Uninit();
    if (!pKey || !dwKeyLen || !pIV)
        return false;
    if (!s_F_b_DeriveKey(pKey, dwKeyLen, m_byKey))
    {
        OPENSSL_cleanse(m_byKey, sizeof m_byKey);
        return false;
    }
    std::memcpy(m_byIV, pIV, vs_nBlockLen);
    m_bReady = true;
    return true;
}

void CWinAES::m_S_Uninit()
{
    m_bReady = false;
    OPENSSL_cleanse(m_byKey, sizeof m_byKey);
    OPENSSL_cleanse(m_byIV, sizeof m_byIV);
    if (!m_vDecBuf.empty())
        OPENSSL_cleanse(m_vDecBuf.data(), m_vDecBuf.size());
    // Swapping with an empty vector gives the memory back, which clear() would not do; the plain
    // text has to be wiped before that.
    std::vector<BYTE>().swap(m_vEncBuf);
    std::vector<BYTE>().swap(m_vDecBuf);
}

// Every call is one whole message: the feedback register starts from the IV.
bool CWinAES::m_F_b_Run(const BYTE *pIn, int nLen, BYTE *pOut, bool bEncrypt) const
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb8(), nullptr, m_byKey, m_byIV, bEncrypt ? 1 : 0) != 1)
        return false;
    int out = 0, fin = 0;
    if (nLen > 0 && EVP_CipherUpdate(ctx.get(), pOut, &out, pIn, nLen) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), pOut + out, &fin) != 1)
        return false;
    // This mode yields one output byte per input byte, so any other total counts as a failure.
    return out + fin == nLen;
}

int CWinAES::m_F_n_Encrypt(const BYTE *pData, DWORD dwLen)
{
    m_vEncBuf.clear();
    // Null data is accepted only with length 0. The upper limit leaves room for 16 padding bytes
    // within an int.
    if (!m_bReady || (!pData && dwLen) || dwLen > 0x7FFFFF00u)
        return -1;
    try
    {
        // The padding is 1 to 16 bytes: 5 bytes get 11 more (total 16), and 16 bytes get a full
        // block (total 32).
        const int pad = vs_nBlockLen - static_cast<int>(dwLen % vs_nBlockLen);
        const int total = static_cast<int>(dwLen) + pad;
        // The buffer starts out filled with the padding value, so copying the data over its front
        // leaves the padding in place.
        std::vector<BYTE> plain(total, static_cast<BYTE>(pad));
        if (dwLen)
            std::memcpy(plain.data(), pData, dwLen);
        std::vector<BYTE> cipher(total);
        const bool ok = m_F_b_Run(plain.data(), total, cipher.data(), true);
        OPENSSL_cleanse(plain.data(), plain.size());
        if (!ok)
            return -1;
        m_vEncBuf.swap(cipher);
        return total;
    }
    catch (const std::bad_alloc &)
    {
        m_vEncBuf.clear();
        return -1;
    }
}

int CWinAES::m_F_n_Decrypt(const BYTE *pData, DWORD dwLen)
{
    // clear() only drops the size, so the previous plain text is overwritten while its length is
    // still known.
    if (!m_vDecBuf.empty())
        OPENSSL_cleanse(m_vDecBuf.data(), m_vDecBuf.size());
    m_vDecBuf.clear();
    if (!m_bReady || !pData || dwLen == 0 || dwLen % vs_nBlockLen || dwLen > 0x7FFFFF00u)
        return -1;
    try
    {
        const int total = static_cast<int>(dwLen);
        std::vector<BYTE> plain(total);
        if (!m_F_b_Run(pData, total, plain.data(), false))
            return -1;
        // The padding is the only integrity check there is: reject what does not verify.
        const int pad = plain[total - 1];
        // With 32 bytes and a last byte of 4, bytes 28 to 31 must all be 4. The range test comes
        // first and keeps the loop's start index from going negative.
        bool ok = pad >= 1 && pad <= vs_nBlockLen;
        for (int i = total - pad; ok && i < total; ++i)
            ok = plain[i] == pad;
        if (!ok)
        {
            OPENSSL_cleanse(plain.data(), plain.size());
            return -1;
        }
        // A message that was all padding gives length 0, which is a valid result and distinct from
        // -1.
        plain.resize(total - pad);
        m_vDecBuf.swap(plain);
        return static_cast<int>(m_vDecBuf.size());
    }
    catch (const std::bad_alloc &)
    {
        m_vDecBuf.clear();
        return -1;
    }
}
