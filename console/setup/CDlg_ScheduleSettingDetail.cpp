/*
 * Edits one recording block in a modal dialog: its time range, pre- and post-alarm seconds, forced
 * event recording, record type and digital input. The constructor copies the caller's block into
 * vm_st and fills the controls from it. The type selection decides whether the input list can be
 * used. OnOK checks the range and writes the controls back into vm_st before accepting, so a
 * cancelled dialog leaves vm_st as it was given.
 */
#include "console/setup/CDlg_ScheduleSettingDetail.h"

#include "global/env/CEnvObj.h"
#include "gui/core/CDlgUnit.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Indexed by record type code, so the order must match the codes stored in blocks. Code 0 has no
// entry in the type list. Each name serves both as the text key and as the fallback text.
const char *const kTypeNames[5] = {"", "RTC", "MotionDetection", "DIDetection", "EventDetection"};

CDateTimeCtrlMouseWheel *MakePicker(QWidget *pl_pParent, const QString &vl_sFormat, const QDateTime &vl_dt)
{
    auto *p = new CDateTimeCtrlMouseWheel(pl_pParent);
    p->setDisplayFormat(vl_sFormat);
    p->setDateTime(vl_dt);
    return p;
}
}

// The input count is clamped first, so a negative count acts like 0: no inputs are listed and type
// 3 is not offered.
CDlg_ScheduleSettingDetail::CDlg_ScheduleSettingDetail(CEnvObj *pl_pEnv, int vl_nDICount,
                                                       const CScheduleDoc::stDef_SchInfo &vl_st, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv), vm_nDICount(std::clamp(vl_nDICount, 0, vs_nMaxDI)), vm_st(vl_st)
{
    setWindowTitle(m_F_s_Text(QStringLiteral("ScheduleSetting"), QStringLiteral("Schedule Setting")));
    // The date only completes the QDateTime the pickers need; OnOK reads back nothing but the time
    // part.
    const QDate today = QDate::currentDate();
    // Turns a minute of the day into a clock time after limiting it to the valid range: 605 gives
    // 605 / 60 = 10 and 605 % 60 = 5, shown as 10:05.
    const auto minuteTime = [&today](int vl_nMinute) {
        const int m = std::clamp(vl_nMinute, 0, CScheduleDoc::vs_nLastMinute);
        return QDateTime(today, QTime(m / 60, m % 60));
    };
    // Alarm times are held in the seconds field alone, so a block value above 59 is shown, and
    // stored at OK, as 59.
    const auto secondTime = [&today](int vl_nSec) { return QDateTime(today, QTime(0, 0, std::clamp(vl_nSec, 0, 59))); };
    vm_pStart = MakePicker(this, QStringLiteral("HH:mm"), minuteTime(vl_st.nStartMinute));
    vm_pEnd = MakePicker(this, QStringLiteral("HH:mm"), minuteTime(vl_st.nEndMinute));
    vm_pPre = MakePicker(this, QStringLiteral("ss"), secondTime(vl_st.nPreAlarm));
    vm_pPost = MakePicker(this, QStringLiteral("ss"), secondTime(vl_st.nPostAlarm));
    for (QWidget *w : {static_cast<QWidget *>(vm_pStart), static_cast<QWidget *>(vm_pEnd),
                       static_cast<QWidget *>(vm_pPre), static_cast<QWidget *>(vm_pPost)})
        w->installEventFilter(this);
    vm_pForce = new QCheckBox(m_F_s_Text(QStringLiteral("EventForceRecord"), QStringLiteral("Event Force Record")), this);
    vm_pForce->setChecked(vl_st.nEventForce != 0);

    vm_pType = new QComboBox(this);
    for (int code = 1; code <= 4; ++code)
    {
        // Detection by input makes no sense without inputs. The item data holds the code, so
        // skipping an entry does not shift the codes of those after it.
        if (code == 3 && vm_nDICount == 0)
            continue;
        const QString name = QString::fromLatin1(kTypeNames[code]);
        vm_pType->addItem(m_F_s_Text(name, name), code);
    }
    // findData returns -1 for a type that is not listed, which clears the selection; OnOK relies
    // on that to leave the block's type alone.
    vm_pType->setCurrentIndex(vm_pType->findData(vl_st.nRecordType));
    vm_pDI = new QComboBox(this);
    const QString sFalse = m_F_s_Text(QStringLiteral("DIO_False"), QStringLiteral("False"));
    const QString sTrue = m_F_s_Text(QStringLiteral("DIO_True"), QStringLiteral("True"));
    for (int j = 0; j < vm_nDICount; ++j)
    {
        // Each input gives two entries whose data packs input and mode as input * 10 + mode: input
        // 2 is 20 for False and 21 for True. OnOK unpacks it the same way, so the mode must stay a
        // single digit.
        vm_pDI->addItem(QString::asprintf("DI %d %s", j, qUtf8Printable(sFalse)), j * 10);
        vm_pDI->addItem(QString::asprintf("DI %d %s", j, qUtf8Printable(sTrue)), j * 10 + 1);
    }
    vm_pDI->setCurrentIndex(vm_pDI->findData(vl_st.nDIID * 10 + vl_st.nDIMode));
    connect(vm_pType, &QComboBox::currentIndexChanged, this, [this] { m_S_OnTypeChanged(); });
    // The signal was connected after the initial selection, so the input list's enabled state has
    // to be set once by hand.
    m_S_OnTypeChanged();

    auto *time = new QGroupBox(m_F_s_Text(QStringLiteral("Time"), QStringLiteral("Time")), this);
    auto *tl = new QGridLayout(time);
    tl->addWidget(new QLabel(m_F_s_Text(QStringLiteral("StartTime"), QStringLiteral("Start Time")), time), 0, 0);
    tl->addWidget(vm_pStart, 0, 1);
    tl->addWidget(new QLabel(m_F_s_Text(QStringLiteral("EndTime"), QStringLiteral("End Time")), time), 1, 0);
    tl->addWidget(vm_pEnd, 1, 1);
    tl->addWidget(new QLabel(m_F_s_Text(QStringLiteral("PreAlarm"), QStringLiteral("PreAlarm")), time), 2, 0);
    tl->addWidget(vm_pPre, 2, 1);
    tl->addWidget(new QLabel(m_F_s_Text(QStringLiteral("PostAlarm"), QStringLiteral("PostAlarm")), time), 3, 0);
    tl->addWidget(vm_pPost, 3, 1);
    tl->addWidget(vm_pForce, 4, 0, 1, 2);
    auto *type = new QGroupBox(m_F_s_Text(QStringLiteral("RecordType"), QStringLiteral("RecordType")), this);
    (new QVBoxLayout(type))->addWidget(vm_pType);
    auto *di = new QGroupBox(m_F_s_Text(QStringLiteral("DI"), QStringLiteral("DI")), this);
    (new QVBoxLayout(di))->addWidget(vm_pDI);
    auto *buttons = new QDialogButtonBox(this);
    vm_pBtnOK = buttons->addButton(m_F_s_Text(QStringLiteral("OK"), QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    QPushButton *cancel =
        buttons->addButton(m_F_s_Text(QStringLiteral("Cancel"), QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    connect(vm_pBtnOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(time);
    lay->addWidget(type);
    lay->addWidget(di);
    lay->addWidget(buttons);
    // Wide enough for the whole caption.
    setMinimumWidth(std::max(lay->minimumSize().width(), CDlgUnit::s_F_n_CaptionWidth(font(), windowTitle())));
}

CDlg_ScheduleSettingDetail::~CDlg_ScheduleSettingDetail() = default;

// The default is returned unchanged when there is no environment object to load texts from.
QString CDlg_ScheduleSettingDetail::m_F_s_Text(const QString &vl_sKey, const QString &vl_sDefault) const
{
    QString s = vl_sDefault;
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(vl_sKey, s, vl_sDefault);
    return s;
}

// Installed on the four time pickers only; the combo boxes still react to the wheel.
bool CDlg_ScheduleSettingDetail::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    // The pickers of this dialog ignore the wheel: scrolling over the dialog changes nothing.
    if (pl_pEvent->type() == QEvent::Wheel)
        return true;
    return QDialog::eventFilter(pl_pObj, pl_pEvent);
}

void CDlg_ScheduleSettingDetail::m_S_OnTypeChanged()
{
    // With no type selected, currentData() is invalid and converts to 0, so the list is disabled
    // then too.
    vm_pDI->setEnabled(vm_pType->currentData().toInt() == 3 && vm_pDI->count() > 0);
}

void CDlg_ScheduleSettingDetail::OnOK()
{
    const QTime s = vm_pStart->time();
    const QTime e = vm_pEnd->time();
    int start = s.hour() * 60 + s.minute();
    int end = e.hour() * 60 + e.minute();
    // Times entered in reverse are exchanged: 18:00 to 09:00 is stored as 540 to 1080. A block
    // therefore never runs across midnight.
    if (end < start)
        std::swap(start, end);
    // An empty range would record nothing the dialog could show again: the user picks another.
    if (end == start)
    {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        m_F_s_Text(QStringLiteral("ScheduleTimeSame"),
                                   QStringLiteral("The start time and the end time are the same.")),
                        QMessageBox::Ok, this);
        box.exec();
        vm_pEnd->setFocus();
        // Returns before vm_st is touched, and the dialog stays open with the end time focused.
        return;
    }
    vm_st.nStartMinute = start;
    vm_st.nEndMinute = end;
    vm_st.nPreAlarm = vm_pPre->time().second();
    vm_st.nPostAlarm = vm_pPost->time().second();
    vm_st.nEventForce = vm_pForce->isChecked() ? 1 : 0;
    // A type or input that is no longer offered (no selection) keeps the block's values.
    if (vm_pType->currentIndex() >= 0)
        vm_st.nRecordType = vm_pType->currentData().toInt();
    // Tests the type just stored, not the combo box, so a kept type 3 counts as well. For other
    // types the block keeps its earlier input and mode.
    if (vm_st.nRecordType == 3 && vm_pDI->currentIndex() >= 0)
    {
        const int data = vm_pDI->currentData().toInt();
        vm_st.nDIID = data / 10;
        vm_st.nDIMode = data % 10;
    }
    accept();
}
