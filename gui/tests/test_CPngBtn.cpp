/*
 * Checks two image buttons by grabbing what they paint and comparing single pixels or colour
 * counts. The fixture writes four one-colour pictures to a temporary directory; a test creates a
 * button on the shared host and loads pictures into it. Each state has its own colour, so the
 * centre pixel tells which picture is showing and the corner tells the face colour. Steps depend
 * on their order, as an expectation holds only after the events before it.
 */
#include "gui/buttons/CPngBtn.h"
#include "gui/buttons/CRimlessPngBtn.h"

#include "gui/tests/GuiFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace GuiFixtures;

namespace
{
const QRgb vs_normal = qRgb(200, 0, 0), vs_hot = qRgb(0, 200, 0), vs_disable = qRgb(90, 90, 90),
           vs_press = qRgb(0, 0, 200);

// Four solid 16 x 16 state images; the face is the button's centre, the frame colour its corner.
class PngBtnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto save = [&](const char *name, QRgb clr) {
            return Save(m_dir.filePath(name), Solid(QSize(16, 16), QColor(clr)));
        };
        m_sNormal = save("n.png", vs_normal);
        m_sHot = save("h.png", vs_hot);
        m_sDisable = save("d.png", vs_disable);
        m_sPress = save("p.png", vs_press);
        m_host.resize(100, 60);
        m_host.show();
    }

    // For a 60 x 40 button this reads (30, 20), well inside a centred 16 x 16 picture, which spans
    // columns 22 to 37. Each call grabs afresh.
    QRgb Face(QWidget *btn) { return QxTest::ColourAt(QxTest::Grab(btn), btn->width() / 2, btn->height() / 2); }
    QRgb Corner(QWidget *btn) { return QxTest::ColourAt(QxTest::Grab(btn), 1, 1); }
    static void Leave(QWidget *btn) { QxTest::MouseLeave(btn); }

    QTemporaryDir m_dir;
    QWidget m_host;
    QString m_sNormal, m_sHot, m_sDisable, m_sPress;
    const QPoint m_ptIn{20, 20};
};
} // namespace

TEST_F(PngBtnTest, MainButtonPressReleaseLeave)
{
    CPngBtn btn;
    btn.m_S_Create(&m_host, 3000, CRect(0, 0, 60, 40), QString(), QString(), true);
    btn.m_S_SetPng(m_sNormal, m_sHot, m_sDisable, m_sPress);
    EXPECT_EQ(Face(&btn), vs_normal);
    QTest::mousePress(&btn, Qt::LeftButton, {}, m_ptIn);
    EXPECT_EQ(Face(&btn), vs_press);
    QTest::mouseRelease(&btn, Qt::LeftButton, {}, m_ptIn);
    EXPECT_EQ(Face(&btn), vs_normal);
    // The release left the pointer inside, yet the normal picture came back; the hot one needs a
    // further move.
    QxTest::MouseMove(&btn, m_ptIn);
    EXPECT_EQ(Face(&btn), vs_hot) << "normal and hot handed on release";
    Leave(&btn);
    EXPECT_EQ(Face(&btn), vs_normal);
    btn.setEnabled(false);
    EXPECT_EQ(Face(&btn), vs_disable) << "the disabled image is back after leaving";
}

// The last argument of m_S_Create decides whether a press changes the picture. The first press is
// released before m_S_SetMainBtnType, so the second is a new press under the new mode.
TEST_F(PngBtnTest, WithoutMainModeNoPressedImage)
{
    CPngBtn btn;
    btn.m_S_Create(&m_host, 3000, CRect(0, 0, 60, 40), QString(), QString(), false);
    btn.m_S_SetPng(m_sNormal, m_sHot, m_sDisable, m_sPress);
    QTest::mousePress(&btn, Qt::LeftButton, {}, m_ptIn);
    EXPECT_EQ(Face(&btn), vs_normal);
    QTest::mouseRelease(&btn, Qt::LeftButton, {}, m_ptIn);
    btn.m_S_SetMainBtnType();
    QTest::mousePress(&btn, Qt::LeftButton, {}, m_ptIn);
    EXPECT_EQ(Face(&btn), vs_press);
}

TEST_F(PngBtnTest, HotColoursFollowThePointer)
{
    const COLORREF a = RGB(10, 20, 30), b = RGB(240, 120, 10);
    CPngBtn btn;
    btn.m_S_Create(&m_host, 3000, CRect(0, 0, 60, 40), QString(), QString(), false);
    btn.m_S_SetPng(m_sNormal, QString(), QString(), QString());
    EXPECT_TRUE(btn.m_F_b_HasImage(0));
    EXPECT_FALSE(btn.m_F_b_HasImage(1));
    // No hot image and no hot colours: hovering changes nothing.
    QxTest::MouseMove(&btn, m_ptIn);
    EXPECT_EQ(Corner(&btn), qRgb(30, 30, 30));
    Leave(&btn);

    // Setting the colours leaves the corner as it was. The move then brings the second colour, and
    // the leave brings the first, not the old 30, 30, 30.
    btn.m_S_SetHotColor(a, b);
    EXPECT_EQ(Corner(&btn), qRgb(30, 30, 30)) << "no repaint until the pointer moves";
    QxTest::MouseMove(&btn, m_ptIn);
    EXPECT_EQ(Corner(&btn), qRgb(240, 120, 10));
    EXPECT_EQ(Face(&btn), vs_normal);
    Leave(&btn);
    EXPECT_EQ(Corner(&btn), qRgb(10, 20, 30));
}

