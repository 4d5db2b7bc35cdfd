// The schedule block dialog driven as a person would: times typed into the pickers, the
// record type and input chosen with the keyboard, OK clicked.
#include "console/setup/CDlg_ScheduleSettingDetail.h"
#include "console/setup/CDlg_TemplateSetting.h"
#include "base/xml/CXmlObj.h"

#include "gui/date/CDateTimeCtrlMouseWheel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace ScheduleBlockDialogTests
{
using Block = CScheduleDoc::stDef_SchInfo;

// Types hours and minutes into their sections, as a person tabbing through the field.
void TypeTime(CDateTimeCtrlMouseWheel *pl_p, const char *pl_szHour, const char *pl_szMinute)
{
    // Picking the section first sends the two digits to the hours or the minutes alone; otherwise
    // they would land in whichever section was current.
    pl_p->setFocus();
    pl_p->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(pl_p, QString::fromLatin1(pl_szHour));
    pl_p->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(pl_p, QString::fromLatin1(pl_szMinute));
}

// Clicks OK and returns the block the dialog then holds. Use it only where OK will be accepted: a
// refusal opens a modal message box, and nothing here closes it, so the click would not return.
Block RunOk(CDlg_ScheduleSettingDetail &vl_dlg)
{
    vl_dlg.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&vl_dlg));
    QTest::mouseClick(vl_dlg.m_F_p_OK(), Qt::LeftButton);
    EXPECT_EQ(vl_dlg.result(), QDialog::Accepted);
    return vl_dlg.m_F_st_GetBlock();
}

// Gives the number behind each entry in list order, so the tests compare what a choice means and
// not its label; an empty box gives an empty list.
QList<int> Data(QComboBox *pl_p)
{
    QList<int> out;
    for (int i = 0; i < pl_p->count(); ++i)
        out.append(pl_p->itemData(i).toInt());
    return out;
}

// 75 minutes must show as 01:15 and 1439 as 23:59. Typing 18:00 to 06:00 turns the range round,
// and OK returns it as 360 to 1080 with alarms and type untouched.
TEST(ScheduleBlockDialog, ShowsTheBlockAndSwapsAnEndBeforeTheStart)
{
    // The values are type, start, end, pre-alarm, post-alarm, input, input mode and forced
    // recording, in that order.
    CDlg_ScheduleSettingDetail dlg(nullptr, 0, Block{2, 75, 1439, 7, 12, 0, 1, 1});
    EXPECT_EQ(dlg.m_F_p_Start()->displayFormat(), QStringLiteral("HH:mm"));
    EXPECT_EQ(dlg.m_F_p_PreAlarm()->displayFormat(), QStringLiteral("ss"));
    EXPECT_EQ(dlg.m_F_p_Start()->time(), QTime(1, 15));
    EXPECT_EQ(dlg.m_F_p_End()->time(), QTime(23, 59));
    EXPECT_EQ(dlg.m_F_p_PreAlarm()->time().second(), 7);
    EXPECT_EQ(dlg.m_F_p_PostAlarm()->time().second(), 12);
    EXPECT_TRUE(dlg.m_F_p_Force()->isChecked());
    EXPECT_EQ(dlg.m_F_p_Type()->currentData().toInt(), 2);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    TypeTime(dlg.m_F_p_Start(), "18", "00");
    TypeTime(dlg.m_F_p_End(), "06", "00");
    // The start field still shows 18:00 with an earlier end typed: the swap belongs to OK, not to
    // the typing.
    EXPECT_EQ(dlg.m_F_p_Start()->time(), QTime(18, 0));
    QTest::mouseClick(dlg.m_F_p_Force(), Qt::LeftButton);
    const Block b = RunOk(dlg);
    EXPECT_EQ(b.nStartMinute, 360);
    EXPECT_EQ(b.nEndMinute, 1080);
    EXPECT_EQ(b.nPreAlarm, 7);
    EXPECT_EQ(b.nPostAlarm, 12);
    EXPECT_EQ(b.nEventForce, 0);
    EXPECT_EQ(b.nRecordType, 2);
}

