#pragma once

#include "WinTypes.h" // platform/

#include <QString>
#include <QByteArray>

#include <cstdint>

// Static helpers every program calls: time, text, diagnostics, processes, files,
// sockets and pictures. No state. Each area's members are declared in its own section
// and defined in its own source file (CSFunc_<Area>.cpp).
class CSFunc
{
public:
    CSFunc() = default;
    ~CSFunc() = default;

    // -- time, text and diagnostics (CSFunc_Time.cpp) --

    // -- processes, folders, files, registry (CSFunc_System.cpp) --

    // -- sockets and network (CSFunc_Net.cpp) --

    // -- picture sizes from bitstreams (CSFunc_PicSize.cpp) --

    // -- pictures: colour conversion and picture files (CSFunc_Picture.cpp) --
};
