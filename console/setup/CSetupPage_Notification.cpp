/*
 * Builds the notification page on its first showing after the sheet has opened, fills it from the
 * sheet's shared XML document and writes it back there when the sheet is confirmed; the file
 * itself is the sheet's business. Two tables of five fields drive the SMTP and FTP parts, and
 * their index order is relied on by building, loading, saving, labelling and the test mail.
 * OnInitDialog has to run before the other steps, which do nothing until vm_bCreated is set. The
 * test mail runs on a worker that gets copies and shared pointers, so it can finish even when the
 * page is gone.
 */
#include "console/setup/CSetupPage_Notification.h"

#include "console/setup/CSetupPage_Sheet.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

namespace SetupPageNotificationText
{
    const QString kSmtp = QStringLiteral("/root/Notification/SMTP");
    const QString kFtp = QStringLiteral("/root/Notification/FTP");
    const QString kNotify = QStringLiteral("/root/Notification");
    const QString kBook = QStringLiteral("/root/AddressBook");
    const char *const kDefSubject = "Alarm triggered notice";
    const char *const kDefBody = "Please review attached snapshot image";
    // Used by the test mail alone; saving writes an empty port field as empty.
    constexpr int kDefaultSmtpPort = 25;

    // Attribute, maximum length (0: none), password.
    struct stDef_Field
    {
        const char *pAttr;
        // Applied only when above 0, so a 0 field keeps QLineEdit's own limit.
        int nMax;
        // Hides the typed text and has the stored value decrypted on load. Saving does not read
        // this flag; it picks the password by index 3.
        bool bPassword;
    };
    // Order is fixed: 0 server, 1 port, 2 user name, 3 password, 4 sender. The port validator, the
    // ciphers in m_F_b_SaveSetting and m_S_OnSendTest use these numbers directly, so moving a row
    // means changing them too.
    const stDef_Field kSmtpFields[5] = {
        {"SMTPServer", 0, false}, {"SMTPPort", 32, false}, {"SMTPUID", 64, false}, {"SMTPPWD", 64, true}, {"SMTPFrom", 64, false}};
    // Parallel to the SMTP table, with the password again at 3 because one save loop handles both.
    // Index 4 is the path, which goes through s_F_s_FtpPath on load and on save.
    const stDef_Field kFtpFields[5] = {
        {"FTPServer", 32, false}, {"FTPPort", 32, false}, {"FTPUID", 64, false}, {"FTPPWD", 64, true}, {"FTPPath", 0, false}};
    const char *const kChecks[3] = {"SMTPRequestAuth", "SMTPSSL", "SendWithoutPicture"};
    // Matches kChecks by index and applies when the attribute is missing: authentication starts
    // on, SSL and sending without picture start off.
    const int kCheckDefaults[3] = {1, 0, 0};
}

using namespace SetupPageNotificationText;

// No widgets are made here, only the pipe client, so a page that is never shown stays cheap and
// m_F_b_IsWindow tells the sheet to skip it.
CSetupPage_Notification::CSetupPage_Notification(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc)
    : vm_pSheet(pl_pSheet), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc),
      vm_pPipe(std::make_shared<CPipeClient_SMTP>(CPreDef_QX::vs_sPipeNameSMTP.toString(), 1024))
{
}

CSetupPage_Notification::~CSetupPage_Notification() = default;

QString CSetupPage_Notification::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // Starts from the default so that the text is usable even without an environment object.
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// Gives the path a leading slash: "" becomes "/", "alarm/in" becomes "/alarm/in", and "/alarm"
// stays as it is.
QString CSetupPage_Notification::s_F_s_FtpPath(const QString &vl_sPath)
{
    if (vl_sPath.isEmpty())
        return QStringLiteral("/");
    return vl_sPath.startsWith(QLatin1Char('/')) ? vl_sPath : QLatin1Char('/') + vl_sPath;
}

