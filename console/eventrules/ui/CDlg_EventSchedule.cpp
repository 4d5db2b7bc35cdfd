/*
 * Adds or edits one time period of an event set, with its weekdays, alarm condition and alarm
 * length. The constructor places the controls; the first showEvent runs m_S_Fill, which reads the
 * set's Type and fills the lower three boxes to suit it. m_S_OnOK gathers the controls into a
 * stDef_Schedule and leaves the checks on time order and overlap to m_F_n_SaveSchedule, turning
 * its result into a warning or an accept. A negative vm_nSch stands for a new schedule throughout.
 */
#include "console/eventrules/ui/CDlg_EventSchedule.h"

#include "console/eventrules/CEventRuleDoc.h"
#include "console/eventrules/CEventRuleFunc.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "gui/core/CDlgUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>

namespace ScheduleDlgImpl
{
    using RuleDlgKit::stDef_Place;
    // Frames only: the controls inside are children of the dialog, not of the groups, so their
    // places count from the dialog's corner too. Moving a frame does not move its contents.
    constexpr stDef_Place kGroupDays{7, 7, 250, 50};
    constexpr stDef_Place kGroupPeriod{7, 62, 250, 40};
    constexpr stDef_Place kGroupAlarm{7, 107, 250, 70};
    constexpr stDef_Place kOk{152, 182, 50, 14};
    constexpr stDef_Place kCancel{207, 182, 50, 14};

    // The data is the value that gets stored; the text may be translated and is for display.
    void AddEntry(QComboBox *pl_pBox, const QString &vl_sText, int vl_nData) { pl_pBox->addItem(vl_sText, vl_nData); }
    // Selects the entry whose data is the value; none when no entry has it.
    void SelectData(QComboBox *pl_pBox, int vl_nValue) { pl_pBox->setCurrentIndex(pl_pBox->findData(vl_nValue)); }
    // The data of the selected entry; -1 with none.
    int Data(const QComboBox *pl_pBox)
    {
        return pl_pBox->currentIndex() < 0 ? -1 : pl_pBox->currentData().toInt();
    }
}

using namespace ScheduleDlgImpl;

CDlg_EventSchedule::CDlg_EventSchedule(QWidget *pl_pParent) : QDialog(pl_pParent)
{
    setObjectName(QStringLiteral("CDlg_EventSchedule"));
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, 264), CDlgUnit::s_F_n_ToPixelY(f, 203));
    auto place = [&](QWidget *w, int id, const stDef_Place &p) {
        w->setObjectName(QString::number(id));
        w->setGeometry(RuleDlgKit::ToPixels(f, p));
    };
    // The frames are made before the controls they surround. Qt stacks later siblings on top, so
    // the controls stay visible and clickable.
    vm_pGroupDays = new QGroupBox(this);
    place(vm_pGroupDays, 1332, kGroupDays);
    vm_pGroupPeriod = new QGroupBox(this);
    place(vm_pGroupPeriod, 1334, kGroupPeriod);
    vm_pGroupAlarm = new QGroupBox(this);
    place(vm_pGroupAlarm, 1341, kGroupAlarm);
    for (int d = 0; d < 7; ++d)
    {
        vm_pDays[d] = new QCheckBox(this);
        // Four days to a row: day 5 lands in column 1 of row 1, at x = 15 + 60 = 75 and y = 19 +
        // 16 = 35.
        place(vm_pDays[d], vs_nIdDays[d], {15 + (d % 4) * 60, 19 + (d / 4) * 16, 58, 12});
    }
    vm_pStartLabel = new QLabel(this);
    place(vm_pStartLabel, 1336, {15, 78, 45, 12});
    vm_pStart = new QTimeEdit(this);
    place(vm_pStart, vs_nIdStart, {62, 76, 60, 14});
    vm_pEndLabel = new QLabel(this);
    place(vm_pEndLabel, 1339, {135, 78, 45, 12});
    vm_pEnd = new QTimeEdit(this);
    place(vm_pEnd, vs_nIdEnd, {182, 76, 60, 14});
    // Hours and minutes only, as a schedule is kept in whole minutes.
    for (QTimeEdit *t : {vm_pStart, vm_pEnd})
        t->setDisplayFormat(QStringLiteral("HH:mm"));
    vm_pConditionLabel = new QLabel(this);
    place(vm_pConditionLabel, 1349, {15, 122, 100, 12});
    vm_pCondition = new QComboBox(this);
    place(vm_pCondition, vs_nIdCondition, {120, 120, 125, 14});
    vm_pAlarmDataLabel = new QLabel(this);
    place(vm_pAlarmDataLabel, 1351, {15, 140, 100, 12});
    vm_pAlarmData = new QComboBox(this);
    place(vm_pAlarmData, vs_nIdAlarmData, {120, 138, 125, 14});
    vm_pAlarmSecondsLabel = new QLabel(this);
    place(vm_pAlarmSecondsLabel, 1353, {15, 158, 100, 12});
    vm_pAlarmSeconds = new QComboBox(this);
    place(vm_pAlarmSeconds, vs_nIdAlarmSeconds, {120, 156, 125, 14});
}

