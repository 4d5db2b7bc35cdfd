#include "base/pipe/CPipeClient.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"
#include "platform/QxInstance.h"
#include "testkit/SmtpSink.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using SmtpTest::Sink;
using Info = CPipeClient_SMTP::stDef_MailInfo;
namespace fs = std::filesystem;

namespace
{
    const QString kPipe = CPreDef_QX::vs_sPipeNameSMTP.toString();
    const QByteArray kAlive("\x04\xF0\x08\x00\x00\x03\x00\x00", 8);

    bool Await(const std::function<bool()> &cond, int timeoutMs = 10000)
    {
        return QxTest::Await(cond, timeoutMs);
    }

    // A pipe client that keeps every message it receives, whole.
    class RawClient : public CPipeClient
    {
    public:
        RawClient() : CPipeClient(kPipe, 4096) {}
        ~RawClient() override { m_F_n_Disconnect(); }
        void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen) override
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_got.push_back(QByteArray(reinterpret_cast<const char *>(pl_pData), qsizetype(vl_nLen)));
            m_seen.push_back(m_fnOnAnswer ? m_fnOnAnswer() : 0);
        }
        bool Send(const QByteArray &b) { return m_F_n_SendData(b.constData(), uint32_t(b.size())) == 1; }
        std::vector<QByteArray> Got()
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            return m_got;
        }
        // Asked as each answer comes; SeenAt(i) is what it gave for answer i.
        void OnAnswer(std::function<size_t()> fn)
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_fnOnAnswer = std::move(fn);
        }
        size_t SeenAt(size_t i)
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            return m_seen.at(i);
        }
        bool AwaitCount(size_t n, int timeoutMs = 10000)
        {
            return Await([&] { return Got().size() >= n; }, timeoutMs);
        }
        // The text of answer i.
        QString Text(size_t i)
        {
            const QByteArray b = Got().at(i);
            if (b.size() < 8)
                return QString();
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData() + 8)).left((b.size() - 10) / 2);
        }

    private:
        std::mutex m_mtx;
        std::vector<QByteArray> m_got;
        std::vector<size_t> m_seen;
        std::function<size_t()> m_fnOnAnswer;
    };

    class SmtpService : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            m_tmp = QxInstance::RuntimeDir() + "/QX_Tmp/alarm";
            fs::create_directories(m_tmp);
        }
        void TearDown() override
        {
            m_prog.Stop(3000);
            QxInstance::Reset();
        }

        // Starts the program and waits until it answers the liveness query.
        bool StartService(const std::vector<std::string> &env = {})
        {
            QxTest::OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1"};
            opt.env.insert(opt.env.end(), env.begin(), env.end());
            if (!m_caFile.empty())
                opt.env.push_back("QX_SMTP_CAFILE=" + m_caFile);
            opt.stderrFile = Errors();
            if (m_prog.Start(SmtpTest::BinDir() + "/Kiv_SmtpService", {}, opt) < 0)
                return false;
            RawClient c;
            return Await([&] {
                if (c.Got().empty())
                    c.Send(CPipeClient_SMTP::s_F_ba_BuildCmd(0));
                return !c.Got().empty();
            });
        }
        std::string Errors() const { return m_logs.Path("smtp.err"); }

        Info Mail(int port) const
        {
            Info i;
            i.vm_sServer = "127.0.0.1";
            i.vm_nPort = port;
            i.vm_sSender = "nvr@example.org";
            i.vm_sRecipients = "ops@example.org";
            i.vm_sSubject = "Alarm";
            i.vm_sBody = "Body";
            return i;
        }
        std::string TmpFile(const std::string &name, const std::string &bytes) const
        {
            const std::string p = m_tmp + "/" + name;
            SmtpTest::WriteFile(p, bytes);
            return p;
        }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_logs;
        QxTest::OutsideProgram m_prog;
        std::string m_tmp;
        std::string m_caFile;
    };

    bool Exists(const std::string &p) { return fs::exists(fs::symlink_status(p)); }
}

