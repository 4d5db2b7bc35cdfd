/*
 * Shows people counts by hour of a day or by day of a week, as a list and two charts, exports them
 * as CSV and fetches past counts from the cameras. Searching, stepping the date, switching view or
 * counter and clicking a camera lead to m_S_ShowStatistics, which queries the database and fills
 * the list and the point arrays that paintEvent draws from. A sync copies the camera settings,
 * then a worker thread writes the cameras' answers to the same database while the GUI thread waits
 * in an event loop. The controls exist only after the first show, which vm_bCreated records.
 */
#include "console/setup/CAISetup_PeopleCount.h"

#include "console/setup/PeopleCountMath.h"
#include "base/CMemManage.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CFitText.h"
#include "gui/list/CListCtrlEx.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "platform/QxInstance.h"
#include "peoplecount/CPeopleReport.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <thread>

namespace AISetupPeopleCountImpl
{
    const char *const kColumns[4] = {"Time", "In", "Out", "Occupancy"};
    // The widths add up to 290, which fits the list's 300 pixels.
    const int kWidths[4] = {95, 50, 50, 95};

    // The modal wait of the import: no cancel, no close, while the event loop runs on.
    class CImportWait : public QDialog
    {
    public:
        explicit CImportWait(QWidget *pl_pParent, const QString &vl_sText) : QDialog(pl_pParent)
        {
            setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
            setModal(true);
            auto *lay = new QVBoxLayout(this);
            lay->addWidget(new QLabel(vl_sText, this));
            auto *bar = new QProgressBar(this);
            // An empty range turns the bar into a busy indicator; the import reports no progress
            // that could be shown.
            bar->setRange(0, 0);
            lay->addWidget(bar);
        }
        // QDialog sends both Escape and a close request through reject(), so the empty body keeps
        // the dialog up until m_S_OnSyncHistory hides it.
        void reject() override {}
    };

    QString Dec(long long v) { return QString::number(v); }

    SYSTEMTIME ToSystemTime(const QDateTime &vl_dt)
    {
        // The zero start matters for the weekday and the milliseconds, which are not set below.
        SYSTEMTIME st{};
        st.wYear = WORD(vl_dt.date().year());
        st.wMonth = WORD(vl_dt.date().month());
        st.wDay = WORD(vl_dt.date().day());
        st.wHour = WORD(vl_dt.time().hour());
        st.wMinute = WORD(vl_dt.time().minute());
        st.wSecond = WORD(vl_dt.time().second());
        return st;
    }

    QString DateText(const QDate &vl_d)
    {
        // The zero padding makes text order equal to date order, which BETWEEN and ORDER BY on the
        // Date column depend on: "09/30" sorts before "10/01", while "9/30" would sort after it.
        // The export also compares these texts for equality, so the format has to match the stored
        // one exactly.
        return QString::asprintf("%04d/%02d/%02d", vl_d.year(), vl_d.month(), vl_d.day());
    }

    // "?,?,...": one parameter per camera.
    std::string Marks(size_t vl_n)
    {
        std::string s;
        for (size_t i = 0; i < vl_n; ++i)
            s += i ? ",?" : "?";
        return s;
    }
}

using namespace AISetupPeopleCountImpl;

// The date field, the camera list and the import window all take the current time from here, so
// replacing this function moves the three together.
std::function<QDateTime()> CAISetup_PeopleCount::vs_fnNow = [] { return QDateTime::currentDateTime(); };

// m_S_OnExport treats an empty answer, or an empty function, as a cancelled choice.
std::function<QString(QWidget *)> CAISetup_PeopleCount::vs_fnChooseFolder = [](QWidget *pl_pParent) {
    return QFileDialog::getExistingDirectory(pl_pParent, QStringLiteral("Please select a folder to save the file"));
};

CAISetup_PeopleCount::CAISetup_PeopleCount(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QWidget(pl_pParent), vm_pEnv(pl_pEnv)
{
    setWindowTitle(QStringLiteral("PEOPLE_COUNT"));
    resize(900, 560);
}

CAISetup_PeopleCount::~CAISetup_PeopleCount() = default;

QString CAISetup_PeopleCount::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // Starts as the default, so the page still has captions without an environment.
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

QString CAISetup_PeopleCount::m_F_s_DbPath() const
{
    // The two parts are joined as they are, with no separator put between them.
    return (vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() : QString()) + QLatin1String(vs_szDbName);
}

QString CAISetup_PeopleCount::m_F_s_Mac(int vl_nDev) const
{
    if (!vm_pEnv)
        return QString();
    // Counts are looked up by MAC and not by device number, so a camera that moves to another
    // number keeps its statistics.
    return vm_pEnv->m_F_p_GetSystemXML()->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d", vl_nDev),
                                                         QStringLiteral("MAC"), QString());
}

void CAISetup_PeopleCount::m_S_Message(const QString &vl_sText, const QString &vl_sCaption, int vl_nIcon)
{
    QMessageBox box(QMessageBox::Icon(vl_nIcon), vl_sCaption, vl_sText, QMessageBox::Ok, this);
    box.exec();
}

void CAISetup_PeopleCount::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    // The controls are built on the first show only; later shows keep the ticks, the date and the
    // list as they were.
    if (!vm_bCreated)
        OnInitDialog();
}

