// States of the people-count sheet: the statistics page with a day and a week of counts and
// with nothing chosen, and the counting page with its zone and line bright and dimmed.
#include "console/setup/CAIPage_Sheet.h"
#include "console/setup/CAISetup_PeopleCount.h"
#include "console/setup/CAISetup_PeopleCount_ROI.h"
#include "console/setup/CROIOverlayWnd.h"
#include "global/env/CEnvObj.h"
#include "gui/screens/QxScreens.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "platform/WinTypes.h"
#include "peoplecount/CPeopleCollector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFile>
#include <QListWidget>
#include <QTabWidget>

#include <memory>

namespace ScreensSetup
{
CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, bool vl_bNoQorv, bool vl_bShm, HWND vl_hRtsp);
}

namespace ScreensPeopleCount
{
const QDateTime kNow(QDate(2026, 3, 26), QTime(15, 10, 0));

// Two counting cameras with a week of counts (the second without an HTTP answer).
CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName)
{
    CEnvObj *env = ScreensSetup::Env(vl_sFixtures, vl_sName, false, false, 0);
    const QString folder = env->m_F_sz_GetConfigFolder();
    QFile f(folder + QStringLiteral("system.xml"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("<root><Device><D000 DevType=\"0\" Model=\"ORBX\" IP=\"127.0.0.1\" HttpPort=\"1\" MAC=\"00:11:22:33:44:00\">"
                "<C000 Name=\"Entrance\"/></D000>"
                "<D002 DevType=\"0\" IP=\"127.0.0.1\" HttpPort=\"1\" MAC=\"00:11:22:33:44:02\"/></Device></root>");
    f.close();
    QFile::remove(folder + QStringLiteral("PeopleCount.db"));
    CSqliteDb db;
    if (CPeopleCollector::s_F_b_OpenDb(db, folder))
    {
        CSqliteStmt st = db.m_F_o_Prepare("INSERT OR REPLACE INTO PeopleCount VALUES (?,?,1,?,?,?,?,?)");
        for (int dev : {0, 2})
            for (int day = 0; day < 7; ++day)
                for (int hour = 7; hour <= 19; ++hour)
                {
                    const QDate d = kNow.date().addDays(day - 3);
                    const int in = (hour * 7 + day * 5 + dev * 3) % 23 + (hour >= 11 && hour <= 13 ? 15 : 0);
                    const int out = (in * 3 + hour + dev) % 19;
                    st.m_S_Reset(true);
                    st.m_S_Bind(1, dev);
                    st.m_S_Bind(2, 0);
                    st.m_S_BindText8(3, d.toString(QStringLiteral("yyyy/MM/dd")).toLatin1().constData());
                    st.m_S_Bind(4, hour);
                    st.m_S_Bind(5, in);
                    st.m_S_Bind(6, out);
                    st.m_S_BindText8(7, dev ? "00:11:22:33:44:02" : "00:11:22:33:44:00");
                    st.m_F_n_Step();
                }
    }
    return env;
}

void Pump()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

std::unique_ptr<QWidget> MakeStatistics(const QString &vl_sFixtures, int vl_nView, bool vl_bTicked)
{
    CAISetup_PeopleCount::vs_fnNow = [] { return kNow; };
    auto sheet = std::make_unique<CAIPage_Sheet>(Env(vl_sFixtures, QStringLiteral("people-%1").arg(vl_nView)));
    sheet->show();
    Pump();
    CAISetup_PeopleCount *page = sheet->m_F_p_Statistics();
    if (vl_bTicked)
    {
        for (int i = 0; i < page->m_F_p_Cameras()->count(); ++i)
            page->m_F_p_Cameras()->item(i)->setCheckState(Qt::Checked);
        if (vl_nView == 1)
            page->m_F_p_Date()->setDate(kNow.date().addDays(-3));
        page->m_F_p_View()->setCurrentIndex(vl_nView);
        page->m_S_ShowStatistics();
    }
    Pump();
    return sheet;
}

std::unique_ptr<QWidget> MakeCounting(const QString &vl_sFixtures, bool vl_bBright)
{
    CAISetup_PeopleCount::vs_fnNow = [] { return kNow; };
    // No camera answers here; its messages are not shown.
    CAISetup_PeopleCount_ROI::vs_fnMessage = [](QWidget *, const QString &) {};
    auto sheet =
        std::make_unique<CAIPage_Sheet>(Env(vl_sFixtures, vl_bBright ? QStringLiteral("roi-on") : QStringLiteral("roi-off")));
    sheet->show();
    sheet->GetTabControl()->setCurrentIndex(1);
    Pump();
    CAISetup_PeopleCount_ROI *page = sheet->m_F_p_Roi();
    page->m_F_p_Camera()->setCurrentIndex(0);
    page->m_S_OnDeviceSelChange();
    PeopleCountRoi::stDef_Geometry &g = page->m_F_r_Geometry();
    g.ptZone[0] = {0.15, 0.25};
    g.ptZone[1] = {0.1, 0.85};
    g.ptZone[2] = {0.9, 0.8};
    g.ptZone[3] = {0.85, 0.2};
    g.ptLine[0] = {0.3, 0.3};
    g.ptLine[1] = {0.5, 0.5};
    g.ptLine[2] = {0.65, 0.75};
    page->m_F_p_On()->setChecked(vl_bBright);
    page->m_S_OnCountingOnOff();
    Pump();
    return sheet;
}

const bool vs_bAdded = [] {
    QxScreens::Add("CAIPage_Sheet", "day", [](const QString &f) { return MakeStatistics(f, 0, true); });
    QxScreens::Add("CAIPage_Sheet", "week", [](const QString &f) { return MakeStatistics(f, 1, true); });
    QxScreens::Add("CAIPage_Sheet", "empty", [](const QString &f) { return MakeStatistics(f, 0, false); });
    QxScreens::Add("CAISetup_PeopleCount_ROI", "bright", [](const QString &f) { return MakeCounting(f, true); });
    QxScreens::Add("CAISetup_PeopleCount_ROI", "dimmed", [](const QString &f) { return MakeCounting(f, false); });
    return true;
}();
}