// A request from the mail-pipe client: a non-ASCII subject, a UTF-8 body and two
// attachments from the temporary folder arrive as sent; the client reads "Send Mail OK",
// the files are gone and the password reached no diagnostic.
TEST_F(SmtpService, MailIsSentAnsweredAndItsFilesDeleted)
{
    Sink sink(m_logs.Path("spool"), {"--auth", "alarm:S3cret-Pa55"});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    ASSERT_TRUE(StartService());
    const std::string a = SmtpTest::Bytes(20000, 5), b = SmtpTest::Bytes(777, 6);
    Info info = Mail(sink.Port());
    info.vm_sUserID = "alarm";
    info.vm_sPassword = "S3cret-Pa55";
    info.vm_bAuth = true;
    info.vm_sSubject = QString::fromUtf8("Bewegung an Kamera 7 \xE2\x80\x93 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x9A\xA8");
    info.vm_sBody = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e\nZeit: 12:00\n");
    info.vm_sAttachments = QString::fromStdString(TmpFile("Cam007.jpg", a) + ";" + TmpFile("Cam008.jpg", b) + ";");

    CPipeClient_SMTP client(kPipe, 1024);
    ASSERT_EQ(client.m_F_n_SendMail(&info), 1);
    ASSERT_TRUE(Await([&] { return client.m_F_n_GetReturn() != 0; }, 20000));
    EXPECT_EQ(client.m_F_n_GetReturn(), 1);

    ASSERT_TRUE(sink.AwaitMails(1));
    ASSERT_EQ(sink.Events("auth").size(), 1u);
    EXPECT_TRUE(sink.Events("auth")[0].value("ok").toBool());
    const QJsonObject m = SmtpTest::ParseMail(sink.Events("mail")[0].value("file").toString().toStdString());
    EXPECT_EQ(m.value("subject").toString(), info.vm_sSubject);
    EXPECT_EQ(m.value("body").toString().replace("\r\n", "\n"), info.vm_sBody);
    const QJsonArray att = m.value("attachments").toArray();
    ASSERT_EQ(att.size(), 2);
    EXPECT_EQ(att[0].toObject().value("name").toString(), "Cam007.jpg");
    EXPECT_EQ(QByteArray::fromBase64(att[0].toObject().value("b64").toString().toLatin1()).toStdString(), a);
    EXPECT_EQ(QByteArray::fromBase64(att[1].toObject().value("b64").toString().toLatin1()).toStdString(), b);
    EXPECT_FALSE(Exists(m_tmp + "/Cam007.jpg"));
    EXPECT_FALSE(Exists(m_tmp + "/Cam008.jpg"));

    const std::string err = QxTest::ReadFile(Errors());
    EXPECT_NE(err.find("SmtpService PID="), std::string::npos);
    EXPECT_NE(err.find("nPort=" + std::to_string(sink.Port())), std::string::npos);
    EXPECT_NE(err.find("bAuth=1"), std::string::npos);
    EXPECT_EQ(err.find("S3cret-Pa55"), std::string::npos);
}

// Empty server and empty recipients are answered without a send and keep the files; the SSL
// flag against a server without STARTTLS is refused before any login.
TEST_F(SmtpService, EmptyFieldsAndRefusedTls)
{
    Sink plain(m_logs.Path("spool"), {"--auth", "u:p"});
    ASSERT_GT(plain.Port(), 0) << plain.Failure();
    ASSERT_TRUE(StartService());
    RawClient c;

    Info noServer = Mail(plain.Port());
    noServer.vm_sServer.clear();
    noServer.vm_sAttachments = QString::fromStdString(TmpFile("keep1.jpg", "x"));
    Info noRcpt = Mail(plain.Port());
    noRcpt.vm_sRecipients.clear();
    noRcpt.vm_sAttachments = QString::fromStdString(TmpFile("keep2.jpg", "x"));
    Info ssl = Mail(plain.Port());
    ssl.vm_bSSL = true;
    ssl.vm_bAuth = true;
    ssl.vm_sUserID = "u";
    ssl.vm_sPassword = "p";
    ssl.vm_sAttachments = QString::fromStdString(TmpFile("sent.jpg", "x"));

    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildMail(noServer)));
    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildMail(noRcpt)));
    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildMail(ssl)));
    ASSERT_TRUE(c.AwaitCount(3, 20000));
    EXPECT_EQ(c.Text(0), "Server Empty");
    EXPECT_EQ(c.Text(1), "SendTo Empty");
    EXPECT_TRUE(c.Text(2).startsWith("Mail Connect Error:")) << c.Text(2).toStdString();
    EXPECT_TRUE(Exists(m_tmp + "/keep1.jpg"));
    EXPECT_TRUE(Exists(m_tmp + "/keep2.jpg"));
    EXPECT_FALSE(Exists(m_tmp + "/sent.jpg")); // the attempt reached the send step
    EXPECT_TRUE(plain.Events("auth").empty());
    EXPECT_TRUE(plain.Events("mail").empty());
}

