/*
 * Checks that a property sheet changes its layout in proportion to its font. The first tests feed
 * fixed rectangles and metrics to the static scaling functions, which pins down their rounding
 * without a window. The later ones build real sheets from MakePage, call m_S_SetFont before show()
 * and compare the shown result with those same static functions through Scaled. Layout
 * expectations in the last test are therefore ratios of measured font metrics rather than pixel
 * constants.
 */
#include "gui/sheets/CFontPropertySheet.h"

#include "gui/core/CDlgUnit.h"
#include "testkit/QxGuiTest.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <map>

using M = CFontPropertySheet::stDef_Metrics;

TEST(CFontPropertySheet, WindowArithmetic)
{
    struct
    {
        // wnd is the outer rectangle and client the inner one. The client size is what gets
        // scaled; the frame, the difference between the two, is added back unchanged: 308 - 300 =
        // 8 on the first row, so the new width is 350 + 8 = 358.
        CRect wnd, client;
        M old, neu;
        CRect expect;
    } cases[] = {
        // Width 6 -> 7 on a 300-pixel client: 350 wide, 25 pixels further left; a 4-pixel frame kept.
        {CRect(100, 100, 408, 208), CRect(0, 0, 300, 100), {6, 13}, {7, 13}, CRect(75, 100, 75 + 358, 208)},
        {CRect(0, 0, 300, 100), CRect(0, 0, 300, 100), {7, 16}, {7, 16}, CRect(0, 0, 300, 100)},
        // Smaller: 8 -> 6, 16 -> 12 (client 200 x 80 -> 150 x 60), centre kept.
        {CRect(10, 10, 210, 90), CRect(0, 0, 200, 80), {8, 16}, {6, 12}, CRect(35, 20, 185, 80)},
        // Odd growth truncates towards zero: 101 * 7 / 6 = 117, shift (117 - 101) / 2 = 8.
        {CRect(0, 0, 101, 50), CRect(0, 0, 101, 50), {6, 10}, {7, 10}, CRect(-8, 0, 109, 50)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CFontPropertySheet::s_F_rc_ScaleWindow(c.wnd, c.client, c.old, c.neu), c.expect);

    // Each edge is multiplied first and then divided, dropping the fraction: 66 * 7 / 6 = 77
    // across, 24 * 15 / 13 = 27 down.
    EXPECT_EQ(CFontPropertySheet::s_F_rc_ScaleChild(CRect(12, 8, 66, 24), {6, 13}, {7, 15}), CRect(14, 9, 77, 27));
    // Edges are scaled one by one, not as position plus size, and truncate towards zero: -7 * 7 /
    // 6 gives -8 and 5 * 7 / 6 gives 5. Scaling the width of 12 to 14 would have put the right
    // edge at 6.
    EXPECT_EQ(CFontPropertySheet::s_F_rc_ScaleChild(CRect(-7, 0, 5, 3), {6, 13}, {7, 13}), CRect(-8, 0, 5, 3));
}

TEST(CFontPropertySheet, DialogUnits)
{
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height: 50 * 7 / 4 = 87 after truncation, 14 * 16 / 8 = 28.
    const QSize base(7, 16);
    EXPECT_EQ(CDlgUnit::s_F_n_ToPixelX(base, 50), 87);
    EXPECT_EQ(CDlgUnit::s_F_n_ToPixelY(base, 14), 28);
    const QFont font(QString::fromLatin1(QxTest::FixedFontFamily()), 9);
    const QSize measured = CDlgUnit::s_F_sz_BaseUnits(font);
    EXPECT_GT(measured.width(), 0);
    // Four horizontal or eight vertical units must give back exactly one base unit, whatever the
    // font measures.
    EXPECT_EQ(CDlgUnit::s_F_n_ToPixelX(font, 4), measured.width());
    EXPECT_EQ(CDlgUnit::s_F_n_ToPixelY(font, 8), measured.height());
}

namespace
{
// Template positions of the page's controls, before scaling. The last test starts from these
// constants to work out where each control must end up.
const QRect vs_label(10, 12, 80, 16), vs_edit(96, 10, 150, 20), vs_check(10, 40, 120, 18);

QWidget *MakePage(const QFont &font)
{
    // The page carries the template font itself, so its controls have a known starting font even
    // before the page is added to a sheet.
    auto *pPage = new QWidget;
    pPage->setFont(font);
    pPage->resize(260, 150);
    (new QLabel(QStringLiteral("Name:"), pPage))->setGeometry(vs_label);
    auto *pEdit = new QLineEdit(pPage);
    pEdit->setGeometry(vs_edit);
    (new QCheckBox(QStringLiteral("Enable"), pPage))->setGeometry(vs_check);
    return pPage;
}

QRect Scaled(const QRect &rc, M old, M neu)
{
    // Going through CRect makes the expected value use the same edge-by-edge rounding as the
    // sheet, so comparisons can be exact.
    return CFontPropertySheet::s_F_rc_ScaleChild(CRect(rc), old, neu).ToQRect();
}
} // namespace

TEST(CFontPropertySheet, OpensOnFirstPageWithEveryPageMadeAndNoApply)
{
    const QFont tmpl(QString::fromLatin1(QxTest::FixedFontFamily()), 9);
    CFontPropertySheet sheet(QStringLiteral("Settings"), nullptr, 2);
    std::map<int, int> shown;
    for (int i = 0; i < 3; ++i)
        sheet.AddPage(MakePage(tmpl), QStringLiteral("Page %1").arg(i));
    // Connected after the pages are added, so tab changes caused by AddPage are not counted and
    // only those from opening the sheet remain.
    QObject::connect(sheet.GetTabControl(), &QTabWidget::currentChanged, [&](int i) { ++shown[i]; });
    sheet.m_S_SetFont(QString::fromLatin1(QxTest::FixedFontFamily()), 11);
    sheet.m_S_SetFont(QString::fromLatin1(QxTest::FixedFontFamily()), 10); // the second replaces the first
    sheet.show();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(sheet.m_F_font_Sheet().pointSize(), 10);
    // Each later page must become current exactly once during show(), and the sheet must still end
    // on page 0.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(shown[i], 1) << "page " << i << " was activated while the sheet opened";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sheet.GetPage(i)->font().pointSize(), 10);
    QStringList buttons;
    // Direct children only, so that buttons inside the tab control or the pages cannot get into
    // the list. Sorting then removes any dependence on creation order.
    for (QPushButton *pBtn : sheet.findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
        buttons << pBtn->text();
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({QStringLiteral("Cancel"), QStringLiteral("OK")}));

    int nResult = -1;
    QObject::connect(&sheet, &QDialog::finished, [&](int r) { nResult = r; });
    // Rejecting finishes with 2, the value given as the constructor's third argument. nResult
    // starts at -1, so a signal that never came would show.
    sheet.reject();
    EXPECT_EQ(nResult, 2);
}

TEST(CFontPropertySheet, ChildrenScaleByTheFontRatio)
{
    const QString family = QString::fromLatin1(QxTest::FixedFontFamily());
    const QFont tmpl(family, 9);
    const M old = CFontPropertySheet::s_F_Metrics(tmpl);
    // 9 points equals the template and must change nothing; the other sizes cover shrinking and
    // growing.
    for (int points : {9, 6, 7, 12, 16})
    {
        SCOPED_TRACE(points);
        CFontPropertySheet sheet(QStringLiteral("Settings"));
        sheet.setFont(tmpl);
        sheet.AddPage(MakePage(tmpl), QStringLiteral("One"));
        sheet.AddPage(MakePage(tmpl), QStringLiteral("Two"));
        sheet.m_S_SetFont(family, points);
        // Measured from the font the sheet really took, so the ratio holds even if pixel metrics
        // do not grow evenly with the point size.
        const M neu = CFontPropertySheet::s_F_Metrics(sheet.m_F_font_Sheet());
        if (points == 9)
        {
            // Equal metrics are a precondition of the unscaled case. Asserted, because the
            // comparisons below would say nothing useful without them.
            ASSERT_EQ(neu.vm_nAvgWidth, old.vm_nAvgWidth);
            ASSERT_EQ(neu.vm_nHeight, old.vm_nHeight);
        }
        // The sheet's frame as laid out in the template font, before the change.
        CFontPropertySheet ref(QStringLiteral("Settings"));
        ref.setFont(tmpl);
        ref.AddPage(MakePage(tmpl), QStringLiteral("One"));
        ref.AddPage(MakePage(tmpl), QStringLiteral("Two"));
        // Asking for the template's own size gives a ratio of one, so this second sheet supplies
        // the unscaled tab and window geometry.
        ref.m_S_SetFont(family, 9);
        ref.show();
        const QRect tabBefore = ref.GetTabControl()->geometry();
        const QSize sheetBefore = ref.size();

        sheet.show();
        EXPECT_EQ(sheet.GetTabControl()->geometry(), Scaled(tabBefore, old, neu));
        // Multiplying before dividing matters: a width of 101 going from 6 to 7 gives 117, while
        // dividing first would give 112.
        EXPECT_EQ(sheet.width(), neu.vm_nAvgWidth * sheetBefore.width() / old.vm_nAvgWidth);
        EXPECT_EQ(sheet.height(), neu.vm_nHeight * sheetBefore.height() / old.vm_nHeight);
        // Page 1 is not the current page, yet its controls must have been scaled as well.
        for (int i = 0; i < 2; ++i)
        {
            QWidget *pPage = sheet.GetPage(i);
            EXPECT_EQ(pPage->findChild<QLabel *>()->geometry(), Scaled(vs_label, old, neu));
            EXPECT_EQ(pPage->findChild<QLineEdit *>()->geometry(), Scaled(vs_edit, old, neu));
            EXPECT_EQ(pPage->findChild<QCheckBox *>()->geometry(), Scaled(vs_check, old, neu));
        }
        if (points == 9)
        {
            // Compared with the constant directly, so the unscaled case does not rest on the
            // Scaled helper.
            EXPECT_EQ(sheet.GetPage(1)->findChild<QLineEdit *>()->geometry(), vs_edit);
        }
    }
}
