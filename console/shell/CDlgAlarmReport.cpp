/*
 * Shows the alarms currently raised on the devices in a modeless window and lets the user cancel
 * them. A timer polls the state bytes in shared memory, and m_S_Refresh drops rows whose alarm
 * fell and puts new ones on top. vm_lstRows and the list widget describe the same rows in the same
 * order, so every insertion or removal has to be made in both at the same index. Cancelling only
 * clears the state byte; the row goes with the next refresh. m_F_b_Create has to run first, as it
 * builds the widgets the other steps use.
 */
#include "console/shell/CDlgAlarmReport.h"

#include "console/shell/LogViewerKit.h"
#include "eventengine/ShmByte.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_SystemInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QTimer>

namespace AlarmReportImpl
{
    // Places are in font-dependent units that LogViewerKit::ToPixels converts. The button's right
    // edge, 274 + 70 = 344, lines up with the list's, 7 + 337.
    constexpr LogViewerKit::stDef_Place kList{7, 7, 337, 165};
    constexpr LogViewerKit::stDef_Place kButton{274, 177, 70, 14};
    // The order matters: s_F_s_CodeName computes indexes into this table.
    const char *const kNames[] = {"", "Motion_Alarm", "DI_Alarm", "HDD_Err_Alarm", "Disconnect_Alarm",
                                  "Schedule_Trigger", "PIR_Alarm", "CameraTamper", "AudioDetection", "SMART_Event",
                                  "IVS", "Face_Detection", "Object_Detection", "Cross_Line", "External_DI_Alarm",
                                  "Extended_Field", "Snapshot", "HttpNotifyEvent"};

    nsBase::stDef_DevChInfo *Ch(void *pl_p) { return static_cast<nsBase::stDef_DevChInfo *>(pl_p); }

    QString AlarmTimeText(const SYSTEMTIME &vl_st)
    {
        // A time the engine has not filled (zeros) or cannot be a date stays empty.
        if (!QDate::isValid(vl_st.wYear, vl_st.wMonth, vl_st.wDay) || vl_st.wYear == 0 || vl_st.wHour > 23 ||
            vl_st.wMinute > 59 || vl_st.wSecond > 59)
            return QString();
        return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", vl_st.wYear, vl_st.wMonth, vl_st.wDay,
                                 vl_st.wHour, vl_st.wMinute, vl_st.wSecond);
    }
}

using namespace AlarmReportImpl;

CDlgAlarmReport::CDlgAlarmReport() = default;

CDlgAlarmReport::~CDlgAlarmReport() = default;

// Codes 1 to 4 share one name, so later codes sit two places lower in the table: code 5 gives
// index 3, "HDD_Err_Alarm". The last index is 17, so vs_nEventCodes must not exceed 20 unless
// names are added. Codes outside the range give an empty text.
QString CDlgAlarmReport::s_F_s_CodeName(int vl_nCode)
{
    int name = -1;
    if (vl_nCode == 0)
        name = 1;
    else if (vl_nCode >= 1 && vl_nCode <= 4)
        name = 2;
    else if (vl_nCode >= 5 && vl_nCode < vs_nEventCodes)
        name = vl_nCode - 2;
    return name < 0 ? QString() : QString::fromLatin1(kNames[name]);
}

QString CDlgAlarmReport::s_F_s_TypeText(CEnvObj *pl_pEnv, int vl_nCode)
{
    const QString name = s_F_s_CodeName(vl_nCode);
    QString text = LogViewerKit::Text(pl_pEnv, name, name);
    // The four codes sharing a name are told apart by a suffix counted from zero: code 3 ends in
    // "_2".
    if (vl_nCode >= 1 && vl_nCode <= 4)
        text += QString::asprintf("_%d", vl_nCode - 1);
    return text;
}

// RunAlarmReport counts monitors from 1, the rectangles from 0: with three monitors, 2 selects
// index 1, while 0 or 5 falls back to the first. The window sits 10 pixels in from that monitor's
// corner, or at (10, 10) when no system block is available.
QPoint CDlgAlarmReport::s_F_pt_Place(CEnvObj *pl_pEnv)
{
    if (!pl_pEnv)
        return QPoint(10, 10);
    const int wanted = pl_pEnv->m_F_p_GetSystemXML()->m_F_n_GetValueInt(QStringLiteral("/root/Display"),
                                                                          QStringLiteral("RunAlarmReport"), 1);
    CShmSystem *shm = pl_pEnv->m_F_p_GetShmSystem(false);
    stDef_SystemInfo *sys = shm ? shm->m_F_p_GetData() : nullptr;
    if (!sys)
        return QPoint(10, 10);
    const int count = sys->nMonitorCount;
    int index = (wanted < 1 || wanted > count) ? 0 : wanted - 1;
    // A second bound, independent of the reported monitor count, keeps the index within 0 to 9.
    if (index >= 10)
        index = 0;
    return QPoint(int(sys->rcMonitor[index].left) + 10, int(sys->rcMonitor[index].top) + 10);
}

