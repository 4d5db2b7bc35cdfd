// States of the record search sheet's Simple page in its three modes: playback, conversion
// and backup, with two cameras checked and a fixed range.
#include "browser/player/CPptPageSearchSimple.h"
#include "browser/player/CPptSheetSearch.h"

#include "global/env/CEnvObj.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/screens/QxScreens.h"

#include <QTreeWidget>

namespace PptSheetSearchScreens
{
    using namespace nsPlayerOcx;

    std::unique_ptr<QWidget> Simple(int vl_nMode)
    {
        static CEnvObj s_env;
        const QString caption[] = {QStringLiteral("Search"), QStringLiteral("Convert To Avi"), QStringLiteral("Backup")};
        auto sheet = std::make_unique<CPptSheetSearch>(&s_env, vl_nMode, caption[vl_nMode], 0, nullptr, 0);
        sheet->m_S_SetPrivilege(QStringLiteral("1101100000000001"));
        sheet->m_S_SetGet([](const QString &, int, QByteArray &body) -> long {
            body = "<XML><root><SavePath Path000=\"/mnt/sda1\" Path001=\"/mnt/usb1\"/></root></XML>";
            return body.size();
        });
        sheet->show();
        CPptPageSearchSimple *page = sheet->m_F_p_SimplePage();
        page->m_F_p_Start()->setDateTime(QDateTime(QDate(2025, 3, 10), QTime(9, 5)));
        page->m_F_p_End()->setDateTime(QDateTime(QDate(2025, 3, 10), QTime(10, 5)));
        QTreeWidget *list = page->m_F_p_List();
        for (int i : {0, 2})
            page->m_S_OnClick(list->topLevelItem(i), 1);
        page->m_S_UpdateLabel();
        if (vl_nMode != 0)
            page->m_F_p_Path()->setText(QStringLiteral("/home/user/Videos"));
        return sheet;
    }

    const bool g_bAdded = [] {
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("simple-mode0-playback"), [](const QString &) { return Simple(0); });
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("simple-mode1-convert"), [](const QString &) { return Simple(1); });
        QxScreens::Add(QStringLiteral("CPptSheetSearch"), QStringLiteral("simple-mode2-backup"), [](const QString &) { return Simple(2); });
        return true;
    }();
}
