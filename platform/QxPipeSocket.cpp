/*
 * Maps pipe names to socket paths and reads single messages from a connected socket without
 * blocking. SocketPath folds a name into one file name under the runtime folder. The other calls
 * work on a descriptor that the caller opened and still owns, and they keep no state between
 * calls.
 */
#include "platform/QxPipeSocket.h"

#include "platform/QxInstance.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace QxPipe
{
    std::string SocketPath(const QString &pipeName)
    {
        QString name = pipeName;
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        static const QString prefix = QStringLiteral("\\\\.\\pipe\\");
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            name = name.mid(prefix.size());
        // Separators left in the name become "_", so \\.\pipe\a\b ends up as the single file
        // a_b.pipe.
        name.replace(QLatin1Char('\\'), QLatin1Char('_'));
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return {};
        std::string path = QxInstance::RuntimePath(name.toUtf8().toStdString() + ".pipe");
        // A path as long as the array is refused too, which leaves room for the closing zero.
        if (path.size() >= sizeof(sockaddr_un::sun_path))
            return {};
        return path;
    }

    bool PeerIsOwnUser(int fd)
    {
        struct ucred cred;
        socklen_t len = sizeof cred;
        return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
    }

    ReadResult ReadMessage(int fd, unsigned char *buf, uint32_t size, uint32_t &length, uint32_t &fullLength)
    {
        length = fullLength = 0;
        unsigned char dummy;
        // With size 0 a spare byte is offered instead of buf, and a waiting message is still taken
        // and reported as TooLong.
        struct iovec iov = {size ? buf : &dummy, size ? size : 1};
        struct msghdr msg;
        memset(&msg, 0, sizeof msg);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // MSG_TRUNC: the result is the message's real length even when it did not fit.
        ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return ReadResult::Empty;
            return ReadResult::Error;
        }
        if (n == 0)
        {
            // Zero bytes mean either an empty message or a closed peer, and only the hang-up flags
            // tell which.
            struct pollfd p = {fd, POLLIN | POLLRDHUP, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)))
                return ReadResult::Closed;
            return ReadResult::Empty;
        }
        fullLength = uint32_t(n);
        if ((msg.msg_flags & MSG_TRUNC) || size == 0 || uint64_t(n) > size)
            return ReadResult::TooLong;
        length = uint32_t(n);
        return ReadResult::Message;
    }

    void SetSendTimeout(int fd, int ms)
    {
        struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
}
