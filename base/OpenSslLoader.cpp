// OpenSSL, loaded on first use. Every program links this library, while many of its short
// runs (a static file of the HTTP worker) never encrypt, hash or verify: libcrypto and libssl
// are large and bound in full at load time. This library's calls of the OpenSSL functions it
// uses land on these stand-ins (hidden, so that no other library's calls do), which load the
// library once and forward.
#include "platform/QxLibrary.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

namespace
{
    void *Crypto()
    {
        static void *const lib = QxLibrary::OpenSystem("libcrypto.so.3");
        return lib;
    }
    void *Ssl()
    {
        static void *const lib = QxLibrary::OpenSystem("libssl.so.3");
        return lib;
    }

    template <class F>
    F Find(void *pl_pLib, const char *pl_szName)
    {
        return reinterpret_cast<F>(QxLibrary::Symbol(pl_pLib, pl_szName));
    }
}

// The real function of a stand-in, found once; null when it cannot be had. (Its name differs
// from the callers' "fn": clang 14 takes a like-named static in the lambda for a redefinition.)
#define QX_REAL(lib, name)                                                                                             \
    ([] {                                                                                                              \
        static const auto found = Find<decltype(&name)>(lib(), #name);                                                \
        return found;                                                                                                  \
    }())
#define QX_STANDIN extern "C" __attribute__((visibility("hidden")))

QX_STANDIN int CRYPTO_memcmp(const void *pl_a, const void *pl_b, size_t vl_nLen)
{
    if (const auto fn = QX_REAL(Crypto, CRYPTO_memcmp))
        return fn(pl_a, pl_b, vl_nLen);
    // Without the library: the same comparison in constant time.
    const volatile unsigned char *a = static_cast<const unsigned char *>(pl_a);
    const volatile unsigned char *b = static_cast<const unsigned char *>(pl_b);
    unsigned char diff = 0;
    for (size_t i = 0; i < vl_nLen; ++i)
        diff |= a[i] ^ b[i];
    return diff;
}

QX_STANDIN void OPENSSL_cleanse(void *pl_p, size_t vl_nLen)
{
    if (const auto fn = QX_REAL(Crypto, OPENSSL_cleanse))
        return fn(pl_p, vl_nLen);
    explicit_bzero(pl_p, vl_nLen);
}

QX_STANDIN int RAND_bytes(unsigned char *pl_pBuf, int vl_nNum)
{
    const auto fn = QX_REAL(Crypto, RAND_bytes);
    return fn ? fn(pl_pBuf, vl_nNum) : 0;
}

QX_STANDIN EVP_CIPHER_CTX *EVP_CIPHER_CTX_new()
{
    const auto fn = QX_REAL(Crypto, EVP_CIPHER_CTX_new);
    return fn ? fn() : nullptr;
}

QX_STANDIN void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *pl_pCtx)
{
    if (const auto fn = QX_REAL(Crypto, EVP_CIPHER_CTX_free))
        fn(pl_pCtx);
}

QX_STANDIN int EVP_CipherInit_ex(EVP_CIPHER_CTX *pl_pCtx, const EVP_CIPHER *pl_pCipher, ENGINE *pl_pImpl,
                                 const unsigned char *pl_pKey, const unsigned char *pl_pIv, int vl_nEnc)
{
    const auto fn = QX_REAL(Crypto, EVP_CipherInit_ex);
    return fn ? fn(pl_pCtx, pl_pCipher, pl_pImpl, pl_pKey, pl_pIv, vl_nEnc) : 0;
}

QX_STANDIN int EVP_CipherUpdate(EVP_CIPHER_CTX *pl_pCtx, unsigned char *pl_pOut, int *pl_pOutLen,
                                const unsigned char *pl_pIn, int vl_nInLen)
{
    const auto fn = QX_REAL(Crypto, EVP_CipherUpdate);
    return fn ? fn(pl_pCtx, pl_pOut, pl_pOutLen, pl_pIn, vl_nInLen) : 0;
}

QX_STANDIN int EVP_CipherFinal_ex(EVP_CIPHER_CTX *pl_pCtx, unsigned char *pl_pOut, int *pl_pOutLen)
{
    const auto fn = QX_REAL(Crypto, EVP_CipherFinal_ex);
    return fn ? fn(pl_pCtx, pl_pOut, pl_pOutLen) : 0;
}

QX_STANDIN int EVP_Digest(const void *pl_pData, size_t vl_nCount, unsigned char *pl_pMd, unsigned int *pl_pSize,
                          const EVP_MD *pl_pType, ENGINE *pl_pImpl)
{
    const auto fn = QX_REAL(Crypto, EVP_Digest);
    return fn ? fn(pl_pData, vl_nCount, pl_pMd, pl_pSize, pl_pType, pl_pImpl) : 0;
}

QX_STANDIN const EVP_CIPHER *EVP_aes_256_cfb8()
{
    const auto fn = QX_REAL(Crypto, EVP_aes_256_cfb8);
    return fn ? fn() : nullptr;
}

QX_STANDIN const EVP_MD *EVP_sha1()
{
    const auto fn = QX_REAL(Crypto, EVP_sha1);
    return fn ? fn() : nullptr;
}

QX_STANDIN const EVP_MD *EVP_sha256()
{
    const auto fn = QX_REAL(Crypto, EVP_sha256);
    return fn ? fn() : nullptr;
}

QX_STANDIN X509 *X509_STORE_CTX_get0_cert(const X509_STORE_CTX *pl_pCtx)
{
    const auto fn = QX_REAL(Crypto, X509_STORE_CTX_get0_cert);
    return fn ? fn(pl_pCtx) : nullptr;
}

QX_STANDIN void X509_STORE_CTX_set_error(X509_STORE_CTX *pl_pCtx, int vl_nError)
{
    if (const auto fn = QX_REAL(Crypto, X509_STORE_CTX_set_error))
        fn(pl_pCtx, vl_nError);
}

QX_STANDIN int X509_digest(const X509 *pl_pCert, const EVP_MD *pl_pType, unsigned char *pl_pMd, unsigned int *pl_pLen)
{
    const auto fn = QX_REAL(Crypto, X509_digest);
    return fn ? fn(pl_pCert, pl_pType, pl_pMd, pl_pLen) : 0;
}

QX_STANDIN void SSL_CTX_set_cert_verify_callback(SSL_CTX *pl_pCtx, int (*pl_fnVerify)(X509_STORE_CTX *, void *),
                                                 void *pl_pArg)
{
    if (const auto fn = QX_REAL(Ssl, SSL_CTX_set_cert_verify_callback))
        fn(pl_pCtx, pl_fnVerify, pl_pArg);
}
