// The server ports dialog, typed into and pressed as a person would: its port checks and their
// boxes, what OK and Start save, bad configuration folders, and Start and Stop against the
// real RTSP and HTTPS services and the real ONVIF proxy of a temporary instance.
#include "console/setup/CDlgServerSetup.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "testkit/QxTestKit.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace ServerSetupDialogTests
{
using namespace IOBoxDlgDriver;

// A temporary instance with the given system.xml ("" leaves it out) and its system block.
struct Instance
{
    explicit Instance(const std::string &vl_sXml)
    {
        dir = QxInstance::ConfigDir();
        std::filesystem::create_directories(dir);
        if (!vl_sXml.empty())
            std::ofstream(File()) << vl_sXml;
        env = std::make_unique<CEnvObj>();
        CShmSystem *sys = env->m_F_p_GetShmSystem(true);
        info = sys ? sys->m_F_p_GetData() : nullptr;
    }
    std::string File() const { return dir + "/system.xml"; }
    QString Attr(const char *vl_szNode, const char *vl_szKey) const
    {
        CXmlObj x;
        if (!x.m_F_b_LoadXMLFile(QString::fromStdString(File())))
            return QStringLiteral("<unreadable>");
        return x.m_F_s_GetValue(QString::fromLatin1(vl_szNode), QString::fromLatin1(vl_szKey), QStringLiteral("?"));
    }

    QxTest::TempInstance inst;
    std::string dir;
    std::unique_ptr<CEnvObj> env;
    CShmSystem::stDef_Info *info = nullptr;
};

void SetText(QLineEdit *pl_pEdit, const QString &vl_sText)
{
    pl_pEdit->selectAll();
    QTest::keyClick(pl_pEdit, Qt::Key_Delete);
    QTest::keyClicks(pl_pEdit, vl_sText);
}

void Press(QPushButton *pl_pButton)
{
    QTest::mouseClick(pl_pButton, Qt::LeftButton);
}

// Four distinct free ports (a neighbour of a free port may be another program's).
std::array<int, 4> FreePorts()
{
    std::set<int> got;
    while (got.size() < 4)
        got.insert(QxTest::FreeTcpPort());
    std::array<int, 4> out{};
    std::copy(got.begin(), got.end(), out.begin());
    return out;
}

void Fill(CDlgServerSetup &vl_dlg, const QString &vl_sHttp, const QString &vl_sHttps, const QString &vl_sRtsp,
          const QString &vl_sOnvif)
{
    SetText(vl_dlg.m_F_p_Http(), vl_sHttp);
    SetText(vl_dlg.m_F_p_Https(), vl_sHttps);
    SetText(vl_dlg.m_F_p_Rtsp(), vl_sRtsp);
    SetText(vl_dlg.m_F_p_Onvif(), vl_sOnvif);
}

// The first answer line of an RTSP OPTIONS request; empty when none came within 10 s.
std::string OptionsAnswer(int vl_nPort)
{
    const int fd = QxTest::ConnectLoopback(vl_nPort);
    if (fd < 0)
        return {};
    const std::string req = "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    std::string got;
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size()))
        while (got.find("\r\n") == std::string::npos)
        {
            pollfd p{fd, POLLIN, 0};
            char buf[512];
            if (poll(&p, 1, 10000) != 1)
                break;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
    close(fd);
    return got.substr(0, got.find("\r\n"));
}

const char *const kStored = "<root><ServerSetup HttpPort=\"8080\" HttpsPort=\"8443\" RtspPort=\"8554\" "
                            "OnvifPort=\"8487\" ServerAutoRun=\"1\"/><System HostName=\"rec\"/></root>";