void CAISetup_PeopleCount::OnInitDialog()
{
    vm_bCreated = true;
    auto label = [this](int vl_nId, const QRect &vl_rc, const QString &vl_sText) {
        auto *l = new QLabel(vl_sText, this);
        l->setProperty("ctrlId", vl_nId);
        l->setGeometry(vl_rc);
        l->show();
        return l;
    };
    vm_pLabel[0] = label(1536, QRect(10, 10, 40, 20), m_F_s_Text("Day", "Day"));
    vm_pView = new QComboBox(this);
    vm_pView->setProperty("ctrlId", 1572);
    vm_pView->setGeometry(52, 8, 70, 22);
    vm_pView->addItems({QStringLiteral("Day"), QStringLiteral("Week")});
    vm_pLabel[1] = label(1583, QRect(130, 10, 80, 20), m_F_s_Text("Configuration", "Configuration"));
    vm_pCounter = new QComboBox(this);
    vm_pCounter->setProperty("ctrlId", 1684);
    vm_pCounter->setGeometry(212, 8, 45, 22);
    vm_pCounter->addItems({QStringLiteral("0"), QStringLiteral("1")});
    vm_pLabel[2] = label(1574, QRect(265, 10, 80, 20), m_F_s_Text("ShowWeekday", "ShowWeekday"));
    vm_pDate = new QDateTimeEdit(this);
    vm_pDate->setProperty("ctrlId", 1685);
    vm_pDate->setGeometry(345, 8, 105, 22);
    vm_pDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    vm_pDate->setCalendarPopup(true);
    vm_pDate->setDateTime(vs_fnNow());
    auto *prev = new QPushButton(QStringLiteral("<"), this);
    prev->setProperty("ctrlId", 1689);
    prev->setGeometry(455, 8, 24, 22);
    auto *next = new QPushButton(QStringLiteral(">"), this);
    next->setProperty("ctrlId", 1690);
    next->setGeometry(482, 8, 24, 22);
    vm_pBtnPrev = prev;
    vm_pBtnNext = next;
    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    auto button = [&](int vl_nId, int vl_nX, const char *pl_szKey, const char *pl_szPng) {
        auto *b = new CPngBtn(this);
        b->m_S_Create(this, DWORD(vl_nId), CRect(vl_nX, 6, vl_nX + 90, 32), m_F_s_Text(pl_szKey, pl_szKey), QString(), false);
        b->m_S_SetPng(skin + QLatin1String(pl_szPng), QString(), QString(), QString());
        b->setProperty("ctrlId", vl_nId);
        b->show();
        return b;
    };
    vm_pBtnStatistics = button(1571, 515, "Search", "search_data_16.png");
    vm_pBtnExport = button(1573, 610, "Export", "export_16.png");
    // A longer weekday caption moves the controls after it along.
    CFitText::s_S_FitRow({vm_pLabel[2], vm_pDate, prev, next, vm_pBtnStatistics, vm_pBtnExport}, 3);
    vm_pBtnSync = button(1592, 705, "Sync", "ptz_tour_16.png");

    vm_pCameras = new QListWidget(this);
    vm_pCameras->setProperty("ctrlId", 1584);
    vm_pCameras->setGeometry(10, 40, 90, 510);
    vm_pList = new CListCtrlEx(this);
    vm_pList->setProperty("ctrlId", 1686);
    vm_pList->setGeometry(108, 40, 300, 510);
    vm_pList->SetExtendedStyle(0x20 | 0x1); // full-row selection, grid lines
    for (int i = 0; i < 4; ++i)
        vm_pList->InsertColumn(i, QString::fromLatin1(kColumns[i]), 2 /* centred */, kWidths[i]);
    // The page is already being shown when this runs, and Qt does not show children added after
    // that by itself. The search stops at direct children, so the inner parts of the combo boxes
    // and lists keep their own visibility.
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->show();
    m_S_Layout();

    m_S_FillCameraList();
    vm_pView->setCurrentIndex(0);
    vm_pCounter->setCurrentIndex(0);

    // Connected last, so that filling the boxes and setting their start index above does not run a
    // query. The date field has no connection: a date typed in or picked from the calendar takes
    // effect with the next search.
    connect(vm_pBtnStatistics, &QAbstractButton::clicked, this, &CAISetup_PeopleCount::m_S_ShowStatistics);
    connect(vm_pBtnExport, &QAbstractButton::clicked, this, &CAISetup_PeopleCount::m_S_OnExport);
    connect(vm_pBtnSync, &QAbstractButton::clicked, this, &CAISetup_PeopleCount::m_S_OnSyncHistory);
    connect(prev, &QPushButton::clicked, this, &CAISetup_PeopleCount::m_S_OnPrevDate);
    connect(next, &QPushButton::clicked, this, &CAISetup_PeopleCount::m_S_OnNextDate);
    connect(vm_pView, &QComboBox::currentIndexChanged, this, &CAISetup_PeopleCount::m_S_ShowStatistics);
    connect(vm_pCounter, &QComboBox::currentIndexChanged, this, &CAISetup_PeopleCount::m_S_ShowStatistics);
    connect(vm_pCameras, &QListWidget::itemClicked, this, &CAISetup_PeopleCount::m_S_OnDeviceListClick);
}

