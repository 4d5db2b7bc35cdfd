/*
 * Runs the camera page: a list of devices, their connection fields, the template settings and a
 * live preview. Each device is a numbered node in the set-up document, and a selection fills the
 * fields from it, copies it to a working node and starts the preview driver. Detection writes the
 * typed values to that working node, runs the driver on a thread and copies the node back when it
 * succeeds. vm_nLoadedDevice holds the number of the loaded camera, or -1, and stopping the
 * preview resets it, so handlers save it first. Traces of deleted cameras in the schedule and
 * e-map files are removed only in m_S_AfterSave.
 */
#include "console/setup/CSetupPage_Camera.h"

#include "console/setup/CDlg_CamSearch.h"
#include "console/setup/CDlg_TemplateSetting.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/setup/CSetupPreview.h"
#include "base/CStdThread.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CFitText.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace SetupPageCameraText
{
    using namespace CSetupDevice;

    // Two helper nodes beside the devices: the driver works on kWork, while kScratch stands in for
    // the device when a detection runs with no camera loaded.
    const QString kWork = s_F_s_EntryName(vs_nWorkNode);
    const QString kScratch = s_F_s_EntryName(vs_nScratch);

    // The position in this array is the value stored in the template, so 0 is "MAX" and 6 is
    // "VGA"; reordering would change the meaning of stored settings.
    const char *const kResolution[] = {"MAX", "12M", "5M", "3M", "2M", "1.3M", "VGA"};
    // Here the stored value is the rate itself, and 0 is shown as "MAX".
    const int kFPS[] = {0, 5, 10, 15, 20, 25, 30};

    // Labels by key and English text, in field order.
    const char *const kLabels[10][2] = {
        {"Resolution", "Resolution"}, {"FPS", "FPS"},           {"Vendor", "Vendor"},
        {"ModelName", "Model Name"},  {"CameraName", "Camera Name"}, {"IPAddress", "IP Address"},
        {"HTTPPort", "HTTP Port"},    {"RTSPPort", "RTSP Port"}, {"Account", "Account"},
        {"PWD", "Password"}};

    // One row of the button table: control id, picture file, language key and English text.
    struct stDef_Btn
    {
        int nId;
        const char *pPng;
        const char *pKey;
        const char *pText;
    };
    // Drives the creation of the buttons and their captions. The click handler and the place in
    // the layout are set separately in OnInitDialog, so a new row needs both there as well.
    const stDef_Btn kButtons[] = {
        {CSetupPage_Camera::emVal_Delete, "del_16.png", "Delete", "Delete"},
        {CSetupPage_Camera::emVal_Copy, "Copy_16.png", "Copy", "Copy"},
        {CSetupPage_Camera::emVal_Apply, "Copy_16.png", "APPLY_ALL", "Apply all"},
        {CSetupPage_Camera::emVal_Advanced, "setup_16.png", "Advanced", "Advanced"},
        {CSetupPage_Camera::emVal_Search, "search_data_16.png", "Search", "Search"},
        {CSetupPage_Camera::emVal_Detect, "setup_16.png", "Detect", "Detect"},
        {CSetupPage_Camera::emVal_CamParam, "setup_16.png", "CamParam", "Camera Parameter"},
        {CSetupPage_Camera::emVal_Remote, "setup_16.png", "RemoteSetting", "Remote Setting"},
        {CSetupPage_Camera::emVal_Add, "add_16.png", "Add", "Add"},
        {CSetupPage_Camera::emVal_Update, "update_16.png", "Update", "Update"},
        {CSetupPage_Camera::emVal_Clear, "wiping_16.png", "Clear", "Clear"},
    };

    // An empty password is stored as an empty string and not as a cipher text; Decrypt treats it
    // the same way, so "no password" survives the round trip.
    QString Encrypt(const QString &vl_sPlain)
    {
        return vl_sPlain.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Encrypt(vl_sPlain);
    }
    QString Decrypt(const QString &vl_sCipher)
    {
        return vl_sCipher.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Decrypt(vl_sCipher);
    }
    // Device numbers count from 0 and the shown ones from 1: device 11 named "Door" becomes
    // "Cam012 Door". RowDevice reads the number back, so the two must keep the same format.
    QString RowText(int vl_nDev, const QString &vl_sName)
    {
        return QString::asprintf("Cam%03d ", vl_nDev + 1) + vl_sName;
    }
    // The camera's name as shown: its channel's, else the device node's (a configuration
    // written by hand may carry only that one).
    QString ShownName(const CXmlObj *pl_pDoc, const QString &vl_sEntry)
    {
        const QString ch = pl_pDoc->m_F_s_GetValue(vl_sEntry + QStringLiteral("/C000"), QStringLiteral("Name"));
        return ch.isEmpty() ? pl_pDoc->m_F_s_GetValue(vl_sEntry, QStringLiteral("Name")) : ch;
    }
    // The name made for a camera without one: model and address, no blank in front when the
    // model is not known.
    QString DefaultName(const QString &vl_sModel, const QString &vl_sIP)
    {
        // Trimmed before it is cut, so that a leading blank does not use up part of the allowed
        // length.
        return CSetupDevice::s_F_s_DefaultName(vl_sModel, vl_sIP).trimmed().left(CSetupDevice::vs_nNameMax);
    }
    // The device number a row's text names: the three characters before the first blank,
    // minus one; -1 when they name no device.
    int RowDevice(const QString &vl_sText)
    {
        // In "Cam012 Door" the first blank is at 6, the characters from 3 to 5 are "012", and the
        // result is 11. "Cam000 x" would give -1 and is refused by the range test.
        const int blank = vl_sText.indexOf(QLatin1Char(' '));
        if (blank < 3)
            return -1;
        bool ok = false;
        const int n = vl_sText.mid(blank - 3, 3).toInt(&ok) - 1;
        return ok && n >= 0 && n < vs_nDevices ? n : -1;
    }
}

using namespace SetupPageCameraText;

// The index is the device type stored as "DevType". Types 2 and 3 get special treatment below: 2
// is not detected, and 3 keeps its typed settings even if detection fails.
const char *const CSetupPage_Camera::vs_szVendor[4] = {"O-RBX", "General Speed Dome", "General RTSP", "ONVIF"};

// Replaceable, so the page can be used without starting a browser; false means that nothing was
// opened.
std::function<bool(const QUrl &)> CSetupPage_Camera::vs_fnOpenUrl = [](const QUrl &vl_url) {
    return QDesktopServices::openUrl(vl_url);
};

// Creates no widgets. Without an environment object the configuration folder stays empty, which
// makes both clean-up methods return early.
CSetupPage_Camera::CSetupPage_Camera(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc)
    : vm_pSheet(pl_pSheet), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc), vm_pDetectThread(std::make_unique<CStdThread>())
{
    vm_sConfigFolder = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() : QString();
    // Runs the search dialog and copies out its flags, one per device number, before the dialog is
    // destroyed. They are copied after a cancel too, so the caller has to look at the result code
    // first.
    vm_fnRunSearch = [](CSetupPage_Camera *pl_pPage, bool(&vl_bAdded)[vs_nDevices]) {
        CDlg_CamSearch dlg(pl_pPage, pl_pPage->vm_pDoc, pl_pPage->vm_pEnv, pl_pPage);
        const int rc = dlg.exec();
        std::copy(std::begin(dlg.m_F_p_Added()), std::end(dlg.m_F_p_Added()), vl_bAdded);
        return rc;
    };
}