TEST(ServerSetupDialog, EachFailedCheckShowsItsBoxKeepsTheDialogAndSavesNothing)
{
    Instance in(kStored);
    const std::string before = QxTest::ReadFile(in.File());
    int heldPort = 0;
    const int held = QxTest::ListenLoopback(&heldPort);
    ASSERT_GE(held, 0);
    const QString busy = QString::number(heldPort);
    // Free ports for the fields a case does not care about.
    const std::array<int, 4> ports = FreePorts();
    const QString a = QString::number(ports[0]);
    const QString b = QString::number(ports[1]);
    const QString c = QString::number(ports[2]);
    const QString d = QString::number(ports[3]);
    const QString same = QStringLiteral("Please, port don't setup same number.");
    struct
    {
        QString http, https, rtsp, onvif;
        QString text;
    } cases[] = {
        {QStringLiteral("80"), b, QStringLiteral("80"), d, same},
        {QStringLiteral("0"), b, c, d, QStringLiteral("HTTP Port Range:1~65535")},
        {a, QStringLiteral("65536"), c, d, QStringLiteral("HTTPS Port Range:1~65535")},
        {a, b, QStringLiteral("abc"), d, QStringLiteral("RTSP Port Range:1~65535")},
        // The range of every field comes before any sameness, and sameness before use.
        {busy, b, busy, QStringLiteral("0"), same},
        {busy, b, c, d, QStringLiteral("HTTPport has is used.")},
        {a, busy, c, d, QStringLiteral("HTTPSport has is used.")},
        {a, b, busy, d, QStringLiteral("RTSPport has is used.")},
        {a, b, c, QStringLiteral("0"), QStringLiteral("ONVIF Port Range:1~65535")},
        {a, b, c, b, same},
        {a, b, c, busy, QStringLiteral("ONVIFport has is used.")},
    };
    for (const auto &k : cases)
    {
        SCOPED_TRACE(k.text.toStdString() + " " + k.http.toStdString() + "/" + k.https.toStdString() + "/" +
                     k.rtsp.toStdString() + "/" + k.onvif.toStdString());
        CDlgServerSetup dlg(in.env.get());
        dlg.show();
        Fill(dlg, k.http, k.https, k.rtsp, k.onvif);
        Boxes boxes;
        Guard guard;
        Press(dlg.m_F_p_OK());
        ASSERT_TRUE(boxes.Await(1));
        EXPECT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, k.text);
        EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Server Setup"));
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(QxTest::ReadFile(in.File()), before);
    }
    close(held);
}

// OK saves the four ports and the auto-run box, sets the HTTP port field of the system block,
// and keeps what another program saved into the file since the dialog opened.
TEST(ServerSetupDialog, OkSavesPortsAndAutoRunOverAMeanwhileSave)
{
    Instance in(kStored);
    in.info->nHttpPort = 8080;
    CDlgServerSetup dlg(in.env.get());
    dlg.show();
    EXPECT_EQ(dlg.m_F_p_Http()->text(), QStringLiteral("8080"));
    EXPECT_EQ(dlg.m_F_p_Onvif()->text(), QStringLiteral("8487"));
    EXPECT_TRUE(dlg.m_F_p_AutoRun()->isChecked());
    EXPECT_EQ(dlg.m_F_p_Status()->text(), QStringLiteral("Server Status : Stop"));
    EXPECT_TRUE(dlg.m_F_p_Start()->isEnabled());
    EXPECT_FALSE(dlg.m_F_p_Stop()->isEnabled());
    // A web set-up save lands while the dialog is open.
    std::ofstream(in.File()) << "<root><ServerSetup HttpPort=\"8080\" HttpsPort=\"8443\" RtspPort=\"8554\" "
                                "OnvifPort=\"8487\" ServerAutoRun=\"1\"/><System HostName=\"web\"/></root>";
    const std::array<int, 4> ports = FreePorts();
    const int http = ports[0];
    Fill(dlg, QString::number(http), QString::number(ports[1]), QString::number(ports[2]), QString::number(ports[3]));
    // Default puts back the ONVIF port.
    Press(dlg.m_F_p_Default(3));
    EXPECT_EQ(dlg.m_F_p_Onvif()->text(), QStringLiteral("8487"));
    // Another instance on this machine may hold the default port (its proxy), which the
    // check rightly refuses: a free one is saved.
    const int onvif = ports[3];
    SetText(dlg.m_F_p_Onvif(), QString::number(onvif));
    QTest::mouseClick(dlg.m_F_p_AutoRun(), Qt::LeftButton, {}, QPoint(4, dlg.m_F_p_AutoRun()->height() / 2));
    ASSERT_FALSE(dlg.m_F_p_AutoRun()->isChecked());
    {
        Boxes boxes; // a box that should not come fails the test instead of holding it up
        Guard guard;
        Press(dlg.m_F_p_OK());
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
    }
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(in.Attr("/root/ServerSetup", "HttpPort"), QString::number(http));
    EXPECT_EQ(in.Attr("/root/ServerSetup", "OnvifPort"), QString::number(onvif));
    EXPECT_EQ(in.Attr("/root/ServerSetup", "ServerAutoRun"), QStringLiteral("0"));
    EXPECT_EQ(in.Attr("/root/System", "HostName"), QStringLiteral("web"));
    EXPECT_EQ(int(in.info->nHttpPort.Load()), http);
}

