// The configuration clean-up after a set-up, on documents in a temporary folder.
#include "base/xml/CXmlObj.h"
#include "console/shell/ConfigCleanup.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <filesystem>
#include <fstream>

namespace ConfigCleanupTests
{
    struct Docs
    {
        QxTest::TempDir dir;
        CXmlObj system, event, division;

        QString Folder() const { return QString::fromStdString(dir.Path("")); }
        void Write(const char *pl_szName, const std::string &vl_sBody)
        {
            std::ofstream(dir.Path(pl_szName)) << vl_sBody;
        }
        bool Load()
        {
            return system.m_F_b_LoadXMLFile(Folder() + "system.xml") && event.m_F_b_LoadXMLFile(Folder() + "event.xml") &&
                   division.m_F_b_LoadXMLFile(Folder() + "division.xml");
        }
        bool Run() { return ConfigCleanup::s_F_b_CheckConfigByDevice(&system, &event, &division, Folder()); }
        std::string Saved(const char *pl_szName) const { return QxTest::ReadFile(dir.Path(pl_szName)); }
        QString Value(const char *pl_szName, const QString &vl_sPath, const QString &vl_sAttr) const
        {
            CXmlObj x;
            x.m_F_b_LoadXMLFile(Folder() + pl_szName);
            return x.m_F_s_GetValue(vl_sPath, vl_sAttr, QStringLiteral("(none)"));
        }
        QStringList Children(const char *pl_szName, const QString &vl_sPath) const
        {
            CXmlObj x;
            x.m_F_b_LoadXMLFile(Folder() + pl_szName);
            QStringList keys;
            x.m_F_n_GetChildKey(vl_sPath, keys);
            return keys;
        }
    };

    // Devices 0, 3 (channel key C002) and 7 configured; 5 was removed. Camera 7 is off.
    const char *const vs_szSystem =
        "<root><Device><D000><C000 Enable=\"1\"/></D000><D003><C002 Enable=\"1\"/></D003>"
        "<D007><C000 Enable=\"0\"/></D007></Device>"
        "<Group><G000 DivType=\"1\"><Ch000 Dev=\"5\" Mode=\"0\"/><Ch001 Dev=\"0\" Mode=\"2\"/><Ch002 Dev=\"-1\"/>"
        "<Ch003 Dev=\"7\" Mode=\"1\"/></G000></Group></root>";
}

using namespace ConfigCleanupTests;

