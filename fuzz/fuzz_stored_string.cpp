// Stored (enciphered) strings read back from configuration files.

#include "global/crypto/CWinAES_QX.h"

#include "fuzz/FuzzKit.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The installation's key material is made in a folder of this run's own.
    setenv("QX_APPDATA", QxFuzz::TempDir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CWinAES_QX::s_F_sz_Decrypt(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QString plain = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!plain.isEmpty() && !plain.contains(QChar(0)))
    {
        const QString cipher = CWinAES_QX::s_F_sz_Encrypt(plain);
        if (CWinAES_QX::s_F_sz_Decrypt(cipher) != plain)
            std::abort();
    }
    return 0;
}