// A start equal to the end is refused with a message; the dialog stays open with the block.
TEST(ScheduleBlockDialog, AnEmptyRangeIsRefused)
{
    CDlg_ScheduleSettingDetail dlg(nullptr, 0, Block{1, 900, 960, 0, 0, 0, 0, 0});
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    TypeTime(dlg.m_F_p_End(), "15", "00");
    QStringList seen;
    // The message box runs its own event loop inside the click on OK, so the answer has to come
    // from a timer that fires in that loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        {
            seen << box->text();
            box->accept();
        }
    });
    // Ticks repeat every 5 ms until the box is up; once accepted it is no longer the active modal
    // widget, so it is counted once.
    answer.start(5);
    QTest::mouseClick(dlg.m_F_p_OK(), Qt::LeftButton);
    answer.stop();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], QStringLiteral("The start time and the end time are the same."));
    EXPECT_TRUE(dlg.isVisible());
    // A refused OK leaves the stored block alone: its end is still 960, although the field shows
    // 15:00.
    EXPECT_EQ(dlg.m_F_st_GetBlock().nEndMinute, 960);
    TypeTime(dlg.m_F_p_End(), "15", "01");
    const Block b = RunOk(dlg);
    EXPECT_EQ(b.nStartMinute, 900);
    EXPECT_EQ(b.nEndMinute, 901);
}

// One wheel notch, 120 units, is sent straight to each picker, with no need for focus or a mouse
// pointer, and the time must stay the same.
TEST(ScheduleBlockDialog, TheWheelChangesNoPicker)
{
    CDlg_ScheduleSettingDetail dlg(nullptr, 0, Block{1, 600, 700, 5, 5, 0, 1, 0});
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    for (CDateTimeCtrlMouseWheel *p : {dlg.m_F_p_Start(), dlg.m_F_p_End(), dlg.m_F_p_PreAlarm(), dlg.m_F_p_PostAlarm()})
    {
        const QTime before = p->time();
        const QPointF at(p->width() / 2.0, p->height() / 2.0);
        QWheelEvent ev(at, p->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(p, &ev);
        QCoreApplication::processEvents();
        EXPECT_EQ(p->time(), before);
    }
}

// Each input takes two entries with the value input * 10 + mode, so two inputs give 0, 1, 10, 11,
// and a block with input 1 and mode 0 selects 10 at index 2. Type 3 is offered only with at least
// one input. A stored value that is not offered selects nothing, index -1. The input box is
// enabled only while type 3 is selected.
TEST(ScheduleBlockDialog, DigitalInputsTable)
{
    struct
    {
        const char *name;
        int diCount;
        Block block;
        QList<int> types, inputs;
        bool inputEnabled;
        int typeSel, inputSel; // selection at opening
    } cases[] = {
        {"no inputs: types 1, 2, 4", 0, Block{1, 0, 10, 5, 5, 0, 1, 0}, {1, 2, 4}, {}, false, 0, -1},
        {"unknown count as none", -1, Block{2, 0, 10, 5, 5, 0, 1, 0}, {1, 2, 4}, {}, false, 1, -1},
        {"two inputs", 2, Block{3, 0, 10, 5, 5, 1, 0, 0}, {1, 2, 3, 4}, {0, 1, 10, 11}, true, 2, 2},
        {"type 3 no longer offered: no selection", 0, Block{3, 0, 10, 5, 5, 1, 0, 0}, {1, 2, 4}, {}, false, -1, -1},
        {"input beyond the count: no selection", 1, Block{3, 0, 10, 5, 5, 4, 1, 0}, {1, 2, 3, 4}, {0, 1}, true, 2, -1},
        {"huge count is bounded", 1 << 30, Block{1, 0, 10, 5, 5, 0, 1, 0}, {1, 2, 3, 4}, {}, false, 0, 1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        CDlg_ScheduleSettingDetail dlg(nullptr, c.diCount, c.block);
        EXPECT_EQ(Data(dlg.m_F_p_Type()), c.types);
        // The huge count has no written-out input list; only the limit on its length is checked,
        // two entries per allowed input.
        if (c.diCount < (1 << 30))
            EXPECT_EQ(Data(dlg.m_F_p_DI()), c.inputs);
        else
            EXPECT_EQ(dlg.m_F_p_DI()->count(), 2 * CDlg_ScheduleSettingDetail::vs_nMaxDI);
        EXPECT_EQ(dlg.m_F_p_DI()->isEnabled(), c.inputEnabled);
        EXPECT_EQ(dlg.m_F_p_Type()->currentIndex(), c.typeSel);
        EXPECT_EQ(dlg.m_F_p_DI()->currentIndex(), c.inputSel);
    }
}

TEST(ScheduleBlockDialog, ChoosingTheFourthInputGivesInputOneTrue)
{
    CDlg_ScheduleSettingDetail dlg(nullptr, 2, Block{1, 0, 10, 5, 5, 0, 1, 0});
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.m_F_p_DI()->itemText(3), QStringLiteral("DI 1 True"));
    EXPECT_FALSE(dlg.m_F_p_DI()->isEnabled());
    dlg.m_F_p_Type()->setFocus();
    // The types are 1, 2, 3, 4, so two steps down from type 1 reach type 3, which enables the
    // input box.
    QTest::keyClick(dlg.m_F_p_Type(), Qt::Key_Down);
    QTest::keyClick(dlg.m_F_p_Type(), Qt::Key_Down);
    ASSERT_EQ(dlg.m_F_p_Type()->currentData().toInt(), 3);
    ASSERT_TRUE(dlg.m_F_p_DI()->isEnabled());
    dlg.m_F_p_DI()->setFocus();
    // The box starts at index 1, the block's input 0 with mode 1. Two steps reach the last entry
    // and the third has no effect.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(dlg.m_F_p_DI(), Qt::Key_Down);
    const Block b = RunOk(dlg);
    EXPECT_EQ(b.nRecordType, 3);
    EXPECT_EQ(b.nDIID, 1);
    EXPECT_EQ(b.nDIMode, 1);
}

TEST(ScheduleBlockDialog, ValuesNotOfferedAreKeptAndOtherTypesKeepTheirInput)
{
    // Type 3 with no inputs left: OK keeps type 3 and its input.
    {
        // Neither box has a selection here, so OK has to keep 3, 2 and 1 from the block it was
        // given.
        CDlg_ScheduleSettingDetail dlg(nullptr, 0, Block{3, 0, 10, 5, 5, 2, 1, 0});
        const Block b = RunOk(dlg);
        EXPECT_EQ(b.nRecordType, 3);
        EXPECT_EQ(b.nDIID, 2);
        EXPECT_EQ(b.nDIMode, 1);
    }
    // Changed from type 3 to type 2: the input values stay.
    {
        CDlg_ScheduleSettingDetail dlg(nullptr, 2, Block{3, 0, 10, 5, 5, 1, 0, 0});
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.m_F_p_Type()->setFocus();
        QTest::keyClick(dlg.m_F_p_Type(), Qt::Key_Up);
        ASSERT_EQ(dlg.m_F_p_Type()->currentData().toInt(), 2);
        EXPECT_FALSE(dlg.m_F_p_DI()->isEnabled());
        const Block b = RunOk(dlg);
        EXPECT_EQ(b.nRecordType, 2);
        EXPECT_EQ(b.nDIID, 1);
        EXPECT_EQ(b.nDIMode, 0);
    }
}
}

