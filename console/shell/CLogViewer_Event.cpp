/*
 * Searches the event database by source, type, input, time and keyword, and shows the hits in a
 * list or writes them to a text file. The constructor creates the controls and OnInitDialog fills
 * them; each combo entry carries its filter value as item data, which m_F_v_Query reads back. That
 * query serves both outputs, and its flag selects small differences in the rows. Camera and local
 * events are collected first, and I/O module events only fill what is left of the record limit.
 * The keyword is captured when Search is pressed, while the other filters are read afresh for each
 * query.
 */
#include "console/shell/CLogViewer_Event.h"

#include "console/shell/LogViewerKit.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CFitText.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/list/CListCtrlEx.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <array>

namespace LogViewerEventImpl
{
    using LogViewerKit::stDef_Place;
    constexpr int kComboHeight = 15;
    struct stDef_Label
    {
        int id;
        stDef_Place place;
        const char *key;
        const char *def;
        Qt::Alignment align;
    };
    // Positions are in dialog units. The key and default text are looked up later in OnInitDialog,
    // through the array index stored beside each label.
    const stDef_Label kLabels[] = {
        {1368, {7, 7, 59, 14}, "Device", "Device", Qt::AlignLeft},
        {1510, {188, 7, 52, 14}, "ExternalIO", "ExternalIO", Qt::AlignLeft},
        {1361, {7, 30, 150, 14}, "Log_Type", "Log Type", Qt::AlignLeft},
        {1370, {7, 53, 150, 14}, "Input", "Input", Qt::AlignLeft},
        {1264, {7, 76, 150, 14}, "Time", "Time", Qt::AlignLeft},
        {1556, {7, 99, 150, 14}, "Keywords", "Keywords", Qt::AlignLeft},
        {1362, {7, 144, 155, 14}, "Limit_Record", "Limit Record", Qt::AlignRight},
    };
    constexpr stDef_Place kDevice{75, 7, 95, kComboHeight};
    constexpr stDef_Place kIOModule{285, 7, 95, kComboHeight};
    constexpr stDef_Place kType{170, 32, 210, kComboHeight};
    constexpr stDef_Place kInput{170, 54, 210, kComboHeight};
    constexpr stDef_Place kStart{170, 75, 95, 15};
    constexpr stDef_Place kTilde{270, 76, 10, 14};
    constexpr stDef_Place kEnd{285, 75, 95, 15};
    constexpr stDef_Place kKeyword{170, 101, 210, 15};
    constexpr stDef_Place kMatchCase{170, 125, 75, 10};
    constexpr stDef_Place kWholeWord{270, 125, 75, 10};
    constexpr stDef_Place kLimit{170, 146, 48, kComboHeight};
    constexpr stDef_Place kExport{225, 144, 50, 14};
    constexpr stDef_Place kSearch{285, 144, 95, 14};
    constexpr stDef_Place kList{7, 168, 373, 222};
    constexpr stDef_Place kCount{7, 398, 373, 14};

    // The index is the name number that is compared with a record's nLogType and stored in the
    // type combo, so the order must not change and new names belong at the end. Entry 0 is empty,
    // which keeps number 0 out of the combo.
    constexpr std::array<const char *, CLogViewer_Event::vs_nNames> kNames = {
        "", "Motion_Alarm", "DI_Alarm", "HDD_Err_Alarm", "Disconnect_Alarm", "Schedule_Trigger", "PIR_Alarm",
        "CameraTamper", "AudioDetection", "SMART_Event", "IVS", "Face_Detection", "Object_Detection", "Cross_Line",
        "External_DI_Alarm", "Extended_Field", "Snapshot", "HttpNotifyEvent"};
}

using namespace LogViewerEventImpl;
using LogViewerKit::Text;
using LogViewerKit::ToPixels;

