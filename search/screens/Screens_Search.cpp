// States of the search dialogs: the sequential search after its first search, with two
// tiles selected and with a drag on the time bar; the detail pictures with four and five
// pictures; the motion search with a region drawn and with the changed blocks marked.
#include "gui/screens/QxScreens.h"
#include "search/CMotionSearchDlg.h"
#include "search/CSequentialSearchDlg.h"
#include "search/CSequentialSecDlg.h"
#include "search/CSequentialDetailView.h"
#include "search/CSequentialViewCtrl.h"
#include "search/CTimeBar.h"
#include "search/SearchMath.h"
#include "search/SearchFixtures.h"

#include <QCoreApplication>

#include <cmath>

namespace ScreensSearch
{
using namespace SearchFixtures;

// A picture of a scene that changes with time: a gradient and a ball that moves.
std::vector<unsigned char> Scene(uint64_t vl_nTime, int w = 320, int h = 240)
{
    // Planar 4:2:0 layout: w * h luma bytes, then two quarter-size planes. 320 x 240 gives 76800 +
    // 2 * 19200 = 115200 bytes.
    std::vector<unsigned char> p(size_t(w * h * 3 / 2));
    // The scene repeats after 60 s, so times a whole number of minutes apart give the same
    // picture.
    const double phase = double(vl_nTime % 60000) / 60000.0;
    // The centre runs from 15% to 85% of the width, and the height swings by a quarter around the
    // middle. At phase 0 of 320 x 240 it is (48, 120), so a ball of radius 20 stays inside the
    // picture.
    const int cx = int(w * (0.15 + 0.7 * phase)), cy = h / 2 + int(h / 4 * std::sin(phase * 6.28));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const bool ball = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 400;
            // The gradient reaches at most 159 at 320 x 240, so the ball at 230 stands out against
            // it everywhere.
            p[size_t(y * w + x)] = (unsigned char)(ball ? 230 : 40 + (x + y) * 120 / (w + h));
        }
    for (int i = 0; i < w * h / 4; ++i)
    {
        p[size_t(w * h + i)] = (unsigned char)(110 + int(phase * 60));       // V
        p[size_t(w * h * 5 / 4 + i)] = (unsigned char)(150 - int(phase * 40)); // U
    }
    return p;
}

// Plays the caller's part: it fills the slots of the dialog's time array in order, with a scene
// drawn for the slot's own time. The untyped pointer has to be the dialog itself, as the cast is
// not checked.
void Answer(void *, int, void *pl_pDlg, int)
{
    auto *dlg = static_cast<CSequentialSearchDlg *>(pl_pDlg);
    // A copy, so the loop does not depend on what storing pictures does to the dialog's own array.
    const CSearchTimeArray arr = *dlg->m_F_p_TimeArray();
    for (size_t i = 0; i < arr.size(); ++i)
    {
        std::vector<unsigned char> pic = Scene(uint64_t(arr[i]));
        BITMAPINFOHEADER bmi = Header(320, 240);
        dlg->m_S_SetPicture(int(i), uint64_t(arr[i]), &bmi, pic.data());
    }
}

