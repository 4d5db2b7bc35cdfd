// Rules of the management dialogs without windows: the "move all cameras here" grid, the
// chain of place names, element numbering and the texts handed to pages and servers.
#include "emap/CEMapDoc.h"
#include "emap/EMapManage.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(EMapManage, MoveAllGridRowsOfEightOneSixteenthApart)
{
    // Visible area 0..16 north, 0..32 east: steps 1 and 2, the first marker at (12, 8).
    const QList<QPointF> pts = EMapManage::s_F_list_MoveAllGrid(0, 0, 16, 32, 9);
    ASSERT_EQ(pts.size(), 9);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_DOUBLE_EQ(pts[i].x(), 12.0) << i;
        EXPECT_DOUBLE_EQ(pts[i].y(), 8.0 + 2.0 * i) << i;
    }
    EXPECT_DOUBLE_EQ(pts[8].x(), 11.0) << "the ninth starts the second row";
    EXPECT_DOUBLE_EQ(pts[8].y(), 8.0);
}

TEST(EMapManage, MoveAllGridWrapsAndClamps)
{
    struct Case
    {
        const char *what;
        double s, w, n, e;
        int index;
        double lat, lng;
    };
    const double kMax = EMapManage::vs_fMaxLat;
    const Case cases[] = {
        // East below west: the span crosses the 180th meridian (20 degrees, step 1.25).
        {"dateline first", 0, 170, 16, -170, 0, 12, 175},
        {"dateline at 180", 0, 170, 16, -170, 4, 12, 180},
        {"dateline wrapped", 0, 170, 16, -170, 5, 12, -178.75},
        // The whole world: latitudes clamped first, step a sixteenth of the clamped span.
        {"world first", -90, -180, 90, 180, 0, kMax / 2, -90},
        {"world second row", -90, -180, 90, 180, 8, kMax / 2 - kMax / 8, -90},
        // A tiny area near the pole: a row far down is kept on the map.
        {"pole", 80, 0, 90, 8, 0, 80 + (kMax - 80) / 2 + (kMax - 80) / 4, 2},
    };
    for (const Case &c : cases)
    {
        const QList<QPointF> pts = EMapManage::s_F_list_MoveAllGrid(c.s, c.w, c.n, c.e, c.index + 1);
        ASSERT_EQ(pts.size(), c.index + 1) << c.what;
        EXPECT_NEAR(pts[c.index].x(), c.lat, 1e-9) << c.what;
        EXPECT_NEAR(pts[c.index].y(), c.lng, 1e-9) << c.what;
    }
    EXPECT_TRUE(EMapManage::s_F_list_MoveAllGrid(0, 0, 1, 1, 0).isEmpty());
}

TEST(EMapManage, BoundsTextFieldsMissingReadZero)
{
    struct Case
    {
        const char *text;
        double s, w, n, e;
    };
    const Case cases[] = {
        {"1.5,-2,3e1,4", 1.5, -2, 30, 4},
        {"10,20", 10, 20, 0, 0},
        {"", 0, 0, 0, 0},
        {"x,7abc,,9", 0, 7, 0, 9},
    };
    for (const Case &c : cases)
    {
        double s = -1, w = -1, n = -1, e = -1;
        EMapManage::s_S_ParseBounds(QString::fromUtf8(c.text), s, w, n, e);
        EXPECT_EQ(s, c.s) << c.text;
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(n, c.n) << c.text;
        EXPECT_EQ(e, c.e) << c.text;
    }
}

TEST(EMapManage, PlaceChainJoinsAncestorNames)
{
    CEMapDoc doc;
    const QString a = doc.m_F_s_AddPlace(QStringLiteral("/root/Map"), QStringLiteral("Hall"), QString());
    const QString b = doc.m_F_s_AddPlace(a, QStringLiteral("Floor 2"), QString());
    const QString c = doc.m_F_s_AddPlace(b, QStringLiteral("Room/7"), QString());
    const QString cam = doc.m_F_s_AddCamera(c, 3);
    struct Case
    {
        QString path, chain;
    };
    const Case cases[] = {
        {QStringLiteral("/root/Map"), QStringLiteral("Map")},
        {a, QStringLiteral("Map / Hall")},
        {b, QStringLiteral("Map / Hall / Floor 2")},
        // A slash in a name is no path step.
        {c, QStringLiteral("Map / Hall / Floor 2 / Room/7")},
        {cam, QStringLiteral("Map / Hall / Floor 2 / Room/7 / ")},
    };
    for (const Case &k : cases)
        EXPECT_EQ(EMapManage::s_F_s_PlaceChain(doc, k.path), k.chain) << k.path.toStdString();
}

TEST(EMapManage, Numbering)
{
    struct Case
    {
        QList<int> used;
        int place, camera;
    };
    QList<int> all16, but4, firstFour{0, 2, 3}, p1to15;
    for (int i = 0; i < 16; ++i)
    {
        all16 << i;
        if (i != 4)
            but4 << i;
        if (i)
            p1to15 << i;
    }
    const Case cases[] = {
        {{}, 0, 0},
        {{0, 2}, 3, 1},
        {firstFour, 4, 1},        // P001 removed from P000..P003: the next place is P004
        {but4, 4, 4},             // P004 removed from a full map: it is used again
        {p1to15, 0, 0},           // P000 removed earlier
        {all16, -1, 16},
        {{15}, 0, 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(EMapManage::s_F_n_NextPlaceNumber(c.used), c.place);
        EXPECT_EQ(EMapManage::s_F_n_LowestFree(c.used, 64), c.camera);
    }
    QList<int> all64;
    for (int i = 0; i < 64; ++i)
        all64 << i;
    EXPECT_EQ(EMapManage::s_F_n_LowestFree(all64, 64), -1);

    struct Name
    {
        const char *name;
        int n;
    };
    const Name names[] = {{"C012", 12}, {"P000", 0}, {"D063", 63}, {"C1a2", -1}, {"12", -1}, {"", -1}};
    for (const Name &c : names)
        EXPECT_EQ(EMapManage::s_F_n_NumberOfName(QString::fromLatin1(c.name)), c.n) << c.name;
}

TEST(EMapManage, TextsForListsPagesAndServers)
{
    struct Case
    {
        double lat, lng;
        const char *text;
    };
    const Case cases[] = {
        {2000, 2000, "N/A , N/A"},
        {25.033, 2000, "N/A , N/A"},
        {2000, 121.5, "N/A , N/A"},
        {25.033, 121.565, "25.0330000 , 121.5650000"},
        {-33.8688197, -0.0000001, "-33.8688197 , -0.0000001"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EMapManage::s_F_s_LatLngText(c.lat, c.lng), QString::fromLatin1(c.text)) << c.text;

    EXPECT_EQ(EMapManage::s_F_s_StaticMapQuery(25.5, -121.25, 15),
              QStringLiteral("/maps/api/staticmap?center=25.500000,-121.250000&zoom=15&size=640x640&maptype=roadmap"
                             "&format=jpg&sensor=false"));
    EXPECT_EQ(EMapManage::s_F_s_PositionInit(false, 2000, 2000, 0), QStringLiteral("0,2000.000000,2000.000000,0"));
    EXPECT_TRUE(EMapManage::s_F_s_PositionInit(true, 1, 2, 3).startsWith(QLatin1String("1,")));
}
