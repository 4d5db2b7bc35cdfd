// The one-picture and all-pictures dialogs as a person uses them (offscreen).
#include "global/env/CLangXML.h"
#include "gui/buttons/CPngBtn.h"
#include "snapshot/CPicShow.h"
#include "snapshot/CPicView.h"
#include "snapshot/CSnapshotAll.h"
#include "snapshot/CSnapshotOne.h"
#include "snapshot/CSnapshotPic.h"
#include "snapshot/Kvl_Snapshot.h"
#include "testkit/ModalHelper.h"
#include "snapshot/tests/SnapshotFixtures.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace SnapshotDialogTests
{
using namespace SnapshotFixtures;

// The folder's file names, joined by ",".
std::string Files(const std::string &dir)
{
    // Hidden files count too, so a leftover one would show up in a comparison. Sorting by name
    // makes the result independent of the file system's order; an empty folder gives an empty
    // string.
    return QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(',').toStdString();
}

void Wheel(QWidget *pl_pWnd, int vl_nDelta)
{
    // The delta goes in as the angle delta, where 120 is one notch of a usual wheel and a negative
    // value turns towards the user. sendEvent delivers at once, so callers can check the new
    // position right after the call.
    const QPointF at(pl_pWnd->width() / 2.0, 30);
    QWheelEvent ev(at, pl_pWnd->mapToGlobal(at), QPoint(), QPoint(0, vl_nDelta), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(pl_pWnd, &ev);
}

// Colour of the grabbed widget at a point, once the picture has been drawn.
bool ShowsColour(QWidget *pl_pWnd, QPoint vl_pt, QRgb vl_clr)
{
    // Grabs again on every poll, for up to 10 seconds, since the picture may be drawn some time
    // after show(). A match within a tolerance of 8 ends the wait early.
    return QTest::qWaitFor([&] { return QxTest::SameColour(QxTest::Grab(pl_pWnd).pixel(vl_pt), vl_clr, 8); }, 10000);
}

// A request together with everything it points to. The list entries point into recs and info
// points at list, so an object must outlive the dialogs' use of it and must not be copied. Channel
// 1 is the one with a second text.
struct Channels
{
    std::vector<std::vector<unsigned char>> recs;
    QList<stDef_SnapshotChInfo> list;
    stDef_SnapshotInfo info;

    explicit Channels(int n, bool withEmpty = false)
    {
        recs.reserve(n + 1);
        // Each record is one millisecond later than the one before, so titles and file names tell
        // the channels apart: 789 for channel 0, 790 for channel 1.
        for (int i = 0; i < n; ++i)
            recs.push_back(BarsRecord(96, 48, kTime + i));
        if (withEmpty)
        {
            // Large enough for the head, so it is the size of 0 x 0 and not a short record that
            // leaves this channel without a picture. It becomes the last entry of the list.
            recs.emplace_back(680 + 64);
            SetHead(recs.back().data(), 0, 0);
        }
        for (size_t i = 0; i < recs.size(); ++i)
            list.push_back(Channel(recs[i], int(i), QStringLiteral("T%1").arg(i), i == 1 ? QStringLiteral("text") : QString()));
        info.vm_pChList = &list;
    }
};
} // namespace SnapshotDialogTests

using namespace SnapshotDialogTests;

TEST(SnapshotOne, TitleButtonsAndPicture)
{
    Channels ch(1);
    // Channel numbers are 0-based, so 2 appears as CAM003 in the default name below.
    ch.list[0].vm_nCh = 2;
    CSnapshotOne dlg(ch.info);
    dlg.show();
    // The request has no time zone, so the title shows kTime in UTC.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("96x48 2026/07/01 12:34:56.789"));
    EXPECT_EQ(dlg.size(), QSize(650, 536));
    EXPECT_EQ(dlg.m_F_p_PicWnd()->geometry(), QRect(0, 0, 650, 480));
    for (int id : {1000, 1001, 1002})
        EXPECT_TRUE(dlg.m_F_p_Button(id)->isEnabled()) << id;
    EXPECT_EQ(dlg.m_F_p_Button(1000)->text(), QStringLiteral("Print"));
    EXPECT_EQ(dlg.m_F_p_Button(1001)->geometry(), QRect(460, 490, 80, 30));
    EXPECT_TRUE(dlg.m_F_p_Button(1002)->m_F_b_HasImage(0));
    EXPECT_TRUE(dlg.m_F_s_DefaultName().startsWith(QStringLiteral("CAM003_20260701123456789")));
    // Stretched over the whole window: bars of 650 / 3 pixels, the top half red, green, blue.
    QWidget *pic = dlg.m_F_p_PicWnd();
    // The bars' edges lie near x = 217 and 433, so 100, 325 and 550 each fall well inside one bar.
    // The halves meet at y = 240; at y = 380 the first bar is blue.
    EXPECT_TRUE(ShowsColour(pic, QPoint(100, 100), qRgb(255, 0, 0)));
    EXPECT_TRUE(ShowsColour(pic, QPoint(325, 100), qRgb(0, 255, 0)));
    EXPECT_TRUE(ShowsColour(pic, QPoint(550, 100), qRgb(0, 0, 255)));
    EXPECT_TRUE(ShowsColour(pic, QPoint(100, 380), qRgb(0, 0, 255)));
    QTest::mouseClick(dlg.m_F_p_Button(1002), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// No picture: an empty title, Print and Save disabled, nothing drawn. A null language
// shows the English texts.
TEST(SnapshotOne, NoPicture)
{
    Channels withEmpty(0, true);
    QList<stDef_SnapshotChInfo> none;
    stDef_SnapshotInfo noList, emptyList;
    emptyList.vm_pChList = &none;
    // Three ways to have no picture: a channel whose header says 0 x 0, a null list and an empty
    // list.
    for (const stDef_SnapshotInfo *info : {&withEmpty.info, &noList, &emptyList})
    {
        CSnapshotOne dlg(*info);
        dlg.show();
        EXPECT_TRUE(dlg.windowTitle().isEmpty());
        EXPECT_FALSE(dlg.m_F_p_Button(1000)->isEnabled());
        EXPECT_FALSE(dlg.m_F_p_Button(1001)->isEnabled());
        EXPECT_TRUE(dlg.m_F_p_Button(1002)->isEnabled());
        EXPECT_EQ(dlg.m_F_p_Button(1002)->text(), QStringLiteral("Exit"));
        // The buttons are disabled, so the methods are called directly. No CAnswer is set up here,
        // so a modal dialog opened by either call would hold up the test.
        dlg.m_S_Print(); // nothing happens
        dlg.m_S_Save();
    }
}

// Save goes through the file dialog with the three types and the default name; the chosen
// extension picks the format.
TEST(SnapshotOne, SaveThroughTheFileDialog)
{
    QxTest::TempDir dir;
    Channels ch(1);
    CSnapshotOne dlg(ch.info);
    dlg.show();
    QStringList filters;
    QString shownName;
    // Set up before the click, because the dialog is opened and answered inside it and Seen() is
    // checked as soon as the click returns.
    SnapshotModal::CAnswer<QFileDialog> answer([&](QFileDialog *fd) {
        filters = fd->nameFilters();
        // Read before ChooseInFileDialog enters a path of its own, which would replace the
        // suggested name.
        shownName = fd->findChild<QLineEdit *>() ? fd->findChild<QLineEdit *>()->text() : QString();
        // The .png path differs from the first filter, JPEG, so the file's format has to come from
        // the extension.
        QxTest::ChooseInFileDialog(fd, QString::fromStdString(dir.Path("shot.png")));
    });
    QTest::mouseClick(dlg.m_F_p_Button(1001), Qt::LeftButton);
    ASSERT_TRUE(answer.Seen());
    EXPECT_EQ(filters.join(',').toStdString(), "JPEG Files (*.jpg),PNG Files (*.png),BMP Files (*.bmp)");
    EXPECT_EQ(shownName, QStringLiteral("CAM001_20260701123456789"));
    ASSERT_EQ(Files(dir.Path()), "shot.png");
    const QImage img(QString::fromStdString(dir.Path("shot.png")));
    ASSERT_EQ(img.size(), QSize(96, 48));
    // Each bar is 32 pixels wide and the upper half 24 high, so (10, 10) is in the red one. PNG
    // loses nothing; the tolerance of 2 is for the rounding between RGB and YUV.
    EXPECT_TRUE(QxTest::SameColour(img.pixel(10, 10), qRgb(255, 0, 0), 2));
}

TEST(SnapshotOne, PrintScale)
{
    // 1920 x 1080 on 4960 x 7016 device pixels: min(4760 / 1920, 6816 / 1080).
    const double s = CSnapshotOne::s_F_d_PrintScale(4960, 7016, 1920, 1080);
    // 100 pixels are left free on each side, so 200 come off both lengths. The width gives about
    // 2.48 and the height about 6.31, and the smaller one keeps the whole picture on the page.
    EXPECT_NEAR(s, 4760.0 / 1920.0, 1e-12);
    EXPECT_EQ(int(1920 * s), 4760);
    // 1080 x 2.479 is 2677.5, and the conversion to int cuts the fraction off.
    EXPECT_EQ(int(1080 * s), 2677);
    // (1000 - 200) / 100 is 8, but (600 - 200) / 100 is only 4.
    EXPECT_NEAR(CSnapshotOne::s_F_d_PrintScale(1000, 600, 100, 100), 4.0, 1e-12); // the height decides
    // A picture without width yields a scale of 0 instead of a division by zero.
    EXPECT_EQ(CSnapshotOne::s_F_d_PrintScale(1000, 600, 0, 100), 0.0);
}

// Printed to PDF: the picture at (100, 100) of the printable area, scaled by the smaller of
// the two fits; checked on the page as poppler draws it.
TEST(SnapshotOne, PrintsToPdfAtTheOriginScaled)
{
    QX_REQUIRE_TOOLS("pdftoppm");
    QxTest::TempDir dir;
    const QString pdf = QString::fromStdString(dir.Path("page.pdf"));
    // Used for the printer and again for pdftoppm, so one pixel of the rendered page is one device
    // pixel and both can be compared directly.
    constexpr int kDpi = 100;
    int hr = 0, vr = 0;
    QRect paint;
    QString docName;
    CSnapshotOne::s_S_SetPrintSetup([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(kDpi);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(15, 20, 15, 20), QPageLayout::Millimeter);
        // Copied out here because the printer is at hand only inside this callback. With margins
        // set, width() and height() are those of the printable area, not of the sheet.
        hr = printer.width();
        vr = printer.height();
        // The rendered page includes the margins, while printing starts at the printable area's
        // corner. Margins of 15 and 20 mm put that corner near (59, 79) at 100 dpi.
        paint = printer.pageLayout().paintRectPixels(kDpi);
        docName = printer.docName();
        return true;
    });
    Channels ch(1);
    CSnapshotOne dlg(ch.info);
    dlg.show();
    QTest::mouseClick(dlg.m_F_p_Button(1000), Qt::LeftButton);
    // The setup is static and its lambda refers to this test's locals, so it is removed before the
    // first ASSERT can leave the function.
    CSnapshotOne::s_S_SetPrintSetup(nullptr);
    EXPECT_EQ(docName, QStringLiteral("Capture Image"));
    // At 200 or less, nothing would remain between the two margins of 100 and the scale could not
    // be positive.
    ASSERT_GT(hr, 200);
    ASSERT_TRUE(QFile::exists(pdf));
    // With -singlefile only one page is rendered and the name gets no page number, so the result
    // is exactly page.png.
    ASSERT_EQ(QxTest::Shell("pdftoppm -r " + std::to_string(kDpi) + " -png -singlefile '" + pdf.toStdString() + "' '" +
                            dir.Path("page") + "'"),
              0);
    const QImage page(QString::fromStdString(dir.Path("page.png")));
    ASSERT_FALSE(page.isNull());

    // The printable area is roughly 709 x 1012, so the width decides: 509 / 96 is about 5.3,
    // against 812 / 48 for the height. The picture comes out near 509 x 254.
    const double s = CSnapshotOne::s_F_d_PrintScale(hr, vr, 96, 48);
    const QRect want(paint.left() + 100, paint.top() + 100, int(96 * s), int(48 * s));
    // The extent of everything that is not white.
    QRect got;
    // Uniting a null rectangle with another gives the other, so got starts at the first coloured
    // pixel and grows to the bounding box. The tolerance of 60 ignores pixels that are nearly
    // white.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (!QxTest::SameColour(page.pixel(x, y), qRgb(255, 255, 255), 60))
                got |= QRect(x, y, 1, 1);
    RecordProperty("printed", QStringLiteral("%1,%2 %3x%4 (computed %5,%6 %7x%8, page %9x%10, scale %11)")
                                  .arg(got.left()).arg(got.top()).arg(got.width()).arg(got.height())
                                  .arg(want.left()).arg(want.top()).arg(want.width()).arg(want.height())
                                  .arg(hr).arg(vr).arg(s)
                                  .toStdString());
    // Two pixels of leeway for rounding in the PDF and in its rendering.
    EXPECT_NEAR(got.left(), want.left(), 2);
    EXPECT_NEAR(got.top(), want.top(), 2);
    EXPECT_NEAR(got.width(), want.width(), 2);
    EXPECT_NEAR(got.height(), want.height(), 2);
    // The right way up: red at the top left, blue at the bottom left.
    EXPECT_TRUE(QxTest::SameColour(page.pixel(want.left() + 20, want.top() + 20), qRgb(255, 0, 0), 40));
    EXPECT_TRUE(QxTest::SameColour(page.pixel(want.left() + 20, want.bottom() - 20), qRgb(0, 0, 255), 40));
}

TEST(SnapshotAll, LayoutAndScrolling)
{
    Channels five(5, true); // a sixth channel without a picture gets no tile
    CSnapshotAll dlg(five.info);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Snapshot"));
    EXPECT_EQ(dlg.size(), QSize(696, 600));
    CPicView *view = dlg.m_F_p_View();
    EXPECT_EQ(view->geometry(), QRect(10, 10, 676, 540));
    ASSERT_EQ(view->m_F_GetTiles().size(), 5u);
    EXPECT_EQ(dlg.m_F_p_Type()->count(), 3);
    EXPECT_EQ(dlg.m_F_p_Type()->currentText(), QStringLiteral("jpg"));
    EXPECT_EQ(dlg.m_F_p_Button(11002)->text(), QStringLiteral("Save to..."));
    EXPECT_TRUE(dlg.m_F_p_Folder()->text().isEmpty());

    const std::vector<CPicShow *> &tiles = view->m_F_GetTiles();
    // Tiles stand in two columns 338 apart and in rows 270 apart. Tile 4 opens the third row,
    // hence 2 x 270 = 540, just below the visible height.
    EXPECT_EQ(tiles[1]->geometry(), QRect(338, 0, 320, 260));
    EXPECT_EQ(tiles[4]->geometry(), QRect(0, 540, 320, 260));
    EXPECT_EQ(tiles[0]->m_F_p_Caption()->text(), QStringLiteral("Cam001  96x 48 T0 "));
    EXPECT_TRUE(tiles[0]->m_F_p_Caption()->isChecked());
    // Only the channel with a second text offers pasting.
    EXPECT_TRUE(tiles[1]->m_F_p_Paste()->isVisible());
    EXPECT_TRUE(tiles[1]->m_F_p_Paste()->isChecked());
    EXPECT_FALSE(tiles[0]->m_F_p_Paste()->isVisible());
    EXPECT_TRUE(ShowsColour(tiles[0], QPoint(50, 100), qRgb(255, 0, 0)));

    // One page of scrolling, clamped at both ends.
    QScrollBar *bar = view->m_F_p_ScrollBar();
    EXPECT_TRUE(bar->isEnabled());
    struct Step
    {
        // Three rows of 270 make 810, of which 540 are visible, so the position ends at 270. The
        // second step of each pair checks the clamp; a delta of 0 is expected to page down like a
        // negative one.
        int delta, pos;
    } steps[] = {{-120, 270}, {-120, 270}, {120, 0}, {120, 0}, {0, 270}};
    for (const Step &st : steps)
    {
        Wheel(view, st.delta);
        EXPECT_EQ(view->m_F_n_GetPos(), st.pos) << st.delta;
        EXPECT_EQ(bar->value(), st.pos);
        // Scrolling moves the tiles themselves, so their geometry follows the position.
        EXPECT_EQ(tiles[4]->geometry().top(), 540 - st.pos);
    }
    // The last step above left the view at 270, so a page up on the bar has a way to go.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(view->m_F_n_GetPos(), 0);
    EXPECT_EQ(tiles[0]->geometry().top(), 0);

    // The first move over the view takes the focus; leaving clears the tracking.
    QxTest::MouseMove(view, QPoint(670, 300));
    EXPECT_TRUE(view->m_F_b_Tracking());
    QxTest::MouseLeave(view);
    EXPECT_FALSE(view->m_F_b_Tracking());

    // A click on the picture moves the paste point only while pasting is ticked.
    QTest::mouseClick(tiles[1], Qt::LeftButton, Qt::NoModifier, QPoint(40, 120));
    EXPECT_EQ(tiles[1]->m_F_pt_Paste(), QPoint(40, 120));
    QTest::mouseClick(tiles[0], Qt::LeftButton, Qt::NoModifier, QPoint(40, 120));
    // Pasting is not offered on tile 0, so its paste point keeps the initial value in spite of the
    // same click.
    EXPECT_EQ(tiles[0]->m_F_pt_Paste(), QPoint(1, 21));

    Channels four(4);
    CSnapshotAll dlg4(four.info);
    dlg4.show();
    // Four tiles fill two rows, which fit the 540 visible pixels: there is nothing to scroll and
    // the wheel changes nothing.
    EXPECT_FALSE(dlg4.m_F_p_View()->m_F_p_ScrollBar()->isEnabled());
    Wheel(dlg4.m_F_p_View(), -120);
    EXPECT_EQ(dlg4.m_F_p_View()->m_F_n_GetPos(), 0);
}

// OK saves the ticked pictures into the chosen folder; without a folder it says so and
// saves nothing.
TEST(SnapshotAll, SavesTheTickedPicturesIntoTheChosenFolder)
{
    QxTest::TempDir dir;
    Channels five(5);
    CSnapshotAll dlg(five.info);
    dlg.show();

    QString text;
    {
        // The block ends this answer's life before the file dialog further down gets its own.
        SnapshotModal::CAnswer<QMessageBox> answer([&](QMessageBox *box) {
            text = box->text();
            box->accept();
        });
        QTest::mouseClick(dlg.m_F_p_Button(1), Qt::LeftButton);
        ASSERT_TRUE(answer.Seen());
    }
    EXPECT_EQ(text, QStringLiteral("No availble record space!"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(Files(dir.Path()).empty());

    // Tiles start ticked, so this click takes the third one out; Cam003 is missing from the
    // expected files.
    dlg.m_F_p_View()->m_F_GetTiles()[2]->m_F_p_Caption()->click();
    {
        SnapshotModal::CAnswer<QFileDialog> answer([&](QFileDialog *fd) {
            fd->setDirectory(QString::fromStdString(dir.Path()));
            // QFileDialog::accept is protected, QDialog::accept is public. The cast makes the call
            // compile, and as the function is virtual the file dialog's own version still runs.
            static_cast<QDialog *>(fd)->accept();
        });
        QTest::mouseClick(dlg.m_F_p_Button(11002), Qt::LeftButton);
        ASSERT_TRUE(answer.Seen());
    }
    // Compared as QDir so that a different spelling of the same folder, such as a trailing
    // separator, does not matter.
    EXPECT_EQ(QDir(dlg.m_F_p_Folder()->text()), QDir(QString::fromStdString(dir.Path())));
    // Index 0 is the preselected jpg; 1 is png, as the extensions below show.
    dlg.m_F_p_Type()->setCurrentIndex(1);
    QTest::mouseClick(dlg.m_F_p_Button(1), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The last digits run from 789 to 793 with the records' times, and 792 for Cam004 shows that
    // leaving one out does not shift the others.
    EXPECT_EQ(Files(dir.Path()), "Cam001_T0_20260701123456789.png,Cam002_T1_20260701123456790.png,"
                                 "Cam004_T3_20260701123456792.png,Cam005_T4_20260701123456793.png");
}

// The texts come from the request's language; the pictures are those of the moment the
// dialog was built.
TEST(SnapshotAll, LanguageTextsAndTheMomentOfTheSnapshot)
{
    CLangXML lang;
    // There is no element for the OK button, so its default text is expected below.
    ASSERT_TRUE(lang.vm_objXml.m_F_b_LoadXML(QStringLiteral(
        "<root><Snapshot str=\"Schnappschuss\"/><SaveTo str=\"Speichern in...\"/><PasteText str=\"Text einf\u00fcgen\"/>"
        "<Cancel str=\"Abbrechen\"/></root>")));
    Channels two(2);
    two.info.vm_pLang = &lang;
    CSnapshotAll dlg(two.info);
    const std::vector<unsigned char> blue = SolidRecord(96, 48, QColor(0, 0, 255));
    // Overwrites the bytes the request points to after the dialog was built. Both records are 96 x
    // 48, so the sizes agree and the pointer stays valid; red in the tile then proves that the
    // dialog works on its own copy.
    std::memcpy(two.recs[0].data(), blue.data(), blue.size());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Schnappschuss"));
    EXPECT_EQ(dlg.m_F_p_Button(11002)->text(), QStringLiteral("Speichern in..."));
    EXPECT_EQ(dlg.m_F_p_Button(2)->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(dlg.m_F_p_Button(1)->text(), QStringLiteral("OK"));
    EXPECT_EQ(dlg.m_F_p_View()->m_F_GetTiles()[1]->m_F_p_Paste()->text(), QString::fromUtf8("Text einfügen"));
    EXPECT_TRUE(ShowsColour(dlg.m_F_p_View()->m_F_GetTiles()[0], QPoint(50, 100), qRgb(255, 0, 0)));
    QTest::mouseClick(dlg.m_F_p_Button(2), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// The entry points run the dialogs modally for the request's channels.
TEST(SnapshotExports, RunTheDialogsForTheRequest)
{
    Channels three(3, true);
    three.list[0].vm_nCh = 4;
    QString title;
    {
        // The export returns only after its dialog has closed, so the answer must be ready
        // beforehand and has to close the dialog itself.
        SnapshotModal::CAnswer<CSnapshotOne> answer([&](CSnapshotOne *dlg) {
            title = dlg->windowTitle();
            QTest::mouseClick(dlg->m_F_p_Button(CSnapshotOne::vs_nIDExit), Qt::LeftButton);
        });
        gLib_S_SnapshotOne(three.info);
        ASSERT_TRUE(answer.Seen());
    }
    // The milliseconds identify the channel: 789 belongs to the first of the list, while the next
    // ones would show 790 and 791.
    EXPECT_EQ(title, QStringLiteral("96x48 2026/07/01 12:34:56.789"));

    size_t tiles = 0;
    {
        SnapshotModal::CAnswer<CSnapshotAll> answer([&](CSnapshotAll *dlg) {
            // Counted while the dialog is open, because it is a local of the export and no longer
            // exists after the call.
            tiles = dlg->m_F_p_View()->m_F_GetTiles().size();
            QTest::mouseClick(dlg->m_F_p_Button(2), Qt::LeftButton);
        });
        gLib_S_SnapshotAll(three.info);
        ASSERT_TRUE(answer.Seen());
    }
    EXPECT_EQ(tiles, 3u); // the fourth channel has no picture
}