bool CDlgAlarmReport::m_F_b_Create(QWidget *pl_pOwner, CDlgAlarmReport **pl_pSlot, CEnvObj *pl_pEnv)
{
    // The address of the owner's pointer is kept because m_S_Close clears that pointer through it,
    // so it must stay valid as long as the dialog. The pointer itself is not set here.
    vm_pSlot = pl_pSlot;
    vm_pEnv = pl_pEnv;
    // The Qt::Dialog flag keeps this a window of its own despite having a parent. Changing the
    // parent hides a widget, so show() has to come later.
    setParent(pl_pOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("CDlgAlarmReport"));
    setModal(false);
    const QFont f = font();
    setFixedSize(LogViewerKit::ToPixels(f, {0, 0, 351, 198}).size());

    vm_pList = new CListCtrlEx(this);
    vm_pList->setObjectName(QString::number(vs_nIdList));
    vm_pList->setGeometry(LogViewerKit::ToPixels(f, kList));
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
    vm_pList->InsertColumn(0, QString(), 0, 21, -1, true);
    vm_pList->InsertColumn(1, QString(), 0, 160);
    vm_pList->InsertColumn(2, QString(), 0, 200);
    vm_pList->InsertColumn(3, QString(), 0, 120);
    vm_pCancelAlarm = LogViewerKit::Button(this, vs_nIdCancelAlarm, LogViewerKit::ToPixels(f, kButton), vm_pEnv,
                                           QStringLiteral("CencalAlarm"), QStringLiteral("wiping_16.png"));
    vm_pCancelAlarm->setEnabled(false);
    // This flag mirrors the button's state. Both must start out equal, because later updates touch
    // the button only when the flag changes.
    vm_bBtnEnabled = false;
    connect(vm_pCancelAlarm, &QPushButton::clicked, this, [this] { OnBnClickedCancelAlarm(); });
    connect(vm_pList, &QTreeWidget::itemSelectionChanged, this, [this] { m_S_UpdateButton(); });
    // Ticking a box need not change the selection, so ticks need their own connection to keep the
    // button current.
    connect(vm_pList, &CListCtrlEx::sig_CellCheck, this, [this](int, int) { m_S_UpdateButton(); });
    connect(vm_pList, &CListCtrlEx::sig_CheckAll, this,
            [this](CListCtrlEx *list, const CListCtrlEx::stDef_AllCheckBoxStatus *st) {
                if (list == vm_pList && st)
                    m_S_OnCheckAll(st->vm_nState);
            });
    // Needs the list and the button, so it cannot move above their creation.
    m_S_ReloadLanguage();

    vm_pTimer = new QTimer(this);
    // Single shot and restarted after each refresh: the interval runs from the end of one pass to
    // the start of the next, and passes cannot pile up when one is slow.
    vm_pTimer->setSingleShot(true);
    connect(vm_pTimer, &QTimer::timeout, this, [this] {
        m_S_Refresh();
        vm_pTimer->start(vs_nTimerMs);
    });
    vm_pTimer->start(vs_nTimerMs);

    move(s_F_pt_Place(vm_pEnv));
    show();
    return true;
}

void CDlgAlarmReport::m_S_ReloadLanguage()
{
    vm_pList->m_S_SetColumnText(1, LogViewerKit::Text(vm_pEnv, QStringLiteral("AlarmTime"), QStringLiteral("AlarmTime")));
    vm_pList->m_S_SetColumnText(2, LogViewerKit::Text(vm_pEnv, QStringLiteral("EventType"), QStringLiteral("EventType")));
    vm_pList->m_S_SetColumnText(3, LogViewerKit::Text(vm_pEnv, QStringLiteral("Remark"), QStringLiteral("Remark")));
    const QString btn = LogViewerKit::Text(vm_pEnv, QStringLiteral("CencalAlarm"), QStringLiteral("Cencal Alarm"));
    vm_pCancelAlarm->setText(btn);
    vm_pCancelAlarm->setToolTip(btn);
    setWindowTitle(LogViewerKit::Text(vm_pEnv, QStringLiteral("AlarmEventReport"), QStringLiteral("Alarm Event Report")));
}

