/*
 * Edits the recording schedule of the configured cameras, per weekday and per special date, beside
 * a small live preview. The blocks being edited live in vm_lists; selecting another tree item
 * writes them to the in-memory document and loads those of the new item, and OnOK alone writes the
 * document to disk. The weekly tab uses all seven lists, while the special day tab keeps its
 * single day in list 0, so vm_nMode decides how the shared state is read. Each edit changes a list
 * first and then rebuilds the bars and the block list from it, in that order. The preview follows
 * the selected camera and is redrawn by a timer.
 */
#include "console/setup/CDlg_ScheduleSetting.h"

#include "console/setup/CDlg_ScheduleSettingDetail.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DevChIndex.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_SystemInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/render/CDrawSurface.h"
#include "gui/render/CRender.h"
#include "gui/schedule/CSchTimeListCtrl.h"
#include "gui/schedule/CSchTimeStateBar.h"
#include "gui/schedule/CSchTimeStateWnd.h"

#include <QCursor>
#include <QDate>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The index is the record type of a block. Each name serves both as the text key and as the
// default text.
const char *const kTypeNames[5] = {"", "RTC", "MotionDetection", "DIDetection", "EventDetection"};
// Index 0 is Sunday, so Monday to Friday are 1 to 5 and the weekend is 6 and 0. The paste commands
// depend on this order.
const char *const kWeekDefaults[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// Holds an item's number: a camera, a camera with a day packed in, a date, or the row's day in the
// time list.
constexpr int kRoleData = Qt::UserRole;

// Preview only with a readable right text whose character for the camera is present and
// not '0'.
bool CDlg_ScheduleSetting_Allowed(const QString &vl_sRight, bool vl_bFailed, int vl_nCamera)
{
    // A text too short for the camera denies it. With "101" cameras 0 and 2 are allowed, camera 1
    // is refused by its '0', and camera 3 has no character and is refused too.
    if (vl_bFailed || vl_nCamera < 0 || vl_sRight.size() <= vl_nCamera)
        return false;
    return vl_sRight.at(vl_nCamera) != u'0';
}

// Gives today in the same number form that is used for the special dates, so the two can be handed
// to the document code together.
int TodayNumber()
{
    const QDate d = QDate::currentDate();
    return CScheduleDoc::s_F_n_DateNumber(d.year(), d.month(), d.day());
}

// Stops at the first zero or after vl_nMax characters, so a field filled to its end without a
// terminator is not read past its size.
QString UserText(const char16_t *pl_sz, int vl_nMax)
{
    int n = 0;
    while (n < vl_nMax && pl_sz[n] != 0)
        ++n;
    return QString::fromUtf16(pl_sz, n);
}
}

std::function<void(QWidget *, const QString &, const QString &)> CDlg_ScheduleSetting::vs_fnWarning =
    [](QWidget *pl_p, const QString &vl_sCaption, const QString &vl_sText) {
        QMessageBox::warning(pl_p, vl_sCaption, vl_sText);
    };
// True only when the detail dialog was accepted; m_F_b_RunDetail takes over the edited block on
// that answer alone.
std::function<bool(CDlg_ScheduleSettingDetail &)> CDlg_ScheduleSetting::vs_fnRunDetail =
    [](CDlg_ScheduleSettingDetail &vl_dlg) { return vl_dlg.exec() == QDialog::Accepted; };
std::function<int()> CDlg_ScheduleSetting::vs_fnToday = TodayNumber;

