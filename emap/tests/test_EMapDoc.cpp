// The e-map document: defaults, value rules, numbering, creation order, removal, saving.
#include "emap/CEMapDoc.h"

#include "testkit/QxTestKit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace EMapDocTests
{
    // The tests append "emap.xml" straight to this result, so it has to end in a path separator.
    QString Folder(const QxTest::TempDir &dir) { return QString::fromStdString(dir.Path("")); }

    // A file that cannot be opened and an empty file both come back as an empty string. A caller
    // that compares two reads should therefore first check that the text is not empty.
    QString ReadAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Attribute names of an element in document order.
    QStringList AttrOrder(CEMapDoc &doc, const QString &path)
    {
        QStringList names;
        for (const CXmlObj::stDef_Node &n : doc.m_F_p_Xml()->m_S_SelectNodesByKey(QStringLiteral("/*") + path.mid(5)))
            for (const auto &a : n.attrs)
                names << a.first;
        return names;
    }
}

using namespace EMapDocTests;

// Covers the two number readers on their own first, then the same rules as they show up in
// elements read from a document.
TEST(EMapDoc, ValuesKeepTheirLeadingNumber)
{
    struct IntCase
    {
        const char *text;
        int want;
    };
    // Reading skips leading blanks, takes a sign and digits, and stops at the first other
    // character, so "3.9" is cut to 3 and not rounded. Values beyond the int range are held at its
    // ends: 99999999999 gives 2147483647.
    const IntCase ints[] = {{"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"+5x", 5}, {"", 0},
                            {"99999999999", 2147483647}, {"-99999999999", -2147483648}, {"3.9", 3}};
    for (const IntCase &c : ints)
        EXPECT_EQ(CEMapDoc::s_F_n_ToInt(QString::fromUtf8(c.text)), c.want) << c.text;

    struct DblCase
    {
        const char *text;
        double want;
    };
    // Unlike integers, a decimal that overflows reads 0 and is not held at a limit ("1e999"). An
    // exponent without digits is dropped, so "1e" is 1, and a comma ends the number, so "1,5" is
    // 1.
    const DblCase dbls[] = {{"0.25", 0.25},  {"0.5xyz", 0.5}, {"abc", 0},   {"nan", 0},     {"inf", 0},
                            {"-1.5e2", -150}, {".75", 0.75},  {"1e", 1},    {"2000.0000000", 2000},
                            {"1e999", 0},     {" 3", 3},      {"-", 0},     {"1,5", 1}};
    for (const DblCase &c : dbls)
        EXPECT_DOUBLE_EQ(CEMapDoc::s_F_f_ToDouble(QString::fromUtf8(c.text)), c.want) << c.text;

    // Missing attributes take the table's defaults; an empty integer too; an empty decimal is 0.
    CEMapDoc doc;
    ASSERT_TRUE(doc.m_F_b_LoadText(QStringLiteral(
        "<root><Map Type=\"0\"><P000 Type=\"1\" Layer=\"1\"><C000/>"
        "<C001 Type=\"\" Cam=\"\" RotateAngle=\"45deg\" GMapLat=\"\" PositionX=\"0.3abc\" PositionY=\"nan\"/>"
        "</P000></Map></root>")));
    // C000 carries no attributes at all, so each value checked here is a default. Latitude and
    // longitude default to 2000, the value that stands for "not on the online map".
    const CEMapDoc::stDef_Element bare = doc.m_F_st_Read(QStringLiteral("/root/Map/P000/C000"));
    EXPECT_EQ(bare.nType, 2) << "no Type: a camera";
    EXPECT_EQ(bare.nCam, -1);
    EXPECT_EQ(bare.fLat, 2000.0);
    EXPECT_EQ(bare.fLng, 2000.0);
    EXPECT_EQ(bare.nRotate, 0);
    // C001 has its attributes, but they are empty or hold stray text. An empty GMapLat gives 0
    // while the missing one above gives 2000, so leaving an attribute out and writing it empty are
    // different things.
    const CEMapDoc::stDef_Element odd = doc.m_F_st_Read(QStringLiteral("/root/Map/P000/C001"));
    EXPECT_EQ(odd.nType, 2);
    EXPECT_EQ(odd.nCam, -1);
    EXPECT_EQ(odd.nRotate, 45);
    EXPECT_EQ(odd.fLat, 0.0) << "an empty decimal reads 0";
    EXPECT_DOUBLE_EQ(odd.fX, 0.3);
    EXPECT_EQ(odd.fY, 0.0);
}

TEST(EMapDoc, OnlineMapPlacement)
{
    struct Case
    {
        const char *lat, *lng;
        bool on;
    };
    // Both coordinates must lie below 2000 for a placement; one at 2000 is enough to refuse it.
    // There is no check against real map ranges, as 1999.9 counts as placed. The texts go through
    // the decimal reader first, so "2000" and "2000.0000000" mean the same.
    const Case cases[] = {{"2000", "2000", false}, {"2000.0000000", "12.5", false}, {"25.0330000", "2000", false},
                          {"25.0330000", "121.5650000", true}, {"1999.9", "-180", true}};
    for (const Case &c : cases)
        EXPECT_EQ(CEMapDoc::s_F_b_OnOnlineMap(CEMapDoc::s_F_f_ToDouble(QString::fromUtf8(c.lat)),
                                               CEMapDoc::s_F_f_ToDouble(QString::fromUtf8(c.lng))),
                  c.on)
            << c.lat << " " << c.lng;
}

// A load that returns false still leaves a usable document behind: the default top map, which can
// be read and saved at once.
TEST(EMapDoc, MissingOrBrokenFileGivesTheDefaultAndSavesIt)
{
    QxTest::TempDir dir;
    CEMapDoc doc;
    EXPECT_FALSE(doc.m_F_b_Load(Folder(dir)));
    // The XML is cut off inside the Map tag, after a Name of "x". The default name "Map" found
    // below shows that nothing from the broken text is taken over.
    std::ofstream(dir.Path("emap.xml")) << "<root><Map Name=\"x\"";
    EXPECT_FALSE(doc.m_F_b_Load(Folder(dir)));
    EXPECT_EQ(doc.m_F_s_GetText(QStringLiteral("/root/Map"), QStringLiteral("Name")), QStringLiteral("Map"));
    EXPECT_EQ(AttrOrder(doc, QStringLiteral("/root/Map")),
              QStringList({"Name", "Type", "Layer", "PlaceCount"}));
    // The second argument of the load changes the default map: with true it also carries CamCount,
    // after the four attributes of the plain default.
    CEMapDoc viewer;
    viewer.m_F_b_Load(Folder(dir), true);
    EXPECT_EQ(AttrOrder(viewer, QStringLiteral("/root/Map")),
              QStringList({"Name", "Type", "Layer", "PlaceCount", "CamCount"}));

    // The save goes over the broken file in the same folder, so the load that follows succeeds
    // where the one before it failed.
    ASSERT_TRUE(doc.m_F_b_Save(Folder(dir)));
    CEMapDoc back;
    ASSERT_TRUE(back.m_F_b_Load(Folder(dir)));
    const QList<CEMapDoc::stDef_Element> all = back.m_F_list_Walk();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].sPath, QStringLiteral("/root/Map"));
    EXPECT_EQ(all[0].sName, QStringLiteral("Map"));
    EXPECT_EQ(all[0].nType, 0);
    EXPECT_EQ(all[0].nLayer, 0);
    EXPECT_EQ(all[0].nPlaceCount, 0);
}