CSetupPage_Camera::~CSetupPage_Camera()
{
    // A detection still running uses the driver released below.
    vm_pDetectThread->m_F_n_CloseThread(15000);
    // The preview is null if the page was never created. It is stopped before its driver is
    // released.
    if (vm_pPreview)
    {
        m_S_StopPreview();
        vm_pPreview->m_S_ReleaseDriver();
    }
}

QString CSetupPage_Camera::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s = QString::fromUtf8(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromUtf8(pl_szDefault));
    return s;
}

// exec() runs an event loop in which the page can be destroyed, so callers that go on using the
// page afterwards hold a QPointer to it.
void CSetupPage_Camera::m_S_Warn(const QString &vl_sCaption, const QString &vl_sText)
{
    QMessageBox box(QMessageBox::Warning, vl_sCaption, vl_sText, QMessageBox::Ok, this);
    box.exec();
}

// Returns null for an unknown id and before OnInitDialog. Callers here use the result without a
// test, which is fine for ids from kButtons once the page is created.
CPngBtn *CSetupPage_Camera::m_F_p_Button(int vl_nId) const
{
    for (const stDef_Button &b : vm_vButtons)
        if (b.nId == vl_nId)
            return b.pBtn;
    return nullptr;
}

QLineEdit *CSetupPage_Camera::m_F_p_Edit(int vl_nId) const
{
    switch (vl_nId)
    {
    case emVal_Model: return vm_pEdModel;
    case emVal_Name: return vm_pEdName;
    case emVal_QORV: return vm_pEdQORV;
    case emVal_IP: return vm_pEdIP;
    case emVal_HttpPort: return vm_pEdHttp;
    case emVal_RtspPort: return vm_pEdRtsp;
    case emVal_Account: return vm_pEdUID;
    case emVal_Password: return vm_pEdPwd;
    default: return nullptr;
    }
}

QComboBox *CSetupPage_Camera::m_F_p_Combo(int vl_nId) const
{
    return vl_nId == emVal_Resolution ? vm_pCbResolution
           : vl_nId == emVal_FPS      ? vm_pCbFPS
           : vl_nId == emVal_Vendor   ? vm_pCbVendor
                                      : nullptr;
}

// Two ways in: with the sheet open the page is set up at once, otherwise the work is queued until
// control returns to the event loop.
void CSetupPage_Camera::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    if (!vm_bCreated && vm_pSheet && !vm_pSheet->m_F_b_Opened())
    {
        // The sheet lays its pages out before it opens; the page it opens on is created
        // once it has.
        QPointer<CSetupPage_Camera> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                // All conditions are tested again, because by the time the queued call runs the
                // page may be gone, hidden or already created.
                if (self && self->isVisible() && !self->vm_bCreated && self->vm_pSheet->m_F_b_Opened())
                    self->m_S_OnShow();
            },
            Qt::QueuedConnection);
        return;
    }
    m_S_OnShow();
}

// Each show rebuilds the list from the document, so changes made elsewhere in the sheet appear.
// The form then starts empty, with the stopped picture.
void CSetupPage_Camera::m_S_OnShow()
{
    if (!vm_bCreated)
        OnInitDialog();
    m_S_LoadDeviceList();
    m_S_ShowStopped();
    m_S_OnClear();
    if (vm_nTimerFirstRow)
        killTimer(vm_nTimerFirstRow);
    // OnTimer loads the first row half a second later. A click before that cancels the timer in
    // m_S_OnListClick, so the user's own choice stands.
    vm_nTimerFirstRow = startTimer(500);
    update();
}

// Ends the preview while the page is out of sight. The one-second timer keeps running but does
// nothing, as m_S_StopPreview sets the loaded device to -1.
void CSetupPage_Camera::hideEvent(QHideEvent *pl_pEvent)
{
    QWidget::hideEvent(pl_pEvent);
    if (vm_nTimerFirstRow)
        killTimer(vm_nTimerFirstRow);
    vm_nTimerFirstRow = 0;
    if (vm_bCreated)
        m_S_StopPreview();
}

// Translates Qt's timer ids into the page's own numbers. The extra test for non-zero keeps a timer
// that is not running from matching.
void CSetupPage_Camera::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() == vm_nTimerFirstRow && vm_nTimerFirstRow)
        OnTimer(vs_nTimerFirstRow);
    else if (pl_pEvent->timerId() == vm_nTimerKeeper && vm_nTimerKeeper)
        OnTimer(vs_nTimerKeeper);
}

void CSetupPage_Camera::OnTimer(int vl_nId)
{
    if (vl_nId == vs_nTimerFirstRow)
    {
        // Killed at its first tick, so the first row is loaded once per show.
        if (vm_nTimerFirstRow)
            killTimer(vm_nTimerFirstRow);
        vm_nTimerFirstRow = 0;
        if (vm_pList->GetItemCount() > 0)
        {
            // Loading is called explicitly because setCurrentItem only moves the marker; no
            // selection signal is connected to the loading here.
            m_S_SelectDevice(0);
            vm_pList->setCurrentItem(vm_pList->topLevelItem(0));
            vm_pList->setFocus();
        }
    }
    else if (vl_nId == vs_nTimerKeeper)
    {
        // Calls the preview's upkeep only while a camera is loaded and a driver exists. This is
        // also what keeps the ticks idle on a hidden page.
        if (vm_nLoadedDevice >= 0 && vm_nLoadedDevice <= CSetupDevice::vs_nWorkNode && vm_pPreview->m_F_p_Driver())
            vm_pPreview->m_S_Keep();
    }
}

