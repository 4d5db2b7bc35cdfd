// The CGI commands of the worker through the real front door: status push and one-shot
// status texts, HTTP notifications, camera state, login, outputs, audio, system switches.
// A feeder in the test writes the shared blocks through the real block classes.
#include "global/device/CDevice_Base.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "outside/Kvl_Database/CDatabaseServer_Event.h"
#include "testkit/LogTestUtil.h"
#include "platform/QxMessage.h"
#include "webworker/CWebContext.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiDrivers.h"
#include "testkit/WorkerFixture.h"
#include "testkit/SimOrbx.h"

#include "base/net/CStdSocket.h"
#include "base/xml/CXmlObj.h"

#include <cerrno>
#include <memory>
#include <regex>

#include <sys/socket.h>

using namespace WorkerTest;

namespace
{
    std::string Body(const std::string &answer)
    {
        const size_t end = answer.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : answer.substr(end + 4);
    }

    size_t Count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    std::string Attr(const std::string &xml, const std::string &element, const std::string &attr)
    {
        const size_t e = xml.find("<" + element + " ");
        if (e == std::string::npos)
            return "<none>";
        const size_t end = xml.find('>', e);
        const std::string tag = xml.substr(e, end - e);
        const size_t a = tag.find(" " + attr + "=\"");
        if (a == std::string::npos)
            return "<none>";
        const size_t v = a + attr.size() + 3;
        return tag.substr(v, tag.find('"', v) - v);
    }

    class Cgi : public Worker
    {
    protected:
        // system.xml with the fixture's users and more elements under the root.
        void Configure(const std::string &extra, const std::string &users = {}, int moreUsers = -1)
        {
            const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            const std::string fixtureUsers =
                "<User001 UID=\"op\" PWD=\"" + pw + "\" Privilege=\"1110000000000\" Preview=\"1100\"/>"
                "<User002 UID=\"gone\" PWD=\"" + pw + "\" Privilege=\"1111111111111\" DisableUser=\"1\"/>"
                "<User003 UID=\"boss\" PWD=\"" + pw + "\" Privilege=\"1100001111100\" Preview=\"1111\"/>";
            WriteSystem(std::to_string(m_rtsp), std::to_string(m_http), users.empty() ? fixtureUsers : users,
                        moreUsers < 0 ? 3 : moreUsers, extra);
        }
        void WriteEvent(const std::string &xml)
        {
            std::ofstream(QxInstance::ConfigDir() + "/event.xml", std::ios::trunc) << xml;
        }
        nsBase::stDef_DeviceInfo *Dev(int n, uint16_t httpPort = 80)
        {
            CShmDev_QX *shm = m_env.m_F_p_GetShmDevInfo(n, true);
            EXPECT_NE(shm, nullptr);
            nsBase::stDef_DeviceInfo *d = shm ? shm->m_F_p_GetData() : nullptr;
            if (d)
                d->wHttpPort.Store(httpPort);
            return d;
        }
        CShmEncVideo_QX *Ring(int dev, int stream, int status)
        {
            auto ring = std::make_unique<CShmEncVideo_QX>(dev, 0, stream, true);
            EXPECT_TRUE(ring->m_F_n_IsOpen());
            ring->m_F_p_GetData()->nStatus.Store(status);
            m_rings.push_back(std::move(ring));
            return m_rings.back().get();
        }
        std::string Get(const std::string &path, const std::string &cred = "-u boss:secret ")
        {
            return Curl(cred + "'" + Url(path) + "'");
        }
        static bool ShmExists(const std::string &name)
        {
            std::string n = QxInstance::ShmName(name);
            if (!n.empty() && n[0] == '/')
                n.erase(0, 1);
            return std::filesystem::exists("/dev/shm/" + n);
        }

        // The first parts of a push answer as boss: read until the given number of parts has
        // begun (a worker start can take seconds on a loaded machine), then the client goes.
        std::string Push(const std::string &path, int parts)
        {
            const int fd = Connect(m_http);
            if (fd < 0)
                return {};
            SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Basic Ym9zczpzZWNyZXQ=\r\n\r\n");
            std::string got;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            auto count = [&] {
                int n = 0;
                for (size_t at = got.find("--NVR_GetStatus"); at != std::string::npos; at = got.find("--NVR_GetStatus", at + 1))
                    ++n;
                return n;
            };
            while (count() < parts && std::chrono::steady_clock::now() < end)
            {
                pollfd p{fd, POLLIN, 0};
                char buf[4096];
                if (poll(&p, 1, 200) < 0)
                    break;
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got.append(buf, size_t(n));
            }
            close(fd);
            return got;
        }

        std::vector<std::unique_ptr<CShmEncVideo_QX>> m_rings;
        std::vector<std::unique_ptr<CShmEncAudio_QX>> m_audio;
    };
}

