#pragma once

// The notification page of the set-up sheet: the mail account for alarm mails, their subject
// and body, the FTP account for alarm uploads ("/root/Notification"), a read-only list of the
// address book's entries, and a test mail through the mail service.

#include "base/CStdThread.h"

#include <QString>
#include <QWidget>

#include <memory>

class CEnvObj;
class CListCtrlEx;
class CPipeClient_SMTP;
class CPngBtn;
class CSetupPage_Sheet;
class CXmlObj;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class CSetupPage_Notification : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMailPolls = 300;
    static constexpr int vs_nMailPollMs = 100;

    CSetupPage_Notification(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc);
    ~CSetupPage_Notification() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    void m_S_LoadSetting();
    bool m_F_b_SaveSetting();
    void m_S_ReloadLanguage();
    // Refills the send-to list from the address book (every showing of the page).
    void m_S_FillSendTo();
    // "Send Test": the mail from and to the sender, behind the wait dialog, then a box with
    // the result text.
    void m_S_OnSendTest();
    // How long the test mail waits for the mail service's answer.
    void m_S_SetMailWait(int vl_nPolls, int vl_nPollMs)
    {
        vm_nPolls = vl_nPolls;
        vm_nPollMs = vl_nPollMs;
    }
    const QString &m_F_s_LastResult() const { return vm_sResult; }

    // Server, port, user name, password, sender.
    QLineEdit *m_F_p_Smtp(int vl_nIndex) const { return vm_pEdSmtp[vl_nIndex]; }
    // Server, port, user name, password, path.
    QLineEdit *m_F_p_Ftp(int vl_nIndex) const { return vm_pEdFtp[vl_nIndex]; }
    // Authentication, SSL, without picture.
    QCheckBox *m_F_p_Check(int vl_nIndex) const { return vm_pChk[vl_nIndex]; }
    QComboBox *m_F_p_Interval() const { return vm_pCbInterval; }
    QLineEdit *m_F_p_Subject() const { return vm_pEdSubject; }
    QPlainTextEdit *m_F_p_Body() const { return vm_pEdBody; }
    CListCtrlEx *m_F_p_SendTo() const { return vm_pList; }
    CPngBtn *m_F_p_SendTest() const { return vm_pBtnTest; }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;
    static QString s_F_s_FtpPath(const QString &vl_sPath);

    CSetupPage_Sheet *vm_pSheet = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    bool vm_bCreated = false;
    // Shared with the test mail's work, which may outlive a page closed under it.
    std::shared_ptr<CPipeClient_SMTP> vm_pPipe;
    CStdThread vm_objThread;
    QString vm_sResult;
    int vm_nPolls = vs_nMailPolls;
    int vm_nPollMs = vs_nMailPollMs;

    QLineEdit *vm_pEdSmtp[5] = {};
    QLineEdit *vm_pEdFtp[5] = {};
    QCheckBox *vm_pChk[3] = {};
    QComboBox *vm_pCbInterval = nullptr;
    QLineEdit *vm_pEdSubject = nullptr;
    QPlainTextEdit *vm_pEdBody = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    CPngBtn *vm_pBtnTest = nullptr;
    QGroupBox *vm_pGrp[3] = {}; // SMTP, FTP, mail
    QLabel *vm_pLblSmtp[5] = {};
    QLabel *vm_pLblFtp[5] = {};
    QLabel *vm_pLblInterval[2] = {};
    QLabel *vm_pLblSubject = nullptr;
    QLabel *vm_pLblBody = nullptr;
    QLabel *vm_pLblSendTo = nullptr;
};
