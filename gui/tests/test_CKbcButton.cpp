/*
 * Checks a button whose faces are slices of one wide picture, and the bitmap class that cuts, keys
 * and rotates those slices. The fixture builds a four-slice strip and offers it both as a file and
 * under a resource number. Button tests load it, show the button on a host widget and tell its
 * state from the colour of one face pixel. The bitmap tests work on images without a button, and
 * the knob test combines both by turning the face with the mouse.
 */
#include "gui/buttons/CKbcButton.h"

#include "gui/tests/BitmapResFixture.h"
#include "testkit/QxGuiTest.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// The first four are the slices in order: normal, hovered, pressed and disabled. Magenta is the
// key colour.
const QRgb vs_red = qRgb(255, 0, 0), vs_green = qRgb(0, 255, 0), vs_blue = qRgb(0, 0, 255),
           vs_grey = qRgb(90, 90, 90), vs_magenta = qRgb(255, 0, 255);
// The same magenta as a colour number in the form the picture calls take.
constexpr UINT vs_nKey = RGB(255, 0, 255);

class KbcButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Four 100 x 50 slices; the left quarter of every slice is the key colour.
        QImage img = Strip(QSize(100, 50), {vs_red, vs_green, vs_blue, vs_grey});
        {
            // The painter lives in its own block, so drawing has ended before the image is saved
            // and registered.
            QPainter p(&img);
            for (int i = 0; i < 4; ++i)
                p.fillRect(i * 100, 0, 25, 50, QColor(vs_magenta));
        }
        m_sPath = GuiFixtures::Save(m_res.Path("kbc.png"), img);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its picture.
        ASSERT_FALSE(m_sPath.isEmpty());
        ASSERT_TRUE(m_res.Add(300, img));
        m_host.resize(300, 200);
        m_host.show();
    }

    // (60, 25) lies to the right of the 25 keyed columns, so it always falls on the slice's solid
    // colour.
    static QRgb Face(QWidget *w) { return QxTest::ColourAt(QxTest::Grab(w), 60, 25); }

    BitmapResFixture m_res;
    QString m_sPath;
    QWidget m_host;
};
} // namespace

TEST_F(KbcButtonTest, SlicesFollowTheState)
{
    // The same steps run for a picture from a file and for one from a resource.
    for (const bool bResource : {false, true})
    {
        // The button is a local with the host as parent. It is destroyed first and removes itself
        // from the host, so the host never deletes it.
        CKbcButton b(&m_host);
        b.m_S_SetPosition(QPoint(10, 20));
        if (bResource)
            b.m_S_SetButtonImage(300, vs_nKey, false, 0, true);
        else
            b.m_S_SetButtonImage(m_sPath, vs_nKey, false, 0, true);
        b.show();
        EXPECT_EQ(b.geometry(), QRect(10, 20, 100, 50)) << "one slice of a 400 x 50 picture";
        EXPECT_EQ(Face(&b), vs_red);
        // The order of input matters: hovering selects the second slice, pressing the third, and
        // the release and leave bring back the first.
        QxTest::MouseMove(&b, QPoint(60, 25));
        EXPECT_EQ(Face(&b), vs_green);
        QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(60, 25));
        EXPECT_EQ(Face(&b), vs_blue);
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(60, 25));
        QxTest::MouseLeave(&b);
        EXPECT_EQ(Face(&b), vs_red);

        QSignalSpy clicks(&b, &QAbstractButton::clicked);
        b.m_S_SetButtonEnable(false);
        EXPECT_EQ(Face(&b), vs_grey);
        QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(60, 25));
        EXPECT_EQ(b.m_F_n_Slice(), 3) << "a disabled button never shows the pressed slice";
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(60, 25));
        EXPECT_EQ(clicks.count(), 0);
        b.m_S_SetButtonEnable(true);
        EXPECT_EQ(Face(&b), vs_red);
    }
}