void CSetupPage_Notification::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    // While the sheet is still laying out its pages a showing does not build this one, otherwise
    // OK would treat it as seen and save it. Without a sheet the page builds at once.
    if (!vm_bCreated && (!vm_pSheet || vm_pSheet->m_F_b_Opened()))
        OnInitDialog();
    if (vm_bCreated)
        m_S_FillSendTo();
}

void CSetupPage_Notification::OnInitDialog()
{
    if (vm_bCreated)
        return;
    // Set before the widgets exist because m_S_LoadSetting and m_S_ReloadLanguage, called at the
    // end, return at once while it is false.
    vm_bCreated = true;

    // The array references fix the size at five, so a table of another length fails to compile.
    // Label and edit i share grid row i, leaving rows from 5 on for other controls.
    auto makeEdits = [this](QLineEdit *(&edits)[5], QLabel *(&labels)[5], const stDef_Field (&fields)[5], QGroupBox *grp,
                            QGridLayout *grid) {
        for (int i = 0; i < 5; ++i)
        {
            labels[i] = new QLabel(grp);
            edits[i] = new QLineEdit(grp);
            if (fields[i].nMax > 0)
                edits[i]->setMaxLength(fields[i].nMax);
            if (fields[i].bPassword)
                edits[i]->setEchoMode(QLineEdit::Password);
            grid->addWidget(labels[i], i, 0);
            grid->addWidget(edits[i], i, 1);
        }
    };
    for (QGroupBox *&g : vm_pGrp)
        g = new QGroupBox(this);

    auto *smtp = new QGridLayout(vm_pGrp[0]);
    makeEdits(vm_pEdSmtp, vm_pLblSmtp, kSmtpFields, vm_pGrp[0], smtp);
    // Limits typing to digits and also accepts an empty field. Text set by code, as on load, does
    // not pass through the validator.
    vm_pEdSmtp[1]->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,32}")), vm_pEdSmtp[1]));
    // The send interval is kept for the stored value only: the list is never shown.
    vm_pCbInterval = new QComboBox(vm_pGrp[0]);
    // Twelve steps, 10 to 120. The number is also stored as item data, which findData needs on
    // load and saving reads back.
    for (int v = 10; v <= 120; v += 10)
        vm_pCbInterval->addItem(QString::number(v), v);
    vm_pCbInterval->hide();
    for (QLabel *&l : vm_pLblInterval)
    {
        l = new QLabel(vm_pGrp[0]);
        l->hide();
    }
    for (int i = 0; i < 3; ++i)
    {
        vm_pChk[i] = new QCheckBox(vm_pGrp[0]);
        // Rows 5, 6 and 7, below the five fields and across both columns; the test button follows
        // in row 8.
        smtp->addWidget(vm_pChk[i], 5 + i, 0, 1, 2);
    }
    vm_pBtnTest = new CPngBtn(vm_pGrp[0]);
    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    vm_pBtnTest->m_S_SetPng(skin + QStringLiteral("sendMail_16.png"), QString(), QString(), QString());
    connect(vm_pBtnTest, &QPushButton::clicked, this, &CSetupPage_Notification::m_S_OnSendTest);
    smtp->addWidget(vm_pBtnTest, 8, 1);

    auto *ftp = new QGridLayout(vm_pGrp[1]);
    makeEdits(vm_pEdFtp, vm_pLblFtp, kFtpFields, vm_pGrp[1], ftp);
    vm_pEdFtp[4]->setText(QStringLiteral("/"));

    auto *mail = new QGridLayout(vm_pGrp[2]);
    vm_pLblSubject = new QLabel(vm_pGrp[2]);
    vm_pEdSubject = new QLineEdit(vm_pGrp[2]);
    vm_pEdSubject->setMaxLength(64);
    vm_pLblBody = new QLabel(vm_pGrp[2]);
    vm_pEdBody = new QPlainTextEdit(vm_pGrp[2]);
    vm_pEdBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mail->addWidget(vm_pLblSubject, 0, 0);
    mail->addWidget(vm_pEdSubject, 0, 1);
    mail->addWidget(vm_pLblBody, 1, 0, Qt::AlignTop);
    mail->addWidget(vm_pEdBody, 1, 1);

    vm_pLblSendTo = new QLabel(this);
    vm_pList = new CListCtrlEx(this);
    // These titles only create the columns; m_S_ReloadLanguage replaces them below.
    vm_pList->InsertColumn(0, QStringLiteral("Name"), 0, 150);
    vm_pList->InsertColumn(1, QStringLiteral("E-Mail"), 0, 300);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto *left = new QVBoxLayout;
    left->addWidget(vm_pGrp[0]);
    left->addWidget(vm_pGrp[1]);
    auto *right = new QVBoxLayout;
    right->addWidget(vm_pGrp[2], 1);
    right->addWidget(vm_pLblSendTo);
    right->addWidget(vm_pList, 1);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(right, 1);

    // Needs every widget above to exist, as it writes into them without checking.
    m_S_LoadSetting();
    m_S_ReloadLanguage();
}