TEST_F(Cgi, GetStatusPushesTheRecorderEventsEverySecondAndEndsWithTheFrontService)
{
    Configure({});
    ASSERT_NO_FATAL_FAILURE(Start());
    const int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    const std::string auth = "Authorization: Basic " + std::string("Ym9zczpzZWNyZXQ=") + "\r\n"; // boss:secret
    SendAll(fd, "GET /cgi-bin/GetStatus.cgi?type=event&device=nvr HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
    const std::string part = "--NVR_GetStatus\r\nLocal.Event=" + std::string(30, '0') + "\r\nLocal.Event.DI=0000\r\n";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=NVR_GetStatus\r\n\r\n";
    const auto t0 = std::chrono::steady_clock::now();
    std::string got = Receive(fd, 30000, head + part + part + part);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(got.substr(0, head.size() + 3 * part.size()), head + part + part + part) << got;
    EXPECT_GT(secs, 1.5);

    // The front service goes: the stream ends (a stream going on would fill the whole wait).
    ASSERT_TRUE(QxMsg::PostMessage(Beat().hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    Receive(fd, 60000);
    char c;
    const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
    EXPECT_TRUE(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) << "the stream did not end";
    close(fd);
}

TEST_F(Cgi, GetStatusWithoutDeviceSendsEmptyPartsAndCameraLinesFollowTheRings)
{
    Configure("<Device><D000 IP=\"127.0.0.1\"><C000 Enable=\"1\"/></D000></Device>");
    nsBase::stDef_DeviceInfo *d0 = Dev(0);
    d0->chRecord[0].nDINum.Store(2);
    d0->chInfo[0].byEvent[1] = 1;
    d0->byRecordType = 2;
    d0->byRecordNow = 1;
    CShmEncVideo_QX *main = Ring(0, 0, 2);
    Ring(0, 1, 5);
    ASSERT_NO_FATAL_FAILURE(Start());

    const std::string empty = Push("/cgi-bin/GetStatus.cgi?type=all", 2);
    EXPECT_EQ(empty.rfind("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=NVR_GetStatus\r\n\r\n"
                          "--NVR_GetStatus\r\n--NVR_GetStatus\r\n",
                          0),
              0u)
        << empty;
    // The client went: its worker ends at its next part.
    EXPECT_TRUE(QxTest::Await([&] { return ServingWorkers(m_svc.Pid()).empty(); }, 5000));

    const std::string one = Push("/cgi-bin/GetStatus.cgi?type=status&device=camera", 2);
    EXPECT_NE(one.find("Camera.Status.Enable=1" + std::string(63, '0') + "\r\n"), std::string::npos) << one;
    EXPECT_NE(one.find("Camera.Status.NetState=1" + std::string(63, '0') + "," + std::string(64, '0') + "\r\n"),
              std::string::npos)
        << one;
    EXPECT_NE(one.find("Camera.Status.DI=01" + std::string(63, ',') + "\r\n"), std::string::npos) << one;
    EXPECT_NE(one.find("Camera.Status.RecordState=M1" + [] {
                  std::string s;
                  for (int i = 1; i < 64; ++i)
                      s += "X0";
                  return s;
              }() + "\r\n"),
              std::string::npos)
        << one;
    // Main streaming, sub stopped: no event text for the camera, only its comma.
    const std::string ev = Push("/cgi-bin/GetStatus.cgi?type=event&device=camera", 2);
    EXPECT_NE(ev.find("Camera.Event=" + std::string(64, ',') + "\r\n"), std::string::npos) << ev;

    // The one-shot forms read the same rings.
    EXPECT_EQ(Body(Get("/cgi-bin/CHT.cgi")), "Local.Status.DiskSize=0.00GB / 0.00GB\r\nLocal.Status.FreeSize=0.00GB\r\n"
                                             "Camera.Status.NetState=1" + std::string(63, '0') + "," +
                                                 std::string(64, '0') + "\r\n");
    main->m_F_p_GetData()->nStatus.Store(5);
    EXPECT_NE(Body(Get("/cgi-bin/CHT.cgi")).find("NetState=" + std::string(64, '0') + ","), std::string::npos);
    const std::string oem = Body(Get("/cgi-bin/GetStatusOEM.cgi?type=getstatus"));
    EXPECT_NE(oem.find("Local.Status.Version=7,0,0,4229\r\n\r\n"), std::string::npos) << oem;
    EXPECT_NE(oem.find("Local.Status.DiskError=" + [] {
                  std::string s;
                  for (int i = 0; i < 26; ++i)
                      s += "1,";
                  return s;
              }() + "\r\n"),
              std::string::npos)
        << oem;
    EXPECT_NE(oem.find("Camera.Status.RecordState=M1X0"), std::string::npos) << oem;
}

TEST_F(Cgi, CameraEventNamesTheNewestAlarmedNotifySlotAndTheLowerOnATie)
{
    Configure("<Device><D000 IP=\"127.0.0.1\"><C000 Enable=\"1\"/></D000></Device>");
    WriteEvent("<root><D000><C000 SetCount=\"3\"><Set000 HttpNotifyEventName=\"first\"/>"
               "<Set001 HttpNotifyEventName=\"second\"/><Set002 HttpNotifyEventName=\"third\"/></C000></D000></root>");
    nsBase::stDef_DeviceInfo *d0 = Dev(0);
    auto &ch = d0->chInfo[0];
    ch.byAlarmState[0] = 1;
    ch.byAlarmState[1] = 1;
    for (int k : {2, 5, 9})
    {
        ch.byNotifyFlag[k] = 1;
        ch.qwNotifyTime[k].Store(k == 2 ? 1000 : 2000);
        ch.nNotifyIndex[k].Store(k == 5 ? 1 : 2);
    }
    Ring(0, 0, 2);
    Ring(0, 1, 2);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string ev = Push("/cgi-bin/GetStatus.cgi?type=event&device=camera", 2);
    std::string alarm(30, '0');
    alarm[0] = alarm[4] = alarm[23] = '1';
    EXPECT_NE(ev.find("Camera.Event=" + alarm + "," + std::string(63, ',') + "\r\n"), std::string::npos) << ev;
    EXPECT_NE(ev.find("Camera.Event.HttpNotify=second" + std::string(63, ',') + "\r\n"), std::string::npos) << ev;
}

TEST_F(Cgi, HttpNotifyFillsTheSlotsOfEveryDeviceOfTheSenderAndLogsOneRow)
{
    Configure("<Device><D000 IP=\"127.0.0.1\"/><D001 IP=\"10.1.1.1\"/><D002 IP=\"127.0.0.1\"/></Device>");
    WriteEvent("<root><D000><C000 SetCount=\"2\"><Set000 Type=\"7\" HttpNotifyEventMsg=\"door\" HttpNotifyEventID=\"1\"/>"
               "<Set001 Type=\"19\" HttpNotifyEventMsg=\"door\" HttpNotifyEventID=\"3\"/></C000></D000>"
               "<D001><C000 SetCount=\"1\"><Set000 Type=\"19\" HttpNotifyEventMsg=\"door\" HttpNotifyEventID=\"4\"/></C000></D001>"
               "<D002><C000 SetCount=\"1\"><Set000 Type=\"19\" HttpNotifyEventMsg=\"door\" HttpNotifyEventID=\"15\"/></C000></D002>"
               "</root>");
    auto &c0 = Dev(0)->chInfo[0];
    auto &c1 = Dev(1)->chInfo[0];
    auto &c2 = Dev(2)->chInfo[0];
    QxTest::TempDir logs;
    CDatabaseServer_Event server(LogTest::kEventPipe, QString::fromStdString(logs.Path("")));
    ASSERT_EQ(server.m_F_n_Start(), 1);
    ASSERT_NO_FATAL_FAILURE(Start());

    const uint64_t before = CSFunc::s_F_n_GetCurTm();
    EXPECT_EQ(Curl("'" + Url("/cgi-bin/httpnotifyevent.cgi?alarm=door") + "'"),
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/html\r\n\r\nOK");
    EXPECT_STREQ(c0.szNotifyName[3], "alarm=door ");
    EXPECT_EQ(c0.nNotifyIndex[3].Load(), 1);
    EXPECT_GE(c0.qwNotifyTime[3].Load(), before);
    EXPECT_EQ(c0.qwNotifyTime[1].Load(), 0u); // not an HTTP-notify set
    EXPECT_STREQ(c2.szNotifyName[15], "alarm=door ");
    EXPECT_EQ(c1.qwNotifyTime[4].Load(), 0u); // another address
    std::vector<LogTest::EventRow> rows;
    EXPECT_TRUE(LogTest::Await([&] {
        rows = LogTest::ReadEvents({QString::fromStdString(logs.Path(""))}, -1, 0, -2, -1);
        return rows.size() >= 2;
    }));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].source == "C000" ? rows[0].a : rows[1].a, QStringLiteral("alarm=door "));

    // A query of 1024 characters keeps the older text but takes the time; a text in the header lines
    // matches nothing; a shorter text replaces a longer one.
    const uint64_t t3 = c0.qwNotifyTime[3].Load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string raw = "GET /cgi-bin/httpnotifyevent.cgi?door" + std::string(600, 'x') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    Exchange(m_http, raw);
    EXPECT_STREQ(c0.szNotifyName[3], ("door" + std::string(600, 'x') + " ").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Exchange(m_http, "GET /cgi-bin/httpnotifyevent.cgi?door" + std::string(1100, 'y') + " HTTP/1.1\r\n\r\n");
    EXPECT_GT(c0.qwNotifyTime[3].Load(), t3);
    EXPECT_STREQ(c0.szNotifyName[3], ("door" + std::string(600, 'x') + " ").c_str());
    const uint64_t t4 = c0.qwNotifyTime[3].Load();
    EXPECT_EQ(Body(Curl("-H 'X-Note: door' '" + Url("/cgi-bin/httpnotifyevent.cgi?other") + "'")), "OK");
    EXPECT_EQ(c0.qwNotifyTime[3].Load(), t4);
    Exchange(m_http, "POST /cgi-bin/httpnotifyevent.cgi?q HTTP/1.1\r\nContent-Length: 9\r\n\r\nfrontdoor");
    EXPECT_STREQ(c0.szNotifyName[3], "q ");
    EXPECT_STREQ(c0.szNotifyMessage[3], "frontdoor");
}

TEST_F(Cgi, HttpNotifyFromAnUnknownAddressWritesNothingAndBigBodiesAreBounded)
{
    Configure("<Device><D000 IP=\"127.0.0.2\"/></Device>");
    WriteEvent("<root><D000><C000 SetCount=\"1\"><Set000 Type=\"19\" HttpNotifyEventMsg=\"door\" "
               "HttpNotifyEventID=\"3\"/></C000></D000></root>");
    auto &c0 = Dev(0)->chInfo[0];
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Body(Curl("'" + Url("/cgi-bin/httpnotifyevent.cgi?alarm=door") + "'")), "OK");
    EXPECT_EQ(c0.qwNotifyTime[3].Load(), 0u);
    const std::string big(100 * 1024, 'd');
    QxTest::TempDir tmp;
    std::ofstream(tmp.Path("big"), std::ios::binary) << big;
    EXPECT_EQ(Body(Curl("--data-binary @" + tmp.Path("big") + " '" + Url("/cgi-bin/httpnotifyevent.cgi?door") + "'")), "OK");
    EXPECT_EQ(c0.qwNotifyTime[3].Load(), 0u);
    EXPECT_TRUE(m_svc.Running());
}

TEST_F(Cgi, CameraStatusListsTheAcceptedCamerasOnly)
{
    Configure("<Device><D000><C000 Enable=\"1\"/></D000><D003><C000 Enable=\"0\"/></D003></Device>");
    nsBase::stDef_DeviceInfo *d0 = Dev(0);
    Dev(3);
    Dev(5, 0); // no configured device in the block
    const char16_t name[] = u"Gate";
    std::copy(std::begin(name), std::end(name), d0->szName);
    d0->chRecord[0].nDINum.Store(2);
    d0->chRecord[0].nDONum.Store(1);
    d0->chInfo[0].byEvent[0] = 1;
    d0->chInfo[0].byEvent[5] = 1;
    d0->chInfo[0].byAlarmState[0] = 1;
    d0->chInfo[0].byAlarmState[13] = 1;
    d0->byRecordNow = 1;
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string a = Body(Get("/cgi-bin/camerastatus.cgi?camera=0,3,64,x,5,-1,99999999999999999999&group=all"));
    EXPECT_EQ(a.rfind("<XML ID=\"CameraStatus_Respone\"><root>", 0), 0u) << a;
    EXPECT_EQ(Count(a, "<Camera_"), 2u) << a;
    std::string alarm(30, '0');
    alarm[0] = alarm[17] = '1';
    EXPECT_EQ(Attr(a, "Camera_0", "Alarm"), alarm);
    EXPECT_EQ(Attr(a, "Camera_0", "EventStatus"), alarm);
    EXPECT_EQ(Attr(a, "Camera_0", "DI"), "10");
    EXPECT_EQ(Attr(a, "Camera_0", "DO"), "1");
    EXPECT_EQ(Attr(a, "Camera_0", "Enable"), "1");
    EXPECT_EQ(Attr(a, "Camera_0", "RecordType"), "1");
    EXPECT_EQ(Attr(a, "Camera_0", "NetStatus"), "0");
    EXPECT_EQ(Attr(a, "Camera_0", "CameraName"), "Gate");
    EXPECT_EQ(Attr(a, "Camera_3", "Enable"), "0");
    EXPECT_EQ(Body(Get("/cgi-bin/camerastatus.cgi?camera=00&group=all")), "<XML ID=\"CameraStatus_Respone\"><root/></XML>");
    EXPECT_EQ(Count(Body(Get("/cgi-bin/camerastatus.cgi?camera=0&group=DI")), "<Camera_"), 0u);
    EXPECT_EQ(Attr(Body(Get("/cgi-bin/camerastatus.cgi?camera=0&group=di")), "Camera_0", "di"), "10");
}

TEST_F(Cgi, CmsAndDebugDescribeTheCamerasWithoutPasswords)
{
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("campw")).toStdString();
    Configure("<Device><D000 IP=\"10.0.0.5\" UID=\"cam\" PWD=\"" + pw + "\" Model=\"M1\" HttpPort=\"8080\">"
              "<C000 Name=\"Front\" DINum=\"2\"/><C001 Name=\"Other\"/><C002/></D000><D005 IP=\"10.0.0.6\"/></Device>");
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string op = Get("/cgi-bin/CMS.cgi?action=CamXml", "-u op:secret ");
    EXPECT_EQ(op.rfind("HTTP/1.1 403 ", 0), 0u) << op;
    const std::string cms = Body(Get("/cgi-bin/CMS.cgi?action=CamXml"));
    EXPECT_EQ(cms.rfind("<XML ID = \"CMS\"><root><Camera Count=\"2\"/>", 0), 0u) << cms;
    EXPECT_EQ(Attr(cms, "Cam000", "Name"), "Front"); // channel 0's values for every channel element
    EXPECT_EQ(Attr(cms, "Cam000", "DINum"), "2");
    EXPECT_EQ(Attr(cms, "Cam000", "HttpPort"), "8080");
    EXPECT_EQ(cms.find("PWD"), std::string::npos);
    EXPECT_EQ(cms.find(pw), std::string::npos);
    const std::string dbg = Body(Get("/cgi-bin/Debug.cgi"));
    EXPECT_EQ(Attr(dbg, "Cam", "Count"), "6") << dbg;
    EXPECT_EQ(Attr(dbg, "D05", "Record"), "X0");
    EXPECT_EQ(Attr(dbg, "System", "Version"), "7,0,0,4229");
}

TEST_F(Cgi, GetObjectNeedsNoCredentialsAndServesOnlyTheTwoInstallers)
{
    std::string file(150000, '\0');
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = char(i * 7);
    std::ofstream(m_www + "vcredist12.exe", std::ios::binary) << file;
    std::ofstream(m_www + "vcredist.exe", std::ios::binary) << "x";
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string a = Curl("'" + Url("/cgi-bin/GetObject.cgi?path=vcredist12") + "'");
    EXPECT_EQ(a.rfind("HTTP/1.1 200 OK\r\nContent-Length: 150000\r\nContent-Type: application/x-msdownload; "
                      "name=vcredist12.exe\r\nContent-Disposition: attachment; filename=vcredist12.exe\r\n\r\n",
                      0),
              0u);
    EXPECT_EQ(Body(a), file);
    for (const char *q : {"?path=vcredist", "?path=vcredist13", "", "?path=../vcredist12"})
        EXPECT_EQ(Curl("'" + Url(std::string("/cgi-bin/GetObject.cgi") + q) + "'"), "") << q;
}

TEST_F(Cgi, LoginInfoAnswersTheUserWithoutItsPassword)
{
    Configure({});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string admin = Body(Get("/cgi-bin/logininfo.cgi", "-u admin: "));
    EXPECT_EQ(admin, "<XML ID=\"LoginInfo\"><root User_ID=\"admin\" User_Password=\"\" User_Privilege=\"" +
                         std::string(13, '1') + "\" Preview_Privilege=\"" + std::string(64, '1') +
                         "\" Playback_Privilege=\"" + std::string(64, '1') +
                         "\" DeviceFunc=\"1,1,0,0,0,1,1,1,1,1,1,1,1,1,1,0,1,1,1,1,0,\"/></XML>");
    const std::string op = Body(Get("/cgi-bin/logininfo.cgi", "-u op:secret "));
    EXPECT_EQ(Attr(op, "root", "Playback_Privilege"), "1100");
    EXPECT_EQ(Attr(op, "root", "User_Password"), "");
    EXPECT_EQ(op.find("secret"), std::string::npos);
    EXPECT_EQ(Attr(Body(Get("/cgi-bin/logininfo.cgi", "-u boss:secret ")), "root", "Playback_Privilege"),
              std::string(64, '0'));
    for (const char *cred : {"-u op:wrong ", "-u nobody:secret ", "-u gone:secret ", ""})
        EXPECT_EQ(Get("/cgi-bin/logininfo.cgi", cred), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Type: text/xml\r\n\r\nNULL")
            << cred;
    Configure({}, " ", 0);
    std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
        << "<root><ServerSetup HttpPort=\"" << m_http << "\"/><User UserCount=\"0\"><User000 UID=\"admin\"/></User></root>";
    EXPECT_EQ(Body(Get("/cgi-bin/logininfo.cgi", "-u admin: ")), "NULL");
}

TEST_F(Cgi, OutputWritesTheWantedWordInRangeAndAnswersNothing)
{
    Configure({});
    nsBase::stDef_DeviceInfo *d3 = Dev(3);
    for (auto &w : d3->chInfo[0].nWantDO)
        w.Store(-1);
    CShmExternalIO *io = m_env.m_F_p_GetShmExternalIOInfo(2, true);
    ASSERT_NE(io, nullptr);
    for (auto &w : io->m_F_p_GetData()->nDOWant)
        w.Store(-1);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Get("/cgi-bin/output.cgi?camera=3&action=0:/"), "");
    EXPECT_EQ(*reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(d3) + 6356), 1);
    Get("/cgi-bin/output.cgi?camera=3&action=4:\\");
    EXPECT_EQ(d3->chInfo[0].nWantDO[4].Load(), 0);
    Get("/cgi-bin/output.cgi?externalio=2&action=15:/");
    EXPECT_EQ(io->m_F_p_GetData()->nDOWant[15].Load(), 1);
    for (const char *q : {"camera=3&action=5:/", "camera=3&action=-1:/", "camera=64&action=0:/", "camera=-5&action=0:/",
                          "camera=3&action=0/", "externalio=2&action=16:/", "externalio=100&action=0:/",
                          "camera=99999999999999999999999&action=0:/", "camera=3&action=4294967296:/", "action=0:/"})
        EXPECT_EQ(Get(std::string("/cgi-bin/output.cgi?") + q), "") << q;
    EXPECT_EQ(d3->chInfo[0].nWantDO[1].Load(), -1);
    EXPECT_EQ(d3->chInfo[0].nWantDO[2].Load(), -1);
    EXPECT_EQ(io->m_F_p_GetData()->nDOWant[0].Load(), -1);
    EXPECT_EQ(Get("/cgi-bin/output.cgi?camera=3&action=1:/", "-u op:secret ").rfind("HTTP/1.1 403 ", 0), 0u);
    EXPECT_EQ(d3->chInfo[0].nWantDO[1].Load(), -1);
    // Camera 5 is not among boss's grants: answered as a missing camera, nothing written.
    nsBase::stDef_DeviceInfo *d5 = Dev(5);
    d5->chInfo[0].nWantDO[0].Store(-1);
    EXPECT_EQ(Get("/cgi-bin/output.cgi?camera=5&action=0:/"), "");
    EXPECT_EQ(d5->chInfo[0].nWantDO[0].Load(), -1);
}

