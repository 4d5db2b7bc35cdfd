/*
 * Lets the user pick a log type, a time range and a record limit, and shows or exports the
 * system-log records that match. The constructor places the controls and fills them through
 * OnInitDialog. Search and both export paths go through m_F_v_Query, which reads the criteria from
 * the controls and the records from the log folder on each call. An export therefore follows the
 * controls as they stand, not the rows last shown in the list.
 */
#include "console/shell/CLogViewer_System.h"

#include "base/CSFunc.h"
#include "console/shell/LogViewerKit.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/list/CListCtrlEx.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>
#include <array>

namespace LogViewerSystemImpl
{
    using LogViewerKit::stDef_Place;
    // Each place is x, y, width and height in units that ToPixels scales with the page's font. The
    // right edges line up at 380: the end picker is 285 + 95, the list 7 + 373.
    constexpr stDef_Place kTypeLabel{7, 7, 150, 14};
    constexpr stDef_Place kType{170, 7, 210, 120};
    constexpr stDef_Place kTimeLabel{7, 30, 150, 14};
    constexpr stDef_Place kStart{170, 29, 95, 15};
    constexpr stDef_Place kTilde{270, 30, 10, 14};
    constexpr stDef_Place kEnd{285, 29, 95, 15};
    constexpr stDef_Place kLimitLabel{7, 53, 155, 14};
    constexpr stDef_Place kLimit{168, 55, 48, 120};
    constexpr stDef_Place kExport{225, 53, 50, 14};
    constexpr stDef_Place kSearch{285, 53, 95, 14};
    constexpr stDef_Place kList{7, 76, 373, 201};
    constexpr stDef_Place kCount{7, 281, 373, 14};

    // The index is the log type stored in a record, so the order must not change: entry 17 has to
    // stay SYS_LOG_SYSTEM_ERROR to agree with vs_nTypeDebugOnly. A larger vs_nTypes without a new
    // key here would leave a null pointer at the end.
    constexpr std::array<const char *, CLogViewer_System::vs_nTypes> kKeys = {
        "SYS_LOG_START", "SYS_LOG_SYSTEM_INIT", "SYS_LOG_SYSTEM_SHUTDOWN", "SYS_LOG_USER_LOGIN",
        "SYS_LOG_USER_LOGOUT", "SYS_LOG_START_SCH_REC", "SYS_LOG_END_SCH_REC", "SYS_LOG_START_SCH_ALARM",
        "SYS_LOG_END_SCH_ALARM", "SYS_LOG_ENTER_SYS_SETUP", "SYS_LOG_EXIT_SYS_SETUP", "SYS_LOG_ENTER_SCH_REC_SETUP",
        "SYS_LOG_EXIT_SCH_REC_SETUP", "SYS_LOG_ENTER_SCH_ALARM_SETUP", "SYS_LOG_EXIT_SCH_ALARM_SETUP",
        "SYS_LOG_RTSP_GET_CONNECT", "SYS_LOG_RTSP_LOSE_CONNECT", "SYS_LOG_SYSTEM_ERROR", "SYS_LOG_PLAYBACK_START",
        "SYS_LOG_PLAYBACK_STOP", "SYS_LOG_PLAYBACK_BACKUP", "SYS_LOG_PLAYBACK_AVICONVERT", "SYS_LOG_BACKUP_START",
        "SYS_LOG_BACKUP_STOP", "SYS_LOG_DIVISION_1", "SYS_LOG_DIVISION_4", "SYS_LOG_DIVISION_6",
        "SYS_LOG_DIVISION_9", "SYS_LOG_DIVISION_16", "SYS_LOG_DIVISION_25", "SYS_LOG_DIVISION_32",
        "SYS_LOG_DIVISION_49", "SYS_LOG_DIVISION_64", "SYS_LOG_DIVISION_FULLSCREEN", "SYS_LOG_DIVISION_AUTOSCAN",
        "SYS_LOG_SYSTEM_LOG", "SYS_LOG_SYSTEM_AIDETECT"};
}

using namespace LogViewerSystemImpl;
using LogViewerKit::Text;
using LogViewerKit::ToPixels;