CLogViewer_Event::CLogViewer_Event(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QWidget(pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CLogViewer_Event"));
    // Without an environment the list still gets one entry, an empty path.
    vm_lstLogFolder << (vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() : QString());
    const QFont f = font();
    resize(ToPixels(f, {0, 0, 387, 420}).size());
    for (const stDef_Label &l : kLabels)
    {
        auto *label = new QLabel(this);
        label->setObjectName(QString::number(l.id));
        label->setGeometry(ToPixels(f, l.place));
        label->setAlignment(l.align | Qt::AlignVCenter);
        // The pointer difference is the label's index in kLabels, so OnInitDialog can find its key
        // again.
        vm_lstLabels.emplace_back(int(&l - kLabels), label);
    }
    auto *tilde = new QLabel(QStringLiteral("~"), this);
    tilde->setGeometry(ToPixels(f, kTilde));
    tilde->setAlignment(Qt::AlignCenter);
    vm_pCount = new QLabel(this);
    vm_pCount->setObjectName(QString::number(vs_nIdCount));
    vm_pCount->setGeometry(ToPixels(f, kCount));
    vm_pCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto combo = [&](int id, const stDef_Place &place) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::number(id));
        c->setGeometry(ToPixels(f, place));
        return c;
    };
    vm_pDevice = combo(vs_nIdDevice, kDevice);
    vm_pIOModule = combo(vs_nIdIOModule, kIOModule);
    vm_pType = combo(vs_nIdType, kType);
    vm_pInput = combo(vs_nIdInput, kInput);
    vm_pLimit = combo(vs_nIdLimit, kLimit);
    vm_pStart = new CDateTimeCtrlMouseWheel(this);
    vm_pStart->setObjectName(QString::number(vs_nIdStart));
    vm_pStart->setGeometry(ToPixels(f, kStart));
    vm_pEnd = new CDateTimeCtrlMouseWheel(this);
    vm_pEnd->setObjectName(QString::number(vs_nIdEnd));
    vm_pEnd->setGeometry(ToPixels(f, kEnd));
    vm_pKeyword = new QLineEdit(this);
    vm_pKeyword->setObjectName(QString::number(vs_nIdKeyword));
    vm_pKeyword->setGeometry(ToPixels(f, kKeyword));
    vm_pMatchCase = new QCheckBox(this);
    vm_pMatchCase->setObjectName(QString::number(vs_nIdMatchCase));
    vm_pMatchCase->setGeometry(ToPixels(f, kMatchCase));
    vm_pWholeWord = new QCheckBox(this);
    vm_pWholeWord->setObjectName(QString::number(vs_nIdWholeWord));
    vm_pWholeWord->setGeometry(ToPixels(f, kWholeWord));
    vm_pExport = LogViewerKit::Button(this, vs_nIdExport, ToPixels(f, kExport), vm_pEnv, QStringLiteral("Export"),
                                      QStringLiteral("export_16.png"));
    vm_pSearch = LogViewerKit::Button(this, vs_nIdSearch, ToPixels(f, kSearch), vm_pEnv, QStringLiteral("Search"),
                                      QStringLiteral("search_data_16.png"));
    vm_pList = new CListCtrlEx(this);
    vm_pList->setObjectName(QString::number(vs_nIdList));
    vm_pList->setGeometry(ToPixels(f, kList));
    connect(vm_pSearch, &QPushButton::clicked, this, [this] { OnBnClickedSearch(); });
    connect(vm_pExport, &QPushButton::clicked, this, [this] { OnBnClickedExport(); });
    // QComboBox::activated is sent only for a choice by the user, not for setCurrentIndex, so
    // OnInitDialog has to call the handler itself.
    connect(vm_pType, &QComboBox::activated, this, [this] { OnCbnSelchangeType(); });
    // Must come last: it fills and reads the controls created above.
    OnInitDialog();
}

CLogViewer_Event::~CLogViewer_Event() = default;

// A number outside the table gives an empty string instead of an out-of-bounds read, so records
// with an unknown type get an empty type text.
QString CLogViewer_Event::s_F_s_Name(int vl_nNameNo)
{
    return (vl_nNameNo >= 0 && vl_nNameNo < vs_nNames) ? QString::fromLatin1(kNames[size_t(vl_nNameNo)]) : QString();
}

