/*
 * Checks the picture label by loading images one after another into the same label and counting
 * colours in what it paints. Painted puts a green background behind the label, so keyed pixels
 * show up as green.
 */
#include "gui/picture/CLabel.h"

#include "gui/tests/GuiFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace GuiFixtures;

namespace
{
QImage Painted(CLabel &label)
{
    // The same size as the framed picture, so that one is drawn pixel for pixel and its counts are
    // exact.
    label.resize(64, 32);
    label.setAutoFillBackground(true);
    QPalette pal = label.palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 0));
    label.setPalette(pal);
    return QxTest::Grab(&label);
}
} // namespace

TEST(CLabel, LoadsReplacesAndKeepsOnMissingPath)
{
    QTemporaryDir dir;
    // A white frame around red.
    QImage img = Solid(QSize(64, 32), Qt::white);
    // The painter is a temporary that ends with the statement, before the image is saved. The
    // frame left white is 2048 - 1860 = 188 pixels.
    QPainter(&img).fillRect(1, 1, 62, 30, Qt::red);
    const QString sFramed = Save(dir.filePath("framed.png"), img);
    const QString sBlue = Save(dir.filePath("blue.png"), Solid(QSize(10, 20), Qt::blue));

    CLabel label;
    label.m_S_LoadBitmap(sFramed, true, RGB(255, 255, 255));
    QSize sz;
    label.m_S_GetBitmapSize(sz);
    EXPECT_EQ(sz, QSize(64, 32));
    QImage shot = Painted(label);
    EXPECT_EQ(QxTest::CountColour(shot, shot.rect(), qRgb(0, 128, 0)), 64 * 32 - 62 * 30);
    EXPECT_EQ(QxTest::CountColour(shot, shot.rect(), qRgb(255, 0, 0)), 62 * 30);

    // A failed load must keep the old picture and its transparency, although this call asks for
    // none.
    label.m_S_LoadBitmap(dir.filePath("missing.png"), false, 0);
    label.m_S_GetBitmapSize(sz);
    EXPECT_EQ(sz, QSize(64, 32));
    shot = Painted(label);
    EXPECT_EQ(QxTest::CountColour(shot, shot.rect(), qRgb(0, 128, 0)), 64 * 32 - 62 * 30) << "still transparent";

    label.m_S_LoadBitmap(sFramed, false, 0);
    shot = Painted(label);
    EXPECT_EQ(QxTest::CountColour(shot, shot.rect(), qRgb(255, 255, 255)), 64 * 32 - 62 * 30) << "now plain";

    label.m_S_LoadBitmap(sBlue, false, 0);
    label.m_S_GetBitmapSize(sz);
    // The reported size is the picture's own, even though it is stretched to 64 x 32 when painted.
    EXPECT_EQ(sz, QSize(10, 20));
    shot = Painted(label);
    EXPECT_EQ(QxTest::CountColour(shot, shot.rect(), qRgb(0, 0, 255)), 64 * 32) << "stretched";
}