void CAISetup_PeopleCount::m_S_Layout()
{
    // The lists and the two chart frames fill the page below the controls' row.
    const int bottom = std::max(height() - 10, 200);
    vm_pCameras->setGeometry(10, 40, 90, bottom - 40);
    vm_pList->setGeometry(108, 40, 300, bottom - 40);
    const int right = std::max(width() - 10, 700);
    const int middle = 40 + (bottom - 40) / 2;
    vm_rcBar = CRect(416, 40, right, middle - 3);
    vm_rcLine = CRect(416, middle + 3, right, bottom);
    update();
}

void CAISetup_PeopleCount::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    // The first resize can come before the controls exist, and m_S_Layout uses their pointers
    // unchecked.
    if (vm_bCreated)
        m_S_Layout();
}

void CAISetup_PeopleCount::m_S_FillCameraList()
{
    // Refilling drops all ticks. Without an environment or a database that opens, the list stays
    // empty and no message appears.
    vm_pCameras->clear();
    if (!vm_pEnv)
        return;
    CSqliteDb db;
    if (!db.m_F_b_Open(m_F_s_DbPath().toStdString(), CSqliteDb::OpenReadOnly))
        return;
    const QDateTime now = vs_fnNow();
    const std::string today = DateText(now.date()).toStdString();
    // A camera is listed only if it has an enabled row for the current hour of today. One row is
    // enough to know that, hence LIMIT 1.
    CSqliteStmt st = db.m_F_o_Prepare(
        "SELECT 1 FROM PeopleCount WHERE MAC=? AND Date=? AND TimeHour=? AND Enable=1 LIMIT 1");
    CXmlObj *doc = vm_pEnv->m_F_p_GetSystemXML();
    // One prepared statement serves all 64 device numbers. If it could not be prepared, for
    // example because the table does not exist, the loop does not start.
    for (int dev = 0; dev < 64 && st.m_F_b_IsValid(); ++dev)
    {
        const QString node = QString::asprintf("/root/Device/D%03d", dev);
        if (doc->m_F_s_GetValue(node, QStringLiteral("IP"), QString()).isEmpty() ||
            doc->m_F_s_GetValue(node, QStringLiteral("DevType"), QString()) != QLatin1String("0"))
            continue;
        const std::string mac = doc->m_F_s_GetValue(node, QStringLiteral("MAC"), QString()).toStdString();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // comes before the binds.
        st.m_S_Reset(true);
        st.m_S_BindText8(1, mac.c_str());
        st.m_S_BindText8(2, today.c_str());
        st.m_S_Bind(3, now.time().hour());
        if (st.m_F_n_Step() != SQLITE_ROW)
            continue;
        auto *it = new QListWidgetItem(QString::asprintf("C%03d", dev), vm_pCameras);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
        // The item carries its device number, which m_F_v_Ticked and m_S_OnDeviceListClick read
        // back instead of parsing the "C%03d" text.
        it->setData(Qt::UserRole, dev);
    }
}

std::vector<int> CAISetup_PeopleCount::m_F_v_Ticked() const
{
    std::vector<int> v;
    for (int i = 0; vm_pCameras && i < vm_pCameras->count(); ++i)
        if (vm_pCameras->item(i)->checkState() == Qt::Checked)
            v.push_back(vm_pCameras->item(i)->data(Qt::UserRole).toInt());
    return v;
}

void CAISetup_PeopleCount::m_S_AddRow(const QString &vl_sText, const QString &vl_sIn, const QString &vl_sOut,
                                     const QString &vl_sOcc)
{
    const int row = vm_pList->InsertItem(vm_pList->GetItemCount(), vl_sText);
    vm_pList->SetItemText(row, 1, vl_sIn);
    vm_pList->SetItemText(row, 2, vl_sOut);
    vm_pList->SetItemText(row, 3, vl_sOcc);
    for (int c = 0; c < 4; ++c)
        vm_pList->m_S_SetSubItemFont(row, c, true, 0);
}