// Builds the dialog in an order that matters. The document and the camera list come first because
// the trees are filled from them, and the signals are connected before the first tab is shown,
// because that step selects an item and relies on the selection handler to load its blocks.
CDlg_ScheduleSetting::CDlg_ScheduleSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
{
    if (vm_pEnv)
    {
        vm_doc.m_F_b_Load(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("schedule.xml"));
        vm_pSystemXml = vm_pEnv->m_F_p_GetSystemXML();
    }
    vm_listCameras = CScheduleDoc::s_F_list_ConfiguredCameras(vm_pSystemXml);

    setWindowTitle(m_F_s_Text(QStringLiteral("ScheduleConfiguration"), QStringLiteral("Schedule Configuration")));
    vm_pTab = new QTabBar(this);
    vm_pTab->addTab(m_F_s_Text(QStringLiteral("ScheduleWeekly"), QStringLiteral("Weekly")));
    vm_pTab->addTab(m_F_s_Text(QStringLiteral("ScheduleSpecialDay"), QStringLiteral("SpecialDay")));
    vm_pWeekTree = new QTreeWidget(this);
    vm_pSpecialTree = new QTreeWidget(this);
    for (QTreeWidget *t : {vm_pWeekTree, vm_pSpecialTree})
    {
        t->setHeaderHidden(true);
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        // A right click selects the item under the cursor.
        connect(t, &QTreeWidget::customContextMenuRequested, this, [t](const QPoint &vl_pt) {
            if (QTreeWidgetItem *it = t->itemAt(vl_pt))
                t->setCurrentItem(it);
        });
    }
    vm_pTimeList = new CSchTimeListCtrl(this);
    vm_pTimeList->m_S_EnableSelAll(false);
    vm_pTimeList->setColumnCount(2);
    vm_pTimeList->setHeaderLabels({QString(), QString()});
    vm_pTimeList->setColumnWidth(0, 50);
    vm_pTimeList->setColumnWidth(1, 480);
    vm_pTimeList->setMinimumWidth(540);
    vm_pBlockList = new CListCtrlEx(this);
    vm_pBlockList->SetExtendedStyle(0x20 | 0x1); // full-row select, grid lines
    vm_pBlockList->InsertColumn(0, m_F_s_Text(QStringLiteral("StartTime"), QStringLiteral("Start Time")), 2, 70);
    vm_pBlockList->InsertColumn(1, m_F_s_Text(QStringLiteral("EndTime"), QStringLiteral("End Time")), 2, 70);
    vm_pBlockList->InsertColumn(2, m_F_s_Text(QStringLiteral("RecordType"), QStringLiteral("Record Type")), 2, 105);
    // vm_nBlockRow holds one row, so the list must not allow more than one selected block.
    vm_pBlockList->setSelectionMode(QAbstractItemView::SingleSelection);

    const QString skin = vm_pEnv ? vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("skin/") : QString();
    const auto makeBtn = [this, &skin](const char *pl_szKey, const char *pl_szDefault, const char *pl_szPng) {
        auto *b = new CPngBtn(this);
        b->setText(m_F_s_Text(QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault)));
        // Without an environment there is no skin folder, and the buttons show their text alone.
        if (!skin.isEmpty())
            b->m_S_SetPng(skin + QString::fromLatin1(pl_szPng), QString(), QString(), QString());
        return b;
    };
    vm_pBtnAdd = makeBtn("Add", "Add", "Add_16.png");
    vm_pBtnSetting = makeBtn("Setting", "Setting", "setup_16.png");
    vm_pBtnDelete = makeBtn("Delete", "Delete", "Del_16.png");
    vm_pBtnCopy = makeBtn("Copy", "Copy", "Copy_16.png");
    vm_pBtnPaste = makeBtn("Paste", "Paste", "paste_16.png");
    vm_pBtnApplyAll = makeBtn("ApplyAll", "Apply All", "paste_16.png");
    vm_pBtnDateAdd = makeBtn("Add", "Add", "Add_16.png");
    vm_pBtnDateDelete = makeBtn("Delete", "Delete", "Del_16.png");
    vm_pBtnPaste->setEnabled(false);
    vm_pBtnApplyAll->setEnabled(false);
    vm_pGroup = new QGroupBox(m_F_s_Text(QStringLiteral("ScheduleSpecialDay"), QStringLiteral("SpecialDay")), this);
    vm_pDatePicker = new CDateTimeCtrlMouseWheel(vm_pGroup);
    vm_pDatePicker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    vm_pDatePicker->setDate(QDate::currentDate());
    vm_pDatePicker->setCalendarPopup(true);
    auto *gl = new QHBoxLayout(vm_pGroup);
    gl->addWidget(vm_pDatePicker);
    gl->addWidget(vm_pBtnDateAdd);
    gl->addWidget(vm_pBtnDateDelete);
    vm_pPreview = new QWidget(this);
    vm_pPreview->setFixedSize(240, 180);
    // Status pictures and live frames are both drawn to this one surface.
    vm_pSurface = CDrawSurface::s_F_p_Attach(vm_pPreview);
    vm_pRender = std::make_unique<CRender>();

    auto *buttons = new QDialogButtonBox(this);
    vm_pBtnOK = buttons->addButton(m_F_s_Text(QStringLiteral("OK"), QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    vm_pBtnCancel =
        buttons->addButton(m_F_s_Text(QStringLiteral("Cancel"), QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);

    auto *left = new QVBoxLayout;
    left->addWidget(vm_pTab);
    left->addWidget(vm_pWeekTree, 1);
    left->addWidget(vm_pSpecialTree, 1);
    left->addWidget(vm_pPreview);
    auto *blockBtns = new QHBoxLayout;
    for (QWidget *w : {vm_pBtnAdd, vm_pBtnSetting, vm_pBtnDelete})
        blockBtns->addWidget(w);
    blockBtns->addStretch(1);
    auto *copyBtns = new QHBoxLayout;
    for (QWidget *w : {vm_pBtnCopy, vm_pBtnPaste, vm_pBtnApplyAll})
        copyBtns->addWidget(w);
    copyBtns->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(vm_pTimeList, 2);
    right->addLayout(copyBtns);
    right->addWidget(vm_pGroup);
    right->addWidget(vm_pBlockList, 1);
    right->addLayout(blockBtns);
    auto *top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(right, 1);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(top, 1);
    lay->addWidget(buttons);
    resize(900, 600);

    connect(vm_pTab, &QTabBar::currentChanged, this, [this](int vl_n) { m_S_OnTabChange(vl_n); });
    connect(vm_pWeekTree, &QTreeWidget::itemSelectionChanged, this, [this] { m_S_OnWeekTreeSel(); });
    connect(vm_pSpecialTree, &QTreeWidget::itemSelectionChanged, this, [this] { m_S_OnSpecialTreeSel(); });
    connect(vm_pTimeList, &CSchTimeListCtrl::sig_Select, this, &CDlg_ScheduleSetting::m_S_OnTimeSelect);
    connect(vm_pBlockList, &QTreeWidget::itemClicked, this, [this] { m_S_OnBlockListClick(); });
    connect(vm_pBtnAdd, &QPushButton::clicked, this, [this] { m_S_OnAdd(); });
    connect(vm_pBtnSetting, &QPushButton::clicked, this, [this] { m_S_OnSetting(); });
    connect(vm_pBtnDelete, &QPushButton::clicked, this, [this] { m_S_OnDelete(); });
    connect(vm_pBtnCopy, &QPushButton::clicked, this, [this] { m_S_OnCopy(); });
    connect(vm_pBtnPaste, &QPushButton::clicked, this, [this] { m_S_OnPaste(); });
    connect(vm_pBtnApplyAll, &QPushButton::clicked, this, [this] { m_S_OnApplyAll(); });
    connect(vm_pBtnDateAdd, &QPushButton::clicked, this, [this] { m_S_OnAddSpecialDate(); });
    connect(vm_pBtnDateDelete, &QPushButton::clicked, this, [this] { m_S_OnDeleteSpecialDate(); });
    // OK and Cancel go to the dialog's own handlers, which write back the open day and release the
    // preview before the dialog closes.
    connect(vm_pBtnOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(vm_pBtnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    // The weekly tree: configured cameras with their seven days.
    m_S_AddCameraItems(vm_pWeekTree, nullptr, true);
    // The dates are kept in this list while the dialog is open and go into the document in OnOK.
    vm_listSpecialDates = vm_doc.m_F_list_ReadSpecialDates();
    // Must come before the first tab is shown: that selects a camera, and the preview checks this
    // right at once.
    m_S_LoadPreviewRight();
    // The tab bar made its first tab current before the signal was connected, so the first page is
    // set up by hand.
    m_S_OnTabChange(0);
    m_S_UpdateBlockButtons();
    vm_nTimer = startTimer(vs_nPreviewMs);
}

CDlg_ScheduleSetting::~CDlg_ScheduleSetting()
{
    // Whatever way the dialog goes, its viewer bit goes with it.
    vm_bClosing = true;
    m_S_ReleasePreview();
}

// Gives QDialog's result: 1 after OnOK has saved, 0 after cancelling.
int CDlg_ScheduleSetting::s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent)
{
    CDlg_ScheduleSetting dlg(pl_pEnv, pl_pParent);
    return dlg.exec();
}

// The default stands in the result from the start, so it is what comes back when there is no
// environment.
QString CDlg_ScheduleSetting::m_F_s_Text(const QString &vl_sKey, const QString &vl_sDefault) const
{
    QString s = vl_sDefault;
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(vl_sKey, s, vl_sDefault);
    return s;
}

// A type outside 0 to 4 is shown as type 0. Type 3 also carries its input and state: with the
// default texts, input 2 in mode 1 reads "DIDetection-DI_2-True", and a mode other than 1 reads
// False.
QString CDlg_ScheduleSetting::m_F_s_TypeText(const CScheduleDoc::stDef_SchInfo &vl_st) const
{
    const int code = (vl_st.nRecordType >= 0 && vl_st.nRecordType <= 4) ? vl_st.nRecordType : 0;
    const QString name = QString::fromLatin1(kTypeNames[code]);
    QString text = m_F_s_Text(name, name);
    if (code == 3)
        text += QString::asprintf("-DI_%d-", vl_st.nDIID) +
                (vl_st.nDIMode == 1 ? m_F_s_Text(QStringLiteral("DIO_True"), QStringLiteral("True"))
                                    : m_F_s_Text(QStringLiteral("DIO_False"), QStringLiteral("False")));
    return text;
}

// Finds a button by its control number; an unknown number gives null, which callers must expect.
CPngBtn *CDlg_ScheduleSetting::m_F_p_Btn(int vl_nId) const
{
    switch (vl_nId)
    {
    case 1260: return vm_pBtnAdd;
    case 1262: return vm_pBtnSetting;
    case 1263: return vm_pBtnDelete;
    case 1235: return vm_pBtnCopy;
    case 1237: return vm_pBtnPaste;
    case 1241: return vm_pBtnApplyAll;
    case 1254: return vm_pBtnDateAdd;
    case 1257: return vm_pBtnDateDelete;
    default: return nullptr;
    }
}

// Adds the cameras at the top level, or below pl_pParent when one is given. A camera item stores
// its number n and a weekday item n + (k + 1) * 10000, so Tuesday (k = 2) of camera 3 is 30003.
// Reading it back, 30003 % 10000 is 3 and 30003 / 10000 - 1 is 2, while a bare camera gives day
// -1. The label counts from one, so camera 3 appears as C004.
void CDlg_ScheduleSetting::m_S_AddCameraItems(QTreeWidget *pl_pTree, QTreeWidgetItem *pl_pParent, bool vl_bWeekDays)
{
    for (int n : vm_listCameras)
    {
        const QString name = vm_pSystemXml->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d", n), QStringLiteral("Name"));
        auto *cam = new QTreeWidgetItem({QString::asprintf("C%03d(", n + 1) + name + u')'});
        cam->setData(0, kRoleData, n);
        if (pl_pParent)
            pl_pParent->addChild(cam);
        else
            pl_pTree->addTopLevelItem(cam);
        if (!vl_bWeekDays)
            continue;
        for (int k = 0; k < 7; ++k)
        {
            auto *day = new QTreeWidgetItem({m_F_s_Text(QStringLiteral("Week%1").arg(k), QString::fromLatin1(kWeekDefaults[k]))});
            day->setData(0, kRoleData, n + (k + 1) * 10000);
            cam->addChild(day);
        }
    }
}

// More than a visual reset: losing the selection runs the selection handler of the active mode,
// and its empty branch writes the open blocks to the document. OnOK, OnCancel and the tab change
// rely on that to keep the last edits.
void CDlg_ScheduleSetting::m_S_ClearTrees()
{
    for (QTreeWidget *t : {vm_pWeekTree, vm_pSpecialTree})
    {
        t->clearSelection();
        t->setCurrentItem(nullptr);
    }
}

// Leaves one tab and enters the other. The trees are cleared while vm_nMode still names the old
// tab, since each selection handler ignores calls in the other mode and the open day would
// otherwise not be written back. The copied day is dropped too, so it cannot be pasted across the
// tabs.
void CDlg_ScheduleSetting::m_S_OnTabChange(int vl_nTab)
{
    vm_copied.reset();
    vm_pBtnPaste->setEnabled(false);
    vm_pBtnApplyAll->setEnabled(false);
    m_S_ClearTrees();
    const bool weekly = vl_nTab == 0;
    if (weekly)
    {
        vm_pBlockList->DeleteAllItems();
        m_S_ClearTimeList();
        vm_nMode = 0;
    }
    else
    {
        m_S_BuildSpecialDayTree();
        vm_nMode = 1;
    }
    vm_pSpecialTree->setVisible(!weekly);
    vm_pGroup->setVisible(!weekly);
    vm_pWeekTree->setVisible(weekly);
    // Selecting the first child runs the selection handler, which is why vm_nMode is already set
    // here. On the weekly tab this opens Sunday of the first camera, on the other tab the first
    // camera of the first date.
    QTreeWidget *tree = weekly ? vm_pWeekTree : vm_pSpecialTree;
    if (QTreeWidgetItem *first = tree->topLevelItem(0))
    {
        first->setExpanded(true);
        if (first->childCount() > 0)
            tree->setCurrentItem(first->child(0));
    }
}

// Follows the weekly selection. The seven days of a camera are loaded together, so moving between
// days of one camera only changes the block list, while a new camera saves the old week and loads
// another. With nothing selected the week is saved and the view emptied.
void CDlg_ScheduleSetting::m_S_OnWeekTreeSel()
{
    if (vm_nMode != 0)
        return;
    QTreeWidgetItem *it = vm_pWeekTree->selectedItems().value(0);
    if (it)
    {
        const int d = it->data(0, kRoleData).toInt();
        const int cam = d % 10000;
        if (cam != vm_nCamera)
        {
            // Saving comes before the camera number changes, because the save writes vm_lists
            // under vm_nCamera.
            m_S_SaveWeekSchedule();
            vm_nCamera = cam;
            // No item decodes to -2, so the comparison below is sure to differ and the block list
            // is filled again, even when the new camera has the same weekday selected or is a bare
            // camera with day -1.
            vm_nDay = -2;
            m_S_LoadWeekSchedule();
            m_S_ShowWeekBars();
        }
        const int day = d / 10000 - 1;
        if (day != vm_nDay)
        {
            vm_nDay = day;
            m_S_ShowDayBlocks(day);
        }
    }
    else
    {
        m_S_SaveWeekSchedule();
        vm_nCamera = -1;
        vm_nDay = -1;
        vm_nBlockRow = -1;
        m_S_ClearTimeList();
        vm_pBlockList->DeleteAllItems();
    }
    m_S_SetPreviewCamera();
    m_S_UpdateBlockButtons();
}

// Follows the selection on the special day tab. A date item alone can be deleted but holds no
// blocks; a camera below it names a day that can be edited. The delete button is switched off
// first and comes back only with a selected item.
void CDlg_ScheduleSetting::m_S_OnSpecialTreeSel()
{
    if (vm_nMode != 1)
        return;
    vm_pBtnDateDelete->setEnabled(false);
    QTreeWidgetItem *it = vm_pSpecialTree->selectedItems().value(0);
    if (it)
    {
        const int d = it->data(0, kRoleData).toInt();
        int cam = -1, date = d;
        // Cameras and dates share one number range in the item data: values up to
        // vs_nLastCameraDate are cameras, whose date is taken from the parent item, and larger
        // ones are dates.
        if (d <= vs_nLastCameraDate)
        {
            cam = d;
            date = it->parent() ? it->parent()->data(0, kRoleData).toInt() : -1;
        }
        if (cam != vm_nCamera || date != vm_nSpecialDate)
        {
            // Must run while vm_nCamera and vm_nSpecialDate still name the day that was being
            // edited.
            m_S_SaveSpecialDaySchedule();
            vm_nCamera = cam;
            vm_nSpecialDate = date;
            // Day 0 means list 0 here, not Sunday. A date without a camera gets -1, which turns
            // off the block buttons.
            vm_nDay = cam >= 0 ? 0 : -1;
            m_S_LoadSpecialDaySchedule();
            m_S_ShowSpecialDayBar();
            m_S_ShowDayBlocks(vm_nDay);
            m_S_SetPreviewCamera();
            m_S_UpdateBlockButtons();
        }
        vm_pBtnDateDelete->setEnabled(true);
    }
    else
    {
        m_S_SaveSpecialDaySchedule();
        vm_nSpecialDate = -1;
        vm_nCamera = -1;
        vm_nDay = -1;
        m_S_ClearTimeList();
        vm_pBlockList->DeleteAllItems();
        m_S_OnBlockListClick();
        m_S_SetPreviewCamera();
    }
}

void CDlg_ScheduleSetting::m_S_LoadWeekSchedule()
{
    if (vm_nCamera >= 0)
        vm_doc.m_S_ReadWeek(vm_nCamera, vm_lists);
}

// Writes all seven days to the in-memory document and empties the lists. Whoever goes on with the
// same camera must load the week again, or the next save would store empty days. With no camera
// selected nothing is written.
void CDlg_ScheduleSetting::m_S_SaveWeekSchedule()
{
    if (vm_nCamera < 0)
        return;
    vm_doc.m_S_WriteWeek(vm_nCamera, vm_lists);
    for (auto &l : vm_lists)
        l.clear();
}

void CDlg_ScheduleSetting::m_S_ClearTimeList()
{
    // The rows' bars go first: a plain clear of the list leaves its bar array behind. The
    // list deletes them later, so they are hidden at once.
    for (int r = 0; r < vm_pTimeList->m_F_n_BarCount(); ++r)
    {
        vm_pTimeList->m_F_p_Bar(r)->hide();
        // The old bars live on for a moment, and a signal from one of them must not reach the
        // dialog any more.
        vm_pTimeList->m_F_p_Bar(r)->disconnect(this);
    }
    vm_pTimeList->m_S_ClearBuf();
    vm_pTimeList->clear();
}

void CDlg_ScheduleSetting::m_S_ConnectBars()
{
    for (int r = 0; r < vm_pTimeList->m_F_n_BarCount(); ++r)
    {
        CSchTimeStateBar *bar = vm_pTimeList->m_F_p_Bar(r);
        // The bars are made again with every rebuild of the list, so each is connected once.
        connect(bar, &CSchTimeStateBar::sig_NewRange, this, [this] { m_S_OnNewRange(); });
        connect(bar, &CSchTimeStateBar::sig_OpenSettings, this, [this] { m_S_OnSetting(); });
    }
}

// Rebuilds the seven rows and their bars from vm_lists. The focused block is let go first because
// its window belongs to a bar that is about to go. Each row stores its weekday, which
// m_S_OnTimeSelect reads back.
void CDlg_ScheduleSetting::m_S_ShowWeekBars()
{
    CSchTimeStateWnd::m_S_SetFocusWnd(nullptr);
    m_S_ClearTimeList();
    if (vm_nCamera < 0)
        return;
    for (int k = 0; k < 7; ++k)
    {
        auto *row = new QTreeWidgetItem({m_F_s_Text(QStringLiteral("WeekS%1").arg(k), QString::fromLatin1(kWeekDefaults[k])), QString()});
        row->setData(0, kRoleData, k);
        vm_pTimeList->addTopLevelItem(row);
    }
    for (int k = 0; k < 7 && k < vm_pTimeList->m_F_n_BarCount(); ++k)
        for (const auto &b : vm_lists[k])
        {
            CSchTimeStateBar::TIME_STATE ts;
            // Blocks count in minutes and bars in milliseconds: 08:30 is minute 510 and becomes
            // 30600000. Negative minutes are raised to 0 before the unsigned conversion, which
            // would turn them into a huge time.
            ts.nStart = uint64_t(std::max(0, b.nStartMinute)) * 60000;
            ts.nEnd = uint64_t(std::max(0, b.nEndMinute)) * 60000;
            // The clamp keeps an unexpected record type from indexing outside the colour table.
            ts.clr = CPreDef_Base::vs_clrRecordType[std::clamp(b.nRecordType, 0, 4)];
            vm_pTimeList->m_F_p_Bar(k)->m_F_n_AddTimeState(ts);
        }
    m_S_ConnectBars();
}

// Clears the list before the check, so a date selected without a camera shows no blocks left from
// the day before it.
void CDlg_ScheduleSetting::m_S_LoadSpecialDaySchedule()
{
    vm_lists[0].clear();
    if (vm_nCamera >= 0 && vm_nSpecialDate >= 0)
        vm_lists[0] = vm_doc.m_F_list_ReadDay(CScheduleDoc::s_F_s_SpecialDayPath(vm_nCamera, vm_nSpecialDate));
}

// Writes list 0 under the current camera and date and then empties it. Without both numbers there
// is no path to write to, and the call does nothing.
void CDlg_ScheduleSetting::m_S_SaveSpecialDaySchedule()
{
    if (vm_nCamera < 0 || vm_nSpecialDate < 0)
        return;
    vm_doc.m_F_b_WriteDay(CScheduleDoc::s_F_s_SpecialDayPath(vm_nCamera, vm_nSpecialDate), vm_lists[0]);
    vm_lists[0].clear();
}

// Shows one row with one bar for the chosen camera and date. Colours and times are converted as in
// m_S_ShowWeekBars.
void CDlg_ScheduleSetting::m_S_ShowSpecialDayBar()
{
    CSchTimeStateWnd::m_S_SetFocusWnd(nullptr);
    m_S_ClearTimeList();
    if (vm_nCamera < 0 || vm_nSpecialDate < 0)
        return;
    auto *row = new QTreeWidgetItem({QString::asprintf("C%03d", vm_nCamera + 1), QString()});
    row->setData(0, kRoleData, 0);
    vm_pTimeList->addTopLevelItem(row);
    for (const auto &b : vm_lists[0])
    {
        CSchTimeStateBar::TIME_STATE ts;
        ts.nStart = uint64_t(std::max(0, b.nStartMinute)) * 60000;
        ts.nEnd = uint64_t(std::max(0, b.nEndMinute)) * 60000;
        ts.clr = CPreDef_Base::vs_clrRecordType[std::clamp(b.nRecordType, 0, 4)];
        vm_pTimeList->m_F_p_Bar(0)->m_F_n_AddTimeState(ts);
    }
    m_S_ConnectBars();
}

// Rebuilds the tree from the date list with its signals blocked, so the selection handler does not
// run and nothing is saved here. Callers must write back or drop the open day and reset the
// camera, date and day numbers themselves.
void CDlg_ScheduleSetting::m_S_BuildSpecialDayTree()
{
    const QSignalBlocker block(vm_pSpecialTree);
    vm_pSpecialTree->clear();
    for (int date : vm_listSpecialDates)
    {
        auto *item = new QTreeWidgetItem({QString::number(date)});
        item->setData(0, kRoleData, date);
        vm_pSpecialTree->addTopLevelItem(item);
        m_S_AddCameraItems(vm_pSpecialTree, item, false);
    }
    vm_pBlockList->DeleteAllItems();
    m_S_ClearTimeList();
}

// Lists the blocks of one day; a day outside 0 to 6 leaves the list empty. Row i is block i of
// vm_lists, and the other methods use the row number as the block index, so rows must keep that
// order. Minute 510 is shown as 08:30 and minute 1440 as 24:00.
void CDlg_ScheduleSetting::m_S_ShowDayBlocks(int vl_nDay)
{
    vm_pBlockList->DeleteAllItems();
    if (vl_nDay >= 0 && vl_nDay <= 6)
    {
        const auto &list = vm_lists[vl_nDay];
        for (int i = 0; i < list.size(); ++i)
        {
            const auto &b = list[i];
            const int row = vm_pBlockList->InsertItem(i, QString::asprintf("%02d:%02d", b.nStartMinute / 60, b.nStartMinute % 60));
            vm_pBlockList->SetItemData(row, uint64_t(i));
            vm_pBlockList->SetItemText(row, 1, QString::asprintf("%02d:%02d", b.nEndMinute / 60, b.nEndMinute % 60));
            vm_pBlockList->SetItemText(row, 2, m_F_s_TypeText(b));
        }
        if (vm_pBlockList->GetItemCount() > 0)
            vm_pBlockList->setCurrentItem(vm_pBlockList->topLevelItem(0));
    }
    // Selecting a row in code does not send itemClicked, so the handler is called directly to set
    // vm_nBlockRow, the bar focus and the buttons.
    m_S_OnBlockListClick();
}

// Takes the selected row as the current block and gives the focus to its window on the bar. In
// weekly mode the bar is that of the day, otherwise the single bar 0. If no block matches, the
// focus is cleared.
void CDlg_ScheduleSetting::m_S_OnBlockListClick()
{
    QTreeWidgetItem *sel = vm_pBlockList->selectedItems().value(0);
    vm_nBlockRow = sel ? vm_pBlockList->indexOfTopLevelItem(sel) : -1;
    CSchTimeStateWnd *focus = nullptr;
    if (vm_nBlockRow >= 0 && vm_nDay >= 0)
    {
        const int barRow = vm_nMode == 0 ? vm_nDay : 0;
        CSchTimeStateBar::TIME_STATE ts;
        if (barRow < vm_pTimeList->m_F_n_BarCount() && vm_pTimeList->m_F_p_Bar(barRow)->m_F_n_GetTimeState(vm_nBlockRow, ts))
            focus = ts.pWnd;
    }
    CSchTimeStateWnd::m_S_SetFocusWnd(focus);
    m_S_UpdateBlockButtons();
}

// Adding and copying need a camera and a day; changing and deleting also need a selected block.
void CDlg_ScheduleSetting::m_S_UpdateBlockButtons()
{
    const bool target = vm_nDay >= 0 && vm_nCamera >= 0;
    vm_pBtnAdd->setEnabled(target);
    vm_pBtnSetting->setEnabled(target && vm_nBlockRow >= 0);
    vm_pBtnDelete->setEnabled(target && vm_nBlockRow >= 0);
    vm_pBtnCopy->setEnabled(target);
}

// Gives a reference into vm_lists, so changes through it are edits of the open day. The clamp only
// keeps the index valid: with day -1 it would give Sunday, so callers check vm_nDay first.
CScheduleDoc::DayList &CDlg_ScheduleSetting::m_F_r_CurrentDay()
{
    return vm_lists[vm_nMode == 0 ? std::clamp(vm_nDay, 0, 6) : 0];
}

// The bars come first because m_S_ShowDayBlocks then focuses a block window on one of them.
void CDlg_ScheduleSetting::m_S_RefreshCurrent()
{
    if (vm_nMode == 0)
        m_S_ShowWeekBars();
    else
        m_S_ShowSpecialDayBar();
    m_S_ShowDayBlocks(vm_nDay);
}

// Puts a block into the open day: target -1 adds a new one, any other target is the index of the
// block being changed. When the document code refuses the times, the user is warned and the views
// are left alone.
bool CDlg_ScheduleSetting::m_S_ApplyBlock(const CScheduleDoc::stDef_SchInfo &vl_b, int vl_nTarget)
{
    if (vm_nDay < 0 || vm_nCamera < 0)
        return false;
    CScheduleDoc::DayList &day = m_F_r_CurrentDay();
    if (!CScheduleDoc::s_F_b_ApplyBlock(day, vl_b, vl_nTarget))
    {
        vs_fnWarning(this, windowTitle(), m_F_s_Text(QStringLiteral("TimeSelErr"), QStringLiteral("Time range is incorrect!")));
        return false;
    }
    m_S_RefreshCurrent();
    // The block is found again by its start time, as its index after the change need not be the
    // target it was given.
    for (int i = 0; i < day.size(); ++i)
        if (day[i].nStartMinute == vl_b.nStartMinute)
        {
            vm_pBlockList->setCurrentItem(vm_pBlockList->topLevelItem(i));
            break;
        }
    m_S_OnBlockListClick();
    return true;
}

// Opens the detail dialog on a block and copies the result back only after OK, so a cancelled edit
// leaves vl_st as it was. The dialog is also told the camera's input count, which is -1 when it
// cannot be read.
bool CDlg_ScheduleSetting::m_F_b_RunDetail(CScheduleDoc::stDef_SchInfo &vl_st)
{
    QPointer<CDlg_ScheduleSetting> self(this);
    CDlg_ScheduleSettingDetail dlg(vm_pEnv, m_F_n_CameraDICount(vm_nCamera), vl_st, this);
    const bool ok = vs_fnRunDetail(dlg);
    if (!ok || !self)
        return false;
    vl_st = dlg.m_F_st_GetBlock();
    return true;
}

void CDlg_ScheduleSetting::m_S_OnAdd()
{
    if (vm_nDay < 0 || vm_nCamera < 0)
        return;
    CScheduleDoc::stDef_SchInfo st = CScheduleDoc::s_F_st_DefaultBlock();
    if (m_F_b_RunDetail(st))
        m_S_ApplyBlock(st, -1);
}

// Edits the selected block, from the button or from a bar's own signal. The dialog works on a
// copy, and the index is kept in a local because the modal loop goes on handling events that may
// move vm_nBlockRow.
void CDlg_ScheduleSetting::m_S_OnSetting()
{
    if (vm_nBlockRow < 0 || vm_nDay < 0 || vm_nCamera < 0)
        return;
    CScheduleDoc::DayList &day = m_F_r_CurrentDay();
    if (vm_nBlockRow >= day.size())
        return;
    const int target = vm_nBlockRow;
    CScheduleDoc::stDef_SchInfo st = day[target];
    if (m_F_b_RunDetail(st))
        m_S_ApplyBlock(st, target);
}

// Removes the block from the list; the document follows when the day is next saved. The refresh
// then selects the first remaining block, if there is one.
void CDlg_ScheduleSetting::m_S_OnDelete()
{
    if (vm_nBlockRow < 0 || vm_nDay < 0)
        return;
    CScheduleDoc::DayList &day = m_F_r_CurrentDay();
    if (vm_nBlockRow < day.size())
        day.removeAt(vm_nBlockRow);
    vm_nBlockRow = -1;
    m_S_RefreshCurrent();
}

// Copies the whole day, and an empty day counts as well: pasting it clears the target. The copy
// stays valid across cameras and is dropped on a tab change. Applying to all cameras is offered in
// weekly mode only.
void CDlg_ScheduleSetting::m_S_OnCopy()
{
    if (vm_nDay < 0 || vm_nCamera < 0)
        return;
    vm_copied = m_F_r_CurrentDay();
    vm_pBtnPaste->setEnabled(true);
    vm_pBtnApplyAll->setEnabled(vm_nMode == 0);
}

// Builds the weekly paste menu, which the caller must delete. The entry for all cameras names the
// open weekday, so with day 1 and the default texts it reads "Paste to all camera on MON".
QMenu *CDlg_ScheduleSetting::m_F_p_BuildPasteMenu()
{
    auto *menu = new QMenu(this);
    const struct
    {
        int cmd;
        const char *key, *def;
    } items[] = {{vs_nCmdPaste, "Paste", "Paste"},
                 {vs_nCmdPasteMonToFri, "PasteMonToFri", "Paste on Monday to Friday"},
                 {vs_nCmdPasteSatSun, "PasteSatSun", "Paste on Saturday to Sunday"},
                 {vs_nCmdPasteAllCam, "PasteAllCam", "Paste to all camera on"}};
    for (const auto &i : items)
    {
        QString text = m_F_s_Text(QString::fromLatin1(i.key), QString::fromLatin1(i.def));
        if (i.cmd == vs_nCmdPasteAllCam)
        {
            const int day = std::clamp(vm_nDay, 0, 6);
            text += u' ' + m_F_s_Text(QStringLiteral("Week%1").arg(day), QString::fromLatin1(kWeekDefaults[day]));
        }
        QAction *a = menu->addAction(text);
        a->setData(i.cmd);
        const int cmd = i.cmd;
        connect(a, &QAction::triggered, this, [this, cmd] { m_S_OnPasteCommand(cmd); });
    }
    return menu;
}

// A special day has a single target, so the copy goes straight into list 0. In weekly mode a menu
// asks for the target, and the chosen command runs inside exec, before the menu is deleted.
void CDlg_ScheduleSetting::m_S_OnPaste()
{
    if (vm_nDay < 0 || vm_nCamera < 0 || !vm_copied)
        return;
    if (vm_nMode == 1)
    {
        m_S_PasteToDay(0);
        m_S_RefreshCurrent();
        return;
    }
    std::unique_ptr<QMenu> menu(m_F_p_BuildPasteMenu());
    menu->exec(QCursor::pos());
}

// Pastes change whole days in vm_lists and need one refresh at the end, however many days they
// touch. An unknown command leaves without one.
void CDlg_ScheduleSetting::m_S_OnPasteCommand(int vl_nCmd)
{
    if (vm_nDay < 0 || vm_nCamera < 0 || !vm_copied || vm_nMode != 0)
        return;
    switch (vl_nCmd)
    {
    case vs_nCmdPaste: m_S_PasteToDay(vm_nDay); break;
    case vs_nCmdPasteMonToFri:
        for (int k = 1; k <= 5; ++k)
            m_S_PasteToDay(k);
        break;
    case vs_nCmdPasteSatSun:
        m_S_PasteToDay(0);
        m_S_PasteToDay(6);
        break;
    case vs_nCmdPasteAllCam: m_S_PasteToAllCameras(vm_nDay); break;
    default: return;
    }
    m_S_RefreshCurrent();
}

// Passes -1 in place of a weekday, so the copy is not tied to the open day. No camera needs to be
// selected: the save and load around the paste then do nothing.
void CDlg_ScheduleSetting::m_S_OnApplyAll()
{
    if (vm_nMode != 0 || !vm_copied)
        return;
    m_S_PasteToAllCameras(-1);
    m_S_RefreshCurrent();
}

// Replaces the target day completely; blocks already there are not merged. Without a copy, or with
// a day outside 0 to 6, nothing happens.
void CDlg_ScheduleSetting::m_S_PasteToDay(int vl_nDay)
{
    if (vm_copied && vl_nDay >= 0 && vl_nDay <= 6)
        vm_lists[vl_nDay] = *vm_copied;
}

// Works on the document, not on vm_lists, so the order counts. The open week is saved first to
// keep its edits, then the document pastes, and the load brings the result back. Without the load,
// the lists emptied by the save would later be written over the pasted days.
void CDlg_ScheduleSetting::m_S_PasteToAllCameras(int vl_nDay)
{
    if (vm_nMode != 0 || !vm_copied)
        return;
    m_S_SaveWeekSchedule();
    vm_doc.m_S_PasteToAllCameras(*vm_copied, vl_nDay, vm_listCameras);
    m_S_LoadWeekSchedule();
}

// Answers a block selected on a bar. In weekly mode the tree first moves to the weekday of that
// row, which runs m_S_OnWeekTreeSel at once and sets vm_nDay for the code below. The block's times
// are then read from the bar and put into the block list and into vm_lists.
void CDlg_ScheduleSetting::m_S_OnTimeSelect(qint64 vl_nBlock, qint64 vl_nRow)
{
    if (vm_nMode == 0 && vl_nRow >= 0 && vl_nRow < vm_pTimeList->topLevelItemCount())
    {
        const int day = vm_pTimeList->topLevelItem(int(vl_nRow))->data(0, kRoleData).toInt();
        for (int i = 0; i < vm_pWeekTree->topLevelItemCount(); ++i)
        {
            QTreeWidgetItem *cam = vm_pWeekTree->topLevelItem(i);
            if (cam->data(0, kRoleData).toInt() != vm_nCamera)
                continue;
            // This is the number m_S_AddCameraItems packed: row 2 of camera 3 gives 20000 + 3 +
            // 10000 = 30003. The item that is already current is not selected again.
            for (int c = 0; c < cam->childCount(); ++c)
                if (cam->child(c)->data(0, kRoleData).toInt() == day * 10000 + vm_nCamera + 10000 &&
                    vm_pWeekTree->currentItem() != cam->child(c))
                    vm_pWeekTree->setCurrentItem(cam->child(c));
        }
    }
    const int barRow = vm_nMode == 0 ? vm_nDay : 0;
    CSchTimeStateBar::TIME_STATE ts;
    if (vm_nDay >= 0 && vm_nDay <= 6 && barRow < vm_pTimeList->m_F_n_BarCount() &&
        vm_pTimeList->m_F_p_Bar(barRow)->m_F_n_GetTimeState(int(vl_nBlock), ts))
    {
        CScheduleDoc::DayList &day = m_F_r_CurrentDay();
        const int idx = int(vl_nBlock);
        // Whole minutes only: 30630000 ms, or 08:30:30, becomes minute 510.
        const int start = int(ts.nStart / 60000), end = int(ts.nEnd / 60000);
        vm_nBlockRow = idx;
        if (idx < vm_pBlockList->GetItemCount())
        {
            vm_pBlockList->SetItemText(idx, 0, QString::asprintf("%02d:%02d", start / 60, start % 60));
            vm_pBlockList->SetItemText(idx, 1, QString::asprintf("%02d:%02d", end / 60, end % 60));
            vm_pBlockList->setFocus();
            vm_pBlockList->setCurrentItem(vm_pBlockList->topLevelItem(idx));
        }
        if (idx < day.size())
        {
            day[idx].nStartMinute = start;
            day[idx].nEndMinute = end;
        }
    }
    // Queued so that the focus and the buttons are updated after the bar has finished sending its
    // signal.
    QMetaObject::invokeMethod(this, [this] { m_S_OnBlockListClick(); }, Qt::QueuedConnection);
}

// Turns a range drawn on a bar into a new block. The range is copied out of the bars' shared state
// before m_S_InitSTS is called and before the detail dialog opens. Everything but the two times
// starts from the default block, and nothing is added unless the dialog is accepted.
void CDlg_ScheduleSetting::m_S_OnNewRange()
{
    if (vm_nDay < 0 || vm_nCamera < 0)
        return;
    int row = -1;
    CSchTimeStateBar::TIME_STATE ts;
    CSchTimeStateBar::m_S_GetStaticInfo(row, ts);
    if (vm_pTimeList->m_F_n_BarCount() > 0)
        CSchTimeStateBar::m_S_InitSTS(vm_pTimeList->m_F_p_Bar(0));
    CScheduleDoc::stDef_SchInfo st = CScheduleDoc::s_F_st_DefaultBlock();
    st.nStartMinute = int(ts.nStart / 60000);
    st.nEndMinute = int(ts.nEnd / 60000);
    if (m_F_b_RunDetail(st))
        m_S_ApplyBlock(st, -1);
}

// Adds the picked date if the document code accepts it against the list and today's date. The open
// day is saved under its old numbers first; these are then reset because the silent rebuild leaves
// no item selected.
void CDlg_ScheduleSetting::m_S_OnAddSpecialDate()
{
    const QDate d = vm_pDatePicker->date();
    if (!CScheduleDoc::s_F_b_AddSpecialDate(vm_listSpecialDates,
                                            CScheduleDoc::s_F_n_DateNumber(d.year(), d.month(), d.day()), vs_fnToday()))
        return;
    m_S_SaveSpecialDaySchedule();
    vm_nCamera = -1;
    vm_nSpecialDate = -1;
    vm_nDay = -1;
    m_S_BuildSpecialDayTree();
    m_S_SetPreviewCamera();
    m_S_UpdateBlockButtons();
}

// Deletes the open date for the configured cameras. List 0 is emptied and the numbers are reset
// before the deletion, so no later save can write the deleted day back. The date itself is kept in
// a local for the call.
void CDlg_ScheduleSetting::m_S_OnDeleteSpecialDate()
{
    if (vm_nSpecialDate < 0)
        return;
    const int date = vm_nSpecialDate;
    vm_lists[0].clear();
    vm_nSpecialDate = -1;
    vm_nCamera = -1;
    vm_nDay = -1;
    vm_doc.m_S_DeleteSpecialDate(vm_listSpecialDates, date, vm_listCameras);
    m_S_BuildSpecialDayTree();
    m_S_SetPreviewCamera();
    m_S_UpdateBlockButtons();
}

// Clearing the trees writes the day still open into the document, so it must come before the save.
// Without an environment there is no path, which is treated like a failed save.
void CDlg_ScheduleSetting::OnOK()
{
    m_S_ClearTrees();
    vm_doc.m_S_WriteSpecialDates(vm_listSpecialDates);
    const QString path = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("schedule.xml") : QString();
    if (path.isEmpty() || !vm_doc.m_F_b_Save(path))
    {
        // The dialog stays open so nothing edited is lost.
        vs_fnWarning(this, windowTitle(),
                     m_F_s_Text(QStringLiteral("SaveFail"), QStringLiteral("The schedule could not be saved.")));
        return;
    }
    vm_bClosing = true;
    m_S_ReleasePreview();
    accept();
}

// Edits still reach the document when the trees are cleared, but it is not saved to disk, so they
// end with the dialog. The base class is called by name because the dialog's own reject leads back
// here.
void CDlg_ScheduleSetting::OnCancel()
{
    m_S_ClearTrees();
    vm_bClosing = true;
    m_S_ReleasePreview();
    QDialog::reject();
}

// QDialog sends Esc and the close box through reject, so these also release the preview.
void CDlg_ScheduleSetting::reject()
{
    OnCancel();
}

// -- preview --

void CDlg_ScheduleSetting::m_S_LoadPreviewRight()
{
    // The right counts as failed until the text has really been read, so a missing environment or
    // system block refuses every camera.
    vm_sPreviewRight.clear();
    vm_bPreviewRightFailed = true;
    CShmSystem *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    stDef_SystemInfo *info = shm ? shm->m_F_p_GetData() : nullptr;
    if (!info)
        return;
    // The preview right of the logged-in user, from the system block; no text grants nothing.
    vm_sPreviewRight = UserText(info->szPreview, 64);
    vm_bPreviewRightFailed = false;
}

// Reads the enabled channel from the camera's shared device block. A missing environment or block,
// or a camera or channel out of range, gives -1, so callers have one value to test.
int CDlg_ScheduleSetting::m_F_n_CameraChannel(int vl_nCamera) const
{
    if (!vm_pEnv || vl_nCamera < 0 || vl_nCamera >= CScheduleDoc::vs_nCameras)
        return -1;
    CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vl_nCamera, false);
    nsBase::stDef_DeviceInfo *info = dev ? dev->m_F_p_GetData() : nullptr;
    if (!info)
        return -1;
    const int ch = info->nEnabledCh.Load();
    return (ch >= 0 && ch < nsBase::QX_DEV_CHANNELS) ? ch : -1;
}

// Gives -1 when the camera has no usable channel; otherwise the count comes from that channel's
// record.
int CDlg_ScheduleSetting::m_F_n_CameraDICount(int vl_nCamera) const
{
    const int ch = m_F_n_CameraChannel(vl_nCamera);
    if (ch < 0)
        return -1;
    nsBase::stDef_DeviceInfo *info = vm_pEnv->m_F_p_GetShmDevInfo(vl_nCamera, false)->m_F_p_GetData();
    return info->m_F_p_GetChRecord(ch)->nDINum.Load();
}

// Marks or clears this preview in the viewer flags shared with other processes. The atomic
// operations touch bit 0x02 alone: clearing uses the mask 0xFD, so the other bits stay.
// vm_nPreviewChannel must already belong to this camera.
void CDlg_ScheduleSetting::m_S_SetViewerBit(int vl_nCamera, bool vl_bSet)
{
    CShmDevChIndex *idx = vm_pEnv ? vm_pEnv->m_F_p_GetShmDevChIndex(false) : nullptr;
    nsBase::stDef_DevChIndex *table = idx ? idx->m_F_p_GetData() : nullptr;
    auto *rec = table ? table->m_F_p_GetRecord(vl_nCamera, vm_nPreviewChannel, 1) : nullptr;
    if (!rec)
        return;
    if (vl_bSet)
        rec->byViewer.FetchOr(BYTE(0x02));
    else
        rec->byViewer.FetchAnd(BYTE(~BYTE(0x02)));
}

// The viewer bit goes first, while the camera and channel are still known. Afterwards both numbers
// are -1 and the pointers have been handed to m_S_DeleteSelf, so a repeated call from the
// destructor finds no camera to clear.
void CDlg_ScheduleSetting::m_S_ReleasePreview()
{
    if (vm_nPreviewCamera >= 0 && vm_nPreviewChannel >= 0)
        m_S_SetViewerBit(vm_nPreviewCamera, false);
    if (pm_pEncVideo)
        pm_pEncVideo->m_S_DeleteSelf(&pm_pEncVideo);
    if (pm_pDecVideo)
        pm_pDecVideo->m_S_DeleteSelf(&pm_pDecVideo);
    vm_nPreviewCamera = -1;
    vm_nPreviewChannel = -1;
}


// Moves the preview to the selected camera, or to none while the dialog closes. The same camera
// returns early, so changing the weekday does not restart the picture. The old camera is released
// before the new number is stored, since the release needs the old one.
void CDlg_ScheduleSetting::m_S_SetPreviewCamera()
{
    const int cam = vm_bClosing ? -1 : vm_nCamera;
    if (cam == vm_nPreviewCamera)
        return;
    m_S_ReleasePreview();
    vm_nPreviewCamera = cam;
    if (cam < 0 || cam >= CScheduleDoc::vs_nCameras || !vm_pEnv)
        return;
    vm_nPreviewChannel = m_F_n_CameraChannel(cam);
    // Without a channel or without the right nothing is requested.
    if (vm_nPreviewChannel < 0 || !CDlg_ScheduleSetting_Allowed(vm_sPreviewRight, vm_bPreviewRightFailed, cam))
        return;
    // Only the encoder's block is opened here; m_S_DrawPreview opens the decoder once the status
    // calls for it.
    pm_pEncVideo = vm_pEnv->m_F_p_NewShmEncVideo(cam, vm_nPreviewChannel, 1, false);
    m_S_SetViewerBit(cam, true);
}

void CDlg_ScheduleSetting::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() == vm_nTimer)
        m_S_DrawPreview();
    else
        QDialog::timerEvent(pl_pEvent);
}

