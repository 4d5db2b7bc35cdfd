/*
 * Checks the static helpers of CSFunc that need a running Qt application: finding the monitor for
 * a window, running waiting events, loading pictures stored as files under a type folder, and the
 * modal folder picker. The monitor list is state shared by the whole process, so the test that
 * injects one does it through a scoped object. The picker blocks its caller, so its test queues
 * the user's actions first and lets them run inside the dialog's own event loop.
 */
#include "base/CSFunc.h"

#include "base/CRect.h"
#include "gui/tests/GuiFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace GuiFixtures;

namespace
{
// Injected monitors for one test; the real list again afterwards.
struct Monitors
{
    explicit Monitors(const std::vector<CRect> &list) { CSFunc::s_S_SetMonitorList(&list); }
    // Runs on an early return from a failed ASSERT as well, so RealScreensOffscreen still meets
    // the real screens.
    ~Monitors() { CSFunc::s_S_SetMonitorList(nullptr); }
};
} // namespace

TEST(CSFuncWnd, MonitorOfAWindow)
{
    // CRect takes edges, so right is 1280 x 1024 and starts where left ends. The order in the list
    // gives the monitor numbers 0, 1 and 2, which makes 3 the first invalid one.
    const CRect left(0, 0, 1920, 1080), right(1920, 0, 3200, 1024), below(0, 1080, 1920, 2160);
    Monitors mon({left, right, below});
    CRect rc;
    ASSERT_EQ(CSFunc::s_F_n_GetScreenRectByID(1, rc), 1);
    EXPECT_EQ(rc, right);
    EXPECT_EQ(CSFunc::s_F_n_GetScreenRectByID(3, rc), 0);

    struct
    {
        // QRect takes a width and height, unlike CRect. The first case covers x 1800 to 2199 and
        // so crosses 1920. The last starts at y 1100, under the right monitor's bottom of 1024,
        // and at x 2100, beyond the lower monitor's right edge of 1920.
        QRect wnd;
        CRect expect;
    } cases[] = {
        {QRect(1800, 100, 400, 300), left},  // straddles left and right: the first by index
        {QRect(2000, 100, 400, 300), right}, // wholly on the right
        {QRect(100, 1000, 400, 300), left},  // straddles left and below
        {QRect(2100, 1100, 100, 100), left}, // off every monitor: the desktop (monitor 0)
    };
    for (const auto &c : cases)
    {
        QWidget wnd;
        wnd.setGeometry(c.wnd);
        CSFunc::s_S_GetWndPlacedScreenRect(&wnd, rc);
        EXPECT_EQ(rc, c.expect) << c.wnd.x() << "," << c.wnd.y();
    }
    // A window only its outer pixel puts on the left monitor belongs to the right one.
    QWidget edge;
    // Covers x 1919 to 2018. The left monitor ends before 1920, so the two share one column of
    // pixels, and that must not count as an overlap.
    edge.setGeometry(QRect(1919, 10, 100, 100));
    CSFunc::s_S_GetWndPlacedScreenRect(&edge, rc);
    EXPECT_EQ(rc, right);
}

TEST(CSFuncWnd, RealScreensOffscreen)
{
    CRect rc;
    // Expects a platform with exactly one screen: number 0 exists and number 1 does not.
    ASSERT_EQ(CSFunc::s_F_n_GetScreenRectByID(0, rc), 1);
    EXPECT_FALSE(rc.IsRectEmpty());
    EXPECT_EQ(CSFunc::s_F_n_GetScreenRectByID(1, rc), 0);
    EXPECT_FALSE(CSFunc::s_F_b_IEIsProtectedMode());
}

TEST(CSFuncWnd, PeekMessageRunsWaitingEvents)
{
    int n = 0;
    // Two kinds of waiting work, a timer that is due and a posted call. Neither runs until events
    // are processed, and a single call must run both.
    QTimer::singleShot(0, [&] { ++n; });
    QMetaObject::invokeMethod(qApp, [&] { ++n; }, Qt::QueuedConnection);
    CSFunc::s_S_PeekMessage();
    EXPECT_EQ(n, 2);
}

