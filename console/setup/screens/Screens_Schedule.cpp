// States of the recording schedule dialog (weekly, special day, a block selected, the paste
// menu) and of the block dialog with and without digital inputs.
#include "console/setup/CDlg_ScheduleSetting.h"
#include "console/setup/CDlg_ScheduleSettingDetail.h"
#include "global/env/CEnvObj.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/screens/QxScreens.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QMenu>
#include <QTabBar>
#include <QTreeWidget>

#include <memory>
#include <vector>

namespace ScreensSetup
{
CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, bool vl_bNoQorv, bool vl_bShm, HWND vl_hRtsp);
}

namespace ScreensSchedule
{
const char *kDevices = "<root><Device><D000 IP=\"10.0.0.1\" Name=\"Gate\"/><D001 IP=\"10.0.0.2\" Name=\"Hall\"/>"
                       "<D004 IP=\"10.0.0.5\" Name=\"Yard\"/></Device></root>";

QString ScheduleXml()
{
    const QDate d = QDate::currentDate().addDays(7);
    const int date = CScheduleDoc::s_F_n_DateNumber(d.year(), d.month(), d.day());
    return QStringLiteral(
               "<root><Schedule><SpecialDay Count=\"1\" Day0=\"%1\"/><C000>"
               "<SUN Count=\"3\"><Sch000 RecordType=\"1\" DayMinuteStart=\"0\" DayMinuteEnd=\"479\" PreAlarm=\"5\" PostAlarm=\"5\" DIID=\"0\" DIMode=\"1\" EventForceRecord=\"0\"/>"
               "<Sch001 RecordType=\"2\" DayMinuteStart=\"480\" DayMinuteEnd=\"1079\" PreAlarm=\"5\" PostAlarm=\"5\" DIID=\"0\" DIMode=\"1\" EventForceRecord=\"0\"/>"
               "<Sch002 RecordType=\"3\" DayMinuteStart=\"1080\" DayMinuteEnd=\"1439\" PreAlarm=\"5\" PostAlarm=\"5\" DIID=\"1\" DIMode=\"1\" EventForceRecord=\"0\"/></SUN>"
               "<MON Count=\"0\"/><SAT Count=\"1\"><Sch000 RecordType=\"4\" DayMinuteStart=\"600\" DayMinuteEnd=\"900\"/></SAT>"
               "<SPD><Day%1 Count=\"1\"><Sch000 RecordType=\"2\" DayMinuteStart=\"360\" DayMinuteEnd=\"1200\"/></Day%1></SPD>"
               "</C000></Schedule></root>")
        .arg(date);
}

std::unique_ptr<CDlg_ScheduleSetting> Dialog(const QString &vl_sFixtures, const QString &vl_sName)
{
    CEnvObj *env = ScreensSetup::Env(vl_sFixtures, vl_sName, false, false, 0);
    for (const auto &[file, text] : {std::pair<const char *, QString>{"system.xml", QString::fromLatin1(kDevices)},
                                     std::pair<const char *, QString>{"schedule.xml", ScheduleXml()}})
    {
        QFile f(env->m_F_sz_GetConfigFolder() + QString::fromLatin1(file));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.toUtf8());
    }
    env->m_F_p_GetSystemXML()->m_F_b_Close();
    auto dlg = std::make_unique<CDlg_ScheduleSetting>(env);
    dlg->show();
    QCoreApplication::processEvents();
    return dlg;
}

std::unique_ptr<QWidget> Weekly(const QString &vl_sFixtures, int vl_nRow)
{
    auto dlg = Dialog(vl_sFixtures, QStringLiteral("schedule-weekly-%1").arg(vl_nRow));
    if (vl_nRow > 0)
    {
        CListCtrlEx *list = dlg->m_F_p_BlockList();
        list->setCurrentItem(list->topLevelItem(vl_nRow));
        dlg->m_S_OnBlockListClick();
    }
    return dlg;
}

std::unique_ptr<QWidget> SpecialDay(const QString &vl_sFixtures)
{
    auto dlg = Dialog(vl_sFixtures, QStringLiteral("schedule-special"));
    dlg->m_F_p_Tab()->setCurrentIndex(1);
    return dlg;
}

std::unique_ptr<QWidget> PasteMenu(const QString &vl_sFixtures)
{
    auto dlg = Dialog(vl_sFixtures, QStringLiteral("schedule-paste"));
    dlg->m_S_OnCopy();
    std::unique_ptr<QMenu> menu(dlg->m_F_p_BuildPasteMenu());
    menu->setParent(nullptr);
    // The menu's commands act on the dialog: it lives as long as the menu.
    dlg->hide();
    dlg.release()->setParent(menu.get(), Qt::Dialog);
    return menu;
}

std::unique_ptr<QWidget> Block(int vl_nDI)
{
    return std::make_unique<CDlg_ScheduleSettingDetail>(nullptr, vl_nDI,
                                                        CScheduleDoc::stDef_SchInfo{vl_nDI ? 3 : 2, 480, 1079, 5, 10, 1, 1, 1});
}

const bool vs_bAdded = [] {
    QxScreens::Add("CDlg_ScheduleSetting", "weekly", [](const QString &f) { return Weekly(f, 0); });
    QxScreens::Add("CDlg_ScheduleSetting", "block-selected", [](const QString &f) { return Weekly(f, 2); });
    QxScreens::Add("CDlg_ScheduleSetting", "special-day", [](const QString &f) { return SpecialDay(f); });
    QxScreens::Add("CDlg_ScheduleSetting", "paste-menu", [](const QString &f) { return PasteMenu(f); });
    QxScreens::Add("CDlg_ScheduleSettingDetail", "with-di", [](const QString &) { return Block(2); });
    QxScreens::Add("CDlg_ScheduleSettingDetail", "without-di", [](const QString &) { return Block(0); });
    return true;
}();
}
