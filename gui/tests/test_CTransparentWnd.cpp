/*
 * Checks a text overlay that lies over a view, lets it show through and leaves mouse and keys to
 * it, then three smaller transparent controls on their own. The fixture puts a blue view into a
 * window and binds the overlay to that view with m_F_b_Init, which has to succeed before text can
 * be shown. Show then selects centred placement and sets the text. The tests convert the overlay's
 * position to window coordinates and compare it with numbers worked out from the view's rectangle
 * and the font metrics, or count colours in a grab of the whole window.
 */
#include "gui/transparent/CTransparentWnd.h"

#include "gui/transparent/CStaticTransparent.h"
#include "gui/transparent/CTransparentButton.h"
#include "gui/transparent/CTransparentStatic_New.h"
#include "testkit/QxGuiTest.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
const QRgb vs_viewBlue = qRgb(0, 0, 160);
const QRgb vs_red = qRgb(255, 0, 0);

// A solid view that counts the presses it receives.
class View : public QWidget
{
public:
    explicit View(QWidget *parent) : QWidget(parent)
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(vs_viewBlue));
        setPalette(pal);
        // Without this a child widget does not paint its palette background, and the pixel checks
        // need the view's exact blue.
        setAutoFillBackground(true);
    }
    int m_nPress = 0;
    QPoint m_ptPress;
    int m_nKeys = 0;

protected:
    // Neither handler calls the base class or ignores the event, so presses and keys stop here and
    // do not travel on to the window.
    void mousePressEvent(QMouseEvent *e) override
    {
        ++m_nPress;
        m_ptPress = e->position().toPoint();
    }
    void keyPressEvent(QKeyEvent *) override { ++m_nKeys; }
};

class TransparentWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_win.resize(400, 300);
        m_view = new View(&m_win);
        m_view->setGeometry(50, 40, 300, 200);
        m_win.show();
        // A fixed family and pixel size let the tests compute the same text sizes as the overlay
        // from m_font.
        m_font.setFamily(QxTest::FixedFontFamily());
        m_font.setPixelSize(20);
        // The overlay is bound to the view, not the window. If this fails, gtest does not run the
        // test body.
        ASSERT_TRUE(m_osd.m_F_b_Init(0, 0, 0, 0, m_view));
    }

    // Centred text, as the cells show it.
    void Show(const QString &text)
    {
        m_osd.m_S_SyncMoveCenter();
        // A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(m_osd.m_F_b_ShowText(text, RGB(255, 0, 0), 0, 0, true, &m_font));
    }
    // Goes through screen coordinates, so the result does not depend on which widget is the
    // overlay's parent.
    QRect OsdInWindow() const { return QRect(m_win.mapFromGlobal(m_osd.mapToGlobal(QPoint(0, 0))), m_osd.size()); }
    CRect ViewScreen() const
    {
        const QPoint pt = m_view->mapToGlobal(QPoint(0, 0));
        return CRect(pt.x(), pt.y(), pt.x() + m_view->width(), pt.y() + m_view->height());
    }

    QWidget m_win;
    View *m_view = nullptr;
    QFont m_font;
    // Declared after m_win and so destroyed first; the window must not find it among its children
    // and delete a member.
    CTransparentWnd m_osd;
};
} // namespace

TEST_F(TransparentWndTest, TwoLinesShowBothAsWideAsTheWiderCentred)
{
    Show(QStringLiteral("ab\nmuch longer"));
    const QFontMetrics fm(m_font);
    ASSERT_EQ(m_osd.m_F_list_Lines().size(), 2);
    EXPECT_EQ(m_osd.m_F_n_TextWidth(), fm.horizontalAdvance(QStringLiteral("much longer")));
    EXPECT_EQ(m_osd.m_F_n_TextHeight(), 2 * fm.height());
    const QRect rc = OsdInWindow();
    EXPECT_EQ(rc.width(), m_osd.m_F_n_TextWidth() + 1);
    EXPECT_EQ(rc.height(), 2 * fm.height());
    // The overlay is 1 px wider than the text and starts 1 px right of the centred place. A text
    // of 132 px would start at 50 + 84 + 1 = 135 and be 133 wide. Vertically nothing is added.
    EXPECT_EQ(rc.left(), 50 + (300 - m_osd.m_F_n_TextWidth()) / 2 + 1);
    EXPECT_EQ(rc.top(), 40 + (200 - 2 * fm.height()) / 2);

    // Painted: red text with its dark outline over the view, the view between the letters.
    const QImage img = QxTest::Grab(&m_win);
    // The band is 14 px high, so it ends before the second line, 16 px down. The second band
    // starts right of where "ab" ends, so red found there cannot come from the first line.
    const int nFirstLine = QxTest::CountColour(img, QRect(rc.left(), rc.top(), rc.width(), 14), vs_red, 30);
    const int nSecondLine =
        QxTest::CountColour(img, QRect(rc.left() + fm.horizontalAdvance("ab") + 4, rc.top() + 16, rc.width(), 20),
                            vs_red, 30);
    EXPECT_GT(nFirstLine, 10);
    EXPECT_GT(nSecondLine, 10) << "the second line, 16 px below, right of the first line's end";
    EXPECT_GT(QxTest::CountColour(img, rc, qRgb(10, 10, 10), 12), 10) << "outline";
    EXPECT_GT(QxTest::CountColour(img, rc, vs_viewBlue, 0), 10) << "see-through";
    EXPECT_EQ(QxTest::CountColour(img, QRect(0, 0, 400, 300), vs_red, 30),
              QxTest::CountColour(img, rc, vs_red, 30))
        << "nothing red outside the overlay";
}