// Runs once. The order matters: buttons come first because the handlers and layouts look them up
// by id, and the texts, list and field defaults come last because they need the widgets.
void CSetupPage_Camera::OnInitDialog()
{
    if (vm_bCreated)
        return;
    vm_bCreated = true;
    // The flags are cleared here and set by m_S_LoadDeviceList and m_S_OnAdd; m_S_OnDelete clears
    // them one at a time.
    std::fill(std::begin(vm_bSlotUsed), std::end(vm_bSlotUsed), false);

    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    for (const stDef_Btn &b : kButtons)
    {
        auto *btn = new CPngBtn(this);
        btn->setProperty("ctrlId", b.nId);
        btn->m_S_SetPng(skin + QLatin1String(b.pPng), QString(), QString(), QString());
        vm_vButtons.push_back({b.nId, btn});
    }
    // Finds the button by id and would pass null to connect() for an id that kButtons does not
    // hold.
    auto on = [this](int vl_nId, void (CSetupPage_Camera::*pl_fn)()) {
        connect(m_F_p_Button(vl_nId), &QPushButton::clicked, this, pl_fn);
    };
    on(emVal_Delete, &CSetupPage_Camera::m_S_OnDelete);
    on(emVal_Copy, &CSetupPage_Camera::m_S_OnCopy);
    on(emVal_Apply, &CSetupPage_Camera::m_S_OnApplyMenu);
    on(emVal_Advanced, &CSetupPage_Camera::m_S_OnTemplate);
    on(emVal_Search, &CSetupPage_Camera::m_S_OnSearch);
    on(emVal_Detect, &CSetupPage_Camera::m_S_OnDetect);
    on(emVal_CamParam, &CSetupPage_Camera::m_S_OnCamParam);
    on(emVal_Remote, &CSetupPage_Camera::m_S_OnRemoteSetting);
    on(emVal_Add, &CSetupPage_Camera::m_S_OnAdd);
    on(emVal_Update, &CSetupPage_Camera::m_S_OnUpdate);
    on(emVal_Clear, &CSetupPage_Camera::m_S_OnClear);

    vm_pList = new CListCtrlEx(this);
    vm_pList->setProperty("ctrlId", int(emVal_List));
    // The check box stands for the camera's "Enable" value. Ticking it does not touch the document
    // until m_F_b_SaveSetting runs.
    vm_pList->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
    vm_pList->InsertColumn(0, QString(), 0, 300);
    vm_pList->setHeaderHidden(true);
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    vm_pList->setIconSize(QSize(16, 16));
    // Mouse events of an item view arrive at its viewport, so the filter has to sit there and not
    // on the list itself.
    vm_pList->viewport()->installEventFilter(this);

    vm_pPreview = new CSetupPreview(vm_pEnv, this);
    // Small enough that the template group keeps its room beside it (the picture scales).
    vm_pPreview->setMinimumSize(240, 180);

    vm_pMenu = new QMenu(this);
    QAction *paste = vm_pMenu->addAction(m_F_s_Text("PASTE", "Paste"));
    paste->setData(int(emVal_Paste));
    connect(paste, &QAction::triggered, this, &CSetupPage_Camera::m_S_OnPaste);
    QAction *all = vm_pMenu->addAction(m_F_s_Text("APPLY_ALL", "Apply all"));
    all->setData(int(emVal_ApplyAll));
    connect(all, &QAction::triggered, this, &CSetupPage_Camera::m_S_OnApplyAll);

    // Taken by reference, so that the new labels are stored in the array.
    for (QLabel *&l : vm_pLbl)
        l = new QLabel(this);
    vm_pCbResolution = new QComboBox(this);
    vm_pCbFPS = new QComboBox(this);
    vm_pCbVendor = new QComboBox(this);
    // A maximum of 0 means that Qt's own default length is kept; it is used for the two read-only
    // fields.
    auto edit = [this](int vl_nMax, bool vl_bReadOnly) {
        auto *e = new QLineEdit(this);
        if (vl_nMax > 0)
            e->setMaxLength(vl_nMax);
        e->setReadOnly(vl_bReadOnly);
        return e;
    };
    vm_pEdModel = edit(0, true);
    vm_pEdName = edit(CSetupDevice::vs_nNameMax, false);
    vm_pEdQORV = edit(0, true);
    vm_pEdIP = edit(CSetupDevice::vs_nHostMax + 2, false);
    vm_pEdHttp = edit(5, false);
    vm_pEdRtsp = edit(5, false);
    // Five digits still admit 99999 and an empty field, so this restricts typing only; both ports
    // are passed to m_F_b_CheckInput's test before they are used.
    for (QLineEdit *e : {vm_pEdHttp, vm_pEdRtsp})
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    vm_pEdUID = edit(64, false);
    vm_pEdPwd = edit(64, false);
    // Masked until "Show Password" is ticked.
    vm_pEdPwd->setEchoMode(QLineEdit::Password);
    vm_pChkShowPW = new QCheckBox(this);
    connect(vm_pChkShowPW, &QCheckBox::clicked, this, &CSetupPage_Camera::m_S_OnShowPassword);
    // activated fires when the user picks an item, not on setCurrentIndex. Filling the combos or
    // selecting a camera therefore writes nothing back to the document.
    connect(vm_pCbVendor, &QComboBox::activated, this, &CSetupPage_Camera::m_S_OnVendorChange);
    connect(vm_pCbResolution, &QComboBox::activated, this, &CSetupPage_Camera::m_S_OnResolutionChange);
    connect(vm_pCbFPS, &QComboBox::activated, this, &CSetupPage_Camera::m_S_OnFPSChange);

    // Layout: list and its buttons on the left, preview and template on the top right,
    // the camera fields below.
    auto *listButtons = new QHBoxLayout;
    for (int id : {int(emVal_Delete), int(emVal_Copy), int(emVal_Apply)})
        listButtons->addWidget(m_F_p_Button(id));
    auto *left = new QVBoxLayout;
    left->addWidget(vm_pList, 1);
    left->addLayout(listButtons);

    vm_pGrpTemplate = new QGroupBox(this);
    auto *tpl = new QGridLayout(vm_pGrpTemplate);
    tpl->addWidget(vm_pLbl[0], 0, 0);
    tpl->addWidget(vm_pCbResolution, 0, 1);
    tpl->addWidget(vm_pLbl[1], 1, 0);
    tpl->addWidget(vm_pCbFPS, 1, 1);
    tpl->addWidget(m_F_p_Button(emVal_Advanced), 2, 0);
    tpl->addWidget(m_F_p_Button(emVal_Search), 2, 1);

    vm_pGrpCamera = new QGroupBox(this);
    auto *cam = new QGridLayout(vm_pGrpCamera);
    auto *qorvLabel = new QLabel(QStringLiteral("QORV"), this);
    QWidget *fields[] = {vm_pCbVendor, vm_pEdModel, vm_pEdName, vm_pEdIP, vm_pEdHttp, vm_pEdRtsp, vm_pEdUID, vm_pEdPwd};
    // Fills two columns of four pairs from the top down, the labels starting at index 2. For i =
    // 5, the RTSP port, label 7 goes to row 1, column 2, and the field to column 3.
    for (int i = 0; i < 8; ++i)
    {
        cam->addWidget(vm_pLbl[2 + i], i % 4, (i / 4) * 2);
        cam->addWidget(fields[i], i % 4, (i / 4) * 2 + 1);
    }
    cam->addWidget(qorvLabel, 4, 0);
    cam->addWidget(vm_pEdQORV, 4, 1);
    cam->addWidget(vm_pChkShowPW, 4, 3);
    // Two rows of three, so that every caption has its room.
    auto *camButtons = new QGridLayout;
    int n = 0;
    // Row n / 3 and column n % 3 put the fourth button, Add, at the start of the second row.
    for (int id : {int(emVal_Detect), int(emVal_CamParam), int(emVal_Remote), int(emVal_Add), int(emVal_Update),
                   int(emVal_Clear)})
    {
        camButtons->addWidget(m_F_p_Button(id), n / 3, n % 3);
        ++n;
    }
    cam->addLayout(camButtons, 5, 0, 1, 4);

    auto *top = new QHBoxLayout;
    top->addWidget(vm_pPreview, 1);
    top->addWidget(vm_pGrpTemplate);
    auto *right = new QVBoxLayout;
    right->addLayout(top, 1);
    right->addWidget(vm_pGrpCamera);
    auto *page = new QHBoxLayout(this);
    page->addLayout(left, 2);
    page->addLayout(right, 5);

    m_S_ReloadLanguage();

    // Controls: the list, the template combos, the vendors and the field defaults.
    m_S_LoadDeviceList();
    // The index goes in as item data, because it is the value stored in the template, not the
    // text.
    for (int i = 0; i < 7; ++i)
        vm_pCbResolution->addItem(QString::fromLatin1(kResolution[i]), i);
    for (int f : kFPS)
        vm_pCbFPS->addItem(f ? QString::number(f) : QStringLiteral("MAX"), f);
    // Has to follow the filling of both combos, since it looks the stored values up among their
    // items.
    m_S_SelectTemplateCombos();
    for (int t = 0; t < 4; ++t)
        vm_pCbVendor->addItem(QString::fromLatin1(vs_szVendor[t]), t);
    m_S_OnClear();
    m_S_ShowStopped();
    // Ticks once a second from here on; OnTimer decides whether there is a preview to look after.
    vm_nTimerKeeper = startTimer(1000);
}

