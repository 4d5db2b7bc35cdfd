/*
 * Edits the connection records of the I/O modules on a private document that OK saves and Cancel
 * abandons. A click on a row reads its record into vm_stRecord and shows it; the radio buttons and
 * boxes then write their choices straight into that record, while the text fields are collected by
 * m_S_TakeFields just before Add, Update or Detect uses it. Add, Update and Delete change the
 * document and the list together. Detect tests the record on a worker thread that reads the same
 * document, so the buttons stay locked until the watcher reports the end.
 */
#include "console/eventrules/ui/CDlg_IOBoxSetting.h"

#include "console/eventrules/ui/CDlg_ExternalIONameSetting.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "global/env/CEnvObj.h"
#include "gui/core/CDlgUnit.h"
#include "gui/core/CFitText.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QtConcurrent/QtConcurrentRun>

namespace IOBoxDlgImpl
{
    using RuleDlgKit::stDef_Place;
    // Dialog-unit places of the controls (the dialog is 400 x 232 units).
    constexpr stDef_Place kList{7, 7, 130, 218};
    constexpr stDef_Place kGroupProtocol{145, 4, 110, 30};
    constexpr stDef_Place kRS485{152, 16, 45, 12};
    constexpr stDef_Place kTCP{202, 16, 45, 12};
    constexpr stDef_Place kNameLabel{262, 8, 60, 10};
    constexpr stDef_Place kName{262, 19, 131, 12};
    constexpr stDef_Place kGroupPins{145, 37, 248, 30};
    constexpr stDef_Place kDILabel{152, 51, 15, 10};
    constexpr stDef_Place kDINum{168, 49, 50, 13};
    constexpr stDef_Place kDOLabel{230, 51, 15, 10};
    constexpr stDef_Place kDONum{246, 49, 50, 13};
    constexpr stDef_Place kGroupRS485{145, 70, 248, 62};
    constexpr stDef_Place kCOMLabel{152, 85, 42, 10};
    constexpr stDef_Place kCOMPort{195, 83, 60, 13};
    constexpr stDef_Place kBaudLabel{265, 85, 45, 10};
    constexpr stDef_Place kBaudRate{312, 83, 74, 13};
    constexpr stDef_Place kParityLabel{152, 102, 42, 10};
    constexpr stDef_Place kParity{195, 100, 60, 13};
    constexpr stDef_Place kDataLabel{265, 102, 45, 10};
    constexpr stDef_Place kDataBits{312, 100, 74, 13};
    constexpr stDef_Place kStopLabel{152, 119, 42, 10};
    constexpr stDef_Place kStop{195, 117, 60, 13};
    constexpr stDef_Place kGroupTCP{145, 135, 248, 32};
    constexpr stDef_Place kIPLabel{152, 150, 22, 10};
    constexpr stDef_Place kIP{175, 148, 100, 12};
    constexpr stDef_Place kPortLabel{283, 150, 28, 10};
    constexpr stDef_Place kPort{312, 148, 74, 12};
    constexpr stDef_Place kAdd{145, 174, 46, 16};
    constexpr stDef_Place kUpdate{196, 174, 46, 16};
    constexpr stDef_Place kDelete{247, 174, 46, 16};
    constexpr stDef_Place kDetect{298, 174, 46, 16};
    constexpr stDef_Place kSetting{349, 174, 44, 16};
    constexpr stDef_Place kOk{292, 209, 48, 16};
    constexpr stDef_Place kCancel{345, 209, 48, 16};

    // These texts are both shown and matched against the record's numbers as QString::number
    // writes them, so an entry must be the plain decimal form, "9600" for 9600.
    const char *const kBaudRates[] = {"1200", "2400", "9600", "19200", "115200"};
    // The chosen word itself is stored in the record and looked up again from it, so these texts
    // are not passed through the translation.
    const char *const kParities[] = {"None", "Even", "Odd", "Space", "Mark"};
    const char *const kDataBitValues[] = {"5", "6", "7", "8"};
    const char *const kStops[] = {"0", "1"};

    // The module number + 1 that a list row's text carries in its characters 4 to 6.
    int ModuleOfRow(const QString &vl_sText)
    {
        bool ok = false;
        // "Dev007 Gate" gives "007", so 7, and the result is module 6. A short text or one without
        // a number there gives -1.
        const int n = vl_sText.mid(3, 3).toInt(&ok);
        return ok && n >= 1 && n <= CIOBoxDoc::vs_nModules ? n - 1 : -1;
    }

