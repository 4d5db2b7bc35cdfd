/*
 * Keeps one process-wide text lookup, created on first use, and returns the caller's default while
 * none is installed.
 */
#include "gui/core/CGuiLang.h"

namespace
{
CGuiLang::LookupFn &Lookup()
{
    static CGuiLang::LookupFn fn;
    return fn;
}
} // namespace

void CGuiLang::s_S_SetLookup(LookupFn vl_fn)
{
    Lookup() = std::move(vl_fn);
}

QString CGuiLang::s_F_s_Get(const QString &vl_sKey, const QString &vl_sDefault)
{
    const LookupFn &fn = Lookup();
    return fn ? fn(vl_sKey, vl_sDefault) : vl_sDefault;
}
