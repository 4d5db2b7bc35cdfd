/*
 * Prepares the key and certificate files that the TLS listener loads. s_F_n_Prepare is the way in:
 * it secures the folder, moves files over from the old place, and calls s_F_b_MakeSelfSigned with
 * this host's names when neither file exists. New files go through WritePrivate, which makes them
 * appear under their final name only when complete. The files on disk are the only state kept
 * between calls, so each start decides afresh from what it finds there.
 */
#include "services/https/CHttpsCert.h"

#include "base/CSFunc.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool Exists(const std::string &path)
    {
        // lstat does not follow links, so a link whose target is gone still counts as present and
        // keeps a new pair from being made over it.
        struct stat st{};
        return lstat(path.c_str(), &st) == 0;
    }

    // Writes the text to a new owner-only file beside the target and renames it into place.
    bool WritePrivate(const std::string &path, const std::string &text)
    {
        const std::string tmp = path + ".new";
        // A file left by an interrupted run would make O_EXCL fail. The temporary name lies in the
        // target's folder, so the rename stays within one file system and replaces the target in
        // one step.
        unlink(tmp.c_str());
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // The mode given to open is cut by the umask; this sets exactly 0600.
        bool ok = fchmod(fd, 0600) == 0;
        for (size_t at = 0; ok && at < text.size();)
        {
            const ssize_t n = write(fd, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            // A write may take only part of the text: if 1000 of 1700 bytes went out, the next
            // round starts at 1000. A result of 0 counts as failure, which also keeps the loop
            // from spinning.
            ok = n > 0;
            at += ok ? size_t(n) : 0;
        }
        // The calls stand before "&& ok" so that the descriptor is closed even after a failed
        // write. Syncing before the rename keeps the final name from pointing at data that never
        // reached the disk.
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        if (ok && rename(tmp.c_str(), path.c_str()) != 0)
            ok = false;
        if (!ok)
            unlink(tmp.c_str());
        return ok;
    }

    bool ReadAll(const std::string &path, std::string &text)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char buf[16384];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) != 0)
        {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            text.append(buf, size_t(n));
        }
        close(fd);
        // 0 means the end of the file was reached; a read error leaves n negative and the text
        // incomplete.
        return n == 0;
    }

    // Moves one file of the old place to the new one (a copy when they lie on different file
    // systems); the moved file is owner-only.
    bool MoveFile(const std::string &from, const std::string &to)
    {
        // rename replaces a file already at the target. If what moved is a link whose target is
        // missing, chmod reports ENOENT, and the move still counts as done.
        if (rename(from.c_str(), to.c_str()) == 0)
            return chmod(to.c_str(), 0600) == 0 || errno == ENOENT;
        if (errno != EXDEV)
            return false;
        std::string text;
        const bool ok = ReadAll(from, text) && WritePrivate(to, text);
        OPENSSL_cleanse(text.data(), text.size());
        // The source goes only after the copy is complete, so a failed copy loses nothing. The
        // text is wiped first because it may be the private key.
        return ok && unlink(from.c_str()) == 0;
    }

    std::string Pem(int (*write)(BIO *, void *), void *obj)
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        if (!bio || write(bio.get(), obj) != 1)
            return std::string();
        // The data belongs to the BIO and is copied out before the BIO is freed. An empty result
        // means failure.
        char *data = nullptr;
        const long len = BIO_get_mem_data(bio.get(), &data);
        return len > 0 ? std::string(data, size_t(len)) : std::string();
    }

    bool AddExtension(X509 *x, int nid, const std::string &value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The certificate is both issuer and subject here, as it signs itself. The "hash" key
        // identifier is computed from its public key, so that must be set before the extensions
        // are added.
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext)
            return false;
        const bool ok = X509_add_ext(x, ext, -1) == 1;
        // X509_add_ext stores a copy, so the extension is freed here in either case.
        X509_EXTENSION_free(ext);
        return ok;
    }

    bool IsAddress(const std::string &name)
    {
        unsigned char buf[16];
        return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
    }

    // Host names go into the certificate only when they are plain DNS names.
    bool IsDnsName(const std::string &name)
    {
        // The alternative names are passed to OpenSSL as one text with commas and colons as
        // separators; a name holding one of these would change the list.
        return !name.empty() && name.size() <= 253 &&
               name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                   std::string::npos;
    }
}

std::string CHttpsCert::s_F_s_Folder(const std::string &vl_sConfigFolder)
{
    std::string f = vl_sConfigFolder;
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f + vs_szFolder + "/";
}

std::string CHttpsCert::s_F_s_KeyPath(const std::string &vl_sConfigFolder)
{
    return s_F_s_Folder(vl_sConfigFolder) + vs_szKey;
}

std::string CHttpsCert::s_F_s_CrtPath(const std::string &vl_sConfigFolder)
{
    return s_F_s_Folder(vl_sConfigFolder) + vs_szCrt;
}

std::vector<std::string> CHttpsCert::s_F_arr_HostNames()
{
    std::vector<std::string> names;
    auto add = [&](const std::string &n) {
        // The loopback addresses usually turn up again among the interfaces, and a repeated name
        // would be listed twice in the certificate.
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    };
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && IsDnsName(host))
        add(host);
    add("localhost");
    add("127.0.0.1");
    add("::1");
    ifaddrs *list = nullptr;
    // Without the interface list, the names gathered so far still make a usable certificate.
    if (getifaddrs(&list) != 0)
        return names;
    for (ifaddrs *i = list; i; i = i->ifa_next)
    {
        // An interface may have no address at all.
        if (!i->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text);
        else if (i->ifa_addr->sa_family == AF_INET6)
        {
            const in6_addr &a = reinterpret_cast<sockaddr_in6 *>(i->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&a)) // needs a zone, which no browser takes in a name
                continue;
            inet_ntop(AF_INET6, &a, text, sizeof text);
        }
        // Still empty for address families other than IPv4 and IPv6.
        if (text[0])
            add(text);
    }
    freeifaddrs(list);
    return names;
}