CLogViewer_System::CLogViewer_System(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QWidget(pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CLogViewer_System"));
    // "Debug" is appended to this folder as it is, so the path has to bring its own trailing
    // separator.
    const QString config = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() : QString();
    vm_lstLogFolder << config;
    // A "Debug" file or folder in the configuration folder shows the system-error records.
    vm_bDebug = !config.isEmpty() && CSFunc::s_F_b_GetFileInfo(config + QStringLiteral("Debug"), nullptr);

    const QFont f = font();
    resize(ToPixels(f, {0, 0, 387, 420}).size());
    auto label = [&](int id, const stDef_Place &place, Qt::Alignment align) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::number(id));
        l->setGeometry(ToPixels(f, place));
        l->setAlignment(align | Qt::AlignVCenter);
        return l;
    };
    vm_pTypeLabel = label(1361, kTypeLabel, Qt::AlignLeft);
    vm_pTimeLabel = label(1264, kTimeLabel, Qt::AlignLeft);
    label(0, kTilde, Qt::AlignHCenter)->setText(QStringLiteral("~"));
    vm_pLimitLabel = label(1362, kLimitLabel, Qt::AlignRight);
    vm_pCount = label(vs_nIdCount, kCount, Qt::AlignRight);
    vm_pType = new QComboBox(this);
    vm_pType->setObjectName(QString::number(vs_nIdType));
    const QRect rcType = ToPixels(f, kType);
    // Only the closed box is placed, so its height is the 15 units of the start picker and not the
    // 120 of kType. The limit box below does the same.
    vm_pType->setGeometry(rcType.x(), rcType.y(), rcType.width(), ToPixels(f, kStart).height());
    vm_pStart = new CDateTimeCtrlMouseWheel(this);
    vm_pStart->setObjectName(QString::number(vs_nIdStart));
    vm_pStart->setGeometry(ToPixels(f, kStart));
    vm_pEnd = new CDateTimeCtrlMouseWheel(this);
    vm_pEnd->setObjectName(QString::number(vs_nIdEnd));
    vm_pEnd->setGeometry(ToPixels(f, kEnd));
    vm_pLimit = new QComboBox(this);
    vm_pLimit->setObjectName(QString::number(vs_nIdLimit));
    const QRect rcLimit = ToPixels(f, kLimit);
    vm_pLimit->setGeometry(rcLimit.x(), rcLimit.y(), rcLimit.width(), ToPixels(f, kStart).height());
    vm_pExport = LogViewerKit::Button(this, vs_nIdExport, ToPixels(f, kExport), vm_pEnv, QStringLiteral("Export"),
                                      QStringLiteral("export_16.png"));
    vm_pSearch = LogViewerKit::Button(this, vs_nIdSearch, ToPixels(f, kSearch), vm_pEnv, QStringLiteral("Search"),
                                      QStringLiteral("search_data_16.png"));
    vm_pList = new CListCtrlEx(this);
    vm_pList->setObjectName(QString::number(vs_nIdList));
    vm_pList->setGeometry(ToPixels(f, kList));
    connect(vm_pSearch, &QPushButton::clicked, this, [this] { OnBnClickedSearch(); });
    connect(vm_pExport, &QPushButton::clicked, this, [this] { OnBnClickedExport(); });
    // Comes last because it fills the controls made above. It adds items and columns without
    // clearing old ones, so a second call would double them.
    OnInitDialog();
}

CLogViewer_System::~CLogViewer_System() = default;

QString CLogViewer_System::s_F_s_TypeKey(int vl_nType)
{
    return (vl_nType >= 0 && vl_nType < vs_nTypes) ? QString::fromLatin1(kKeys[size_t(vl_nType)]) : QString();
}

void CLogViewer_System::OnInitDialog()
{
    LogViewerKit::SetToday(vm_pStart, vm_pEnd, vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr);
    vm_pTypeLabel->setText(Text(vm_pEnv, QStringLiteral("Log_Type"), QStringLiteral("Log Type")));
    vm_pTimeLabel->setText(Text(vm_pEnv, QStringLiteral("Time"), QStringLiteral("Time")));
    vm_pLimitLabel->setText(Text(vm_pEnv, QStringLiteral("Limit_Record"), QStringLiteral("Limit Record")));
    LogViewerKit::FillLimits(vm_pLimit);

    // The item data carries the type, with -1 for all types. The query must use that data and not
    // the index: with type 17 left out and a text for all others, type 18 sits at index 18, but at
    // index 19 in debug mode.
    vm_pType->addItem(Text(vm_pEnv, QStringLiteral("Total"), QStringLiteral("Total")), -1);
    for (int type = 0; type < vs_nTypes; ++type)
    {
        if (type == vs_nTypeDebugOnly && !vm_bDebug)
            continue;
        // A type without a text in the current language gets no entry of its own; its records can
        // still appear under Total, with an empty type column.
        const QString text = Text(vm_pEnv, s_F_s_TypeKey(type));
        if (!text.isEmpty())
            vm_pType->addItem(text, type);
    }
    vm_pType->setCurrentIndex(0);

    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->InsertColumn(0, Text(vm_pEnv, QStringLiteral("Time"), QStringLiteral("Time")), 2, 115);
    vm_pList->InsertColumn(1, Text(vm_pEnv, QStringLiteral("Log_Type"), QStringLiteral("Log Type")), 2, 200);
    vm_pList->InsertColumn(2, Text(vm_pEnv, QStringLiteral("Remark"), QStringLiteral("Remark")), 2, 240);
    vm_pCount->setText(Text(vm_pEnv, QStringLiteral("DisplayCount"), QStringLiteral("Display Count")) + QStringLiteral(" : 0"));
}

