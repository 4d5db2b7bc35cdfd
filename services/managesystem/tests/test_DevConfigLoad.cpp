#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "platform/QxInstance.h"
#include "services/managesystem/CDevConfigLoad.h"
#include "testkit/CFakeDriver.h"
#include "testkit/QxTestKit.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
    // The configuration load in this process with the fake drivers; the blocks are read
    // back through mappings of their own, as another program would.
    class DevConfigLoad : public ::testing::Test
    {
    protected:
        void SetUp() override { QxInstance::Reset(); }
        void TearDown() override
        {
            m_env.reset();
            QxInstance::Reset();
        }

        void WriteSystemXml(const std::string &xml)
        {
            QFile f(QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/system.xml"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(xml.data(), qint64(xml.size()));
        }

        int Load()
        {
            if (!m_env)
                m_env = std::make_unique<CEnvObj>();
            m_env->m_F_p_GetSystemXML()->m_F_b_Close();
            CDevConfigLoad load(m_env.get(), CFakeDriver::s_F_p_Create);
            return load.m_F_n_Load();
        }

        // An independent view of a device block; null when it does not exist.
        nsBase::stDef_DeviceInfo *Dev(int d)
        {
            auto shm = std::make_unique<CShmDev_QX>();
            if (!shm->m_F_n_Init(d, false))
                return nullptr;
            m_views.push_back(std::move(shm));
            return m_views.back()->m_F_p_GetData();
        }

        const unsigned char *Table()
        {
            if (!m_idx.m_F_n_IsOpen() && !m_idx.m_F_n_Init(false))
                return nullptr;
            return reinterpret_cast<const unsigned char *>(m_idx.m_F_p_GetData());
        }

        static int ReqOffset(int d, int c, int s) { return 66 + ((d * 64 + c) * 2 + s) * 3; }

        QxTest::TempInstance m_inst;
        std::unique_ptr<CEnvObj> m_env;
        std::vector<std::unique_ptr<CShmDev_QX>> m_views;
        CShmDevChIndex m_idx;
    };

    const char kConfig[] = R"(<root>
  <Device>
    <D000 DevType="2" Name="Front door" IP="10.0.0.1" UID="admin" PWD="secret" QORV="1" HttpPort="8080"
          RtspPort="8554" StreamType="0" MaxCh="4" MAC="00:11:22:33:44:55">
      <C000 Enable="1" DINum="2" DONum="1" MotionSetting="0:1:2" CamCapability="PTZ"/>
    </D000>
    <D001 DevType="3" IP="10.0.0.2"><C000 Enable="0"/></D001>
    <D002 DevType="2" IP=""><C000 Enable="1"/></D002>
    <D003 DevType="9" IP="10.0.0.3"><C000 Enable="1"/></D003>
    <D004 DevType="2" IP="10.0.0.4"><C005 Enable="1" DINum="4"/><C000 Enable="1" CamCapability="x"/></D004>
    <D005 DevType="2" IP="10.0.0.5"><C099 Enable="1"/></D005>
    <D070 DevType="2" IP="10.0.0.70"><C000 Enable="1"/></D070>
    <DXYZ DevType="2" IP="10.0.0.71"><C000 Enable="1"/></DXYZ>
    <D006 DevType="2" IP="10.0.0.6"/>
  </Device>
</root>)";
}

