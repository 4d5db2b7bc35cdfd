// The Tarnvik LAN search: the request's bytes, replies taken apart within their length, and a
// real multicast search inside a network namespace against the simulated camera.

#include "SimTarnvik.h"

#include "camdrivers/tarnvik/CBroadcast_Tarnvik.h"
#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
    // A full reply as a camera sends it.
    std::vector<char> Reply(uint32_t tag)
    {
        std::vector<char> r(320, '\0');
        memcpy(r.data(), "DVS-SEARCH", 10);
        for (int i = 0; i < 4; ++i)
            r[size_t(112 + i)] = char((tag >> (8 * i)) & 0xFF);
        strcpy(r.data() + 129, "Gate");
        strcpy(r.data() + 209, "TV-2000");
        const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        memcpy(r.data() + 225, mac, 6);
        strcpy(r.data() + 231, "192.168.1.20");
        r[318] = char(0x90);
        r[319] = char(0x1F);
        return r;
    }

    bool Parse(const std::vector<char> &r, size_t len, uint32_t tag, stDef_SearchCamInfo &info)
    {
        // An exact-size copy, so a read past the received bytes is a real over-read.
        std::unique_ptr<char[]> copy(new char[len ? len : 1]);
        memcpy(copy.get(), r.data(), std::min(len, r.size()));
        return CBroadcast_Tarnvik::s_F_b_ParseReply(copy.get(), int(len), tag, info);
    }
}

TEST(CBroadcast_Tarnvik, RequestLayout)
{
    const QByteArray a = CBroadcast_Tarnvik::s_F_a_MakeRequest(0x11223344);
    ASSERT_EQ(a.size(), 124);
    QByteArray want(124, '\0');
    memcpy(want.data(), "DVS-SEARCH", 10);
    const unsigned char tail[] = {24, 0, 0, 0, 0xE8, 0xFC, 0x20, 0x10, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11,
                                  224, 0, 0, 0, 1, 0, 0, 0};
    memcpy(want.data() + 100, tail, sizeof tail);
    EXPECT_EQ(a, want);
}

