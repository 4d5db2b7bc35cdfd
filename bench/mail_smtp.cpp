// Mails per second through the mail service: a client hands N requests, each with one
// 100 KiB attachment, to Kiv_SmtpService over the mail pipe, and the service sends them to
// a loopback SMTP sink (tools/smtpsink, python3 aiosmtpd). Timed twice: all N handed over at
// once (as the event engine does) and one at a time, each awaiting its answer. Beside it,
// the curl command line sends the same message bytes to the same sink N times
// (--mail-from --mail-rcpt --upload-file). Prints min and median over the repeats.
//
//   bench_mail_smtp [mails per repeat=20] [repeats=5]
#include "base/pipe/CPipeClient.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "platform/QxInstance.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    using Clock = std::chrono::steady_clock;
    namespace fs = std::filesystem;

    std::string SelfDir()
    {
        char buf[4096];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? fs::path(std::string(buf, size_t(n))).parent_path().string() : ".";
    }

    std::string SinkScript()
    {
        const std::string beside = SelfDir() + "/smtpsink.py";
        return fs::exists(beside) ? beside : std::string(QX_SOURCE_DIR) + "/tools/smtpsink/smtpsink.py";
    }

    pid_t Spawn(const std::vector<std::string> &args, int outFd, int errFd)
    {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (outFd >= 0)
            posix_spawn_file_actions_adddup2(&fa, outFd, 1);
        if (errFd >= 0)
            posix_spawn_file_actions_adddup2(&fa, errFd, 2);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0 ? pid : -1;
    }

    int Reap(pid_t pid)
    {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
        {
        }
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

    // Counts the answers that say "Send Mail OK".
    class Counter : public CPipeClient
    {
    public:
        Counter() : CPipeClient(CPreDef_QX::vs_sPipeNameSMTP.toString(), 4096) {}
        ~Counter() override { m_F_n_Disconnect(); }
        void m_S_Receive(const unsigned char *p, uint32_t n) override
        {
            if (CPipeClient_SMTP::s_F_n_ParseAnswer(p, n) == 1)
                ++ok;
            ++all;
        }
        std::atomic<int> ok{0}, all{0};
    };

    bool AwaitAll(Counter &c, int n, int timeoutMs = 120000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (c.all.load() < n)
        {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    void Report(const char *name, const std::vector<double> &ours, const std::vector<double> &base)
    {
        const double mo = Median(ours), mb = Median(base);
        printf("%-28s ours median %7.1f best %7.1f mails/s | curl median %7.1f best %7.1f mails/s | ratio %.2f\n", name,
               mo, *std::max_element(ours.begin(), ours.end()), mb, *std::max_element(base.begin(), base.end()),
               mo / mb);
        printf("RESULT name=bench_mail_smtp.%s ours=%.2f baseline=%.2f ratio=%.3f unit=mails/s\n", name, mo, mb, mo / mb);
    }
}

int main(int argc, char **argv)
{
    const int perRepeat = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    signal(SIGPIPE, SIG_IGN);

    // An instance of its own in a temporary folder.
    char tmpl[] = "/tmp/bench_mail_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    for (const char *d : {"/run", "/appdata", "/spool", "/files"})
        fs::create_directories(root + d);
    fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("QX_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("QX_APPDATA", (root + "/appdata").c_str(), 1);
    setenv("QX_SHM_PREFIX", ("bm" + std::to_string(getpid()) + "_").c_str(), 1);
    setenv("QX_DEBUG", "1", 1);
    QxInstance::Reset(); // the environment object may have looked before
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);

    // The sink, and its port from its READY line.
    int out[2];
    if (pipe(out) != 0)
        return 1;
    const pid_t sink = Spawn({"/usr/bin/python3", "-u", SinkScript(), root + "/spool"}, out[1], devnull);
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n')
        line += ch;
    int port = 0;
    if (sscanf(line.c_str(), "READY %d", &port) != 1 || sink < 0)
    {
        fprintf(stderr, "sink did not start\n");
        return 1;
    }
    const pid_t service = Spawn({SelfDir() + "/Kiv_SmtpService"}, -1, devnull);

    // One 100 KiB attachment outside the deletable folders, so that every mail can send it.
    const std::string attach = root + "/files/Cam001_snapshot.jpg";
    {
        std::string bytes(100 * 1024, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919u) >> 3);
        std::ofstream(attach, std::ios::binary) << bytes;
    }
    CPipeClient_SMTP::stDef_MailInfo info;
    info.vm_sServer = "127.0.0.1";
    info.vm_nPort = port;
    info.vm_sSender = "nvr@example.org";
    info.vm_sRecipients = "ops@example.org";
    info.vm_sSubject = QString::fromUtf8("Bewegung an Kamera 1 \xE2\x80\x93 Alarm");
    info.vm_sBody = QStringLiteral("Please review attached snapshot image");
    info.vm_sAttachments = QString::fromStdString(attach);
    const QByteArray request = CPipeClient_SMTP::s_F_ba_BuildMail(info);

    Counter client;
    // Wait for the service, and send one mail whose bytes the curl run sends again.
    const std::string pipePath = QxInstance::RuntimePath("QX_SMTP.pipe");
    for (int i = 0; i < 500 && !fs::exists(pipePath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    client.m_F_n_SendData(request.constData(), uint32_t(request.size()));
    if (!AwaitAll(client, 1) || client.ok.load() != 1)
    {
        fprintf(stderr, "the mail service did not send\n");
        kill(service, SIGTERM);
        kill(sink, SIGTERM);
        fs::remove_all(root);
        return 1;
    }
    close(out[0]);
    // The curl run uploads the very bytes the service sent.
    const std::string eml = root + "/files/message.eml";
    fs::copy_file(root + "/spool/msg-1.eml", eml);

    auto clearSpool = [&] {
        for (const auto &e : fs::directory_iterator(root + "/spool"))
            if (e.path().extension() == ".eml")
                fs::remove(e.path());
    };
    // One repeat of ours: mails per second.
    auto runOurs = [&](bool atOnce) {
        clearSpool();
        client.all = 0;
        client.ok = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < perRepeat; ++i)
        {
            client.m_F_n_SendData(request.constData(), uint32_t(request.size()));
            if (!atOnce)
                AwaitAll(client, i + 1);
        }
        AwaitAll(client, perRepeat);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (client.ok.load() != perRepeat)
            fprintf(stderr, "only %d of %d mails sent\n", client.ok.load(), perRepeat);
        return perRepeat / s;
    };
    // One repeat of the curl command line.
    const std::string url = "smtp://127.0.0.1:" + std::to_string(port) + "/localhost";
    auto runCurl = [&] {
        clearSpool();
        int failed = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < perRepeat; ++i)
        {
            const pid_t pid = Spawn({"curl", "-s", url, "--mail-from", "nvr@example.org", "--mail-rcpt",
                                     "ops@example.org", "--upload-file", eml},
                                    devnull, devnull);
            if (pid < 0 || Reap(pid) != 0)
                ++failed;
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (failed)
            fprintf(stderr, "curl failed %d times\n", failed);
        return perRepeat / s;
    };

    printf("mail service to a loopback SMTP sink, %d mails with one 100 KiB attachment per repeat, %d repeats\n",
           perRepeat, repeats);
    // Interleaved, so that a slow spell of the machine hits every side alike.
    std::vector<double> atOnce, oneByOne, curl;
    for (int r = 0; r < repeats; ++r)
    {
        atOnce.push_back(runOurs(true));
        curl.push_back(runCurl());
        oneByOne.push_back(runOurs(false));
    }
    Report("handed_over_at_once", atOnce, curl);
    Report("one_at_a_time", oneByOne, curl);

    client.m_F_n_Disconnect();
    kill(service, SIGTERM);
    Reap(service);
    kill(sink, SIGTERM);
    Reap(sink);
    fs::remove_all(root);
    return 0;
}
