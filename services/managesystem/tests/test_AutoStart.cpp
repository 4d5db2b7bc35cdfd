/*
 * Runs CAutoStart::s_F_n_Apply over the four combinations of the two settings and compares both
 * its returned choice and the desktop entry it leaves on disk. XDG_CONFIG_HOME points to a
 * temporary folder meanwhile, so the user's own autostart folder stays out of play, and is put
 * back at the end.
 */
#include "base/xml/CXmlObj.h"
#include "platform/QxDesktopEntry.h"
#include "platform/QxInstance.h"
#include "services/managesystem/CAutoStart.h"
#include "testkit/QxTestKit.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

// The log-on entry follows AutoStartUI and AutoStartAP: the console wins, the system
// manager comes second, and with neither the entry goes.
TEST(AutoStart, FollowsTheTwoSettings)
{
    QxTest::TempInstance inst;
    QxTest::TempDir xdg;
    const char *old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards old serves only to
    // tell whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", xdg.Path().c_str(), 1);
    QxInstance::Reset();

    // The space in the path makes the quotes in the Exec line matter.
    const QString ap = QStringLiteral("/opt/q x/");
    const QString file = QxDesktopEntry::AutostartFile(QStringLiteral("RUZOZE"));
    const struct
    {
        int ui, ap;
        CAutoStart::emDef_Choice choice;
        const char *exe; // null: no entry
    } cases[] = {
        {1, 1, CAutoStart::emVal_Console, "Velmorant Kiv"},
        {0, 1, CAutoStart::emVal_Manage, "Kiv_ManageSystemService"},
        {1, 0, CAutoStart::emVal_Console, "Velmorant Kiv"},
        {0, 0, CAutoStart::emVal_None, nullptr},
    };
    // The rows share one file and their order counts: the second must replace the console's entry,
    // and the last, 0 and 0, must remove the entry the third one wrote.
    for (const auto &c : cases)
    {
        CXmlObj xml;
        ASSERT_TRUE(xml.m_F_b_LoadXML(QStringLiteral("<root><System AutoStartUI=\"%1\" AutoStartAP=\"%2\"/></root>")
                                          .arg(c.ui)
                                          .arg(c.ap)));
        EXPECT_EQ(CAutoStart::s_F_n_Apply(&xml, ap), c.choice) << c.ui << c.ap;
        QFile f(file);
        if (!c.exe)
        {
            EXPECT_FALSE(f.exists());
            continue;
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.ui << c.ap;
        const QString text = QString::fromUtf8(f.readAll());
        const QString exec = QStringLiteral("Exec=\"/opt/q x/%1\"").arg(QLatin1String(c.exe));
        EXPECT_TRUE(text.contains(exec)) << text.toStdString();
    }
    // Missing settings are 0: no entry.
    CXmlObj empty;
    ASSERT_TRUE(empty.m_F_b_LoadXML(QStringLiteral("<root/>")));
    EXPECT_EQ(CAutoStart::s_F_n_Apply(&empty, ap), CAutoStart::emVal_None);

    // An unset variable and an empty one both leave saved empty, so old decides between setting
    // and unsetting.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    QxInstance::Reset();
}
