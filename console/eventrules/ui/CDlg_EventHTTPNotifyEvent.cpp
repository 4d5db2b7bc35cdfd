/*
 * Edits the name, message and alarm time that an event set keeps for its HTTP notification. The
 * constructor places the controls, the first showEvent loads texts and stored values through
 * m_S_Fill, and m_S_OnOK checks the two texts and writes all three values. Loading and saving both
 * build the node path with m_F_s_SetPath, so the caller's members must be set before showing and
 * stay the same until OK.
 */
#include "console/eventrules/ui/CDlg_EventHTTPNotifyEvent.h"

#include "console/eventrules/CEventRuleDoc.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "gui/core/CDlgUnit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace HttpNotifyDlgImpl
{
    using RuleDlgKit::stDef_Place;
    constexpr stDef_Place kOk{132, 142, 50, 14};
    constexpr stDef_Place kCancel{187, 142, 50, 14};
    // Counted in characters and applied to each edit separately. The default hint text repeats the
    // number, so change both together.
    constexpr int kMaxText = 64;
}

using namespace HttpNotifyDlgImpl;

CDlg_EventHTTPNotifyEvent::CDlg_EventHTTPNotifyEvent(QWidget *pl_pParent) : QDialog(pl_pParent)
{
    setObjectName(QStringLiteral("CDlg_EventHTTPNotifyEvent"));
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, 244), CDlgUnit::s_F_n_ToPixelY(f, 163));
    // Stores the id as the object name and converts the place from dialog units with the dialog's
    // font.
    auto place = [&](QWidget *w, int id, const stDef_Place &p) {
        w->setObjectName(QString::number(id));
        w->setGeometry(RuleDlgKit::ToPixels(f, p));
    };
    vm_pGroupSetting = new QGroupBox(this);
    place(vm_pGroupSetting, 1539, {7, 7, 230, 55});
    vm_pNameLabel = new QLabel(this);
    place(vm_pNameLabel, 1540, {15, 22, 70, 12});
    vm_pName = new QLineEdit(this);
    place(vm_pName, vs_nIdName, {90, 20, 140, 14});
    vm_pAlarmTimeLabel = new QLabel(this);
    place(vm_pAlarmTimeLabel, 1542, {15, 42, 70, 12});
    vm_pAlarmTime = new QComboBox(this);
    place(vm_pAlarmTime, vs_nIdAlarmTime, {90, 40, 60, 14});
    vm_pGroupMessage = new QGroupBox(this);
    place(vm_pGroupMessage, 1543, {7, 67, 230, 70});
    vm_pMessageLabel = new QLabel(this);
    place(vm_pMessageLabel, 1544, {15, 82, 70, 12});
    vm_pMessage = new QLineEdit(this);
    place(vm_pMessage, vs_nIdMessage, {90, 80, 140, 14});
    vm_pHint = new QLabel(this);
    place(vm_pHint, 1545, {15, 102, 215, 24});
    // The limit also cuts text set by code: a longer stored name is shown as its first 64
    // characters, and OK saves just those.
    vm_pName->setMaxLength(kMaxText);
    vm_pMessage->setMaxLength(kMaxText);
}

CDlg_EventHTTPNotifyEvent::~CDlg_EventHTTPNotifyEvent() = default;

QString CDlg_EventHTTPNotifyEvent::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // Keys and default texts are read as Latin-1, so characters outside it cannot be passed
    // through these literals.
    return RuleDlgKit::Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

QString CDlg_EventHTTPNotifyEvent::m_F_s_SetPath() const
{
    // Built anew from the four members on each call; nothing is cached.
    return CEventRuleDoc::s_F_s_SetPath(vm_nOwner, vm_nOwnerKind, vm_nChannel, vm_nSet);
}

void CDlg_EventHTTPNotifyEvent::showEvent(QShowEvent *pl_pEvent)
{
    // A second fill would add buttons and alarm times again and replace what the user has typed.
    if (!vm_bFilled)
    {
        vm_bFilled = true;
        m_S_Fill();
    }
    QDialog::showEvent(pl_pEvent);
}