CDlg_EventSchedule::~CDlg_EventSchedule() = default;

QString CDlg_EventSchedule::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return RuleDlgKit::Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

void CDlg_EventSchedule::showEvent(QShowEvent *pl_pEvent)
{
    // The fill adds entries to the boxes, so a second run would double them.
    if (!vm_bFilled)
    {
        vm_bFilled = true;
        m_S_Fill();
    }
    QDialog::showEvent(pl_pEvent);
}

void CDlg_EventSchedule::m_S_Fill()
{
    vm_pOk = RuleDlgKit::Button(this, vs_nIdOk, kOk, vm_pEnv, QStringLiteral("OK_16.png"), QStringLiteral("OK"),
                                QStringLiteral("OK"));
    vm_pCancel = RuleDlgKit::Button(this, vs_nIdCancel, kCancel, vm_pEnv, QStringLiteral("Cancel_16.png"),
                                    QStringLiteral("Cancel"), QStringLiteral("Cancel"));
    // Children made during the show event are not shown by Qt on their own.
    vm_pOk->show();
    vm_pCancel->show();
    connect(vm_pOk, &QPushButton::clicked, this, [this] { m_S_OnOK(); });
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    setWindowTitle(vm_nSch < 0 ? m_F_s_Text("AddEventSchedule", "Add Event Schedule")
                               : m_F_s_Text("EditEventSchedule", "Edit Event Schedule"));
    vm_pGroupDays->setTitle(m_F_s_Text("WeekDays", "WeekDays"));
    vm_pGroupPeriod->setTitle(m_F_s_Text("TimePeriod", "TimePeriod"));
    vm_pGroupAlarm->setTitle(m_F_s_Text("Alarm_Setting", "Alarm Setting"));
    // The index is the day's position in the Weekday string as well, so Sunday must stay first.
    static const char *const kDays[7][2] = {{"Week0", "Sunday"},   {"Week1", "Monday"}, {"Week2", "Tuesday"},
                                            {"Week3", "Wednesday"}, {"Week4", "Thursday"}, {"Week5", "Friday"},
                                            {"Week6", "Saturday"}};
    for (int d = 0; d < 7; ++d)
        vm_pDays[d]->setText(m_F_s_Text(kDays[d][0], kDays[d][1]));
    vm_pStartLabel->setText(m_F_s_Text("StartTime", "StartTime"));
    vm_pEndLabel->setText(m_F_s_Text("EndTime", "EndTime"));
    vm_pConditionLabel->setText(m_F_s_Text("AlarmCondition", "Alarm Condition"));
    vm_pAlarmSecondsLabel->setText(m_F_s_Text("Alarm_Seconds", "Alarm Seconds"));

    // Without a document the dialog still opens, filled with defaults, but OK does nothing.
    const CXmlObj *doc = vm_pEventDoc ? &vm_pEventDoc->m_F_r_Xml() : nullptr;
    const QString set = CEventRuleDoc::s_F_s_SetPath(vm_nOwner, vm_nOwnerKind, vm_nChannel, vm_nSet);
    // The empty path marks a new schedule, and the reads below test for it.
    const QString sch = vm_nSch < 0 ? QString()
                                    : CEventRuleDoc::s_F_s_SchPath(vm_nOwner, vm_nOwnerKind, vm_nChannel, vm_nSet, vm_nSch);
    // Type belongs to the set, not to the schedule, so a new schedule gets the right boxes too.
    // Without a document it is -1 and takes the general branch.
    const int code = doc ? int(doc->m_F_n_GetValueInt(set, QStringLiteral("Type"), -1)) : -1;
    // A new schedule has nothing stored: every default applies.
    auto value = [&](const char *key, int def) {
        return doc && !sch.isEmpty() ? int(doc->m_F_n_GetValueInt(sch, QString::fromLatin1(key), def)) : def;
    };
    const QString week = doc && !sch.isEmpty()
                             ? doc->m_F_s_GetValue(sch, QStringLiteral("Weekday"), QStringLiteral("1111111"))
                             : QStringLiteral("1111111");
    // A string shorter than seven leaves the remaining days off: "11111" ticks Sunday to Thursday.
    // Any character other than 1 counts as off.
    for (int d = 0; d < 7; ++d)
        vm_pDays[d]->setChecked(d < week.size() && week[d] == u'1');
    const int start = CEventRuleFunc::s_F_n_ShownStart(value("StartTm", 0));
    const int end = CEventRuleFunc::s_F_n_ShownEnd(value("EndTm", 0));
    const QDate today = QDate::currentDate();
    // Splits minutes since midnight: 510 gives 8 and 30, so 08:30. QTime accepts hours 0 to 23, so
    // the shown value must stay below 1440.
    vm_pStart->setDateTime(QDateTime(today, QTime(start / 60, start % 60)));
    vm_pEnd->setDateTime(QDateTime(today, QTime(end / 60, end % 60)));

    // Index and value run opposite ways here: index 0 holds 1, index 1 holds 0. The code below
    // selects by index, so this order matters.
    AddEntry(vm_pCondition, m_F_s_Text("DIO_True", "True"), 1);
    AddEntry(vm_pCondition, m_F_s_Text("DIO_False", "False"), 0);
    // For this type vm_pAlarmData offers trigger intervals in seconds; for type 0 the same box
    // offers motion windows.
    if (code == 7)
    {
        // A schedule trigger always raises its alarm.
        vm_pCondition->setCurrentIndex(0);
        vm_pCondition->setEnabled(false);
        vm_pConditionLabel->setEnabled(false);
        vm_pAlarmDataLabel->setText(m_F_s_Text("TriggerIntervalSeconds", "Trigger Interval Seconds"));
        for (int s : {60, 300, 600, 900, 1800, 3600})
            AddEntry(vm_pAlarmData, QString::number(s), s);
        SelectData(vm_pAlarmData, value("IntervalSec", 60));
        // The value 255 is offered for this type alone, in the place where other types get Manual
        // or 3.
        AddEntry(vm_pAlarmSeconds, m_F_s_Text("AlwaysAlarm", "Always Alarm"), 255);
    }
    else
    {
        // Any stored value of 1 or more selects True; 0 or less selects False.
        vm_pCondition->setCurrentIndex(value("Alarm", 1) >= 1 ? 0 : 1);
        vm_pAlarmDataLabel->setText(m_F_s_Text("MotionID", "Motion ID"));
        if (code == 0)
        {
            AddEntry(vm_pAlarmData, m_F_s_Text("Default", "Default"), -1);
            // Shown from 1, stored from 0: choosing "2" saves 1. Default is stored as -1, which is
            // also what a missing key reads as.
            for (int w = 0; w < 3; ++w)
                AddEntry(vm_pAlarmData, QString::number(w + 1), w);
            SelectData(vm_pAlarmData, value("MotionWnd", -1));
        }
        else
        {
            // The box stays empty for the other types, so Data() yields -1 for it when OK is
            // pressed.
            vm_pAlarmData->setEnabled(false);
            vm_pAlarmDataLabel->setEnabled(false);
        }
        // Type 19 starts at 3 seconds and has no Manual entry, so 0 cannot be chosen for it.
        if (code == 19)
            AddEntry(vm_pAlarmSeconds, QStringLiteral("3"), 3);
        else
            AddEntry(vm_pAlarmSeconds, m_F_s_Text("Manual", "Manual"), 0);
    }
    // Shared by all types. The default 5 used below must stay among these entries, or a new
    // schedule would open with nothing selected.
    for (int s : {5, 10, 30})
        AddEntry(vm_pAlarmSeconds, QString::number(s), s);
    SelectData(vm_pAlarmSeconds, value("ActionSec", 5));
}