// Two different obstacles make the save fail, and in each case false must come back and whatever
// stood on disk must remain.
TEST(EMapDoc, AFailedSaveIsReportedAndKeepsTheOldFile)
{
    QxTest::TempDir dir;
    CEMapDoc doc;
    ASSERT_TRUE(doc.m_F_b_Save(Folder(dir)));
    const QString before = ReadAll(Folder(dir) + QStringLiteral("emap.xml"));
    ASSERT_FALSE(before.isEmpty());
    // The document now differs from the saved file, so a later save that reached the first folder
    // by mistake would show up in the final comparison with the earlier text.
    ASSERT_FALSE(doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("Hall"), QString()).isEmpty());
    // A folder that cannot take the file: a plain file stands where the folder should be.
    std::ofstream(dir.Path("notafolder")) << "x";
    EXPECT_FALSE(doc.m_F_b_Save(QString::fromStdString(dir.Path("notafolder/"))));
    // The file itself cannot be replaced: a folder of that name inside.
    QxTest::TempDir dir2;
    // The inner folder keeps "emap.xml" from being an empty directory, which a save could remove
    // or replace more easily. It must still be there after the refusal.
    std::filesystem::create_directories(dir2.Path("emap.xml/inner"));
    EXPECT_FALSE(doc.m_F_b_Save(Folder(dir2)));
    EXPECT_TRUE(std::filesystem::is_directory(dir2.Path("emap.xml/inner")));
    EXPECT_EQ(ReadAll(Folder(dir) + QStringLiteral("emap.xml")), before) << "the earlier file is untouched";
}