void CDlg_EventHTTPNotifyEvent::m_S_Fill()
{
    vm_pOk = RuleDlgKit::Button(this, vs_nIdOk, kOk, vm_pEnv, QStringLiteral("OK_16.png"), QStringLiteral("OK"),
                                QStringLiteral("OK"));
    vm_pCancel = RuleDlgKit::Button(this, vs_nIdCancel, kCancel, vm_pEnv, QStringLiteral("Cancel_16.png"),
                                    QStringLiteral("Cancel"), QStringLiteral("Cancel"));
    // Qt has already shown the older children at this point, so the new buttons would stay hidden
    // without this.
    vm_pOk->show();
    vm_pCancel->show();
    connect(vm_pOk, &QPushButton::clicked, this, [this] { m_S_OnOK(); });
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The steps are uneven after 10, so an index does not equal a number of seconds. The seconds
    // are kept as item data for findData and OK.
    for (int s : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 30, 60})
        vm_pAlarmTime->addItem(QString::number(s), s);
    vm_pGroupSetting->setTitle(m_F_s_Text("HTTPNotifySetting", "HTTP Notify Setting"));
    vm_pNameLabel->setText(m_F_s_Text("Name", "Name") + QStringLiteral(" : "));
    vm_pAlarmTimeLabel->setText(m_F_s_Text("AlarmTime", "Alarm Time") + QStringLiteral(" : "));
    vm_pGroupMessage->setTitle(m_F_s_Text("HTTPNotifyMessage", "HTTP Notify Message"));
    vm_pMessageLabel->setText(m_F_s_Text("Message", "Message") + QStringLiteral(" : "));
    vm_pHint->setText(m_F_s_Text("HTTPNotifyWarning", "Word limit : 64"));
    setWindowTitle(m_F_s_Text("HTTPNotifySetting", "HTTP Notify Setting"));

    // No entry has -1 as data, so a missing document or key leads to the default below.
    int sec = -1;
    if (vm_pEventDoc)
    {
        const CXmlObj &x = vm_pEventDoc->m_F_r_Xml();
        vm_pName->setText(x.m_F_s_GetValue(m_F_s_SetPath(), QStringLiteral("HttpNotifyEventName"), QString()));
        vm_pMessage->setText(x.m_F_s_GetValue(m_F_s_SetPath(), QStringLiteral("HttpNotifyEventMsg"), QString()));
        sec = int(x.m_F_n_GetValueInt(m_F_s_SetPath(), QStringLiteral("EventChkSec"), -1));
    }
    const int idx = vm_pAlarmTime->findData(sec);
    // A stored time that is not offered also becomes 5: for 12, findData returns -1 and the entry
    // 5 is selected, which OK then saves. The entry 5 must therefore stay in the list.
    vm_pAlarmTime->setCurrentIndex(idx >= 0 ? idx : vm_pAlarmTime->findData(5));
}

void CDlg_EventHTTPNotifyEvent::m_S_OnOK()
{
    const QString name = vm_pName->text();
    const QString msg = vm_pMessage->text();
    // Only emptiness is tested, so a single space counts as text. A missing document ends in the
    // same error box.
    if (name.isEmpty() || msg.isEmpty() || !vm_pEventDoc)
    {
        QMessageBox box(QMessageBox::Critical, m_F_s_Text("Setting", "Setting"), m_F_s_Text("Error", "Error"),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("HttpNotifyMessage"));
        box.exec();
        // The dialog stays open with the entered text, and nothing has been written yet.
        return;
    }
    // A reference, not a copy: the values below go straight into the document the caller supplied.
    CXmlObj &x = vm_pEventDoc->m_F_r_Xml();
    x.m_F_b_SetValue(m_F_s_SetPath(), QStringLiteral("HttpNotifyEventName"), name);
    x.m_F_b_SetValue(m_F_s_SetPath(), QStringLiteral("HttpNotifyEventMsg"), msg);
    // An entry is always selected after m_S_Fill, so the data is one of the offered numbers of
    // seconds.
    x.m_F_b_SetValue(m_F_s_SetPath(), QStringLiteral("EventChkSec"), LONG(vm_pAlarmTime->currentData().toInt()));
    accept();
}