void CAISetup_PeopleCount::m_S_ShowStatistics()
{
    if (!vm_bCreated)
        return;
    vm_pList->DeleteAllItems();
    // Cleared before any of the returns below, so that no selection or a failed open leaves empty
    // charts and not the points of the last query.
    vm_nPoints = 0;
    update();
    // A click on a camera sets vm_bSingle for one run and shows that camera alone; otherwise the
    // ticked cameras are added together.
    vm_arrStatCams = vm_bSingle ? std::vector<int>{vm_nSingleDev} : m_F_v_Ticked();
    if (vm_arrStatCams.empty())
        return;
    std::vector<std::string> macs;
    for (int dev : vm_arrStatCams)
        macs.push_back(m_F_s_Mac(dev).toStdString());
    const int counter = vm_pCounter->currentIndex();
    CSqliteDb db;
    if (!db.m_F_b_Open(m_F_s_DbPath().toStdString(), CSqliteDb::OpenReadOnly))
    {
        m_S_Message(QStringLiteral("Cannot open PeopleCount.db"), QStringLiteral("Error"), QMessageBox::Critical);
        return;
    }
    const QDateTime picked = vm_pDate->dateTime();
    int in[vs_nMaxPoints] = {}, out[vs_nMaxPoints] = {};
    QString labels[vs_nMaxPoints];
    QDate dates[vs_nMaxPoints];
    int rows = 0;
    const bool week = vm_pView->currentIndex() != 0;
    std::string sql;
    // Only the number of placeholders depends on the cameras; the values are bound further down.
    // An empty IN list cannot occur here, because the method has returned already when no camera
    // is chosen. Hours or days without rows are simply absent from the result.
    if (!week)
        sql = "SELECT TimeHour, SUM(InCount), SUM(OutCount) FROM PeopleCount WHERE MAC IN (" + Marks(macs.size()) +
              ") AND CounterIndex=? AND Date=? GROUP BY TimeHour ORDER BY TimeHour";
    else
        sql = "SELECT Date, SUM(InCount), SUM(OutCount) FROM PeopleCount WHERE MAC IN (" + Marks(macs.size()) +
              ") AND CounterIndex=? AND Date BETWEEN ? AND ? GROUP BY Date ORDER BY Date";
    CSqliteStmt st = db.m_F_o_Prepare(sql.c_str());
    if (st.m_F_b_IsValid())
    {
        // The parameters follow the order of the question marks. With two cameras, 1 and 2 are the
        // MACs, 3 is the counter and 4 the date; the week view adds the last date as 5.
        int p = 1;
        for (const std::string &m : macs)
            st.m_S_BindText8(p++, m.c_str());
        st.m_S_Bind(p++, counter);
        const std::string first = DateText(picked.date()).toStdString();
        // 518400 seconds are six days. BETWEEN includes both ends, so the week is the picked day
        // and the six after it, whatever weekday it starts on.
        const std::string last = DateText(picked.addSecs(518400).date()).toStdString();
        st.m_S_BindText8(p++, first.c_str());
        if (week)
            st.m_S_BindText8(p++, last.c_str());
        // The row limit keeps the writes inside the fixed arrays; it is tested first, so no row is
        // fetched that has no place.
        while (rows < vs_nMaxPoints && st.m_F_n_Step() == SQLITE_ROW)
        {
            in[rows] = int(st.m_F_n_Column(1));
            out[rows] = int(st.m_F_n_Column(2));
            QString text;
            if (!week)
            {
                const int hour = int(st.m_F_n_Column(0));
                labels[rows] = QString::asprintf("%02d", hour);
                dates[rows] = picked.date();
                text = QString::asprintf("%02d:00 ~ %02d:59", hour, hour);
            }
            else
            {
                const std::string d = st.m_F_s_ColumnText8(0);
                // The length test covers the fixed positions read below: in "yyyy/mm/dd" the month
                // is at 5 and 6 and the day at 8 and 9, so the label becomes "mm/dd". A shorter
                // text leaves the label empty and the date invalid, and m_S_OnChartClick ignores
                // such a point.
                if (d.size() >= 10)
                {
                    labels[rows] = QString::asprintf("%c%c/%c%c", d[5], d[6], d[8], d[9]);
                    dates[rows] = QDate(std::atoi(d.substr(0, 4).c_str()), std::atoi(d.substr(5, 2).c_str()),
                                        std::atoi(d.substr(8, 2).c_str()));
                }
                text = labels[rows];
            }
            // Occupancy is entries minus exits of this row alone, not a running total, and can be
            // negative: 5 in and 8 out give -3.
            m_S_AddRow(text, Dec(in[rows]), Dec(out[rows]), Dec(in[rows] - out[rows]));
            ++rows;
        }
    }
    // The statement is given up before the connection closes, because SQLite does not fully close
    // a connection that still has open statements.
    st = CSqliteStmt();
    db.m_S_Close();
    // A blank row and the total follow only when there is data, so an empty result leaves the list
    // empty and m_S_OnExport can tell that there is nothing to write. Both extra rows go into the
    // export's summary like the others.
    if (rows > 0)
    {
        long long sumIn = 0, sumOut = 0;
        for (int i = 0; i < rows; ++i)
        {
            sumIn += in[i];
            sumOut += out[i];
        }
        m_S_AddRow(QString(), QString(), QString(), QString());
        m_S_AddRow(m_F_s_Text("Total", "Total"), Dec(sumIn), Dec(sumOut), Dec(sumIn - sumOut));
    }
    for (int i = 0; i < rows; ++i)
    {
        // Rows with no movement stay in the list but get no chart point, so a point's index is not
        // its row. Rows of 3/1, 0/0 and 2/4 give two points with occupancy 2 and -2. Label and
        // date are therefore stored again per point, which lets a chart click find the right day.
        if (in[i] == 0 && out[i] == 0)
            continue;
        vm_nIn[vm_nPoints] = in[i];
        vm_nOut[vm_nPoints] = out[i];
        vm_nOcc[vm_nPoints] = in[i] - out[i];
        vm_sLabel[vm_nPoints] = labels[i];
        vm_dPoint[vm_nPoints] = dates[i];
        ++vm_nPoints;
    }
    update();
}

void CAISetup_PeopleCount::m_S_OnDeviceListClick(QListWidgetItem *pl_pItem)
{
    if (!pl_pItem)
        return;
    // Set only around this one call; the next search or date step goes back to the ticked cameras.
    vm_bSingle = 1;
    vm_nSingleDev = pl_pItem->data(Qt::UserRole).toInt();
    m_S_ShowStatistics();
    vm_bSingle = 0;
}

