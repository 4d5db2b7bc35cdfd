// The device-entry rules both set-up sides share: the camera fields' check with its order
// and texts, the host and port forms, the free numbers and the cleaning of search results.
#include "setupcore/CSetupDevice.h"

#include "base/xml/CXmlObj.h"

#include <gtest/gtest.h>

namespace SetupDeviceTests
{
using namespace CSetupDevice;

// Rows with several faults fix which one is reported: an empty address comes before the ports, the
// HTTP port before the RTSP port, and both ports before the user name. The rows with a malformed
// address keep ports and user valid, so no other fault can hide it.
TEST(SetupDevice, InputCheckOrderAndTexts)
{
    struct
    {
        const char *ip, *http, *rtsp, *uid;
        emDef_Input want;
        const char *text; // built-in text plus suffix
    } cases[] = {
        {"10.0.0.1", "80", "554", "admin", emVal_InputOK, ""},
        {"  10.0.0.1 ", "80", "554", "admin", emVal_InputOK, ""},
        {"   ", "", "", "", emVal_IPEmpty, ""},
        {"cam", "", "0", "", emVal_HttpPortEmpty, "Http Port Empty"},
        {"cam", "0", "", "", emVal_HttpPortRange, "Http Port Range 1~65535"},
        {"cam", "70000", "554", "admin", emVal_HttpPortRange, "Http Port Range 1~65535"},
        {"cam", "65536", "554", "admin", emVal_HttpPortRange, "Http Port Range 1~65535"},
        {"cam", "99999999999999999999", "554", "admin", emVal_HttpPortRange, "Http Port Range 1~65535"},
        {"cam", "8o", "554", "admin", emVal_HttpPortRange, "Http Port Range 1~65535"},
        {"cam", "-80", "554", "admin", emVal_HttpPortRange, "Http Port Range 1~65535"},
        {"cam", "65535", "", "", emVal_RtspPortEmpty, "RTSP Port Empty"},
        {"cam", "1", "0", "", emVal_RtspPortRange, "Rtsp Port Range 1~65535"},
        {"cam", "1", "70000", "admin", emVal_RtspPortRange, "Rtsp Port Range 1~65535"},
        {"cam", "1", "554", "", emVal_UIDEmpty, ""},
        {"10.0.0.", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"fe80::", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"fe80::1", "80", "554", "admin", emVal_InputOK, ""},
        {"::1", "80", "554", "admin", emVal_InputOK, ""},
        {"cam-1.example.org", "80", "554", "admin", emVal_InputOK, ""},
        {"a b", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"x/../y", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"10.0.0", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"10.0.0.256", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"-cam", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"cam..x", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"cam\ttwo", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"cam&x=1", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
        {"[::1]", "80", "554", "admin", emVal_IPFormat, "IP Format Error"},
    };
    for (const auto &c : cases)
    {
        // Many rows share the address "cam", so the trace alone does not tell them apart; the
        // ports are added to the message of the result check.
        SCOPED_TRACE(c.ip);
        const emDef_Input got = s_F_n_CheckInput(QString::fromUtf8(c.ip), QString::fromUtf8(c.http),
                                                 QString::fromUtf8(c.rtsp), QString::fromUtf8(c.uid));
        EXPECT_EQ(got, c.want) << c.http << " " << c.rtsp;
        // Looked up from the returned code, not the wanted one, so a wrong code usually shows up
        // in its text as well.
        const stDef_InputText t = s_F_st_InputText(got);
        // Only the joined text is compared, so how it is split between default and suffix is left
        // open.
        EXPECT_EQ(QString::fromLatin1(t.pDefault) + QString::fromLatin1(t.pSuffix), QString::fromLatin1(c.text));
    }
    // Keys are checked apart from the texts: emVal_IPEmpty has a key although its built-in text is
    // empty.
    EXPECT_STREQ(s_F_st_InputText(emVal_HttpPortRange).pKey, "HttpPortRange");
    EXPECT_STREQ(s_F_st_InputText(emVal_IPFormat).pKey, "IP_Format_Error");
    EXPECT_STREQ(s_F_st_InputText(emVal_IPEmpty).pKey, "IPAddressEmpty");
}

TEST(SetupDevice, HostNamesHaveBoundedLabels)
{
    // 63 characters is the longest label DNS allows; the pair tests both sides of that limit.
    const QString label63(63, u'a'), label64(64, u'a');
    EXPECT_TRUE(s_F_b_IsHost(label63 + QStringLiteral(".cam")));
    EXPECT_FALSE(s_F_b_IsHost(label64 + QStringLiteral(".cam")));
    // The loop stops at 29 x 9 = 261 characters and the cut to 254 ends in "ab". Labels stay short
    // and no dot trails, so the total length is the only thing to refuse.
    QString long254;
    while (long254.size() < 254)
        long254 += QStringLiteral("abcdefgh.");
    EXPECT_FALSE(s_F_b_IsHost(long254.left(254)));
    EXPECT_FALSE(s_F_b_IsHost(QStringLiteral("caf\u00e9")));
}

TEST(SetupDevice, NamesAndFreeNumbers)
{
    EXPECT_EQ(s_F_s_Entry(2), QStringLiteral("/root/Device/D002"));
    EXPECT_EQ(s_F_s_EntryName(64), QStringLiteral("D064"));
    EXPECT_EQ(s_F_s_EntryName(vs_nScratch), QStringLiteral("D-01"));
    EXPECT_EQ(s_F_s_DefaultName(QStringLiteral("Any"), QStringLiteral("10.0.0.9")), QStringLiteral("Any 10.0.0.9"));

    // D001 without IP and the working node do not count.
    CXmlObj doc;
    // Numbers 0 and 3 are taken. The answer 1 shows that an empty IP frees a number even though
    // the entry still has a name.
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral(
        "<root><Device><D000 IP=\"a\"/><D001 IP=\"\" Name=\"x\"/><D003 IP=\"c\"/><D064 IP=\"w\"/></Device></root>")));
    EXPECT_EQ(s_F_n_LowestFree(doc), 1);
    // The second overload takes a plain table of used flags. It starts full to get -1; then 63 is
    // freed before 5, which shows that the lowest free number wins and not the first one released.
    bool used[vs_nDevices] = {};
    for (bool &u : used)
        u = true;
    EXPECT_EQ(s_F_n_LowestFree(used), -1);
    used[63] = false;
    EXPECT_EQ(s_F_n_LowestFree(used), 63);
    used[5] = false;
    EXPECT_EQ(s_F_n_LowestFree(used), 5);
}

