/*
 * Edits the camera template held in an XML document: four numeric choices in combo boxes plus an
 * account and a password. The constructor builds the widgets, sets the texts, loads the stored
 * values and only then fills the combos, because their selection depends on what was loaded. The
 * loaded numbers stay in members as a fallback for OK, which writes all fields back to the
 * document; Cancel writes nothing. The document pointer must be valid and outlive the dialog, and
 * nothing here saves the document to a file.
 */
#include "console/setup/CDlg_TemplateSetting.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "gui/core/CDlgUnit.h"
#include "setupcore/CSetupDevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace TemplateSettingText
{
    // Each pair is a language key and its fallback text. The order is the grid's row order, so
    // label i stands beside field i.
    const char *const kLabels[6][2] = {{"Resolution", "Resolution"}, {"FPS", "FPS"}, {"RateControl", "Rate Control"},
                                       {"Quality", "Quality"},       {"Account", "Account"}, {"PWD", "Password"}};
}

using namespace TemplateSettingText;

CDlg_TemplateSetting::CDlg_TemplateSetting(CEnvObj *pl_pEnv, CXmlObj *pl_pDoc, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc)
{
    auto *grid = new QGridLayout(this);
    for (int i = 0; i < 6; ++i)
    {
        vm_pLbl[i] = new QLabel(this);
        grid->addWidget(vm_pLbl[i], i, 0);
    }
    for (int i = 0; i < 4; ++i)
    {
        vm_pCb[i] = new QComboBox(this);
        grid->addWidget(vm_pCb[i], i, 1);
    }
    vm_pEdUID = new QLineEdit(this);
    vm_pEdUID->setMaxLength(64);
    vm_pEdPwd = new QLineEdit(this);
    vm_pEdPwd->setMaxLength(64);
    grid->addWidget(vm_pEdUID, 4, 1);
    grid->addWidget(vm_pEdPwd, 5, 1);
    vm_pChkShowPW = new QCheckBox(this);
    grid->addWidget(vm_pChkShowPW, 6, 1);
    vm_pBtnOK = new QPushButton(this);
    vm_pBtnCancel = new QPushButton(this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text field
    // would then press one of them.
    vm_pBtnOK->setAutoDefault(false);
    vm_pBtnCancel->setAutoDefault(false);
    // OK and Cancel side by side under the fields, each as wide as its text needs.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(vm_pBtnOK);
    buttons->addWidget(vm_pBtnCancel);
    grid->addLayout(buttons, 7, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    connect(vm_pBtnOK, &QPushButton::clicked, this, &CDlg_TemplateSetting::m_S_OnOK);
    connect(vm_pBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The activated signal comes only from a choice by the user, so code that sets the selection
    // has to call m_S_OnRateControl itself, as m_S_InitCombo does.
    connect(vm_pCb[2], &QComboBox::activated, this, &CDlg_TemplateSetting::m_S_OnRateControl);
    connect(vm_pChkShowPW, &QCheckBox::clicked, this, &CDlg_TemplateSetting::m_S_OnShowPassword);

    m_S_ReloadLanguage();
    m_S_LoadTemplate();
    m_S_InitCombo();
}

QString CDlg_TemplateSetting::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // Set beforehand so that the fallback text is returned when there is no environment to load
    // from.
    QString s = QString::fromUtf8(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromUtf8(pl_szDefault));
    return s;
}

void CDlg_TemplateSetting::m_S_ReloadLanguage()
{
    setWindowTitle(m_F_s_Text("TemplateSetting", "Template Setting"));
    for (int i = 0; i < 6; ++i)
        vm_pLbl[i]->setText(m_F_s_Text(kLabels[i][0], kLabels[i][1]));
    vm_pChkShowPW->setText(m_F_s_Text("ShowPW", "Show Password"));
    vm_pBtnOK->setText(m_F_s_Text("OK", "OK"));
    vm_pBtnCancel->setText(m_F_s_Text("Cancel", "Cancel"));
    // Wide enough for the whole caption and for the fields beside the longest label.
    setMinimumWidth(std::max(layout()->minimumSize().width(), CDlgUnit::s_F_n_CaptionWidth(font(), windowTitle())));
}

void CDlg_TemplateSetting::m_S_LoadTemplate()
{
    const QString t = CSetupDevice::vs_sTemplate;
    // A number that is not stored reads as 0, which the combos show as MAX for resolution and
    // frame rate, EVBR for rate control and 0 for quality.
    vm_nResolution = int(vm_pDoc->m_F_n_GetValueInt(t, QStringLiteral("Resolution"), 0));
    vm_nFPS = int(vm_pDoc->m_F_n_GetValueInt(t, QStringLiteral("FPS"), 0));
    vm_nRateControl = int(vm_pDoc->m_F_n_GetValueInt(t, QStringLiteral("RateControl"), 0));
    vm_nQuality = int(vm_pDoc->m_F_n_GetValueInt(t, QStringLiteral("Quality"), 0));
    vm_pEdUID->setText(vm_pDoc->m_F_s_GetValue(t, QStringLiteral("Account")));
    const QString pwd = vm_pDoc->m_F_s_GetValue(t, QStringLiteral("Password"));
    vm_pEdPwd->setText(pwd.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Decrypt(pwd));
}

// Each item carries the number to store as its data, so the visible text can differ from it. Items
// are appended, so a second call would list them twice.
void CDlg_TemplateSetting::m_S_InitCombo()
{
    static const char *const res[] = {"MAX", "12M", "5M", "3M", "2M", "1.3M", "VGA"};
    for (int i = 0; i < 7; ++i)
        vm_pCb[0]->addItem(QString::fromLatin1(res[i]), i);
    for (int f : {0, 5, 10, 15, 20, 25, 30})
        vm_pCb[1]->addItem(f ? QString::number(f) : QStringLiteral("MAX"), f);
    vm_pCb[2]->addItem(QStringLiteral("CBR"), 1);
    vm_pCb[2]->addItem(QStringLiteral("EVBR"), 0);
    for (int q = 100; q >= 0; --q)
        vm_pCb[3]->addItem(QString::number(q), q);
    const int values[4] = {vm_nResolution, vm_nFPS, vm_nRateControl, vm_nQuality};
    // A stored value that is not offered, such as a frame rate of 12, makes findData return -1 and
    // leaves the combo without a selection; m_S_OnOK then writes the 12 back unchanged.
    for (int i = 0; i < 4; ++i)
        vm_pCb[i]->setCurrentIndex(vm_pCb[i]->findData(values[i]));
    m_S_OnRateControl();
    vm_pEdPwd->setEchoMode(QLineEdit::Password);
}

void CDlg_TemplateSetting::m_S_OnRateControl()
{
    // Only CBR (data 1) locks the quality; EVBR and an empty selection leave it open. A locked
    // combo keeps its selection, so OK still stores the quality.
    vm_pCb[3]->setEnabled(!(vm_pCb[2]->currentIndex() >= 0 && vm_pCb[2]->currentData().toInt() == 1));
}

void CDlg_TemplateSetting::m_S_OnShowPassword()
{
    vm_pEdPwd->setEchoMode(vm_pChkShowPW->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    vm_pEdPwd->setFocus();
}

void CDlg_TemplateSetting::m_S_OnOK()
{
    const QString t = CSetupDevice::vs_sTemplate;
    const char *const keys[4] = {"Resolution", "FPS", "RateControl", "Quality"};
    const int loaded[4] = {vm_nResolution, vm_nFPS, vm_nRateControl, vm_nQuality};
    for (int i = 0; i < 4; ++i)
    {
        // A combo without selection keeps the stored value.
        const int v = vm_pCb[i]->currentIndex() >= 0 ? vm_pCb[i]->currentData().toInt() : loaded[i];
        vm_pDoc->m_F_b_SetValue(t, QLatin1String(keys[i]), long(v));
    }
    vm_pDoc->m_F_b_SetValue(t, QStringLiteral("Account"), vm_pEdUID->text());
    const QString pwd = vm_pEdPwd->text();
    // Mirrors the load: an empty password is stored as empty text without encryption, any other is
    // encrypted first.
    vm_pDoc->m_F_b_SetValue(t, QStringLiteral("Password"), pwd.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Encrypt(pwd));
    accept();
}
