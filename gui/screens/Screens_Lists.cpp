// States of the list controls, the flashing tree, the date controls, the white static and
// the progress bar.
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/list/CListCtrlEx2.h"
#include "gui/list/CSListCtrl.h"
#include "gui/progress/CProgressCtrlEx.h"
#include "gui/screens/QxScreens.h"
#include "gui/static/CStaticEx.h"
#include "gui/tree/CTreeCtrlEx.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

namespace
{
// Shows the widget and handles events in three rounds, because handling one event can post others,
// such as a layout followed by a repaint.
void Settle(QWidget *pl_pWnd)
{
    pl_pWnd->show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Most states differ in the switch of MakeList, but some act earlier: Fitted changes just the
// width of the first column, and CheckBoxes the style and the second column. Plain has no step of
// its own.
enum class LState
{
    Plain,
    CheckBoxes,
    HeaderChecked,
    Colours,
    Selected,
    Fitted,
    Disabled
};

std::unique_ptr<QWidget> MakeList(LState state)
{
    auto pList = std::make_unique<CListCtrlEx>();
    pList->resize(420, 170);
    // The style is set before columns and rows go in, so they are added to a list that already has
    // it.
    if (state == LState::CheckBoxes || state == LState::HeaderChecked || state == LState::Disabled)
        pList->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
    // Fitted leaves the names less than half the usual room, 60 pixels instead of 140.
    pList->InsertColumn(0, QStringLiteral("Camera"), 0, state == LState::Fitted ? 60 : 140);
    // The last argument is true for Selected and Fitted too, although the check box style above is
    // not set for them.
    pList->InsertColumn(1, QStringLiteral("Record"), 2, 90, -1, state != LState::Plain && state != LState::Colours);
    pList->InsertColumn(2, QStringLiteral("Address"), 0, 150);
    const char *names[] = {"Entrance hall", "Parking level 2", "Loading dock", "Reception", "Server room"};
    for (int i = 0; i < 5; ++i)
    {
        pList->InsertItem(i, QString::fromLatin1(names[i]));
        // Rows 0, 2 and 4 pass true, rows 1 and 3 false, so both values appear in one picture. The
        // text is the same in all rows.
        pList->SetItemText(i, 1, i % 2 == 0, QStringLiteral("on"));
        pList->SetItemText(i, 2, QStringLiteral("192.168.1.%1").arg(10 + i));
    }
    switch (state)
    {
    // Each call takes a different row: 1 a whole row colour, 2 a single coloured cell, 3 and 4 a
    // cell font. Row 0 stays plain for comparison.
    case LState::Colours:
        pList->m_S_SetItemColor(1, RGB(255, 240, 200), false);
        pList->m_S_SetSubItemColor(2, 2, RGB(200, 255, 200), false);
        pList->m_S_SetSubItemFont(3, 1, true, RGB(200, 0, 0));
        pList->m_S_SetSubItemFont(4, 2, false, RGB(0, 0, 200));
        break;
    // Row 2 is both coloured and selected, so the picture shows how the two meet on one row.
    case LState::Selected:
        pList->m_S_SetItemColor(2, RGB(255, 240, 200), false);
        pList->topLevelItem(2)->setSelected(true);
        break;
    case LState::HeaderChecked:
        pList->OnChangeAllCheckBoxStatus(1, 1);
        break;
    // The column is disabled first, so SetCheck then works on a column that is already off.
    case LState::Disabled:
        pList->m_S_SetColumnCheckBoxEnable(1, false);
        pList->SetCheck(0, 1, true);
        break;
    default:
        break;
    }
    Settle(pList.get());
    // The click needs a header that is on screen, so it comes after Settle. If the column has no
    // box, the list is returned as it is. The second Settle lets the click take effect in the
    // picture.
    if (state == LState::HeaderChecked) // the header box as a click leaves it
        if (auto *pBox = pList->m_F_p_Header()->m_F_p_Record(1)->vm_pCheckBox)
        {
            QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
            Settle(pList.get());
        }
    return pList;
}

// Both list classes are held as a QTreeWidget, so the same code fills them. The cast further down
// is valid because bSorted also chose the class.
std::unique_ptr<QWidget> MakeList2(bool bSorted)
{
    std::unique_ptr<QTreeWidget> pList;
    if (bSorted)
        pList = std::make_unique<CSListCtrl>();
    else
        pList = std::make_unique<CListCtrlEx2>();
    pList->resize(320, 150);
    pList->setColumnCount(2);
    pList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("State")});
    const char *rows[][2] = {{"Gate", "online"}, {"Yard", "offline"}, {"Archive", "online"}};
    // The list takes ownership of the items.
    for (auto &r : rows)
        pList->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(r[0]), QString::fromLatin1(r[1])}));
    Settle(pList.get());
    // The header handler is called directly for column 0, once the rows are in. They were added as
    // Gate, Yard, Archive, which is neither rising nor falling order, so sorting by name in either
    // direction changes the picture.
    if (bSorted)
        static_cast<CSListCtrl *>(pList.get())->OnHdnItemclick(0);
    return pList;
}