// The liveness query is answered with its exact 8 bytes at once, also while the worker
// waits on a slow server; the mail's own answer comes later.
TEST_F(SmtpService, LivenessAnswerWhileAMailWaits)
{
    Sink slow(m_logs.Path("spool"), {"--delay", "3"});
    ASSERT_GT(slow.Port(), 0) << slow.Failure();
    ASSERT_TRUE(StartService());
    RawClient mailer, probe;
    ASSERT_TRUE(mailer.Send(CPipeClient_SMTP::s_F_ba_BuildMail(Mail(slow.Port()))));
    ASSERT_TRUE(Await([&] { return !slow.Events("ehlo").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // into the DATA wait
    ASSERT_TRUE(probe.Send(CPipeClient_SMTP::s_F_ba_BuildCmd(0)));
    ASSERT_TRUE(probe.AwaitCount(1));
    EXPECT_EQ(probe.Got()[0], kAlive);
    EXPECT_TRUE(mailer.Got().empty());
    ASSERT_TRUE(mailer.AwaitCount(1, 20000));
    EXPECT_EQ(mailer.Text(0), "Send Mail OK");
    EXPECT_EQ(probe.Got().size(), 1u);
}

// Clients sending at once each get their own answer, in the order the requests were queued:
// the quick answer of the second waits for the slow send of the first.
TEST_F(SmtpService, EachClientGetsItsOwnAnswerInQueueOrder)
{
    Sink slow(m_logs.Path("spool"), {"--delay", "2"});
    ASSERT_GT(slow.Port(), 0) << slow.Failure();
    ASSERT_TRUE(StartService());
    RawClient first, second, third;
    // The sink logs an accepted mail before its answer to the service.
    auto mails = [&] { return slow.Events("mail").size(); };
    second.OnAnswer(mails);
    third.OnAnswer(mails);
    ASSERT_TRUE(first.Send(CPipeClient_SMTP::s_F_ba_BuildMail(Mail(slow.Port()))));
    ASSERT_TRUE(Await([&] { return !slow.Events("ehlo").empty(); }));
    Info noServer = Mail(slow.Port());
    noServer.vm_sServer.clear();
    Info noRcpt = Mail(slow.Port());
    noRcpt.vm_sRecipients.clear();
    std::thread t2([&] { second.Send(CPipeClient_SMTP::s_F_ba_BuildMail(noServer)); });
    std::thread t3([&] { third.Send(CPipeClient_SMTP::s_F_ba_BuildMail(noRcpt)); });
    t2.join();
    t3.join();
    ASSERT_TRUE(first.AwaitCount(1, 20000));
    ASSERT_TRUE(second.AwaitCount(1));
    ASSERT_TRUE(third.AwaitCount(1));
    EXPECT_EQ(first.Text(0), "Send Mail OK");
    EXPECT_EQ(second.Text(0), "Server Empty");
    EXPECT_EQ(third.Text(0), "SendTo Empty");
    // The quick answers waited for the slow send ahead of them: when each came, the sink had
    // already accepted the first mail (2 s after its data).
    EXPECT_EQ(second.SeenAt(0), 1u);
    EXPECT_EQ(third.SeenAt(0), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(first.Got().size() + second.Got().size() + third.Got().size(), 3u);
}

// Malformed requests get no answer, stray bytes before a request are skipped, a request
// of the whole 64 KiB is read whole, line breaks in a recipient are refused, and no file
// outside the temporary folder is deleted, even through a link. The service keeps serving.
TEST_F(SmtpService, BadInputGetsNoAnswerOrAnError)
{
    Sink sink(m_logs.Path("spool"), {});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    ASSERT_TRUE(StartService());
    const QByteArray ping = CPipeClient_SMTP::s_F_ba_BuildCmd(0);
    QByteArray lenPlus = ping, lenMinus = ping, noZero = ping, emptyCmd = ping, otherKind = ping;
    lenPlus[2] = char(11);
    lenMinus[2] = char(9);
    noZero[4] = char(1);
    emptyCmd[6] = 0;
    otherKind[5] = char(5);
    Info noServer = Mail(sink.Port());
    noServer.vm_sServer.clear();
    const QByteArray whole = CPipeClient_SMTP::s_F_ba_BuildMail(noServer);
    QByteArray truncated = whole.left(whole.size() - 20);
    truncated[2] = char(truncated.size() & 0xFF);
    truncated[3] = char(truncated.size() >> 8);
    QByteArray wrongItem = whole;
    wrongItem[4 + 4 + int(whole[6]) + 1] = char(2); // the second item says "command"

    struct
    {
        const char *what;
        QByteArray msg;
        QString answer; // empty: none
    } cases[] = {
        {"length one more", lenPlus, {}},
        {"length one less", lenMinus, {}},
        {"first item byte not 0", noZero, {}},
        {"command without data", emptyCmd, {}},
        {"another kind", otherKind, {}},
        {"truncated items", truncated, {}},
        {"second item of another kind", wrongItem, {}},
        {"garbage only", QByteArray("\x04\xF0\x04garbage", 10), {}},
        {"garbage before a request", QByteArray("\x04\xF0zz\x01", 5) + whole, "Server Empty"},
    };
    RawClient c;
    size_t seen = 0;
    for (const auto &k : cases)
    {
        ASSERT_TRUE(c.Send(k.msg)) << k.what;
        ASSERT_TRUE(c.Send(ping)) << k.what;
        const size_t want = seen + (k.answer.isEmpty() ? 1 : 2);
        ASSERT_TRUE(c.AwaitCount(want)) << k.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(c.Got().size(), want) << k.what;
        // the ping's answer leaves at once, a request's when the worker is done with it
        const std::vector<QByteArray> got = c.Got();
        const size_t alive = std::count(got.begin() + long(seen), got.end(), kAlive);
        EXPECT_EQ(alive, 1u) << k.what;
        if (!k.answer.isEmpty())
        {
            EXPECT_EQ(c.Text(got[seen] == kAlive ? seen + 1 : seen), k.answer) << k.what;
        }
        seen = want;
    }

    // One stray byte and a request of 65534 bytes: a 65535-byte message, read and sent whole.
    Info big = Mail(sink.Port());
    big.vm_sBody = QString((65534 - 70) / 2 - (9 + 15 + 15 + 5), QChar(u'\u00e9'));
    QByteArray bigMsg = CPipeClient_SMTP::s_F_ba_BuildMail(big);
    ASSERT_EQ(bigMsg.size(), 65534);
    ASSERT_TRUE(c.Send(QByteArray(1, 'g') + bigMsg));
    ASSERT_TRUE(c.AwaitCount(seen + 1, 20000));
    EXPECT_EQ(c.Text(seen), "Send Mail OK");
    ++seen;
    ASSERT_TRUE(sink.AwaitMails(1));
    const QJsonObject m = SmtpTest::ParseMail(sink.Events("mail")[0].value("file").toString().toStdString());
    EXPECT_EQ(m.value("body").toString(), big.vm_sBody);

    // A line break in a recipient: an error answer, nothing sent. Files outside the temporary
    // folder stay, also when a link inside points out.
    QxTest::TempDir outside;
    const std::string victim = outside.Path("victim.jpg");
    SmtpTest::WriteFile(victim, "keep me");
    fs::create_symlink(victim, m_tmp + "/link.jpg");
    Info crlf = Mail(sink.Port());
    crlf.vm_sRecipients = "ops@example.org\r\nRCPT TO:<evil@example.org>";
    crlf.vm_sAttachments = QString::fromStdString(victim + ";" + m_tmp + "/link.jpg;" + TmpFile("mine.jpg", "x"));
    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildMail(crlf)));
    ASSERT_TRUE(c.AwaitCount(seen + 1));
    EXPECT_TRUE(c.Text(seen).startsWith("Mail Send Error:")) << c.Text(seen).toStdString();
    ++seen;
    Info outsideOnly = Mail(sink.Port());
    outsideOnly.vm_sAttachments = QString::fromStdString(victim + ";" + m_tmp + "/link.jpg");
    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildMail(outsideOnly)));
    ASSERT_TRUE(c.AwaitCount(seen + 1));
    EXPECT_EQ(c.Text(seen), "Send Mail OK");
    EXPECT_EQ(QxTest::ReadFile(victim), "keep me");
    EXPECT_TRUE(Exists(m_tmp + "/link.jpg"));
    EXPECT_FALSE(Exists(m_tmp + "/mine.jpg"));
    ASSERT_TRUE(sink.AwaitMails(2));
    EXPECT_EQ(sink.Events("mail").size(), 2u);
    EXPECT_TRUE(m_prog.Running());
}

