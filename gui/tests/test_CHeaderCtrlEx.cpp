/*
 * Checks the list header that draws its own captions and carries a check box per column. Static
 * helpers for shortening, margins and ticks are tested with plain values; the rest goes through a
 * CListCtrlEx, because a box click travels from the box to the header record, then to the rows and
 * out as sig_CheckAll. Boxes do not exist until the header has painted, so those tests call Show
 * before Box. Clicks are followed by Pump to let queued work finish.
 */
#include "gui/list/CHeaderCtrlEx.h"

#include "gui/tests/ListFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ListFixtures;

namespace
{
CButtonExHeader *Box(CHeaderCtrlEx *pl_pHead, int vl_nCol)
{
    // Null means either that the column has no record or that no box has been made for it, so
    // callers check before clicking.
    const CHeaderCtrlEx::stDef_HeaderColumnData *pRec = pl_pHead->m_F_p_Record(vl_nCol);
    return pRec ? pRec->vm_pCheckBox : nullptr;
}

// Dark (text) pixels inside a rectangle of the header.
int DarkPixels(const QImage &img, const QRect &rc)
{
    // The limit of 100 lies well below the header's background of 240 and its lines of 170, so
    // only caption strokes are counted.
    int n = 0;
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x)
            if (qGray(QxTest::ColourAt(img, x, y)) < 100)
                ++n;
    return n;
}
} // namespace

TEST(HeaderCtrlEx, FitTextRule)
{
    const QFontMetrics fm(QApplication::font());
    const QString s = QStringLiteral("ABCDEFGH");
    // Widths come from the font in use, so the boundary between three letters and two is exact on
    // any machine. One pixel less must cost one more letter.
    const int nThree = fm.horizontalAdvance(QStringLiteral("ABC..."));
    struct
    {
        QString text;
        int width;
        QString want;
    } cases[] = {
        {s, fm.horizontalAdvance(s), s},                         // fits exactly
        {s, nThree, QStringLiteral("ABC...")},                   // three letters and the dots
        {s, nThree - 1, QStringLiteral("AB...")},
        {QStringLiteral("W"), fm.horizontalAdvance("W") - 1, QStringLiteral("...")}, // one character
        {s, 0, QStringLiteral("...")},                           // nothing fits
        {s, -1, s},                                              // narrower than the margins
    };
    for (const auto &c : cases)
        EXPECT_EQ(CHeaderCtrlEx::s_F_s_FitText(fm, c.text, c.width), c.want) << c.text.toStdString() << " in " << c.width;
}

