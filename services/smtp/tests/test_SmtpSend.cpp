/*
 * Runs stDef_SmtpServer against a Sink, a mail server on the loopback address whose options make
 * it refuse, delay, demand a login or offer TLS. Each test sends through m_S_SendMail and then
 * compares the result text with the events the sink logged, so it sees both what the caller is
 * told and what reached the server. The fixture gives each test its own folder and shares one set
 * of certificates across the suite. The last test needs no server and checks the text helpers
 * alone.
 */
#include "services/smtp/stDef_SmtpServer.h"

#include "services/smtp/CSmtpAbort.h"
#include "testkit/SmtpSink.h"

#include <gtest/gtest.h>

#include <thread>

using SmtpTest::Sink;

namespace
{
    // "Alarm: Kamera Tor Süd – Bewegung erkannt 🚨" and a long subject that needs folding.
    const std::string kSubject = "Alarm: Kamera Tor S\xC3\xBC" "d \xE2\x80\x93 Bewegung erkannt \xF0\x9F\x9A\xA8";
    // Bare LF line ends and characters outside ASCII make the body pass through both the line end
    // conversion and quoted-printable.
    const std::string kBody = "Hallo,\nBewegung an Kamera 3 \xE6\xBC\xA2\xE5\xAD\x97.\n\n-- Rekorder\n";

    // googletest builds a new fixture object for each test, so dir is fresh every time, while the
    // static s_dir and s_pki live from the first test to the last.
    class SmtpSend : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            s_dir = new QxTest::TempDir;
            s_pki = new SmtpTest::Pki(s_dir->Path());
        }
        static void TearDownTestSuite()
        {
            // The certificates were set up in s_dir's folder, so they go before it.
            delete s_pki;
            delete s_dir;
        }

        // Leaves login, TLS and abort at their defaults, which are off; a test switches on what it
        // needs.
        stDef_SmtpServer Server(int port) const
        {
            stDef_SmtpServer s;
            s.sServer = "127.0.0.1";
            s.nPort = port;
            return s;
        }
        std::string Spool() const { return dir.Path("spool"); }

        static QxTest::TempDir *s_dir;
        static SmtpTest::Pki *s_pki;
        QxTest::TempDir dir;
    };
    QxTest::TempDir *SmtpSend::s_dir = nullptr;
    SmtpTest::Pki *SmtpSend::s_pki = nullptr;
}

// A UTF-8 subject and body and two binary attachments arrive as python's email package
// reads them: the same texts and bytes, the subject as encoded words, greeting "localhost".
TEST_F(SmtpSend, MessageArrivesWithSubjectBodyAndAttachmentBytes)
{
    Sink sink(Spool(), {});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    // 102407 bytes leave a remainder of 2 when divided by 3, so that Base64 text ends in padding;
    // the 3 bytes of the other file fill one group exactly.
    const std::string a = SmtpTest::Bytes(100 * 1024 + 7, 1), b = SmtpTest::Bytes(3, 2);
    SmtpTest::WriteFile(dir.Path("snap one.jpg"), a);
    SmtpTest::WriteFile(dir.Path("clip.eimg"), b);
    const std::string longSubject = kSubject + " " + kSubject + " " + kSubject;

    // Starts non-empty to show that a successful send clears it.
    std::string result = "x";
    // The semicolon, the comma at the end and the display name check splitting and address
    // extraction in a real exchange.
    Server(sink.Port()).m_S_SendMail("Recorder <nvr@example.org>", "ops@example.org; boss@example.org,", longSubject,
                                     kBody, {dir.Path("snap one.jpg"), dir.Path("clip.eimg")}, result);
    EXPECT_EQ(result, "");
    ASSERT_TRUE(sink.AwaitMails(1));

    const QJsonObject ev = sink.Events("mail").at(0);
    EXPECT_EQ(ev.value("from").toString(), "nvr@example.org");
    // The envelope holds bare addresses and no entry for the empty part after the last comma.
    EXPECT_EQ(ev.value("rcpt").toArray(), (QJsonArray{"ops@example.org", "boss@example.org"}));
    EXPECT_EQ(sink.Events("ehlo").at(0).value("name").toString(), "localhost");

    const QJsonObject m = SmtpTest::ParseMail(ev.value("file").toString().toStdString());
    EXPECT_EQ(m.value("subject").toString(), QString::fromStdString(longSubject));
    // The parser decodes the subject, so only the raw header shows that it travelled as encoded
    // words.
    EXPECT_TRUE(m.value("raw_subject").toString().startsWith("=?UTF-8?B?")) << m.value("raw_subject").toString().toStdString();
    // The body comes back with CR LF, while the text that was sent had LF.
    EXPECT_EQ(m.value("body").toString().replace("\r\n", "\n"), QString::fromStdString(kBody));
    EXPECT_EQ(m.value("from").toString(), "Recorder <nvr@example.org>");
    EXPECT_EQ(m.value("to").toString(), "ops@example.org, boss@example.org");
    const QJsonArray att = m.value("attachments").toArray();
    ASSERT_EQ(att.size(), 2);
    EXPECT_EQ(att[0].toObject().value("name").toString(), "snap one.jpg");
    EXPECT_EQ(QByteArray::fromBase64(att[0].toObject().value("b64").toString().toLatin1()).toStdString(), a);
    EXPECT_EQ(att[1].toObject().value("name").toString(), "clip.eimg");
    EXPECT_EQ(QByteArray::fromBase64(att[1].toObject().value("b64").toString().toLatin1()).toStdString(), b);
}