TEST_F(PngBtnTest, UnreadableOrMissingImagesLeaveNoImage)
{
    CPngBtn btn;
    btn.m_S_Create(&m_host, 3000, CRect(0, 0, 60, 40), QString(), QString(), true);
    btn.m_S_SetPng(m_dir.filePath("missing.png"), m_sHot, QString(), QString());
    EXPECT_FALSE(btn.m_F_b_HasImage(0));
    EXPECT_EQ(Face(&btn), qRgb(30, 30, 30));

    // From resources: a missing normal resource leaves the button without any image.
    ASSERT_TRUE(Write(m_dir.filePath("res/PNG/11"), Encode(Solid(QSize(16, 16), QColor(vs_hot)), "PNG")));
    // Number 10 has no file but 11 does, so slot 1 is empty only because the normal picture
    // failed. Without the ASSERT on the write, this check could pass merely for want of file 11.
    btn.m_S_SetPng(m_dir.filePath("res"), QStringLiteral("PNG"), 10, 11, 12, 13);
    EXPECT_FALSE(btn.m_F_b_HasImage(1));
    // File 11 now serves as normal and hot, hence the hot colour on an idle button; the missing 13
    // doesn't stop the load.
    btn.m_S_SetPng(m_dir.filePath("res"), QStringLiteral("PNG"), 11, 11, 12, 13);
    EXPECT_TRUE(btn.m_F_b_HasImage(0));
    EXPECT_FALSE(btn.m_F_b_HasImage(3));
    EXPECT_EQ(Face(&btn), vs_hot);
}

TEST_F(PngBtnTest, RimlessPaintsFaceCaptionAndImages)
{
    CRimlessPngBtn btn;
    btn.m_S_Create(&m_host, 3001, CRect(0, 0, 80, 60), QStringLiteral("Go"), RGB(0, 0, 90), RGB(255, 255, 0));
    btn.m_S_SetPng(m_sNormal, QString());
    EXPECT_TRUE(btn.m_F_b_HasNormal());
    EXPECT_FALSE(btn.m_F_b_HasHot());
    QImage shot = QxTest::Grab(&btn);
    EXPECT_EQ(QxTest::ColourAt(shot, 1, 1), qRgb(0, 0, 90));
    EXPECT_GT(QxTest::CountColour(shot, QRect(0, 26, 80, 34), qRgb(255, 255, 0), 60), 0) << "caption below the middle";
    EXPECT_EQ(QxTest::CountColour(shot, QRect(0, 0, 80, 26), qRgb(255, 255, 0), 60), 0);
    EXPECT_EQ(QxTest::CountColour(shot, shot.rect(), vs_normal), 16 * 16);

    btn.m_S_SetPng(m_sNormal, m_sHot);
    EXPECT_TRUE(btn.m_F_b_HasHot());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&btn, &enter);
    shot = QxTest::Grab(&btn);
    EXPECT_EQ(QxTest::CountColour(shot, shot.rect(), vs_hot), 16 * 16);
}

// Disabled without a disabled picture (as the console sets them): the picture and the caption
// are greyed, not drawn as when enabled.
TEST_F(PngBtnTest, DisabledWithoutItsPictureLooksDisabled)
{
    CPngBtn btn;
    btn.m_S_Create(&m_host, 1260, CRect(0, 0, 90, 40), QStringLiteral("WWW"), QString(), false);
    btn.m_S_SetPng(m_sNormal, QString(), QString(), QString());
    const QRect rcAll(0, 0, 90, 40);
    auto count = [&](QRgb clr, int tol) { return QxTest::CountColour(QxTest::Grab(&btn), rcAll, clr, tol); };
    EXPECT_GT(count(vs_normal, 10), 200);
    EXPECT_GT(count(qRgb(254, 254, 254), 30), 10) << "caption";
    btn.setEnabled(false);
    // The tolerance grows from 10 to 60, so a picture that is only slightly paler or darker fails
    // too.
    EXPECT_EQ(count(vs_normal, 60), 0) << "no coloured picture";
    EXPECT_EQ(count(qRgb(254, 254, 254), 60), 0) << "no bright caption";
    const QImage shot = QxTest::Grab(&btn);
    // Finds the middle of the picture. Picture, gap and caption are centred together on column 45:
    // half the picture is 8, half the gap 2, and the last 8 leads from the picture's left edge to
    // its middle. With a caption 40 px wide this is 45 - 8 - 2 - 20 + 8 = 23.
    const QRgb inPicture = QxTest::ColourAt(shot, 45 - 8 - 2 - btn.fontMetrics().horizontalAdvance("WWW") / 2 + 8, 20);
    EXPECT_EQ(qRed(inPicture), qGreen(inPicture)) << "grey picture";
    // The background is grey as well, so the check above would pass with no picture at all.
    EXPECT_NE(inPicture, qRgb(30, 30, 30)) << "the picture is still shown";
    btn.setEnabled(true);
    EXPECT_GT(count(vs_normal, 10), 200);
}
