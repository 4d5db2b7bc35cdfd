/*
 * Gives the command handlers their common steps: reading record folders, listing names, parsing
 * numbers, running the helper and moving bytes over the connection. The functions keep no state
 * between calls. The two socket functions wait with poll and then use non-blocking calls, so their
 * time limits hold whatever mode the socket is in.
 */
#include "webworker/cgi/CCgiShared.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"
#include "platform/QxRunCapture.h"
#include "base/net/CStdSocket.h"
#include "webworker/CWebContext.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include <poll.h>
#include <sys/socket.h>

namespace fs = std::filesystem;

QStringList CCgiShared::s_F_l_RecordFolders(CXmlObj *pl_pSystem)
{
    QStringList out;
    if (!pl_pSystem)
        return out;
    const long count = pl_pSystem->m_F_n_GetValueInt(QStringLiteral("/root/RecordPath"), QStringLiteral("Count"), 0);
    // The cap of 1000 bounds the loop when "Count" is far too large; a missing count reads 0 and
    // gives an empty list.
    for (long i = 0; i < count && i < 1000; ++i)
        out << pl_pSystem->m_F_s_GetValue(QStringLiteral("/root/RecordPath"), QStringLiteral("Path%1").arg(i));
    return out;
}

std::string CCgiShared::s_F_s_AnswerPath(const std::string &vl_sPath)
{
    std::string out;
    out.reserve(vl_sPath.size() + 16);
    for (char c : vl_sPath)
        if (c == '/' || c == '\\')
            out += "//";
        else
            out += c;
    return out;
}

std::vector<std::string> CCgiShared::s_F_v_List(const std::string &vl_sDir, bool vl_bFolders)
{
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(vl_sDir, ec), end;
    for (; !ec && it != end; it.increment(ec))
    {
        std::error_code e2;
        // Whatever is not a folder is listed as a file, including an entry whose type cannot be
        // read. The separate error code keeps such an entry from ending the walk.
        const bool dir = it->is_directory(e2);
        if (dir == vl_bFolders)
            out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

long long CCgiShared::s_F_n_Number(const std::string &vl_sText)
{
    errno = 0;
    // Leading blanks and a sign are accepted and parsing stops at the first other character:
    // "12ab" gives 12, "-5x" gives -5.
    const long long v = std::strtoll(vl_sText.c_str(), nullptr, 10);
    return v;
}

std::string CCgiShared::s_F_s_HelperPath()
{
    return CAppEnv::vs_objEnv.m_F_s_GetApFolder().toStdString() + "Kiv_HttpCgiHelper";
}

int CCgiShared::s_F_n_RunHelper(const std::vector<std::string> &vl_lstArgs, int vl_nTimeOutMs, std::string &pl_sOut,
                                size_t vl_nMaxOut)
{
    return QxRunCapture::Run(s_F_s_HelperPath(), vl_lstArgs, vl_nTimeOutMs, vl_nMaxOut, pl_sOut);
}

long CCgiShared::s_F_n_ReceiveSome(CWebContext &vl_ctx, char *pl_pBuf, long vl_nWant, int vl_nWaitMs)
{
    if (!vl_ctx.pSocket || !vl_ctx.pSocket->m_F_b_CheckSocketValid() || vl_nWant <= 0)
        return 0;
    const int fd = int(vl_ctx.pSocket->m_F_n_GetSocket());
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, vl_nWaitMs) <= 0)
        return 0;
    // Readiness from poll is no guarantee of data, so MSG_DONTWAIT keeps recv from blocking. A
    // closed peer, an error and a timeout all come back as 0, and callers cannot tell them apart.
    const ssize_t n = recv(fd, pl_pBuf, size_t(vl_nWant), MSG_DONTWAIT);
    return n > 0 ? long(n) : 0;
}

bool CCgiShared::s_F_b_SendAll(CWebContext &vl_ctx, const char *pl_pData, long vl_nLen, int vl_nTimeOutMs,
                               long *pl_pSent)
{
    long dummy = 0;
    long &sent = pl_pSent ? *pl_pSent : dummy;
    sent = 0;
    if (!vl_ctx.pSocket || !vl_ctx.pSocket->m_F_b_CheckSocketValid())
        return false;
    const int fd = int(vl_ctx.pSocket->m_F_n_GetSocket());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(vl_nTimeOutMs);
    while (sent < vl_nLen)
    {
        // One deadline covers the whole transfer: with 3000 ms allowed and 2000 used, the next
        // poll waits at most 1000.
        const long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE, which by
        // default would end the process. A full buffer or an interruption just goes round again.
        const ssize_t n = send(fd, pl_pData + sent, size_t(vl_nLen - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += long(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
    }
    return true;
}