TEST_F(Cgi, SystemStatusSwitchesAndSyscmdRequests)
{
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("campw")).toStdString();
    Configure("<Device><D002 IP=\"1.2.3.4\" PWD=\"" + pw + "\"/><D003 IP=\"1.2.3.5\" URL_Main=\"rtsp://u:campw@1.2.3.5/s\"/>"
              "</Device><Notification><SMTP SMTPPWD=\"" + pw + "\"/></Notification>");
    stDef_SystemInfo *shm = m_shm->m_F_p_GetData();
    shm->byScheduleMonitor = 1;
    shm->byAlarmMonitor = 1;
    shm->qwTotalMB.Store(1024);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string doc = Body(Get("/cgi-bin/SystemStatus.cgi", "-u op:secret "));
    EXPECT_EQ(Attr(doc, "HDD", "Total_Space"), "1.00") << doc;
    EXPECT_EQ(Attr(doc, "HDD", "Free_Space"), "0");
    EXPECT_EQ(Attr(doc, "Monitor", "Alarm"), "on");
    EXPECT_EQ(Get("/cgi-bin/SystemStatus.cgi?action=Monitor&Alarm=off", "-u op:secret ").rfind("HTTP/1.1 403 ", 0), 0u);
    EXPECT_EQ(shm->byAlarmMonitor, 1);
    EXPECT_EQ(Body(Get("/cgi-bin/SystemStatus.cgi?action=Monitor&Alarm=off")), "ok");
    EXPECT_EQ(shm->byAlarmMonitor, 0);
    EXPECT_EQ(shm->byScheduleMonitor, 1);

    EXPECT_EQ(Body(Get("/cgi-bin/syscmd.cgi?type=action&command=reboot&waitttm=30")), "fail");
    EXPECT_EQ(shm->qwDelaySec.Load(), 30u);
    EXPECT_EQ(shm->byAtOnce, 0);
    EXPECT_EQ(Body(Get("/cgi-bin/syscmd.cgi?type=action&command=shutdown")), "ok");
    EXPECT_EQ(shm->byAtOnce, 1);
    EXPECT_EQ(shm->byShutdown, 1);
    EXPECT_EQ(shm->byRestart, 0);
    EXPECT_EQ(Get("/cgi-bin/syscmd.cgi?type=pwd&cameraid=2"), "");
    EXPECT_EQ(Body(Get("/cgi-bin/syscmd.cgi?type=pwd&cameraid=3")), "None");
    EXPECT_EQ(Body(Get("/cgi-bin/syscmd.cgi?type=pwd&cameraid=-3")), "None");

    const std::string sys = Body(Get("/cgi-bin/SyncSetting.cgi?action=SystemXML"));
    EXPECT_NE(sys.find("1.2.3.4"), std::string::npos) << sys;
    EXPECT_EQ(sys.find("PWD"), std::string::npos) << sys;
    // A playback-only account reads the settings without secrets, but changes none.
    const std::string viewer = Get("/cgi-bin/SyncSetting.cgi?action=SystemXML", "-u op:secret ");
    EXPECT_EQ(viewer.rfind("HTTP/1.1 200 ", 0), 0u) << viewer;
    EXPECT_NE(Body(viewer).find("1.2.3.4"), std::string::npos) << viewer;
    EXPECT_NE(Body(viewer).find("URL_Main=\"rtsp://u@1.2.3.5/s\""), std::string::npos) << viewer;
    for (const std::string &secret : {std::string("PWD"), std::string("campw"), pw})
        EXPECT_EQ(Body(viewer).find(secret), std::string::npos) << secret << " in " << viewer;
    EXPECT_EQ(Get("/cgi-bin/CMS.cgi?action=set", "-u op:secret ").rfind("HTTP/1.1 403 ", 0), 0u);
    EXPECT_EQ(Get("/cgi-bin/syscmd.cgi?type=action&command=shutdown", "-u op:secret ").rfind("HTTP/1.1 403 ", 0), 0u);
    const std::string cams = Body(Get("/cgi-bin/SyncSetting.cgi?action=CameraXML"));
    EXPECT_EQ(Attr(cams, "Cam002", "IP"), "1.2.3.4") << cams;
    EXPECT_EQ(Body(Get("/cgi-bin/SyncSetting.cgi?action=none")), "");
    EXPECT_EQ(Body(Get("/cgi-bin/GetStatusOEM.cgi?type=systemlogkeepday")), "30\r\n"); // no System element
}

