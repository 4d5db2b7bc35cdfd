#pragma once

#include <string>

// Loading a shared library of the suite on first use, in place of LoadLibrary and
// GetProcAddress: the library is looked for in the folder of the library that holds a given
// address (the suite's libraries lie side by side), then by the loader's own search.
namespace QxLibrary
{
    // The handle of "lib<name>.so", loaded once and kept for the process; null when it cannot
    // be loaded.
    void *Open(const std::string &name, const void *besideAddress);
    // The handle of a library of the system by its file name ("libcurl.so.4"), through the
    // loader's own search, its symbols kept to itself; null when it cannot be loaded.
    void *OpenSystem(const std::string &file);
    // The address of an exported symbol, or null.
    void *Symbol(void *handle, const char *symbol);
}
