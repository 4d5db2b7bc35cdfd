/*
 * Passes a power-off request to one of three takers, tried in a fixed order: the hook, the file
 * named by QX_POWEROFF_FILE, then logind. The first one that is set up decides the result, and its
 * failure does not lead on to the next. The hook is shared between threads under g_lock.
 */
#include "platform/QxPower.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    std::mutex g_lock;
    std::function<int()> g_hook;

    void SetError(std::string *error, std::string text)
    {
        if (error)
            *error = std::move(text);
    }

    int AppendLine(const char *path, std::string *error)
    {
        // Append mode puts each request's line at the end of the file, also when several processes
        // write to it.
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
        {
            SetError(error, std::string("power-off file: ") + strerror(errno));
            return -1;
        }
        char line[64];
        const int n = snprintf(line, sizeof line, "poweroff %d\n", int(getpid()));
        const bool ok = n > 0 && write(fd, line, size_t(n)) == n;
        close(fd);
        if (!ok)
        {
            SetError(error, "power-off file: short write");
            return -1;
        }
        return 0;
    }

    int Logind(std::string *error)
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
        {
            SetError(error, "no system D-Bus");
            return -1;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
        call << false; // not interactive: no question to the user
        // The calling thread may wait here for up to 25 seconds; a timeout also arrives as an
        // ErrorMessage.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 25000);
        if (reply.type() == QDBusMessage::ErrorMessage)
        {
            SetError(error, (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
            return -1;
        }
        return 0;
    }
}

namespace QxPower
{
    int PowerOff(std::string *error)
    {
        // Copied out so that the lock is free while the hook runs. A hook that calls
        // SetPowerOffHook would otherwise deadlock.
        std::function<int()> hook;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            hook = g_hook;
        }
        if (hook)
            return hook();
        const char *file = std::getenv("QX_POWEROFF_FILE");
        if (file && *file)
            return AppendLine(file, error);
        return Logind(error);
    }

    void SetPowerOffHook(std::function<int()> hook)
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_hook = std::move(hook);
    }
}
