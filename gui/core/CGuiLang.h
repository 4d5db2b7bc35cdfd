#pragma once

#include <QString>

#include <functional>

// Texts that the control library shows to people. The library sits below the environment,
// so the environment installs its language table's lookup here; without one every text is
// its English default.
class CGuiLang
{
public:
    // (key, English default) -> text to show.
    using LookupFn = std::function<QString(const QString &vl_sKey, const QString &vl_sDefault)>;

    // Install or (with an empty function) remove the lookup; GUI thread only.
    static void s_S_SetLookup(LookupFn vl_fn);
    static QString s_F_s_Get(const QString &vl_sKey, const QString &vl_sDefault);
};