// Bodies above 128 KiB go whole; an empty subject and body are a valid mail.
TEST_F(SmtpSend, LargeBodyAndEmptyTexts)
{
    Sink sink(Spool(), {});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    std::string big;
    // Each line has '=' signs, umlauts and a blank before the line end, all of which
    // quoted-printable must escape to bring them back unchanged.
    while (big.size() < 200 * 1024)
        big += "Zeile " + std::to_string(big.size()) + " \xC3\xA4\xC3\xB6\xC3\xBC =?x?= . \n";
    std::string result;
    Server(sink.Port()).m_S_SendMail("a@example.org", "b@example.org", "", big, {}, result);
    EXPECT_EQ(result, "");
    // The same result variable serves both sends, since each one clears it first.
    Server(sink.Port()).m_S_SendMail("a@example.org", "b@example.org", "", "", {}, result);
    EXPECT_EQ(result, "");
    ASSERT_TRUE(sink.AwaitMails(2));
    const auto mails = sink.Events("mail");
    const QJsonObject m0 = SmtpTest::ParseMail(mails[0].value("file").toString().toStdString());
    EXPECT_EQ(m0.value("body").toString().replace("\r\n", "\n"), QString::fromStdString(big));
    const QJsonObject m1 = SmtpTest::ParseMail(mails[1].value("file").toString().toStdString());
    EXPECT_EQ(m1.value("subject").toString(), "");
    EXPECT_EQ(m1.value("body").toString(), "");
}

// Refusals before anything is sent, and failures of the connection and of the transaction,
// each with its answer prefix.
TEST_F(SmtpSend, FailuresGiveTheirErrorPrefix)
{
    Sink sink(Spool(), {"--reject-rcpt", "refused"});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    SmtpTest::WriteFile(dir.Path("ok.jpg"), "jpg");
    int closedPort = 0;
    {
        const int fd = QxTest::ListenLoopback(&closedPort);
        close(fd); // nothing listens there any more
    }
    struct
    {
        const char *what;
        std::string server;
        int port;
        std::string sender, rcpt, subject;
        std::vector<std::string> files;
        std::string prefix;
        // False when the failure must come before any greeting; the loop then checks that the sink
        // logged no new EHLO.
        bool reachesSink;
    } cases[] = {
        {"LF in recipients", "127.0.0.1", sink.Port(), "a@x.org", "b@x.org\nRCPT TO:<c@x.org>", "s", {}, "Mail Send Error:", false},
        {"CR in sender", "127.0.0.1", sink.Port(), "a@x.org\r", "b@x.org", "s", {}, "Mail Send Error:", false},
        {"CRLF in subject", "127.0.0.1", sink.Port(), "a@x.org", "b@x.org", "s\r\nBcc: c@x.org", {}, "Mail Send Error:", false},
        {"missing attachment", "127.0.0.1", sink.Port(), "a@x.org", "b@x.org", "s", {dir.Path("ok.jpg"), dir.Path("gone.jpg")}, "Mail Attach Error:", false},
        {"folder as attachment", "127.0.0.1", sink.Port(), "a@x.org", "b@x.org", "s", {dir.Path()}, "Mail Attach Error:", false},
        {"server text with a path", "127.0.0.1/x@y", sink.Port(), "a@x.org", "b@x.org", "s", {}, "Mail Connect Error:", false},
        {"nothing listens", "127.0.0.1", closedPort, "a@x.org", "b@x.org", "s", {}, "Mail Connect Error:", false},
        {"recipient refused", "127.0.0.1", sink.Port(), "a@x.org", "refused@x.org", "s", {}, "Mail Send Error:", true},
    };
    for (const auto &c : cases)
    {
        stDef_SmtpServer s = Server(c.port);
        s.sServer = c.server;
        // All cases share one sink, so its greetings are counted before and after each send.
        const size_t before = sink.Events("ehlo").size();
        std::string result;
        s.m_S_SendMail(c.sender, c.rcpt, c.subject, "body", c.files, result);
        // rfind with position 0 matches only at the start, which makes it a prefix test. The size
        // check after it asks for a reason behind the prefix.
        EXPECT_EQ(result.rfind(c.prefix, 0), 0u) << c.what << ": " << result;
        EXPECT_GT(result.size(), c.prefix.size()) << c.what;
        if (!c.reachesSink)
        {
            EXPECT_EQ(sink.Events("ehlo").size(), before) << c.what;
        }
    }
    // The refused recipient got as far as the sink, but its mail was not accepted either.
    EXPECT_TRUE(sink.Events("mail").empty());
}