// Either text may match. "Whole" compares the complete text, not a word within it: with case
// ignored, "gate" matches "Gate" but not "Gate 2", which only the containing test accepts.
bool CLogViewer_Event::s_F_b_KeywordMatch(const QString &vl_sKeyword, const QString &vl_sA, const QString &vl_sB,
                                          bool vl_bCase, bool vl_bWhole)
{
    // An empty keyword means no filter. This has to be tested first, because the whole comparison
    // would otherwise accept only records with an empty text.
    if (vl_sKeyword.isEmpty())
        return true;
    // Without case matching, the keyword and both texts are put in upper case, so the comparisons
    // below can stay case-sensitive.
    const QString key = vl_bCase ? vl_sKeyword : vl_sKeyword.toUpper();
    const QString a = vl_bCase ? vl_sA : vl_sA.toUpper();
    const QString b = vl_bCase ? vl_sB : vl_sB.toUpper();
    if (vl_bWhole)
        return a == key || b == key;
    return a.contains(key) || b.contains(key);
}

QString CLogViewer_Event::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

// Meant to run once: addItem appends, so a second run would double the combo entries.
void CLogViewer_Event::OnInitDialog()
{
    LogViewerKit::SetToday(vm_pStart, vm_pEnd, vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr);
    for (const auto &[i, label] : vm_lstLabels)
        label->setText(m_F_s_Text(kLabels[i].key, kLabels[i].def));
    vm_pMatchCase->setText(m_F_s_Text("MatchCase", "Match Case"));
    vm_pWholeWord->setText(m_F_s_Text("MatchWholeWord", "Match Whole Word"));
    // Done after the texts are set, since the fitting depends on the translated wording.
    CFitText::s_F_n_Grow(vm_pMatchCase);
    CFitText::s_F_n_Grow(vm_pWholeWord);

    const QString total = m_F_s_Text("Total", "Total");
    // Item data is -2 for the total, 0 for local and 1 to 64 for C001 to C064; m_F_v_Query
    // subtracts 1 to get the source number.
    vm_pDevice->addItem(total, -2);
    vm_pDevice->addItem(m_F_s_Text("Local", "Local"), 0);
    for (int dev = 0; dev < 64; ++dev)
        vm_pDevice->addItem(QString::asprintf("C%03d", dev + 1), dev + 1);
    vm_pIOModule->addItem(total, -2);
    // Unlike the devices, modules store the zero-based number itself: I001 carries 0, and the
    // query passes it on unchanged.
    for (int m = 0; m < 100; ++m)
        vm_pIOModule->addItem(QString::asprintf("I%03d", m + 1), m);
    vm_pInput->addItem(total, -1);
    for (int in = 0; in < 3; ++in)
        vm_pInput->addItem(QString::number(in), in);
    LogViewerKit::FillLimits(vm_pLimit);
    vm_pType->addItem(total, -1);
    // The name number travels as item data, so leaving out a name without text does not shift the
    // numbers of those after it.
    for (int n = 1; n < vs_nNames; ++n)
    {
        const QString text = Text(vm_pEnv, s_F_s_Name(n));
        if (!text.isEmpty())
            vm_pType->addItem(text, n);
    }
    for (QComboBox *c : {vm_pDevice, vm_pIOModule, vm_pInput, vm_pType})
        c->setCurrentIndex(0);

    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    const char *cols[][2] = {{"StartTime", "Start Time"}, {"EndTime", "End Time"}, {"Log_Type", "Log Type"},
                             {"Device", "Device"}, {"Input", "Input"}};
    const int widths[] = {115, 115, 125, 100, 100};
    for (int c = 0; c < 5; ++c)
        vm_pList->InsertColumn(c, m_F_s_Text(cols[c][0], cols[c][1]), 2, widths[c]);
    vm_pCount->setText(m_F_s_Text("DisplayCount", "Display Count") + QStringLiteral(" : 0"));
    // Puts the input combo in the state that fits the initial type, the total.
    OnCbnSelchangeType();
}

