/*
 * Maps language file names to resource ids and back, and loads a document into a language table by
 * reading the resource bytes, decoding them by their byte order mark and passing the text to the
 * XML parser.
 */
#include "global/browser/LangResource.h"

#include "global/env/CLangXML.h"

#include <QFile>

namespace
{
    // The ids run on in the order of the names: 9009 minus 9008 is index 1, the traditional
    // Chinese file.
    constexpr unsigned vs_nFirstID = 9008;
    const char *const vs_szNames[3] = {"lang_english.xml", "lang_traditional_chinese.xml",
                                       "lang_simplified_chinese.xml"};
}

int gLib_F_n_XmlNameToID(const QString &vl_sName)
{
    const QString lower = vl_sName.toLower();
    for (unsigned i = 0; i < 3; ++i)
        if (lower == QLatin1String(vs_szNames[i]))
            return int(vs_nFirstID + i);
    return int(vs_nFirstID);
}

QString gLib_F_s_XmlIDToName(unsigned vl_nID)
{
    if (vl_nID >= vs_nFirstID && vl_nID < vs_nFirstID + 3)
        return QLatin1String(vs_szNames[vl_nID - vs_nFirstID]);
    return QLatin1String(vs_szNames[0]);
}

QString gLib_F_s_DecodeLangText(const QByteArray &vl_data)
{
    if (vl_data.startsWith("\xFF\xFE"))
    {
        const QByteArray body = vl_data.mid(2);
        // Halving the size counts 16-bit units; an odd last byte is dropped.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(body.constData()), body.size() / 2);
    }
    if (vl_data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(vl_data.mid(3));
    return QString::fromLocal8Bit(vl_data);
}

bool gLib_F_b_GetLangXml(unsigned vl_nID, CLangXML *pl_pLang)
{
    if (!pl_pLang)
        return false;
    QFile file(QStringLiteral(":/XML/%1").arg(vl_nID));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return false;
    return pl_pLang->vm_objXml.m_F_b_LoadXML(gLib_F_s_DecodeLangText(data));
}