void CAISetup_PeopleCount::m_S_OnPrevDate()
{
    // One step is 604800 seconds (seven days) in the week view and 86400 (one day) in the day
    // view. Setting the date starts no query by itself, hence the call after it.
    vm_pDate->setDateTime(vm_pDate->dateTime().addSecs(vm_pView->currentIndex() == 1 ? -604800 : -86400));
    m_S_ShowStatistics();
}

void CAISetup_PeopleCount::m_S_OnNextDate()
{
    vm_pDate->setDateTime(vm_pDate->dateTime().addSecs(vm_pView->currentIndex() == 1 ? 604800 : 86400));
    m_S_ShowStatistics();
}

bool CAISetup_PeopleCount::m_S_OnChartClick(QPoint vl_pt)
{
    // Only the bar chart of the week view reacts. The false result lets mousePressEvent hand the
    // press on to QWidget.
    if (!vm_bCreated || vm_pView->currentIndex() != 1 || vm_nPoints <= 0 || !vm_rcBar.PtInRect(vl_pt.x(), vl_pt.y()))
        return false;
    const int i = PeopleCountChart::s_F_n_ClickIndex(vm_rcBar, vm_nPoints, vl_pt.x());
    // The index has to be checked before it is used on vm_dPoint, and the date can be invalid for
    // a row whose text was too short.
    if (i < 0 || !vm_dPoint[i].isValid())
        return false;
    vm_pDate->setDateTime(QDateTime(vm_dPoint[i], QTime(0, 0, 0)));
    {
        // One run below, not a second one from the combo's signal.
        const QSignalBlocker block(vm_pView);
        vm_pView->setCurrentIndex(0);
    }
    m_S_ShowStatistics();
    return true;
}

void CAISetup_PeopleCount::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton && m_S_OnChartClick(pl_pEvent->position().toPoint()))
        return;
    QWidget::mousePressEvent(pl_pEvent);
}

void CAISetup_PeopleCount::m_S_OnExport()
{
    if (!vm_bCreated)
        return;
    if (vm_pList->GetItemCount() == 0)
    {
        m_S_Message(QStringLiteral("No data to export!"), QStringLiteral("Information"), QMessageBox::Information);
        return;
    }
    // The choices are read once, before the folder dialog, so that the file name and the queries
    // use the same values.
    const QDateTime picked = vm_pDate->dateTime();
    const bool week = vm_pView->currentIndex() == 1;
    const int counter = vm_pCounter->currentIndex();
    const std::vector<int> cams = m_F_v_Ticked();
    if (cams.empty())
    {
        m_S_Message(QStringLiteral("Please select at least one device."), QStringLiteral("Info"), QMessageBox::Information);
        return;
    }
    const QString folder = vs_fnChooseFolder ? vs_fnChooseFolder(this) : QString();
    // An empty folder means the choice was cancelled: no file and no message.
    if (folder.isEmpty())
        return;
    // The name holds the picked date and the view, as in "yyyymmdd_Week.csv". A second export of
    // the same date and view to the same folder replaces the first.
    const QString file = folder + QLatin1Char('/') +
                         QString::asprintf("%04d%02d%02d_%s.csv", picked.date().year(), picked.date().month(),
                                           picked.date().day(), week ? "Week" : "Day");
    if (m_F_b_WriteExport(file, cams, week, counter, picked))
        m_S_Message(m_F_s_Text("Ok", "Ok"), m_F_s_Text("Export", "Export"), QMessageBox::NoIcon);
}