// Returns before creation, when there are no widgets yet. OnInitDialog calls it, so the texts are
// set from the start.
void CSetupPage_Camera::m_S_ReloadLanguage()
{
    if (!vm_bCreated)
        return;
    for (int i = 0; i < 10; ++i)
        vm_pLbl[i]->setText(m_F_s_Text(kLabels[i][0]));
    vm_pGrpTemplate->setTitle(m_F_s_Text("TemplateSetting"));
    vm_pGrpCamera->setTitle(m_F_s_Text("CamConfig"));
    vm_pChkShowPW->setText(m_F_s_Text("ShowPW"));
    vm_pChkShowPW->setMinimumWidth(CFitText::s_F_n_Need(vm_pChkShowPW));
    // The layouts give each button at least the room of its caption.
    for (const stDef_Btn &b : kButtons)
    {
        CPngBtn *btn = m_F_p_Button(b.nId);
        btn->setText(m_F_s_Text(b.pKey));
        btn->setMinimumWidth(CFitText::s_F_n_Need(btn));
    }
}

// A stored resolution of 2 selects "5M". A value that is not in the list, such as 12 frames, gives
// index -1 and leaves the combo without a choice.
void CSetupPage_Camera::m_S_SelectTemplateCombos()
{
    const long res = vm_pDoc->m_F_n_GetValueInt(CSetupDevice::vs_sTemplate, QStringLiteral("Resolution"), 0);
    const long fps = vm_pDoc->m_F_n_GetValueInt(CSetupDevice::vs_sTemplate, QStringLiteral("FPS"), 0);
    vm_pCbResolution->setCurrentIndex(vm_pCbResolution->findData(int(res)));
    vm_pCbFPS->setCurrentIndex(vm_pCbFPS->findData(int(fps)));
}

// Uses the selection and not the current item, so -1 is returned once the selection has been
// cleared.
int CSetupPage_Camera::m_F_n_SelectedRow() const
{
    const QList<QTreeWidgetItem *> sel = vm_pList->selectedItems();
    return sel.isEmpty() ? -1 : vm_pList->indexOfTopLevelItem(sel.front());
}

int CSetupPage_Camera::m_F_n_VendorType() const
{
    return vm_pCbVendor->currentIndex() >= 0 ? vm_pCbVendor->currentData().toInt() : 0;
}

// A stored type that is not in the combo falls back to the first vendor.
void CSetupPage_Camera::m_S_SelectVendor(int vl_nType)
{
    const int i = vm_pCbVendor->findData(vl_nType);
    vm_pCbVendor->setCurrentIndex(i >= 0 ? i : 0);
}

void CSetupPage_Camera::m_S_ShowStopped()
{
    if (vm_pPreview)
        vm_pPreview->m_S_SetStatusImage(CSetupPreview::vs_nStatusStopped);
}

