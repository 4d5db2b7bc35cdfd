/*
 * Runs the gtest suite or, when started with --qx-child and a name, just the child function
 * registered under that name, whose result becomes the exit status.
 */
#include "testkit/QxTestKit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

namespace QxTest
{
    std::map<std::string, ChildFn> &Children();
}

int main(int argc, char **argv)
{
    // Widgets, if any test needs them, draw off screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc >= 3 && std::strcmp(argv[1], "--qx-child") == 0)
    {
        auto &children = QxTest::Children();
        auto it = children.find(argv[2]);
        if (it == children.end())
        {
            std::fprintf(stderr, "unknown child %s\n", argv[2]);
            return 127;
        }
        // argc >= 3 keeps this range valid: "--qx-child name a b" gives {a, b}, and with no
        // further arguments it is empty.
        std::vector<std::string> args(argv + 3, argv + argc);
        return it->second(args);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
