#pragma once

// The diagnostic sink in place of OutputDebugString.
namespace QxLog
{
    // One line (at most 1022 bytes are kept; no line break in it): to standard error, with a
    // line break, in one write when QX_DEBUG is set, else to the system log at debug level.
    void Debug(const char *line);
}
