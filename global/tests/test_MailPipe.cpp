/*
 * Tests the message format and the client of the mail pipe. Writer builds the expected bytes by
 * hand, independently of the class under test, so an error made in both building and parsing
 * cannot hide. The later tests run a real pipe server in the same process: the client sends a
 * request, the server parses it and replies, and the test polls the client until the result code
 * arrives. Requests, commands and answers share one frame and differ in the second separator byte:
 * 1, 2 and 3.
 */
#include "global/mail/CPipeClient_SMTP.h"
#include "base/pipe/CPipeServer.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;
    const QString kPipe = QStringLiteral("\\\\.\\pipe\\QX_SMTP");

    Bytes ToBytes(const QByteArray &b) { return Bytes(b.begin(), b.end()); }

    // The layout written out field by field: start code, total, then per item the
    // separator 0x00 0x01, a 16-bit length and the value.
    class Writer
    {
    public:
        // The last two bytes hold the place of the total, which Done fills in when the size is
        // known.
        Bytes b{0x04, 0xF0, 0, 0};
        void U16(unsigned v)
        {
            b.push_back(uint8_t(v & 0xFF));
            b.push_back(uint8_t(v >> 8));
        }
        // The length counts bytes and includes the terminator, hence the loop up to and including
        // n. "user" gives (4 + 1) x 2 = 10, and an empty text still gives 2.
        void Text(const char16_t *s)
        {
            size_t n = std::char_traits<char16_t>::length(s);
            b.push_back(0x00);
            b.push_back(0x01);
            U16(unsigned((n + 1) * 2));
            for (size_t i = 0; i <= n; ++i)
                U16(s[i]);
        }
        void Raw(const Bytes &v)
        {
            b.push_back(0x00);
            b.push_back(0x01);
            U16(unsigned(v.size()));
            b.insert(b.end(), v.begin(), v.end());
        }
        // The total counts the whole message, start code and total field included.
        Bytes Done()
        {
            b[2] = uint8_t(b.size() & 0xFF);
            b[3] = uint8_t(b.size() >> 8);
            return b;
        }
    };

    // The answer arrives some time after the send call has returned, so the code is polled, for at
    // most 10 seconds.
    bool WaitReturn(const CPipeClient_SMTP &c, int want)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (c.m_F_n_GetReturn() != want)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // A stand-in for the mail service: parses requests and answers.
    class FakeMailService : public CPipeServer
    {
    public:
        FakeMailService() : CPipeServer(kPipe, 1024 * 64, 1024) {}
        // Stopping belongs in this destructor: by the time the base destructor runs, the members
        // and the override used by m_S_Receive are gone.
        ~FakeMailService() override { m_F_n_Stop(); }
        // Guards mails, cmds and answer, which the test reads or changes while the server may be
        // handling a message.
        std::mutex lock;
        std::vector<CPipeClient_SMTP::stDef_MailInfo> mails;
        std::vector<int> cmds;
        QString answer = QStringLiteral("Send Mail OK");

    protected:
        void m_S_Receive(const unsigned char *data, uint32_t len, PipeHandle pipe) override
        {
            CPipeClient_SMTP::stDef_MailInfo info;
            QByteArray reply;
            // Whatever does not parse as a mail is treated as a command and gets an empty answer,
            // which the client reports as 3.
            if (CPipeClient_SMTP::s_F_b_ParseMail(data, len, info))
            {
                std::lock_guard<std::mutex> g(lock);
                mails.push_back(info);
                reply = CPipeClient_SMTP::s_F_ba_BuildAnswer(answer);
            }
            else
            {
                std::lock_guard<std::mutex> g(lock);
                cmds.push_back(CPipeClient_SMTP::s_F_n_ParseCmd(data, len));
                reply = CPipeClient_SMTP::s_F_ba_BuildAnswer(QString());
            }
            // The reply was built under the lock, but it is sent after the lock is released, so a
            // slow pipe does not block the test.
            m_S_Send(reply.constData(), uint32_t(reply.size()), pipe);
        }
    };
}

// The 70 bytes are 4 for the head, 8 empty texts of 4 + 2, the port with 4 + 4 and two flags of 4
// + 1: 4 + 48 + 8 + 10.
TEST(MailPipe, RequestWithEveryFieldEmptyIs70Bytes)
{
    CPipeClient_SMTP::stDef_MailInfo info;
    info.vm_nPort = 25;
    Writer w;
    for (int i = 0; i < 4; ++i)
        w.Text(u"");
    w.Raw({25, 0, 0, 0});
    w.Raw({0});
    w.Raw({0});
    for (int i = 0; i < 4; ++i)
        w.Text(u"");
    const Bytes expected = w.Done();
    ASSERT_EQ(expected.size(), 70u);
    EXPECT_EQ(ToBytes(CPipeClient_SMTP::s_F_ba_BuildMail(info)), expected);
}

