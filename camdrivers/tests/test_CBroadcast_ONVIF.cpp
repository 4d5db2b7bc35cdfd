// The ONVIF LAN search: the probe's bytes, replies taken apart, and a real multicast search
// inside a network namespace against the simulated ONVIF camera's probe responder.

#include "camdrivers/onvif/CBroadcast_ONVIF.h"
#include "camdrivers/onvif/CCam_ONVIF.h"
#include "testkit/SimOnvif.h"

#include "base/xml/CXmlObj.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

TEST(CBroadcast_ONVIF, ProbeHasTheLayoutAndANewUuidEachTime)
{
    const QByteArray a = CBroadcast_ONVIF::s_F_sz_MakeProbe();
    const QByteArray b = CBroadcast_ONVIF::s_F_sz_MakeProbe();
    const QRegularExpression uuid(QStringLiteral("uuid:([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})<"));
    const auto ma = uuid.match(QString::fromUtf8(a)), mb = uuid.match(QString::fromUtf8(b));
    ASSERT_TRUE(ma.hasMatch());
    ASSERT_TRUE(mb.hasMatch());
    EXPECT_NE(ma.captured(1), mb.captured(1));

    const std::string wsa = "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"";
    const std::string nine(9, ' ');
    const std::string want =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?> \t\t<Envelope xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
        "xmlns=\"http://www.w3.org/2003/05/soap-envelope\">" + nine + "<Header><wsa:MessageID " + wsa +
        ">uuid:UUID</wsa:MessageID>" + nine + "<wsa:To " + wsa + ">urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>" +
        nine + "<wsa:Action " + wsa + ">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>\t\t</Header>"
        "<Body><Probe xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"> \t\t<Types>dn:NetworkVideoTransmitter</Types>"
        "<Scopes /></Probe></Body></Envelope>";
    QString masked = QString::fromUtf8(a);
    masked.replace(ma.captured(1), QStringLiteral("UUID"));
    EXPECT_EQ(masked.toStdString(), want);
    CXmlObj doc;
    EXPECT_TRUE(doc.m_F_b_LoadXML(QString::fromUtf8(a)));
}