TEST_F(Cgi, GetCapabilityCreatesNoDeviceBlock)
{
    Configure("<System HostName=\"Yard\"/><Device><D000 Model=\"M7\" Name=\"Front\"><C000 DINum=\"2\" DONum=\"1\"/>"
              "<C001 DINum=\"3\"/></D000></Device>");
    nsBase::stDef_DeviceInfo *d0 = Dev(0);
    std::memcpy(d0->chRecord[0].szCapability, "1110000001000001000000", 22);
    d0->chRecord[0].nDINum.Store(2);
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string items = "local";
    for (int n = 0; n <= 64; ++n)
        items += ",cam" + std::to_string(n);
    const std::string a = Body(Get("/cgi-bin/GetCapability.cgi?device=" + items + ",cam-1,cam99999999999,camx,,bogus"));
    EXPECT_EQ(a.rfind("<XML ID = \"GetCapability_Respone\"><root>", 0), 0u) << a;
    EXPECT_TRUE(ShmExists(CShmDev_QX::s_F_s_ShmName(0).toStdString()));
    for (int n = 1; n <= 64; ++n)
        EXPECT_FALSE(ShmExists(CShmDev_QX::s_F_s_ShmName(n).toStdString())) << n;
    EXPECT_EQ(Count(a, "<Cam0"), 1u);
    EXPECT_EQ(Attr(a, "Cam000", "Pan"), "yes");
    EXPECT_EQ(Attr(a, "Cam000", "Iris"), "no");
    EXPECT_EQ(Attr(a, "Cam000", "Navigation"), "yes");
    EXPECT_EQ(Attr(a, "Cam000", "TwoWayAudio"), "yes");
    EXPECT_EQ(Attr(a, "Cam000", "Model"), "M7");
    EXPECT_EQ(Attr(a, "Local", "DeviceTitle"), "Yard");
    EXPECT_EQ(Attr(a, "Local", "DINum"), "5");
    EXPECT_EQ(Attr(a, "Local", "DONum"), "1");
    EXPECT_EQ(Attr(a, "Local", "CameraCount"), "1");
    EXPECT_EQ(Attr(a, "Local", "HttpPort"), std::to_string(m_http));
    const std::string info = Body(Get("/cgi-bin/param.cgi?action=systeminfo"));
    EXPECT_EQ(info.rfind("<XML ID=\"GetSystemInfo_Respone\"><root><Local Model=\"Velmorant Kiv\" Version=\"7,0,0,4229\"", 0), 0u) << info;
    EXPECT_EQ(Attr(info, "Local", "SupportSoftRAID"), "0");
    EXPECT_EQ(Body(Get("/cgi-bin/GetStatusOEM.cgi?type=systemlogkeepday")), "180\r\n");
}