TEST(CSFuncWnd, ResourcePictures)
{
    QTemporaryDir dir;
    // Half transparent: the left half opaque red, the right half clear.
    QImage img(20, 10, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the clear half has to be filled explicitly.
    img.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the drawing is finished before the image
    // is encoded.
    QPainter(&img).fillRect(0, 0, 10, 10, Qt::red);
    // A resource is found as type/number under the folder. 102 has unreadable content, 103 is
    // empty, and 104, used further down, is not written at all.
    ASSERT_TRUE(Write(dir.filePath("PNG/101"), Encode(img, "PNG")));
    ASSERT_TRUE(Write(dir.filePath("PNG/102"), QByteArray("not a picture")));
    ASSERT_TRUE(Write(dir.filePath("PNG/103"), QByteArray()));

    EXPECT_EQ(CSFunc::s_F_img_GetImgFromRC(dir.path(), 101, "PNG").size(), QSize(20, 10));
    // 0x10065 is 0x10000 + 101, so dropping the high bits finds picture 101 again.
    EXPECT_EQ(CSFunc::s_F_img_GetImgFromRC(dir.path(), 0x10065, "PNG").size(), QSize(20, 10)) << "low 16 bits";
    EXPECT_TRUE(CSFunc::s_F_img_GetImgFromRC(dir.path(), 101, "GIF").isNull());
    EXPECT_TRUE(CSFunc::s_F_p_GetBmpFromRC(dir.path(), 102, "PNG").isNull());
    EXPECT_TRUE(CSFunc::s_F_p_GetBmpFromRC(dir.path(), 103, "PNG").isNull());
    EXPECT_EQ(CSFunc::s_F_p_GetBmpFromRC(dir.path(), 101, "PNG").format(), QImage::Format_ARGB32);

    // Differs from picture 101 in both size and colour, so an unwanted write by a failing call
    // would show.
    QImage target(3, 3, QImage::Format_RGB32);
    target.fill(Qt::green);
    EXPECT_EQ(CSFunc::s_F_n_RcPngToCBitmap(dir.path(), 104, &target), 0);
    EXPECT_EQ(CSFunc::s_F_n_RcPngToCBitmap(dir.path(), 102, &target), 0);
    EXPECT_EQ(target.size(), QSize(3, 3)) << "a missing resource leaves the target untouched";
    EXPECT_EQ(QxTest::ColourAt(target, 1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(CSFunc::s_F_n_RcPngToCBitmap(dir.path(), 101, nullptr), 0);
    ASSERT_EQ(CSFunc::s_F_n_RcPngToCBitmap(dir.path(), 101, &target), 1);
    EXPECT_EQ(QxTest::CountColour(target, QRect(0, 0, 10, 10), qRgb(255, 0, 0)), 100);
    EXPECT_EQ(QxTest::CountColour(target, QRect(10, 0, 10, 10), qRgb(0, 0, 0)), 100) << "black behind clear pixels";
}

TEST(CSFuncWnd, FolderPickerStaysUnderItsRoot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("root/inner"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("outside"));
    const QString sRoot = dir.filePath("root");

    // Try to leave the root, then pick what the dialog shows.
    QString sShown;
    bool bReadOnly = false;
    // Must be queued before s_F_s_GetFolder, which returns only after the dialog closes. The
    // captured locals outlive the call, so the lambda may write to them.
    QTimer::singleShot(0, [&] {
        auto *pDlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        bReadOnly = pDlg->testOption(QFileDialog::ReadOnly);
        pDlg->setDirectory(dir.filePath("outside"));
        // setDirectory does not send this signal, which belongs to the user's own navigation, so
        // it is sent by hand. The directory is read straight afterwards, so the return to the root
        // has to happen during the signal.
        emit pDlg->directoryEntered(dir.filePath("outside"));
        sShown = pDlg->directory().absolutePath();
        pDlg->selectFile(dir.filePath("root/inner"));
        // accept is protected in QFileDialog; calling it by name gets round that.
        QMetaObject::invokeMethod(pDlg, "accept");
    });
    const QString sPicked = CSFunc::s_F_s_GetFolder("Folder", nullptr, sRoot, QString(), false);
    EXPECT_TRUE(bReadOnly) << "no new-folder button unless allowed";
    EXPECT_EQ(sShown, QDir(sRoot).absolutePath());
    EXPECT_TRUE(sPicked.startsWith(QDir(sRoot).absolutePath())) << qPrintable(sPicked);

    // Cancelling must give an empty string, which callers can tell from a picked path.
    QTimer::singleShot(0, [] {
        if (auto *pDlg = QApplication::activeModalWidget())
            static_cast<QDialog *>(pDlg)->reject();
    });
    EXPECT_TRUE(CSFunc::s_F_s_GetFolder("Folder", nullptr, sRoot, QString(), true).isEmpty());
}
