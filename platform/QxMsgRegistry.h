#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The endpoint registry behind the message layer: per endpoint a socket "<handle>.sock" and a
// record "<handle>.ep" in "<runtime>/msg". A record whose process has ended is removed when
// met, so a crashed program leaves nothing that looks alive.
namespace QxMsgRegistry
{
    struct Record
    {
        HWND handle = 0;
        uint32_t pid = 0;
        uint64_t startTime = 0; // process start (clock ticks after boot): tells a reused pid apart
        uint64_t regTime = 0;   // registration time in ns; listings are newest first
        std::string name;       // UTF-8 window name
    };

    // "<runtime>/msg", created owner-only; empty when it cannot be made safe.
    std::string Folder();
    std::string SocketPath(HWND h);
    // A handle never handed out before in this instance; 0 on failure.
    HWND NewHandle();

    bool Write(const Record &r);
    void Remove(HWND h);
    // The record of a live endpoint; a stale one is removed and false returned.
    bool Lookup(HWND h, Record &r);
    // Every live record, newest first; stale ones are removed on the way.
    std::vector<Record> List();

    // Start time of a running (not zombie) process; false when it is gone.
    bool ProcessStartTime(uint32_t pid, uint64_t &startTime);
}
