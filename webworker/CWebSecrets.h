#pragma once

// A configuration document as web clients get it: without any stored password. Attributes
// whose names hold "PWD" or "Password" (any case) are left out, and a password written into
// an address ("rtsp://user:pass@host") loses its password part.

#include <QString>

class CXmlObj;

class CWebSecrets
{
public:
    // The document's text (its XML form, without declaration); empty for no document.
    static QString s_F_s_Document(const CXmlObj *pl_pDoc);
    // Whether an attribute of that name holds a stored password.
    static bool s_F_b_SecretName(const QString &vl_sName);
    // The value without the password part of an address's user information.
    static QString s_F_s_WithoutUrlPassword(const QString &vl_sValue);
};