TEST(MailPipe, RequestWithEveryFieldSetMatchesTheLayout)
{
    CPipeClient_SMTP::stDef_MailInfo info;
    info.vm_sServer = QStringLiteral("smtp.example.org");
    info.vm_sUserID = QStringLiteral("user");
    info.vm_sPassword = QStringLiteral("pässwörd");
    info.vm_sSender = QStringLiteral("nvr@example.org");
    info.vm_nPort = 465;
    info.vm_bAuth = true;
    info.vm_bSSL = true;
    info.vm_sRecipients = QStringLiteral("a@example.org;b@example.org");
    info.vm_sSubject = QStringLiteral("Motion");
    info.vm_sBody = QStringLiteral("Camera 1\r\nmotion");
    info.vm_sAttachments = QStringLiteral("/tmp/a.jpg;/tmp/b.jpg;");

    Writer w;
    w.Text(u"smtp.example.org");
    w.Text(u"user");
    w.Text(u"pässwörd");
    w.Text(u"nvr@example.org");
    // 465 is 0x01D1, written as four bytes with the lowest first.
    w.Raw({0xD1, 0x01, 0, 0});
    w.Raw({1});
    w.Raw({1});
    w.Text(u"a@example.org;b@example.org");
    w.Text(u"Motion");
    w.Text(u"Camera 1\r\nmotion");
    w.Text(u"/tmp/a.jpg;/tmp/b.jpg;");
    const Bytes expected = w.Done();

    const QByteArray built = CPipeClient_SMTP::s_F_ba_BuildMail(info);
    EXPECT_EQ(ToBytes(built), expected);
    const int chars = int(info.vm_sServer.size() + info.vm_sUserID.size() + info.vm_sPassword.size() +
                          info.vm_sSender.size() + info.vm_sRecipients.size() + info.vm_sSubject.size() +
                          info.vm_sBody.size() + info.vm_sAttachments.size());
    // The terminators are already part of the 70, so each character adds just its 2 bytes.
    EXPECT_EQ(built.size(), 70 + 2 * chars);

    CPipeClient_SMTP::stDef_MailInfo back;
    ASSERT_TRUE(CPipeClient_SMTP::s_F_b_ParseMail(reinterpret_cast<const unsigned char *>(built.constData()),
                                                  uint32_t(built.size()), back));
    EXPECT_EQ(back.vm_sPassword, info.vm_sPassword);
    EXPECT_EQ(back.vm_nPort, 465);
    EXPECT_TRUE(back.vm_bAuth && back.vm_bSSL);
    EXPECT_EQ(back.vm_sAttachments, info.vm_sAttachments);

    // a cut or altered message is not taken for a request
    for (uint32_t cut : {0u, 3u, 10u, uint32_t(built.size() - 1)})
        EXPECT_FALSE(CPipeClient_SMTP::s_F_b_ParseMail(reinterpret_cast<const unsigned char *>(built.constData()), cut, back))
            << cut;
}

TEST(MailPipe, CommandMessageIsTenBytes)
{
    // Head of 4 bytes, separator 0x00 0x02, length 2 and the command as a 16-bit value, low byte
    // first.
    EXPECT_EQ(ToBytes(CPipeClient_SMTP::s_F_ba_BuildCmd(1)), (Bytes{0x04, 0xF0, 10, 0, 0x00, 0x02, 2, 0, 1, 0}));
    const QByteArray ping = CPipeClient_SMTP::s_F_ba_BuildCmd(0);
    EXPECT_EQ(CPipeClient_SMTP::s_F_n_ParseCmd(reinterpret_cast<const unsigned char *>(ping.constData()), 10), 0);
}

TEST(MailPipe, RequestsThatOverflowTheLengthFieldsAreRefused)
{
    QxTest::TempInstance inst;
    CPipeClient_SMTP::stDef_MailInfo info;
    // (32768 + 1) x 2 = 65538 exceeds the 16-bit limit of 65535. In the next case the two items
    // take 40002 bytes each, which fits, but together they pass the limit. An empty array signals
    // the refusal.
    info.vm_sBody = QString(32768, QLatin1Char('x')); // item length 65538
    EXPECT_TRUE(CPipeClient_SMTP::s_F_ba_BuildMail(info).isEmpty());
    info.vm_sBody = QString(20000, QLatin1Char('x'));
    info.vm_sSubject = QString(20000, QLatin1Char('y')); // items fit, the total does not
    EXPECT_TRUE(CPipeClient_SMTP::s_F_ba_BuildMail(info).isEmpty());

    FakeMailService service;
    // The service is running, so the 0 from SendMail cannot come from a missing pipe.
    ASSERT_EQ(service.m_F_n_Start(), 1);
    CPipeClient_SMTP client(kPipe, 1024);
    EXPECT_EQ(client.m_F_n_SendMail(&info), 0);
    EXPECT_EQ(client.m_F_n_SendMail(nullptr), 0);
}

