/*
 * Sends diagnostic lines to the system log, standard error or both, reading QX_DEBUG anew on each
 * call; null lines are ignored.
 */
#include "platform/QxLog.h"

#include <cstdlib>
#include <cstring>

#include <syslog.h>
#include <unistd.h>

namespace QxLog
{
    namespace
    {
        void ToStderr(const char *line)
        {
            char buf[1024];
            // 1022 bytes plus the line break fit the 1024-byte buffer; longer lines are cut.
            size_t len = strnlen(line, 1022);
            std::memcpy(buf, line, len);
            buf[len++] = '\n';
            // One write, so lines of several threads do not interleave.
            size_t done = 0;
            while (done < len)
            {
                ssize_t w = ::write(STDERR_FILENO, buf + done, len - done);
                if (w <= 0)
                    break;
                done += size_t(w);
            }
        }
    }

    void Debug(const char *line)
    {
        if (!line)
            return;
        if (!std::getenv("QX_DEBUG"))
            syslog(LOG_DEBUG, "%s", line);
        else
            ToStderr(line);
    }

    void Event(const char *line)
    {
        if (!line)
            return;
        // The "%s" format keeps percent signs in the line from being read as conversions.
        syslog(LOG_WARNING, "%s", line);
        if (std::getenv("QX_DEBUG"))
            ToStderr(line);
    }
}
