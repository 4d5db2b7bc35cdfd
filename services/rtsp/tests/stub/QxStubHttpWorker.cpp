// A stand-in for the HTTP worker: serves the one connection it inherits (descriptor named
// in argv[1]) and records what it got in $QX_STUBWORKER_DIR/w-<pid>.rec:
//   "argv <argv[1]>\nfds <open descriptors>\n\n<the request bytes>"
// Its answer follows the first word of $QX_STUBWORKER_DIR/mode: "ok" (default: 200 with
// the body "NULL"), "401", "empty" (200 with no body) or "exit" (ends at once, reads nothing).
#include "platform/QxProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

namespace
{
    std::string OpenFds()
    {
        std::string out;
        DIR *d = opendir("/proc/self/fd");
        if (!d)
            return out;
        const int own = dirfd(d);
        while (dirent *e = readdir(d))
        {
            if (e->d_name[0] == '.' || atoi(e->d_name) == own)
                continue;
            out += out.empty() ? "" : ",";
            out += e->d_name;
        }
        closedir(d);
        return out;
    }

    void WriteAll(int fd, const std::string &s)
    {
        size_t done = 0;
        while (done < s.size())
        {
            const ssize_t n = write(fd, s.data() + done, s.size() - done);
            if (n <= 0 && errno != EINTR)
                return;
            if (n > 0)
                done += size_t(n);
        }
    }
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    // Started ahead by the front door: wait for the connection first.
    const int fd = QxProcess::AwaitHandOver(atoi(argv[1]));
    if (fd < 0)
        return 0;
    const char *dir = getenv("QX_STUBWORKER_DIR");
    std::string mode = "ok";
    if (dir)
    {
        std::ifstream in(std::string(dir) + "/mode");
        in >> mode;
    }
    const std::string fds = OpenFds();
    if (mode == "exit")
        return 0;

    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0)
            break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        req.append(buf, size_t(n));
    }
    if (dir)
    {
        const std::string base = std::string(dir) + "/w-" + std::to_string(getpid());
        {
            std::ofstream out(base + ".tmp", std::ios::binary);
            out << "argv " << argv[1] << "\nfds " << fds << "\n\n" << req;
        }
        rename((base + ".tmp").c_str(), (base + ".rec").c_str());
    }
    if (mode == "401")
        WriteAll(fd, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else if (mode == "empty")
        WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else
        WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\nConnection: close\r\n\r\nNULL");
    close(fd);
    return 0;
}