// A new place normally gets the highest number in use plus one. Gaps are filled, lowest first,
// only when that number would pass 15.
TEST(EMapDoc, PlaceNumbersReuseTheLowestFreeOneOnlyWhenFull)
{
    // The numbers in use come first, then the one to remove before the add, with -1 for no
    // removal, and then the expected element name.
    struct Case
    {
        std::vector<int> existing;
        int removed;
        QString want; // empty: refused
    };
    std::vector<int> all16;
    for (int i = 0; i < 16; ++i)
        all16.push_back(i);
    // With 0 to 3 in use and 1 removed, the highest is 3, so the next is P004 and the gap stays.
    // With 0 to 15 and 4 removed, 15 + 1 is past the limit, so 4 is used again. With 2 and 7 and 7
    // removed, the highest left is 2, which gives P003.
    const Case cases[] = {
        {all16, 4, QStringLiteral("P004")},
        {{0, 1, 2, 3}, 1, QStringLiteral("P004")},
        {{}, -1, QStringLiteral("P000")},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, -1, QString()},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0, QStringLiteral("P000")},
        {{2, 7}, 7, QStringLiteral("P003")},
    };
    for (const Case &c : cases)
    {
        CEMapDoc doc;
        for (size_t i = 0; i < c.existing.size(); ++i)
            ASSERT_EQ(doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("p"), QString()),
                      QString::asprintf("/root/Map/P%03d", int(i)));
        // Shape the numbers in use: rename where the case has gaps.
        for (size_t i = 0; i < c.existing.size(); ++i)
        {
            // The places were created as 0, 1, 2 and so on, so only cases with gaps need a rename:
            // for {2, 7}, P000 becomes P002 and P001 becomes P007.
            if (c.existing[i] != int(i))
            {
                ASSERT_TRUE(doc.m_F_p_Xml()->m_F_b_RenameNods(QStringLiteral("/root/Map"), QString::asprintf("P%03d", int(i)),
                                                              QString::asprintf("P%03d", c.existing[i])));
            }
        }
        if (c.removed >= 0)
        {
            ASSERT_TRUE(doc.m_F_b_RemovePlace(QString::asprintf("/root/Map/P%03d", c.removed)));
        }
        // A refused add returns an empty path, and the leaf of an empty path is empty too, which
        // is how the full map without a removal matches its expected value.
        const QString got = doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("new"), QString());
        EXPECT_EQ(CEMapDoc::s_F_s_Leaf(got), c.want) << "case with " << c.existing.size() << " removed " << c.removed;
    }
}