TEST(HeaderCtrlEx, MarginsHeightAndTick)
{
    QRect rc;
    // Returns the text width and fills rc. The margins are 5 pixels on each side, and a box takes
    // 16 more on the left: 95 - 21 = 74 with it, 95 - 5 = 90 without.
    EXPECT_EQ(CHeaderCtrlEx::s_F_n_TextRect(QRect(0, 0, 100, 20), true, rc), 74);
    EXPECT_EQ(rc.left(), 21);
    EXPECT_EQ(CHeaderCtrlEx::s_F_n_TextRect(QRect(0, 0, 100, 20), false, rc), 90);
    EXPECT_EQ(rc.left(), 5);
    // x plus width is used because QRect::right() is one less than the real edge.
    EXPECT_EQ(rc.x() + rc.width(), 95);
    EXPECT_EQ(CHeaderCtrlEx::s_F_n_LowHeight(25), 20);

    // The tick pictures: black at (8,2) enabled, mapped into 112..230 disabled.
    EXPECT_EQ(CHeaderCtrlEx::s_F_img_Tick(true).pixel(8, 2), qRgb(0, 0, 0));
    EXPECT_EQ(CHeaderCtrlEx::s_F_img_Tick(true).pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(CHeaderCtrlEx::s_F_img_Tick(false).pixel(8, 2), qRgb(112, 112, 112));
    EXPECT_EQ(CHeaderCtrlEx::s_F_img_Tick(false).pixel(0, 0), qRgb(230, 230, 230));

    CListCtrlEx list;
    list.InsertColumn(0, QStringLiteral("Name"), 0, 100);
    // A standard header on the same model supplies the native height, so the expected value
    // follows the platform's style instead of a fixed number.
    QHeaderView plain(Qt::Horizontal);
    plain.setModel(list.model());
    EXPECT_EQ(list.m_F_p_Header()->sizeHint().height(), CHeaderCtrlEx::s_F_n_LowHeight(plain.sizeHint().height()));
}

TEST(HeaderCtrlEx, BoxClickSetsTheColumnInEveryRow)
{
    CListCtrlEx list;
    list.InsertColumn(0, QStringLiteral("Name"), 0, 120);
    // The last argument gives the column a box; column 0 is inserted without one for contrast.
    list.InsertColumn(1, QStringLiteral("On"), 0, 80, -1, true);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(list.InsertItem(i, QStringLiteral("row %1").arg(i)), i);
    QSignalSpy spy(&list, &CListCtrlEx::sig_CheckAll);
    Show(&list);
    CHeaderCtrlEx *pHead = list.m_F_p_Header();
    CButtonExHeader *pBox = Box(pHead, 1);
    ASSERT_NE(pBox, nullptr) << "the first paint makes the box";
    EXPECT_EQ(Box(pHead, 0), nullptr);
    // The box covers offsets 4 to 16 of its section, which leaves a gap before the caption at 21.
    EXPECT_EQ(pBox->geometry(), QRect(pHead->sectionViewportPosition(1) + 4, 3, 13, 13));

    // The first click sets the column and the second clears it. Header state, box and rows must
    // agree after each.
    for (int want : {1, 0})
    {
        QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        Pump();
        EXPECT_EQ(pHead->m_F_n_GetHeaderColumnCheckBoxState(1), want);
        EXPECT_EQ(pBox->m_F_b_Checked(), want == 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list.GetCheck(i, 1), want == 1) << "row " << i;
        // Checked first because takeLast needs an entry. The latest notification is read, so more
        // than one per click would be accepted.
        ASSERT_FALSE(spy.isEmpty());
        const auto *pStatus = spy.takeLast().at(1).value<const CListCtrlEx::stDef_AllCheckBoxStatus *>();
        ASSERT_NE(pStatus, nullptr);
        EXPECT_EQ(pStatus->vm_nColumn, 1);
        EXPECT_EQ(pStatus->vm_nState, want);
    }
    EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("row 0")) << "a box click sorts nothing";
}

TEST(HeaderCtrlEx, CaptionsByFormatAndWidth)
{
    CListCtrlEx list;
    list.InsertColumn(0, QStringLiteral("Left"), 0, 90);
    list.InsertColumn(1, QStringLiteral("Hidden"), 3, 90);
    list.InsertColumn(2, QStringLiteral("W"), 0, 12); // one letter in a 2-pixel space
    Show(&list);
    CHeaderCtrlEx *pHead = list.m_F_p_Header();
    // Sections start at x = 0, 90 and 180, and the sample areas below stay off the lines drawn at
    // the section edges and along the bottom.
    const QImage img = QxTest::Grab(pHead->viewport());
    const int h = pHead->viewport()->height();
    EXPECT_GT(DarkPixels(img, QRect(5, 2, 80, h - 4)), 0);
    EXPECT_EQ(DarkPixels(img, QRect(95, 2, 80, h - 4)), 0) << "format 3 shows no caption";
    EXPECT_EQ(QxTest::ColourAt(img, 50, 1), qRgb(240, 240, 240));
    EXPECT_EQ(QxTest::ColourAt(img, 50, h - 1), qRgb(170, 170, 170)) << "line along the bottom";
    EXPECT_EQ(QxTest::ColourAt(img, 90, h / 2), qRgb(170, 170, 170)) << "separator";

    // The narrow column paints "..." as the rule gives for a one-character caption.
    const QFontMetrics fm(pHead->font());
    EXPECT_EQ(CHeaderCtrlEx::s_F_s_FitText(fm, QStringLiteral("W"), 12 - 10), QStringLiteral("..."));
    // The area starts at the third column's text margin, 180 + 5, and runs past the column's end
    // at 192, so dots reaching beyond the 2-pixel space are found too.
    EXPECT_GT(DarkPixels(img, QRect(185, 2, 30, h - 4)), 0);
}

