#include "global/shm/stDef_SystemInfo.h"
#include "services/managesystem/CSysLogWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// The user's name and a blank go in front while a name is present; a name that fills its
// whole field is read no further than the field.
TEST(SysLogWriter, TextCarriesTheUserWhilePresent)
{
    auto sys = std::make_unique<stDef_SystemInfo>();
    std::memset(static_cast<void *>(sys.get()), 0, sizeof *sys);
    EXPECT_EQ(CSysLogWriter::s_F_s_Text(sys.get(), QStringLiteral("Auto")), u"Auto");
    EXPECT_EQ(CSysLogWriter::s_F_s_Text(nullptr, QStringLiteral("Auto")), u"Auto");

    const char16_t bob[] = u"bob";
    std::memcpy(sys->szUserName, bob, sizeof bob);
    EXPECT_EQ(CSysLogWriter::s_F_s_Text(sys.get(), QStringLiteral("Auto")), u"bob Auto");
    EXPECT_EQ(CSysLogWriter::s_F_s_Text(sys.get(), QString()), u"bob ");

    for (char16_t &c : sys->szUserName)
        c = u'x';
    sys->szPrivilege[0] = u'1'; // the field after the name
    EXPECT_EQ(CSysLogWriter::s_F_s_Text(sys.get(), QStringLiteral("T")), QString(64, QChar(u'x')) + QStringLiteral(" T"));
}
