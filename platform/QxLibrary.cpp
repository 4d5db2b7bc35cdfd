/*
 * Loads shared libraries by bare name and looks up their symbols. Open tries the folder of the
 * module containing besideAddress first and falls back to the loader's search, making symbols
 * global; OpenSystem uses that search alone.
 */
#include "platform/QxLibrary.h"

#include <dlfcn.h>

namespace QxLibrary
{
    void *Open(const std::string &name, const void *besideAddress)
    {
        // dlopen treats a name with a slash as a path and skips its search, so such names are
        // refused.
        if (name.empty() || name.find('/') != std::string::npos)
            return nullptr;
        const std::string file = "lib" + name + ".so";
        Dl_info info{};
        if (besideAddress && dladdr(besideAddress, &info) != 0 && info.dli_fname)
        {
            const std::string self = info.dli_fname;
            const size_t slash = self.rfind('/');
            if (slash != std::string::npos)
                if (void *h = dlopen((self.substr(0, slash + 1) + file).c_str(), RTLD_NOW | RTLD_GLOBAL))
                    return h;
        }
        return dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }

    void *OpenSystem(const std::string &file)
    {
        if (file.empty() || file.find('/') != std::string::npos)
            return nullptr;
        return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }

    void *Symbol(void *handle, const char *symbol) { return handle && symbol ? dlsym(handle, symbol) : nullptr; }
}
