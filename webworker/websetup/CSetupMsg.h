#pragma once

// The set-up message carried in one binary frame: magic 0x1002, signed 32-bit code,
// unsigned 32-bit length, UTF-8 text (all little-endian); the reply has the same layout.
// Request texts are cut into fields at one separator, with no quoting or escaping.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace CSetupMsg
{
    inline constexpr uint16_t vs_nMagic = 0x1002;
    inline constexpr size_t vs_nHeadLen = 10;

    // False for a wrong magic, a message shorter than its header or a length beyond the
    // payload. The text is the data decoded from UTF-8 up to its first zero byte.
    bool s_F_b_Parse(const std::string &vl_sPayload, int32_t &pl_nCode, QString &pl_sText);
    // A reply message with the text in UTF-8.
    std::string s_F_s_Build(int32_t vl_nCode, const QString &vl_sText);
    // The 15-byte error message (code 0, text "Error").
    std::string s_F_s_Error();

    // Field k of the text cut at the separator; empty beyond the last one.
    QStringList s_F_v_Fields(const QString &vl_sText, QChar vl_cSep);
    QString s_F_s_Field(const QStringList &vl_listFields, int vl_nIndex);
    // An outside text (what a camera answered) as one item of a reply whose items the page
    // cuts at the separator: each separator it holds becomes its full-width form (U+FF01 on
    // for "!" to "~"), which reads the same but cuts nothing.
    QString s_F_s_Item(const QString &vl_sText, QChar vl_cSep);
    // Decimal number from the leading characters: blanks, an optional sign, digits; 0 when
    // there are none. Saturates at the 32-bit range.
    long s_F_n_Number(const QString &vl_sText);
}
