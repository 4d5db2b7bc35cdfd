/*
 * Drives the tab control with mouse clicks and direct calls, then reads back button colours, page
 * visibility and geometry. The fixture builds a control with three buttons on a shown host, and a
 * counting subclass turns the set-up virtual into a number. Colours are checked both as values
 * held by the buttons and as pixels of grabbed images. The language test stands apart from the
 * fixture because its lookup has to be in place before the control is created.
 */
#include "gui/toolbox/CTabCtrlOO.h"

#include "gui/core/CGuiLang.h"
#include "gui/toolbox/CTabBtn.h"
#include "gui/toolbox/CTabWnd.h"
#include "testkit/QxGuiTest.h"

#include <QTest>

#include <gtest/gtest.h>

namespace
{
// Replaces the set-up virtual with a counter and does not call the base, so a test can tell one
// call from two.
class CountingTabCtrl : public CTabCtrlOO
{
public:
    int m_nSetUp = 0;
    void m_S_SetUpDlgDoModal() override { ++m_nSetUp; }
};

const QRgb vs_blue = qRgb(0, 145, 245);
const QRgb vs_white = qRgb(255, 255, 255);
const QRgb vs_faceSel = qRgb(30, 30, 30);
const QRgb vs_face = qRgb(45, 45, 45);

// Pixels of the caption's colour inside a button.
int TextPixels(CTabBtn *btn, QRgb clr)
{
    // Counts over the whole button, wherever the caption is drawn. Glyph pixels depend on the
    // font, so callers compare with 0 or a low bound, not an exact number.
    const QImage img = QxTest::Grab(btn);
    return QxTest::CountColour(img, img.rect(), clr, 40);
}

class TabCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.resize(500, 400);
        m_host.show();
        m_ctrl.m_S_Create(&m_host, 3, 1, 25);
        // The pages get what the button row leaves: 300 - 25 = 275 px in height.
        m_ctrl.setGeometry(0, 0, 400, 300);
    }

    // Declared before the control and so destroyed after it: as a child, the control must be gone
    // before the host deletes its children.
    QWidget m_host;
    CountingTabCtrl m_ctrl;
};
} // namespace

TEST_F(TabCtrlTest, AfterCreationPrimaryIsSelectedAndPageZeroShown)
{
    CTabBtn *b0 = m_ctrl.m_F_p_Btn(0);
    EXPECT_EQ(b0->text(), QStringLiteral("Primary"));
    EXPECT_EQ(m_ctrl.m_F_p_Btn(1)->text(), QStringLiteral("Secondary"));
    EXPECT_EQ(m_ctrl.m_F_p_Btn(2)->text(), QStringLiteral("SetUp"));
    EXPECT_EQ(QxTest::ColourAt(QxTest::Grab(b0), 2, 2), vs_faceSel);
    EXPECT_GT(TextPixels(b0, vs_blue), 10) << "blue caption";
    EXPECT_EQ(QxTest::ColourAt(QxTest::Grab(m_ctrl.m_F_p_Btn(1)), 2, 2), vs_face);
    EXPECT_EQ(TextPixels(m_ctrl.m_F_p_Btn(1), vs_blue), 0);
    EXPECT_FALSE(m_ctrl.m_F_p_Page(0)->isHidden());
    EXPECT_TRUE(m_ctrl.m_F_p_Page(1)->isHidden());
    EXPECT_EQ(m_ctrl.m_F_p_Page(0)->geometry(), QRect(0, 0, 400, 275));
    EXPECT_EQ(m_ctrl.m_F_p_Container()->geometry(), QRect(0, 0, 400, 275));
    // There are three buttons but two pages, so index 2 gives null.
    EXPECT_EQ(m_ctrl.m_F_p_Page(2), nullptr);
}