void CSetupPage_Notification::m_S_LoadSetting()
{
    if (!vm_bCreated)
        return;
    auto load = [this](const QString &node, QLineEdit *const(&edits)[5], const stDef_Field (&fields)[5]) {
        for (int i = 0; i < 5; ++i)
        {
            QString v = vm_pDoc->m_F_s_GetValue(node, QLatin1String(fields[i].pAttr));
            // Passwords are held encrypted in the document. An empty value means no password and
            // is shown as empty without decrypting.
            if (fields[i].bPassword && !v.isEmpty())
                v = CWinAES_QX::s_F_sz_Decrypt(v);
            edits[i]->setText(v);
        }
    };
    load(kSmtp, vm_pEdSmtp, kSmtpFields);
    for (int i = 0; i < 3; ++i)
        vm_pChk[i]->setChecked(vm_pDoc->m_F_n_GetValueInt(kSmtp, QLatin1String(kChecks[i]), kCheckDefaults[i]) != 0);
    // A missing interval counts as 60 and selects index 5. A value such as 45 is not in the list,
    // so findData gives -1, nothing is selected and saving leaves the 45 alone.
    const int idx = vm_pCbInterval->findData(int(vm_pDoc->m_F_n_GetValueInt(kSmtp, QStringLiteral("SendInterval"), 60)));
    vm_pCbInterval->setCurrentIndex(idx);
    QString subject = vm_pDoc->m_F_s_GetValue(kNotify, QStringLiteral("MailSubject"));
    QString body = vm_pDoc->m_F_s_GetValue(kNotify, QStringLiteral("MailBody"));
    // An empty stored text is treated like a missing one: a subject or body saved empty comes back
    // as the default at the next load.
    vm_pEdSubject->setText(subject.isEmpty() ? QString::fromLatin1(kDefSubject) : subject);
    vm_pEdBody->setPlainText(body.isEmpty() ? QString::fromLatin1(kDefBody) : body);
    load(kFtp, vm_pEdFtp, kFtpFields);
    vm_pEdFtp[4]->setText(s_F_s_FtpPath(vm_pEdFtp[4]->text()));
}

