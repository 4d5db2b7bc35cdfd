#pragma once

#include "platform/WinTypes.h"

#include <QString>

// The current user's registry: one settings file of the instance ("QX_Registry.ini" in the
// configuration folder). Key paths ("\" or "/" between parts) and value names compare
// without regard to case; each value keeps its Windows type and its bytes. Values under
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Run" are also kept as XDG autostart entries.
// Results are Windows error codes: 0 success, 2 not found, 5 cannot write, 13 unreadable
// file or value, 87 bad argument, 234 buffer too small.
namespace QxSettings
{
    // Value types that hold text (a Run value is a command line only when it is text).
    constexpr DWORD kTypeText = 1;       // REG_SZ
    constexpr DWORD kTypeExpandText = 2; // REG_EXPAND_SZ

    int Write(const QString &key, DWORD type, const QString &name, const void *data, DWORD len);
    // Removes one value; 2 when the key does not exist (a key holding only sub-keys does).
    int Delete(const QString &key, const QString &name);
    // Copies the value's bytes to buf; the stored type is not checked.
    int Read(const QString &key, const QString &name, void *buf, DWORD size);
}