// Device 5 goes: its rules, the Type 2 actions and Display/Record/Notify entries that name
// it, with counts and names closed up; DevCh follows the device's channel key; /root/Local
// and other action types stay.
TEST(ConfigCleanup, RemovedDeviceLeavesEveryRuleAndTheRestIsRenumbered)
{
    Docs d;
    d.Write("system.xml", vs_szSystem);
    d.Write("event.xml",
            "<root><D005><C000 SetCount=\"0\"/></D005><Local><C000 SetCount=\"0\"/></Local>"
            "<D000><C000 SetCount=\"1\"><Set000 SchCount=\"1\"><Sch000 ActionCount=\"5\">"
            "<Action000 Type=\"2\" Dev=\"5\" DevCh=\"0\"/>"
            "<Action001 Type=\"0\" DisplayCount=\"3\"><Display000 Dev=\"5\" DevCh=\"0\"/>"
            "<Display001 Dev=\"3\" DevCh=\"9\"/><Display002 Dev=\"0\" DevCh=\"0\"/></Action001>"
            "<Action002 Type=\"2\" Dev=\"3\" DevCh=\"0\"/>"
            "<Action003 Type=\"6\" SnapshotCount=\"1\"><Snapshot000 Dev=\"5\"/></Action003>"
            "<Action004 Type=\"14\" Count=\"2\"><Notify000 Dev=\"5\"/><Notify001 Dev=\"0\"/></Action004>"
            "</Sch000></Set000></C000></D000>"
            "<D003><C000 SetCount=\"1\"><Set000 SchCount=\"1\"><Sch000 ActionCount=\"2\">"
            "<Action000 Type=\"5\" RecordCount=\"2\"><Record000 Dev=\"5\"/><Record001 Dev=\"5\"/></Action000>"
            "<Action002 Type=\"2\" Dev=\"0\"/></Sch000></Set000></C000></D003></root>");
    d.Write("division.xml", "<root/>");
    ASSERT_TRUE(d.Load());
    ASSERT_TRUE(d.Run());

    EXPECT_EQ(d.Children("event.xml", "/root"), (QStringList{"Local", "D000", "D003"}));
    const QString sch = "/root/D000/C000/Set000/Sch000";
    EXPECT_EQ(d.Children("event.xml", sch),
              (QStringList{"Action000", "Action001", "Action002", "Action003"}));
    EXPECT_EQ(d.Value("event.xml", sch, "ActionCount"), "4");
    EXPECT_EQ(d.Value("event.xml", sch + "/Action000", "Type"), "0");
    EXPECT_EQ(d.Value("event.xml", sch + "/Action000", "DisplayCount"), "2");
    EXPECT_EQ(d.Children("event.xml", sch + "/Action000"), (QStringList{"Display000", "Display001"}));
    EXPECT_EQ(d.Value("event.xml", sch + "/Action000/Display000", "Dev"), "3");
    EXPECT_EQ(d.Value("event.xml", sch + "/Action000/Display000", "DevCh"), "2");
    EXPECT_EQ(d.Value("event.xml", sch + "/Action001", "Dev"), "3");
    EXPECT_EQ(d.Value("event.xml", sch + "/Action001", "DevCh"), "2");
    // Snapshot actions are left as they are.
    EXPECT_EQ(d.Value("event.xml", sch + "/Action002/Snapshot000", "Dev"), "5");
    EXPECT_EQ(d.Value("event.xml", sch + "/Action003", "Count"), "1");
    EXPECT_EQ(d.Children("event.xml", sch + "/Action003"), QStringList{"Notify000"});
    EXPECT_EQ(d.Value("event.xml", sch + "/Action003/Notify000", "Dev"), "0");

    // Action000, Action002 becomes Action000, Action001.
    const QString sch3 = "/root/D003/C000/Set000/Sch000";
    EXPECT_EQ(d.Children("event.xml", sch3), (QStringList{"Action000", "Action001"}));
    EXPECT_EQ(d.Value("event.xml", sch3, "ActionCount"), "2");
    EXPECT_EQ(d.Value("event.xml", sch3 + "/Action000", "RecordCount"), "0");
    EXPECT_EQ(d.Value("event.xml", sch3 + "/Action001", "Dev"), "0");
    // The event document was closed so that it is read anew.
    EXPECT_FALSE(d.event.m_F_b_IsOpen());
}

