/*
 * Maps a request path to a file below the "html" folder and sends it with a head chosen by its
 * name. The path is first checked as text, then opened so that the kernel, or on older kernels a
 * comparison of resolved paths, keeps it inside the folder. Size, file type and content are then
 * all taken from the open descriptor, so what was checked is what is sent. Serving is static and
 * takes the task as a parameter, so other tasks can send files the same way.
 */
#include "services/https/CTaskFile.h"

#include "base/CKeyMaterial.h"
#include "base/CSFunc.h"
#include "services/https/CHttpsHead.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;

    // Browsers offer shared memory between threads only to pages isolated by these two headers.
    const char kIsolated[] = "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: require-corp\r\n";

    std::string Head(const char *isolation, long long size, const char *type)
    {
        return std::string("HTTP/1.1 200 OK\r\n") + isolation + "Content-Length: " + std::to_string(size) +
               "\r\nContent-Type: " + type + "\r\n\r\n";
    }

    std::string LoginHead(const std::string &name, long long size)
    {
        if (name.find(".png") != std::string::npos)
            return Head("", size, "image/png");
        if (name.find(".ico") != std::string::npos)
            return Head("", size, "image/x-icon");
        // Whatever is neither .png nor .ico is sent as HTML, whatever its name ends in.
        return Head(kIsolated, size, "text/html");
    }

    // True when a step of the path is "..".
    bool HasParentStep(const std::string &path)
    {
        size_t from = 0;
        for (;;)
        {
            // Both kinds of slash end a step. In "a/../b" the second step is ".." and the path is
            // refused; "a..b" is a single step and passes.
            const size_t slash = path.find_first_of("/\\", from);
            if (path.compare(from, slash == std::string::npos ? std::string::npos : slash - from, "..") == 0)
                return true;
            if (slash == std::string::npos)
                return false;
            from = slash + 1;
        }
    }

    bool PlainSafe(const std::string &path)
    {
        // A zero byte would end the name early for the system calls, so the path opened would
        // differ from the one checked here.
        return !path.empty() && path.size() <= CTaskFile::vs_nMaxPath && path.front() != '/' &&
               path.find('\0') == std::string::npos && !HasParentStep(path);
    }

    // Closes the descriptor on every return. It must not be copied, or the same number would be
    // closed twice.
    struct Fd
    {
        int fd = -1;
        ~Fd()
        {
            if (fd >= 0)
                close(fd);
        }
    };
}

std::string CTaskFile::s_F_s_HeadFor(const std::string &vl_sName, long long vl_nSize)
{
    struct Type
    {
        const char *ext, *isolation, *type;
    };
    // The order counts, because the text is looked for anywhere in the name: "a.html.png" is sent
    // as text/html.
    static const Type kTypes[] = {
        {".html", kIsolated, "text/html"},      {".jpg", "", "image/jpeg"}, {".png", "", "image/png"},
        {".ico", "", "image/x-icon"},           {".css", "", "text/css"},   {".js", kIsolated, "application/javascript"},
        {".wasm", "", "application/wasm"},
    };
    for (const Type &t : kTypes)
        if (vl_sName.find(t.ext) != std::string::npos)
            return Head(t.isolation, vl_nSize, t.type);
    return Head("", vl_nSize, "text/plain");
}

std::string CTaskFile::s_F_s_Resolve(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sPath)
{
    if (!PlainSafe(vl_sPath))
        return std::string();
    std::error_code ec;
    // Resolves links and fails for a path that does not exist, so a missing folder or file also
    // ends in an empty result.
    const fs::path root = fs::canonical(fs::path(vl_stConfig.sProgramFolder) / "html", ec);
    if (ec)
        return std::string();
    const fs::path file = fs::canonical(root / vl_sPath, ec);
    if (ec)
        return std::string();
    // Links may point anywhere inside the folder, never out of it.
    const std::string r = root.string() + "/", f = file.string();
    // The slash added to the root matters: without it a neighbour such as "html2" would pass as
    // being inside "html".
    if (f.compare(0, r.size(), r) != 0)
        return std::string();
    return f;
}