TEST(CBroadcast_Tarnvik, RepliesAreReadWithinTheirBytes)
{
    const uint32_t tag = 777;
    stDef_SearchCamInfo info;
    std::vector<char> r = Reply(tag);
    ASSERT_TRUE(Parse(r, r.size(), tag, info));
    EXPECT_EQ(info.nDevType, 1);
    EXPECT_EQ(info.sCamName.toStdString(), "Gate");
    EXPECT_EQ(info.sModelName.toStdString(), "TV-2000");
    EXPECT_EQ(info.sMac.toStdString(), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(info.sIP.toStdString(), "192.168.1.20");
    EXPECT_EQ(info.nHttpPort, 8080);

    // Cut anywhere before the port ends, a foreign tag or another protocol: nothing.
    for (size_t len = 0; len < 320; ++len)
        EXPECT_FALSE(Parse(r, len, tag, info)) << len;
    EXPECT_FALSE(Parse(r, r.size(), tag + 1, info));
    std::vector<char> other = r;
    other[3] = 'X';
    EXPECT_FALSE(Parse(other, other.size(), tag, info));

    // Texts without their NUL end at their field; an unusable IP skips the reply.
    std::vector<char> full = r;
    memset(full.data() + 129, 'N', 80);
    memset(full.data() + 209, 'M', 16);
    ASSERT_TRUE(Parse(full, full.size(), tag, info));
    EXPECT_EQ(info.sCamName.toStdString(), std::string(80, 'N'));
    EXPECT_EQ(info.sModelName.toStdString(), std::string(16, 'M'));
    for (const char *ip : {"", "300.1.1.1", "1.2.3", "host.example", "1.2.3.4x", "096.168.1.20", "192.168.001.20",
                           "+1.2.3.4", "1.2.-3.4", " 1.2.3.4", "1.2.3.4 "})
    {
        std::vector<char> bad = r;
        memset(bad.data() + 231, 0, 87);
        memcpy(bad.data() + 231, ip, strlen(ip));
        EXPECT_FALSE(Parse(bad, bad.size(), tag, info)) << ip;
    }
    std::vector<char> longIp = r;
    memset(longIp.data() + 231, '1', 87);
    EXPECT_FALSE(Parse(longIp, longIp.size(), tag, info));
}

namespace
{
    struct Results
    {
        std::mutex mx;
        std::vector<stDef_SearchCamInfo> got;
    };

    int Collect(int type, void *user, stDef_SearchCamInfo *info)
    {
        auto *r = static_cast<Results *>(user);
        std::lock_guard lk(r->mx);
        if (type == 1)
            r->got.push_back(*info);
        return 0;
    }

    bool Search(Results &r, int seconds)
    {
        CDevice *dev = CDevice::s_F_p_CreateNew(1);
        nsBase::stDef_SearchInfo info{&r, seconds, Collect};
        if (!dev->m_F_b_StartSearchDev(&info))
            return false;
        const bool ended = QxTest::Await(
            [&] {
                std::lock_guard lk(r.mx);
                return !r.got.empty() && r.got.back().sIP.isEmpty();
            },
            (seconds + 5) * 1000);
        CDevice::s_S_DeleteSelf(&dev);
        return ended;
    }

    constexpr int vs_nSkip = 77;

    QX_CHILD(tarnvik_search_in_netns)
    {
        const char *setup = "ip link add qxt0 type veth peer name qxt1 && ip addr add 10.79.0.1/24 dev qxt0 && "
                            "ip addr add 10.79.0.2/24 dev qxt1 && ip link set qxt0 up && ip link set qxt1 up && "
                            "ip link set lo up";
        if (QxTest::Shell(std::string("(") + setup + ") >/dev/null 2>&1") != 0)
            return vs_nSkip;
        // No search time: only the end record.
        {
            Results r;
            if (!Search(r, 0) || r.got.size() != 1 || !r.got[0].sIP.isEmpty() || r.got[0].nHttpPort != 0)
                return 9;
        }
        SimTarnvik::Camera cam;
        if (!cam.Start("[x]\nMachineType=TV-2000\n", {"--udp-port", "1900", "--mcast-if", "10.79.0.2"}))
            return 10;
        {
            // A busy machine may take a while to run the simulated camera's answer.
            Results r;
            if (!Search(r, 3))
                return 11;
            bool found = false;
            for (size_t i = 0; i + 1 < r.got.size(); ++i)
            {
                const stDef_SearchCamInfo &c = r.got[i];
                if (c.sIP != "10.79.0.2" || c.sMac != "00-1A-2B-3C-4D-5E" || c.sModelName != "TV-2000" ||
                    c.sCamName != "simtarnvik" || c.nHttpPort != cam.Port())
                {
                    std::fprintf(stderr, "record %s %s\n", c.sIP.toUtf8().constData(), c.sMac.toUtf8().constData());
                    return 12;
                }
                found = true;
            }
            if (!found)
                return 13;
        }
        // Short, cut or foreign replies: only the end record.
        int code = 20;
        for (const char *mode : {"len=124", "len=125", "len=200", "len=319", "foreign"})
        {
            ++code;
            if (!cam.SetSearch(mode))
                return code;
            Results r;
            if (!Search(r, 1) || r.got.size() != 1)
            {
                std::fprintf(stderr, "mode %s: %zu records\n", mode, r.got.size());
                return code;
            }
        }
        return 0;
    }
}

TEST(CBroadcast_Tarnvik, MulticastSearchInANetworkNamespace)
{
    if (!SimTarnvik::Available())
        QX_SKIP_MISSING() << "python3 or simtarnvik missing";
    if (!QxTest::HaveProgram("unshare") || !QxTest::HaveProgram("ip"))
        QX_SKIP_MISSING() << "unshare or ip is missing";
    const std::string ns = geteuid() == 0 ? "unshare -n" : "unshare -rn";
    if (QxTest::Shell(ns + " true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces cannot be made here";
    const int rc =
        QxTest::Shell("timeout 60 " + ns + " '" + QxTest::SelfExe() + "' --qx-child tarnvik_search_in_netns");
    if (rc == vs_nSkip)
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    EXPECT_EQ(rc, 0);
}