TEST_F(Cgi, TransmitTellsTheFormatAndRelaysThePostToTheCamera)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    SimOrbx::Camera cam;
    ASSERT_TRUE(cam.Start("Brand=ORBX\n", "camuser", "campass"));
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("campass")).toStdString();
    Configure("<Device><D000 IP=\"127.0.0.1\" HttpPort=\"" + std::to_string(cam.Port()) + "\" UID=\"camuser\" PWD=\"" + pw +
              "\"><C000 EnableAudio=\"1\"/></D000><D001 IP=\"127.0.0.1\"><C000 EnableAudio=\"0\"/></D001></Device>");
    for (int n : {0, 1})
    {
        Dev(n)->nEnabledCh.Store(0);
        auto *ring = new CShmEncAudio_QX(n, 0, 0, true);
        ASSERT_TRUE(ring->m_F_n_IsOpen());
        std::strcpy(ring->m_F_p_GetData()->szCodec, "PCMU");
        m_audio.emplace_back(ring);
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Get("/cgi-bin/transmit.cgi?camera=0", "-u op:secret "),
              "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Type: text/html\r\n\r\n1");
    for (const char *q : {"camera=1", "camera=00", "camera=64", "camera=-1", "camera=x"})
        EXPECT_EQ(Get(std::string("/cgi-bin/transmit.cgi?") + q), "") << q;
    // The relay needs the two-way audio right.
    EXPECT_EQ(Curl("-u op:secret --data-binary x '" + Url("/cgi-bin/transmit.cgi?camera=0") + "'").rfind("HTTP/1.1 403 ", 0), 0u);

    std::string audio(5000, '\0');
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 13 + 1);
    const int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    SendAll(fd, "POST /cgi-bin/transmit.cgi?camera=0 HTTP/1.1\r\nAuthorization: Basic Ym9zczpzZWNyZXQ=\r\n"
                "Content-Type: audio/basic\r\n\r\n" + audio.substr(0, 1500));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SendAll(fd, audio.substr(1500));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(Receive(fd, 10000), "");
    close(fd);
    EXPECT_TRUE(QxTest::Await([&] { return cam.Audio().size() >= audio.size(); }, 10000)) << cam.AudioLog();
    EXPECT_EQ(cam.Audio(), audio);
    EXPECT_NE(cam.AudioLog().find("audio/transmit.cgi type=audio/basic"), std::string::npos) << cam.AudioLog();

    // A body beyond the request cap is refused before anything is relayed.
    const std::string big = Exchange(m_http, "POST /cgi-bin/transmit.cgi?camera=0 HTTP/1.1\r\nAuthorization: Basic "
                                             "Ym9zczpzZWNyZXQ=\r\nContent-Length: 99999999\r\n\r\nabc");
    EXPECT_EQ(big.rfind("HTTP/1.1 413 ", 0), 0u) << big;
    EXPECT_EQ(cam.Audio().size(), audio.size());
}