// Takes a device into the list when its "IP" is not empty. Numbers may have gaps, so a row is not
// a device number: with devices 0 and 5, row 1 carries 5 as its item data.
void CSetupPage_Camera::m_S_LoadDeviceList()
{
    if (!vm_pList)
        return;
    // The old rows go first, so a repeated call does not double them.
    vm_pList->clearSelection();
    vm_pList->DeleteAllItems();
    const QIcon icon(QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/camera_16.png"));
    for (int n = 0; n < vs_nDevices; ++n)
    {
        const QString e = CSetupDevice::s_F_s_Entry(n);
        if (vm_pDoc->m_F_s_GetValue(e, QStringLiteral("IP")).isEmpty())
            continue;
        const QString ch = e + QStringLiteral("/C000");
        const int row = vm_pList->InsertItem(vm_pList->GetItemCount(), RowText(n, ShownName(vm_pDoc, e)));
        vm_pList->SetItemData(row, uint64_t(n));
        vm_pList->SetCheck(row, 0, vm_pDoc->m_F_n_GetValueInt(ch, QStringLiteral("Enable"), 0) != 0);
        vm_bSlotUsed[n] = true;
    }
}

// Sets the defaults for a new camera and switches off the buttons that need a loaded one; Add and
// Search are not touched. It leaves the list selection, the preview and vm_nLoadedDevice as they
// are.
void CSetupPage_Camera::m_S_OnClear()
{
    vm_pCbVendor->setCurrentIndex(0);
    vm_pEdModel->setText(QStringLiteral("Any"));
    vm_pEdQORV->clear();
    vm_pEdName->clear();
    vm_pEdIP->clear();
    vm_pEdHttp->setText(QStringLiteral("80"));
    vm_pEdRtsp->setText(QStringLiteral("554"));
    vm_pEdUID->setText(QStringLiteral("admin"));
    vm_pEdPwd->clear();
    for (int id : {int(emVal_Delete), int(emVal_Copy), int(emVal_Apply), int(emVal_Update), int(emVal_CamParam),
                   int(emVal_Remote)})
        m_F_p_Button(id)->setEnabled(false);
    m_F_p_Button(emVal_Detect)->setEnabled(true);
}

void CSetupPage_Camera::m_S_OnShowPassword()
{
    vm_pEdPwd->setEchoMode(vm_pChkShowPW->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    vm_pEdPwd->setFocus();
}

// Type 2, the general RTSP stream, is not detected, so its button is off. m_S_SelectDevice and
// m_S_OnUpdate apply the same rule.
void CSetupPage_Camera::m_S_OnVendorChange()
{
    m_F_p_Button(emVal_Detect)->setEnabled(m_F_n_VendorType() != 2);
}

// Loads a row's device into the fields and starts its preview. The old preview is stopped before
// anything is checked, so a row that is out of range or has no readable number leaves the page
// with no camera loaded.
void CSetupPage_Camera::m_S_SelectDevice(int vl_nRow)
{
    m_S_StopPreview();
    QThread::msleep(100);
    if (vl_nRow < 0 || vl_nRow >= vm_pList->GetItemCount())
        return;
    const QString text = vm_pList->GetItemText(vl_nRow, 0);
    const int d = RowDevice(text);
    if (text.isEmpty() || d < 0)
        return;
    // Set after m_S_StopPreview, which has just reset it to -1.
    vm_nLoadedDevice = d;
    const QString e = CSetupDevice::s_F_s_Entry(d);
    auto get = [&](const QString &path, const char *attr, const char *def) {
        return vm_pDoc->m_F_s_GetValue(path, QLatin1String(attr), QLatin1String(def));
    };
    const int type = int(vm_pDoc->m_F_n_GetValueInt(e, QStringLiteral("DevType"), 0));
    m_S_SelectVendor(type);
    vm_pEdModel->setText(get(e, "Model", ""));
    vm_pEdName->setText(ShownName(vm_pDoc, e).left(CSetupDevice::vs_nNameMax));
    vm_pEdQORV->setText(get(e, "QORV", ""));
    vm_pEdIP->setText(get(e, "IP", ""));
    // 80 and 554 are passed as the values to use when the node holds no port.
    vm_pEdHttp->setText(get(e, "HttpPort", "80"));
    vm_pEdRtsp->setText(get(e, "RtspPort", "554"));
    vm_pEdUID->setText(get(e, "UID", ""));
    vm_pEdPwd->setText(Decrypt(get(e, "PWD", "")));
    // The driver gets this copy, so what it changes stays out of the device's own node until it is
    // copied back on purpose.
    vm_pDoc->m_F_b_CopyNods(CSetupDevice::vs_sDeviceRoot, CSetupDevice::s_F_s_EntryName(d), CSetupDevice::vs_sDeviceRoot,
                            kWork);
    m_F_p_Button(emVal_Detect)->setEnabled(m_F_n_VendorType() != 2);
    m_F_p_Button(emVal_Delete)->setEnabled(true);
    m_F_p_Button(emVal_Copy)->setEnabled(true);
    m_F_p_Button(emVal_Update)->setEnabled(true);
    // Pasting makes sense only once a camera has been copied, whichever camera is selected now.
    m_F_p_Button(emVal_Apply)->setEnabled(vm_bClipboard);
    m_S_StartDriver(type);
}

// Puts a new driver of the given type on the working node, which therefore has to be filled
// beforehand. The two buttons that need a reachable camera come on only if the preview starts.
void CSetupPage_Camera::m_S_StartDriver(int vl_nType)
{
    // A type without driver shows the stopped picture and calls nothing.
    if (!vm_pPreview->m_F_b_NewDriver(vl_nType, vm_pDoc))
    {
        m_S_ShowStopped();
        return;
    }
    if (vm_pPreview->m_F_b_Start())
    {
        m_F_p_Button(emVal_CamParam)->setEnabled(true);
        m_F_p_Button(emVal_Remote)->setEnabled(true);
    }
}

// Besides stopping the picture this forgets the loaded camera. Whoever needs the number afterwards
// must save it first, as m_S_OnDelete and m_S_OnCamParam do.
void CSetupPage_Camera::m_S_StopPreview()
{
    if (vm_pPreview)
        vm_pPreview->m_S_Stop();
    vm_nLoadedDevice = -1;
}

// Watches left-button releases on the list without consuming them, so the list still handles its
// check boxes itself.
bool CSetupPage_Camera::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (vm_pList && pl_pObj == vm_pList->viewport() && pl_pEvent->type() == QEvent::MouseButtonRelease)
    {
        auto *me = static_cast<QMouseEvent *>(pl_pEvent);
        if (me->button() == Qt::LeftButton)
        {
            const QPoint pt = me->position().toPoint();
            // Queued so that the list finishes its own handling of the release before the page
            // starts loading. The point is copied because the event no longer exists by then.
            QMetaObject::invokeMethod(this, [this, pt] { m_S_OnListClick(pt); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(pl_pObj, pl_pEvent);
}

// Returns the page to its empty state first and then loads the row under the pointer. A click
// below the rows ends there, with no selection and the form ready for a new camera.
void CSetupPage_Camera::m_S_OnListClick(const QPoint &vl_pt)
{
    if (vm_nTimerFirstRow)
        killTimer(vm_nTimerFirstRow);
    vm_nTimerFirstRow = 0;
    m_S_StopPreview();
    m_S_OnClear();
    m_S_ShowStopped();
    QTreeWidgetItem *it = vm_pList->itemAt(vl_pt);
    if (!it)
    {
        vm_pList->clearSelection();
        return;
    }
    vm_pList->setCurrentItem(it);
    it->setSelected(true);
    vm_pList->setFocus();
    m_S_SelectDevice(vm_pList->indexOfTopLevelItem(it));
}

// Keeps the copy as a node in the document, so it survives a change of selection. vm_bClipboard
// remembers that it exists, and m_S_DropScratchNodes removes the node.
void CSetupPage_Camera::m_S_OnCopy()
{
    if (vm_nLoadedDevice < 0)
        return;
    vm_pDoc->m_F_b_CopyNods(CSetupDevice::vs_sDeviceRoot, CSetupDevice::s_F_s_EntryName(vm_nLoadedDevice),
                            CSetupDevice::vs_sDeviceRoot, CSetupDevice::vs_sCopyNode);
    m_F_p_Button(emVal_Apply)->setEnabled(true);
    vm_bClipboard = true;
}

void CSetupPage_Camera::m_S_OnApplyMenu()
{
    QPushButton *b = m_F_p_Button(emVal_Apply);
    // popup() returns at once; Paste and Apply all arrive later through their connected actions.
    vm_pMenu->popup(b->mapToGlobal(QPoint(0, b->height())));
}

// Replaces the loaded camera's node with the copied one. Unlike m_S_OnApplyAll it puts no identity
// attributes back, so the row text is made anew from the node.
void CSetupPage_Camera::m_S_OnPaste()
{
    if (vm_nLoadedDevice < 0)
        return;
    const int d = vm_nLoadedDevice;
    vm_pDoc->m_F_b_CopyNods(CSetupDevice::vs_sDeviceRoot, CSetupDevice::vs_sCopyNode, CSetupDevice::vs_sDeviceRoot,
                            CSetupDevice::s_F_s_EntryName(d));
    const int row = m_F_n_SelectedRow();
    if (row < 0)
        return;
    vm_pList->SetItemText(
        row, 0,
        RowText(d, ShownName(vm_pDoc, CSetupDevice::s_F_s_Entry(d))));
    // Loads the row again, so that fields, working node and driver follow the pasted settings.
    m_S_SelectDevice(row);
}

void CSetupPage_Camera::m_S_OnApplyAll()
{
    if (vm_pList->GetItemCount() == 0)
        return;
    // Every listed camera takes the copied settings; asked first, as it cannot be undone
    // short of Cancel.
    QMessageBox ask(QMessageBox::Question, m_F_s_Text("APPLY_ALL", "Apply all"),
                    m_F_s_Text("ApplyAllConfirm", "Apply the copied camera's settings to every camera in the list?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The question runs an event loop, so the page is tested before the list is used again.
    QPointer<CSetupPage_Camera> self(this);
    if (ask.exec() != QMessageBox::Yes || !self)
        return;
    for (int row = 0; row < vm_pList->GetItemCount(); ++row)
    {
        const int d = int(vm_pList->GetItemData(row));
        if (d < 0 || d >= vs_nDevices)
            continue;
        const QString e = CSetupDevice::s_F_s_Entry(d);
        // The attributes that identify a camera are saved, the whole node is overwritten, and then
        // they are written back. The channel's name is handled apart because it sits in the "C000"
        // child and not on the device node.
        QStringList kept;
        for (int i = 0; i < CSetupDevice::vs_nIdentity; ++i)
            kept << vm_pDoc->m_F_s_GetValue(e, QLatin1String(CSetupDevice::vs_szIdentity[i]));
        const QString chName = vm_pDoc->m_F_s_GetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"));
        vm_pDoc->m_F_b_CopyNods(CSetupDevice::vs_sDeviceRoot, CSetupDevice::vs_sCopyNode, CSetupDevice::vs_sDeviceRoot,
                                CSetupDevice::s_F_s_EntryName(d));
        for (int i = 0; i < CSetupDevice::vs_nIdentity; ++i)
            vm_pDoc->m_F_b_SetValue(e, QLatin1String(CSetupDevice::vs_szIdentity[i]), kept[i]);
        vm_pDoc->m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"), chName);
        vm_pList->SetItemText(row, 0, RowText(d, chName));
    }
    // The selected camera was overwritten as well, so it is loaded again to bring the fields and
    // the preview in line.
    const int row = m_F_n_SelectedRow();
    if (row >= 0)
        m_S_SelectDevice(row);
}

// Needs both a selected row and a loaded camera, since the row is removed from the list and the
// number from the document.
void CSetupPage_Camera::m_S_OnDelete()
{
    const int row = m_F_n_SelectedRow();
    if (row < 0 || vm_nLoadedDevice < 0)
        return;
    // Saved before m_S_StopPreview resets it; the node, the slot flag and the set of deleted
    // cameras below depend on it.
    const int d = vm_nLoadedDevice;
    m_S_StopPreview();
    vm_pList->DeleteItem(row);
    vm_pDoc->m_F_b_RemoveNods(CSetupDevice::vs_sDeviceRoot, CSetupDevice::s_F_s_EntryName(d));
    vm_pPreview->m_S_ReleaseDriver();
    // Frees the number, so that the next Add can take it again.
    vm_bSlotUsed[d] = false;
    m_S_ShowStopped();
    m_S_OnClear();
    // The camera's schedule and e-map places go with it once the sheet's OK has saved.
    vm_setDeleted.insert(d);
}

// Walks the tree below the path and removes the nodes that show the given device, which is counted
// from 0. A match needs a 'C' in the element name and an equal "Cam" value; the test for an empty
// value keeps a node with a blank "Cam" from matching, whatever number it reads as. The names are
// collected before anything is removed, so the removal does not disturb the loop.
void CSetupPage_Camera::m_S_RemoveEMapCamera(CXmlObj &vl_objDoc, const QString &vl_sPath, int vl_nDev)
{
    QStringList keys;
    vl_objDoc.m_F_n_GetChildKey(vl_sPath, keys);
    for (const QString &k : keys)
    {
        if (k.startsWith(QLatin1Char('#')))
            continue;
        const QString child = vl_sPath + QLatin1Char('/') + k;
        if (k.contains(QLatin1Char('C')) &&
            vl_objDoc.m_F_n_GetValueInt(child, QStringLiteral("Cam"), -1) == vl_nDev &&
            !vl_objDoc.m_F_s_GetValue(child, QStringLiteral("Cam")).isEmpty())
        {
            vl_objDoc.m_F_b_RemoveNods(vl_sPath, k);
            // A removed node has no children left to visit, so the recursion is skipped.
            continue;
        }
        m_S_RemoveEMapCamera(vl_objDoc, child, vl_nDev);
    }
}

// Does nothing without deleted cameras, a configuration folder or a readable file, and saves only
// if an entry was really removed.
void CSetupPage_Camera::m_S_CleanSchedule()
{
    if (vm_setDeleted.isEmpty() || vm_sConfigFolder.isEmpty())
        return;
    // The file as it stands now: only the deleted cameras' entries leave it.
    const QString file = vm_sConfigFolder + QStringLiteral("/schedule.xml");
    CXmlObj schedule;
    if (!schedule.m_F_b_LoadXMLFile(file))
        return;
    bool removed = false;
    for (int d : vm_setDeleted)
    {
        // The key counts from 0, unlike the list: device 4 is "C004" here but "Cam005" in its row.
        const QString key = QString::asprintf("C%03d", d);
        if (schedule.m_S_SelectNodesByKey(QStringLiteral("/root/Schedule/") + key).isEmpty())
            continue;
        schedule.m_F_b_RemoveNods(QStringLiteral("/root/Schedule"), key);
        removed = true;
    }
    if (removed)
        schedule.m_F_b_Save(file);
}

// Unlike the schedule, this file is written whenever a camera was deleted, whether or not it
// appeared on a map.
void CSetupPage_Camera::m_S_CleanEMap()
{
    if (vm_setDeleted.isEmpty() || vm_sConfigFolder.isEmpty())
        return;
    const QString file = vm_sConfigFolder + QStringLiteral("/emap.xml");
    CXmlObj emap;
    // If the file cannot be loaded, a document with one empty map takes its place and is what gets
    // saved below.
    if (!emap.m_F_b_LoadXMLFile(file))
        emap.m_F_b_LoadXML(QStringLiteral("<root><Map Name=\"Map\" Type=\"0\" Layer=\"0\" PlaceCount=\"0\"/></root>"));
    for (int d : vm_setDeleted)
        m_S_RemoveEMapCamera(emap, QStringLiteral("/root"), d);
    emap.m_F_b_Save(file);
    emap.m_F_b_Close();
}

// Opens the camera's own web page. Host and port come from the document and not from the fields,
// so typed changes count only after Update.
void CSetupPage_Camera::m_S_OnRemoteSetting()
{
    const int row = m_F_n_SelectedRow();
    if (row < 0)
        return;
    const QString e = CSetupDevice::s_F_s_Entry(int(vm_pList->GetItemData(row)));
    const QString ip = vm_pDoc->m_F_s_GetValue(e, QStringLiteral("IP")).trimmed();
    const long port = vm_pDoc->m_F_n_GetValueInt(e, QStringLiteral("HttpPort"), 0);
    // Only a host reaches the address: nothing stored can add a path or a query.
    if (!CSetupDevice::s_F_b_IsHost(ip) || port < 0 || port > 65535)
        return;
    // Put together from its parts, so that QUrl does the formatting and no path is involved.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(ip);
    url.setPort(int(port));
    // Without a web browser nothing would open: the user is told why.
    if (!vs_fnOpenUrl || !vs_fnOpenUrl(url))
        m_S_Warn(m_F_p_Button(emVal_Remote)->text(),
                 m_F_s_Text("NoWebBrowser", "No web browser could be started to open %1.").arg(url.toString()));
}

// Written to the document as soon as the user picks a value; m_S_OnFPSChange does the same for the
// rate.
void CSetupPage_Camera::m_S_OnResolutionChange()
{
    vm_pDoc->m_F_b_SetValue(CSetupDevice::vs_sTemplate, QStringLiteral("Resolution"),
                            long(vm_pCbResolution->currentData().toInt()));
}

void CSetupPage_Camera::m_S_OnFPSChange()
{
    vm_pDoc->m_F_b_SetValue(CSetupDevice::vs_sTemplate, QStringLiteral("FPS"), long(vm_pCbFPS->currentData().toInt()));
}

void CSetupPage_Camera::m_S_OnTemplate()
{
    QPointer<CSetupPage_Camera> self(this);
    CDlg_TemplateSetting dlg(vm_pEnv, vm_pDoc, this);
    // An accepted dialog may have changed the same template values, so the two combos are read
    // again.
    if (dlg.exec() == QDialog::Accepted && self)
        m_S_SelectTemplateCombos();
}

// Moves the check marks of the list into the document, which is the one step that takes over the
// user's ticks. It needs the list, so the page must have been created; the result is true in every
// case.
bool CSetupPage_Camera::m_F_b_SaveSetting()
{
    for (int row = 0; row < vm_pList->GetItemCount(); ++row)
    {
        const int d = int(vm_pList->GetItemData(row));
        vm_pDoc->m_F_b_SetValue(CSetupDevice::s_F_s_Entry(d) + QStringLiteral("/C000"), QStringLiteral("Enable"),
                                long(vm_pList->GetCheck(row, 0) ? 1 : 0));
    }
    return true;
}

// Takes the page's helper nodes, the working copy and the copied camera, out of the document, so
// that they do not remain among the real devices.
void CSetupPage_Camera::m_S_DropScratchNodes()
{
    vm_pDoc->m_F_b_RemoveNods(CSetupDevice::vs_sDeviceRoot, kWork);
    vm_pDoc->m_F_b_RemoveNods(CSetupDevice::vs_sDeviceRoot, CSetupDevice::vs_sCopyNode);
}

// Both clean-ups read the set of deleted cameras, so it is emptied last. A second call without new
// deletions then changes nothing.
void CSetupPage_Camera::m_S_AfterSave()
{
    m_S_CleanSchedule();
    m_S_CleanEMap();
    vm_setDeleted.clear();
}

// Tests address, ports and account, and reports the first result that is not OK under the caller's
// caption. The password is not tested.
bool CSetupPage_Camera::m_F_b_CheckInput(const QString &vl_sCaption)
{
    const CSetupDevice::emDef_Input r =
        CSetupDevice::s_F_n_CheckInput(vm_pEdIP->text(), vm_pEdHttp->text(), vm_pEdRtsp->text(), vm_pEdUID->text());
    if (r == CSetupDevice::emVal_InputOK)
        return true;
    const CSetupDevice::stDef_InputText t = CSetupDevice::s_F_st_InputText(r);
    m_S_Warn(vl_sCaption, m_F_s_Text(t.pKey, t.pDefault) + QLatin1String(t.pSuffix));
    return false;
}

// Tries the typed connection on the real device and returns whether the driver found it. vl_nMode
// is handed on to the driver unchanged. The work happens on the working node; the source node,
// either the loaded camera or the scratch node, receives the result afterwards. The user is told
// about a failure here, so callers need no message of their own for it.
bool CSetupPage_Camera::m_F_b_DetectDevice(int vl_nMode)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString root = CSetupDevice::vs_sDeviceRoot;
    const QString src = CSetupDevice::s_F_s_EntryName(vm_nLoadedDevice >= 0 ? vm_nLoadedDevice : CSetupDevice::vs_nScratch);
    // Copied before the typed values are written, as the copy would otherwise overwrite them.
    // Settings that have no field on the page come along this way.
    vm_pDoc->m_F_b_CopyNods(root, src, root, kWork);
    const int type = m_F_n_VendorType();
    vm_pPreview->m_F_b_NewDriver(type, vm_pDoc);
    const QString work = root + QLatin1Char('/') + kWork;
    vm_pDoc->m_F_b_SetValue(work, QStringLiteral("IP"), vm_pEdIP->text().trimmed());
    vm_pDoc->m_F_b_SetValue(work, QStringLiteral("UID"), vm_pEdUID->text());
    vm_pDoc->m_F_b_SetValue(work, QStringLiteral("PWD"), Encrypt(vm_pEdPwd->text()));
    vm_pDoc->m_F_b_SetValue(work, QStringLiteral("HttpPort"), vm_pEdHttp->text());
    vm_pDoc->m_F_b_SetValue(work, QStringLiteral("DevType"), long(type));

    // Shared with the thread's function, so the flag still exists if that function outlives this
    // call.
    auto result = std::make_shared<std::atomic<bool>>(false);
    CDevice *dev = vm_pPreview->m_F_p_Driver();
    QPointer<CSetupPage_Camera> self(this);
    // Without a driver nothing runs, the flag stays false and the failure path below is taken.
    if (dev)
        gDlg_F_b_RunWithWait(
            *vm_pDetectThread, QStringLiteral("Information"), QStringLiteral("Wait"),
            [dev, vl_nMode, result] { result->store(dev->m_F_n_DetectDev(vl_nMode) > 0); }, nullptr);
    // The override cursor belongs to the whole application, so it is restored before the test that
    // may leave early.
    QApplication::restoreOverrideCursor();
    if (!self)
        return false;
    if (result->load())
    {
        // Only now does the source node receive the typed values together with what the driver
        // found.
        vm_pDoc->m_F_b_CopyNods(root, kWork, root, src);
        return true;
    }
    // Type 3, ONVIF, keeps the typed settings even when detection fails. Its channel node is made
    // anew with just the name, so older channel settings do not stay with the new address.
    if (type == 3)
    {
        vm_pDoc->m_F_b_RemoveNods(work, QStringLiteral("C000"));
        vm_pDoc->m_F_b_SetValue(work + QStringLiteral("/C000"), QStringLiteral("Name"),
                                vm_pDoc->m_F_s_GetValue(work, QStringLiteral("Name")));
        vm_pDoc->m_F_b_CopyNods(root, kWork, root, src);
    }
    m_S_Warn(m_F_s_Text("Detect"), m_F_s_Text("GetParamError"));
    return false;
}

// Stores the typed camera under the lowest free number, then detects it and loads it. The node is
// written before the detection, and the camera is listed even if the detection fails.
void CSetupPage_Camera::m_S_OnAdd()
{
    if (!m_F_b_CheckInput(m_F_p_Button(emVal_Add)->text()))
        return;
    const int b = CSetupDevice::s_F_n_LowestFree(vm_bSlotUsed);
    if (b < 0)
    {
        m_S_Warn(m_F_s_Text("Warning"), m_F_s_Text("Cam_Full"));
        return;
    }
    m_S_StopPreview();
    vm_pPreview->m_S_ReleaseDriver();
    vm_bSlotUsed[b] = true;
    // Set after m_S_StopPreview, which clears it. m_F_b_DetectDevice uses it as its source, so the
    // result ends up in the new node and not in the scratch node.
    vm_nLoadedDevice = b;
    const QString e = CSetupDevice::s_F_s_Entry(b);
    const QString ch = e + QStringLiteral("/C000");
    // The number may hold a node without IP: it is replaced whole.
    vm_pDoc->m_F_b_RemoveNods(CSetupDevice::vs_sDeviceRoot, CSetupDevice::s_F_s_EntryName(b));
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("Model"), vm_pEdModel->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("Name"), vm_pEdName->text());
    vm_pDoc->m_F_b_SetValue(ch, QStringLiteral("Name"), vm_pEdName->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("IP"), vm_pEdIP->text().trimmed());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("UID"), vm_pEdUID->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("PWD"), Encrypt(vm_pEdPwd->text()));
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("HttpPort"), vm_pEdHttp->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("RtspPort"), vm_pEdRtsp->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("DevType"), long(m_F_n_VendorType()));
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("MaxCh"), 1L);
    QPointer<CSetupPage_Camera> self(this);
    // The result is ignored on purpose of the flow: a camera that does not answer is still added
    // with the typed values.
    m_F_b_DetectDevice(2);
    if (!self)
        return;
    // Done after the detection, so that the default name can use the model just found.
    if (vm_pEdName->text().isEmpty())
    {
        const QString name = DefaultName(vm_pDoc->m_F_s_GetValue(e, QStringLiteral("Model")), vm_pEdIP->text().trimmed());
        vm_pEdName->setText(name);
        vm_pDoc->m_F_b_SetValue(e, QStringLiteral("Name"), name);
        vm_pDoc->m_F_b_SetValue(ch, QStringLiteral("Name"), name);
    }
    // As b is the lowest free number, the numbers 0 to b - 1 are taken; with each of them listed,
    // row b is its place in order. The minimum keeps the index within a shorter list.
    const int row = vm_pList->InsertItem(std::min(b, vm_pList->GetItemCount()), RowText(b, vm_pEdName->text()));
    vm_pList->SetItemData(row, uint64_t(b));
    vm_pList->clearSelection();
    vm_pList->setCurrentItem(vm_pList->topLevelItem(row));
    vm_pList->topLevelItem(row)->setSelected(true);
    vm_pList->SetCheck(row, 0, true);
    // The new camera starts enabled, in the list and in the document alike.
    vm_pDoc->m_F_b_SetValue(ch, QStringLiteral("Enable"), 1L);
    vm_pList->setFocus();
    m_S_SelectDevice(row);
}

// Writes the fields to the loaded camera before detecting it, so the typed values are kept even if
// the detection fails.
void CSetupPage_Camera::m_S_OnUpdate()
{
    const int row = m_F_n_SelectedRow();
    if (!m_F_b_CheckInput(m_F_p_Button(emVal_Update)->text()) || row < 0 || vm_nLoadedDevice < 0)
        return;
    // Kept in a local, because the row text at the end needs the number whatever happened to the
    // page's state in between.
    const int b = vm_nLoadedDevice;
    if (vm_pEdName->text().isEmpty())
        vm_pEdName->setText(
            DefaultName(vm_pEdModel->text(), vm_pEdIP->text().trimmed()));
    const QString e = CSetupDevice::s_F_s_Entry(b);
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("Name"), vm_pEdName->text());
    vm_pDoc->m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"), vm_pEdName->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("IP"), vm_pEdIP->text().trimmed());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("HttpPort"), vm_pEdHttp->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("RtspPort"), vm_pEdRtsp->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("UID"), vm_pEdUID->text());
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("PWD"), Encrypt(vm_pEdPwd->text()));
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("DevType"), long(m_F_n_VendorType()));
    QPointer<CSetupPage_Camera> self(this);
    // Type 2 has no detection, so its values are taken as typed.
    if (m_F_n_VendorType() != 2)
        m_F_b_DetectDevice(1);
    if (!self)
        return;
    // The detection ran an event loop, so the selection is read again and not taken from the row
    // found at the start.
    const int sel = m_F_n_SelectedRow();
    if (sel < 0)
        return;
    vm_pList->SetItemText(sel, 0, RowText(b, vm_pEdName->text()));
    m_S_StopPreview();
    m_S_SelectDevice(sel);
}

