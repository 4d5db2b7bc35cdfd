#pragma once

#include "base/xml/CXmlObj.h"

#include <QString>

// User-interface texts by key from one language document ("root" holding one element
// per key, its text in the attribute "str"). Every lookup carries the English text as
// its default, so a missing key or a missing document still shows English. A text that
// would come out empty (a key the document leaves untranslated and an empty default) is
// taken from the English document of the installation instead.
class CLangXML
{
public:
    CLangXML() = default;
    virtual ~CLangXML() = default;
    CLangXML(const CLangXML &) = delete;
    CLangXML &operator=(const CLangXML &) = delete;

    // Returns the length of the text (the default's when the key is missing).
    int m_F_n_GetLangStr(const QString &vl_sKey, QString &vl_sText, const QString &vl_sDefault) const;
    // Copies at most vl_nSize - 1 characters plus a terminating zero; returns the number
    // copied. 0, with the buffer untouched, for no buffer or an empty result.
    int m_F_n_GetLangStr(const QString &vl_sKey, char16_t *pl_szBuf, int vl_nSize,
                         const char16_t *pl_szDefault = nullptr) const;

    // The document's own "LanguageName", empty when it has none (the English fill does not
    // apply: a document without a name is no language to offer).
    QString m_F_s_GetLanguageName() const;

    // The English document that fills untranslated texts: by default
    // "<program folder>/language/lang_english.xml" (the browser build: its own resource).
    // Replacing it drops the one read before; read once, on first need.
    static void s_S_SetEnglishFile(const QString &vl_sPath);

    // The language document; loaded and closed through its own operations.
    CXmlObj vm_objXml;
};