// Writes the page into the shared document, not to a file. False makes the sheet stay open, and it
// is returned before the first value is set, so the document is not left half changed by this
// page. A page that was never built has nothing to save and reports success.
bool CSetupPage_Notification::m_F_b_SaveSetting()
{
    if (!vm_bCreated)
        return true;
    // Both passwords are encrypted before anything is written: one that cannot be (no key
    // material) is never stored empty or in clear.
    const QString smtpPwd = vm_pEdSmtp[3]->text(), ftpPwd = vm_pEdFtp[3]->text();
    const QString smtpCipher = smtpPwd.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Encrypt(smtpPwd);
    const QString ftpCipher = ftpPwd.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Encrypt(ftpPwd);
    // An empty password skips encryption and gives an empty cipher legitimately, so only a typed
    // password with an empty cipher counts as a failure.
    if ((!smtpPwd.isEmpty() && smtpCipher.isEmpty()) || (!ftpPwd.isEmpty() && ftpCipher.isEmpty()))
    {
        QMessageBox box(QMessageBox::Warning, m_F_s_Text("Notification"),
                        m_F_s_Text("SaveFail", "The settings could not be saved."), QMessageBox::Ok, this);
        box.exec();
        return false;
    }
    for (int i = 0; i < 5; ++i)
    {
        vm_pDoc->m_F_b_SetValue(kSmtp, QLatin1String(kSmtpFields[i].pAttr), i == 3 ? smtpCipher : vm_pEdSmtp[i]->text());
        const QString ftp = i == 3 ? ftpCipher : i == 4 ? s_F_s_FtpPath(vm_pEdFtp[4]->text()) : vm_pEdFtp[i]->text();
        vm_pDoc->m_F_b_SetValue(kFtp, QLatin1String(kFtpFields[i].pAttr), ftp);
    }
    for (int i = 0; i < 3; ++i)
        vm_pDoc->m_F_b_SetValue(kSmtp, QLatin1String(kChecks[i]), long(vm_pChk[i]->isChecked() ? 1 : 0));
    // A stored interval outside the list selects nothing and is kept.
    if (vm_pCbInterval->currentIndex() >= 0)
        vm_pDoc->m_F_b_SetValue(kSmtp, QStringLiteral("SendInterval"), long(vm_pCbInterval->currentData().toInt()));
    vm_pDoc->m_F_b_SetValue(kNotify, QStringLiteral("MailSubject"), vm_pEdSubject->text());
    vm_pDoc->m_F_b_SetValue(kNotify, QStringLiteral("MailBody"), vm_pEdBody->toPlainText());
    return true;
}

// Runs at the end of OnInitDialog and again whenever the sheet changes language. It replaces
// labels only, so values being edited survive.
void CSetupPage_Notification::m_S_ReloadLanguage()
{
    if (!vm_bCreated)
        return;
    vm_pGrp[0]->setTitle(m_F_s_Text("SMTP_Config", "SMTP Setting"));
    vm_pGrp[1]->setTitle(m_F_s_Text("FTP_Config", "FTP Setting"));
    vm_pGrp[2]->setTitle(m_F_s_Text("Mail", "Mail"));
    // Key and default text, in the same order as kSmtpFields; the FTP table below follows
    // kFtpFields.
    const char *const smtp[5][2] = {
        {"SMTP_Server", "Server"}, {"SMTP_Port", "Port"}, {"UID", "Username"}, {"PWD", "Password"}, {"From", "From"}};
    const char *const ftp[5][2] = {
        {"FTP_Server", "Server"}, {"FTP_Port", "Port"}, {"UID", "Username"}, {"PWD", "Password"}, {"Path", "Path"}};
    for (int i = 0; i < 5; ++i)
    {
        vm_pLblSmtp[i]->setText(m_F_s_Text(smtp[i][0], smtp[i][1]));
        vm_pLblFtp[i]->setText(m_F_s_Text(ftp[i][0], ftp[i][1]));
    }
    vm_pChk[0]->setText(m_F_s_Text("ServerRequireAuthentication", "Server Require Authentication"));
    vm_pChk[1]->setText(m_F_s_Text("SSL", "Server Require Secure Conntion(SSL)"));
    vm_pChk[2]->setText(m_F_s_Text("SendMailWithoutPicture", "Send Mail Without Picture"));
    vm_pLblInterval[0]->setText(m_F_s_Text("SendInterval", "Send Interval"));
    vm_pLblInterval[1]->setText(m_F_s_Text("second", "Second"));
    vm_pLblSubject->setText(m_F_s_Text("Subject", "Subject"));
    vm_pLblBody->setText(m_F_s_Text("body", "Body"));
    vm_pLblSendTo->setText(m_F_s_Text("Send_To", "Send to"));
    vm_pBtnTest->setText(m_F_s_Text("Send_Test", "Send Test"));
    vm_pList->m_S_SetColumnText(0, m_F_s_Text("Name", "Name"));
    vm_pList->m_S_SetColumnText(1, m_F_s_Text("E_MAIL", "E-Mail"));
}

