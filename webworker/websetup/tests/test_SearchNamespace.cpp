// The LAN search through the real drivers: the simulated ORBX camera answers the broadcast
// inside a network namespace of the test's own, with "&" in its name and model.
#include "webworker/websetup/tests/ProcFixture.h"

#include "camdrivers/CDevice.h"
#include "testkit/SimOrbx.h"

#include <cstdlib>

using namespace WsTest;

namespace
{
    class SearchNs : public Proc
    {
    };
}

TEST_F(SearchNs, ACameraNamedWithTheSeparatorAddsNoItems)
{
    if (!std::getenv("QX_WSSEARCH_IN_NETNS"))
    {
        if (!SimOrbx::Available())
            QX_SKIP_MISSING() << "python3 or simorbx missing";
        if (!QxTest::HaveProgram("unshare") || !QxTest::HaveProgram("ip"))
            QX_SKIP_MISSING() << "unshare or ip is missing";
        const std::string ns = geteuid() == 0 ? "unshare -n" : "unshare -rn";
        if (QxTest::Shell(ns + " true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "network namespaces cannot be made here";
        QxTest::TempDir dir;
        const std::string log = dir.Path("child.log");
        const int rc = QxTest::Shell("QX_WSSEARCH_IN_NETNS=1 timeout 300 " + ns + " '" + QxTest::SelfExe() +
                                     "' --gtest_filter=SearchNs.ACameraNamedWithTheSeparatorAddsNoItems >'" + log +
                                     "' 2>&1");
        const std::string text = QxTest::ReadFile(log);
        if (rc == 0 && text.find("[  SKIPPED ]") != std::string::npos)
            GTEST_SKIP() << "skipped in the namespace:\n" << text;
        EXPECT_EQ(rc, 0) << text;
        return;
    }
    const char *setup = "ip link add qxw0 type veth peer name qxw1 && ip addr add 10.77.0.1/24 dev qxw0 && "
                        "ip addr add 10.77.0.2/24 dev qxw1 && ip link set qxw0 up && ip link set qxw1 up && "
                        "ip link set lo up";
    if (QxTest::Shell(std::string("(") + setup + ") >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    // The pair carries packets once both ends report carrier (sysfs here may be the host's).
    QxTest::Await(
        [] {
            return QxTest::Shell("ip -o link show qxw0 | grep -q LOWER_UP && ip -o link show qxw1 | grep -q LOWER_UP") == 0;
        },
        30000);
    SimOrbx::Camera orbx;
    ASSERT_TRUE(orbx.Start("Brand.Brand=ORBX\nBrand.ProdNbr=FD&93\nNetwork.Interface.I0.Active.MACAddress=00-0F-7C-11-22-33\n"
                           "Network.HostName=Hall & Stairs&Count:9&\n",
                           "admin", "pw", {"--udp-port", "4416", "--udp-host", "0.0.0.0"}));
    WriteSystem("");
    CRequestProcWS::stDef_Options opt;
    opt.fnCreateDriver = [](int type) { return CDevice::s_F_p_CreateNew(type); };
    opt.nSearchSeconds = 2;
    opt.nSearchMarginMs = 20000;
    Make(opt);
    const std::string r = AskText(26, "");
    const QString want = QStringLiteral("0&FD\uFF0693&Hall \uFF06 Stairs\uFF06Count:9\uFF06&127.0.0.1&00-0F-7C-11-22-33&") +
                         QString::number(orbx.Port()) + QStringLiteral("&Count:1&");
    EXPECT_NE(r.find(want.toStdString()), std::string::npos) << r;
    EXPECT_EQ(std::count(r.begin(), r.end(), '&'), 6 + 1 + 2 + 2 + 6 + 1) << r;
}
