/*
 * Builds the frame shared by the setting sheets and delays each page's set-up until its tab is
 * shown. OnInitDialog lets the base sheet create its buttons and tabs, then swaps the buttons and
 * puts in the language texts. After that, each tab change leads through m_S_SetUpPage to the
 * page's m_F_b_EnsureInit, which does the work once. What OK and Cancel do is left to the derived
 * sheet.
 */
#include "camdrivers/ui/CAdvSettingSheet.h"

#include "global/env/CAppEnv.h"
#include "gui/buttons/CPngBtn.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTabWidget>

CAdvSettingPage::CAdvSettingPage(QWidget *pl_pParent) : QWidget(pl_pParent) {}

bool CAdvSettingPage::m_F_b_EnsureInit()
{
    if (!vm_bInit)
    {
        // Set before the call, so that a set-up which gets back here doesn't start a second time.
        vm_bInit = true;
        OnInitDialog();
    }
    return vm_bInit;
}

QString CAdvSettingPage::s_F_s_Lang(const char *pl_szKey)
{
    QString text;
    CAppEnv::vs_objEnv.m_F_n_LoadString(QString::fromLatin1(pl_szKey), text, QString());
    return text;
}

CAdvSettingSheet::CAdvSettingSheet(const QString &vl_sCaption, QWidget *pl_pParent)
    : CFontPropertySheet(vl_sCaption, pl_pParent, 0)
{
}

CAdvSettingPage *CAdvSettingSheet::m_F_p_Page(int vl_nIndex) const
{
    return qobject_cast<CAdvSettingPage *>(GetPage(vl_nIndex));
}

// Finds the standard button by its label, hides it and puts a PNG button in its place. CPngBtn
// children are passed over, since one placed earlier may bear the same text.
CPngBtn *CAdvSettingSheet::m_F_p_ReplaceButton(const QString &vl_sStdText, int vl_nID, const char *pl_szKey,
                                               const char *pl_szImage)
{
    QRect rc;
    for (QPushButton *b : findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
    {
        if (qobject_cast<CPngBtn *>(b) || b->text() != vl_sStdText)
            continue;
        rc = b->geometry();
        b->setEnabled(false);
        b->hide();
        b->setDefault(false);
    }
    auto *btn = new CPngBtn(this);
    QString text;
    CAppEnv::vs_objEnv.m_F_n_LoadString(QString::fromLatin1(pl_szKey), text, QString());
    btn->m_S_Create(this, DWORD(vl_nID), CRect(rc), text, QString(), false);
    btn->setObjectName(QString::number(vl_nID));
    btn->setFont(font());
    btn->setFocusPolicy(Qt::StrongFocus);
    const QString img = CAppEnv::vs_objEnv.m_F_s_GetApFolder() + QStringLiteral("skin/") + QString::fromLatin1(pl_szImage);
    btn->m_S_SetPng(img, QString(), QString(), QString());
    btn->setGeometry(rc);
    btn->show();
    return btn;
}

bool CAdvSettingSheet::OnInitDialog()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    CFontPropertySheet::OnInitDialog();
    vm_pOk = m_F_p_ReplaceButton(QStringLiteral("OK"), vs_nIdOk, "OK", "OK_16.png");
    vm_pCancel = m_F_p_ReplaceButton(QStringLiteral("Cancel"), vs_nIdCancel, "Cancel", "Cancel_16.png");
    connect(vm_pOk, &QPushButton::clicked, this, [this]() { m_S_OnOk(); });
    connect(vm_pCancel, &QPushButton::clicked, this, [this]() { m_S_OnCancel(); });
    QString caption;
    CAppEnv::vs_objEnv.m_F_n_LoadString(QStringLiteral("CamParam"), caption, QString());
    setWindowTitle(caption);
    const QStringList keys = m_F_list_TabKeys();
    // Stops at the shorter of the two counts; a page without a key keeps its tab text.
    for (int i = 0; i < GetPageCount() && i < keys.size(); ++i)
    {
        QString text;
        CAppEnv::vs_objEnv.m_F_n_LoadString(keys[i], text, QString());
        GetTabControl()->setTabText(i, text);
    }
    connect(GetTabControl(), &QTabWidget::currentChanged, this, [this](int i) { m_S_SetUpPage(i); });
    GetTabControl()->setCurrentIndex(0);
    // currentChanged isn't emitted when tab 0 is already current, so the first page is set up
    // directly. If the signal did come, this second call does nothing.
    m_S_SetUpPage(0);
    QGuiApplication::restoreOverrideCursor();
    return true;
}

void CAdvSettingSheet::m_S_SetUpPage(int vl_nIndex)
{
    if (CAdvSettingPage *page = m_F_p_Page(vl_nIndex))
        page->m_F_b_EnsureInit();
}