// Colours and CheckBoxes leave flashing alone. The other three turn it on in MakeTree and differ
// in the number of timer ticks and in whether it is turned off again.
enum class TState
{
    Colours,
    FlashYellow,
    FlashRed,
    Off,
    CheckBoxes
};

std::unique_ptr<QWidget> MakeTree(TState state)
{
    auto pTree = std::make_unique<CTreeCtrlEx>();
    pTree->resize(220, 160);
    // Icons and a bold map item as the e-map gives them; check boxes in their own state.
    pTree->setIconSize(QSize(16, 16));
    auto icon = [](QColor c) {
        QPixmap pm(16, 16);
        pm.fill(c);
        return QIcon(pm);
    };
    auto *pMap = new QTreeWidgetItem(QStringList{QStringLiteral("Site map")});
    pMap->setIcon(0, icon(QColor(40, 120, 200)));
    // Starts from the tree's own font, so the map item differs in weight alone.
    QFont fBold = pTree->font();
    fBold.setBold(true);
    pMap->setFont(0, fBold);
    pTree->addTopLevelItem(pMap);
    QTreeWidgetItem *cams[4];
    for (int i = 0; i < 4; ++i)
    {
        // Passing pMap as parent appends the camera to it, and the tree owns the whole branch.
        cams[i] = new QTreeWidgetItem(pMap, QStringList{QStringLiteral("Camera %1").arg(i + 1)});
        cams[i]->setIcon(0, icon(QColor(60, 170, 60)));
        // An item gets a box once it has a check state, so the other states show none. Odd indexes
        // are checked: Camera 2 and Camera 4.
        if (state == TState::CheckBoxes)
            cams[i]->setCheckState(0, i % 2 ? Qt::Checked : Qt::Unchecked);
    }
    pMap->setExpanded(true);
    Settle(pTree.get());
    pTree->m_S_SetItemTextColor(cams[1], RGB(255, 0, 0), 1);
    pTree->m_S_SetItemTextColor(cams[2], RGB(0, 0, 200), 1);
    // The current item is Camera 4, so its highlight does not cover the text colours of Camera 2
    // and Camera 3.
    pTree->setCurrentItem(cams[3]);
    if (state != TState::Colours && state != TState::CheckBoxes)
    {
        // The ticks are made by calling OnTimer directly instead of waiting for the clock.
        // FlashYellow gets one tick and FlashRed two. Off gets one and is then stopped, so it
        // shows what flashing leaves behind.
        pTree->m_S_SetFlashTimer(true);
        pTree->OnTimer(CTreeCtrlEx::vs_nTimerID);
        if (state == TState::FlashRed)
            pTree->OnTimer(CTreeCtrlEx::vs_nTimerID);
        if (state == TState::Off)
            pTree->m_S_SetFlashTimer(false);
    }
    Settle(pTree.get());
    return pTree;
}

// Range and unit are set before the bar is shown, the position afterwards, so SetPos acts on a
// visible bar.
std::unique_ptr<QWidget> MakeProgress(int lower, int upper, int pos, const char *unit)
{
    auto pBar = std::make_unique<CProgressCtrlEx>();
    pBar->resize(220, 22);
    pBar->SetRange(lower, upper);
    pBar->m_S_SetText(QString::fromLatin1(unit));
    Settle(pBar.get());
    pBar->SetPos(pos);
    return pBar;
}

