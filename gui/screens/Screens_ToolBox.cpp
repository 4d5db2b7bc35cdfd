// States of the tool box: the tab control, its pages and the tool panes.
#include "gui/screens/QxScreens.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/toolbox/CTabBtn.h"
#include "gui/toolbox/CTabCtrlOO.h"
#include "gui/toolbox/CTabToolCaptionWnd.h"
#include "gui/toolbox/CTabToolWnd.h"
#include "gui/toolbox/CTabWnd.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace
{
// A pane with a line of text below its caption, as the console's panes hold their controls.
class DemoPane : public CTabToolWnd
{
public:
    void m_S_CreateChildObj() override
    {
        // The pane is the parent and deletes the label.
        m_pLabel = new QLabel(QStringLiteral("DI 1  DI 2  DI 3"), this);
        m_pLabel->setStyleSheet(QStringLiteral("color: rgb(200,200,200)"));
        m_S_OnSizeChild();
    }
    void m_S_OnSizeChild() override
    {
        // A size change can come before the label exists, hence the check. The 16 is 8 px on
        // either side, so a pane of 260 gives a label of 244, and a pane narrower than 16 gives 0
        // and not a negative width.
        if (m_pLabel != nullptr)
            m_pLabel->setGeometry(8, vs_nCaptionSize + 6, std::max(0, width() - 16), 18);
    }

private:
    QLabel *m_pLabel = nullptr;
};

// The pane is made without a parent and handed to the page. The returned pointer is for further
// use by the caller, not for deletion.
DemoPane *AddPane(const QString &dir, CTabWnd *page, const QString &title, int clientHeight, int setup)
{
    auto *pane = new DemoPane;
    // The outer height is two more than the client height, so 70 makes a pane of 72. The caption
    // is fetched right below, so this call has to come first.
    pane->m_S_Create(page, CRect(0, 0, 260, clientHeight + 2), title, 3, 1, setup);
    const QSize sz(13, 13);
    // The names are fixed, so each pane writes the same three pictures into the fixture folder
    // again.
    pane->m_F_p_Caption()->m_S_SetBtnPng(QxScreens::SolidPng(dir, "cap-min", sz, QColor(90, 90, 90), Qt::white),
                                         QxScreens::SolidPng(dir, "cap-restore", sz, QColor(60, 110, 60), Qt::white),
                                         QxScreens::SolidPng(dir, "cap-setup", sz, QColor(60, 90, 140), Qt::white),
                                         QString());
    page->m_S_SetToolToList({pane});
    return pane;
}

enum class CtrlState
{
    Primary,
    Secondary
};

std::unique_ptr<QWidget> MakeTabCtrl(const QString &dir, CtrlState state)
{
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(300, 360);
    auto *pCtrl = new CTabCtrlOO;
    pCtrl->m_S_Create(pHost.get(), 3, 1, 25);
    pCtrl->setGeometry(0, 0, 300, 360);
    // Both pages are filled, though one shows at a time, so the click on the second tab has panes
    // to bring up. In each page the first pane gets setup 1 and the second 0.
    for (int i = 0; i < 2; ++i)
    {
        CTabWnd *page = pCtrl->m_F_p_Page(i);
        AddPane(dir, page, i == 0 ? QStringLiteral("Digital input") : QStringLiteral("PTZ"), 80, 1);
        AddPane(dir, page, i == 0 ? QStringLiteral("Digital output") : QStringLiteral("Division group"), 60, 0);
    }
    pHost->show();
    // A size that leaves the pages' size as it is: the tool box lays out both pages itself.
    pCtrl->m_S_ChangeTabWndSize();
    // Button and page numbers both start at 0, so button 1 belongs to the page with PTZ. The click
    // comes after the layout, when the button has its place.
    if (state == CtrlState::Secondary)
        QTest::mouseClick(pCtrl->m_F_p_Btn(1), Qt::LeftButton, {}, QPoint(10, 10));
    return pHost;
}

enum class PageState
{
    Fit,
    ScrollBar,
    Scrolled
};

std::unique_ptr<QWidget> MakePage(const QString &dir, PageState state)
{
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(300, 240);
    auto *page = new CTabWnd;
    page->m_S_Create(pHost.get(), 3, 0);
    page->setGeometry(0, 0, 300, 240);
    // Three panes of 70 + 2 take 216 of the 240 px and fit; five take 360 and need the scroll bar.
    // A change of page or pane height has to keep these two cases apart.
    const int nPanes = state == PageState::Fit ? 3 : 5;
    for (int i = 0; i < nPanes; ++i)
        AddPane(dir, page, QStringLiteral("Pane %1").arg(i + 1), 70, i % 2);
    // Called once the page has its size and all its panes, since the positions depend on both.
    page->m_S_ReSetToolPosition();
    // Three single steps down, as from the arrow of the scroll bar. They must follow the layout
    // above, as the bar has no range to move in before it.
    if (state == PageState::Scrolled)
        for (int i = 0; i < 3; ++i)
            page->m_F_p_ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    pHost->show();
    return pHost;
}

enum class PaneState
{
    Normal,
    Minimised,
    Taller
};

std::unique_ptr<QWidget> MakePane(const QString &dir, PaneState state)
{
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(300, 200);
    auto *page = new CTabWnd;
    page->m_S_Create(pHost.get(), 3, 0);
    page->setGeometry(0, 0, 300, 200);
    // The first pane is kept because the clicks below act on it; the second shows how its
    // neighbour moves. Together they take 72 + 52 = 124 of 200 px, which leaves room for the drag.
    DemoPane *first = AddPane(dir, page, QStringLiteral("Digital input"), 70, 1);
    AddPane(dir, page, QStringLiteral("Digital output"), 50, 0);
    page->m_S_ReSetToolPosition();
    pHost->show();
    // The click goes to the caption's button 0 and falls near the middle of its 13 x 13 picture.
    if (state == PaneState::Minimised)
        QTest::mouseClick(first->m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(0), Qt::LeftButton, {}, QPoint(5, 5));
    else if (state == PaneState::Taller)
    {
        // The press is 6 px above the lower edge of the 72 px pane, and the drag goes 110 - 66 =
        // 44 px down. The release repeats the last point of the move, so it adds no further
        // change.
        QTest::mousePress(first, Qt::LeftButton, {}, QPoint(50, 66));
        QTest::mouseMove(first, QPoint(50, 110));
        QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(50, 110));
    }
    return pHost;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CTabCtrlOO", "primary", [](const QString &d) { return MakeTabCtrl(d, CtrlState::Primary); });
    QxScreens::Add("CTabCtrlOO", "secondary", [](const QString &d) { return MakeTabCtrl(d, CtrlState::Secondary); });
    QxScreens::Add("CTabWnd", "fit", [](const QString &d) { return MakePage(d, PageState::Fit); });
    QxScreens::Add("CTabWnd", "scroll-bar", [](const QString &d) { return MakePage(d, PageState::ScrollBar); });
    QxScreens::Add("CTabWnd", "scrolled", [](const QString &d) { return MakePage(d, PageState::Scrolled); });
    QxScreens::Add("CTabToolWnd", "normal", [](const QString &d) { return MakePane(d, PaneState::Normal); });
    QxScreens::Add("CTabToolWnd", "minimised", [](const QString &d) { return MakePane(d, PaneState::Minimised); });
    QxScreens::Add("CTabToolWnd", "taller", [](const QString &d) { return MakePane(d, PaneState::Taller); });
    return true;
}();
} // namespace