// Turns the two pickers into UTC, lets the reader collect the fitting records, and makes display
// rows of them until the chosen limit is reached. Without an environment the zone is null for both
// the conversion and the time texts.
std::vector<CLogViewer_System::stDef_Row> CLogViewer_System::m_F_v_Query()
{
    const TIME_ZONE_INFORMATION *zone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
    const uint64_t start = LogViewerKit::PickerToUtc(vm_pStart, zone);
    const uint64_t end = LogViewerKit::PickerToUtc(vm_pEnd, zone);
    const int type = LogViewerKit::SelectedData(vm_pType, -1);
    const int limit = LogViewerKit::SelectedData(vm_pLimit, 100);
    // This caps what the reader collects and grows with the range, apart from the row limit below:
    // when WholeDays gives 2, it is 10000 * 3 = 30000.
    const int readLimit = vs_nReadPerDay * (LogViewerKit::WholeDays(vm_pStart, vm_pEnd) + 1);

    std::vector<stDef_Row> rows;
    CDatabaseRead_System reader(vm_lstLogFolder);
    reader.m_S_Search(start, end, type, -1, readLimit, true);
    // The limit counts rows kept, not records read, so a skipped record does not use up a place.
    for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos && int(rows.size()) < limit;)
    {
        // This call has to advance pos, as nothing else in the loop does; that is why the skip
        // below can simply continue.
        const CDatabaseRead_System::stDef_Log *rec = reader.m_F_p_GetFitLogNext(pos);
        if (!rec || (rec->nLogType == vs_nTypeDebugOnly && !vm_bDebug))
            continue;
        // A type outside the table gives an empty key, and the row is kept with an empty type
        // text.
        const QString key = s_F_s_TypeKey(rec->nLogType);
        rows.push_back({LogViewerKit::TimeText(rec->u64Time, zone), key.isEmpty() ? QString() : Text(vm_pEnv, key),
                        rec->m_F_s_Text()});
    }
    return rows;
}

void CLogViewer_System::OnBnClickedSearch()
{
    vm_pList->DeleteAllItems();
    const std::vector<stDef_Row> rows = m_F_v_Query();
    int n = 0;
    for (const stDef_Row &row : rows)
    {
        // InsertItem makes the row with its time; the other two columns can be set only after
        // that.
        vm_pList->InsertItem(n, row.sTime);
        vm_pList->SetItemText(n, 1, row.sType);
        vm_pList->SetItemText(n, 2, row.sText);
        ++n;
    }
    // The times and types are shown whole; the remarks take the rest of the list's width, so
    // that their centred heading stays in view.
    const int used = vm_pList->m_F_n_FitColumn(0) + vm_pList->m_F_n_FitColumn(1);
    // The remark column only grows. With a viewport of 600 and 315 used by the first two columns,
    // 285 is left and replaces a width of 240; with 400 used, 200 is left and the 240 stays.
    vm_pList->setColumnWidth(2, std::max(vm_pList->columnWidth(2), vm_pList->viewport()->width() - used));
    vm_pCount->setText(Text(vm_pEnv, QStringLiteral("DisplayCount"), QStringLiteral("Display Count")) + QString::asprintf(" : %d", n));
}

// Runs the query afresh, so the record limit and the debug rule hold for the file too. Without
// matching rows the text handed to WriteExport is empty.
bool CLogViewer_System::m_F_b_ExportTo(const QString &vl_sPath, QString &vl_sError)
{
    QString text;
    for (const stDef_Row &row : m_F_v_Query())
        text += row.sTime + QLatin1Char(' ') + row.sType + QLatin1Char(' ') + row.sText + QStringLiteral(" \r\n");
    return LogViewerKit::WriteExport(vl_sPath, text, vl_sError);
}

void CLogViewer_System::OnBnClickedExport()
{
    // The path is asked for first, so a cancelled dialog costs no log read.
    const QString path = LogViewerKit::AskExportPath(this);
    if (path.isEmpty())
        return;
    QString text;
    // Each record is one line: time, type and remark parted by single blanks, with a blank before
    // the line break.
    for (const stDef_Row &row : m_F_v_Query())
        text += row.sTime + QLatin1Char(' ') + row.sType + QLatin1Char(' ') + row.sText + QStringLiteral(" \r\n");
    LogViewerKit::ExportAndReport(this, vm_pEnv, path, text);
}