// Finds the data of a device's enabled channel, or null if the device number is out of range or
// its block is unavailable. The pointer is looked up anew for each use and not kept in the rows,
// so a row whose device has gone simply yields null and is removed by the next refresh.
void *CDlgAlarmReport::m_F_p_ChInfo(int vl_nDev) const
{
    if (!vm_pEnv || vl_nDev < 0 || vl_nDev >= vs_nDevices)
        return nullptr;
    CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false);
    nsBase::stDef_DeviceInfo *info = dev ? dev->m_F_p_GetData() : nullptr;
    if (!info)
        return nullptr;
    // A channel outside the block's 64 channel parts is skipped like a device without one.
    return info->m_F_p_GetChInfo(int32_t(info->nEnabledCh));
}

uint8_t *CDlgAlarmReport::m_F_p_StateByte(const stDef_Row &vl_row) const
{
    nsBase::stDef_DevChInfo *ch = Ch(m_F_p_ChInfo(vl_row.nDev));
    // The code is not checked here; it relies on rows being created by m_S_Refresh, whose loop
    // stays below vs_nEventCodes.
    return ch ? &ch->byAlarmState[vl_row.nCode] : nullptr;
}

uint8_t *CDlgAlarmReport::m_F_p_HoldByte(const stDef_Row &vl_row) const
{
    nsBase::stDef_DevChInfo *ch = Ch(m_F_p_ChInfo(vl_row.nDev));
    // There is one flag per channel, not per alarm code, so while it is set none of that channel's
    // alarms can be cancelled.
    return ch ? &ch->bySchFlag : nullptr;
}

int CDlgAlarmReport::m_F_n_RowCount() const
{
    return vm_pList ? vm_pList->GetItemCount() : 0;
}

bool CDlgAlarmReport::m_F_b_RowAlarm(int vl_nRow, int &vl_nDev, int &vl_nCode) const
{
    // When the row does not exist, both output arguments keep their old values.
    if (vl_nRow < 0 || vl_nRow >= int(vm_lstRows.size()))
        return false;
    vl_nDev = vm_lstRows[size_t(vl_nRow)].nDev;
    vl_nCode = vm_lstRows[size_t(vl_nRow)].nCode;
    return true;
}

bool CDlgAlarmReport::m_F_b_AnyChecked() const
{
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        if (vm_pList->GetCheck(i, 0))
            return true;
    return false;
}

int CDlgAlarmReport::m_F_n_Selected() const
{
    const QList<QTreeWidgetItem *> sel = vm_pList->selectedItems();
    return sel.isEmpty() ? -1 : vm_pList->indexOfTopLevelItem(sel.front());
}

void CDlgAlarmReport::m_S_UpdateButton()
{
    const bool enable = m_F_n_Selected() >= 0 || m_F_b_AnyChecked();
    if (enable != vm_bBtnEnabled)
    {
        vm_bBtnEnabled = enable;
        vm_pCancelAlarm->setEnabled(enable);
    }
}

void CDlgAlarmReport::m_S_OnCheckAll(int vl_nState)
{
    // Goes by the state passed with the signal instead of reading each row's tick. An empty list
    // offers nothing to cancel, even when everything counts as ticked.
    const bool enable = (vl_nState == 1 && vm_pList->GetItemCount() > 0) || m_F_n_Selected() >= 0;
    if (enable != vm_bBtnEnabled)
    {
        vm_bBtnEnabled = enable;
        vm_pCancelAlarm->setEnabled(enable);
    }
}

