// The notification page over an in-memory system document: the stored keys and their
// defaults, the send-to list refilled from the address book, and the test mail through the
// real mail service to the loopback SMTP sink.
#include "console/setup/CSetupPage_Notification.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "testkit/SmtpSink.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace NotificationPageTests
{
using namespace IOBoxDlgDriver;

struct Page
{
    explicit Page(const QString &vl_sXml) : Page([vl_sXml] { return vl_sXml; }) {}
    // The document made inside the page's instance (its key material encrypts passwords).
    explicit Page(const std::function<QString()> &vl_fnXml)
    {
        doc.m_F_b_LoadXML(vl_fnXml());
        page = std::make_unique<CSetupPage_Notification>(nullptr, nullptr, &doc);
        page->resize(900, 600);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        EXPECT_TRUE(page->m_F_b_IsWindow());
    }
    QString Attr(const char *vl_szNode, const char *vl_szKey) const
    {
        return doc.m_F_s_GetValue(QString::fromLatin1(vl_szNode), QString::fromLatin1(vl_szKey), QStringLiteral("<none>"));
    }
    QxTest::TempInstance inst;
    CXmlObj doc;
    std::unique_ptr<CSetupPage_Notification> page;
};

const char *const kSmtp = "/root/Notification/SMTP";
const char *const kFtp = "/root/Notification/FTP";
const char *const kNotify = "/root/Notification";

TEST(NotificationPage, EmptyDocumentShowsAndSavesTheDefaults)
{
    Page p(QStringLiteral("<root/>"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(p.page->m_F_p_Smtp(i)->text().isEmpty()) << i;
    EXPECT_TRUE(p.page->m_F_p_Check(0)->isChecked());
    EXPECT_FALSE(p.page->m_F_p_Check(1)->isChecked());
    EXPECT_FALSE(p.page->m_F_p_Check(2)->isChecked());
    EXPECT_EQ(p.page->m_F_p_Interval()->currentText(), QStringLiteral("60"));
    EXPECT_FALSE(p.page->m_F_p_Interval()->isVisibleTo(p.page.get()));
    EXPECT_EQ(p.page->m_F_p_Interval()->count(), 12);
    EXPECT_EQ(p.page->m_F_p_Ftp(4)->text(), QStringLiteral("/"));

    ASSERT_TRUE(p.page->m_F_b_SaveSetting());
    struct
    {
        const char *node, *key, *value;
    } const cases[] = {
        {kSmtp, "SMTPServer", ""},     {kSmtp, "SMTPPort", ""},         {kSmtp, "SMTPUID", ""},
        {kSmtp, "SMTPPWD", ""},        {kSmtp, "SMTPFrom", ""},         {kSmtp, "SMTPRequestAuth", "1"},
        {kSmtp, "SMTPSSL", "0"},       {kSmtp, "SendWithoutPicture", "0"}, {kSmtp, "SendInterval", "60"},
        {kNotify, "MailSubject", "Alarm triggered notice"},
        {kNotify, "MailBody", "Please review attached snapshot image"},
        {kFtp, "FTPServer", ""},       {kFtp, "FTPPort", ""},           {kFtp, "FTPUID", ""},
        {kFtp, "FTPPWD", ""},          {kFtp, "FTPPath", "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(p.Attr(c.node, c.key), QString::fromLatin1(c.value)) << c.node << " " << c.key;
    EXPECT_EQ(p.Attr(kFtp, "FTPRetry"), QStringLiteral("<none>"));
}

// Stored values come back as they were; passwords are decrypted for the page and stored
// encrypted; a path without its leading "/" gets one; empty texts take their defaults.
TEST(NotificationPage, StoredValuesRoundTrip)
{
    const QString xml = QStringLiteral("<root><Notification MailSubject=\"\" MailBody=\"line1&#10;line2\">"
                                       "<SMTP SMTPServer=\"mail.example.org\" SMTPPort=\"587\" SMTPPWD=\"%1\" "
                                       "SMTPRequestAuth=\"0\" SMTPSSL=\"1\" SendWithoutPicture=\"1\" SendInterval=\"110\"/>"
                                       "<FTP FTPPWD=\"%2\" FTPPath=\"clips/in\" FTPRetry=\"9\"/></Notification></root>");
    Page p([xml] {
        return xml.arg(CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("smtp-secret")),
                       CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("ftp-secret")));
    });
    EXPECT_EQ(p.page->m_F_p_Smtp(3)->text(), QStringLiteral("smtp-secret"));
    EXPECT_EQ(p.page->m_F_p_Ftp(3)->text(), QStringLiteral("ftp-secret"));
    EXPECT_EQ(p.page->m_F_p_Ftp(4)->text(), QStringLiteral("/clips/in"));
    EXPECT_EQ(p.page->m_F_p_Subject()->text(), QStringLiteral("Alarm triggered notice"));
    EXPECT_EQ(p.page->m_F_p_Body()->toPlainText(), QStringLiteral("line1\nline2"));
    EXPECT_EQ(p.page->m_F_p_Interval()->currentText(), QStringLiteral("110"));
    EXPECT_FALSE(p.page->m_F_p_Check(0)->isChecked());
    EXPECT_TRUE(p.page->m_F_p_Check(1)->isChecked());

    Type(p.page->m_F_p_Ftp(4), QStringLiteral("up"));
    Type(p.page->m_F_p_Smtp(1), QStringLiteral("25x"));
    ASSERT_TRUE(p.page->m_F_b_SaveSetting());
    EXPECT_EQ(p.Attr(kFtp, "FTPPath"), QStringLiteral("/up"));
    EXPECT_EQ(p.Attr(kSmtp, "SMTPPort"), QStringLiteral("25")); // digits only
    EXPECT_EQ(p.Attr(kSmtp, "SMTPServer"), QStringLiteral("mail.example.org"));
    EXPECT_EQ(p.Attr(kSmtp, "SMTPSSL"), QStringLiteral("1"));
    EXPECT_EQ(p.Attr(kSmtp, "SendInterval"), QStringLiteral("110"));
    EXPECT_EQ(p.Attr(kFtp, "FTPRetry"), QStringLiteral("9"));
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(p.Attr(kSmtp, "SMTPPWD")), QStringLiteral("smtp-secret"));
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(p.Attr(kFtp, "FTPPWD")), QStringLiteral("ftp-secret"));
    const QString saved = p.doc.m_F_s_GetXML();
    EXPECT_FALSE(saved.contains(QStringLiteral("smtp-secret")));
    EXPECT_FALSE(saved.contains(QStringLiteral("ftp-secret")));
}

// Every showing lists the address book as the document holds it then.
TEST(NotificationPage, SendToListIsRefilledOnEveryShow)
{
    Page p(QStringLiteral("<root><AddressBook UserCount=\"1\"><ABUser002 Name=\"Ann\" E_Mail=\"ann@x\"/></AddressBook></root>"));
    CListCtrlEx *list = p.page->m_F_p_SendTo();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("ann@x"));
    p.doc.m_F_b_SetValue(QStringLiteral("/root/AddressBook/ABUser000"), QStringLiteral("Name"), QStringLiteral("Bob"));
    p.doc.m_F_b_SetValue(QStringLiteral("/root/AddressBook/ABUser000"), QStringLiteral("E_Mail"), QStringLiteral("bob@x"));
    p.page->hide();
    p.page->show();
    ASSERT_EQ(list->GetItemCount(), 2);
    QStringList mails{list->GetItemText(0, 1), list->GetItemText(1, 1)};
    mails.sort();
    EXPECT_EQ(mails, (QStringList{QStringLiteral("ann@x"), QStringLiteral("bob@x")}));
}

