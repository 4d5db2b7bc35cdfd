#include "testkit/QxGuiTest.h"

#include <cstdlib>

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

// Test main of widget tests: an application on the offscreen platform with one fixed font,
// so painted pixels and metrics do not depend on the machine.
int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QxTest::UseFixedFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