// An input can be chosen only for the DI type. For other types the combo returns to the total, so
// an input left over from an earlier choice can't go on filtering unseen.
void CLogViewer_Event::OnCbnSelchangeType()
{
    const bool di = LogViewerKit::SelectedData(vm_pType) == vs_nNameDI;
    vm_pInput->setEnabled(di);
    if (!di)
        vm_pInput->setCurrentIndex(0);
}

// Builds the rows for both the list and the export. The result never exceeds the chosen limit, and
// camera rows always come before module rows.
std::vector<CLogViewer_Event::stDef_Row> CLogViewer_Event::m_F_v_Query(bool vl_bExport)
{
    const TIME_ZONE_INFORMATION *zone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
    const uint64_t start = LogViewerKit::PickerToUtc(vm_pStart, zone);
    const uint64_t end = LogViewerKit::PickerToUtc(vm_pEnd, zone);
    const int type = LogViewerKit::SelectedData(vm_pType, -1);
    const int limit = LogViewerKit::SelectedData(vm_pLimit, 100);
    // Shifts the item data to a zero-based source: C001 carries 1 and becomes 0, local carries 0
    // and becomes -1, and the total's -2 becomes -3.
    const int device = LogViewerKit::SelectedData(vm_pDevice, -2) - 1;
    const int input = LogViewerKit::SelectedData(vm_pInput, -1);
    const int module = LogViewerKit::SelectedData(vm_pIOModule, -2);
    const bool matchCase = vm_pMatchCase->isChecked();
    const bool wholeWord = vm_pWholeWord->isChecked();
    // The export uses no keyword, and s_F_b_KeywordMatch accepts every record then. The list uses
    // the text captured by the last press of Search.
    const QString keyword = vl_bExport ? QString() : vm_sKeyword;

    // An empty name is returned as it is, without a text lookup.
    auto nameText = [this](int nameNo) {
        const QString name = s_F_s_Name(nameNo);
        return name.isEmpty() ? QString() : Text(vm_pEnv, name);
    };
    // Fills the columns that camera and module rows share; type and device are left to the two
    // loops.
    auto common = [&](const CDatabaseRead_Event::stDef_Log &rec) {
        stDef_Row row;
        row.sStart = LogViewerKit::TimeText(rec.u64StartTime, zone);
        // An end time of 0 means there is none: the cell stays empty and ExportText leaves the
        // field out.
        if (rec.u64EndTime != 0)
            row.sEnd = LogViewerKit::TimeText(rec.u64EndTime, zone);
        // The list says "N/A" where the export writes nothing.
        if (rec.nInput != -1)
            row.sInput = QString::number(rec.nInput);
        else if (!vl_bExport)
            row.sInput = QStringLiteral("N/A");
        return row;
    };

    std::vector<stDef_Row> rows;
    CDatabaseRead_Event reader(vm_lstLogFolder);
    reader.m_S_Search(start, end, type, CDatabaseRead_Event::vs_nKindCamera, device, input, limit, true);
    // The loop has no step of its own; m_F_p_GetFitLogNext moves pos on, so it must be called
    // before any continue. The size test ends the loop once the limit is reached.
    for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos && int(rows.size()) < limit;)
    {
        const CDatabaseRead_Event::stDef_Log *rec = reader.m_F_p_GetFitLogNext(pos);
        if (!rec || rec->m_F_c_Kind() != 'C')
            continue;
        const QString a = rec->m_F_s_TextA();
        const QString b = rec->m_F_s_TextB();
        if (!s_F_b_KeywordMatch(keyword, a, b, matchCase, wholeWord))
            continue;
        stDef_Row row = common(*rec);
        // Extended-field events show their second text as the type. HTTP events in the list add
        // each text that isn't empty: texts "door" and "open" give the type name followed by
        // "_door_open". The export writes the plain type name for them.
        if (rec->nLogType == vs_nNameExtended)
            row.sType = b;
        else if (rec->nLogType == vs_nNameHttp && !vl_bExport)
        {
            row.sType = nameText(vs_nNameHttp);
            if (!a.isEmpty())
                row.sType += QLatin1Char('_') + a;
            if (!b.isEmpty())
                row.sType += QLatin1Char('_') + b;
        }
        else
            row.sType = nameText(rec->nLogType);
        const int source = rec->m_F_n_SourceNo();
        // A negative source is the local machine; camera numbers are shown one higher, so 0
        // becomes C001.
        row.sDevice = source < 0 ? QStringLiteral("Local") : QString::asprintf("C%03d", source + 1);
        rows.push_back(row);
    }
    // With a limit of 100 and 70 camera rows, at most 30 module rows follow; with 100 camera rows
    // the second search is not made at all.
    if (int(rows.size()) < limit)
    {
        // The same reader is searched again, this time for modules, so the position must be
        // fetched anew from the head. These rows are not tested against the keyword.
        reader.m_S_Search(start, end, type, CDatabaseRead_Event::vs_nKindIOModule, module, input, limit, true);
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos && int(rows.size()) < limit;)
        {
            const CDatabaseRead_Event::stDef_Log *rec = reader.m_F_p_GetFitLogNext(pos);
            if (!rec || rec->m_F_c_Kind() != 'I')
                continue;
            stDef_Row row = common(*rec);
            row.sType = nameText(rec->nLogType);
            row.sDevice = QString::asprintf("I%03d", rec->m_F_n_SourceNo() + 1);
            rows.push_back(row);
        }
    }
    return rows;
}