    // Counterpart of ModuleOfRow: the prefix must stay three characters and the number three
    // digits, or a click on the row finds the wrong module or none.
    QString RowText(int vl_nModule, const QString &vl_sName)
    {
        return QString::asprintf("Dev%03d ", vl_nModule + 1) + vl_sName;
    }
}

using namespace IOBoxDlgImpl;

CDlg_IOBoxSetting::CDlg_IOBoxSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CDlg_IOBoxSetting"));
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, 400), CDlgUnit::s_F_n_ToPixelY(f, 232));
    // Opening: the dialog's own copies of both documents.
    if (vm_pEnv)
        vm_doc.m_S_Open(vm_pEnv->m_F_sz_GetConfigFolder());
    // The controls must exist before the three calls below, which write into them.
    m_S_CreateControls();
    m_S_SetTexts();
    m_S_FillList();
    m_S_ClearRecord();
    // The watcher lives in the window's thread, so m_S_OnDetectDone runs there and may touch the
    // controls.
    connect(&vm_detect, &QFutureWatcher<int>::finished, this, [this] { m_S_OnDetectDone(); });
}

CDlg_IOBoxSetting::~CDlg_IOBoxSetting()
{
    // A running test reads the dialog's document: it ends (within the client's time-outs)
    // before the document goes.
    vm_detect.disconnect(this);
    // The connection is cut before the wait, so a test that ends now opens no message box on a
    // dialog that is going away.
    vm_detect.waitForFinished();
}

int CDlg_IOBoxSetting::s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent)
{
    int result = QDialog::Rejected;
    {
        // The inner block destroys the dialog and its document before the environment loads its
        // own copies again.
        CDlg_IOBoxSetting dlg(pl_pEnv, pl_pParent);
        result = dlg.exec();
    }
    if (result == QDialog::Accepted && pl_pEnv)
    {
        // The dialog's OK closed the environment's copies; the next readers see the new files.
        pl_pEnv->m_F_p_GetExternalIOXML();
        pl_pEnv->m_F_p_GetEventXML();
    }
    return result;
}

QString CDlg_IOBoxSetting::m_F_s_Text(const QString &vl_sKey, const QString &vl_sDefault) const
{
    return RuleDlgKit::Text(vm_pEnv, vl_sKey, vl_sDefault);
}