TEST(SetupDevice, SearchResultsAreCleanedOrDropped)
{
    // Search results are held to a stricter rule than typed input: only a bare IP address is kept.
    // A host name, a port, a path or a trailing newline drops the result instead of being trimmed
    // away.
    struct
    {
        QString ip;
        bool keep;
    } ips[] = {
        {QStringLiteral("192.168.1.20"), true}, {QStringLiteral("fe80::1"), true},
        {QStringLiteral(""), false},            {QStringLiteral("192.168.1"), false},
        {QStringLiteral("cam.local"), false},   {QStringLiteral("1.2.3.4\n"), false},
        {QStringLiteral("1.2.3.4/x"), false},   {QStringLiteral("1.2.3.4:80"), false},
    };
    for (const auto &c : ips)
    {
        // The function changes its arguments in place, hence the copy of the table's address. The
        // other three stay empty, which does not by itself drop a result.
        QString ip = c.ip, name, model, mac;
        EXPECT_EQ(s_F_b_CleanFound(ip, name, model, mac), c.keep) << c.ip.toStdString();
    }
    QString ip = QStringLiteral("10.1.2.3");
    QString name = QString(4000, u'n');
    // Steps of 7 modulo 32 pass through all values 0 to 31, so each of those control characters
    // occurs. They replace 572 of the 4000 letters, and 3428 remain.
    for (int i = 0; i < 4000; i += 7)
        name[i] = QChar(i % 32);
    // Holds a control character, DEL and a zero-width space. The literal is split after \x7f
    // because the following "d" would be read as another hex digit.
    QString model = QStringLiteral("M\x01o\x7f" "d\u200Bel");
    QString mac = QStringLiteral("00:11:22:33:44:55\r\n") + QString(100, u'f');
    ASSERT_TRUE(s_F_b_CleanFound(ip, name, model, mac));
    // A full-length run of "n" is only possible if the control characters do not count towards the
    // limit; cutting first and cleaning afterwards would give a shorter name.
    EXPECT_EQ(name, QString(vs_nNameMax, u'n'));
    EXPECT_EQ(model, QStringLiteral("Model"));
    EXPECT_EQ(mac.size(), vs_nMacMax);
    // The "f" right after the address shows that the line break was taken out and the text behind
    // it joined on, before the cut to vs_nMacMax.
    EXPECT_TRUE(mac.startsWith(QStringLiteral("00:11:22:33:44:55f")));
}
}