TEST(HeaderCtrlEx, RecordsAndBadColumns)
{
    CHeaderCtrlEx head;
    for (int c = 0; c < 3; ++c)
    {
        CHeaderCtrlEx::stDef_HeaderColumnData rec;
        rec.vm_nColumn = c;
        rec.vm_sText = QString::number(c);
        // -1 stands for a column without a box and 0 for an unchecked one. Giving just the last
        // column a box lets the test recognise its record after the deletion.
        rec.vm_nCheckState = c == 2 ? 0 : -1;
        rec.vm_bEnable = c == 2;
        head.m_S_SetHeaderColumnData(rec);
    }
    head.m_S_DeleteHeaderColumnData(1);
    ASSERT_EQ(head.m_F_n_RecordCount(), 2);
    // Record 2 moves into place 1, and its stored column number must follow, or later lookups and
    // the record would disagree.
    EXPECT_EQ(head.m_F_p_Record(1)->vm_nColumn, 1) << "later columns renumbered";
    EXPECT_EQ(head.m_F_n_GetHeaderColumnCheckBoxState(1), 0);
    EXPECT_TRUE(head.m_F_b_GetColumnCheckBoxEnable(1));
    head.m_S_SetColumnCheckBoxEnable(1, false);
    EXPECT_FALSE(head.m_F_b_GetColumnCheckBoxEnable(1));

    // One below the first column, one past the last and one far away. Reads give the no-box
    // answers and writes are ignored.
    for (int c : {-1, 2, 1000})
    {
        EXPECT_EQ(head.m_F_n_GetHeaderColumnCheckBoxState(c), -1);
        EXPECT_FALSE(head.m_F_b_GetColumnCheckBoxEnable(c));
        head.m_S_SetColumnText(c, QStringLiteral("x"));
        head.m_S_SetColumnCheckBoxEnable(c, true);
        head.m_S_DeleteHeaderColumnData(c);
        // The handler gets 1000 plus the column, here 999, 1002 and 2000, and none of them belongs
        // to a record.
        head.OnBnClickedCheckBox(UINT(1000 + c));
    }
    EXPECT_EQ(head.m_F_n_RecordCount(), 2);
    head.m_S_DeleteAllColumn();
    EXPECT_EQ(head.m_F_n_RecordCount(), 0);
}

TEST(HeaderCtrlEx, ColumnTextAndBoxesPastSixtyFour)
{
    CListCtrlEx list;
    // Columns 0 to 65, so the loop below can click on both sides of index 64.
    for (int c = 0; c < 66; ++c)
        list.InsertColumn(c, QStringLiteral("C%1").arg(c), 0, 30, -1, true);
    list.InsertItem(0, QStringLiteral("r"));
    list.m_S_SetColumnText(1, QStringLiteral("Renamed"));
    EXPECT_EQ(list.m_F_p_Header()->m_F_p_Record(1)->vm_sText, QStringLiteral("Renamed"));
    // The drawn heading takes the native caption, so it follows the record's text.
    EXPECT_EQ(list.headerItem()->text(1), QStringLiteral("Renamed"));

    QSignalSpy spy(&list, &CListCtrlEx::sig_CheckAll);
    // 66 columns of 30 pixels need 1980, so at 2100 the last ones are in view and their boxes get
    // painted.
    Show(&list, QSize(2100, 120));
    CHeaderCtrlEx *pHead = list.m_F_p_Header();
    for (int c : {63, 64, 65})
    {
        CButtonExHeader *pBox = Box(pHead, c);
        ASSERT_NE(pBox, nullptr) << "made and painted for column " << c;
        QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        Pump();
        // Column 63 is the last whose box reacts. The boxes of 64 and 65 are drawn, but a click
        // changes neither header nor row and sends nothing, which leaves a single notification.
        EXPECT_EQ(pHead->m_F_n_GetHeaderColumnCheckBoxState(c), c == 63 ? 1 : 0);
        EXPECT_EQ(list.GetCheck(0, c), c == 63);
    }
    EXPECT_EQ(spy.count(), 1);
}
