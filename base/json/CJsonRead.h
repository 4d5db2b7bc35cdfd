#pragma once

#include <json/json.h>

#include <cstddef>
#include <string_view>

// Every JSON read of outside bytes goes through here: a document is refused when it is
// larger or nested deeper than the caller allows, and nothing the reader throws leaves.
class CJsonRead
{
public:
    static constexpr int vs_nMaxDepth = 64; // arrays and objects inside one another
    static constexpr size_t vs_nMaxBytes = 1024 * 1024;

    // Results, by meaning.
    static constexpr int vs_nRefused = -1; // beyond the size or depth limit, or the reader failed
    static constexpr int vs_nNotJson = 0;  // not a JSON document
    static constexpr int vs_nRead = 1;     // vl_jDoc holds the document

    // Reads one document with the reader's usual settings.
    static int s_F_n_Parse(std::string_view vl_sText, Json::Value &vl_jDoc, int vl_nMaxDepth = vs_nMaxDepth,
                           size_t vl_nMaxBytes = vs_nMaxBytes);
};
