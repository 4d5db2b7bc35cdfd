/*
 * Checks how the number field limits, corrects and parses its text. Typing starts a delayed check
 * that rewrites a value outside the range, while m_F_n_GetVal gives the limited value at once
 * without waiting for it. The timing case watches textChanged, because the correction arrives as a
 * change of text from the event loop.
 */
#include "gui/edit/CNumEdit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

TEST(NumEdit, OutOfRangeCorrectedHalfASecondAfterTheLastKey)
{
    CNumEdit e;
    e.show();
    // The bounds are passed in reverse and still act as 1 to 100: 250 is corrected to 100 and an
    // empty field to 1.
    e.m_S_SetRange(100, 1);
    QSignalSpy changes(&e, &QLineEdit::textChanged);
    QTest::keyClicks(&e, QStringLiteral("25"));
    // A key before the check restarts it.
    EXPECT_FALSE(changes.wait(250));
    // Started before the key, so a late test thread only lengthens what is measured.
    QElapsedTimer t;
    t.start();
    QTest::keyClicks(&e, QStringLiteral("0"));
    EXPECT_EQ(e.text(), QStringLiteral("250"));
    EXPECT_TRUE(e.m_F_b_CheckPending());
    changes.clear();
    ASSERT_TRUE(changes.wait(3000));
    // 490 rather than 500 leaves a small margin for a timer that fires slightly early.
    EXPECT_GE(t.elapsed(), 490);
    EXPECT_EQ(e.text(), QStringLiteral("100"));
    EXPECT_EQ(e.m_F_n_GetVal(), 100);

    // Emptied: the minimum.
    QTest::keyClick(&e, Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_TRUE(e.text().isEmpty());
    changes.clear();
    ASSERT_TRUE(changes.wait(3000));
    EXPECT_EQ(e.text(), QStringLiteral("1"));

    // Inside the range nothing changes.
    e.clear();
    QTest::keyClicks(&e, QStringLiteral("42"));
    changes.clear();
    // The wait outlasts the half second, so a correction would have arrived by now.
    EXPECT_FALSE(changes.wait(800));
    EXPECT_EQ(e.text(), QStringLiteral("42"));
}

TEST(NumEdit, WithoutRangeNothingIsCorrected)
{
    CNumEdit e;
    // Equal bounds mean no range, so typing starts no check and values beyond 32 bits come back
    // whole.
    e.m_S_SetRange(7, 7);
    QTest::keyClicks(&e, QStringLiteral("-12345678901"));
    EXPECT_FALSE(e.m_F_b_CheckPending());
    EXPECT_EQ(e.m_F_n_GetVal(), -12345678901ll);
    e.m_S_SetVal(5000000000ll);
    EXPECT_EQ(e.text(), QStringLiteral("5000000000"));
    EXPECT_EQ(e.m_F_n_GetVal(), 5000000000ll);
    e.m_S_SetRange(0, 4000000000ll);
    EXPECT_EQ(e.m_F_n_GetVal(), 4000000000ll) << "clamped once there is a range";
}

TEST(NumEdit, ParsingTable)
{
    constexpr int64_t nMax = std::numeric_limits<int64_t>::max(), nMin = std::numeric_limits<int64_t>::min();
    // Parsing skips leading blanks, takes one optional sign and then digits up to the first other
    // character. In +-3 the second sign ends it before a digit, which gives 0. Values beyond 64
    // bits stop at the nearest limit.
    struct Case
    {
        const char *text;
        int64_t want;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {" \t +12abc", 12},
        {"  -7", -7},
        {"+-3", 0},
        {"2147483648", 2147483648ll},
        {"9223372036854775807", nMax},
        {"-9223372036854775808", nMin},
        {"9223372036854775808", nMax},          // one past: saturates
        {"123456789012345678901234567890", nMax}, // far beyond 64 bits
        {"-99999999999999999999", nMin},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CNumEdit::s_F_n_Parse(QString::fromLatin1(c.text)), c.want) << c.text;

    // Beyond 64 bits with a range: the bound is shown.
    CNumEdit e;
    e.m_S_SetRange(-5, 5);
    e.setText(QStringLiteral("123456789012345678901234567890"));
    EXPECT_EQ(e.m_F_n_GetVal(), 5);
}
