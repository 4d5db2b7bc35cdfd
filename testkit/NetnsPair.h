#pragma once

// A network namespace of the test's own with a veth pair in it, for searches that broadcast.
// The test runs itself again inside the namespace, where a variable tells it so:
//     if (!std::getenv("QX_X_IN_NETNS"))
//         return QxTest::RerunInNetns("QX_X_IN_NETNS");
//     if (!QxTest::MakeVethPair("qxw", "10.77.0"))
//         GTEST_SKIP() << "a veth pair cannot be made in the namespace";
//     QxTest::AwaitCarrier("qxw");

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace QxTest
{
    // The current test again, in a new network namespace (and user namespace when not root)
    // with envVar=1; its result is this test's. Skips where unshare or ip is missing or
    // namespaces cannot be made.
    inline void RerunInNetns(const std::string &envVar)
    {
        if (!HaveProgram("unshare") || !HaveProgram("ip"))
            QX_SKIP_MISSING() << "unshare or ip is missing";
        const std::string ns = geteuid() == 0 ? "unshare -n" : "unshare -rn";
        if (Shell(ns + " true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "network namespaces cannot be made here";
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        TempDir dir;
        const std::string log = dir.Path("child.log");
        const int rc = Shell(envVar + "=1 timeout 300 " + ns + " '" + SelfExe() + "' --gtest_filter=" +
                             t->test_suite_name() + "." + t->name() + " >'" + log + "' 2>&1");
        const std::string text = ReadFile(log);
        if (rc == 0 && text.find("[  SKIPPED ]") != std::string::npos)
            GTEST_SKIP() << "skipped in the namespace:\n" << text;
        EXPECT_EQ(rc, 0) << text;
    }

    // In a namespace of the test's own: the veth pair <name>0 (<net>.1/24) and <name>1
    // (<net>.2/24), both up, and lo up; then the shell commands of more, if any. False when
    // any of it fails.
    inline bool MakeVethPair(const std::string &name, const std::string &net, const std::string &more = "")
    {
        const std::string a = name + "0", b = name + "1";
        std::string setup = "ip link add " + a + " type veth peer name " + b + " && ip addr add " + net + ".1/24 dev " +
                            a + " && ip addr add " + net + ".2/24 dev " + b + " && ip link set " + a +
                            " up && ip link set " + b + " up && ip link set lo up";
        if (!more.empty())
            setup += " && " + more;
        return Shell("(" + setup + ") >/dev/null 2>&1") == 0;
    }

    // The pair carries packets once both ends report carrier. Asked of the links themselves:
    // the sysfs of a namespace may be the host's, where they never show.
    inline bool AwaitCarrier(const std::string &name, int timeoutMs = 30000)
    {
        const std::string check = "ip -o link show " + name + "0 | grep -q LOWER_UP && ip -o link show " + name +
                                  "1 | grep -q LOWER_UP";
        return Await([&] { return Shell(check) == 0; }, timeoutMs);
    }
}