bool CAISetup_PeopleCount::m_F_b_WriteExport(const QString &vl_sFile, const std::vector<int> &vl_arrCams, bool vl_bWeek,
                                            int vl_nCounter, const QDateTime &vl_dtPicked)
{
    // Writes two parts: the summary, copied from the list as it stands on the page, and the device
    // detail, queried anew for each camera in vl_arrCams. Each failure shows its own message and
    // returns false, so the caller only has to report success.
    QFile f(vl_sFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        m_S_Message(QStringLiteral("Fail to create file, please check the path or permission!"), QStringLiteral("Error"),
                    QMessageBox::Critical);
        return false;
    }
    // The file is opened without text translation, so the CR LF line ends are written here and
    // come out the same on every platform.
    auto line = [&f](const QString &vl_s) { f.write((vl_s + QStringLiteral("\r\n")).toUtf8()); };
    // The UTF-8 byte order mark lets programs such as spreadsheets recognise the encoding of the
    // translated texts.
    f.write("\xEF\xBB\xBF");
    line(QStringLiteral("Summary"));
    const int cols = vm_pList->m_F_n_ColumnCount() > 0 ? vm_pList->m_F_n_ColumnCount() : 4;
    if (vm_pList->m_F_n_ColumnCount() > 0)
    {
        QStringList heads;
        for (int c = 0; c < cols; ++c)
            heads << vm_pList->headerItem()->text(c);
        line(heads.join(QLatin1Char(',')));
    }
    for (int r = 0; r < vm_pList->GetItemCount(); ++r)
    {
        QStringList cells;
        for (int c = 0; c < cols; ++c)
            cells << vm_pList->GetItemText(r, c);
        line(cells.join(QLatin1Char(',')));
    }
    CSqliteDb db;
    // The summary has been written by now, so a failure here leaves a file with that part only,
    // and the false result keeps back the success message.
    if (!db.m_F_b_Open(m_F_s_DbPath().toStdString(), CSqliteDb::OpenReadOnly))
    {
        f.close();
        m_S_Message(QStringLiteral("Cannot open PeopleCount.db"), QStringLiteral("Error"), QMessageBox::Critical);
        return false;
    }
    line(QString());
    line(QStringLiteral("Device Detail"));
    if (!vl_bWeek)
    {
        line(QStringLiteral("Device,Time,In,Out,Occupancy"));
        const std::string date = DateText(vl_dtPicked.date()).toStdString();
        for (int dev : vl_arrCams)
        {
            // Made anew for each camera, so hours of one camera cannot show up under the next.
            // Should an hour have several rows, the last one read counts.
            std::map<int, std::pair<long long, long long>> hours;
            CSqliteStmt st = db.m_F_o_Prepare("SELECT TimeHour, InCount, OutCount FROM PeopleCount WHERE MAC=? AND "
                                              "Date=? AND CounterIndex=? ORDER BY TimeHour");
            if (st.m_F_b_IsValid())
            {
                const std::string mac = m_F_s_Mac(dev).toStdString();
                st.m_S_BindText8(1, mac.c_str());
                st.m_S_BindText8(2, date.c_str());
                st.m_S_Bind(3, vl_nCounter);
                while (st.m_F_n_Step() == SQLITE_ROW)
                {
                    const int64_t h = st.m_F_n_Column(0);
                    if (h >= 0 && h <= 23)
                        hours[int(h)] = {st.m_F_n_Column(1), st.m_F_n_Column(2)};
                }
            }
            // All 24 hours are written whether they have a row or not. An hour without one gets
            // empty cells, which sets it apart from a counted zero: "C007,09:00 ~ 09:59,12,5,7"
            // against "C007,10:00 ~ 10:59,,,".
            for (int h = 0; h < 24; ++h)
            {
                auto it = hours.find(h);
                if (it != hours.end())
                    line(QString::asprintf("C%03d,%02d:00 ~ %02d:59,%lld,%lld,%lld", dev, h, h, it->second.first,
                                           it->second.second, it->second.first - it->second.second));
                else
                    line(QString::asprintf("C%03d,%02d:00 ~ %02d:59,,,", dev, h, h));
            }
            line(QString());
        }
    }
    else
    {
        line(QStringLiteral("Device,Date,In,Out,Occupancy"));
        QString days[7];
        // Day 6 is 6 * 86400 = 518400 seconds after the picked day, the same span that
        // m_S_ShowStatistics uses for its week.
        for (int i = 0; i < 7; ++i)
            days[i] = DateText(vl_dtPicked.addSecs(86400LL * i).date());
        for (int dev : vl_arrCams)
        {
            std::map<QString, std::pair<long long, long long>> sums;
            CSqliteStmt st = db.m_F_o_Prepare("SELECT Date, SUM(InCount), SUM(OutCount) FROM PeopleCount WHERE MAC=? "
                                              "AND CounterIndex=? AND Date BETWEEN ? AND ? GROUP BY Date");
            if (st.m_F_b_IsValid())
            {
                const std::string mac = m_F_s_Mac(dev).toStdString();
                const std::string first = days[0].toStdString(), last = days[6].toStdString();
                st.m_S_BindText8(1, mac.c_str());
                st.m_S_Bind(2, vl_nCounter);
                st.m_S_BindText8(3, first.c_str());
                st.m_S_BindText8(4, last.c_str());
                while (st.m_F_n_Step() == SQLITE_ROW)
                    sums[QString::fromStdString(st.m_F_s_ColumnText8(0))] = {st.m_F_n_Column(1), st.m_F_n_Column(2)};
            }
            // The stored Date text is the map key, so a day is found only if the column holds it
            // in the format of DateText. Days without a row get empty cells, as the hours do
            // above.
            for (const QString &d : days)
            {
                auto it = sums.find(d);
                if (it != sums.end())
                    line(QString::asprintf("C%03d,%s,%lld,%lld,%lld", dev, d.toLatin1().constData(), it->second.first,
                                           it->second.second, it->second.first - it->second.second));
                else
                    line(QString::asprintf("C%03d,%s,,,", dev, d.toLatin1().constData()));
            }
            line(QString());
        }
    }
    db.m_S_Close();
    f.close();
    return true;
}

long CAISetup_PeopleCount::s_F_n_CameraGet(const std::string &vl_sHost, const std::string &vl_sUser,
                                           const std::string &vl_sPass, int vl_nPort, const std::string &vl_sPath,
                                           int vl_nTimeOutMs, std::string &vl_sAnswer)
{
    // Returns the length of the answer text, 0 for an empty answer and -1 for a failed or
    // oversized one. The text is cleared first, so a failure never leaves the answer of an earlier
    // request in it.
    vl_sAnswer.clear();
    CHTTP http;
    CMemManage mem;
    const long got = http.m_F_n_HTTPGetDataDirect(vl_sHost.c_str(), vl_sUser.c_str(), vl_sPass.c_str(), vl_nPort,
                                                  vl_sPath.c_str(), &mem, vl_nTimeOutMs);
    if (got < 0 || got > vs_nMaxAnswer)
        return -1;
    // The text ends at the first zero byte, and the search for it stays within both the reported
    // length and the buffer size. If 500 bytes arrive with a zero at position 120, the result is
    // 120.
    if (got > 0 && mem.m_F_p_GetStrCHAR())
        vl_sAnswer.assign(mem.m_F_p_GetStrCHAR(),
                          strnlen(mem.m_F_p_GetStrCHAR(), std::min<size_t>(size_t(got), size_t(mem.m_F_n_GetMemSize()))));
    return long(vl_sAnswer.size());
}

