// The HTTP worker: serves the one connection named by its argument and ends.
#include "base/CSFunc.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "platform/QxLibrary.h"
#include "platform/QxProcess.h"
#include "webworker/CHttpWorker.h"

#include <openssl/crypto.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
    // The set-up channel's library (camera drivers, joystick) is loaded only when a
    // connection asks for the channel: most connections never do.
    void RunWebSetup(CEnvObj *pl_pEnv, CStdSocket *pl_pSocket, const CHttpRequest::stDef_Head &vl_stHead)
    {
        void *lib = QxLibrary::Open("qx_websetup", reinterpret_cast<const void *>(&CHttpRequest::s_F_s_ErrorBody));
        const auto run = reinterpret_cast<CHttpWorker::pfnDef_WebSocket>(QxLibrary::Symbol(lib, "QxWebSetup_Run"));
        if (!run)
        {
            CSFunc::s_S_Debug("WebSocket set-up library cannot be loaded");
            return;
        }
        run(pl_pEnv, pl_pSocket, vl_stHead);
    }

    // While a worker waits for its connection: map the pages of the program's and the
    // libraries' code now, so that the answer does not wait for page faults.
    void TouchLibraryPages()
    {
        FILE *maps = fopen("/proc/self/maps", "re");
        if (!maps)
            return;
        char line[512];
        const long page = sysconf(_SC_PAGESIZE);
        while (fgets(line, sizeof line, maps))
        {
            unsigned long from = 0, to = 0;
            char perms[5] = {};
            int path = 0;
            if (sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, perms, &path) < 3 || perms[2] != 'x' ||
                line[path] != '/')
                continue;
            void *at = reinterpret_cast<void *>(from);
            if (madvise(at, to - from, MADV_POPULATE_READ) == 0)
                continue;
            for (unsigned long a = from; a < to; a += static_cast<unsigned long>(page))
                (void)*reinterpret_cast<volatile const char *>(a);
        }
        fclose(maps);
    }

    // Every command checks credentials, which decrypts the stored passwords: load and set up
    // OpenSSL (which the libraries otherwise load on first use) while waiting. It reads only
    // the system's OpenSSL configuration, nothing of the recorder's.
    void PrepareOpenSsl()
    {
        void *lib = QxLibrary::OpenSystem("libcrypto.so.3");
        using pfnDef_Init = int (*)(uint64_t, const void *);
        const auto init = reinterpret_cast<pfnDef_Init>(QxLibrary::Symbol(lib, "OPENSSL_init_crypto"));
        if (!init || init(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) != 1)
            return;
        // The first use of an algorithm sets up its provider; the stored passwords' cipher and
        // the key's digest are found here once, and kept by OpenSSL for the request.
        using pfnDef_Fetch = void *(*)(void *, const char *, const char *);
        using pfnDef_Free = void (*)(void *);
        const auto fetchCipher = reinterpret_cast<pfnDef_Fetch>(QxLibrary::Symbol(lib, "EVP_CIPHER_fetch"));
        const auto freeCipher = reinterpret_cast<pfnDef_Free>(QxLibrary::Symbol(lib, "EVP_CIPHER_free"));
        const auto fetchDigest = reinterpret_cast<pfnDef_Fetch>(QxLibrary::Symbol(lib, "EVP_MD_fetch"));
        const auto freeDigest = reinterpret_cast<pfnDef_Free>(QxLibrary::Symbol(lib, "EVP_MD_free"));
        if (fetchCipher && freeCipher)
            freeCipher(fetchCipher(nullptr, "AES-256-CFB8", nullptr));
        if (fetchDigest && freeDigest)
            freeDigest(fetchDigest(nullptr, "SHA1", nullptr));
    }
}

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "C.UTF-8");
    long long fd = -1;
    if (argc == 2)
    {
        char *end = nullptr;
        const long long v = strtoll(argv[1], &end, 10);
        if (end && *end == 0 && end != argv[1] && v >= 0 && v <= 0x7fffffff)
            fd = v;
    }
    // Started ahead by the front door: the connection comes over the channel named here.
    if (fd >= 0 && QxProcess::IsHandOverChannel(int(fd)))
    {
        // Only idle time is spent on these: a connection that is already there is served at
        // once (when connections come faster than workers start, each takes what it needs).
        if (!QxProcess::HandOverWaiting(int(fd)))
            PrepareOpenSsl();
        if (!QxProcess::HandOverWaiting(int(fd)))
            TouchLibraryPages();
        if (QxProcess::AwaitHandOver(int(fd)) < 0)
            return 0;
    }
    CHttpWorker::s_S_SetWebSocketHandler(&RunWebSetup);
    CHttpWorker worker(&CAppEnv::vs_objEnv, fd);
    worker.m_S_Run();
    return 0;
}