// The devices of the document, each as its elements say: the one channel is the first
// child, the stream requests are set through the driver, and bad elements are skipped.
TEST_F(DevConfigLoad, DevicesBlocksAndStreamRequests)
{
    WriteSystemXml(kConfig);
    CFakeDriver::vs_nNotify = 0;
    EXPECT_EQ(Load(), 5); // D000, D001, D004, D005, D006
    EXPECT_EQ(CFakeDriver::vs_nLive.load(), 5);

    nsBase::stDef_DeviceInfo *d0 = Dev(0);
    ASSERT_NE(d0, nullptr);
    EXPECT_EQ(QString::fromUtf16(d0->szName), u"Front door");
    EXPECT_STREQ(d0->szIP, "10.0.0.1");
    EXPECT_EQ(d0->nQORV.Load(), 1);
    EXPECT_EQ(d0->wHttpPort.Load(), 8080);
    EXPECT_EQ(d0->wRtspPort.Load(), 8554);
    EXPECT_STREQ(d0->szUID, "admin");
    EXPECT_EQ(d0->byStreamType, 0);
    EXPECT_EQ(d0->byDevType, 2);
    EXPECT_STREQ(d0->szMAC, "00:11:22:33:44:55");
    EXPECT_EQ(d0->byMaxCh, 4);
    EXPECT_EQ(d0->nEnabledCh.Load(), 0);
    EXPECT_STREQ(d0->chRecord[0].szCapability, "PTZ");
    EXPECT_EQ(d0->chRecord[0].nDINum.Load(), 2);
    EXPECT_EQ(d0->chRecord[0].nDONum.Load(), 1);
    EXPECT_EQ(std::string(d0->chRecord[0].szMotionSetting, 5), "0:1:2");
    // The password never reaches the shared block.
    for (char c : d0->szPWD)
        ASSERT_EQ(c, 0);

    ASSERT_NE(Dev(1), nullptr);
    EXPECT_EQ(Dev(1)->nEnabledCh.Load(), -1);
    EXPECT_EQ(Dev(2), nullptr); // no address: the driver did not initialise
    EXPECT_EQ(Dev(3), nullptr); // no driver of that kind
    ASSERT_NE(Dev(4), nullptr);
    EXPECT_EQ(Dev(4)->nEnabledCh.Load(), 5); // first child only
    EXPECT_EQ(Dev(4)->chRecord[5].nDINum.Load(), 4);
    EXPECT_STREQ(Dev(4)->chRecord[0].szCapability, "x");
    EXPECT_STREQ(Dev(4)->chRecord[5].szMotionSetting, "0:1:2:3:4:5:6:7:8:9");
    ASSERT_NE(Dev(5), nullptr);
    EXPECT_EQ(Dev(5)->nEnabledCh.Load(), -1); // C099 is no channel
    ASSERT_NE(Dev(6), nullptr);
    EXPECT_EQ(Dev(6)->nEnabledCh.Load(), -1); // no channel element

    // Exactly the two streams of the enabled channels are in service.
    const unsigned char *t = Table();
    ASSERT_NE(t, nullptr);
    int set = 0;
    for (int off = 0; off < CShmDevChIndex::vs_nSize; ++off)
        set += t[off] != 0;
    EXPECT_EQ(set, 4);
    EXPECT_EQ(t[ReqOffset(0, 0, 0)], 1);
    EXPECT_EQ(t[ReqOffset(0, 0, 1)], 1);
    EXPECT_EQ(t[ReqOffset(4, 5, 0)], 1);
    EXPECT_EQ(t[ReqOffset(4, 5, 1)], 1);
    EXPECT_EQ(CFakeDriver::vs_nNotify.load(), 4);

    // Every I/O-module block exists with its mark.
    for (int m : {0, 50, 100})
    {
        CShmExternalIO io;
        ASSERT_TRUE(io.m_F_n_Init(m, false)) << m;
        EXPECT_STREQ(io.m_F_p_GetData()->szLoadMark, "11");
    }
}

// A new load starts from nothing: the old drivers go, the table and blocks are zeroed.
TEST_F(DevConfigLoad, ReloadZeroesAndRefills)
{
    WriteSystemXml(kConfig);
    Load();
    nsBase::stDef_DeviceInfo *d0 = Dev(0);
    ASSERT_NE(d0, nullptr);
    d0->chInfo[3].byEvent[0] = 7;
    Table();
    auto *raw = reinterpret_cast<unsigned char *>(m_idx.m_F_p_GetData());
    raw[ReqOffset(9, 9, 0) + 1] = 1; // a viewer bit of a device without configuration

    WriteSystemXml(R"(<root><Device><D000 DevType="2" IP="10.0.0.1"><C002 Enable="1" DINum="1"/></D000></Device></root>)");
    EXPECT_EQ(Load(), 1);
    EXPECT_EQ(CFakeDriver::vs_nLive.load(), 1);
    EXPECT_EQ(d0->chInfo[3].byEvent[0], 0);
    EXPECT_EQ(d0->nEnabledCh.Load(), 2);
    EXPECT_EQ(raw[ReqOffset(9, 9, 0) + 1], 0);
    EXPECT_EQ(raw[ReqOffset(0, 0, 0)], 0);
    EXPECT_EQ(raw[ReqOffset(0, 2, 0)], 1);
    EXPECT_EQ(raw[ReqOffset(0, 2, 1)], 1);
}

