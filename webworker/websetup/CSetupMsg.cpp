/*
 * Packs and unpacks the binary set-up messages and cuts their texts into fields and numbers. A
 * request passes through s_F_b_Parse, then s_F_v_Fields, s_F_s_Field and s_F_n_Number; the reply
 * is packed by s_F_s_Build. The text helpers have no failure result: missing or malformed input
 * becomes an empty text or 0, so callers check ranges themselves.
 */
#include "webworker/websetup/CSetupMsg.h"

#include "base/CSFunc.h"

#include <climits>

namespace
{
    // The caller must make sure that four bytes exist at the offset. Going through uint8_t keeps
    // bytes of 0x80 and above from being sign-extended into the higher ones.
    uint32_t Le32(const std::string &s, size_t at)
    {
        return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
               uint32_t(uint8_t(s[at + 3])) << 24;
    }

    void PutLe32(std::string &s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    }
}

namespace CSetupMsg
{
    bool s_F_b_Parse(const std::string &vl_sPayload, int32_t &pl_nCode, QString &pl_sText)
    {
        pl_nCode = 0;
        pl_sText.clear();
        // The size test comes first, as it covers the reads of the magic, code and length below.
        // On the wire the magic is 0x02, then 0x10.
        if (vl_sPayload.size() < vs_nHeadLen || uint8_t(vl_sPayload[0]) != (vs_nMagic & 0xFF) ||
            uint8_t(vl_sPayload[1]) != (vs_nMagic >> 8))
            return false;
        pl_nCode = int32_t(Le32(vl_sPayload, 2));
        const uint32_t n = Le32(vl_sPayload, 6);
        // Subtracting cannot wrap after the size test above, whereas adding the header to a huge
        // declared length could. Extra bytes after the text are accepted.
        if (n > vl_sPayload.size() - vs_nHeadLen)
            return false;
        const char *data = vl_sPayload.data() + vs_nHeadLen;
        size_t len = 0;
        while (len < n && data[len] != 0)
            ++len;
        if (len > 0)
            pl_sText = CSFunc::s_F_s_Utf8ToUnicode(QByteArray(data, qsizetype(len)));
        return true;
    }

    std::string s_F_s_Build(int32_t vl_nCode, const QString &vl_sText)
    {
        const QByteArray utf8 = CSFunc::s_F_s_UnicodeToUtf8(vl_sText);
        std::string out;
        out.reserve(vs_nHeadLen + size_t(utf8.size()));
        out.push_back(char(vs_nMagic & 0xFF));
        out.push_back(char(vs_nMagic >> 8));
        PutLe32(out, uint32_t(vl_nCode));
        PutLe32(out, uint32_t(utf8.size()));
        out.append(utf8.constData(), size_t(utf8.size()));
        return out;
    }

    std::string s_F_s_Error() { return s_F_s_Build(0, QStringLiteral("Error")); }

    QStringList s_F_v_Fields(const QString &vl_sText, QChar vl_cSep)
    {
        // Empty parts are kept so that field positions hold: "a,,b" has b at index 2.
        return vl_sText.split(vl_cSep, Qt::KeepEmptyParts);
    }

    QString s_F_s_Item(const QString &vl_sText, QChar vl_cSep)
    {
        const char16_t c = vl_cSep.unicode();
        // The full-width forms follow the ASCII order, so "&" (0x26) becomes U+FF06. A separator
        // outside "!" to "~" has no such form and becomes the replacement character.
        const QChar wide = c >= 0x21 && c <= 0x7E ? QChar(char16_t(0xFF01 + (c - 0x21))) : QChar(QChar::ReplacementCharacter);
        QString out = vl_sText;
        out.replace(vl_cSep, wide);
        return out;
    }

    QString s_F_s_Field(const QStringList &vl_listFields, int vl_nIndex)
    {
        return vl_nIndex >= 0 && vl_nIndex < vl_listFields.size() ? vl_listFields[vl_nIndex] : QString();
    }

    long s_F_n_Number(const QString &vl_sText)
    {
        qsizetype i = 0;
        const qsizetype n = vl_sText.size();
        while (i < n && (vl_sText[i] == u' ' || vl_sText[i] == u'\t' || vl_sText[i] == u'\n' || vl_sText[i] == u'\r' ||
                         vl_sText[i] == u'\v' || vl_sText[i] == u'\f'))
            ++i;
        bool neg = false;
        if (i < n && (vl_sText[i] == u'+' || vl_sText[i] == u'-'))
            neg = vl_sText[i++] == u'-';
        long long v = 0;
        for (; i < n && vl_sText[i] >= u'0' && vl_sText[i] <= u'9'; ++i)
        {
            v = v * 10 + (vl_sText[i].unicode() - u'0');
            // Held at one above INT_MAX, so that long digit strings cannot overflow and
            // -2147483648 still comes out exactly. The positive case is cut to INT_MAX after the
            // sign is applied.
            if (v > (long long)INT_MAX + 1)
                v = (long long)INT_MAX + 1;
        }
        if (neg)
            v = -v;
        if (v > INT_MAX)
            v = INT_MAX;
        if (v < INT_MIN)
            v = INT_MIN;
        return long(v);
    }
}
