// The division groups of the system document: keys, numbers, layouts, fisheye records.
#include "console/liveview/group/CDivGroupDoc.h"
#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"

#include <gtest/gtest.h>

#include <cmath>

namespace DivGroupDocTests
{
    // Wraps the two fragments so that groups land under /root/Group and devices under
    // /root/Device. Both are filled in by a single arg call, so a percent sign inside one fragment
    // is not taken for a placeholder.
    void Load(CXmlObj &doc, const QString &vl_sGroups, const QString &vl_sDevices = QString())
    {
        doc.m_F_b_LoadXML(QStringLiteral("<root><Device>%1</Device><Group>%2</Group></root>").arg(vl_sDevices, vl_sGroups));
    }

    TEST(DivGroupDoc, KeyNumberFromTheLastThreeCharacters)
    {
        // Prefix and length do not matter as long as three characters are there: "X12345" ends in
        // 345, while "G7" is too short. The row "G 12" pins down that all three must be digits,
        // because a plain integer conversion would skip the blank and return 12.
        const struct
        {
            const char *key;
            int number;
        } cases[] = {{"G000", 0}, {"G042", 42}, {"G099", 99}, {"G100", 100}, {"X12345", 345}, {"G7", -1},
                     {"Gabc", -1}, {"G0x1", -1}, {"G-01", -1}, {"", -1}, {"G 12", -1}};
        for (const auto &c : cases)
            EXPECT_EQ(CDivGroupDoc::s_F_n_KeyNumber(QString::fromLatin1(c.key)), c.number) << c.key;
    }

    TEST(DivGroupDoc, FirstFreeAndNextNumber)
    {
        // The first free number is the lowest gap and the next number is one past the highest,
        // whatever the order of the elements. With 0, 1 and 3 in use that is 2 and 4; a key that
        // occurs twice counts once.
        const struct
        {
            const char *groups;
            int firstFree;
            int next;
        } cases[] = {
            {"", 0, 0},
            {"<G000/><G001/><G003/>", 2, 4},
            {"<G003/><G001/><G000/>", 2, 4},
            {"<G001/>", 0, 2},
            // A key of no number takes no number.
            {"<Gabc/><G000/>", 1, 1},
            {"<Gabc/>", 0, 0},
            {"<G000/><G000/><G001/>", 2, 2},
        };
        for (const auto &c : cases)
        {
            CXmlObj doc;
            Load(doc, QString::fromLatin1(c.groups));
            EXPECT_EQ(CDivGroupDoc::s_F_n_FirstFree(&doc), c.firstFree) << c.groups;
            EXPECT_EQ(CDivGroupDoc::s_F_n_NextNumber(&doc), c.next) << c.groups;
        }
        QString all;
        for (int i = 0; i < 100; ++i)
            all += QStringLiteral("<%1/>").arg(CDivGroupDoc::s_F_s_Key(i));
        CXmlObj full;
        Load(full, all);
        EXPECT_EQ(CDivGroupDoc::s_F_l_Keys(&full).size(), 100);
        // With 0 to 99 all taken the answer is 100, one past the last number in use, so a caller
        // has to compare it with the limit before making a key from it.
        EXPECT_EQ(CDivGroupDoc::s_F_n_FirstFree(&full), 100);
        CXmlObj closed;
        // A document that was never loaded has no keys, and a null document counts as one without
        // groups.
        EXPECT_TRUE(CDivGroupDoc::s_F_l_Keys(&closed).isEmpty());
        EXPECT_EQ(CDivGroupDoc::s_F_n_FirstFree(nullptr), 0);
    }

    TEST(DivGroupDoc, LayoutsAndModes)
    {
        // The index is the stored layout value and the entry its number of cells, so layout 4 has
        // 16 cells.
        const int cells[] = {1, 4, 6, 9, 16, 25, 32, 49, 64};
        for (int l = 0; l < 9; ++l)
        {
            EXPECT_EQ(CDivGroupDoc::s_F_n_Cells(l), cells[l]);
            EXPECT_EQ(CDivGroupDoc::s_F_s_DivisionName(l), QStringLiteral("Division %1").arg(cells[l]));
        }
        // Outside 0..8 the cell count is 0 and the name empty, so a loop over the cells of an
        // unknown layout does nothing.
        for (int bad : {-1, 9, 12, 1000})
        {
            EXPECT_EQ(CDivGroupDoc::s_F_n_Cells(bad), 0) << bad;
            EXPECT_TRUE(CDivGroupDoc::s_F_s_DivisionName(bad).isEmpty()) << bad;
        }
        // Indexed by fisheye mode: mode 2 has four views, mode 9 has two. Modes outside 0..9 have
        // none.
        const int views[] = {0, 1, 4, 6, 9, 1, 4, 9, 1, 2};
        for (int m = 0; m < 10; ++m)
            EXPECT_EQ(CDivGroupDoc::s_F_n_ModeViews(m), views[m]);
        EXPECT_EQ(CDivGroupDoc::s_F_n_ModeViews(-1), 0);
        EXPECT_EQ(CDivGroupDoc::s_F_n_ModeViews(10), 0);
    }

