#include "services/managesystem/CShmText.h"

#include <algorithm>
#include <cstring>

size_t CShmText::s_F_n_PutNarrow(char *pl_pDst, size_t vl_nField, size_t vl_nMax, const QString &vl_sText)
{
    if (vl_nMax > vl_nField)
        vl_nMax = vl_nField;
    const QByteArray utf8 = vl_sText.toUtf8();
    size_t n = std::min(size_t(utf8.size()), vl_nMax);
    // Back off continuation bytes (10xxxxxx) so the cut falls before a whole character.
    if (n < size_t(utf8.size()))
        while (n > 0 && (static_cast<unsigned char>(utf8[qsizetype(n)]) & 0xC0) == 0x80)
            --n;
    std::memcpy(pl_pDst, utf8.constData(), n);
    std::memset(pl_pDst + n, 0, vl_nField - n);
    return n;
}

size_t CShmText::s_F_n_PutWide(char16_t *pl_pDst, size_t vl_nUnits, const QString &vl_sText)
{
    if (vl_nUnits == 0)
        return 0;
    size_t n = std::min(size_t(vl_sText.size()), vl_nUnits - 1);
    // A high surrogate whose partner was cut off goes too.
    if (n > 0 && n < size_t(vl_sText.size()) && vl_sText[qsizetype(n - 1)].isHighSurrogate())
        --n;
    std::memcpy(pl_pDst, vl_sText.utf16(), n * sizeof(char16_t));
    std::memset(pl_pDst + n, 0, (vl_nUnits - n) * sizeof(char16_t));
    return n;
}