// Viewer bits are the viewers' own: a reload keeps those of configured devices (a preview
// opened while the manager loads keeps its stream) and of the set-up preview's slot, and
// clears the in-service requests the load makes anew.
TEST_F(DevConfigLoad, ReloadKeepsTheViewersRequests)
{
    WriteSystemXml(kConfig);
    Load();
    Table();
    auto *idx = m_idx.m_F_p_GetData();
    idx->m_F_p_GetRecord(0, 0, 1)->byViewer.FetchOr(nsBase::QX_VIEWER_SINGLE_SUB);
    idx->m_F_p_GetRecord(4, 5, 0)->byViewer.FetchOr(nsBase::QX_VIEWER_LIVE_TILE);
    idx->m_F_p_GetRecord(64, 0, 1)->byViewer.FetchOr(nsBase::QX_VIEWER_LIVE_TILE);
    idx->m_F_p_GetRecord(64, 0, 1)->byInService = 1;
    idx->m_F_p_GetRecord(1, 3, 0)->byInService = 1; // not a channel the load puts in service

    EXPECT_EQ(Load(), 5);
    EXPECT_EQ(idx->m_F_p_GetRecord(0, 0, 1)->byViewer.Load(), nsBase::QX_VIEWER_SINGLE_SUB);
    EXPECT_EQ(idx->m_F_p_GetRecord(4, 5, 0)->byViewer.Load(), nsBase::QX_VIEWER_LIVE_TILE);
    EXPECT_EQ(idx->m_F_p_GetRecord(64, 0, 1)->byViewer.Load(), nsBase::QX_VIEWER_LIVE_TILE);
    EXPECT_EQ(idx->m_F_p_GetRecord(64, 0, 1)->byInService.Load(), 1);
    EXPECT_EQ(idx->m_F_p_GetRecord(0, 0, 1)->byInService.Load(), 1);
    EXPECT_EQ(idx->m_F_p_GetRecord(1, 3, 0)->byInService.Load(), 0);

    // D004 leaves the configuration: its viewer bits go with it.
    WriteSystemXml(R"(<root><Device><D000 DevType="2" IP="10.0.0.1"><C000 Enable="1"/></D000></Device></root>)");
    EXPECT_EQ(Load(), 1);
    EXPECT_EQ(idx->m_F_p_GetRecord(0, 0, 1)->byViewer.Load(), nsBase::QX_VIEWER_SINGLE_SUB);
    EXPECT_EQ(idx->m_F_p_GetRecord(4, 5, 0)->byViewer.Load(), 0);
}

// Texts longer than their fields are cut to whole characters; channel 0's motion text
// keeps its zero before the driver's fisheye fields, which the load leaves zero.
TEST_F(DevConfigLoad, LongTextsAreCutToTheirFields)
{
    const std::string longName(100, 'N');
    const std::string ip = std::string(198, 'a') + "\xC3\xA9"; // the two-byte character would end at 200
    const std::string motion(60, '7');
    WriteSystemXml("<root><Device><D000 DevType=\"2\" Name=\"" + longName + "\" IP=\"" + ip + "\" UID=\"" +
                   std::string(80, 'u') + "\" MAC=\"" + std::string(50, 'm') + "\"><C000 Enable=\"1\" MotionSetting=\"" +
                   motion + "\" CamCapability=\"" + std::string(40, 'c') +
                   "\"/></D000><D001 DevType=\"2\" IP=\"x\"><C001 Enable=\"1\" MotionSetting=\"" + motion +
                   "\"/></D001></Device></root>");
    EXPECT_EQ(Load(), 2);
    nsBase::stDef_DeviceInfo *d0 = Dev(0);
    ASSERT_NE(d0, nullptr);
    EXPECT_EQ(QString::fromUtf16(d0->szName).size(), 63);
    EXPECT_EQ(std::strlen(d0->szIP), 198u);
    EXPECT_EQ(std::strlen(d0->szUID), 63u);
    EXPECT_EQ(std::strlen(d0->szMAC), 36u);
    EXPECT_EQ(std::strlen(d0->chRecord[0].szCapability), 30u);
    EXPECT_EQ(std::strlen(d0->chRecord[0].szMotionSetting), 23u);
    EXPECT_EQ(d0->fishEye.nFishEyeMode[0].Load(), 0);
    EXPECT_EQ(d0->fishEye.nFishEyeViews[1].Load(), 0);
    EXPECT_EQ(d0->chRecord[1].nDINum.Load(), 0);
    // Other channels keep the whole 40 bytes.
    nsBase::stDef_DeviceInfo *d1 = Dev(1);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(std::string(d1->chRecord[1].szMotionSetting, 40), std::string(40, '7'));
    EXPECT_EQ(d1->chRecord[2].nDINum.Load(), 0);
}

TEST(DevConfigLoadNames, OnlyTheSixtyFourNumbersAreAccepted)
{
    const struct
    {
        const char16_t *name;
        int dev;
        int ch;
    } cases[] = {
        {u"D000", 0, -1}, {u"D063", 63, -1}, {u"D064", -1, -1}, {u"D070", -1, -1}, {u"DXYZ", -1, -1},
        {u"D1", -1, -1},  {u"D0001", -1, -1}, {u"d001", -1, -1}, {u"C000", -1, 0},   {u"C063", -1, 63},
        {u"C099", -1, -1}, {u"C-01", -1, -1}, {u"", -1, -1},
    };
    for (const auto &c : cases)
    {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(CDevConfigLoad::s_F_n_DeviceNumber(name), c.dev) << name.toStdString();
        EXPECT_EQ(CDevConfigLoad::s_F_n_ChannelNumber(name), c.ch) << name.toStdString();
    }
}
