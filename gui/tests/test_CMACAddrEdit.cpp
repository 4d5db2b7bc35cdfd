/*
 * Drives the masked address field with key events and compares its text and selection afterwards.
 * The fixture builds a new field for each test, puts it into a known state with Set and gets the
 * selection back through Sel as a start and an end. The tables run many rows on one field, so each
 * row sets the text and selection again before its key. The mask and the accepted characters stay
 * as last set, and the clipboard is shared by the whole application.
 */
#include "gui/edit/CMACAddrEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
const QString vs_sFull = QStringLiteral("00:11:22:33:44:55");

class MacEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_edit.show();
        m_edit.setFocus();
    }
    // Text and selection as [start, end).
    void Set(const QString &s, int start, int end)
    {
        m_edit.setText(s);
        // setSelection takes a start and a length, so the end offset becomes end - start. An empty
        // range is placed as a plain caret.
        if (start == end)
            m_edit.setCursorPosition(start);
        else
            m_edit.setSelection(start, end - start);
    }
    std::pair<int, int> Sel() const
    {
        int a = 0, b = 0;
        m_edit.m_S_GetSel(a, b);
        return {a, b};
    }
    static void SetClipboard(const QString &s) { QGuiApplication::clipboard()->setText(s); }

    CMACAddrEdit m_edit;
};
} // namespace

