// The LAN search through the real drivers: the simulated ORBX camera answers the broadcast
// inside a network namespace of the test's own, with "&" in its name and model.
#include "webworker/websetup/tests/ProcFixture.h"

#include "camdrivers/CDevice.h"
#include "testkit/NetnsPair.h"
#include "testkit/SimOrbx.h"

#include <cstdlib>

using namespace WsTest;

namespace
{
    // Runs a camera search end to end and checks that ampersands in a camera's own texts can't
    // split the reply into extra items. The test first restarts itself inside a network namespace,
    // then builds the link, starts the simulated camera and sends the search command, in that
    // order, because the search needs both to be up.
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
        return QxTest::RerunInNetns("QX_WSSEARCH_IN_NETNS");
    }
    if (!QxTest::MakeVethPair("qxw", "10.77.0"))
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    QxTest::AwaitCarrier("qxw");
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
    // The match above would miss stray separators elsewhere, so the total is checked too: 18. The
    // four raw ampersands of model and host name would make it 22.
    EXPECT_EQ(std::count(r.begin(), r.end(), '&'), 6 + 1 + 2 + 2 + 6 + 1) << r;
}
