/*
 * Checks the fisheye steering dialog alone and then behind the cell menu of the division control.
 * The dialog writes its changes straight into the stDef_FishEye record it points at, so a test
 * builds the expected record with CDewarp, works the combo boxes or buttons, and compares the two
 * byte by byte. Record makes a starting record, Dlg opens a dialog on it and watches its deletion,
 * and the last test follows the dialog through opening, full screen, closing and the end of its
 * owner.
 */
#include "browser/player/CDlgEPTZ.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivManager_PB.h"
#include "browser/player/PlayerPictures.h"

#include "base/media/CDewarp.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"

#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace PlayerEPtzTests
{
using namespace nsPlayerOcx;

// The comparison is by raw bytes, so floats must agree to the last bit; an expected record has to
// come from the same calculation, not from nearly equal numbers.
bool SameRecord(const stDef_FishEye &a, const stDef_FishEye &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A record of a mode and window with the default matrices of that mode.
stDef_FishEye Record(int mode, int wnd)
{
    stDef_FishEye f{};
    f.vm_nMode = mode;
    // vm_nSelWnd is still 0, the value for ALL, at this call, so every window of the mode gets its
    // defaults. With the window set first, only that window's views would be filled in.
    CDewarp::s_S_CalculateMatrix(&f, 0, 0, 0, 0);
    f.vm_nSelWnd = wnd;
    return f;
}

// An open dialog over a record, with the owner's pointer.
struct Dlg
{
    // The record is used through a pointer, so it must outlive this object; the tests declare it
    // first. owner plays the part of the pointer that the dialog clears when it closes.
    explicit Dlg(stDef_FishEye *rec, int h = 1080)
    {
        p = new CDlgEPTZ;
        owner = p;
        p->vm_ppOwnerSlot = &owner;
        p->vm_pFishEye = rec;
        p->vm_nPicWidth = h;
        p->vm_nPicHeight = h;
        p->m_F_b_Create();
        p->show();
        guard = p;
    }
    // A dialog that closed itself has already set guard to null, and deleting null does nothing.
    ~Dlg() { delete guard.data(); }
    void ChooseMode(const char *text) { p->m_F_p_ModeBox()->setCurrentText(QString::fromLatin1(text)); }
    void ChooseWindow(const char *text) { p->m_F_p_WindowBox()->setCurrentText(QString::fromLatin1(text)); }
    CDlgEPTZ *p = nullptr;
    CDlgEPTZ *owner = nullptr;
    QPointer<CDlgEPTZ> guard;
};

QStringList Texts(QComboBox *b)
{
    QStringList l;
    for (int i = 0; i < b->count(); ++i)
        l << b->itemText(i);
    return l;
}

TEST(PlayerEPtz, ModeChangesKeepAWindowThatStillExistsElseSelectAll)
{
    // 4R to 9R keeps window 3, since both modes have one. 9R to 2P cannot keep window 7 with two
    // windows left, so the box shows ALL and the record gets 0.
    const struct
    {
        const char *from;
        int fromMode;
        const char *wnd;
        const char *to;
        int toMode;
        const char *shown;
        int recWnd;
    } cases[] = {
        {"4R", 6, "3", "9R", 7, "3", 3},   {"9R", 7, "7", "2P", 9, "ALL", 0},  {"1O8R", 4, "9", "1O5R", 3, "ALL", 0},
        {"2P", 9, "2", "1O3R", 2, "2", 2}, {"1O5R", 3, "ALL", "4R", 6, "ALL", 0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        stDef_FishEye rec = Record(c.fromMode, 0);
        Dlg d(&rec);
        EXPECT_EQ(d.p->m_F_p_ModeBox()->currentText(), QString::fromLatin1(c.from));
        d.ChooseWindow(c.wnd);
        // Steer once so the reset of the mode change shows.
        QTest::mouseClick(d.p->m_F_p_Button(5), Qt::LeftButton);
        // The kept (or cleared) window's views go back to their defaults, the others stay.
        stDef_FishEye want = rec;
        // want was copied after the click, so it carries the steered views. The new mode and
        // window go in before the calculation, because it takes them from the record when it
        // resets the views.
        want.vm_nMode = c.toMode;
        want.vm_nSelWnd = c.recWnd;
        CDewarp::s_S_CalculateMatrix(&want, 0, 0, 0, 0);
        d.ChooseMode(c.to);
        EXPECT_EQ(rec.vm_nMode, c.toMode);
        EXPECT_EQ(d.p->m_F_p_WindowBox()->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(rec.vm_nSelWnd, c.recWnd);
        const int n = CDlgEPTZ::s_F_n_ModeWindows(c.toMode);
        // The first entry is ALL, hence one more entry than windows: 4R gives 5, with window 4 at
        // index 4.
        ASSERT_EQ(d.p->m_F_p_WindowBox()->count(), n + 1);
        EXPECT_EQ(d.p->m_F_p_WindowBox()->itemData(n).toInt(), n);
        EXPECT_TRUE(SameRecord(rec, want)) << "the views reset";
    }
}

TEST(PlayerEPtz, InitShowsTheNineModesTheRecordsWindowAndSpeedFive)
{
    stDef_FishEye rec = Record(7, 4);
    Dlg d(&rec);
    EXPECT_EQ(Texts(d.p->m_F_p_ModeBox()),
              QStringList({"1O", "1O3R", "1O5R", "1O8R", "1R", "4R", "9R", "1P", "2P"}));
    EXPECT_EQ(Texts(d.p->m_F_p_WindowBox()), QStringList({"ALL", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(d.p->m_F_p_WindowBox()->currentText(), QStringLiteral("4"));
    EXPECT_EQ(d.p->m_F_p_Speed()->minimum(), 1);
    EXPECT_EQ(d.p->m_F_p_Speed()->maximum(), 10);
    EXPECT_EQ(d.p->m_F_p_Speed()->value(), 5);
    EXPECT_TRUE(d.p->m_F_p_ModeBox()->isEnabled());
    EXPECT_TRUE(SameRecord(rec, Record(7, 4))) << "opening changes nothing";

    // A window the mode does not have: "ALL".
    stDef_FishEye odd = Record(1, 5);
    Dlg d2(&odd);
    EXPECT_EQ(d2.p->m_F_p_WindowBox()->currentText(), QStringLiteral("ALL"));
}

TEST(PlayerEPtz, EveryButtonStepsByItsTableTimesTheSpeed)
{
    const struct
    {
        int btn;
        float pan, tilt, zoom; // per unit of speed for pan and tilt
    } table[] = {{0, 0, 0, 0.1f},    {1, 0, 0, -0.1f}, {2, -1, 1, 0}, {3, 0, 1, 0}, {4, 1, 1, 0}, {5, -1, 0, 0},
                 {6, 0, 0, 0},       {7, 1, 0, 0},     {8, -1, -1, 0}, {9, 0, -1, 0}, {10, 1, -1, 0}};
    for (int speed : {10, 1, 5})
        for (const auto &t : table)
        {
            SCOPED_TRACE("button " + std::to_string(1015 + t.btn) + " speed " + std::to_string(speed));
            stDef_FishEye rec = Record(6, 2);
            Dlg d(&rec, 1000);
            d.p->m_F_p_Speed()->setValue(speed);
            QTest::mouseClick(d.p->m_F_p_Button(t.btn), Qt::LeftButton);
            stDef_FishEye want = Record(6, 2);
            // Button 2 at speed 5 must give pan -0.05 and tilt 0.05. Buttons 0 and 1 zoom by 0.1
            // in or out at every speed, so s is left out of the zoom.
            const float s = 0.01f * float(speed);
            CDewarp::s_S_CalculateMatrix(&want, 1000, t.pan * s, t.tilt * s, t.zoom);
            EXPECT_TRUE(SameRecord(rec, want));
            // Equality alone would also hold if neither record moved, so at speed 10 the steering
            // buttons must differ from the start. Button 6 has a row of zeros and the two zoom
            // buttons are left out.
            if (t.btn != 6 && speed == 10 && t.btn > 1)
                EXPECT_FALSE(SameRecord(rec, Record(6, 2))) << "a step moves the view";
        }
    float pan, tilt, zoom;
    CDlgEPTZ::s_S_Steps(4, 10, pan, tilt, zoom);
    EXPECT_FLOAT_EQ(pan, 0.1f);
    EXPECT_FLOAT_EQ(tilt, 0.1f);
    CDlgEPTZ::s_S_Steps(8, 1, pan, tilt, zoom);
    EXPECT_FLOAT_EQ(pan, -0.01f);
    EXPECT_FLOAT_EQ(tilt, -0.01f);
}

TEST(PlayerEPtz, ModeZeroDisablesEveryControl)
{
    stDef_FishEye rec{};
    Dlg d(&rec);
    EXPECT_FALSE(d.p->m_F_p_ModeBox()->isEnabled());
    EXPECT_FALSE(d.p->m_F_p_WindowBox()->isEnabled());
    EXPECT_FALSE(d.p->m_F_p_Speed()->isEnabled());
    for (int i = 0; i < CDlgEPTZ::vs_nButtons; ++i)
        EXPECT_FALSE(d.p->m_F_p_Button(i)->isEnabled()) << i;
    QTest::mouseClick(d.p->m_F_p_Button(0), Qt::LeftButton);
    EXPECT_TRUE(SameRecord(rec, stDef_FishEye{}));

    // Pointed at a fisheye cell: everything enabled, the cell's mode shown.
    stDef_FishEye fish = Record(9, 1);
    // The same dialog is pointed at another record, so the controls have to be enabled again
    // without reopening it.
    d.p->m_S_SetFishEye(&fish, nullptr, 640, 480);
    EXPECT_TRUE(d.p->m_F_p_Speed()->isEnabled());
    EXPECT_TRUE(d.p->m_F_p_Button(10)->isEnabled());
    EXPECT_EQ(d.p->m_F_p_ModeBox()->currentText(), QStringLiteral("2P"));
    EXPECT_EQ(d.p->m_F_p_WindowBox()->currentText(), QStringLiteral("1"));
}

TEST(PlayerEPtz, ClosingDeletesTheDialogAndClearsTheOwnersPointer)
{
    stDef_FishEye rec = Record(6, 0);
    Dlg d(&rec);
    QTest::keyClick(d.p, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.guard.isNull(); }, 5000));
    EXPECT_EQ(d.owner, nullptr);
}

// The division control's command 2503: open, close, the menu's check mark, a full-screen switch.
TEST(PlayerEPtz, TheCellMenuOpensAndClosesTheDialogAndFullScreenReopensIt)
{
    CEnvObj env;
    std::atomic<int> slotCh[16];
    for (auto &s : slotCh)
        s.store(-1);
    slotCh[0] = 2;
    s_S_SetPlayerPictures(&env);
    QWidget parent;
    parent.resize(640, 480);
    parent.show();
    auto *mgr = new CWndDivManager_PB(&env, slotCh);
    stDef_WndDivManagerInit init;
    init.pMainWnd = &parent;
    init.pParent = &parent;
    init.bRenderType = 1;
    ASSERT_TRUE(mgr->m_F_b_Init(init));
    CWndDivCtrl_PB *ctrl = mgr->m_F_p_MainPB();
    ctrl->m_S_Place(CRect(0, 0, 640, 480));
    ctrl->m_S_SetLayout(1);
    ctrl->m_S_SetFocusCell(0);
    ctrl->m_S_OnCommand(CWndDivCtrl_PB::emVal_CmdCamera + 2);
    // The menu is built anew on each call, so the answer shows the present state. When the entry
    // is missing, checked keeps its old value.
    auto hasEPtz = [&](bool *checked) {
        std::unique_ptr<QMenu> m(ctrl->m_F_p_BuildMenu());
        for (QAction *a : m->actions())
            if (a->data().toInt() == CWndDivCtrl_PB::emVal_CmdEPtz)
            {
                *checked = a->isChecked();
                return true;
            }
        return false;
    };
    bool checked = false;
    EXPECT_FALSE(hasEPtz(&checked)) << "not a fisheye cell";
    ctrl->m_F_r_Fish(1, 0) = Record(6, 0);
    ASSERT_TRUE(hasEPtz(&checked));
    EXPECT_FALSE(checked);

    ctrl->m_S_OnCommand(CWndDivCtrl_PB::emVal_CmdEPtz);
    QPointer<CDlgEPTZ> dlg = ctrl->m_F_p_EPtz();
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_TRUE(hasEPtz(&checked));
    EXPECT_TRUE(checked);
    QTest::mouseClick(dlg->m_F_p_Button(0), Qt::LeftButton);
    stDef_FishEye want = Record(6, 0);
    CDewarp::s_S_CalculateMatrix(&want, 0, 0, 0, 0.1f);
    EXPECT_TRUE(SameRecord(ctrl->m_F_r_Fish(1, 0), want)) << "steering writes the cell's record";

    // The switch replaces the dialog: the control returns a new one while the QPointer to the
    // first becomes null, so a plain pointer kept across it would dangle.
    ctrl->m_S_FullScreen(true, CRect(0, 0, 640, 480));
    ASSERT_NE(ctrl->m_F_p_EPtz(), nullptr) << "reopened after the switch";
    EXPECT_TRUE(dlg.isNull()) << "the old one is gone";
    ctrl->m_S_FullScreen(false, CRect());

    // The command is a toggle. The dialog reopened by the switch is still there, so this call
    // closes it and the next one opens another.
    ctrl->m_S_OnCommand(CWndDivCtrl_PB::emVal_CmdEPtz);
    EXPECT_EQ(ctrl->m_F_p_EPtz(), nullptr);
    ctrl->m_S_OnCommand(CWndDivCtrl_PB::emVal_CmdEPtz);
    dlg = ctrl->m_F_p_EPtz();
    ASSERT_FALSE(dlg.isNull()) << "a new dialog after closing";
    delete mgr;
    EXPECT_TRUE(dlg.isNull()) << "the control's destruction closes it";
}
}