TEST_F(Cgi, PtzReachesTheCameraThroughTheDriverLibrary)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    SimOrbx::Camera cam;
    ASSERT_TRUE(cam.Start("Brand=ORBX\n", "camuser", "campass"));
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("campass")).toStdString();
    Configure("<Device><D002 DevType=\"0\" IP=\"127.0.0.1\" HttpPort=\"" + std::to_string(cam.Port()) +
              "\" UID=\"camuser\" PWD=\"" + pw + "\"><C000/></D002></Device>");
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Get("/cgi-bin/ptz.cgi?camera=2&move=left&speed=30"),
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/html\r\n\r\nOK");
    EXPECT_NE(cam.Log().find("GET /com/ptz.cgi?move=left&speed=30"), std::string::npos) << cam.Log();
    EXPECT_EQ(Body(Get("/cgi-bin/ptz.cgi?camera=70&move=up")), "OK");
    EXPECT_EQ(Get("/cgi-bin/ptz.cgi?camera=2&move=up", "-u op:secret ").rfind("HTTP/1.1 403 ", 0), 0u);
    EXPECT_EQ(cam.Log().find("move=up"), std::string::npos) << cam.Log();
}

// A user without the grant for camera 0 gets for it what a missing camera gets, from both
// commands; camera 1, granted, is served.
TEST_F(Cgi, PtzAndCameraStatusOnlyForGrantedCameras)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    SimOrbx::Camera cam0, cam1;
    ASSERT_TRUE(cam0.Start("Brand=ORBX\n", "camuser", "campass"));
    ASSERT_TRUE(cam1.Start("Brand=ORBX\n", "camuser", "campass"));
    const std::string camPw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("campass")).toStdString();
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
    auto device = [&](int n, int port) {
        const std::string tag = "D00" + std::to_string(n);
        return "<" + tag + " DevType=\"0\" IP=\"127.0.0.1\" HttpPort=\"" + std::to_string(port) +
               "\" UID=\"camuser\" PWD=\"" + camPw + "\"><C000 Enable=\"1\"/></" + tag + ">";
    };
    Configure("<Device>" + device(0, cam0.Port()) + device(1, cam1.Port()) + "</Device>",
              "<User001 UID=\"one\" PWD=\"" + pw + "\" Privilege=\"1100001111100\" Preview=\"01\"/>", 1);
    Dev(0);
    Dev(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string one = "-u one:secret ";

    // ptz: camera 0 is answered as camera 70 (none) is, and nothing reaches it.
    EXPECT_EQ(Get("/cgi-bin/ptz.cgi?camera=0&move=left&speed=30", one), Get("/cgi-bin/ptz.cgi?camera=70&move=left&speed=30", one));
    EXPECT_EQ(Body(Get("/cgi-bin/ptz.cgi?camera=0&move=left&speed=30", one)), "OK");
    EXPECT_EQ(cam0.Log().find("/com/ptz.cgi"), std::string::npos) << cam0.Log();
    EXPECT_EQ(Body(Get("/cgi-bin/ptz.cgi?camera=1&move=right&speed=20", one)), "OK");
    EXPECT_TRUE(QxTest::Await([&] { return cam1.Log().find("GET /com/ptz.cgi?move=right&speed=20") != std::string::npos; },
                              10000))
        << cam1.Log();
    EXPECT_EQ(cam0.Log().find("/com/ptz.cgi"), std::string::npos) << cam0.Log();

    // camerastatus: camera 0 is left out as camera 5 (no block) is; camera 1 is listed.
    const std::string none = Body(Get("/cgi-bin/camerastatus.cgi?camera=5&group=all", one));
    EXPECT_EQ(none, "<XML ID=\"CameraStatus_Respone\"><root/></XML>");
    EXPECT_EQ(Body(Get("/cgi-bin/camerastatus.cgi?camera=0&group=all", one)), none);
    EXPECT_EQ(Body(Get("/cgi-bin/camerastatus.cgi?camera=0&group=di", one)), none);
    const std::string both = Body(Get("/cgi-bin/camerastatus.cgi?camera=0,1&group=all", one));
    EXPECT_EQ(Count(both, "<Camera_"), 1u) << both;
    EXPECT_EQ(Attr(both, "Camera_1", "Enable"), "1") << both;
    // The user with both grants sees both.
    EXPECT_EQ(Count(Body(Get("/cgi-bin/camerastatus.cgi?camera=0,1&group=all", "-u admin: ")), "<Camera_"), 2u);
}

