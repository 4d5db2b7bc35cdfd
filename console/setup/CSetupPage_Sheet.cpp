/*
 * Holds one in-memory XML document that eight pages read and change, and writes it through a
 * journal when OK is accepted. OK asks the built pages one after another to put their values into
 * the document; a refusal ends the attempt with the sheet still open and no file written. Closing
 * without a save drops the document and closes the language XML. The dialog's ways to end, by
 * button, key or EndDialog, lead to m_S_OnOK or m_S_OnCancel, which call the base class's
 * EndDialog to finish.
 */
#include "console/setup/CSetupPage_Sheet.h"

#include "console/setup/CSetupPage_System.h"
#include "console/setup/CSetupPage_Camera.h"
#include "console/setup/CSetupPreview.h"
#include "camdrivers/CDevice.h"
#include "console/setup/CSetupPage_User.h"
#include "console/setup/CSetupPage_MultiMonitor.h"
#include "console/setup/CSetupPage_Notification.h"
#include "console/setup/CSetupPage_Addressbook.h"
#include "console/setup/CSetupPage_Joystick.h"
#include "console/setup/CSetupPage_Motion.h"
#include "console/setup/CSetupSave.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"
#include "setupcore/CSetupJournal.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

// The index is the tab position and has to match the order in which the constructor creates the
// pages. The strings are also language keys, so changing a spelling breaks the lookup of that
// tab's title.
const char *const CSetupPage_Sheet::vs_szTabKeys[vs_nPages] = {"Camera",       "System",      "User",     "Address_Book",
                                                                "Notification", "Muti_Monitor", "Joystick", "MotionDetection"};

std::function<void(QWidget *)> CSetupPage_Sheet::vs_fnReloadMainWindow;
std::function<void(bool)> CSetupPage_Sheet::vs_fnEMapUpdate;

CSetupPage_Sheet::CSetupPage_Sheet(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : CFontPropertySheet(QStringLiteral("Setup"), pl_pParent, 0), vm_pEnv(pl_pEnv), vm_pDoc(std::make_unique<CXmlObj>())
{
    m_S_SetFont(QStringLiteral("MS Shell Dlg 2"), 8);
    vm_sConfigFolder = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() : QString();
    // A file that cannot be loaded is replaced by an empty root, so the pages have a document to
    // work on and show their defaults.
    if (!vm_pDoc->m_F_b_LoadXMLFile(CSetupSave::s_F_s_SystemFile(vm_sConfigFolder)))
        vm_pDoc->m_F_b_LoadXML(QStringLiteral("<root></root>"));
    // Created after loading, so that the loaded content is its starting point, and before the
    // pages, which may change the document. It is declared after the document in the class and is
    // therefore destroyed before it.
    vm_pJournal = std::make_unique<CSetupJournal>(vm_pDoc.get());
    // The eight pages in tab order; OK skips those never shown.
    for (int i = 0; i < vs_nPages; ++i)
    {
        QWidget *page = nullptr;
        if (i == 0)
            page = vm_pCamera = new CSetupPage_Camera(this, vm_pEnv, vm_pDoc.get());
        else if (i == 1)
            page = vm_pSystem = new CSetupPage_System(this, vm_pEnv, vm_pDoc.get());
        else if (i == 2)
            page = vm_pUser = new CSetupPage_User(this, vm_pEnv, vm_pDoc.get());
        else if (i == 3)
            page = vm_pAddressbook = new CSetupPage_Addressbook(this, vm_pEnv, vm_pDoc.get());
        else if (i == 4)
            page = vm_pNotification = new CSetupPage_Notification(this, vm_pEnv, vm_pDoc.get());
        else if (i == 5)
            page = vm_pMonitor = new CSetupPage_MultiMonitor(this, vm_pEnv, vm_pDoc.get());
        else if (i == 6)
            page = vm_pJoystick = new CSetupPage_Joystick(this, vm_pEnv, vm_pDoc.get());
        else if (i == 7)
            page = vm_pMotion = new CSetupPage_Motion(this, vm_pEnv, vm_pDoc.get());
        else
            page = new QWidget;
        // The raw key serves as title until m_S_ReloadLanguage sets the translated one on opening.
        AddPage(page, QString::fromLatin1(vs_szTabKeys[i]));
    }
}

CSetupPage_Sheet::~CSetupPage_Sheet()
{
    // Every end but a saved OK returns the console to the stored language.
    if (!vm_bSaved)
        m_S_CloseLanguage();
}

// Both checks must hold for a 1: the dialog ended with 1 and the save went through. The sheet
// lives on the stack, so on an unsaved end its destructor has closed the language before the
// caller goes on.
int CSetupPage_Sheet::s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent)
{
    CSetupPage_Sheet sheet(pl_pEnv, pl_pParent);
    const int rc = sheet.exec();
    return rc == 1 && sheet.m_F_b_Saved() ? 1 : 2;
}