TEST(CBroadcast_ONVIF, RepliesAreTakenApart)
{
    auto reply = [](const std::string &xaddrs, const std::string &scopes) {
        return QByteArray::fromStdString(
            "<?xml version=\"1.0\"?><e:Envelope><e:Body><d:ProbeMatches><d:ProbeMatch><wsa:EndpointReference>"
            "<wsa:Address>urn:uuid:1234</wsa:Address></wsa:EndpointReference><d:Scopes>" + scopes +
            "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs></d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>");
    };
    const std::string scopes = "onvif://www.onvif.org/hardware/M-1 onvif://www.onvif.org/name/Lobby";
    struct Case
    {
        const char *name;
        QByteArray reply;
        bool ok;
        const char *ip;
        int port;
        const char *model, *camName;
    };
    const Case cases[] = {
        {"port 80 by default", reply("http://10.0.0.5/onvif/device_service", scopes), true, "10.0.0.5", 80, "M-1", "Lobby"},
        {"port given", reply("http://10.0.0.5:8080/onvif/device_service", scopes), true, "10.0.0.5", 8080, "M-1", "Lobby"},
        {"bad port", reply("http://10.0.0.5:x/onvif/device_service", scopes), true, "10.0.0.5", 80, "M-1", "Lobby"},
        {"first device service of several",
         reply("http://10.0.0.5/onvif/other http://10.0.0.6:81/onvif/device_service", scopes), true, "10.0.0.6", 81,
         "M-1", "Lobby"},
        {"another service path", reply("http://10.0.0.5/onvif/services", scopes), false, "", 0, "", ""},
        {"no scopes, last scope before the tag", reply("http://10.0.0.5/onvif/device_service",
                                                       "onvif://www.onvif.org/name/Lobby"),
         true, "10.0.0.5", 80, "", "Lobby"},
        {"no addresses", QByteArray("<a>junk</a>"), false, "", 0, "", ""},
        {"leading zero", reply("http://096.168.1.20/onvif/device_service", scopes), false, "", 0, "", ""},
        {"sign", reply("http://+10.0.0.5/onvif/device_service", scopes), false, "", 0, "", ""},
        {"part above 255", reply("http://10.0.0.256:80/onvif/device_service", scopes), false, "", 0, "", ""},
        {"host name", reply("http://camera.local/onvif/device_service", scopes), false, "", 0, "", ""},
        {"empty", QByteArray(), false, "", 0, "", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        stDef_SearchCamInfo info;
        ASSERT_EQ(CBroadcast_ONVIF::s_F_b_ParseReply(c.reply, info), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(info.nDevType, 3);
        EXPECT_EQ(info.sIP, c.ip);
        EXPECT_EQ(info.nHttpPort, c.port);
        EXPECT_EQ(info.sModelName, c.model);
        EXPECT_EQ(info.sCamName, c.camName);
        EXPECT_EQ(info.sMac, "urn:uuid:1234");
    }
}

namespace
{
    struct Results
    {
        std::mutex mx;
        std::vector<stDef_SearchCamInfo> got;
        std::vector<int> types;
    };

    int Collect(int type, void *user, stDef_SearchCamInfo *info)
    {
        auto *r = static_cast<Results *>(user);
        std::lock_guard lk(r->mx);
        r->types.push_back(type);
        r->got.push_back(*info);
        return 0;
    }

    // Runs one search of the driver and waits for its end record.
    bool Search(Results &r, int seconds)
    {
        CDevice *dev = CDevice::s_F_p_CreateNew(3);
        nsBase::stDef_SearchInfo info{&r, seconds, Collect};
        const auto start = std::chrono::steady_clock::now();
        if (!dev->m_F_b_StartSearchDev(&info))
            return false;
        const bool ended = QxTest::Await(
            [&] {
                std::lock_guard lk(r.mx);
                return !r.got.empty() && r.got.back().sIP.isEmpty();
            },
            (seconds + 5) * 1000);
        const auto took = std::chrono::steady_clock::now() - start;
        CDevice::s_S_DeleteSelf(&dev);
        return ended && took >= std::chrono::seconds(seconds - 1);
    }

    constexpr int vs_nSkip = 77;

    // Inside a network namespace of its own: a veth pair, the camera's probe responder on
    // one end, the search sending from both.
    QX_CHILD(onvif_search_in_netns)
    {
        const char *setup = "ip link add qxo0 type veth peer name qxo1 && ip addr add 10.78.0.1/24 dev qxo0 && "
                            "ip addr add 10.78.0.2/24 dev qxo1 && ip link set qxo0 up && ip link set qxo1 up && "
                            "ip link set lo up";
        if (QxTest::Shell(std::string("(") + setup + ") >/dev/null 2>&1") != 0)
            return vs_nSkip;

        // No camera: only the end record, after the search time.
        {
            Results r;
            if (!Search(r, 1))
                return 10;
            if (r.got.size() != 1 || r.types != std::vector<int>{3} || !r.got[0].sCamName.isEmpty() ||
                r.got[0].nHttpPort != 0)
                return 11;
        }

        QxTest::TempDir dir;
        SimOnvif::Process cam;
        SimOnvif::Fixture fx;
        fx.probeXAddrs = "http://10.78.0.2:{port}/onvif/device_service http://[fe80::1]/onvif/device_service";
        const int port = cam.Start(dir, fx, "a", "b", {"--udp-port", "3702", "--mcast-if", "10.78.0.2"});
        if (port <= 0)
        {
            std::fprintf(stderr, "simonvif: %s\n", cam.Failure().c_str());
            return 12;
        }
        Results r;
        if (!Search(r, 2))
            return 13;
        if (r.got.size() < 2)
            return 14;
        for (size_t i = 0; i + 1 < r.got.size(); ++i)
        {
            const stDef_SearchCamInfo &c = r.got[i];
            if (c.sIP != "10.78.0.2" || c.nHttpPort != port || c.sModelName != "SIM-100" || c.sCamName != "SimCam" ||
                c.sMac != "urn:uuid:5f5a69c2-0000-1000-8000-001122334455" || c.nDevType != 3)
            {
                std::fprintf(stderr, "record %s %d %s %s %s\n", c.sIP.toUtf8().constData(), c.nHttpPort,
                             c.sModelName.toUtf8().constData(), c.sCamName.toUtf8().constData(),
                             c.sMac.toUtf8().constData());
                return 15;
            }
        }
        // The camera saw a probe to the group from each local address.
        int probes = 0;
        for (const std::string &line : cam.Log())
            if (line.find("\"Probe\"") != std::string::npos && line.find("NetworkVideoTransmitter") != std::string::npos)
                ++probes;
        return probes >= 1 ? 0 : 16;
    }
}

TEST(CBroadcast_ONVIF, MulticastSearchInANetworkNamespace)
{
    if (!SimOnvif::Available())
        QX_SKIP_MISSING() << "python3 or simonvif missing";
    if (!QxTest::HaveProgram("unshare") || !QxTest::HaveProgram("ip"))
        QX_SKIP_MISSING() << "unshare or ip is missing";
    const std::string ns = geteuid() == 0 ? "unshare -n" : "unshare -rn";
    if (QxTest::Shell(ns + " true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces cannot be made here";
    const int rc = QxTest::Shell("timeout 60 " + ns + " '" + QxTest::SelfExe() + "' --qx-child onvif_search_in_netns");
    if (rc == vs_nSkip)
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    EXPECT_EQ(rc, 0);
}
