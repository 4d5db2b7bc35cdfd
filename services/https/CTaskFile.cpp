#include "services/https/CTaskFile.h"

#include "base/CSFunc.h"
#include "services/https/CHttpsHead.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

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
        return Head(kIsolated, size, "text/html");
    }

    // True when a step of the path is "..".
    bool HasParentStep(const std::string &path)
    {
        size_t from = 0;
        for (;;)
        {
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
        return !path.empty() && path.size() <= CTaskFile::vs_nMaxPath && path.front() != '/' &&
               path.find('\0') == std::string::npos && !HasParentStep(path);
    }

    // Names that key and certificate files go by: any dot-separated part after the first
    // ("server.key", "site.pem.bak").
    bool IsKeyName(const std::string &path)
    {
        static const char *const kExt[] = {"key", "pem", "crt", "cer", "der", "p12",
                                           "pfx", "p7b", "p8",  "pk8", "csr", "jks"};
        const size_t slash = path.find_last_of("/\\");
        std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        for (char &c : name)
            c = char(std::tolower((unsigned char)c));
        size_t dot = name.find('.');
        while (dot != std::string::npos)
        {
            const size_t next = name.find('.', dot + 1);
            const std::string part =
                name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
            for (const char *e : kExt)
                if (part == e)
                    return true;
            dot = next;
        }
        return false;
    }

    // PEM armour: keys, certificates and the like are never sent, whatever the name.
    constexpr std::string_view kPem = "-----BEGIN";

    // Key and certificate material in binary (DER) form: a file whose start is one whole
    // ASN.1 element that parses as a private key (plain, PKCS#8 or encrypted PKCS#8), a
    // certificate or a PKCS#12 bundle. Only the start is looked at.
    constexpr size_t kDerLook = 65536;
    bool IsDerKeyMaterial(int fd, long long size)
    {
        if (size < 2)
            return false;
        std::string buf(size_t(std::min<long long>(size, kDerLook)), '\0');
        size_t have = 0;
        while (have < buf.size())
        {
            const ssize_t n = pread(fd, buf.data() + have, buf.size() - have, off_t(have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            have += size_t(n);
        }
        buf.resize(have);
        if (buf.size() < 2 || (unsigned char)buf[0] != 0x30)
            return false;
        const auto *data = reinterpret_cast<const unsigned char *>(buf.data());
        const long len = long(buf.size());
        bool found = false;
        auto tryParse = [&](auto parse, auto release) {
            const unsigned char *p = data;
            if (auto *obj = parse(&p, len))
            {
                found = true;
                release(obj);
            }
        };
        tryParse([](const unsigned char **p, long n) { return d2i_AutoPrivateKey(nullptr, p, n); }, EVP_PKEY_free);
        tryParse([](const unsigned char **p, long n) { return d2i_X509(nullptr, p, n); }, X509_free);
        tryParse([](const unsigned char **p, long n) { return d2i_PKCS8_PRIV_KEY_INFO(nullptr, p, n); },
                 PKCS8_PRIV_KEY_INFO_free);
        tryParse([](const unsigned char **p, long n) { return d2i_X509_SIG(nullptr, p, n); }, X509_SIG_free);
        tryParse([](const unsigned char **p, long n) { return d2i_PKCS12(nullptr, p, n); }, PKCS12_free);
        ERR_clear_error();
        return found;
    }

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
    const fs::path root = fs::canonical(fs::path(vl_stConfig.sProgramFolder) / "html", ec);
    if (ec)
        return std::string();
    const fs::path file = fs::canonical(root / vl_sPath, ec);
    if (ec)
        return std::string();
    // Links may point anywhere inside the folder, never out of it.
    const std::string r = root.string() + "/", f = file.string();
    if (f.compare(0, r.size(), r) != 0)
        return std::string();
    return f;
}

int CTaskFile::s_F_n_Open(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sPath)
{
    if (!PlainSafe(vl_sPath))
        return -1;
    Fd root;
    root.fd = open((vl_stConfig.sProgramFolder + "html").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root.fd < 0)
        return -1;
    // One call that refuses any step, link included, leading out of the folder.
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, root.fd, vl_sPath.c_str(), &how, sizeof how);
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
    if (!IsKeyName(vl_sPath))
        f.fd = s_F_n_Open(vl_stConfig, vl_sPath);
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        vl_objTask.m_S_SendFixed(vs_sz404);
        return;
    }
    const long long size = st.st_size;
    if (IsDerKeyMaterial(f.fd, size))
    {
        CSFunc::s_S_Debug("HTTPS Service: %s holds key or certificate material; not served", vl_sPath.c_str());
        vl_objTask.m_S_SendFixed(vs_sz404);
        return;
    }
    const std::string head = vl_bLoginPage ? LoginHead(vl_sPath, size) : s_F_s_HeadFor(vl_sPath, size);
    // Small files go out with their head in one write. Each read is looked at before it is
    // sent, with the tail of the one before it: armour in the first read is a 404, later it
    // cuts the answer short.
    char buf[16384];
    std::string tail; // the last bytes before this read, for armour split across two reads
    std::string first = head;
    long long sent = 0;
    bool ok = true;
    while (ok && sent < size)
    {
        const ssize_t n = read(f.fd, buf, size_t(std::min<long long>(sizeof buf, size - sent)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false; // the file shrank
            break;
        }
        const std::string_view chunk(buf, size_t(n));
        tail.append(chunk.substr(0, kPem.size() - 1));
        if (chunk.find(kPem) != std::string_view::npos || tail.find(kPem) != std::string::npos)
        {
            CSFunc::s_S_Debug("HTTPS Service: %s holds key or certificate armour; not served", vl_sPath.c_str());
            if (!first.empty())
            {
                vl_objTask.m_S_SendFixed(vs_sz404);
                return;
            }
            ok = false;
            break;
        }
        // tail now ends with the whole chunk when the chunk is short
        const std::string_view from = chunk.size() >= kPem.size() - 1 ? chunk : std::string_view(tail);
        tail = std::string(from.substr(from.size() - std::min(from.size(), kPem.size() - 1)));
        sent += n;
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
    if (p.empty() || p.find("liveview") != std::string::npos)
        p = "live.html";
    else if (p.find("pbview") != std::string::npos)
        p = "pb.html";
    s_S_Serve(*this, *vm_pConfig, p, false);
    return true;
}