TEST_F(MacEditTest, TypingFillsTheMask)
{
    // Five keys give seven characters. A colon is put in by the digit that follows it, not by the
    // one that ends a pair, so 00:11:AB below has no trailing colon until one is typed.
    QTest::keyClicks(&m_edit, QStringLiteral("0011A"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("00:11:A"));
    EXPECT_EQ(Sel(), std::make_pair(7, 7));
    QTest::keyClicks(&m_edit, QStringLiteral("b"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("00:11:AB")) << "lower case becomes upper case";
    QTest::keyClicks(&m_edit, QStringLiteral("Gg-x "));
    EXPECT_EQ(m_edit.text(), QStringLiteral("00:11:AB")) << "characters outside the set and mask do nothing";
    EXPECT_EQ(Sel(), std::make_pair(8, 8));
    QTest::keyClicks(&m_edit, QStringLiteral(":"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("00:11:AB:")) << "a separator typed on its place";

    // Overwrite in the middle; the separator is stepped over.
    Set(vs_sFull, 2, 2);
    // Place 2 is a colon, so the 9 goes to place 3, overwrites the 1 there and leaves the caret at
    // 4.
    QTest::keyClicks(&m_edit, QStringLiteral("9"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("00:91:22:33:44:55"));
    EXPECT_EQ(Sel(), std::make_pair(4, 4));
    // At the end of the mask typing stops.
    Set(vs_sFull, 17, 17);
    QTest::keyClicks(&m_edit, QStringLiteral("7"));
    EXPECT_EQ(m_edit.text(), vs_sFull);
}

TEST_F(MacEditTest, BackspaceDeleteAndCutTable)
{
    // Removing in the middle writes 0, so that later digits keep their places: Backspace at 4
    // turns 00:11 into 00:01 and moves the caret to 3. The text gets shorter only when the removal
    // reaches its end, as with 12-17. Over 3-8, Backspace collapses the selection to its start,
    // while Delete and Ctrl+X keep it.
    struct Case
    {
        const char *text;
        int start, end;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *want;
        int wantStart, wantEnd;
    } cases[] = {
        {"00:11", 5, 5, Qt::Key_Backspace, {}, "00:1", 4, 4},
        {"00:11:22:33:44:55", 4, 4, Qt::Key_Backspace, {}, "00:01:22:33:44:55", 3, 3},
        {"00:11:22:33:44:55", 3, 3, Qt::Key_Backspace, {}, "00:11:22:33:44:55", 2, 2}, // separator stays
        {"00:11:22:33:44:55", 3, 8, Qt::Key_Backspace, {}, "00:00:00:33:44:55", 3, 3},
        {"00:11:22:33:44:55", 12, 17, Qt::Key_Backspace, {}, "00:11:22:33:", 12, 12},
        {"00:11", 0, 0, Qt::Key_Backspace, {}, "00:11", 0, 0},
        {"00:11:22:33:44:55", 3, 8, Qt::Key_Delete, {}, "00:00:00:33:44:55", 3, 8},
        {"00:11:22:33:44:55", 12, 17, Qt::Key_Delete, {}, "00:11:22:33:", 12, 12},
        {"00:11:22:33:44:55", 5, 5, Qt::Key_Delete, {}, "00:11:22:33:44:55", 5, 5}, // no selection
        {"00:11:22:33:44:55", 3, 8, Qt::Key_X, Qt::ControlModifier, "00:00:00:33:44:55", 3, 8},
        {"00:11:22:33:44:55", 0, 2, Qt::Key_Insert, {}, "00:11:22:33:44:55", 0, 2},
    };
    for (const Case &c : cases)
    {
        // Filled anew for each row, so a cut that did copy would show as a changed clipboard.
        SetClipboard(QStringLiteral("kept"));
        Set(QString::fromLatin1(c.text), c.start, c.end);
        QTest::keyClick(&m_edit, c.key, c.mods);
        EXPECT_EQ(m_edit.text(), QString::fromLatin1(c.want)) << c.text << " " << c.start << "-" << c.end;
        EXPECT_EQ(Sel(), std::make_pair(c.wantStart, c.wantEnd)) << c.text << " " << c.start << "-" << c.end;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept")) << "cut copies nothing";
    }
}

TEST_F(MacEditTest, PasteFillsByPosition)
{
    // Each pasted character belongs to the place at the same distance from the start. In
    // 001122334455 the third character, a 1, falls on a colon and is lost, so the next pair is 12.
    // The selection left behind ends at 16 at most, the index of the last mask place: a full paste
    // gives 0-16, and a caret at 17 gives 16-17.
    struct Case
    {
        const char *text;
        int start, end;
        const char *paste;
        const char *want;
        int wantStart, wantEnd;
    } cases[] = {
        {"", 0, 0, "00:11:22:33:44:55", "00:11:22:33:44:55", 0, 16},
        {"", 0, 0, "001122334455", "00:12:33:45:", 0, 12}, // separators' places skip characters
        {"", 0, 0, "ab:cd:ez", "AB:CD:E0", 0, 8},          // lower case raised, others "0"
        {"00:11:22:33:44:55", 3, 8, "99:88:77", "00:99:88:33:44:55", 3, 8},
        {"00:11", 5, 5, ":ff:ee:dd:cc", "00:11:FF:EE:DD:CC", 5, 16},
        {"00:11:22:33:44:55", 17, 17, "12", "00:11:22:33:44:55", 16, 17}, // no room
    };
    for (const Case &c : cases)
    {
        Set(QString::fromLatin1(c.text), c.start, c.end);
        SetClipboard(QString::fromLatin1(c.paste));
        QTest::keyClick(&m_edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(m_edit.text(), QString::fromLatin1(c.want)) << c.paste;
        EXPECT_EQ(Sel(), std::make_pair(c.wantStart, c.wantEnd)) << c.paste;
    }
    // Copy is the field's own copy of the selection.
    Set(vs_sFull, 3, 8);
    QTest::keyClick(&m_edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("11:22"));

    QGuiApplication::clipboard()->clear();
    // The clipboard takes ownership of the new object. It carries no text, so ProcessPaste must
    // return false and leave the field alone.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    Set(vs_sFull, 0, 0);
    EXPECT_FALSE(m_edit.ProcessPaste());
    EXPECT_EQ(m_edit.text(), vs_sFull);
}

TEST_F(MacEditTest, ReadOnlyIgnoresEveryKey)
{
    Set(vs_sFull, 5, 5);
    EXPECT_TRUE(m_edit.SetReadOnly(TRUE));
    QTest::keyClicks(&m_edit, QStringLiteral("AB"));
    for (const Qt::Key k : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left, Qt::Key_Home})
        QTest::keyClick(&m_edit, k);
    EXPECT_EQ(m_edit.text(), vs_sFull);
    EXPECT_EQ(Sel(), std::make_pair(5, 5)) << "not even the caret moves";
    EXPECT_TRUE(m_edit.SetReadOnly(FALSE));
    // Left moves the caret from 5 to 4, where F overwrites the second 1. The result also shows
    // that the keys sent while read-only had not moved the caret.
    QTest::keyClick(&m_edit, Qt::Key_Left);
    QTest::keyClicks(&m_edit, QStringLiteral("F"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("00:1F:22:33:44:55"));
}

TEST_F(MacEditTest, MaskAndValidSet)
{
    // A mask needs a # place and a length from 2 to 254. The rows test both sides of each limit,
    // and ab is long enough but has no place for input.
    struct Case
    {
        QString mask;
        bool ok;
    } cases[] = {
        {QStringLiteral("#"), false},
        {QStringLiteral("ab"), false},
        {QStringLiteral("##"), true},
        {QString(254, u'#'), true},
        {QString(255, u'#'), false},
    };
    for (const Case &c : cases)
    {
        m_edit.setText(QStringLiteral("12"));
        // The field keeps its mask from row to row, so a refused mask must leave the last accepted
        // one in force.
        const QString before = m_edit.GetCurrentMask();
        EXPECT_EQ(m_edit.SetCurrentMask(c.mask) != FALSE, c.ok) << c.mask.size();
        EXPECT_EQ(m_edit.GetCurrentMask(), c.ok ? c.mask : before);
        EXPECT_EQ(m_edit.text().isEmpty(), c.ok) << "a new mask clears the text";
    }
    ASSERT_TRUE(m_edit.SetCurrentMask(QStringLiteral("###.###")));
    std::vector<UINT> none;
    // An empty set is refused. The set passed next replaces the accepted characters, so A stops
    // being valid.
    EXPECT_FALSE(m_edit.SetValidEditChars(&none));
    const std::vector<UINT> digits{'1', '2', '3'};
    EXPECT_TRUE(m_edit.SetValidEditChars(&digits));
    EXPECT_FALSE(m_edit.IsValidEditChar(u'A'));
    // A and 4 are not in the set and are dropped. That leaves 1, 2, 3, 3, and the last 3 brings in
    // the dot before it.
    QTest::keyClicks(&m_edit, QStringLiteral("1A2343"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("123.3"));
}

// A text longer than the mask (set from outside): the places past the mask are kept as
// they stand and nothing reads past the mask or the text.
TEST_F(MacEditTest, TextLongerThanTheMask)
{
    // These are 23 characters against a mask of 17 places, so indexes 17 to 22 have no mask place.
    const QString sLong = QStringLiteral("00:11:22:33:44:55:66:77");
    Set(sLong, 20, 20);
    QTest::keyClicks(&m_edit, QStringLiteral("A:"));
    EXPECT_EQ(m_edit.text(), sLong);
    // The character stays, but the caret still steps back from 20 to 19.
    QTest::keyClick(&m_edit, Qt::Key_Backspace);
    EXPECT_EQ(m_edit.text(), sLong);
    EXPECT_EQ(Sel(), std::make_pair(19, 19));
    // Only places 15 and 16 lie inside the mask and become 0; 17 to 19 keep their characters.
    Set(sLong, 15, 20);
    QTest::keyClick(&m_edit, Qt::Key_Delete);
    EXPECT_EQ(m_edit.text(), QStringLiteral("00:11:22:33:44:00:66:77"));
    SetClipboard(QStringLiteral("ff:ff:ff:ff:ff:ff:ff:ff"));
    Set(sLong, 4, 4);
    QTest::keyClick(&m_edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_edit.text(), sLong) << "no room without a selection";
    EXPECT_EQ(Sel(), std::make_pair(4, 4));
    // The selection reaches the end of the text, but the paste fills places 12 to 16 only.
    Set(sLong, 12, 23);
    QTest::keyClick(&m_edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_edit.text(), QStringLiteral("00:11:22:33:FF:FF:66:77")) << "past the mask the text stays";
}