// Layout and group cells of a switched-off or removed camera become empty; cells with a
// missing or negative Dev or DevCh, and cells of enabled cameras, stay.
TEST(ConfigCleanup, LayoutAndGroupCellsOfCamerasThatAreGoneOrOff)
{
    Docs d;
    d.Write("system.xml", vs_szSystem);
    d.Write("event.xml", "<root/>");
    d.Write("division.xml",
            "<root><Division><Div001><Ch000 Dev=\"7\" DevCh=\"0\" Mode=\"3\"/><Ch001 Dev=\"0\" DevCh=\"0\" Mode=\"1\"/>"
            "<Ch002 Dev=\"5\"/><Ch003 Dev=\"5\" DevCh=\"-1\"/></Div001>"
            "<Div000><Ch000 Dev=\"5\" DevCh=\"0\"/></Div000></Division></root>");
    ASSERT_TRUE(d.Load());
    ASSERT_TRUE(d.Run());
    const struct
    {
        const char *path;
        const char *dev, *devCh, *mode;
    } cells[] = {
        {"/root/Division/Div001/Ch000", "-1", "-1", "(none)"}, // camera switched off
        {"/root/Division/Div001/Ch001", "0", "0", "1"},        // enabled camera
        {"/root/Division/Div001/Ch002", "5", "(none)", "(none)"}, // DevCh missing
        {"/root/Division/Div001/Ch003", "5", "-1", "(none)"},  // DevCh negative
        {"/root/Division/Div000/Ch000", "-1", "-1", "(none)"}, // camera removed
    };
    for (const auto &c : cells)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(d.Value("division.xml", c.path, "Dev"), c.dev);
        EXPECT_EQ(d.Value("division.xml", c.path, "DevCh"), c.devCh);
        EXPECT_EQ(d.Value("division.xml", c.path, "Mode"), c.mode);
    }
    EXPECT_EQ(d.Value("system.xml", "/root/Group/G000/Ch000", "Dev"), "-1");
    EXPECT_EQ(d.Value("system.xml", "/root/Group/G000/Ch000", "Mode"), "(none)");
    EXPECT_EQ(d.Value("system.xml", "/root/Group/G000/Ch001", "Dev"), "0");
    EXPECT_EQ(d.Value("system.xml", "/root/Group/G000/Ch002", "Dev"), "-1");
    EXPECT_EQ(d.Value("system.xml", "/root/Group/G000/Ch003", "Dev"), "-1");
    // The devices themselves are untouched.
    EXPECT_EQ(d.Value("system.xml", "/root/Device/D003/C002", "Enable"), "1");
}

// A system.xml that does not parse stands for no camera list at all: nothing is cleaned.
TEST(ConfigCleanup, SkippedWhenSystemXmlDoesNotParse)
{
    Docs d;
    d.Write("system.xml", vs_szSystem);
    const std::string event = "<root><D000><C000 SetCount=\"0\"/></D000><D003/></root>";
    const std::string division = "<root><Division><Div000><Ch000 Dev=\"3\" DevCh=\"0\"/></Div000></Division></root>";
    d.Write("event.xml", event);
    d.Write("division.xml", division);
    ASSERT_TRUE(d.Load());
    // The file went bad after the documents were read (another program wrote half of it).
    d.Write("system.xml", "<root><Device><D000");
    EXPECT_FALSE(d.Run());
    EXPECT_EQ(d.Saved("event.xml"), event);
    EXPECT_EQ(d.Saved("division.xml"), division);
    EXPECT_EQ(d.Saved("system.xml"), "<root><Device><D000");
}

// A picture stays while any entry's PicturePath appears in its path after the first
// character; sub-folders are not looked at; no folder, nothing to do.
TEST(ConfigCleanup, AddressBookPicturesNoEntryNames)
{
    QxTest::TempDir prog;
    CXmlObj sys;
    ASSERT_TRUE(sys.m_F_b_LoadXML("<root><AddressBook><A000 PicturePath=\"alice.jpg\"/><A001 PicturePath=\"\"/>"
                                  "<A002/></AddressBook></root>"));
    const QString folder = QString::fromStdString(prog.Path(""));
    EXPECT_EQ(ConfigCleanup::s_F_n_CleanAddressBookPicture(&sys, folder), 0);

    const std::string img = prog.Path("www/ImgTmp");
    std::filesystem::create_directories(img + "/sub");
    for (const char *f : {"alice.jpg", "old_alice.jpg.bak", "bob.jpg", "sub/bob.jpg", "carol.png"})
        std::ofstream(img + "/" + f) << "x";
    EXPECT_EQ(ConfigCleanup::s_F_n_CleanAddressBookPicture(&sys, folder), 2);
    for (const auto &[f, kept] : std::vector<std::pair<const char *, bool>>{
             {"alice.jpg", true}, {"old_alice.jpg.bak", true}, {"bob.jpg", false}, {"sub/bob.jpg", true},
             {"carol.png", false}})
        EXPECT_EQ(std::filesystem::exists(img + "/" + f), kept) << f;
}