// Registers the screens at static initialisation. The builders ignore their string argument, as
// they need no files.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CListCtrlEx", "plain", [](const QString &) { return MakeList(LState::Plain); });
    QxScreens::Add("CListCtrlEx", "check-boxes", [](const QString &) { return MakeList(LState::CheckBoxes); });
    QxScreens::Add("CListCtrlEx", "header-checked", [](const QString &) { return MakeList(LState::HeaderChecked); });
    QxScreens::Add("CListCtrlEx", "colours", [](const QString &) { return MakeList(LState::Colours); });
    QxScreens::Add("CListCtrlEx", "selected", [](const QString &) { return MakeList(LState::Selected); });
    QxScreens::Add("CListCtrlEx", "fitted-texts", [](const QString &) { return MakeList(LState::Fitted); });
    QxScreens::Add("CListCtrlEx", "disabled-boxes", [](const QString &) { return MakeList(LState::Disabled); });
    QxScreens::Add("CListCtrlEx2", "rows", [](const QString &) { return MakeList2(false); });
    QxScreens::Add("CSListCtrl", "sorted", [](const QString &) { return MakeList2(true); });
    QxScreens::Add("CTreeCtrlEx", "colours", [](const QString &) { return MakeTree(TState::Colours); });
    QxScreens::Add("CTreeCtrlEx", "flash-yellow", [](const QString &) { return MakeTree(TState::FlashYellow); });
    QxScreens::Add("CTreeCtrlEx", "flash-red", [](const QString &) { return MakeTree(TState::FlashRed); });
    QxScreens::Add("CTreeCtrlEx", "flashing-off", [](const QString &) { return MakeTree(TState::Off); });
    QxScreens::Add("CTreeCtrlEx", "check-boxes", [](const QString &) { return MakeTree(TState::CheckBoxes); });
    QxScreens::Add("CDateTimeCtrlMouseWheel", "time", [](const QString &) {
        auto p = std::make_unique<CDateTimeCtrlMouseWheel>();
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // A fixed date and time keeps the picture the same on every run.
        p->setDateTime(QDateTime(QDate(2026, 3, 14), QTime(10, 30, 0)));
        p->resize(200, 26);
        Settle(p.get());
        // Converts to the base pointer, so that this lambda returns the same type as the other
        // builders.
        return std::unique_ptr<QWidget>(std::move(p));
    });
    QxScreens::Add("CMonthCalCtrlNoMouseWheel", "month", [](const QString &) {
        auto pHost = std::make_unique<QWidget>();
        pHost->resize(300, 220);
        auto *pCal = new CMonthCalCtrlNoMouseWheel;
        // The calendar is constructed without a parent; the host is handed over here, before date
        // and geometry are set.
        pCal->m_S_Create(pHost.get(), 1450);
        pCal->setSelectedDate(QDate(2026, 3, 14));
        pCal->setGeometry(0, 0, 300, 220);
        Settle(pHost.get());
        return pHost;
    });
    QxScreens::Add("CStaticEx", "white-text", [](const QString &) {
        auto pHost = std::make_unique<QWidget>();
        pHost->resize(200, 24);
        pHost->setAutoFillBackground(true);
        QPalette pal = pHost->palette();
        // A dark ground, against which white text can be read.
        pal.setColor(QPalette::Window, QColor(50, 50, 50));
        pHost->setPalette(pal);
        auto *pStatic = new CStaticEx(QStringLiteral("Recording: 12 cameras"), pHost.get());
        pStatic->setGeometry(0, 0, 200, 24);
        Settle(pHost.get());
        return pHost;
    });
    QxScreens::Add("CProgressCtrlEx", "half", [](const QString &) { return MakeProgress(0, 200, 100, "%"); });
    // The lower limit is above the upper one. Counted from 200 down to 0, position 50 is 150 of
    // 200 steps along.
    QxScreens::Add("CProgressCtrlEx", "reversed", [](const QString &) { return MakeProgress(200, 0, 50, "MB"); });
    // Both limits are equal, so the span is 0 and a share of it cannot be worked out by division.
    QxScreens::Add("CProgressCtrlEx", "empty-range", [](const QString &) { return MakeProgress(0, 0, 0, "%"); });
    QxScreens::Add("CProgressCtrlEx", "full", [](const QString &) { return MakeProgress(0, 100, 100, "%"); });
    return true;
}();
} // namespace