// A malformed system.xml is kept aside before OK writes a new one; a configuration file that
// cannot be written shows a message and keeps the dialog open with nothing lost.
TEST(ServerSetupDialog, BadConfigurationIsKeptAndReported)
{
    {
        SCOPED_TRACE("malformed system.xml");
        const std::string bad = "<root><ServerSetup HttpPort=\"80\"";
        Instance in(bad);
        CDlgServerSetup dlg(in.env.get());
        dlg.show();
        const std::array<int, 4> ports = FreePorts();
        Fill(dlg, QString::number(ports[0]), QString::number(ports[1]), QString::number(ports[2]), QString::number(ports[3]));
        {
            Boxes boxes;
            Guard guard;
            Press(dlg.m_F_p_OK());
            EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
        }
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        const QStringList aside = QDir(QString::fromStdString(in.dir)).entryList({QStringLiteral("system.xml.bad-*")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(aside[0].mid(15).toLongLong() > 0) << aside[0].toStdString();
        EXPECT_EQ(QxTest::ReadFile(in.dir + "/" + aside[0].toStdString()), bad);
        EXPECT_EQ(in.Attr("/root/ServerSetup", "ServerAutoRun"), QStringLiteral("1"));
    }
    {
        SCOPED_TRACE("system.xml cannot be written");
        Instance in("");
        std::filesystem::create_directories(in.File() + "/keep");
        CDlgServerSetup dlg(in.env.get());
        dlg.show();
        const std::array<int, 4> ports = FreePorts();
        Fill(dlg, QString::number(ports[0]), QString::number(ports[1]), QString::number(ports[2]), QString::number(ports[3]));
        Boxes boxes;
        Guard guard;
        Press(dlg.m_F_p_OK());
        ASSERT_TRUE(boxes.Await(1));
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("The settings could not be saved."));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_TRUE(std::filesystem::is_directory(in.File() + "/keep"));
        EXPECT_EQ(in.info->nHttpPort.Load(), 0);
    }
}

// Start launches the real services of the program folder, which answer on the saved ports;
// the port the instance's own ONVIF proxy already listens on is its to keep, not a port in
// use. Stop ends the services and the running proxy and leaves the proxy's alive flag at 0,
// so the watchdog does not start it again.
TEST(ServerSetupDialog, StartAndStopTheRealServices)
{
    Instance in("<root><ServerSetup ServerAutoRun=\"1\"/></root>");
    const std::array<int, 4> ports = FreePorts();
    const int http = ports[0], https = ports[1], rtsp = ports[2], onvif = ports[3];
    std::ofstream(in.File()) << "<root><ServerSetup ServerAutoRun=\"1\" OnvifPort=\"" << onvif << "\"/></root>";
    in.env->m_F_p_GetSystemXML()->m_F_b_Close();
    const std::string bin = QxInstance::ProgramDir();
    const pid_t proxy = QxTest::SpawnProgram(bin + "/Kiv_OnvifService", {});
    ASSERT_GT(proxy, 0);
    // A test that stops early leaves no proxy behind.
    bool reaped = false;
    const std::shared_ptr<void> reap(nullptr, [proxy, &reaped](void *) {
        if (reaped)
            return;
        kill(proxy, SIGTERM);
        QxTest::WaitChild(proxy, 30000);
    });
    ASSERT_TRUE(QxTest::AwaitPort(onvif, 30000, proxy));
    in.info->hb[CDlgServerSetup::vs_nSlotOnvif].dwAlive = 1;

    CDlgServerSetup dlg(in.env.get());
    dlg.show();
    Guard guard(180000);
    Fill(dlg, QString::number(http), QString::number(https), QString::number(rtsp), QString::number(onvif));
    {
        Boxes boxes;
        Press(dlg.m_F_p_Start());
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
    }
    EXPECT_TRUE(dlg.m_F_b_Running());
    EXPECT_FALSE(dlg.m_F_p_Start()->isEnabled());
    EXPECT_FALSE(dlg.m_F_p_Http()->isEnabled());
    EXPECT_EQ(dlg.m_F_p_Status()->text(), QStringLiteral("Server Status : Start"));
    EXPECT_EQ(in.Attr("/root/ServerSetup", "RtspPort"), QString::number(rtsp));
    EXPECT_EQ(int(in.info->nHttpPort.Load()), http);
    EXPECT_EQ(in.info->hb[CDlgServerSetup::vs_nSlotOnvif].dwAlive.Load(), 1u);
    auto live = [&](int vl_nSlot) {
        const HWND h = in.info->hb[vl_nSlot].hWnd.Load();
        return h != 0 && QxMsg::IsWindow(h);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(10) && live(16); }, 60000));
    ASSERT_TRUE(QxTest::AwaitPort(rtsp, 30000));
    EXPECT_EQ(OptionsAnswer(rtsp), "RTSP/1.0 200 OK");
    EXPECT_TRUE(QxTest::AwaitPort(https, 30000));

    // A second opening finds the servers running: no port can be changed, and OK saves the
    // stored ports unchanged with the auto-run box.
    {
        CDlgServerSetup again(in.env.get());
        again.show();
        EXPECT_TRUE(again.m_F_b_Running());
        EXPECT_FALSE(again.m_F_p_Start()->isEnabled());
        EXPECT_TRUE(again.m_F_p_Stop()->isEnabled());
        EXPECT_FALSE(again.m_F_p_Rtsp()->isEnabled());
        EXPECT_FALSE(again.m_F_p_Default(0)->isEnabled());
        QTest::mouseClick(again.m_F_p_AutoRun(), Qt::LeftButton, {}, QPoint(4, again.m_F_p_AutoRun()->height() / 2));
        Press(again.m_F_p_OK());
        EXPECT_EQ(again.result(), int(QDialog::Accepted));
        EXPECT_EQ(in.Attr("/root/ServerSetup", "RtspPort"), QString::number(rtsp));
        EXPECT_EQ(in.Attr("/root/ServerSetup", "HttpPort"), QString::number(http));
        EXPECT_EQ(in.Attr("/root/ServerSetup", "ServerAutoRun"), QStringLiteral("0"));
    }

    Press(dlg.m_F_p_Stop());
    EXPECT_FALSE(guard.fired);
    EXPECT_FALSE(dlg.m_F_b_Running());
    EXPECT_EQ(dlg.m_F_p_Status()->text(), QStringLiteral("Server Status : Stop"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !live(10) && !live(16); }, 30000));
    EXPECT_EQ(in.info->hb[10].dwAlive.Load(), 0u);
    EXPECT_EQ(in.info->hb[16].dwAlive.Load(), 0u);
    EXPECT_EQ(in.info->hb[CDlgServerSetup::vs_nSlotOnvif].dwAlive.Load(), 0u);
    bool timedOut = false;
    QxTest::WaitExit(proxy, 30000, &timedOut);
    reaped = !timedOut;
    EXPECT_FALSE(timedOut) << "the proxy still runs";
    EXPECT_TRUE(QTest::qWaitFor([] {
        return QxProcess::Find(QStringLiteral("Kiv_RtspService.exe"), 0).empty() &&
               QxProcess::Find(QStringLiteral("Kiv_HTTPSService.exe"), 0).empty();
    }, 30000));
}