// Command 1 ends the program without an answer; a second start ends at once.
TEST_F(SmtpService, CloseCommandEndsAndSecondStartIsRefused)
{
    ASSERT_TRUE(StartService());
    QxTest::OutsideProgram second;
    second.Start(SmtpTest::BinDir() + "/Kiv_SmtpService", {});
    EXPECT_EQ(second.Wait(30000), 3);

    RawClient c;
    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildCmd(1)));
    EXPECT_EQ(m_prog.Wait(30000), 0);
    EXPECT_TRUE(c.Got().empty());
    EXPECT_FALSE(Exists(QxInstance::RuntimePath("QX_SMTP.pipe")));
}

// Command 1 while a mail waits on a slow server: the send is broken off, the program ends
// and neither the mail nor anything queued behind it is answered.
TEST_F(SmtpService, CloseDuringASlowSendEndsTheProgram)
{
    Sink slow(m_logs.Path("spool"), {"--delay", "60"});
    ASSERT_GT(slow.Port(), 0) << slow.Failure();
    ASSERT_TRUE(StartService());
    RawClient mailer, closer;
    ASSERT_TRUE(mailer.Send(CPipeClient_SMTP::s_F_ba_BuildMail(Mail(slow.Port()))));
    ASSERT_TRUE(mailer.Send(CPipeClient_SMTP::s_F_ba_BuildMail(Mail(slow.Port()))));
    ASSERT_TRUE(Await([&] { return !slow.Events("ehlo").empty(); }));
    ASSERT_TRUE(closer.Send(CPipeClient_SMTP::s_F_ba_BuildCmd(1)));
    EXPECT_EQ(m_prog.Wait(30000), 0);
    EXPECT_TRUE(mailer.Got().empty());
    EXPECT_TRUE(slow.Events("mail").empty());
}