// The mail service of a test instance, started and stopped by the test.
class MailService
{
public:
    explicit MailService(const std::string &vl_sErrFile)
    {
        std::filesystem::create_directories(QxInstance::RuntimeDir() + "/QX_Tmp/alarm");
        QxTest::OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1"};
        opt.stderrFile = vl_sErrFile;
        if (m_prog.Start(SmtpTest::BinDir() + "/Kiv_SmtpService", {}, opt) < 0)
            return;
        CPipeClient_SMTP ping(CPreDef_QX::vs_sPipeNameSMTP.toString(), 1024);
        m_bUp = QxTest::Await(
            [&] {
                if (ping.m_F_n_GetReturn() == 0)
                    ping.m_F_n_Cmd(CPipeClient_SMTP::vs_nCmdPing);
                return ping.m_F_n_GetReturn() != 0;
            },
            20000);
    }
    ~MailService() { m_prog.Stop(3000); }
    bool Up() const { return m_bUp; }

private:
    QxTest::OutsideProgram m_prog;
    bool m_bUp = false;
};

// "Send Test" with the real mail service and the sink: the mail goes from and to the sender
// and the page says "OK"; an empty port field goes out as the mail port 25.
TEST(NotificationPage, SendTestThroughTheMailService)
{
    Page p(QStringLiteral("<root/>"));
    QxTest::TempDir logs;
    SmtpTest::Sink sink(logs.Path("spool"), {});
    ASSERT_GT(sink.Port(), 0) << sink.Failure();
    MailService service(logs.Path("smtp.err"));
    ASSERT_TRUE(service.Up());

    Type(p.page->m_F_p_Smtp(0), QStringLiteral("127.0.0.1"));
    Type(p.page->m_F_p_Smtp(1), QString::number(sink.Port()));
    Type(p.page->m_F_p_Smtp(4), QStringLiteral("nvr@example.org"));
    Click(p.page->m_F_p_Check(0)); // no authentication
    Type(p.page->m_F_p_Subject(), QStringLiteral("Test subject"));
    Guard guard;
    Boxes boxes;
    Click(p.page->m_F_p_SendTest());
    ASSERT_TRUE(boxes.Await(1));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("OK"));
    EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Send Test"));
    EXPECT_EQ(p.page->m_F_s_LastResult(), QStringLiteral("OK"));
    ASSERT_TRUE(sink.AwaitMails(1));
    const auto mail = sink.Events("mail")[0];
    const QJsonObject m = SmtpTest::ParseMail(mail.value("file").toString().toStdString());
    EXPECT_EQ(m.value("subject").toString(), QStringLiteral("Test subject"));
    EXPECT_TRUE(m.value("from").toString().contains(QStringLiteral("nvr@example.org"))) << m.value("from").toString().toStdString();
    EXPECT_TRUE(m.value("to").toString().contains(QStringLiteral("nvr@example.org"))) << m.value("to").toString().toStdString();

    // Nothing listens on the mail port here: the service is asked for port 25 and fails (it
    // may hold the mail for a retry, so the page's wait is shortened).
    p.page->m_F_p_Smtp(1)->clear();
    p.page->m_S_SetMailWait(30, 100);
    Click(p.page->m_F_p_SendTest());
    ASSERT_TRUE(boxes.Await(2));
    EXPECT_EQ(boxes.seen[1].text, QStringLiteral("Error"));
    EXPECT_NE(QxTest::ReadFile(logs.Path("smtp.err")).find("nPort=25"), std::string::npos);
    EXPECT_FALSE(guard.fired);
}

// With no mail service the request cannot be written; the page waits its polls out and says
// "Error".
TEST(NotificationPage, SendTestWithoutTheServiceEndsWithError)
{
    Page p(QStringLiteral("<root/>"));
    p.page->m_S_SetMailWait(5, 20);
    Type(p.page->m_F_p_Smtp(0), QStringLiteral("127.0.0.1"));
    Type(p.page->m_F_p_Smtp(4), QStringLiteral("nvr@example.org"));
    Guard guard;
    Boxes boxes;
    Click(p.page->m_F_p_SendTest());
    ASSERT_TRUE(boxes.Await(1));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Error"));
    EXPECT_FALSE(guard.fired);
}
}