void CDlg_EventSchedule::m_S_Warn(const QString &vl_sText)
{
    // Lives on the stack, as exec() returns only once the user has closed the box.
    QMessageBox box(QMessageBox::Warning, m_F_s_Text("Warning", "Warning"), vl_sText, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ScheduleMessage"));
    box.exec();
}

void CDlg_EventSchedule::m_S_OnOK()
{
    if (!vm_pEventDoc)
        return;
    CEventRuleDoc::stDef_Schedule s;
    // Minutes since midnight, the reverse of the split in m_S_Fill: 23:59 becomes 1439, the
    // largest value possible.
    s.nStart = vm_pStart->time().hour() * 60 + vm_pStart->time().minute();
    s.nEnd = vm_pEnd->time().hour() * 60 + vm_pEnd->time().minute();
    // The loop below appends, so any text already in the field would push the seven digits out of
    // place.
    s.sWeekday.clear();
    // Writes one digit per day with Sunday first: Monday to Friday gives 0111110.
    for (QCheckBox *d : vm_pDays)
        s.sWeekday += d->isChecked() ? u'1' : u'0';
    s.nAlarm = Data(vm_pCondition);
    // One box feeds both this field and the next, since its meaning depends on the set's type: a
    // motion window for type 0, an interval for type 7.
    s.nMotionWnd = Data(vm_pAlarmData);
    s.nIntervalSec = Data(vm_pAlarmData);
    s.nActionSec = Data(vm_pAlarmSeconds);
    const QString set = CEventRuleDoc::s_F_s_SetPath(vm_nOwner, vm_nOwnerKind, vm_nChannel, vm_nSet);
    // Passes vm_nSch as it is, negative for a new schedule. A result that is not an error is the
    // schedule's index.
    const int r = vm_pEventDoc->m_F_n_SaveSchedule(set, vm_nSch, s);
    // The two results with a message of their own are tested first; another negative result below
    // ends without one. In each case the dialog stays open with its entries kept.
    if (r == CEventRuleDoc::vs_nEndNotAfterStart)
    {
        m_S_Warn(m_F_s_Text("EndTimeMustBeGreaterThanTheStartTime", "End Time Must Be Greater Than The Start Time!"));
        return;
    }
    if (r == CEventRuleDoc::vs_nOverlap)
    {
        m_S_Warn(m_F_s_Text("TimePeriodsSettingConflictPleaseCheckSetting",
                            "Time Periods Setting Conflict! Please Check Setting!"));
        return;
    }
    if (r < 0)
        return;
    // After adding, vm_nSch changes from negative to the new index, so the member now names the
    // stored schedule.
    vm_nSch = r;
    accept();
}
