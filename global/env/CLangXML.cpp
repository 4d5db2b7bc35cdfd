#include "global/env/CLangXML.h"

#include <algorithm>

int CLangXML::m_F_n_GetLangStr(const QString &vl_sKey, QString &vl_sText, const QString &vl_sDefault) const
{
    vl_sText = vl_sDefault;
    try
    {
        // A key becomes a path step, so only a plain element name may be looked up.
        if (CXmlObj::s_F_b_IsValidName(vl_sKey))
            vm_objXml.m_F_n_GetValue(QStringLiteral("/root/") + vl_sKey, QStringLiteral("str"), vl_sText,
                                     vl_sDefault);
    }
    catch (...)
    {
    }
    return static_cast<int>(vl_sText.size());
}

int CLangXML::m_F_n_GetLangStr(const QString &vl_sKey, char16_t *pl_szBuf, int vl_nSize,
                               const char16_t *pl_szDefault) const
{
    if (!pl_szBuf || vl_nSize < 1)
        return 0;
    try
    {
        QString text;
        m_F_n_GetLangStr(vl_sKey, text, pl_szDefault ? QString::fromUtf16(pl_szDefault) : QString());
        if (text.isEmpty())
            return 0;
        const int n = static_cast<int>(std::min<qsizetype>(text.size(), vl_nSize - 1));
        std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), n, pl_szBuf);
        pl_szBuf[n] = u'\0';
        return n;
    }
    catch (...)
    {
        return 0;
    }
}
