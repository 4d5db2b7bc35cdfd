#pragma once

#include <QString>

#include <cstdint>
#include <string>

// The suite's named pipes are Unix-domain SOCK_SEQPACKET sockets in the instance's
// owner-only runtime folder: one send is one message, one read returns one whole message.
namespace QxPipe
{
    // "\\.\pipe\QX_SMTP" -> "<runtime>/QX_SMTP.pipe". Empty when the name is empty or the
    // path would not fit a socket address.
    std::string SocketPath(const QString &pipeName);

    // True when the peer of a connected socket runs as this user.
    bool PeerIsOwnUser(int fd);

    enum class ReadResult
    {
        Message,  // a whole message of `length` bytes is in the buffer
        TooLong,  // a message above the buffer size arrived and was dropped whole
        Empty,    // nothing waiting (or an empty message)
        Closed,   // the peer has gone
        Error     // errno tells why
    };
    // One message without blocking.
    ReadResult ReadMessage(int fd, unsigned char *buf, uint32_t size, uint32_t &length, uint32_t &fullLength);

    void SetSendTimeout(int fd, int ms);
}