void CDlgAlarmReport::m_S_Refresh()
{
    // 1. Rows whose alarm fell go.
    for (int i = 0; i < int(vm_lstRows.size());)
    {
        const uint8_t *state = m_F_p_StateByte(vm_lstRows[size_t(i)]);
        if (!state || ShmByte::Load(*state) != 1)
        {
            // Both lists lose the same index and i stays put, because the next row has moved into
            // its place: after removing row 1 of three, the former row 2 is examined as row 1.
            vm_lstRows.erase(vm_lstRows.begin() + i);
            vm_pList->DeleteItem(i);
        }
        else
            ++i;
    }
    // 2. New alarms at the top.
    for (int dev = 0; dev < vs_nDevices; ++dev)
    {
        nsBase::stDef_DevChInfo *ch = Ch(m_F_p_ChInfo(dev));
        if (!ch)
            continue;
        for (int code = 0; code < vs_nEventCodes; ++code)
        {
            if (ShmByte::Load(ch->byAlarmState[code]) == 0)
                continue;
            bool known = false;
            // A device and code pair gets at most one row, however many passes its alarm lasts.
            for (const stDef_Row &row : vm_lstRows)
                known = known || (row.nDev == dev && row.nCode == code);
            if (known)
                continue;
            const SYSTEMTIME when = ch->stAlarmTime[code];
            // Each new row goes to index 0, so within one pass the alarm found last ends up on
            // top: with Cam001 and Cam004 both new, Cam004 stands above.
            vm_lstRows.insert(vm_lstRows.begin(), stDef_Row{dev, code});
            vm_pList->InsertItem(0, QString());
            vm_pList->SetItemText(0, 0, false, QString());
            vm_pList->SetItemText(0, 1, AlarmTimeText(when));
            vm_pList->SetItemText(0, 2, s_F_s_TypeText(vm_pEnv, code));
            // Devices count from 0 but are shown from 1: device 0 is "Cam001".
            vm_pList->SetItemText(0, 3, QString::asprintf("Cam%03d", dev + 1));
        }
    }
    // 3. The first alarm after an empty spell is selected.
    if (vm_pList->GetItemCount() == 0)
        vm_bSelectFirst = true;
    else if (vm_bSelectFirst)
    {
        // The flag is raised while the list is empty and cleared here, so the selection is made
        // once and later passes do not override the user's choice.
        vm_pList->setCurrentItem(vm_pList->topLevelItem(0));
        vm_pList->topLevelItem(0)->setSelected(true);
        vm_bSelectFirst = false;
    }
    // 4. The button follows the selection and the ticks.
    m_S_UpdateButton();
}

void CDlgAlarmReport::OnBnClickedCancelAlarm()
{
    std::vector<int> rows;
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        if (vm_pList->GetCheck(i, 0))
            rows.push_back(i);
    // Ticks take precedence: with rows 0 and 2 ticked and row 1 selected, only 0 and 2 are
    // cancelled. The selection counts only when nothing is ticked.
    if (rows.empty() && m_F_n_Selected() >= 0)
        rows.push_back(m_F_n_Selected());
    for (int i : rows)
    {
        // The index comes from the widget, so it is checked before it is used on vm_lstRows.
        if (i >= int(vm_lstRows.size()))
            continue;
        uint8_t *state = m_F_p_StateByte(vm_lstRows[size_t(i)]);
        uint8_t *hold = m_F_p_HoldByte(vm_lstRows[size_t(i)]);
        // A schedule-held alarm lasts as long as its schedule.
        if (state && hold && ShmByte::Load(*hold) == 0)
            ShmByte::Store(*state, 0);
    }
}

void CDlgAlarmReport::m_S_ReleaseRows()
{
    vm_lstRows.clear();
    if (vm_pList)
        vm_pList->DeleteAllItems();
}

void CDlgAlarmReport::m_S_ResetForDeviceReload()
{
    if (vm_pTimer)
        vm_pTimer->stop();
    // The rows are dropped because their device numbers may not fit the reloaded devices. Alarms
    // still raised come back with the next refresh, one full interval after the restart below.
    m_S_ReleaseRows();
    m_S_ReloadLanguage();
    if (vm_pTimer)
        vm_pTimer->start(vs_nTimerMs);
}

void CDlgAlarmReport::m_S_Close(CDlgAlarmReport **pl_pSlot)
{
    if (vm_pTimer)
        vm_pTimer->stop();
    m_S_ReleaseRows();
    // Cleared only if it still points to this dialog, so a newer dialog stored there is not lost.
    if (pl_pSlot && *pl_pSlot == this)
        *pl_pSlot = nullptr;
    hide();
    // Deletion waits for the event loop, so a caller still running inside this object, such as
    // reject(), can return first.
    deleteLater();
}

// Qt routes both the Escape key and the window's close button here, so either way the timer is
// stopped, the owner's pointer cleared and the dialog deleted.
void CDlgAlarmReport::reject()
{
    QDialog::reject();
    m_S_Close(vm_pSlot);
}