void CDlg_IOBoxSetting::m_S_CreateControls()
{
    const QFont f = font();
    // The object name is the control id in decimal. Labels made with id 0 share the name "0" and
    // cannot be told apart by it.
    auto place = [&](QWidget *w, int id, const stDef_Place &p) {
        w->setObjectName(QString::number(id));
        w->setGeometry(RuleDlgKit::ToPixels(f, p));
    };
    auto group = [&](int id, const stDef_Place &p) {
        auto *g = new QGroupBox(this);
        place(g, id, p);
        return g;
    };
    auto label = [&](int id, const stDef_Place &p) {
        auto *l = new QLabel(this);
        place(l, id, p);
        return l;
    };
    auto combo = [&](int id, const stDef_Place &p) {
        auto *c = new QComboBox(this);
        place(c, id, p);
        // 17 entries show the counts 0 to 16 without scrolling.
        c->setMaxVisibleItems(17);
        // The activated signal comes only from a choice by the user. Setting a box from code, as
        // m_S_OnRowClicked does, therefore does not write back into the record.
        connect(c, &QComboBox::activated, this, [this, c](int index) { m_S_OnListChoice(c, index); });
        return c;
    };
    auto edit = [&](int id, const stDef_Place &p) {
        auto *e = new QLineEdit(this);
        place(e, id, p);
        return e;
    };
    // The group frames first, so the controls inside lie above them.
    vm_pGroupProtocol = group(vs_nIdGroupProtocol, kGroupProtocol);
    vm_pGroupPins = group(vs_nIdGroupPins, kGroupPins);
    vm_pGroupRS485 = group(vs_nIdGroupRS485, kGroupRS485);
    vm_pGroupTCP = group(vs_nIdGroupTCP, kGroupTCP);

    vm_pList = new QListWidget(this);
    place(vm_pList, vs_nIdList, kList);
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->setIconSize(QSize(16, 16));
    // Mouse events of a list go to its viewport, so the filter has to sit there; it also sees
    // clicks beside the rows, for which the list has no item to report.
    vm_pList->viewport()->installEventFilter(this);

    vm_pRS485 = new QRadioButton(QStringLiteral("RS485"), this);
    place(vm_pRS485, vs_nIdRS485, kRS485);
    vm_pTCP = new QRadioButton(QStringLiteral("TCP"), this);
    place(vm_pTCP, vs_nIdTCP, kTCP);
    // The clicked signal is not sent by setChecked, so showing a stored record does not rewrite
    // its protocol. Both radio buttons are children of the dialog, not of the group frame, and
    // exclude each other as siblings.
    connect(vm_pRS485, &QRadioButton::clicked, this, [this] {
        if (vm_pRS485->isChecked())
        {
            vm_stRecord.sProtocol = QStringLiteral("RS485");
            m_S_ApplyKind(true);
        }
    });
    connect(vm_pTCP, &QRadioButton::clicked, this, [this] {
        if (!vm_pRS485->isChecked())
        {
            vm_stRecord.sProtocol = QStringLiteral("TCP");
            m_S_ApplyKind(false);
        }
    });

    vm_pNameLabel = label(vs_nIdNameLabel, kNameLabel);
    vm_pName = edit(vs_nIdName, kName);
    QLabel *diLabel = label(0, kDILabel);
    diLabel->setText(m_F_s_Text(QStringLiteral("DI"), QStringLiteral("DI")));
    vm_pDINum = combo(vs_nIdDINum, kDINum);
    QLabel *doLabel = label(0, kDOLabel);
    doLabel->setText(m_F_s_Text(QStringLiteral("DO"), QStringLiteral("DO")));
    vm_pDONum = combo(vs_nIdDONum, kDONum);
    // The input and output counts make way for texts longer than "DI" and "DO".
    CFitText::s_S_FitRow({diLabel, vm_pDINum, doLabel, vm_pDONum});
    // The entry "0" lets a record without inputs or outputs show its count.
    for (int n = 0; n <= 16; ++n)
    {
        vm_pDINum->addItem(QString::number(n));
        vm_pDONum->addItem(QString::number(n));
    }
    label(0, kCOMLabel)->setText(m_F_s_Text(QStringLiteral("COMPort"), QStringLiteral("COM Port")));
    vm_pCOMPort = combo(vs_nIdCOMPort, kCOMPort);
    for (int n : CIOBoxDoc::s_F_v_SerialPorts())
        vm_pCOMPort->addItem(QString::asprintf("COM%d", n));
    label(0, kBaudLabel)->setText(m_F_s_Text(QStringLiteral("BaudRate"), QStringLiteral("Baud Rate")));
    vm_pBaudRate = combo(vs_nIdBaudRate, kBaudRate);
    for (const char *s : kBaudRates)
        vm_pBaudRate->addItem(QString::fromLatin1(s));
    label(0, kParityLabel)->setText(m_F_s_Text(QStringLiteral("Parity"), QStringLiteral("Parity")));
    vm_pParity = combo(vs_nIdParity, kParity);
    for (const char *s : kParities)
        vm_pParity->addItem(QString::fromLatin1(s));
    label(0, kDataLabel)->setText(m_F_s_Text(QStringLiteral("DataBits"), QStringLiteral("Data Bits")));
    vm_pDataBits = combo(vs_nIdDataBits, kDataBits);
    for (const char *s : kDataBitValues)
        vm_pDataBits->addItem(QString::fromLatin1(s));
    label(0, kStopLabel)->setText(m_F_s_Text(QStringLiteral("StopBits"), QStringLiteral("Stop Bits")));
    vm_pStop = combo(vs_nIdStop, kStop);
    for (const char *s : kStops)
        vm_pStop->addItem(QString::fromLatin1(s));
    vm_pStop->setCurrentIndex(1); // a new record stops at 1
    QLabel *ipLabel = label(0, kIPLabel);
    ipLabel->setText(m_F_s_Text(QStringLiteral("IP"), QStringLiteral("IP")));
    vm_pIP = edit(vs_nIdIP, kIP);
    CFitText::s_S_LabelAndField(ipLabel, vm_pIP);
    label(0, kPortLabel)->setText(m_F_s_Text(QStringLiteral("Port"), QStringLiteral("Port")));
    vm_pPort = edit(vs_nIdPort, kPort);

    vm_pAdd = RuleDlgKit::Button(this, vs_nIdAdd, kAdd, vm_pEnv, QStringLiteral("add_16.png"), QStringLiteral("Add"), QString());
    vm_pUpdate = RuleDlgKit::Button(this, vs_nIdUpdate, kUpdate, vm_pEnv, QStringLiteral("update_16.png"),
                                    QStringLiteral("Update"), QString());
    vm_pDelete = RuleDlgKit::Button(this, vs_nIdDelete, kDelete, vm_pEnv, QStringLiteral("del_16.png"),
                                    QStringLiteral("Delete"), QString());
    vm_pDetect = RuleDlgKit::Button(this, vs_nIdDetect, kDetect, vm_pEnv, QStringLiteral("setup_16.png"),
                                    QStringLiteral("Detect"), QString());
    vm_pSetting = RuleDlgKit::Button(this, vs_nIdSetting, kSetting, vm_pEnv, QStringLiteral("setup_16.png"),
                                     QStringLiteral("Setting"), QStringLiteral("Setting"));
    vm_pOk = RuleDlgKit::Button(this, vs_nIdOk, kOk, vm_pEnv, QStringLiteral("OK_16.png"), QStringLiteral("OK"),
                                QStringLiteral("OK"));
    vm_pCancel = RuleDlgKit::Button(this, vs_nIdCancel, kCancel, vm_pEnv, QStringLiteral("Cancel_16.png"),
                                    QStringLiteral("Cancel"), QStringLiteral("Cancel"));
    connect(vm_pAdd, &QPushButton::clicked, this, [this] { m_S_OnAdd(); });
    connect(vm_pUpdate, &QPushButton::clicked, this, [this] { m_S_OnUpdate(); });
    connect(vm_pDelete, &QPushButton::clicked, this, [this] { m_S_OnDelete(); });
    connect(vm_pDetect, &QPushButton::clicked, this, [this] { m_S_OnDetect(); });
    connect(vm_pSetting, &QPushButton::clicked, this, [this] { m_S_OnSetting(); });
    connect(vm_pOk, &QPushButton::clicked, this, [this] { m_S_OnOK(); });
    connect(vm_pCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CDlg_IOBoxSetting::m_S_SetTexts()
{
    setWindowTitle(m_F_s_Text(QStringLiteral("External_Device_Setting"), QStringLiteral("External Device Setting")));
    vm_pGroupProtocol->setTitle(m_F_s_Text(QStringLiteral("Protocol"), QStringLiteral("Protocol")));
    vm_pGroupPins->setTitle(m_F_s_Text(QStringLiteral("Pin_Num"), QStringLiteral("DI/DO Number")));
    const QString setup = m_F_s_Text(QStringLiteral("Setup"), QStringLiteral("Setup"));
    vm_pGroupRS485->setTitle(QStringLiteral("RS485") + setup);
    vm_pGroupTCP->setTitle(QStringLiteral("TCP") + setup);
    vm_pNameLabel->setText(m_F_s_Text(QStringLiteral("Name"), QStringLiteral("Name")));
}

void CDlg_IOBoxSetting::m_S_FillList()
{
    // Deletes the items too, so no item pointer may be kept across a refill.
    vm_pList->clear();
    const QIcon icon = RuleDlgKit::Skin(vm_pEnv, QStringLiteral("device_16.png"));
    // Listing also refreshes vm_nHighest. An item made with the list as its parent is appended to
    // it and owned by it.
    for (const CIOBoxDoc::stDef_Row &row : vm_doc.m_F_v_List(&vm_nHighest))
        new QListWidgetItem(icon, row.sText, vm_pList);
}

// Empties the fields and the record but leaves vm_nSelModule and vm_nSelRow alone; a caller that
// drops the selection resets them itself.
void CDlg_IOBoxSetting::m_S_ClearRecord()
{
    vm_pName->clear();
    vm_pIP->clear();
    vm_pPort->clear();
    for (QComboBox *box : {vm_pDINum, vm_pDONum, vm_pCOMPort, vm_pBaudRate, vm_pParity, vm_pDataBits})
        box->setCurrentIndex(-1);
    // An auto-exclusive button that is checked cannot be unchecked from code, so the exclusion is
    // lifted for the change and then restored.
    for (QRadioButton *radio : {vm_pRS485, vm_pTCP})
    {
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }
    vm_bRowButtons = false;
    vm_bDetectButton = false;
    m_S_ApplyButtons();
    vm_stRecord = stDef_IOBoxRecord();
}

// Only the text fields need collecting, since the boxes and radio buttons have already written
// their choices. This must run before the record is handed to the document, or it would carry the
// name, address and port of the last read.
void CDlg_IOBoxSetting::m_S_TakeFields()
{
    vm_stRecord.sName = vm_pName->text();
    vm_stRecord.sIP = vm_pIP->text();
    bool ok = false;
    const int port = vm_pPort->text().toInt(&ok);
    // An empty or non-numeric port, such as "80a", becomes 0.
    vm_stRecord.nPort = ok ? port : 0;
}

// Opens the fields of the chosen connection and locks those of the other kind, whose values stay
// in the record, so switching back loses nothing. Detect becomes available as soon as a kind is
// chosen, so a module can be tested before it is added.
void CDlg_IOBoxSetting::m_S_ApplyKind(bool vl_bRS485)
{
    vm_bDetectButton = true;
    for (QComboBox *box : {vm_pCOMPort, vm_pBaudRate, vm_pParity, vm_pDataBits})
        box->setEnabled(vl_bRS485);
    vm_pIP->setEnabled(!vl_bRS485);
    vm_pPort->setEnabled(!vl_bRS485);
    m_S_ApplyButtons();
}

void CDlg_IOBoxSetting::m_S_ApplyButtons()
{
    // While a connection test runs nothing may change the document it reads, and the
    // dialog cannot close under it.
    const bool idle = !vm_detect.isRunning();
    // The two flags remember what the selection allows, and a running test only masks them.
    // Calling this again after the test brings back the right state, even if another row was
    // clicked meanwhile.
    vm_pUpdate->setEnabled(idle && vm_bRowButtons);
    vm_pDelete->setEnabled(idle && vm_bRowButtons);
    vm_pDetect->setEnabled(idle && vm_bDetectButton);
    for (QPushButton *btn : {vm_pAdd, vm_pSetting, vm_pOk, vm_pCancel})
        btn->setEnabled(idle);
}

// A text that is not in the box gives index -1 and shows it empty. A stored baud rate of 4800
// would look unset, yet the record keeps 4800 until the user picks another.
void CDlg_IOBoxSetting::m_S_SelectText(QComboBox *pl_pBox, const QString &vl_sText)
{
    pl_pBox->setCurrentIndex(pl_pBox->findText(vl_sText, Qt::MatchExactly));
}

// The position is relative to the viewport, as itemAt expects, and a click beside the rows gives a
// null item that clears the form. The event is passed on, so the list still handles its own
// selection.
bool CDlg_IOBoxSetting::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (pl_pObj == vm_pList->viewport() && pl_pEvent->type() == QEvent::MouseButtonRelease)
    {
        auto *me = static_cast<QMouseEvent *>(pl_pEvent);
        if (me->button() == Qt::LeftButton)
            m_S_OnRowClicked(vm_pList->itemAt(me->position().toPoint()));
    }
    return QDialog::eventFilter(pl_pObj, pl_pEvent);
}

// Shows the clicked module. A null item or a row text without a valid module number leaves an
// empty form with no module selected, ready for a new one.
void CDlg_IOBoxSetting::m_S_OnRowClicked(QListWidgetItem *pl_pItem)
{
    m_S_ClearRecord();
    const int module = pl_pItem ? ModuleOfRow(pl_pItem->text()) : -1;
    if (module < 0)
    {
        vm_nSelModule = -1;
        vm_nSelRow = -1;
        return;
    }
    vm_nSelRow = vm_pList->row(pl_pItem);
    vm_nSelModule = module;
    // Read after m_S_ClearRecord, which resets vm_stRecord and would wipe the values.
    vm_stRecord = vm_doc.m_F_st_Read(module);
    const stDef_IOBoxRecord &r = vm_stRecord;
    // Any other protocol text leaves both radio buttons unchecked and the connection fields
    // enabled or locked as they were.
    if (r.sProtocol == u"RS485")
    {
        vm_pRS485->setChecked(true);
        m_S_ApplyKind(true);
    }
    else if (r.sProtocol == u"TCP")
    {
        vm_pTCP->setChecked(true);
        m_S_ApplyKind(false);
    }
    vm_pName->setText(r.sName);
    m_S_SelectText(vm_pDINum, QString::number(r.nDINum));
    m_S_SelectText(vm_pDONum, QString::number(r.nDONum));
    m_S_SelectText(vm_pCOMPort, QString::asprintf("COM%d", r.nCOMPort));
    m_S_SelectText(vm_pBaudRate, QString::number(r.nBaudRate));
    m_S_SelectText(vm_pParity, r.sParity);
    m_S_SelectText(vm_pDataBits, QString::number(r.nDataBits));
    m_S_SelectText(vm_pStop, QString::number(r.nStop));
    vm_pIP->setText(r.sIP);
    vm_pPort->setText(QString::number(r.nPort));
    vm_bRowButtons = true;
    vm_bDetectButton = true;
    m_S_ApplyButtons();
}

// Stores a user's choice in the record only; the document gets it with Add or Update. The port
// number is the text after the first three characters, so "COM12" stores 12.
void CDlg_IOBoxSetting::m_S_OnListChoice(QComboBox *pl_pBox, int vl_nIndex)
{
    if (vl_nIndex < 0)
        return;
    const QString text = pl_pBox->itemText(vl_nIndex);
    if (pl_pBox == vm_pDINum || pl_pBox == vm_pDONum)
    {
        // "0" keeps the count.
        const int n = text.toInt();
        if (n >= 1 && n <= 16)
            (pl_pBox == vm_pDINum ? vm_stRecord.nDINum : vm_stRecord.nDONum) = n;
    }
    else if (pl_pBox == vm_pCOMPort)
        vm_stRecord.nCOMPort = text.mid(3).toInt();
    else if (pl_pBox == vm_pBaudRate)
        vm_stRecord.nBaudRate = text.toInt();
    else if (pl_pBox == vm_pParity)
        vm_stRecord.sParity = text;
    else if (pl_pBox == vm_pDataBits)
        vm_stRecord.nDataBits = text.toInt();
    else if (pl_pBox == vm_pStop)
        vm_stRecord.nStop = text.toInt();
}

// The key doubles as the default text, for words that read well enough as they are.
QString CDlg_IOBoxSetting::m_F_s_Key(const char *pl_szKey) const
{
    const QString key = QString::fromLatin1(pl_szKey);
    return m_F_s_Text(key, key);
}

// Returns only when the user has closed the box, so the callers' next steps wait for that. The
// icon is passed as the number of a QMessageBox::Icon value.
void CDlg_IOBoxSetting::m_S_Message(const QString &vl_sText, const QString &vl_sCaption, int vl_nIcon)
{
    QMessageBox box(QMessageBox::Icon(vl_nIcon), vl_sCaption, vl_sText, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("IOBoxMessage"));
    box.exec();
}

void CDlg_IOBoxSetting::m_S_OnAdd()
{
    m_S_TakeFields();
    // The document picks the module number and returns it; a negative result means that no module
    // was added, and the list stays as it was.
    const int module = vm_doc.m_F_n_Add(vm_stRecord);
    if (module < 0)
    {
        m_S_Message(m_F_s_Key("Error"), m_F_s_Key("Add"), QMessageBox::Critical);
        return;
    }
    // Called only to refresh vm_nHighest; the returned rows are not used, because the new row is
    // appended below.
    vm_doc.m_F_v_List(&vm_nHighest);
    new QListWidgetItem(RuleDlgKit::Skin(vm_pEnv, QStringLiteral("device_16.png")), RowText(module, vm_stRecord.sName),
                        vm_pList);
}

// Writes the form into the selected module. The module number stays the same, so only the name
// part of the row's text can change.
void CDlg_IOBoxSetting::m_S_OnUpdate()
{
    if (vm_nSelModule < 0)
        return;
    m_S_TakeFields();
    if (!vm_doc.m_F_b_Update(vm_nSelModule, vm_stRecord))
    {
        m_S_Message(m_F_s_Key("Error"), m_F_s_Key("Update"), QMessageBox::Critical);
        return;
    }
    // vm_nSelRow still points at the right row, because Add only appends and Delete resets the
    // selection.
    if (QListWidgetItem *item = vm_pList->item(vm_nSelRow))
        item->setText(RowText(vm_nSelModule, vm_stRecord.sName));
    m_S_Message(m_F_s_Key("Update"), m_F_s_Key("Success"), QMessageBox::Information);
}

void CDlg_IOBoxSetting::m_S_OnDelete()
{
    if (vm_nSelModule < 0)
        return;
    vm_doc.m_F_b_Delete(vm_nSelModule);
    // takeItem ends the list's ownership of the item, so it has to be deleted here.
    delete vm_pList->takeItem(vm_nSelRow);
    m_S_ClearRecord();
    // The deleted module is no longer a target: names typed next go to the module still to
    // be added, not into an element of the deleted number.
    vm_nSelModule = -1;
    vm_nSelRow = -1;
    // Rebuilds the rows and vm_nHighest from what the document holds after the deletion.
    m_S_FillList();
}

void CDlg_IOBoxSetting::m_S_OnDetect()
{
    if (vm_detect.isRunning())
        return;
    m_S_TakeFields();
    // The test runs off the window's thread; the document is only read meanwhile (every
    // button that writes it is disabled until the answer).
    const stDef_IOBoxRecord record = vm_stRecord;
    const CIOBoxDoc *doc = &vm_doc;
    // The worker gets its own copy of the record, because a click in the list may replace
    // vm_stRecord during the test. The document goes by pointer, which stays valid because the
    // destructor waits for the test.
    vm_detect.setFuture(QtConcurrent::run([doc, record] { return int(doc->m_F_n_Detect(record)); }));
    // Must follow setFuture, as the buttons are locked according to the watcher's running state.
    m_S_ApplyButtons();
}

void CDlg_IOBoxSetting::m_S_OnDetectDone()
{
    const int result = vm_detect.result();
    // The test is over, so this unlocks the buttons; the modal message below still keeps the user
    // from pressing them until it is closed.
    m_S_ApplyButtons();
    const QString detect = m_F_s_Key("Detect");
    switch (result)
    {
    case CIOBoxDoc::QX_DETECT_OK:
        m_S_Message(m_F_s_Key("DetectSuccessful"), detect, QMessageBox::Warning);
        break;
    case CIOBoxDoc::QX_DETECT_NO_ANSWER:
        m_S_Message(m_F_s_Key("GetParamError"), detect, QMessageBox::Critical);
        break;
    case CIOBoxDoc::QX_DETECT_PORT_IN_USE:
        m_S_Message(QStringLiteral("COM ") + m_F_s_Key("UsedPort"), detect, QMessageBox::Warning);
        break;
    default:
        m_S_Message(m_F_s_Key("Error"), detect, QMessageBox::Warning);
        break;
    }
    // Sent after the message box has closed, so a listener hears of the result only once the user
    // has dismissed it.
    emit sig_DetectDone(result);
}

// The names go into this dialog's private document, so they reach the disk only with OK here and
// are dropped by Cancel, even if the name dialog itself was accepted.
void CDlg_IOBoxSetting::m_S_OnSetting()
{
    CDlg_ExternalIONameSetting dlg(vm_pEnv, this);
    dlg.vm_pDoc = &vm_doc;
    // Without a selected row the names are kept in the staging element, for the module still to be
    // added.
    dlg.vm_nModule = vm_nSelModule >= 0 ? vm_nSelModule : CIOBoxDoc::vs_nStaging;
    // The counts come from the record, so a number just picked in a box already sets the rows of
    // the name dialog before Update is pressed.
    dlg.vm_nInputs = vm_stRecord.nDINum;
    dlg.vm_nOutputs = vm_stRecord.nDONum;
    dlg.exec();
}

void CDlg_IOBoxSetting::m_S_OnOK()
{
    if (vm_detect.isRunning())
        return;
    // Saves what the document holds. Fields changed since the last Add or Update are not collected
    // here and do not reach the files.
    if (!vm_doc.m_F_b_SaveAndStamp(vm_pEnv))
    {
        // Nothing was stamped; the dialog stays open with its changes.
        const QString folder = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() : QString();
        m_S_Message(m_F_s_Text(QStringLiteral("SaveFail"), QStringLiteral("The settings could not be saved.")) +
                        QStringLiteral("\n") + folder,
                    windowTitle(), QMessageBox::Critical);
        return;
    }
    accept();
}

// Escape, the window's close button and Cancel all come through here, so the running check keeps
// the dialog open for each of them while the worker reads the document. The changes are dropped
// before the base class ends the modal loop.
void CDlg_IOBoxSetting::reject()
{
    if (vm_detect.isRunning())
        return;
    vm_doc.m_S_Abandon();
    QDialog::reject();
}