namespace
{
    // A stand-in camera driver that records the commands it is given.
    struct Call
    {
        int dev, code;
        uint64_t value;
        int64_t arg;
    };
    std::vector<Call> g_calls;

    class CRecordingDevice : public CDevice_Base
    {
    public:
        void m_S_DeleteSelf() override { delete this; }
        bool m_F_b_StreamStart(int, nsBase::stDef_StreamStart, int) override { return true; }
        bool m_F_b_StreamStop(int, nsBase::stDef_StreamStop) override { return true; }
        CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
        bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) override { return true; }
        void m_S_ExecCommand(int c, uint64_t v, int64_t a, bool, int, int) override { g_calls.push_back({vm_nDevIndex, c, v, a}); }
        int m_F_n_GetCamInfo(int kind, uint64_t, int64_t text) override
        {
            if (vm_nDevIndex == 4)
                return -1;
            *reinterpret_cast<QString *>(static_cast<intptr_t>(text)) = kind == 1 ? QStringLiteral("1:Gate\n2:Door\nrest")
                                                                                   : QString();
            return 1;
        }
        int m_F_n_DetectDev(int) override { return 1; }
        bool m_F_b_AdvSettingPage(bool) override { return false; }
        void m_S_CommStart() override {}
        void m_S_CommStop() override {}
    };

    CDevice_Base *Factory(int type) { return type == 7 ? new CRecordingDevice : nullptr; }

    // Runs a handler in this process on a connected socket pair; the answer it sent.
    std::string RunHandler(int (*handler)(CWebContext *), const std::string &query, CXmlObj &sys)
    {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        CStdSocket sock(2);
        sock.m_S_SetConnectedSocket(SOCKET(sv[0]));
        CWebContext ctx;
        ctx.pSocket = &sock;
        ctx.pSystem = &sys;
        ctx.bHasQuery = true;
        ctx.sQuery = query;
        ctx.stHead.sMethod = "GET";
        ctx.sPreview = QString(64, QLatin1Char('1')); // a user with every camera's grant
        handler(&ctx);
        shutdown(sv[0], SHUT_WR);
        std::string a = Receive(sv[1], 2000);
        close(sv[1]);
        return a;
    }
}