    TEST(DivGroupDoc, FishEyeByDeviceOrCell)
    {
        // 23 characters with '1' at position 22 is fisheye; 22 characters or '0' there is not.
        const QString fish = QString(22, QLatin1Char('0')) + QLatin1Char('1');
        // Here the '1' is the last of 22 characters, at position 21, which catches a test of the
        // position that is off by one.
        const QString shortCap = QString(21, QLatin1Char('0')) + QLatin1Char('1');
        const QString zero = QString(30, QLatin1Char('0'));
        CXmlObj doc;
        Load(doc, QStringLiteral("<G000><Ch000 Dev=\"3\" CamCapability=\"%1\"/><Ch001 Dev=\"2\"/></G000>").arg(fish),
                          QStringLiteral("<D000><C000 CamCapability=\"%1\"/></D000><D001><C000 CamCapability=\"%2\"/></D001>"
                                         "<D002><C000 CamCapability=\"%3\"/></D002>")
                              .arg(fish, shortCap, zero));
        // Device 3 has no element of its own, and neither do -1 and 64, so a missing record reads
        // as not fisheye.
        const struct
        {
            int device;
            bool fish;
        } devices[] = {{0, true}, {1, false}, {2, false}, {3, false}, {-1, false}, {64, false}};
        for (const auto &c : devices)
            EXPECT_EQ(CDivGroupDoc::s_F_b_IsFishEyeDevice(&doc, c.device), c.fish) << c.device;
        // The cell's own capability counts too; an empty cell is never fisheye.
        EXPECT_TRUE(CDivGroupDoc::s_F_b_IsFishEyeCell(&doc, CDivGroupDoc::s_F_s_CellPath(0, 0), 3));
        EXPECT_FALSE(CDivGroupDoc::s_F_b_IsFishEyeCell(&doc, CDivGroupDoc::s_F_s_CellPath(0, 1), 2));
        // The same cell gives another answer for device 0: the device handed in decides, not the
        // Dev value 2 stored in the cell.
        EXPECT_TRUE(CDivGroupDoc::s_F_b_IsFishEyeCell(&doc, CDivGroupDoc::s_F_s_CellPath(0, 1), 0));
        EXPECT_FALSE(CDivGroupDoc::s_F_b_IsFishEyeCell(&doc, CDivGroupDoc::s_F_s_CellPath(0, 0), -1));
    }

    TEST(DivGroupDoc, FishEyeRoundTripAndShortPanTile)
    {
        CXmlObj doc;
        Load(doc, QString());
        stDef_FishEye fish = CDivGroupDoc::s_F_st_DefaultFishEye();
        EXPECT_EQ(fish.vm_nMode, 1);
        XMFLOAT4X4 def;
        // An assertion that stops the test, since the loop below would otherwise compare against a
        // matrix that was never filled.
        ASSERT_TRUE(CDewarp::s_F_b_DefaultMatrix(1, 0, &def));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(fish.vm_matrix[0].m[r][c], def.m[r][c], 1e-5);

        fish.vm_nMode = 9; // two views
        fish.vm_fZoom[1] = 0.75f;
        // The document has no group 5, so the write has to create the whole path down to the cell.
        const QString sCell = CDivGroupDoc::s_F_s_CellPath(5, 2);
        CDivGroupDoc::s_S_WriteFishEye(&doc, sCell, fish);
        EXPECT_EQ(doc.m_F_n_GetValueInt(sCell, QStringLiteral("Mode")), 9);
        // Two views take the elements Wnd000 and Wnd001, so there must be no Wnd002.
        EXPECT_FALSE(doc.m_F_s_GetValue(sCell + QStringLiteral("/Wnd001"), QStringLiteral("PanTile")).isEmpty());
        EXPECT_TRUE(doc.m_F_s_GetValue(sCell + QStringLiteral("/Wnd002"), QStringLiteral("PanTile")).isEmpty());
        stDef_FishEye back;
        CDivGroupDoc::s_S_ReadFishEye(&doc, sCell, back);
        EXPECT_EQ(back.vm_nMode, 9);
        // A tolerance is used because the zoom goes through text on its way into the document and
        // back.
        EXPECT_NEAR(back.vm_fZoom[1], 0.75f, 1e-5);

        // Mode 0 writes nothing; a PanTile of one number reads the rest as 0 and stays in the views.
        CDivGroupDoc::s_S_WriteFishEye(&doc, CDivGroupDoc::s_F_s_CellPath(5, 3), stDef_FishEye{});
        EXPECT_TRUE(doc.m_F_s_GetValue(CDivGroupDoc::s_F_s_CellPath(5, 3), QStringLiteral("Mode")).isEmpty());
        CXmlObj bad;
        // Mode 12 lies outside the known modes and so has no views. The second cell has a usable
        // mode but a zoom that is no number, which has to read as 0.
        Load(bad, QStringLiteral("<G000><Ch000 Dev=\"0\" Mode=\"12\"/><Ch001 Dev=\"0\" Mode=\"1\"><Wnd000 PanTile=\"0.5\" Zoom=\"x\"/></Ch001></G000>"));
        CDivGroupDoc::s_S_ReadFishEye(&bad, CDivGroupDoc::s_F_s_CellPath(0, 0), back);
        EXPECT_EQ(back.vm_nMode, 12); // kept as stored; no views are read for it
        // The same record is read into again, so the mode 12 left by the read before must be
        // overwritten.
        CDivGroupDoc::s_S_ReadFishEye(&bad, CDivGroupDoc::s_F_s_CellPath(0, 1), back);
        EXPECT_EQ(back.vm_nMode, 1);
        EXPECT_EQ(back.vm_fZoom[0], 0.f);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_TRUE(std::isfinite(back.vm_matrix[0].m[r][c]));
    }
}