// One sequence on one control: each step starts from the selection that the step before left.
TEST_F(TabCtrlTest, SecondarySwapsPagesAndColoursSetUpOnlyRunsTheVirtual)
{
    QTest::mouseClick(m_ctrl.m_F_p_Btn(1), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(m_ctrl.m_F_p_Page(0)->isHidden());
    EXPECT_FALSE(m_ctrl.m_F_p_Page(1)->isHidden());
    EXPECT_EQ(m_ctrl.m_F_p_Btn(0)->m_F_clr_Face(), RGB(45, 45, 45));
    EXPECT_EQ(m_ctrl.m_F_p_Btn(0)->m_F_clr_Text(), RGB(255, 255, 255));
    EXPECT_EQ(m_ctrl.m_F_p_Btn(1)->m_F_clr_Face(), RGB(30, 30, 30));
    EXPECT_EQ(m_ctrl.m_F_p_Btn(1)->m_F_clr_Text(), RGB(0, 145, 245));
    EXPECT_EQ(QxTest::ColourAt(QxTest::Grab(m_ctrl.m_F_p_Btn(1)), 2, 2), vs_faceSel);

    QTest::mouseClick(m_ctrl.m_F_p_Btn(2), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(m_ctrl.m_nSetUp, 1);
    EXPECT_FALSE(m_ctrl.m_F_p_Page(1)->isHidden());
    EXPECT_EQ(m_ctrl.m_F_p_Btn(1)->m_F_clr_Text(), RGB(0, 145, 245));
    EXPECT_EQ(m_ctrl.m_F_p_Btn(2)->m_F_clr_Text(), RGB(255, 255, 255)) << "the set-up button never looks selected";
    // 3002 is the id that runs the set-up virtual; the direct call takes the counter from 1 to 2.
    m_ctrl.m_S_OnClickTabBtn(3002);
    EXPECT_EQ(m_ctrl.m_nSetUp, 2);

    m_ctrl.m_S_OnClickTabBtn(3003); // any other id deselects both
    EXPECT_TRUE(m_ctrl.m_F_p_Page(0)->isHidden());
    EXPECT_TRUE(m_ctrl.m_F_p_Page(1)->isHidden());
    EXPECT_EQ(m_ctrl.m_F_p_Btn(1)->m_F_clr_Text(), RGB(255, 255, 255));
    EXPECT_EQ(TextPixels(m_ctrl.m_F_p_Btn(0), vs_white) > 0, true);
}

TEST_F(TabCtrlTest, ButtonsSitOnTheBottomRowWhateverTheWidth)
{
    // The three buttons need 3 * 95 = 285 px. At width 200 the last one, from 190 to 285, runs
    // past the edge and still must not move.
    for (int w : {200, 400, 1020})
    {
        m_ctrl.resize(w, 300);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m_ctrl.m_F_p_Btn(i)->geometry(), QRect(95 * i, 275, 95, 25)) << w << " " << i;
    }
}

// Both pages: the second is laid out too when the first already had its size.
TEST_F(TabCtrlTest, UnchangedPageSizeStillLaysOutOnce)
{
    QWidget *panes[2];
    for (int i = 0; i < 2; ++i)
    {
        CTabWnd *page = m_ctrl.m_F_p_Page(i);
        panes[i] = new QWidget(page->m_F_p_ReturnToolBoxWnd());
        // Starts at 50 x 40, so the 402 x 42 expected below can only come from a lay-out.
        panes[i]->setGeometry(0, 0, 50, 40);
        page->m_S_SetToolToList({panes[i]});
    }
    // No events run here: the pages' own size timers cannot lay them out first.
    ASSERT_EQ(m_ctrl.m_F_p_Page(1)->geometry(), m_ctrl.m_F_p_Page(0)->geometry());
    m_ctrl.m_S_ChangeTabWndSize(); // the pages already have the target size
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(panes[i]->width(), 400 + 2) << "page " << i;
        EXPECT_EQ(panes[i]->height(), 40 + 2) << "page " << i;
    }
}

TEST(TabCtrlLang, ButtonTextsComeFromTheLanguageTable)
{
    CGuiLang::s_S_SetLookup([](const QString &key, const QString &def) {
        return key == QStringLiteral("Secondary") ? QStringLiteral("Zweite") : def;
    });
    QWidget host;
    CTabCtrlOO ctrl;
    ctrl.m_S_Create(&host, 3, 1, 25);
    // The lookup is static and would carry over into later tests. The captions checked below were
    // fetched during creation.
    CGuiLang::s_S_SetLookup({});
    EXPECT_EQ(ctrl.m_F_p_Btn(0)->text(), QStringLiteral("Primary"));
    EXPECT_EQ(ctrl.m_F_p_Btn(1)->text(), QStringLiteral("Zweite"));
}
