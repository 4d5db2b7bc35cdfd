// libcurl, loaded on the first transfer. Every program links this library and few of them
// ever make a transfer, while libcurl brings some thirty libraries with it: the calls of
// this library's transfer classes land on these stand-ins (hidden, so that no other
// library's calls do), which load libcurl once and forward.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "platform/QxLibrary.h"

#include <cstdarg>
#include <type_traits>

namespace
{
    struct stDef_Curl
    {
        CURLcode (*global_init)(long) = nullptr;
        CURL *(*easy_init)() = nullptr;
        CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
        CURLcode (*easy_perform)(CURL *) = nullptr;
        void (*easy_cleanup)(CURL *) = nullptr;
        void (*easy_reset)(CURL *) = nullptr;
        CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...) = nullptr;
        const char *(*easy_strerror)(CURLcode) = nullptr;
        curl_slist *(*slist_append)(curl_slist *, const char *) = nullptr;
        void (*slist_free_all)(curl_slist *) = nullptr;
    };

    // Null when libcurl or one of its functions cannot be had.
    const stDef_Curl *Curl()
    {
        static const stDef_Curl *const api = []() -> const stDef_Curl * {
            void *lib = QxLibrary::OpenSystem("libcurl.so.4");
            if (!lib)
                return nullptr;
            static stDef_Curl c;
            bool ok = true;
            const auto get = [&](auto &fn, const char *name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(QxLibrary::Symbol(lib, name));
                ok = ok && fn;
            };
            get(c.global_init, "curl_global_init");
            get(c.easy_init, "curl_easy_init");
            get(c.easy_setopt, "curl_easy_setopt");
            get(c.easy_perform, "curl_easy_perform");
            get(c.easy_cleanup, "curl_easy_cleanup");
            get(c.easy_reset, "curl_easy_reset");
            get(c.easy_getinfo, "curl_easy_getinfo");
            get(c.easy_strerror, "curl_easy_strerror");
            get(c.slist_append, "curl_slist_append");
            get(c.slist_free_all, "curl_slist_free_all");
            return ok ? &c : nullptr;
        }();
        return api;
    }
}

#define QX_CURL_STANDIN extern "C" __attribute__((visibility("hidden")))

QX_CURL_STANDIN CURLcode curl_global_init(long vl_nFlags)
{
    const stDef_Curl *c = Curl();
    return c ? c->global_init(vl_nFlags) : CURLE_FAILED_INIT;
}

QX_CURL_STANDIN CURL *curl_easy_init()
{
    const stDef_Curl *c = Curl();
    return c ? c->easy_init() : nullptr;
}

// The one argument after the option is a long, a pointer (data or function) or a curl_off_t,
// by the option's number range, as libcurl itself reads it.
QX_CURL_STANDIN CURLcode curl_easy_setopt(CURL *pl_h, CURLoption vl_opt, ...)
{
    const stDef_Curl *c = Curl();
    if (!c)
        return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, vl_opt);
    CURLcode rc;
    if (vl_opt < CURLOPTTYPE_OBJECTPOINT)
        rc = c->easy_setopt(pl_h, vl_opt, va_arg(ap, long));
    else if (vl_opt >= CURLOPTTYPE_OFF_T && vl_opt < CURLOPTTYPE_BLOB)
        rc = c->easy_setopt(pl_h, vl_opt, va_arg(ap, curl_off_t));
    else
        rc = c->easy_setopt(pl_h, vl_opt, va_arg(ap, void *));
    va_end(ap);
    return rc;
}

QX_CURL_STANDIN CURLcode curl_easy_perform(CURL *pl_h)
{
    const stDef_Curl *c = Curl();
    return c ? c->easy_perform(pl_h) : CURLE_FAILED_INIT;
}

QX_CURL_STANDIN void curl_easy_cleanup(CURL *pl_h)
{
    if (const stDef_Curl *c = Curl())
        c->easy_cleanup(pl_h);
}

QX_CURL_STANDIN void curl_easy_reset(CURL *pl_h)
{
    if (const stDef_Curl *c = Curl())
        c->easy_reset(pl_h);
}

// Every information item is written through the one pointer after it.
QX_CURL_STANDIN CURLcode curl_easy_getinfo(CURL *pl_h, CURLINFO vl_info, ...)
{
    const stDef_Curl *c = Curl();
    if (!c)
        return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, vl_info);
    void *out = va_arg(ap, void *);
    va_end(ap);
    return c->easy_getinfo(pl_h, vl_info, out);
}

QX_CURL_STANDIN const char *curl_easy_strerror(CURLcode vl_rc)
{
    const stDef_Curl *c = Curl();
    return c ? c->easy_strerror(vl_rc) : "libcurl cannot be loaded";
}

QX_CURL_STANDIN curl_slist *curl_slist_append(curl_slist *pl_list, const char *pl_sz)
{
    const stDef_Curl *c = Curl();
    return c ? c->slist_append(pl_list, pl_sz) : nullptr;
}

QX_CURL_STANDIN void curl_slist_free_all(curl_slist *pl_list)
{
    if (const stDef_Curl *c = Curl())
        c->slist_free_all(pl_list);
}