struct AnswerCase
{
    Bytes msg;
    int result;
};

// The results are 1 for a text containing "Send Mail OK", 2 for another text, 3 for an answer
// without text and 0 for a message that is not a valid answer.
TEST(MailPipe, AnswersAreInterpreted)
{
    auto answer = [](const QString &text) { return ToBytes(CPipeClient_SMTP::s_F_ba_BuildAnswer(text)); };
    Bytes stray = answer(QStringLiteral("Send Mail OK"));
    // Two bytes ahead of the start code must be skipped. They move the total from index 2 to index
    // 4, and it has to be raised to match, or the message would be refused like wrongTotal.
    stray.insert(stray.begin(), {0x11, 0x22});
    stray[4] = uint8_t(stray.size()); // the total counts the whole message
    Bytes wrongKind = answer(QStringLiteral("Send Mail OK"));
    wrongKind[5] = 0x02;
    Bytes wrongTotal = answer(QStringLiteral("Send Mail OK"));
    wrongTotal[2] += 1;

    const AnswerCase cases[] = {
        {answer(QStringLiteral("Send Mail OK")), 1},
        {answer(QStringLiteral("250 Send Mail OK, queued")), 1},
        {answer(QStringLiteral("Connect failed")), 2},
        {answer(QString()), 3},
        {Bytes{0x04, 0xF0, 10, 0, 0x00, 0x03, 2, 0, 0, 0}, 3}, // the terminator alone
        {stray, 1},
        {wrongKind, 0},
        {wrongTotal, 0},
        {Bytes{0x04}, 0},
        {Bytes{0x04, 0xF0, 8, 0, 0x00, 0x03, 40, 0}, 3}, // a length beyond the message reads nothing
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CPipeClient_SMTP::s_F_n_ParseAnswer(cases[i].msg.data(), uint32_t(cases[i].msg.size())),
                  cases[i].result)
            << "case " << i;
}

// The expected codes run 0, 1, 3, 2. Each differs from the one before, so WaitReturn cannot be
// satisfied by a leftover answer.
TEST(MailPipe, ClientSendsAMailAndGetsTheServiceAnswer)
{
    QxTest::TempInstance inst;
    FakeMailService service;
    ASSERT_EQ(service.m_F_n_Start(), 1);
    CPipeClient_SMTP client(kPipe, 1024);
    EXPECT_EQ(client.m_F_n_GetReturn(), 0);

    CPipeClient_SMTP::stDef_MailInfo info;
    info.vm_sServer = QStringLiteral("mail.local");
    info.vm_sRecipients = QStringLiteral("ops@example.org");
    info.vm_sAttachments = QStringLiteral("/tmp/x.jpg;");
    ASSERT_EQ(client.m_F_n_SendMail(&info), 1);
    EXPECT_TRUE(WaitReturn(client, 1));
    {
        // The service stores the mail before it replies, so once the client has code 1 the entry
        // is present.
        std::lock_guard<std::mutex> g(service.lock);
        ASSERT_EQ(service.mails.size(), 1u);
        EXPECT_EQ(service.mails[0].vm_sServer, info.vm_sServer);
        EXPECT_EQ(service.mails[0].vm_sAttachments, info.vm_sAttachments);
        // The port was not set in this test; 25 is what a request carries by default.
        EXPECT_EQ(service.mails[0].vm_nPort, 25);
    }

    // a ping clears the last answer; the service's empty answer gives 3
    ASSERT_EQ(client.m_F_n_Cmd(CPipeClient_SMTP::vs_nCmdPing), 1);
    EXPECT_TRUE(WaitReturn(client, 3));

    {
        std::lock_guard<std::mutex> g(service.lock);
        service.answer = QStringLiteral("Authentication failed");
    }
    ASSERT_EQ(client.m_F_n_SendMail(&info), 1);
    EXPECT_TRUE(WaitReturn(client, 2));
}

// With no server on the pipe both calls return 0 at once as failures, and the result code stays at
// its initial 0.
TEST(MailPipe, NoServiceMeansNotSent)
{
    QxTest::TempInstance inst;
    CPipeClient_SMTP client(kPipe, 1024);
    CPipeClient_SMTP::stDef_MailInfo info;
    EXPECT_EQ(client.m_F_n_SendMail(&info), 0);
    EXPECT_EQ(client.m_F_n_Cmd(0), 0);
    EXPECT_EQ(client.m_F_n_GetReturn(), 0);
}
