#pragma once

#include <string>

// Replaces a file's content so that readers see either the old file or the whole new
// one: the data goes to a temporary file beside the target, is flushed to disk and then
// renamed over it. On failure the old file is untouched and the temporary removed.
class CXmlFileWrite
{
public:
    static bool s_F_b_ReplaceFile(const std::string &vl_sPath, const std::string &vl_sData);
};