TEST_F(KbcButtonTest, KeyedPixelsAreSeeThroughAndNotClickable)
{
    CKbcButton b(&m_host);
    b.m_S_SetButtonImage(m_sPath, vs_nKey, false, 0, true);
    b.show();
    QSignalSpy clicks(&b, &QAbstractButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(10, 25)); // key colour
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(60, 25));
    EXPECT_EQ(clicks.count(), 1);
    // The widget's shape leaves out the keyed quarter: x from 25 to 99 over the full height.
    EXPECT_EQ(b.m_F_rgn_Shape(), QRegion(25, 0, 75, 50));
    EXPECT_EQ(b.childAt(10, 25), nullptr);
    // childAt takes host coordinates, hence the button's position is added. Finding no child means
    // the host itself is hit there.
    EXPECT_EQ(m_host.childAt(b.x() + 10, b.y() + 25), nullptr) << "the host gets clicks on keyed pixels";
    EXPECT_EQ(m_host.childAt(b.x() + 60, b.y() + 25), &b);
}

// Angles run clockwise from straight up, with y growing downwards. The point (60, 40) is 10 right
// and 10 up, so 45 degrees. The centre has no direction and gives 0.
TEST(KbcBmp, AngleTable)
{
    const QPoint c(50, 50);
    struct Case
    {
        QPoint pt;
        float want;
    } cases[] = {
        {{50, 10}, 0},   {{90, 50}, 90},  {{50, 90}, 180}, {{10, 50}, 270}, {{50, 50}, 0},
        {{60, 40}, 45},  {{60, 60}, 135}, {{40, 60}, 225}, {{40, 40}, 315},
    };
    for (const Case &k : cases)
        EXPECT_NEAR(CKbcBmp::m_F_n_GetAngle(c, k.pt), k.want, 0.01) << k.pt.x() << "," << k.pt.y();
}

TEST(KbcBmp, RotationTurnsClockwiseOnASquare)
{
    QImage img = Strip(QSize(10, 20), {vs_red, vs_blue}); // left half red, right half blue
    const QImage turned = CKbcBmp::m_F_h_GetRotatedBitmap(img, float(3.1415925 / 2), RGB(0, 255, 0));
    // The result is a square with the longer side of the source, 20 here, so a quarter turn still
    // fits.
    ASSERT_EQ(turned.size(), QSize(20, 20));
    EXPECT_EQ(QxTest::ColourAt(turned, 10, 4), vs_red) << "left goes to the top";
    EXPECT_EQ(QxTest::ColourAt(turned, 10, 15), vs_blue);
    const QImage wide = CKbcBmp::m_F_h_GetRotatedBitmap(Strip(QSize(30, 10), {vs_red}), 0, RGB(0, 255, 0));
    // Even at angle 0 a 30 x 10 source becomes 30 x 30.
    ASSERT_EQ(wide.size(), QSize(30, 30));
    EXPECT_EQ(QxTest::ColourAt(wide, 5, 25), vs_green) << "the rest is the background colour";
}

TEST_F(KbcButtonTest, DrawCopiesOneSliceOnly)
{
    CKbcBmp bmp;
    ASSERT_TRUE(bmp.LoadBitmapW(m_sPath));
    EXPECT_EQ(bmp.GetSliceWidth(), 100);
    EXPECT_EQ(bmp.GetHeight(), 50);
    QImage target(300, 150, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        // Slice 1 without its keyed quarter is 75 * 50 = 3750 green pixels; the other 41250 must
        // stay white.
        QPainter p(&target);
        bmp.Draw(&p, 1, 0, 0, vs_nKey);
    }
    EXPECT_EQ(QxTest::CountColour(target, target.rect(), vs_green), 75 * 50);
    EXPECT_EQ(QxTest::CountColour(target, target.rect(), qRgb(255, 255, 255)), 300 * 150 - 75 * 50)
        << "keyed pixels leave the target as it was; nothing beyond the slice";

    // Missing picture: nothing drawn, no size.
    CKbcBmp none;
    EXPECT_FALSE(none.LoadBitmapW(m_res.Path("missing.png")));
    EXPECT_EQ(none.GetSliceWidth(), 0);
    QPainter p(&target);
    // Drawing a bitmap that failed to load must simply return.
    none.Draw(&p, 0, 0, 0, vs_nKey);
}

