#pragma once

#include "base/CWinAES.h"

#include <QString>

// Encryption of the passwords kept in the configuration files: UTF-16 text with its
// terminator, enciphered with the installation's key material, stored as upper-case
// hexadecimal. The key material is made at random on first use and kept in an
// owner-only file of the configuration folder, so every program of the installation
// reads what any other wrote.
class CWinAES_QX
{
public:
    CWinAES_QX();
    ~CWinAES_QX();
    CWinAES_QX(const CWinAES_QX &) = default;
    CWinAES_QX &operator=(const CWinAES_QX &) = default;

    // Empty in, empty out; also empty when the key material cannot be had.
    static QString s_F_sz_Encrypt(const QString &sPlain);
    // Empty in, empty out; also empty for text that is not hexadecimal or does not
    // decrypt with this installation's key material.
    static QString s_F_sz_Decrypt(const QString &sCipher);

    // Name of the key file in the configuration folder.
    static const char *const vs_szKeyFileName;

private:
    CWinAES m_objAES;
    bool m_bReady = false;
};
