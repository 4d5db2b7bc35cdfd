#pragma once

// A configuration document as web clients get it: without any stored secret. Each document
// names its secret fields in one list (the filter and its tests read the same list); as a
// second guard any attribute whose name says it holds a password, secret or private key is
// left out too, and a password written into an address ("rtsp://user:pass@host") loses its
// password part.

#include <QString>

#include <vector>

class CXmlObj;

class CWebSecrets
{
public:
    enum emDef_Document
    {
        emDef_System,     // system.xml
        emDef_ExternalIO, // iobox.xml
    };

    // One secret field: the element, with "*" standing for the digits of a numbered element
    // ("/root/User/User*"), and the attribute.
    struct stDef_Field
    {
        const char *szElement;
        const char *szAttribute;
    };
    static const std::vector<stDef_Field> &s_F_v_Secrets(emDef_Document vl_nDocument);

    // The document's text (its XML form, without declaration); empty for no document.
    static QString s_F_s_Document(const CXmlObj *pl_pDoc, emDef_Document vl_nDocument);
    // Whether an attribute of that name holds a secret, whatever element it is on.
    static bool s_F_b_SecretName(const QString &vl_sName);
    // Whether an element path ("/root/User/User003") is the element of a field.
    static bool s_F_b_ElementMatches(const char *pl_szPattern, const QString &vl_sPath);
    // The value without the password part of an address's user information.
    static QString s_F_s_WithoutUrlPassword(const QString &vl_sValue);
};
