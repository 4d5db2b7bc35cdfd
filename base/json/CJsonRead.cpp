#include "base/json/CJsonRead.h"

#include <memory>

int CJsonRead::s_F_n_Parse(std::string_view vl_sText, Json::Value &vl_jDoc, int vl_nMaxDepth, size_t vl_nMaxBytes)
{
    vl_jDoc = Json::Value();
    if (vl_sText.size() > vl_nMaxBytes || vl_nMaxDepth < 1)
        return vs_nRefused;
    try
    {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        // The reader recurses once per value, the innermost one too, and throws beyond its
        // limit.
        b["stackLimit"] = vl_nMaxDepth + 1;
        const std::unique_ptr<Json::CharReader> r(b.newCharReader());
        Json::Value doc;
        if (!r->parse(vl_sText.data(), vl_sText.data() + vl_sText.size(), &doc, nullptr))
            return vs_nNotJson;
        vl_jDoc = std::move(doc);
        return vs_nRead;
    }
    catch (const std::exception &)
    {
        // Json::RuntimeError past the depth limit; std::bad_alloc.
        return vs_nRefused;
    }
}