// Shows the picture for a status from 1 to 7 except 2, which stands for live video, and a black
// one for the rest. The last file name is remembered so that the timer does not load and paint the
// same picture again on each tick.
void CDlg_ScheduleSetting::m_S_ShowStatusPicture(int vl_nStatus)
{
    QString file;
    if (vm_pEnv && vl_nStatus >= 1 && vl_nStatus <= 7 && vl_nStatus != 2)
        file = vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("skin/") +
               CPreDef_QX::s_sConnectStatImgFileName[vl_nStatus].toString();
    else if (vm_pEnv)
        file = vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("skin_player/Black.png");
    if (file == vm_sStatusFile)
        return;
    vm_sStatusFile = file;
    const QImage img(file);
    CDrawSurface::CAccess access(*vm_pSurface);
    QImage *target = access.m_F_p_Image();
    if (!target)
        return;
    // An image that is missing or cannot be read leaves a black surface, not the previous picture.
    if (img.isNull())
    {
        target->fill(Qt::black);
        return;
    }
    QPainter p(target);
    p.drawImage(target->rect(), img);
}

// Runs on each timer tick and chooses between a status picture and a live frame. The status comes
// from the encoder block, 0 if there is none, and a missing right forces 3. Status 2 draws a
// frame; the others show their picture.
void CDlg_ScheduleSetting::m_S_DrawPreview()
{
    if (vm_nPreviewCamera < 0)
    {
        vm_nPreviewStatus = 0;
        m_S_ShowStatusPicture(0);
        return;
    }
    int status = 0;
    if (pm_pEncVideo && pm_pEncVideo->m_F_p_GetData())
        status = int(pm_pEncVideo->m_F_p_GetData()->nStatus.Load());
    if (!CDlg_ScheduleSetting_Allowed(vm_sPreviewRight, vm_bPreviewRightFailed, vm_nPreviewCamera))
        status = 3;
    vm_nPreviewStatus = status;
    // The decoder is opened for any status but 0 and 3, and tried again on later ticks until it
    // has data to read.
    if (status != 0 && status != 3 && vm_nPreviewChannel >= 0 && (!pm_pDecVideo || !pm_pDecVideo->m_F_p_GetReadData()))
    {
        if (pm_pDecVideo)
            pm_pDecVideo->m_S_DeleteSelf(&pm_pDecVideo);
        pm_pDecVideo = vm_pEnv->m_F_p_NewShmDecVideo(vm_nPreviewCamera, vm_nPreviewChannel, 1, false);
    }
    if (status != 2)
    {
        m_S_ShowStatusPicture(status);
        return;
    }
    if (!pm_pDecVideo || !pm_pDecVideo->m_F_p_GetReadData())
        return;
    // A negative size would become enormous as size_t, so it counts as 0 and the empty buffer ends
    // the tick below.
    vm_vPicBuf.resize(size_t(std::max(0, pm_pDecVideo->m_F_n_GetPicAreaSize())));
    BITMAPINFOHEADER bmih{};
    uint64_t tm = 0;
    // When no frame can be read, the surface keeps what was drawn last.
    if (vm_vPicBuf.empty() || !pm_pDecVideo->m_F_n_ReadPicture(vm_vPicBuf.data(), int(vm_vPicBuf.size()), bmih, tm))
        return;
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    stDef_SystemInfo *sys = shm ? shm->m_F_p_GetData() : nullptr;
    CRender::stDef_DrawInfo info;
    info.vm_pWnd = vm_pSurface;
    info.vm_pPic = vm_vPicBuf.data();
    info.vm_bmi = bmih;
    // A bitmap header may give a negative height for rows stored top down; 640 by -480 still needs
    // the source area 640 by 480.
    info.vm_rcSrc = CRect(0, 0, bmih.biWidth, std::abs(bmih.biHeight));
    info.vm_nRenderType = sys ? sys->byRenderType : 0;
    info.vm_bFill = true;
    info.vm_nPicLen = vm_vPicBuf.size();
    // A live frame has replaced the status picture, so its name is forgotten. Otherwise a return
    // to the same status would look already drawn and leave the old frame standing.
    if (vm_pRender->m_F_b_DrawPicture(info))
        vm_sStatusFile.clear();
}