// Attribute order is part of the file format checked here, so a new attribute or a changed order
// in the creation code shows up in these lists.
TEST(EMapDoc, CreationWritesTheAttributesInOrderAndKeepsTheLimits)
{
    CEMapDoc doc;
    const QString p1 = doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("Hall"), QStringLiteral("ground"),
                                          QStringLiteral("/pics/hall.jpg"));
    ASSERT_EQ(p1, QStringLiteral("/root/Map/P000"));
    EXPECT_EQ(AttrOrder(doc, p1), QStringList({"Name", "Type", "Layer", "PlaceCount", "CamCount", "PositionX",
                                               "PositionY", "MapPath", "Remark"}));
    const CEMapDoc::stDef_Element e = doc.m_F_st_Read(p1);
    EXPECT_EQ(e.nType, 1);
    EXPECT_EQ(e.nLayer, 1);
    EXPECT_EQ(e.sMapPath, QStringLiteral("/pics/hall.jpg"));
    // The fallback of -1 can never be a real count, so a missing PlaceCount fails here and is not
    // mistaken for a value.
    EXPECT_EQ(doc.m_F_n_GetInt(QStringLiteral("/root/Map"), QStringLiteral("PlaceCount"), -1), 1);

    const QString c0 = doc.m_F_s_AddCamera(p1, 5);
    ASSERT_EQ(c0, QStringLiteral("/root/Map/P000/C000"));
    EXPECT_EQ(AttrOrder(doc, c0), QStringList({"Type", "PositionX", "PositionY", "RotateAngle", "GMapLat", "GMapLng",
                                               "GMapZoom", "Cam"}));
    // A new camera is written as not placed, with the short text "2000" and no decimals.
    EXPECT_EQ(doc.m_F_s_GetText(c0, QStringLiteral("GMapLat")), QStringLiteral("2000"));
    EXPECT_EQ(doc.m_F_n_GetInt(c0, QStringLiteral("Cam"), -1), 5);

    // Refusals: cameras on the top map, a device twice on one place, devices out of range,
    // a 65th camera, a place below layer 3, a 17th place, an empty name, missing parents.
    EXPECT_TRUE(doc.m_F_s_AddCamera(QStringLiteral("/root/Map"), 1).isEmpty());
    EXPECT_TRUE(doc.m_F_s_AddCamera(p1, 5).isEmpty());
    // Device numbers run from 0 to 63, so 64 and -1 are the nearest values outside the range on
    // each side.
    EXPECT_TRUE(doc.m_F_s_AddCamera(p1, 64).isEmpty());
    EXPECT_TRUE(doc.m_F_s_AddCamera(p1, -1).isEmpty());
    EXPECT_TRUE(doc.m_F_s_AddCamera(QStringLiteral("/root/Map/P009"), 1).isEmpty());
    // Device 5 already sits on this place as C000, so it is left out; the other 63 bring the place
    // to its limit of 64 cameras.
    for (int d = 0; d < 64; ++d)
    {
        if (d != 5)
        {
            ASSERT_FALSE(doc.m_F_s_AddCamera(p1, d).isEmpty()) << d;
        }
    }
    const QString sixtyFifth = doc.m_F_s_AddCamera(p1, 5);
    EXPECT_TRUE(sixtyFifth.isEmpty());
    // Devices 0 to 4 became C001 to C005 because C000 was taken. From device 6 on, device and
    // element number agree, so C010 is device 10.
    ASSERT_TRUE(doc.m_F_b_RemoveCamera(QStringLiteral("/root/Map/P000/C010")));
    // C010 held device 10 (device 5 came first, as C000).
    EXPECT_EQ(doc.m_F_s_AddCamera(p1, 10), QStringLiteral("/root/Map/P000/C010")) << "lowest free camera number";

    // p1 is on layer 1, so this place is on layer 2 and the next on layer 3, the deepest layer
    // that is allowed.
    const QString p2 = doc.m_F_s_AddPlace(p1, QStringLiteral("Floor"), QString());
    const QString p3 = doc.m_F_s_AddPlace(p2, QStringLiteral("Room"), QString());
    ASSERT_EQ(p3, QStringLiteral("/root/Map/P000/P000/P000"));
    EXPECT_EQ(doc.m_F_n_GetInt(p3, QStringLiteral("Layer"), -1), 3);
    EXPECT_TRUE(doc.m_F_s_AddPlace(p3, QStringLiteral("Too deep"), QString()).isEmpty());
    EXPECT_TRUE(doc.m_F_s_AddPlace(p1, QString(), QString()).isEmpty());
    // The loop starts at 1 because P000 exists already; fifteen more places fill the top map's
    // sixteen.
    for (int i = 1; i < 16; ++i)
        ASSERT_FALSE(doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("p"), QString()).isEmpty());
    EXPECT_TRUE(doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("17th"), QString()).isEmpty());
    EXPECT_EQ(doc.m_F_n_GetInt(QStringLiteral("/root/Map"), QStringLiteral("PlaceCount"), -1), 16);
}