void CLogViewer_Event::OnBnClickedSearch()
{
    // Stored before the query, which reads the member rather than the edit field.
    vm_sKeyword = vm_pKeyword->text();
    vm_pList->DeleteAllItems();
    int n = 0;
    // The temporary vector lives until the loop ends, because it is the range expression itself. n
    // is both the insert position and the final count.
    for (const stDef_Row &row : m_F_v_Query(false))
    {
        vm_pList->InsertItem(n, row.sStart);
        vm_pList->SetItemText(n, 1, row.sEnd);
        vm_pList->SetItemText(n, 2, row.sType);
        vm_pList->SetItemText(n, 3, row.sDevice);
        vm_pList->SetItemText(n, 4, row.sInput);
        ++n;
    }
    // Every cell is shown whole (the list scrolls where the rows are long).
    for (int c = 0; c < 5; ++c)
        vm_pList->m_F_n_FitColumn(c);
    vm_pCount->setText(m_F_s_Text("DisplayCount", "Display Count") + QString::asprintf(" : %d", n));
}

namespace LogViewerEventImpl
{
    // The template deduces the row type, so this free function needn't name the class's nested
    // struct. Fields are separated by single spaces and lines end in CR LF. A row without an end
    // time has one field fewer, and one without an input ends in a space.
    template <class Row> QString ExportText(const std::vector<Row> &vl_rows)
    {
        QString text;
        for (const Row &row : vl_rows)
        {
            text += row.sStart + QLatin1Char(' ');
            if (!row.sEnd.isEmpty())
                text += row.sEnd + QLatin1Char(' ');
            text += row.sType + QLatin1Char(' ') + row.sDevice + QLatin1Char(' ') + row.sInput +
                    QStringLiteral("\r\n");
        }
        return text;
    }
}

// Exports to a given path without asking the user. The query runs again, so the file follows the
// current filters, not the rows now in the list.
bool CLogViewer_Event::m_F_b_ExportTo(const QString &vl_sPath, QString &vl_sError)
{
    return LogViewerKit::WriteExport(vl_sPath, ExportText(m_F_v_Query(true)), vl_sError);
}

void CLogViewer_Event::OnBnClickedExport()
{
    const QString path = LogViewerKit::AskExportPath(this);
    // An empty path ends the export before any query is made. Otherwise the rows are read afresh,
    // as in m_F_b_ExportTo, and the outcome is reported to the user.
    if (!path.isEmpty())
        LogViewerKit::ExportAndReport(this, vm_pEnv, path, ExportText(m_F_v_Query(true)));
}