TEST(CgiDrivers, PtzAndParamGoThroughTheRegisteredDrivers)
{
    QxTest::TempInstance inst;
    CgiDrivers::s_S_SetFactory(&Factory);
    CXmlObj sys;
    sys.m_F_b_LoadXML(QStringLiteral("<root><Device><D002 DevType=\"7\" IP=\"1.1.1.1\"/><D003 DevType=\"7\" IP=\"1.1.1.2\"/>"
                                     "<D004 DevType=\"7\" IP=\"1.1.1.3\"/><D005 DevType=\"7\"/><D006 DevType=\"1\" IP=\"x\"/>"
                                     "</Device></root>"));
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/html\r\n\r\nOK";
    EXPECT_EQ(RunHandler(&g_F_n_Cgi_Ptz, "camera=2&move=left&speed=30", sys), ok);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].dev, 2);
    EXPECT_EQ(g_calls[0].code, 3);
    EXPECT_EQ(g_calls[0].value, 30u);
    g_calls.clear();
    for (const char *q : {"camera=70&move=up", "camera=5&move=up", "camera=-1&move=up", "camera=x&move=up"})
        EXPECT_EQ(RunHandler(&g_F_n_Cgi_Ptz, q, sys), ok) << q;
    EXPECT_TRUE(g_calls.empty());

    RunHandler(&g_F_n_Cgi_Ptz, "camera=3&continuouspantiltmove=-10:5&rzoom=-1&speed=7&gotoserverpresetno=4&tournum=2&tour=off", sys);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].code, 19);
    EXPECT_EQ(g_calls[0].value, 7u);
    EXPECT_EQ(g_calls[1].code, 23);
    EXPECT_EQ(g_calls[1].value, 4u);
    EXPECT_EQ(g_calls[2].code, 11);
    EXPECT_EQ(g_calls[2].value, 2u);
    EXPECT_EQ(g_calls[3].code, 24);
    EXPECT_EQ(uint64_t(g_calls[3].arg), (uint64_t(5) << 16) | 0xFFF6u);
    g_calls.clear();
    // The move key is found inside the continuous key first: no named move.
    RunHandler(&g_F_n_Cgi_Ptz, "camera=3&continuouspantiltmove=0:0&move=up", sys);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].code, 25);

    const std::string list = Body(RunHandler(&g_F_n_Cgi_Param, "action=list&group=preset&camera=3", sys));
    EXPECT_EQ(list, "<XML ID=\"Param_Respone\"><root><Cam003><preset Name000=\"1:Gate\" Name001=\"2:Door\" count=\"2\"/>"
                    "</Cam003></root></XML>");
    EXPECT_EQ(Body(RunHandler(&g_F_n_Cgi_Param, "action=list&group=tourset&camera=9", sys)),
              "<XML ID=\"Param_Respone\"><root><Cam009><tourset count=\"0\"/></Cam009></root></XML>");
    EXPECT_EQ(Body(RunHandler(&g_F_n_Cgi_Param, "action=list&group=preset&camera=4", sys)), "NULL");
    EXPECT_EQ(Body(RunHandler(&g_F_n_Cgi_Param, "action=list&group=other&camera=3", sys)), "NULL");
    EXPECT_EQ(RunHandler(&g_F_n_Cgi_Param, "action=bogus", sys), "");
    CgiDrivers::s_S_Rebuild(nullptr);
    CgiDrivers::s_S_SetFactory(nullptr);
}

TEST(CgiDrivers, JunkInEveryKeyIsRefusedWithoutHarm)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    // A few blocks exist so that the handlers reach their writes.
    for (int n : {0, 5, 63})
        ASSERT_NE(env.m_F_p_GetShmDevInfo(n, true), nullptr);
    ASSERT_NE(env.m_F_p_GetShmExternalIOInfo(2, true), nullptr);
    ASSERT_NE(env.m_F_p_GetShmSystem(true), nullptr);
    CgiDrivers::s_S_SetFactory(&Factory);
    CXmlObj sys;
    sys.m_F_b_LoadXML(QStringLiteral("<root><Device><D000 DevType=\"7\" IP=\"1.1.1.1\"><C000/></D000></Device></root>"));
    const std::vector<std::string> values = {"", "Error", "-1", "-2147483649", "99999999999999999999", "0x10", "%00",
                                             "1:", ":", "::::", "-5:/", "65536:/", std::string(3000, '9'), "&&&", "cam",
                                             "cam-1", ",,,", "0,,64,-0", "\xff\xfe"};
    const char *const keys[] = {"camera", "group", "action", "type", "device", "externalio", "move", "speed", "rzoom",
                                "gotoserverpresetno", "tournum", "continuouspantiltmove", "cameraid", "waitttm",
                                "command", "path", "Schedule", "Alarm"};
    int (*const handlers[])(CWebContext *) = {&g_F_n_Cgi_CMS,        &g_F_n_Cgi_CameraStatus, &g_F_n_Cgi_GetCapability,
                                              &g_F_n_Cgi_LoginInfo,  &g_F_n_Cgi_Param,        &g_F_n_Cgi_Ptz,
                                              &g_F_n_Cgi_SyncSetting, &g_F_n_Cgi_Transmit,    &g_F_n_Cgi_GetObject,
                                              &g_F_n_Cgi_Output,     &g_F_n_Cgi_GetStatusOEM, &g_F_n_Cgi_CHT,
                                              &g_F_n_Cgi_HttpNotify, &g_F_n_Cgi_Debug,       &g_F_n_Cgi_SystemStatus,
                                              &g_F_n_Cgi_Syscmd};
    for (auto *h : handlers)
        for (const char *k : keys)
            for (const std::string &v : values)
                RunHandler(h, std::string(k) + "=" + v + "&camera=" + v + "&action=" + v, sys);
    // Nothing wrote outside the ranges: the wanted words that exist are the only ones touched.
    const nsBase::stDef_DeviceInfo *d5 = env.m_F_p_GetShmDevInfo(5, false)->m_F_p_GetData();
    EXPECT_EQ(d5->chInfo[1].nWantDO[0].Load(), 0);
    EXPECT_EQ(d5->nEnabledCh.Load(), 0);
    EXPECT_EQ(env.m_F_p_GetShmSystem(false)->m_F_p_GetData()->byShutdown, 0);
    EXPECT_EQ(env.m_F_p_GetShmSystem(false)->m_F_p_GetData()->byRestart, 0);
    for (int n : {1, 6, 64, 65})
        EXPECT_EQ(env.m_F_p_GetShmDevInfo(n, false), nullptr) << n;
    CgiDrivers::s_S_Rebuild(nullptr);
    CgiDrivers::s_S_SetFactory(nullptr);
}