TEST_F(TransparentWndTest, ClickAndKeysReachTheView)
{
    Show(QStringLiteral("REC"));
    const QRect rc = OsdInWindow();
    // A modal box left open by another test in the same process would take the click.
    while (QWidget *pModal = QApplication::activeModalWidget())
        pModal->close();
    // Through the window, which picks the widget under the point, as a real click does.
    ASSERT_EQ(m_win.childAt(rc.center()), m_view);
    QTest::mouseClick(m_win.windowHandle(), Qt::LeftButton, {}, rc.center());
    EXPECT_EQ(m_view->m_nPress, 1);
    EXPECT_EQ(m_view->m_ptPress, rc.center() - QPoint(50, 40));
    // A key sent to the overlay is passed on.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&m_osd, &key);
    // Lets a key that was passed on by a posted event arrive before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_view->m_nKeys, 1);
}

TEST_F(TransparentWndTest, LeavingTheVisibleAreaHidesAndComingBackShows)
{
    Show(QStringLiteral("Camera 1"));
    const CRect rcArea = ViewScreen();
    m_osd.m_S_CheckShow(&rcArea);
    EXPECT_FALSE(m_osd.isHidden());
    m_view->move(250, 40); // half out of the area
    // The area is not handed over again: the overlay remembers the one from m_S_CheckShow. Its
    // middle is now at x = 250 + 150 = 400, beyond the area's right edge at 50 + 300 = 350.
    m_osd.m_S_SyncMoveCenter();
    EXPECT_TRUE(m_osd.isHidden());
    m_view->move(50, 40);
    m_osd.m_S_SyncMoveCenter();
    EXPECT_FALSE(m_osd.isHidden());
}

TEST_F(TransparentWndTest, EmptyTextShrinksOnceDrawFlagFalseKeepsEverything)
{
    Show(QStringLiteral("Motion"));
    const QRect rcShown = m_osd.geometry();
    ASSERT_GT(rcShown.width(), 0);

    // With the draw flag false the call reports success but leaves text and geometry alone.
    EXPECT_TRUE(m_osd.m_F_b_ShowText(QStringLiteral("Other"), RGB(0, 255, 0), 0, 0, false, &m_font));
    EXPECT_EQ(m_osd.m_F_s_Text(), QStringLiteral("Motion")) << "not stored";
    EXPECT_EQ(m_osd.geometry(), rcShown);

    EXPECT_TRUE(m_osd.m_F_b_ShowText(QString(), RGB(255, 0, 0), 0, 0, true, &m_font));
    EXPECT_TRUE(m_osd.m_F_s_Text().isEmpty());
    EXPECT_EQ(m_osd.m_F_n_TextWidth(), 0);
    EXPECT_EQ(m_osd.size(), QSize(0, 0));
    EXPECT_FALSE(m_osd.m_F_b_Centred()) << "shrunk through the offset placement";
    const QRect rcEmpty = m_osd.geometry();
    // A repeated empty text must not move the overlay again.
    EXPECT_TRUE(m_osd.m_F_b_ShowText(QString(), RGB(255, 0, 0), 0, 0, true, &m_font));
    EXPECT_EQ(m_osd.geometry(), rcEmpty);
}

TEST_F(TransparentWndTest, NarrowViewKeepsOnePixelInside)
{
    m_view->resize(40, 200);
    // The title is wider than 40 px, so plain centring would start left of the view. The overlay
    // is held to 40 - 2 = 38 px and starts at 50 + 1.
    Show(QStringLiteral("a rather long title"));
    const QRect rc = OsdInWindow();
    EXPECT_EQ(rc.left(), 51);
    EXPECT_EQ(rc.width(), 38);
}

TEST_F(TransparentWndTest, OffsetPlacementCountsNegativeFromTheRight)
{
    CTransparentWnd osd;
    ASSERT_TRUE(osd.m_F_b_Init(-80, 10, 0, 0, m_view));
    ASSERT_TRUE(osd.m_F_b_ShowText(QStringLiteral("x"), RGB(255, 0, 0), 0, 0, true, &m_font));
    QRect rc(m_win.mapFromGlobal(osd.mapToGlobal(QPoint(0, 0))), osd.size());
    // -80 is measured from the view's right edge: 50 + 300 - 80 = 270. The 10 counts from the top.
    EXPECT_EQ(rc.topLeft(), QPoint(50 + 300 - 80, 40 + 10));
    osd.m_S_SyncMove(20, 0, 0, 0); // a positive side replaces the stored one
    rc = QRect(m_win.mapFromGlobal(osd.mapToGlobal(QPoint(0, 0))), osd.size());
    // The x offset is now 20, while the zero passed for y leaves the stored 10 in force.
    EXPECT_EQ(rc.topLeft(), QPoint(50 + 20, 40 + 10));
    EXPECT_FALSE(osd.m_F_b_Centred());
}

