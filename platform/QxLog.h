#pragma once

// The diagnostic sink in place of OutputDebugString.
namespace QxLog
{
    // One line (at most 1022 bytes are kept; no line break in it): to standard error, with a
    // line break, in one write when QX_DEBUG is set, else to the system log at debug level.
    void Debug(const char *line);
    // A program event for the administrator: one line to the system log at warning level,
    // and to standard error as well when QX_DEBUG is set.
    void Event(const char *line);
}