// A refused mail (550) is answered with the server's words, gives one system-log row and is
// not tried again; a mail put off twice (451) goes out on its third try, each put-off logged
// with the server's answer; the password reaches neither the log nor a diagnostic.
TEST_F(SmtpService, RefusedMailIsLoggedAndPutOffMailRetried)
{
    const QString config = CEnvObj().m_F_sz_GetConfigFolder();
    CDatabaseServer_System log(CPreDef_QX::vs_sPipeNameSystem.toString(), config);
    ASSERT_EQ(log.m_F_n_Start(), 1);
    Sink sink(m_logs.Path("spool"), {"--auth", "alarm:S3cret-Pa55", "--rcpt-answers", "550,451,451"});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    // Production pacing is 20 s between tries; the test shortens it.
    ASSERT_TRUE(StartService({"QX_SMTP_RETRY_MS=300"}));
    const auto logRows = [&] {
        std::vector<QString> rows;
        CDatabaseRead_System reader({config});
        reader.m_S_Search(0, UINT64_MAX, 35, -1, 100, true);
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
            rows.push_back(reader.m_F_p_GetFitLogNext(pos)->m_F_s_Text());
        return rows;
    };
    Info refused = Mail(sink.Port());
    refused.vm_sRecipients = "gone@example.org";
    refused.vm_sUserID = "alarm";
    refused.vm_sPassword = "S3cret-Pa55";
    refused.vm_bAuth = true;
    refused.vm_sAttachments = QString::fromStdString(TmpFile("refused.jpg", "x"));
    Info later = refused;
    later.vm_sRecipients = "busy@example.org";
    later.vm_sAttachments = QString::fromStdString(TmpFile("later.jpg", "y"));

    RawClient c;
    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildMail(refused)));
    ASSERT_TRUE(c.AwaitCount(1, 20000));
    EXPECT_TRUE(c.Text(0).startsWith("Mail Send Error:")) << c.Text(0).toStdString();
    EXPECT_TRUE(c.Text(0).contains("550")) << c.Text(0).toStdString();
    ASSERT_TRUE(Await([&] { return logRows().size() == 1; }, 10000));
    EXPECT_FALSE(Exists(m_tmp + "/refused.jpg"));

    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildMail(later)));
    ASSERT_TRUE(c.AwaitCount(2, 30000));
    EXPECT_EQ(c.Text(1), "Send Mail OK");
    ASSERT_TRUE(sink.AwaitMails(1));
    EXPECT_EQ(sink.Events("mail")[0].value("rcpt").toArray().at(0).toString(), "busy@example.org");
    EXPECT_FALSE(Exists(m_tmp + "/later.jpg"));

    // Every RCPT the sink saw: the refused mail once, the other three times.
    std::vector<std::pair<QString, int>> tries;
    for (const QJsonObject &e : sink.Events("rcpt"))
        tries.emplace_back(e.value("to").toString(), e.value("code").toInt());
    const std::vector<std::pair<QString, int>> want{
        {"gone@example.org", 550}, {"busy@example.org", 451}, {"busy@example.org", 451}, {"busy@example.org", 250}};
    EXPECT_EQ(tries, want);

    std::vector<QString> rows;
    ASSERT_TRUE(Await([&] { return (rows = logRows()).size() == 3; }, 10000)) << rows.size();
    std::sort(rows.begin(), rows.end());
    int refusedRows = 0, laterRows = 0;
    for (const QString &r : rows)
    {
        EXPECT_FALSE(r.contains("S3cret-Pa55")) << r.toStdString();
        if (r.contains("gone@example.org") && r.contains("550 5.1.1 Mailbox unavailable"))
            ++refusedRows;
        if (r.contains("busy@example.org") && r.contains("451 4.3.0 Mailbox busy"))
            ++laterRows;
    }
    EXPECT_EQ(refusedRows, 1);
    EXPECT_EQ(laterRows, 2);
    EXPECT_EQ(QxTest::ReadFile(Errors()).find("S3cret-Pa55"), std::string::npos);
}

// A test mail put off twice (451) at the production pacing: its sender, who waits 30 s for
// the answer, hears the outcome of the third try, and the mail arrives once.
TEST_F(SmtpService, MailPutOffTwiceIsAnsweredWithinTheSendersWait)
{
    Sink sink(m_logs.Path("spool"), {"--rcpt-answers", "451,451"});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    ASSERT_TRUE(StartService());
    RawClient c;
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.Send(CPipeClient_SMTP::s_F_ba_BuildMail(Mail(sink.Port()))));
    ASSERT_TRUE(c.AwaitCount(1, 30000)) << "no answer within the sender's wait";
    const auto answeredMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(c.Text(0), "Send Mail OK") << "answered after " << answeredMs << " ms";
    ASSERT_TRUE(sink.AwaitMails(1));
    std::vector<int> codes;
    for (const QJsonObject &e : sink.Events("rcpt"))
        codes.push_back(e.value("code").toInt());
    EXPECT_EQ(codes, (std::vector<int>{451, 451, 250}));
    // Nothing more goes out later.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(sink.Events("mail").size(), 1u);
    EXPECT_EQ(c.Got().size(), 1u);
}