TEST_F(TransparentWndTest, BadInputDoesNotBreakIt)
{
    CTransparentWnd none;
    // Without m_F_b_Init the overlay has no window to lie on: showing text fails, and placement
    // calls have to return quietly.
    EXPECT_FALSE(none.m_F_b_ShowText(QStringLiteral("x"), 0, 0, 0, true, nullptr)) << "no window";
    none.m_S_SyncMoveCenter();
    none.m_S_CheckShow(nullptr);

    Show(QString(10000, QChar('W')));
    EXPECT_EQ(OsdInWindow().width(), 300 - 2) << "never wider than the view";
    Show(QString(500, QChar(10)));
    // The 500 line feeds separate 501 empty lines, and the empty ones are kept.
    EXPECT_EQ(m_osd.m_F_list_Lines().size(), 501);
    // Forces a paint with these lines; the image itself is not examined.
    QxTest::Grab(&m_win);

    // The owner goes away: placement does nothing.
    delete m_view;
    m_view = nullptr;
    m_osd.m_S_SyncMoveCenter();
    // Unlike an overlay that was never initialised, one whose view is gone still reports success,
    // here also with a null font.
    EXPECT_TRUE(m_osd.m_F_b_ShowText(QStringLiteral("y"), 0, 0, 0, true, nullptr));
}

TEST(StaticTransparent, TextAlignedByTheFlags)
{
    QWidget host;
    host.resize(200, 100);
    CStaticTransparent st(&host);
    st.setGeometry(0, 0, 200, 100);
    st.setText(QStringLiteral("Hi"));
    host.show();
    const QFontMetrics fm(st.font());
    // Measured with word wrap in the full area. If w is 16, the text starts at x 0, 92 or 184 for
    // left, centred and right.
    const int w = fm.boundingRect(QRect(0, 0, 200, 100), Qt::TextWordWrap, QStringLiteral("Hi")).width();
    struct
    {
        Qt::Alignment align;
        QPoint topLeft;
    } const cases[] = {{Qt::AlignLeft | Qt::AlignTop, {0, 0}},
                       {Qt::AlignHCenter | Qt::AlignTop, {(200 - w) / 2, 0}},
                       {Qt::AlignRight | Qt::AlignTop, {200 - w, 0}},
                       {Qt::AlignLeft | Qt::AlignVCenter, {0, (100 - fm.height()) / 2}}};
    for (const auto &c : cases)
    {
        st.setAlignment(c.align);
        EXPECT_EQ(st.m_F_rc_Text().topLeft(), c.topLeft) << int(c.align);
    }
}

TEST(TransparentStatic, NewTextRepaintsWithoutBackground)
{
    QWidget host;
    host.resize(100, 40);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(vs_viewBlue));
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    CTransparentStatic_New st(&host);
    st.setGeometry(0, 0, 100, 40);
    host.show();
    st.setText(QStringLiteral("One"));
    st.setText(QStringLiteral("Two"));
    EXPECT_EQ(st.text(), QStringLiteral("Two"));
    // The point is in the bottom right corner, away from the text, so a background painted by the
    // control would hide the blue there.
    EXPECT_EQ(QxTest::ColourAt(QxTest::Grab(&host), 95, 35), vs_viewBlue) << "the parent shows through";
}

// Used as a group box the button frames its area with the caption on top, shows the parent
// inside, and takes no click.
TEST(CTransparentButton, GroupBoxFramesItsAreaAndTakesNoClick)
{
    QWidget parent;
    parent.resize(200, 120);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    parent.setPalette(pal);
    auto *group = new CTransparentButton(&parent);
    group->setGeometry(10, 10, 180, 100);
    group->setText(QStringLiteral("Setting"));
    group->m_S_SetGroupBox(true);
    int clicks = 0;
    QObject::connect(group, &QPushButton::clicked, [&] { ++clicks; });
    parent.show();
    // The click below goes through the native window, which has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Through the window, as a person clicks: the click finds the parent, not the group.
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(100, 70));
    EXPECT_EQ(clicks, 0);
    const QImage img = parent.grab().toImage();
    EXPECT_EQ(img.pixelColor(100, 70), QColor(0, 0, 255)) << "the parent shows inside";
    // x 10 is the group's first column, and y 100 lies between its top at 10 and its bottom at
    // 110.
    EXPECT_NE(img.pixelColor(10, 100), QColor(0, 0, 255)) << "left edge of the frame";
    bool caption = false;
    // Searches a strip one text line high. A caption pixel must differ from the blue parent and
    // from white, and both loops end at the first hit.
    for (int x = 18; x < 60 && !caption; ++x)
        for (int y = 10; y < 10 + group->fontMetrics().height() && !caption; ++y)
            caption = img.pixelColor(x, y) != QColor(0, 0, 255) && img.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(caption) << "caption drawn in the top left corner";
}