void CAISetup_PeopleCount::m_S_OnSyncHistory()
{
    // A second start during an import is turned away here, which also keeps vm_arrImport unchanged
    // while the worker reads it.
    if (!vm_bCreated || vm_bImporting.load())
        return;
    const std::vector<int> cams = m_F_v_Ticked();
    if (cams.empty())
    {
        m_S_Message(QStringLiteral("Please select at least one device."), QStringLiteral("Info"), QMessageBox::Information);
        return;
    }
    // The worker gets copies: the document stays with the GUI thread, whose loop runs on.
    vm_arrImport.clear();
    CXmlObj *doc = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    for (int dev : cams)
    {
        stDef_ImportCam c;
        c.nDev = dev;
        if (doc)
        {
            const QString node = QString::asprintf("/root/Device/D%03d", dev);
            c.sIp = doc->m_F_s_GetValue(node, QStringLiteral("IP"), QString()).toStdString();
            c.sMac = doc->m_F_s_GetValue(node, QStringLiteral("MAC"), QString()).toStdString();
            c.sUser = doc->m_F_s_GetValue(node, QStringLiteral("UID"), QString()).toLocal8Bit().toStdString();
            c.sPwdCipher = doc->m_F_s_GetValue(node, QStringLiteral("PWD"), QString()).toStdString();
            // A device without a port entry is asked on port 80.
            c.nPort = int(doc->m_F_n_GetValueInt(node, QStringLiteral("HttpPort"), 80));
        }
        vm_arrImport.push_back(c);
    }
    vm_pBtnSync->setEnabled(false);
    // Set before the thread starts. Set later, it could overwrite the worker's own clearing and
    // stay true, and every further sync would end at the first test of this method.
    vm_bImporting.store(true);
    CImportWait wait(this, m_F_s_Text("Sync", "Sync"));
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    // The quit is queued, so it runs in the GUI thread that owns the loop. It is posted after the
    // flag has been cleared, an order the test before loop.exec() relies on.
    std::thread worker([this, &loop] {
        s_F_n_SyncThreadProc(this);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    wait.show();
    // If the worker has finished already, the loop is skipped. If it finishes just after this
    // test, its queued quit is delivered inside exec() and ends the loop at once. User input is
    // held back meanwhile, while painting and timers go on.
    if (vm_bImporting.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The worker holds a reference to the local loop and a pointer to this page, so it must have
    // ended before this method returns.
    worker.join();
    wait.hide();
    vm_pBtnSync->setEnabled(true);
    // The import may have changed rows of the date on display, so the query runs again.
    m_S_ShowStatistics();
}

unsigned long CAISetup_PeopleCount::s_F_n_SyncThreadProc(void *pl_pPage)
{
    auto *page = static_cast<CAISetup_PeopleCount *>(pl_pPage);
    // The cameras are asked one after another, so the total time grows with the number ticked.
    for (const stDef_ImportCam &c : page->vm_arrImport)
        page->m_S_ImportDevice(c.nDev);
    page->vm_bImporting.store(false);
    return 0;
}

void CAISetup_PeopleCount::m_S_ImportDevice(int vl_nDev)
{
    const stDef_ImportCam *cam = nullptr;
    for (const stDef_ImportCam &c : vm_arrImport)
        if (c.nDev == vl_nDev)
            cam = &c;
    // A device without an address is skipped before the wait, so it costs no time.
    if (!cam || cam->sIp.empty())
        return;
    // The pause comes before each camera's requests and blocks only the worker thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(vs_nImportWaitMs));
    // The password lives in the clear only for this camera's requests.
    std::string pass = CWinAES_QX::s_F_sz_Decrypt(QString::fromStdString(cam->sPwdCipher)).toLocal8Bit().toStdString();
    // Declared after pass, so it is destroyed before it: its destructor runs while the string
    // still exists, on each way out of the method.
    struct Wipe
    {
        std::string &s;
        ~Wipe() { std::fill(s.begin(), s.end(), '\0'); }
    } wipe{pass};
    const TIME_ZONE_INFORMATION *zone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
    const QDateTime now = vs_fnNow();
    uint64_t start = 0, end = 0, ignored = 0;
    // The span starts with the day 29 days back and ends with the current hour, which makes 30
    // calendar days counting today: on the 30th of a month it starts on the 1st. Each call
    // supplies one end of the span, and its other value is dropped. If either conversion fails,
    // the camera is left out.
    if (!PeopleReport::s_F_b_DayWindow(zone, ToSystemTime(QDateTime(now.date().addDays(-29), QTime(0, 0))), start,
                                       ignored) ||
        !PeopleReport::s_F_b_HourWindow(zone, ToSystemTime(now), now.time().hour(), ignored, end))
        return;
    CSqliteDb db;
    // An existing database only: the collector makes it and its table.
    if (!db.m_F_b_Open(m_F_s_DbPath().toStdString(), CSqliteDb::OpenReadWrite))
        return;
    // The database is shared with other connections. SQLite then waits up to this time for a lock
    // to clear before a step fails as busy.
    sqlite3_busy_timeout(db.m_F_p_Handle(), vs_nBusyMs);
    // Counters 0 and 1 are the two choices of the page's counter box. A failure with one moves on
    // to the other and does not end the camera's import.
    for (int counter = 0; counter < 2; ++counter)
    {
        char path[256];
        std::snprintf(path, sizeof path,
                      "people_counting.cgi?action=GetReport&CounterIndex=%d&StartUtcTime=%llu&EndUtcTime=%llu&"
                      "TimeScale=1hour",
                      counter, (unsigned long long)start, (unsigned long long)end);
        std::string answer;
        // An empty or failed answer counts the same as one that contains the word "Error"
        // anywhere: nothing is written for this counter.
        if (s_F_n_CameraGet(cam->sIp, cam->sUser, pass, cam->nPort, path, vs_nImportTimeOutMs, answer) < 1 ||
            answer.find("Error") != std::string::npos)
            continue;
        CSqliteStmt get = db.m_F_o_Prepare(
            "SELECT InCount, OutCount FROM PeopleCount WHERE MAC=? AND CounterIndex=? AND Date=? AND TimeHour=?");
        // Enable is fixed at 1, the value m_S_FillCameraList looks for. REPLACE takes the place of
        // an older row only where a unique key of the table collides; otherwise a row is added.
        CSqliteStmt put = db.m_F_o_Prepare("INSERT OR REPLACE INTO PeopleCount (DeviceNumber, CounterIndex, Enable, "
                                           "Date, TimeHour, InCount, OutCount, MAC) VALUES (?,?,1,?,?,?,?,?)");
        if (!get.m_F_b_IsValid() || !put.m_F_b_IsValid())
            continue;
        for (const PeopleReport::stDef_Record &r : PeopleReport::s_F_v_DayRecords(answer))
        {
            // The cast comes before the multiplication, so the product is formed in 64 bits. Date
            // and hour are both taken from the converted local time, because the table is queried
            // by local date and hour.
            const SYSTEMTIME t = PeopleReport::s_F_st_Local(uint64_t(r.nStart) * 1000, zone);
            const std::string date = PeopleReport::s_F_s_DateText(t);
            get.m_S_Reset(true);
            get.m_S_BindText8(1, cam->sMac.c_str());
            get.m_S_Bind(2, counter);
            get.m_S_BindText8(3, date.c_str());
            get.m_S_Bind(4, t.wHour);
            // An hour whose stored counts already match is not written again, so repeating a sync
            // writes only what differs. The null tests make a row with a missing count differ from
            // a record of 0.
            if (get.m_F_n_Step() == SQLITE_ROW && !get.m_F_b_IsNull(0) && !get.m_F_b_IsNull(1) &&
                get.m_F_n_Column(0) == r.nIn && get.m_F_n_Column(1) == r.nOut)
                continue;
            put.m_S_Reset(true);
            put.m_S_Bind(1, vl_nDev);
            put.m_S_Bind(2, counter);
            put.m_S_BindText8(3, date.c_str());
            put.m_S_Bind(4, t.wHour);
            put.m_S_Bind(5, r.nIn);
            put.m_S_Bind(6, r.nOut);
            put.m_S_BindText8(7, cam->sMac.c_str());
            put.m_F_n_Step(); // a failed write is left as it is
        }
    }
}

void CAISetup_PeopleCount::paintEvent(QPaintEvent *pl_pEvent)
{
    QWidget::paintEvent(pl_pEvent);
    // The frames have no rectangles until m_S_Layout has run for the first time.
    if (!vm_bCreated)
        return;
    QPainter dc(this);
    for (const CRect &rc : {vm_rcBar, vm_rcLine})
    {
        dc.fillRect(rc.ToQRect(), Qt::white);
        // A sunken edge: dark above and left, light below and right.
        dc.setPen(QColor(160, 160, 160));
        // Right and bottom lie just outside the rectangle, so the last pixel drawn is at right - 1
        // and bottom - 1.
        dc.drawLine(rc.left, rc.top, rc.right - 1, rc.top);
        dc.drawLine(rc.left, rc.top, rc.left, rc.bottom - 1);
        dc.setPen(QColor(255, 255, 255));
        dc.drawLine(rc.left, rc.bottom - 1, rc.right - 1, rc.bottom - 1);
        dc.drawLine(rc.right - 1, rc.top, rc.right - 1, rc.bottom - 1);
    }
    // The charts use the arrays that m_S_ShowStatistics filled, so repainting needs no database
    // access. With no points, the white frames stay empty.
    if (vm_nPoints > 0)
    {
        m_S_DrawInOutChart(dc, vm_rcBar, vm_nIn, vm_nOut, vm_nPoints, vm_sLabel);
        m_S_DrawOccupancyChart(dc, vm_rcLine, vm_nOcc, vm_nIn, vm_nOut, vm_nPoints, vm_sLabel);
    }
}