// Login only with the flag and a user name; the sink checks the credentials.
TEST_F(SmtpSend, LoginOnlyWithFlagAndUser)
{
    Sink sink(Spool(), {"--auth", "cam\xC3\xA9ra:p\xC3\xA4ss w0rd"});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    // wantAuth says whether a login attempt must be logged, ok whether the mail must go through.
    // This sink also takes mail without a login, so the two middle cases succeed with no attempt.
    struct
    {
        bool auth;
        std::string user, pass;
        bool wantAuth, ok;
    } cases[] = {
        {true, "cam\xC3\xA9ra", "p\xC3\xA4ss w0rd", true, true},
        {false, "cam\xC3\xA9ra", "p\xC3\xA4ss w0rd", false, true},
        {true, "", "p\xC3\xA4ss w0rd", false, true},
        {true, "cam\xC3\xA9ra", "wrong", true, false},
    };
    for (const auto &c : cases)
    {
        stDef_SmtpServer s = Server(sink.Port());
        s.bAuth = c.auth;
        s.sUserID = c.user;
        s.sPassword = c.pass;
        const size_t before = sink.Events("auth").size();
        std::string result;
        s.m_S_SendMail("a@x.org", "b@x.org", "s", "b", {}, result);
        // The wrong password adds exactly one attempt: the send does not try the login again.
        EXPECT_EQ(sink.Events("auth").size(), before + (c.wantAuth ? 1 : 0)) << c.user << c.auth;
        if (c.ok)
            EXPECT_EQ(result, "");
        else
        {
            // a refused login belongs to the connection phase, and its text never holds the password
            EXPECT_EQ(result.rfind("Mail Connect Error:", 0), 0u) << result;
            EXPECT_EQ(result.find("wrong"), std::string::npos);
        }
    }
}

// With the SSL flag the mail goes over TLS or not at all: STARTTLS with a trusted
// certificate works and logs in encrypted; a sink without STARTTLS or with a certificate of
// an unknown CA is refused before any login.
TEST_F(SmtpSend, SslFlagRequiresVerifiedTls)
{
    ASSERT_TRUE(s_pki->ok);
    Sink tls(Spool() + "-tls", {"--starttls", s_pki->Cert(), s_pki->Key(), "--auth", "u:p"});
    // Offers a login but no STARTTLS, so falling back to a plain connection would show up as a
    // login event.
    Sink plain(Spool() + "-plain", {"--auth", "u:p"});
    ASSERT_GT(tls.Port(), 0) << tls.Failure();
    ASSERT_GT(plain.Port(), 0) << plain.Failure();

    // Returns the result text; only the port and the CA file differ between the three sends.
    auto send = [&](int port, const std::string &ca) {
        stDef_SmtpServer s = Server(port);
        s.bSSL = true;
        s.bAuth = true;
        s.sUserID = "u";
        s.sPassword = "p";
        s.sCAFile = ca;
        std::string result;
        s.m_S_SendMail("a@x.org", "b@x.org", "s", "b", {}, result);
        return result;
    };
    EXPECT_EQ(send(tls.Port(), s_pki->Ca()), "");
    ASSERT_TRUE(tls.AwaitMails(1));
    EXPECT_TRUE(tls.Events("mail").at(0).value("tls").toBool());
    ASSERT_EQ(tls.Events("auth").size(), 1u);
    EXPECT_TRUE(tls.Events("auth").at(0).value("tls").toBool());

    const std::string noStartTls = send(plain.Port(), s_pki->Ca());
    EXPECT_EQ(noStartTls.rfind("Mail Connect Error:", 0), 0u) << noStartTls;
    EXPECT_TRUE(plain.Events("auth").empty());
    EXPECT_TRUE(plain.Events("mail").empty());

    // The sink is the one that worked above, now checked against another CA. Its counts must stay
    // at the 1 login and 1 mail of the first send.
    const std::string untrusted = send(tls.Port(), s_pki->OtherCa());
    EXPECT_EQ(untrusted.rfind("Mail Connect Error:", 0), 0u) << untrusted;
    EXPECT_EQ(tls.Events("auth").size(), 1u);
    EXPECT_EQ(tls.Events("mail").size(), 1u);
}