// The block dialog and the template dialog are wide enough for their whole captions (a title
// bar elides them otherwise), and the template dialog's buttons show their whole texts.
TEST(ScheduleBlockDialog, CaptionsFitTheirDialogs)
{
    // The title is measured in bold, as a title bar may draw it, plus 100 pixels beside the text.
    auto captionRoom = [](QWidget &w) {
        QFont f = w.font();
        f.setBold(true);
        return QFontMetrics(f).horizontalAdvance(w.windowTitle()) + 100;
    };
    CDlg_ScheduleSettingDetail block(nullptr, 0, ScheduleBlockDialogTests::Block{1, 0, 10, 5, 5, 0, 1, 0});
    block.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&block));
    EXPECT_EQ(block.windowTitle(), QStringLiteral("Schedule Setting"));
    EXPECT_GE(block.width(), captionRoom(block));

    CXmlObj doc;
    // The dialog gets a pointer to this document, which is declared first and so outlives it.
    doc.m_F_b_LoadXML(QStringLiteral("<root><Template Resolution=\"0\"/></root>"));
    CDlg_TemplateSetting tmpl(nullptr, &doc);
    tmpl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tmpl));
    EXPECT_EQ(tmpl.windowTitle(), QStringLiteral("Template Setting"));
    EXPECT_GE(tmpl.width(), captionRoom(tmpl));
    for (QPushButton *b : tmpl.findChildren<QPushButton *>())
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << b->text().toStdString();
}