QString CSetupPage_Sheet::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

void CSetupPage_Sheet::m_S_InitTemplateDefault()
{
    const QString node = QStringLiteral("/root/Template");
    // Reading with -1 tells a missing Resolution from a stored 0. Any value from 0 up means the
    // template is there, and then none of the six values is touched.
    if (vm_pDoc->m_F_n_GetValueInt(node, QStringLiteral("Resolution"), -1) >= 0)
        return;
    vm_pDoc->m_F_b_SetValue(node, QStringLiteral("Resolution"), 0L);
    vm_pDoc->m_F_b_SetValue(node, QStringLiteral("FPS"), 0L);
    vm_pDoc->m_F_b_SetValue(node, QStringLiteral("RateControl"), 0L);
    vm_pDoc->m_F_b_SetValue(node, QStringLiteral("Quality"), 75L);
    vm_pDoc->m_F_b_SetValue(node, QStringLiteral("Account"), QStringLiteral("admin"));
    vm_pDoc->m_F_b_SetValue(node, QStringLiteral("Password"), CWinAES_QX::s_F_sz_Encrypt(QString()));
}

bool CSetupPage_Sheet::OnInitDialog()
{
    // Comes before the base class lays out the pages, so that they find the template values in the
    // document.
    m_S_InitTemplateDefault();
    if (vm_pUser)
        vm_pUser->vm_bSelectAdminOnShow = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool rc = CFontPropertySheet::OnInitDialog();
    // The image buttons take the places of the standard ones.
    for (QPushButton *b : findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
    {
        // Leaves out image buttons already put in place. Those made in this loop are not visited,
        // because findChildren returned its list beforehand.
        if (b == vm_pBtnOK || b == vm_pBtnCancel)
            continue;
        // Tells the two standard buttons apart by the text the base class gave them; whatever is
        // not "OK" becomes the cancel button. This has to happen before the labels are translated.
        const bool ok = b->text() == QStringLiteral("OK");
        auto *img = new QPushButton(this);
        img->setGeometry(b->geometry());
        img->setFont(m_F_font_Sheet());
        img->setProperty("ctrlId", ok ? vs_nIdOK : vs_nIdCancel);
        // The standard button stays as a child but is disabled and hidden, so that only its
        // replacement at the same place reacts.
        b->setEnabled(false);
        b->hide();
        img->show();
        if (ok)
        {
            vm_pBtnOK = img;
            connect(img, &QPushButton::clicked, this, &CSetupPage_Sheet::m_S_OnOK);
        }
        else
        {
            vm_pBtnCancel = img;
            connect(img, &QPushButton::clicked, this, &CSetupPage_Sheet::m_S_OnCancel);
        }
    }
    if (GetTabControl())
        GetTabControl()->setCurrentIndex(0);
    // Pairs with the setOverrideCursor above; Qt stacks override cursors, so a missing restore
    // would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
    // Set after the layout and the choice of the first tab, so showings caused by these do not
    // count as the user having seen a page.
    vm_bOpened = true;
    m_S_ReloadLanguage();
    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    if (vm_pBtnOK)
        vm_pBtnOK->setIcon(QIcon(skin + QStringLiteral("OK_16.png")));
    if (vm_pBtnCancel)
        vm_pBtnCancel->setIcon(QIcon(skin + QStringLiteral("Cancel_16.png")));
    return rc;
}

// Called on opening and for each language change. Pages that are not built yet can be called too:
// the notification page, for one, returns at once and labels itself when it is built.
void CSetupPage_Sheet::m_S_ReloadLanguage()
{
    setWindowTitle(m_F_s_Text("System_Setting"));
    if (vm_pBtnOK)
        vm_pBtnOK->setText(m_F_s_Text("OK"));
    if (vm_pBtnCancel)
        vm_pBtnCancel->setText(m_F_s_Text("Cancel"));
    if (QTabWidget *tab = GetTabControl())
        for (int i = 0; i < vs_nPages && i < tab->count(); ++i)
            tab->setTabText(i, m_F_s_Text(vs_szTabKeys[i]));
    if (vm_pCamera)
        vm_pCamera->m_S_ReloadLanguage();
    if (vm_pUser)
        vm_pUser->m_S_ReloadLanguage();
    if (vm_pAddressbook)
        vm_pAddressbook->m_S_ReloadLanguage();
    if (vm_pNotification)
        vm_pNotification->m_S_ReloadLanguage();
    if (vm_pMonitor)
        vm_pMonitor->m_S_ReloadLanguage();
    if (vm_pJoystick)
    {
        // The joystick page is also loaded again after relabelling, unlike the others here.
        vm_pJoystick->m_S_ReloadLanguage();
        vm_pJoystick->m_S_LoadSetting();
    }
    if (vm_pMotion)
        vm_pMotion->m_S_ReloadLanguage();
    if (vs_fnReloadMainWindow && parentWidget())
        vs_fnReloadMainWindow(parentWidget());
    if (vs_fnEMapUpdate)
        vs_fnEMapUpdate(true);
}

// The order matters: pages first, then the file, then the end of the dialog. Values from pages
// that accepted before another refused remain in the document and are written again at the next
// OK.
void CSetupPage_Sheet::m_S_OnOK()
{
    // Only pages that were shown are saved; the others keep their stored values.
    if (vm_pCamera && vm_pCamera->m_F_b_IsWindow() && !vm_pCamera->m_F_b_SaveSetting())
        return;
    if (vm_pSystem && vm_pSystem->m_F_b_IsWindow() && !vm_pSystem->m_F_b_SaveSetting())
        return;
    if (vm_pUser && vm_pUser->m_F_b_IsWindow() && !vm_pUser->m_F_b_SaveUsers())
    {
        // The accounts page needs an administrator password first.
        if (QTabWidget *tab = GetTabControl())
            tab->setCurrentWidget(vm_pUser);
        // The accounts tab is brought to the front so that the user sees which page holds up the
        // OK.
        return;
    }
    if (vm_pAddressbook && vm_pAddressbook->m_F_b_IsWindow())
        vm_pDoc->m_F_b_SetValue(QStringLiteral("/root/AddressBook"), QStringLiteral("UserCount"),
                                long(vm_pAddressbook->m_F_n_RowCount()));
    if (vm_pNotification && vm_pNotification->m_F_b_IsWindow() && !vm_pNotification->m_F_b_SaveSetting())
        return;
    if (vm_pMonitor && vm_pMonitor->m_F_b_IsWindow())
        vm_pMonitor->m_F_b_SaveSetting();
    if (vm_pJoystick && vm_pJoystick->m_F_b_IsWindow() && !vm_pJoystick->m_F_b_SaveSetting())
        return;
    if (vm_pMotion)
        vm_pMotion->m_S_SaveCheckState();
    // Every page has accepted: only now does anything reach a file.
    if (vm_pCamera && vm_pCamera->m_F_b_IsWindow())
        vm_pCamera->m_S_DropScratchNodes();
    if (!CSetupSave::s_F_b_Save(*vm_pJournal, CSetupSave::s_F_s_SystemFile(vm_sConfigFolder)))
    {
        // Nothing is lost: the sheet stays open with every edit.
        QMessageBox box(QMessageBox::Warning, windowTitle(), m_F_s_Text("SaveFail", "The settings could not be saved."),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    // Set before the dialog ends, because s_F_n_RunModal reads it and the destructor uses it to
    // leave the language open.
    vm_bSaved = true;
    if (vm_pCamera && vm_pCamera->m_F_b_IsWindow())
        vm_pCamera->m_S_AfterSave();
    CFontPropertySheet::EndDialog(1);
}

void CSetupPage_Sheet::m_S_CloseLanguage()
{
    // Cancel closes the language and the destructor asks again, since nothing was saved; the flag
    // makes the second call do nothing.
    if (vm_bLanguageClosed || !vm_pEnv)
        return;
    vm_bLanguageClosed = true;
    if (CLangXML *lang = vm_pEnv->m_F_p_GetLangXml(QString()))
        lang->vm_objXml.m_F_b_Close();
}

void CSetupPage_Sheet::m_S_OnCancel()
{
    m_S_CloseLanguage();
    CFontPropertySheet::EndDialog(2);
}

// The driver's window is dealt with before the result is looked at, so also when the OK is then
// refused. Any result other than 1 counts as cancel. The handlers call the base class's EndDialog
// by its qualified name; a plain call would come back here without end.
void CSetupPage_Sheet::EndDialog(int vl_nResult)
{
    // The camera page's driver closes an advanced-setting window it has open.
    if (vm_pCamera && vm_pCamera->m_F_p_Preview() && vm_pCamera->m_F_p_Preview()->m_F_p_Driver())
        vm_pCamera->m_F_p_Preview()->m_F_p_Driver()->m_F_b_AdvSettingPage(true);
    if (vl_nResult == 1)
        m_S_OnOK();
    else
        m_S_OnCancel();
}

// Overridden so that Qt's default accept cannot close the dialog without saving.
void CSetupPage_Sheet::accept()
{
    m_S_OnOK();
}

// QDialog sends Escape and the closing of the window here, so both take the cancel path and close
// the language.
void CSetupPage_Sheet::reject()
{
    m_S_OnCancel();
}