void CSetupPage_Notification::m_S_FillSendTo()
{
    if (!vm_bCreated)
        return;
    // Cleared first, since each showing appends the whole address book again.
    vm_pList->DeleteAllItems();
    QStringList children;
    vm_pDoc->m_F_n_GetChildKey(kBook, children);
    for (const QString &c : children)
    {
        // Names with a leading '#', such as "#text" or "#comment", are how XML names text and
        // comment nodes; they are not address entries.
        if (c.startsWith(QLatin1Char('#')))
            continue;
        const QString path = kBook + QLatin1Char('/') + c;
        const int row = vm_pList->InsertItem(vm_pList->GetItemCount(), vm_pDoc->m_F_s_GetValue(path, QStringLiteral("Name")));
        vm_pList->SetItemText(row, 1, vm_pDoc->m_F_s_GetValue(path, QStringLiteral("E_Mail")));
    }
}

// Tests the values now in the fields, saved or not. The answer 1 shows OK; any other value,
// including the 0 that remains when no answer came in time, shows the error text.
void CSetupPage_Notification::m_S_OnSendTest()
{
    if (!vm_bCreated)
        return;
    CPipeClient_SMTP::stDef_MailInfo mail;
    mail.vm_sServer = vm_pEdSmtp[0]->text();
    // An empty port is the mail port, as every reader of the stored value takes it.
    const QString port = vm_pEdSmtp[1]->text().trimmed();
    mail.vm_nPort = port.isEmpty() ? kDefaultSmtpPort : port.toInt();
    mail.vm_sUserID = vm_pEdSmtp[2]->text();
    mail.vm_sPassword = vm_pEdSmtp[3]->text();
    mail.vm_sSender = vm_pEdSmtp[4]->text();
    mail.vm_bAuth = vm_pChk[0]->isChecked();
    mail.vm_bSSL = vm_pChk[1]->isChecked();
    // The sender is also the recipient; the send-to list plays no part in the test.
    mail.vm_sRecipients = mail.vm_sSender;
    mail.vm_sSubject = vm_pEdSubject->text();
    mail.vm_sBody = vm_pEdBody->toPlainText();

    // The work holds the pipe and the answer itself: it never touches the page's widgets.
    auto answer = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<CPipeClient_SMTP> pipe = vm_pPipe;
    // Copied because the work must not read members of a page that may be gone.
    const int polls = vm_nPolls, pollMs = vm_nPollMs;
    // Turns null when the button is destroyed, which tells after the wait whether the page still
    // exists.
    QPointer<CPngBtn> button(vm_pBtnTest);
    vm_sResult.clear();
    // The last argument exceeds the full polling time: by default 300 * 100 + 5000 = 35000,
    // against 30000 ms of sleeping in the work.
    gDlg_F_b_RunWithWait(
        vm_objThread, QStringLiteral("Information"), QStringLiteral("Wait"),
        [mail, pipe, answer, polls, pollMs] {
            pipe->m_F_n_SendMail(&mail);
            // Stops at the first nonzero answer or after the given number of sleeps. With 0 polls
            // the answer is read just once, right after sending.
            for (int i = 0; i < polls && pipe->m_F_n_GetReturn() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
            *answer = pipe->m_F_n_GetReturn();
        },
        this, polls * pollMs + 5000);
    // Must come before any member is touched, as the page may have been destroyed during the wait.
    if (!button)
        return;
    vm_sResult = *answer == 1 ? m_F_s_Text("OK", "OK") : m_F_s_Text("Error", "Error");
    QMessageBox box(QMessageBox::NoIcon, button->text(), vm_sResult, QMessageBox::Ok, this);
    box.exec();
}