// Tests the typed connection and fills in what the device reports. With no camera loaded it works
// on the scratch node, which is removed at the end.
void CSetupPage_Camera::m_S_OnDetect()
{
    const QString caption = m_F_p_Button(emVal_Detect)->text();
    if (!m_F_b_CheckInput(caption))
        return;
    // Without a selection the typed data belongs to no listed camera; resetting the number sends
    // the detection to the scratch node.
    if (m_F_n_SelectedRow() < 0)
        vm_nLoadedDevice = -1;
    const int d = vm_nLoadedDevice;
    const QString e = CSetupDevice::s_F_s_Entry(d >= 0 ? d : CSetupDevice::vs_nScratch);
    QPointer<CSetupPage_Camera> self(this);
    const bool ok = m_F_b_DetectDevice(0);
    if (!self)
        return;
    if (ok)
    {
        m_S_Warn(caption, m_F_s_Text("DetectSuccessful"));
        // The success message also ran an event loop, so the page is tested once more.
        if (!self)
            return;
        vm_pEdModel->setText(vm_pDoc->m_F_s_GetValue(e, QStringLiteral("Model")));
        vm_pEdRtsp->setText(vm_pDoc->m_F_s_GetValue(e, QStringLiteral("RtspPort"), QStringLiteral("554")));
        vm_pEdQORV->setText(vm_pDoc->m_F_s_GetValue(e, QStringLiteral("QORV")));
    }
    if (vm_pEdName->text().isEmpty())
        vm_pEdName->setText(
            DefaultName(vm_pEdModel->text(), vm_pEdIP->text().trimmed()));
    vm_pDoc->m_F_b_SetValue(e, QStringLiteral("Name"), vm_pEdName->text());
    vm_pDoc->m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"), vm_pEdName->text());
    // The preview stops but the camera stays loaded.
    vm_pPreview->m_S_Stop();
    if (ok && vm_pPreview->m_F_b_Start())
    {
        m_F_p_Button(emVal_CamParam)->setEnabled(true);
        m_F_p_Button(emVal_Remote)->setEnabled(true);
    }
    if (d < 0)
        vm_pDoc->m_F_b_RemoveNods(CSetupDevice::vs_sDeviceRoot, kScratch);
}