int CTaskFile::s_F_n_Open(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sPath)
{
    if (!PlainSafe(vl_sPath))
        return -1;
    Fd root;
    // The folder is joined as plain text, so sProgramFolder has to end in a slash. The descriptor
    // only serves as the starting point for the call below.
    root.fd = open((vl_stConfig.sProgramFolder + "html").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root.fd < 0)
        return -1;
    // One call that refuses any step, link included, leading out of the folder.
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, root.fd, vl_sPath.c_str(), &how, sizeof how);
    // Only a kernel without this call leads to the fallback. Any other error is final, so a path
    // the kernel refused is not tried a second way.
    if (fd >= 0 || errno != ENOSYS)
        return int(fd);
    const std::string full = s_F_s_Resolve(vl_stConfig, vl_sPath);
    return full.empty() ? -1 : open(full.c_str(), O_RDONLY | O_CLOEXEC);
}

void CTaskFile::s_S_Serve(CTaskBase &vl_objTask, const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sPath,
                          bool vl_bLoginPage)
{
    Fd f;
    struct stat st{};
    // For a key file's name nothing is opened; fd stays -1 and the answer is the same 404 as for a
    // missing file.
    if (!CKeyMaterial::s_F_b_KeyName(vl_sPath))
        f.fd = s_F_n_Open(vl_stConfig, vl_sPath);
    // A folder can be opened for reading too, so the file type has to be tested before sending.
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        vl_objTask.m_S_SendFixed(vs_sz404);
        return;
    }
    const long long size = st.st_size;
    // The loop below reads from the descriptor's current position, so this test has to leave it at
    // the start of the file.
    if (CKeyMaterial::s_F_b_FileHolds(f.fd))
    {
        CSFunc::s_S_Debug("HTTPS Service: %s holds key or certificate material; not served", vl_sPath.c_str());
        vl_objTask.m_S_SendFixed(vs_sz404);
        return;
    }
    const std::string head = vl_bLoginPage ? LoginHead(vl_sPath, size) : s_F_s_HeadFor(vl_sPath, size);
    // Small files go out with their head in one write.
    char buf[16384];
    std::string first = head;
    long long sent = 0;
    bool ok = true;
    while (ok && sent < size)
    {
        // Never reads beyond the size announced in the head, even if the file grows meanwhile. A
        // file of 40000 bytes takes at least three reads, of 16384, 16384 and 7232 bytes when each
        // is full.
        const ssize_t n = read(f.fd, buf, size_t(std::min<long long>(sizeof buf, size - sent)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false; // the file shrank
            break;
        }
        sent += n;
        // While first is not empty the head is still unsent; clearing it marks that only file data
        // follows.
        if (!first.empty())
        {
            first.append(buf, size_t(n));
            ok = vl_objTask.m_F_b_Send(first);
            first.clear();
        }
        else
            ok = vl_objTask.m_F_b_Send(buf, size_t(n));
    }
    if (ok && !first.empty())
        ok = vl_objTask.m_F_b_Send(first); // an empty file
    // After a short or failed transfer the client still waits for announced bytes, so the
    // connection cannot be used for another answer.
    vl_objTask.m_S_SetState(ok ? vs_nStateGoOn : vs_nStateEnd);
}

bool CTaskFile::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                          const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (!CTaskBase::m_F_b_Run(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody))
    {
        m_S_SetState(vs_nStateEnd);
        return false;
    }
    const auto path = CHttpsHead::s_F_o_Path(m_F_r_Head(), "GET");
    if (!path)
    {
        m_S_SendFixed(vs_sz404);
        return true;
    }
    std::string p(*path);
    // "liveview" is tested first, so a path containing both words gives the live page.
    if (p.empty() || p.find("liveview") != std::string::npos)
        p = "live.html";
    else if (p.find("pbview") != std::string::npos)
        p = "pb.html";
    s_S_Serve(*this, *vm_pConfig, p, false);
    return true;
}