TEST_F(KbcButtonTest, KnobTurnsPastFiveDegreesWithItsButton)
{
    for (const bool bLeft : {true, false})
    {
        CKbcButton b(&m_host);
        b.m_S_SetButtonImage(m_sPath, vs_nKey, true, 0, bLeft);
        b.show();
        // An empty region means that no shape is set. Unlike a plain button, the knob takes the
        // mouse on keyed pixels too.
        EXPECT_TRUE(b.m_F_rgn_Shape().isEmpty()) << "a knob keeps its whole rectangle";
        // The last argument of m_S_SetButtonImage chooses the button that turns the knob; the test
        // tries both.
        const Qt::MouseButton other = bLeft ? Qt::RightButton : Qt::LeftButton;
        const Qt::MouseButton turn = bLeft ? Qt::LeftButton : Qt::RightButton;
        const QPoint c(50, 25);
        // The other button does not turn it.
        QTest::mousePress(&b, other, {}, QPoint(50, 5));
        QTest::mouseMove(&b, QPoint(90, 25));
        QTest::mouseRelease(&b, other, {}, QPoint(90, 25));
        EXPECT_EQ(b.m_F_f_Angle(), 0);

        // Pressed straight above the centre, which makes the starting direction 0 degrees.
        QTest::mousePress(&b, turn, {}, QPoint(50, 5));
        // One right and 14 up is atan(1 / 14), about 4.1 degrees, and below the 5 degrees needed
        // to turn.
        const QPoint pt4(c.x() + 1, c.y() - 14); // about 4 degrees
        QTest::mouseMove(&b, pt4);
        EXPECT_EQ(b.m_F_f_Angle(), 0);
        QTest::mouseMove(&b, QPoint(c.x() + 20, c.y())); // 90 degrees
        // Exactly 90, not 86: the ignored small move did not shift the reference direction.
        EXPECT_EQ(b.m_F_f_Angle(), 90);
        // One pixel down at radius 20 adds about 2.9 degrees, again too little.
        QTest::mouseMove(&b, QPoint(c.x() + 20, c.y() + 1)); // under 3 degrees more
        EXPECT_EQ(b.m_F_f_Angle(), 90);
        QTest::mouseRelease(&b, turn, {}, QPoint(c.x() + 20, c.y() + 1));
        QTest::mouseMove(&b, QPoint(50, 45));
        EXPECT_EQ(b.m_F_f_Angle(), 90) << "no turning after the release";
        // Turned a quarter clockwise about (50, 25): the slice's ends leave the face, so its
        // right part shows the host while the middle still shows the slice.
        const QImage host = QxTest::Grab(&m_host);
        // The far corner of the 300 x 200 host is clear of the button, so it gives the plain
        // background colour.
        const QRgb bg = QxTest::ColourAt(host, 299, 199);
        EXPECT_EQ(QxTest::ColourAt(host, b.x() + 90, b.y() + 25), bg);
        EXPECT_NE(QxTest::ColourAt(host, b.x() + 50, b.y() + 25), bg);
    }
}

TEST_F(KbcButtonTest, MissingPictureGivesAnEmptyButton)
{
    CKbcButton b(&m_host);
    // Given a size first, to show that a failed load shrinks the button to nothing instead of
    // leaving the old size.
    b.resize(40, 40);
    b.m_S_SetButtonImage(m_res.Path("missing.png"), vs_nKey, false, 0, true);
    b.m_S_SetButtonImage(999, vs_nKey, false, 0, true);
    b.show();
    EXPECT_EQ(b.size(), QSize(0, 0));
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(0, 0));
}
