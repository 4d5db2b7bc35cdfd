#pragma once

#include <QString>

#include <cstddef>

// Configuration texts copied into fixed-width fields of a shared block. A text longer than
// its field is cut at a character boundary, never inside a UTF-8 sequence or a surrogate
// pair, so readers always see whole characters.
namespace CShmText
{
    // UTF-8 bytes of the text, at most vl_nMax of them, written to pl_pDst; the rest of the
    // field up to vl_nField bytes is zero. With vl_nMax < vl_nField a terminating zero
    // always follows. Returns the bytes written before the zeros.
    size_t s_F_n_PutNarrow(char *pl_pDst, size_t vl_nField, size_t vl_nMax, const QString &vl_sText);
    // UTF-16 units of the text, at most vl_nUnits - 1 and a terminating zero.
    size_t s_F_n_PutWide(char16_t *pl_pDst, size_t vl_nUnits, const QString &vl_sText);
}