// Opens the driver's own settings for the loaded camera. The detection comes first because it
// fills the working node and creates the driver that shows them; if it fails, nothing is opened.
void CSetupPage_Camera::m_S_OnCamParam()
{
    QPointer<CSetupPage_Camera> self(this);
    if (!m_F_b_DetectDevice(0) || !self)
        return;
    if (CDevice *dev = vm_pPreview->m_F_p_Driver())
        dev->m_F_b_AdvSettingPage(false);
    if (!self)
        return;
    if (vm_nLoadedDevice < 0)
        return;
    // The driver changed the working node, so its settings reach the camera's own node by this
    // copy.
    vm_pDoc->m_F_b_CopyNods(CSetupDevice::vs_sDeviceRoot, kWork, CSetupDevice::vs_sDeviceRoot,
                            CSetupDevice::s_F_s_EntryName(vm_nLoadedDevice));
    // The preview follows what the sheet changed (an RTSP address, a port): a new driver on
    // the working node.
    const int d = vm_nLoadedDevice;
    m_S_StopPreview();
    // Put back after the stop, because the same camera stays loaded and later handlers need its
    // number.
    vm_nLoadedDevice = d;
    m_S_StartDriver(m_F_n_VendorType());
}

// Adds the cameras picked in the search dialog one after another by putting them into the fields
// and calling m_S_OnAdd, so they pass the same checks as typed ones.
void CSetupPage_Camera::m_S_OnSearch()
{
    bool added[vs_nDevices] = {};
    QPointer<CSetupPage_Camera> self(this);
    const int rc = vm_fnRunSearch ? vm_fnRunSearch(this, added) : 0;
    if (rc != QDialog::Accepted || !self)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (CSetupDevice::s_F_n_LowestFree(vm_bSlotUsed) < 0)
    {
        // Restored before the message, so that the box does not appear under a wait cursor.
        QApplication::restoreOverrideCursor();
        QMessageBox box(QMessageBox::Warning, m_F_p_Button(emVal_Search)->text(), m_F_s_Text("Cam_Full"), QMessageBox::Ok,
                        this);
        box.exec();
        return;
    }
    // The page is tested in each round, because m_S_OnAdd runs event loops during its detection
    // and messages.
    for (int l = 0; l < vs_nDevices && self; ++l)
    {
        // Passes over numbers the dialog did not add and those that already hold a listed camera.
        if (!added[l] || vm_bSlotUsed[l])
            continue;
        const QString e = CSetupDevice::s_F_s_Entry(l);
        m_S_SelectVendor(int(vm_pDoc->m_F_n_GetValueInt(e, QStringLiteral("DevType"), 0)));
        vm_pEdName->setText(vm_pDoc->m_F_s_GetValue(e + QStringLiteral("/C000"), QStringLiteral("Name")));
        vm_pEdModel->setText(vm_pDoc->m_F_s_GetValue(e, QStringLiteral("Model")));
        vm_pEdIP->setText(vm_pDoc->m_F_s_GetValue(e, QStringLiteral("IP")));
        vm_pEdHttp->setText(vm_pDoc->m_F_s_GetValue(e, QStringLiteral("HttpPort"), QStringLiteral("80")));
        // Account and password come from the template and not from the found device, and the
        // password is stored there encrypted.
        vm_pEdUID->setText(vm_pDoc->m_F_s_GetValue(CSetupDevice::vs_sTemplate, QStringLiteral("Account")));
        vm_pEdPwd->setText(Decrypt(vm_pDoc->m_F_s_GetValue(CSetupDevice::vs_sTemplate, QStringLiteral("Password"))));
        m_S_OnAdd();
    }
    // Override cursors are stacked: m_F_b_DetectDevice puts its own on top and takes it off, and
    // this call removes the one set before the loop.
    QApplication::restoreOverrideCursor();
}