// State 1 adds two clicked tiles and state 2 a bar selection; another value leaves the plain first
// search.
std::unique_ptr<QWidget> Sequential(int vl_nState)
{
    auto dlg = std::make_unique<CSequentialSearchDlg>(nullptr);
    // Camera, range and callback come before the command below, because that command already asks
    // the callback for pictures.
    dlg->m_S_SetCamID(1);
    dlg->m_S_SetRange(kBase, kBase + 3600 * kSec);
    dlg->m_S_SetCallback(nullptr, &Answer);
    dlg->show();
    dlg->m_S_OnCommand(CSequentialSearchDlg::vs_nIDSplit); // the first search, now
    if (CSequentialDetailView *pFloat = dlg->m_F_p_DetailView())
        pFloat->hide();
    CSequentialViewCtrl *ctrl = dlg->m_F_p_Ctrl();
    if (vl_nState == 1)
    {
        ctrl->m_F_b_ClickTile(5);
        ctrl->m_F_b_ClickTile(10);
    }
    else if (vl_nState == 2)
    {
        CTimeBar *bar = dlg->m_F_p_TimeBar();
        const uint64_t *t = bar->m_F_p_Times();
        // The same two pixels feed the bar and, turned into times, the control, so both show one
        // selection. On a bar 800 wide, 200 and 400 stand for 900 s and 1800 s after the start.
        const int l = bar->width() / 4, r = bar->width() / 2;
        bar->m_S_SetSelectionPixels(l, r);
        ctrl->m_S_SetSelection(SearchMath::s_F_n_XToTime(l, t[0], t[1], bar->width()),
                               SearchMath::s_F_n_XToTime(r, t[0], t[1], bar->width()), 0);
        // Called by hand, since no mouse release stands behind this selection.
        dlg->m_S_OnSelectionChanged();
    }
    return dlg;
}

std::unique_ptr<QWidget> Detail(int vl_nCount)
{
    auto dlg = std::make_unique<CSequentialSecDlg>(nullptr, nullptr);
    for (int i = 0; i < vl_nCount; ++i)
    {
        const uint64_t t = kBase + uint64_t(i) * 250;
        // 250 ms would move the ball by less than a pixel. Times 40 makes it 10 s of scene, a
        // sixth of its path, so the pictures can be told apart.
        std::vector<unsigned char> pic = Scene(t * 40);
        BITMAPINFOHEADER bmi = Header(320, 240);
        dlg->m_S_AddPicture(t, &bmi, pic.data());
    }
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> Motion(bool vl_bMarks)
{
    auto dlg = std::make_unique<CMotionSearchDlg>(nullptr, nullptr, nullptr, nullptr);
    dlg->show();
    std::vector<unsigned char> base = Scene(0);
    dlg->m_S_SetImage(Header(320, 240), base.data(), kBase, true);
    // The rectangles lie on the 10-pixel cells that a drag would snap to. They bypass the mouse
    // handling, hence the explicit redraw below.
    dlg->m_F_p_SearchView()->m_F_GetRegion() += QRect(40, 60, 120, 100);
    dlg->m_F_p_SearchView()->m_F_GetRegion() += QRect(200, 30, 60, 60);
    dlg->m_F_p_SearchView()->m_S_Redraw();
    if (vl_bMarks)
    {
        // Needs the region set above: with an empty one Start opens a message box instead.
        dlg->m_S_OnCommand(CMotionSearchDlg::vs_nIDStart);
        // The ball goes from (48, 120) to (81, 168). Both places overlap the first rectangle, so
        // blocks inside the region change.
        std::vector<unsigned char> moved = Scene(9000);
        dlg->m_F_b_Detect(moved.data(), Header(320, 240), kBase + 9000);
        dlg->m_F_p_DetectView()->m_S_Redraw();
    }
    return dlg;
}

// The variable exists to run the lambda during static initialisation. The dialogs are built later,
// when a factory is called, because a QWidget needs a running QApplication.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CSequentialSearchDlg", "first-search", [](const QString &) { return Sequential(0); });
    QxScreens::Add("CSequentialSearchDlg", "two-tiles-selected", [](const QString &) { return Sequential(1); });
    QxScreens::Add("CSequentialSearchDlg", "time-bar-drag", [](const QString &) { return Sequential(2); });
    QxScreens::Add("CSequentialSecDlg", "four-pictures", [](const QString &) { return Detail(4); });
    QxScreens::Add("CSequentialSecDlg", "five-pictures", [](const QString &) { return Detail(5); });
    QxScreens::Add("CMotionSearchDlg", "region-drawn", [](const QString &) { return Motion(false); });
    QxScreens::Add("CMotionSearchDlg", "marks-shown", [](const QString &) { return Motion(true); });
    return true;
}();
} // namespace ScreensSearch
