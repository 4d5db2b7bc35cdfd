#pragma once

// The serving half of the local-serve benchmark's helper programs: listens on 127.0.0.1,
// writes the port into a file, takes one connection after its upgrade head (no login: the
// benchmark's own client) and serves it with the given handler until the client leaves.

#include "record/rpb/CRPBProc.h"
#include "record/rpb/RPBUpgrade.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace LocalServeBench
{
inline int ServeOne(const char *pl_szPortFile, CRPBProc::IServe &vl_serve)
{
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(lfd, 4) != 0)
        return 1;
    getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
    const std::string tmp = std::string(pl_szPortFile) + ".tmp";
    if (FILE *f = std::fopen(tmp.c_str(), "w"))
    {
        std::fprintf(f, "%d\n", ntohs(a.sin_port));
        std::fclose(f);
        std::rename(tmp.c_str(), pl_szPortFile);
    }
    const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    std::string head;
    if (fd < 0 || !RPBUpgrade::s_F_b_ReadHead(fd, head, 10000) ||
        !RPBUpgrade::s_F_b_WriteAll(fd, RPBUpgrade::vs_szSwitching, 10000))
        return 1;
    CRPBProc ep(SOCKET(fd), &vl_serve);
    ep.m_S_Init(0);
    while (!ep.m_F_b_IsStopped())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(lfd);
    return 0;
}
}
