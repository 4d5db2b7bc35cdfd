// Mails per second through the mail service: a client hands N requests, each with one
// 100 KiB attachment, to Kiv_SmtpService over the mail pipe, and the service sends them to
// a loopback SMTP sink (tools/smtpsink, python3 aiosmtpd). Timed twice: all N handed over at
// once (as the event engine does) and one at a time, each awaiting its answer. Beside it,
// the curl command line sends the same message bytes to the same sink N times
// (--mail-from --mail-rcpt --upload-file). Prints min and median over the repeats.
//
//   bench_mail_smtp [mails per repeat=20] [repeats=5]
#include "base/pipe/CPipeClient.h"
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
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

#include <signal.h>

namespace
{
    using Clock = std::chrono::steady_clock;
    namespace fs = std::filesystem;

    std::string SinkScript()
    {
        const std::string beside = BenchProc::BinDir() + "/smtpsink.py";
        return fs::exists(beside) ? beside : std::string(QX_SOURCE_DIR) + "/tools/smtpsink/smtpsink.py";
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
    const BenchInstance::Instance inst("bench-mail", "bm", false);
    if (inst.dir.empty())
        return 1;
    const std::string &root = inst.dir;
    for (const char *d : {"/spool", "/files"})
        fs::create_directories(root + d);
    setenv("QX_DEBUG", "1", 1);

    // The sink, and its port from its READY line.
    int port = 0;
    const pid_t sink = BenchProc::SpawnReady({"/usr/bin/python3", "-u", SinkScript(), root + "/spool"}, &port,
                                             10000, {{}, {}, BenchProc::Null()});
    if (port <= 0)
    {
        fprintf(stderr, "sink did not start\n");
        BenchProc::Stop(sink);
        return 1;
    }
    const pid_t service = BenchProc::Start({BenchProc::BinDir() + "/Kiv_SmtpService"}, {{}, {}, BenchProc::Null()});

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
        BenchProc::Stop(service);
        BenchProc::Stop(sink);
        return 1;
    }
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
            if (!BenchProc::Run({"curl", "-s", url, "--mail-from", "nvr@example.org", "--mail-rcpt", "ops@example.org",
                                 "--upload-file", eml},
                                {{}, BenchProc::Null(), BenchProc::Null()}))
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
    BenchProc::Wait(service);
    kill(sink, SIGTERM);
    BenchProc::Wait(sink);
    return 0;
}