bool CHttpsCert::s_F_b_MakeSelfSigned(const std::string &vl_sKeyPath, const std::string &vl_sCrtPath,
                                      const std::vector<std::string> &vl_arrNames)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), &X509_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
    if (!key || !x || !serial)
        return false;
    std::string alt, cn = "localhost";
    for (const std::string &n : vl_arrNames)
    {
        if (IsAddress(n))
            alt += (alt.empty() ? "IP:" : ",IP:") + n;
        else if (IsDnsName(n))
        {
            alt += (alt.empty() ? "DNS:" : ",DNS:") + n;
            if (cn == "localhost" && n != "localhost")
                cn = n;
        }
    }
    X509_NAME *name = X509_get_subject_name(x.get());
    // The chain stops at the first failure, and its order matters. Version value 2 means X.509 v3,
    // which extensions need. Validity starts an hour back, for clients whose clock runs a little
    // behind. The issuer is copied from the subject, so the common name must be in place by then.
    // Signing comes last because the signature covers everything set before it.
    bool ok = X509_set_version(x.get(), 2) == 1 &&
              BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x.get())) &&
              X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600) &&
              X509_gmtime_adj(X509_getm_notAfter(x.get()), long(vs_nDays) * 86400) &&
              X509_set_pubkey(x.get(), key.get()) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0) == 1 &&
              X509_set_issuer_name(x.get(), name) == 1 &&
              AddExtension(x.get(), NID_basic_constraints, "critical,CA:FALSE") &&
              AddExtension(x.get(), NID_key_usage, "critical,digitalSignature") &&
              AddExtension(x.get(), NID_ext_key_usage, "serverAuth") &&
              AddExtension(x.get(), NID_subject_key_identifier, "hash") &&
              (alt.empty() || AddExtension(x.get(), NID_subject_alt_name, alt)) &&
              X509_sign(x.get(), key.get(), EVP_sha256()) > 0;
    if (!ok)
    {
        // OpenSSL's error queue belongs to the thread; entries left in it could be taken for
        // errors of a later TLS call.
        ERR_clear_error();
        return false;
    }
    std::string keyPem = Pem(
        [](BIO *b, void *k) {
            return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY *>(k), nullptr, nullptr, 0, nullptr, nullptr);
        },
        key.get());
    const std::string crtPem = Pem([](BIO *b, void *c) { return PEM_write_bio_X509(b, static_cast<X509 *>(c)); },
                                   x.get());
    // The certificate first: a key without its certificate is never left behind alone.
    ok = !keyPem.empty() && !crtPem.empty() && WritePrivate(vl_sCrtPath, crtPem) && WritePrivate(vl_sKeyPath, keyPem);
    // If only the key failed, the certificate must go too: s_F_n_Prepare takes either file as
    // present and would not try again at the next start.
    if (!ok)
        unlink(vl_sCrtPath.c_str());
    OPENSSL_cleanse(keyPem.data(), keyPem.size());
    ERR_clear_error();
    return ok;
}

int CHttpsCert::s_F_n_Prepare(const std::string &vl_sProgramFolder, const std::string &vl_sConfigFolder,
                              std::string &vl_sNote)
{
    vl_sNote.clear();
    const std::string folder = s_F_s_Folder(vl_sConfigFolder);
    // A folder that already exists is fine, but chmod must still succeed on it, as it may have
    // been made with wider rights.
    if (vl_sConfigFolder.empty() || (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ||
        chmod(folder.c_str(), 0700) != 0)
    {
        vl_sNote = "the folder " + folder + " cannot be made owner-only";
        return vs_nFailed;
    }
    const std::string key = s_F_s_KeyPath(vl_sConfigFolder), crt = s_F_s_CrtPath(vl_sConfigFolder);
    std::string html = vl_sProgramFolder;
    if (!html.empty() && html.back() != '/')
        html += '/';
    html += "html/";
    // A file still in the old place replaces its counterpart in the new one. A failed move is only
    // logged; what then lies in the new folder decides how it goes on.
    for (const auto &[from, to] : {std::pair{html + vs_szKey, key}, std::pair{html + vs_szCrt, crt}})
    {
        if (!Exists(from))
            continue;
        if (MoveFile(from, to))
            CSFunc::s_S_Debug("HTTPS Service: moved %s to %s", from.c_str(), to.c_str());
        else
            CSFunc::s_S_Debug("HTTPS Service: %s cannot be moved to %s (%s)", from.c_str(), to.c_str(),
                              strerror(errno));
    }
    // Whatever is there is owner-only from now on.
    chmod(key.c_str(), 0600);
    chmod(crt.c_str(), 0600);
    // One file is enough to hold back a new pair, since making one would overwrite a key or
    // certificate that somebody installed.
    if (Exists(key) || Exists(crt))
        return vs_nPresent;
    const std::vector<std::string> names = s_F_arr_HostNames();
    if (!s_F_b_MakeSelfSigned(key, crt, names))
    {
        vl_sNote = "no self-signed certificate could be made in " + folder;
        return vs_nFailed;
    }
    std::string list;
    for (const std::string &n : names)
        list += (list.empty() ? "" : ", ") + n;
    vl_sNote = "made a self-signed certificate for " + list + " in " + folder;
    return vs_nMade;
}