// A foreign holder of the ONVIF port is refused as before, at Start as at OK: a listener of
// another program, and the ONVIF proxy of another instance (its own folders and names) on
// this machine. Nothing is saved or started.
TEST(ServerSetupDialog, StartRefusesAnOnvifPortHeldByAnotherProgramOrInstance)
{
    Instance in(kStored);
    const std::string before = QxTest::ReadFile(in.File());
    const std::string bin = QxInstance::ProgramDir();
    for (const bool otherProxy : {false, true})
    {
        SCOPED_TRACE(otherProxy ? "another instance's proxy" : "another program's listener");
        int port = 0, held = -1;
        pid_t proxy = -1;
        QxTest::TempInstance other(false);
        if (otherProxy)
        {
            port = QxTest::FreeTcpPort();
            std::filesystem::create_directories(other.Path("appdata/QX_Data"));
            std::ofstream(other.Path("appdata/QX_Data/system.xml"))
                << "<root><ServerSetup OnvifPort=\"" << port << "\"/></root>";
            proxy = QxTest::SpawnProgram(bin + "/Kiv_OnvifService", {}, other.Env());
            ASSERT_GT(proxy, 0);
            ASSERT_TRUE(QxTest::AwaitPort(port, 30000, proxy));
        }
        else
        {
            held = QxTest::ListenLoopback(&port);
            ASSERT_GE(held, 0);
        }
        for (const bool start : {true, false})
        {
            CDlgServerSetup dlg(in.env.get());
            dlg.show();
            std::array<int, 4> ports = FreePorts();
            while (std::find(ports.begin(), ports.end(), port) != ports.end())
                ports = FreePorts();
            Fill(dlg, QString::number(ports[0]), QString::number(ports[1]), QString::number(ports[2]), QString::number(port));
            Boxes boxes;
            Guard guard;
            Press(start ? dlg.m_F_p_Start() : dlg.m_F_p_OK());
            ASSERT_TRUE(boxes.Await(1));
            EXPECT_EQ(boxes.seen[0].text, QStringLiteral("ONVIFport has is used."));
            EXPECT_FALSE(dlg.m_F_b_Running());
            EXPECT_EQ(dlg.result(), 0);
            EXPECT_EQ(in.info->hb[CDlgServerSetup::vs_nSlotOnvif].dwAlive.Load(), 0u);
            EXPECT_EQ(QxTest::ReadFile(in.File()), before);
        }
        EXPECT_TRUE(QxProcess::Find(QStringLiteral("Kiv_RtspService.exe"), 0).empty());
        if (proxy > 0)
        {
            EXPECT_TRUE(QxProcess::Find(QStringLiteral("Kiv_OnvifService.exe"), 0).empty())
                << "another instance's proxy is not this instance's";
            kill(proxy, SIGTERM);
            QxTest::WaitChild(proxy, 30000);
        }
        if (held >= 0)
            close(held);
    }
}
}