// Removal takes out the whole element with all that is nested in it, while the parent's PlaceCount
// drops by one, not by the number of nested places.
TEST(EMapDoc, RemovingAPlaceTakesItsSubtreeAndLowersTheCount)
{
    CEMapDoc doc;
    const QString p0 = doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("A"), QString());
    const QString p1 = doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("B"), QString());
    const QString sub = doc.m_F_s_AddPlace(p0, QStringLiteral("A1"), QString());
    ASSERT_FALSE(doc.m_F_s_AddCamera(sub, 3).isEmpty());
    ASSERT_FALSE(doc.m_F_s_AddCamera(p0, 4).isEmpty());
    // The six entries are the top map, A, its nested A1, the two cameras and B.
    ASSERT_EQ(doc.m_F_list_Walk().size(), 6);
    ASSERT_TRUE(doc.m_F_b_RemovePlace(p0));
    const QList<CEMapDoc::stDef_Element> left = doc.m_F_list_Walk();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[1].sPath, p1);
    // The search runs over the complete XML text, so leftovers outside the walked elements would
    // be found as well.
    EXPECT_FALSE(doc.m_F_p_Xml()->m_F_s_GetXML().contains(QStringLiteral("A1")));
    EXPECT_EQ(doc.m_F_n_GetInt(QStringLiteral("/root/Map"), QStringLiteral("PlaceCount"), -1), 1);
    // The top map is never removed; a missing count is read as 1.
    EXPECT_FALSE(doc.m_F_b_RemovePlace(QStringLiteral("/root/Map")));
    // Replacing the XML underneath gives a Map with no PlaceCount. Since the missing count is
    // taken as 1, removing P003 leaves 0 and not -1.
    doc.m_F_p_Xml()->m_F_b_LoadXML(QStringLiteral("<root><Map Type=\"0\"><P003 Type=\"1\"/></Map></root>"));
    ASSERT_TRUE(doc.m_F_b_RemovePlace(QStringLiteral("/root/Map/P003")));
    EXPECT_EQ(doc.m_F_n_GetInt(QStringLiteral("/root/Map"), QStringLiteral("PlaceCount"), -1), 0);
}

// The walk lists a parent before its children and keeps siblings in file order, whatever their
// numbers are.
TEST(EMapDoc, WalkFollowsDocumentOrderAndStopsAtADepthLimit)
{
    CEMapDoc doc;
    // Places and cameras interleaved; text, a comment and a prefixed name among them; a
    // chain far deeper than any map holds.
    QString deep;
    // Forty places nested in one another make a chain that must be cut off at the depth limit
    // instead of being followed to its end.
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("<P000 Type=\"1\">");
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("</P000>");
    ASSERT_TRUE(doc.m_F_b_LoadText(QStringLiteral("<root><Map Type=\"0\"><P001 Type=\"1\"><C002 Cam=\"2\"/>"
                                                  "text<!-- note --><P000 Type=\"1\"/><C000 Cam=\"x\"/></P001>"
                                                  "<x:y xmlns:x=\"u\"/>") +
                                   deep + QStringLiteral("</Map></root>")));
    const QList<CEMapDoc::stDef_Element> all = doc.m_F_list_Walk();
    QStringList paths;
    for (const auto &e : all)
        paths << e.sPath;
    // The deep chain adds further entries up to the limit, so only a lower bound is set for the
    // size. It also guards the access to all[4] below.
    ASSERT_GE(paths.size(), 5);
    // P001 holds C002, P000 and C000 in that order, and the walk keeps it. The text and the
    // comment between them yield no entries.
    EXPECT_EQ(paths.mid(0, 5), QStringList({"/root/Map", "/root/Map/P001", "/root/Map/P001/C002",
                                             "/root/Map/P001/P000", "/root/Map/P001/C000"}));
    for (const auto &e : all)
        EXPECT_LE(e.nDepth, CEMapDoc::vs_nMaxDepth);
    EXPECT_EQ(all[4].nCam, 0) << "Cam \"x\" reads 0";
}