// A send held up by a slow server ends soon after the abort flag is set.
TEST_F(SmtpSend, AbortEndsASlowSend)
{
    Sink sink(Spool(), {"--delay", "60"});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    // Declared before the thread, because the send uses it through a plain pointer until join
    // returns.
    CSmtpAbort abort;
    std::string result;
    std::thread t([&] {
        stDef_SmtpServer s = Server(sink.Port());
        s.pAbort = &abort;
        s.m_S_SendMail("a@x.org", "b@x.org", "s", "b", {}, result);
    });
    // Gives the send time to get past MAIL FROM and into the sink's delay; an abort before that
    // would read "Mail Connect Error:" and fail the last check.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto t0 = std::chrono::steady_clock::now();
    abort.m_S_Abort();
    t.join();
    // The reply limit of a send is 90 s and the sink waits 60 s, so an end within 30 s can only
    // come from the abort. result is read after join, when the thread no longer writes it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)); // not the sink's 60 s
    EXPECT_EQ(result.rfind("Mail Send Error:", 0), 0u) << result;
}

// Checks the helpers on fixed texts: where a subject is cut into words, which recipient parts are
// dropped and how an address is taken out of its brackets.
TEST(SmtpSendText, SubjectWordsAndRecipientSplit)
{
    EXPECT_EQ(stDef_SmtpServer::s_F_s_EncodeSubject(""), "");
    EXPECT_EQ(stDef_SmtpServer::s_F_s_EncodeSubject("Hi"), "=?UTF-8?B?SGk=?=");
    // 30 three-byte characters: the first word takes 15 whole characters (45 bytes)
    std::string s;
    // 90 bytes in all, so two words of 45 bytes. Each has 60 Base64 characters plus 12 for the
    // frame, which puts the fold at 72.
    for (int i = 0; i < 30; ++i)
        s += "\xE2\x82\xAC";
    const std::string enc = stDef_SmtpServer::s_F_s_EncodeSubject(s);
    const size_t fold = enc.find("\r\n ");
    ASSERT_NE(fold, std::string::npos);
    EXPECT_LE(fold, 75u);
    // Skips the 10 characters of "=?UTF-8?B?" and leaves out the closing "?=": 72 - 12 = 60
    // characters, which decode to 45 bytes.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(enc.substr(10, fold - 12))).size(), 45);
    // a 4-byte character across the 45-byte mark moves whole to the next word
    const std::string odd = std::string(43, 'a') + "\xF0\x9F\x9A\xA8";
    // 47 bytes, with the last character at 43 to 46. The cut moves back from 45 to 43, so the
    // first word decodes to the 43 letters alone.
    const std::string e2 = stDef_SmtpServer::s_F_s_EncodeSubject(odd);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(e2.substr(10, e2.find("?=") - 10))).size(), 43);

    // Five separators make six parts; the empty one, the blank one and the one after the last
    // semicolon are dropped.
    EXPECT_EQ(stDef_SmtpServer::s_F_lst_SplitRecipients(" a@x ;; b@y, ,c@z;"),
              (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_EQ(stDef_SmtpServer::s_F_s_Address("Ops Team <ops@x.org>"), "ops@x.org");
    EXPECT_EQ(stDef_SmtpServer::s_F_s_Address(" ops@x.org "), "ops@x.org");
}
