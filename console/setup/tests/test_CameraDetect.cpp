// Detection from the camera page against the simulated ORBX camera: Detect fills the model,
// RTSP port and QORV fields without touching any camera, Camera Parameter opens the driver's
// sheet, a stopped or silent camera gives the "Get Parameter Error!" box and opens nothing
// while the page keeps answering; and the ONVIF failure path that keeps the working node.
#include "console/setup/CSetupPage_Camera.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "testkit/SimOrbx.h"

#include "base/xml/CXmlObj.h"
#include "camdrivers/ui/CDriverUiHook_Qt.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>

namespace CameraDetectTests
{
using namespace IOBoxDlgDriver;

// Parameter list the simulated camera serves, one key=value pair to a line. The detection test
// expects three of these values back in the page: FD9381 as model, 8554 as RTSP port and 4711 as
// QORV. 8554 is not the usual RTSP port 554, so a field left at the usual value cannot pass.
const std::string kOrbx = "Brand.Brand=ORBX\n"
                          "Brand.ProdNbr=FD9381\n"
                          "Properties.Firmware.Version=6.B.21\n"
                          "Network.Interface.I0.Active.MACAddress=00-0F-7C-11-22-33\n"
                          "Network.RTSP.Port=8554\n"
                          "Network.QORV.ID=4711\n"
                          "Properties.DynamicParam.MaxProfile=1\n"
                          "Image.I0.Appearance1.Format=h264\n"
                          "Image.I0.Appearance1.Resolution=1920x1080\n"
                          "Image.I0.Appearance1.Name=main\n";

// The English texts the boxes show, as the language table gives them.
struct English
{
    // Writes a small program directory with just the texts the boxes need and points
    // QX_PROGRAM_DIR at it. The tests compare box texts literally, so they must not depend on an
    // installed language table.
    English()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        root = std::filesystem::temp_directory_path() / ("camdetect-prog-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "language");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything can read it.
        std::ofstream(root / "language" / "lang_english.xml")
            << "<root><LanguageName str=\"English\"/><Detect str=\"Detect\"/><GetParamError str=\"Get Parameter Error!\"/>"
               "<DetectSuccessful str=\"Detect Successful!\"/><CamParam str=\"Camera Parameter\"/></root>";
        // The old value is copied into a string because the pointer from getenv need not stay
        // valid after setenv.
        const char *old = std::getenv("QX_PROGRAM_DIR");
        if (old)
            saved = old;
        had = old != nullptr;
        setenv("QX_PROGRAM_DIR", root.c_str(), 1);
        // Reset comes after the variable has changed, here and in the destructor, so that
        // QxInstance does not go on with the earlier program directory.
        QxInstance::Reset();
    }
    // Puts the environment back as it was found, then removes the directory.
    ~English()
    {
        if (had)
            setenv("QX_PROGRAM_DIR", saved.c_str(), 1);
        else
            unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
        // The overload with an error code does not throw, which matters in a destructor; a
        // directory that cannot be removed is left behind without failing the test.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
    std::string saved;
    // Tells an unset variable from one set to an empty text. saved is empty in both cases, but the
    // first has to be unset again and the second set.
    bool had = false;
};

// Members are built in the order they are declared and destroyed in reverse: language directory,
// temporary instance, environment. The environment therefore goes first at the end, while its
// directories still exist.
struct Instance
{
    // Takes the XML to put inside the Device node; an empty text gives a configuration without
    // cameras. The body runs after english and inst are built, so ConfigDir is asked with both in
    // place.
    explicit Instance(const std::string &vl_sDevices)
    {
        dir = QxInstance::ConfigDir();
        std::filesystem::create_directories(dir);
        // CurrentLanguage names the file English has written. system.xml has to be on disk before
        // the environment object is created below.
        std::ofstream(dir + "/system.xml") << "<root><System CurrentLanguage=\"lang_english.xml\"/><Device>" << vl_sDevices
                                           << "</Device></root>";
        env = std::make_unique<CEnvObj>();
        env->m_F_p_GetShmSystem(true);
        env->m_F_p_GetShmDevChIndex(true);
    }
    English english;
    QxTest::TempInstance inst;
    std::string dir;
    std::unique_ptr<CEnvObj> env;
};

// Replaces the text by key events instead of setText, so validators, length limits and the signals
// of user editing take part. Delete removes the whole selection, so an empty text leaves an empty
// field.
void SetText(QLineEdit *pl_pEdit, const QString &vl_sText)
{
    pl_pEdit->selectAll();
    QTest::keyClick(pl_pEdit, Qt::Key_Delete);
    QTest::keyClicks(pl_pEdit, vl_sText);
}

// Counts the driver sheets that open (and closes them), leaving other dialogs alone.
struct DriverSheets
{
    // Goes up once per timer tick that finds a driver sheet. One sheet counts as 1 because the
    // same tick closes it.
    int seen = 0;
    QTimer timer;
    DriverSheets()
    {
        // A modal dialog runs its own event loop, so this timer still fires while the click that
        // opened the dialog has not returned. The lambda uses this, and the connection ends with
        // timer, which is a member of the same object.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            // Matching on the class name keeps the set-up sheet and the message boxes, which are
            // modal too, out of the count.
            if (w && QByteArray(w->metaObject()->className()).contains("AdvSetting"))
            {
                ++seen;
                w->close();
                // close can be refused by a dialog's close event; reject ends the dialog's loop in
                // that case too.
                if (auto *d = qobject_cast<QDialog *>(w))
                    d->reject();
            }
        });
        timer.start(20);
    }
};

// Fills the page for a camera that is not in the list. Clear comes first so that nothing of an
// earlier camera stays, and the vendor is chosen before typing so that whatever that choice does
// to the fields is overwritten by the typed values.
void Fields(CSetupPage_Camera *pl_pPage, int vl_nVendor, const QString &vl_sIP, int vl_nPort, const QString &vl_sPwd)
{
    QTest::mouseClick(pl_pPage->m_F_p_Button(CSetupPage_Camera::emVal_Clear), Qt::LeftButton);
    pl_pPage->m_F_p_Combo(CSetupPage_Camera::emVal_Vendor)->setCurrentIndex(vl_nVendor);
    SetText(pl_pPage->m_F_p_Edit(CSetupPage_Camera::emVal_IP), vl_sIP);
    SetText(pl_pPage->m_F_p_Edit(CSetupPage_Camera::emVal_HttpPort), QString::number(vl_nPort));
    SetText(pl_pPage->m_F_p_Edit(CSetupPage_Camera::emVal_Password), vl_sPwd);
}

// Runs the set-up sheet modally and returns its result. RunModal blocks until the sheet closes, so
// the script is registered beforehand and must itself end with Cancel or OK; otherwise the guard
// fires and the test fails.
int RunSheet(CEnvObj *pl_pEnv, std::function<void(CSetupPage_Sheet *)> vl_fnScript)
{
    WhenModal<CSetupPage_Sheet>(vl_fnScript);
    Guard guard;
    const int rc = CSetupPage_Sheet::s_F_n_RunModal(pl_pEnv, nullptr);
    EXPECT_FALSE(guard.fired) << "a modal window was left open";
    return rc;
}

TEST(CameraDetect, OrbxDetectFillsFieldsAndCameraParameterOpensTheDriverSheet)
{
    // Without the simulator's prerequisites the test is skipped, not failed.
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    SimOrbx::Camera cam;
    ASSERT_TRUE(cam.Start(kOrbx));
    Instance in("");
    // The hook is installed before the sheet opens, since Camera Parameter needs it to bring up
    // the driver's sheet, and is removed after the sheet has closed.
    CDriverUiHook_Qt::s_F_p_Install();
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = sheet->m_F_p_CameraPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_b_IsWindow(); }, 5000));
        QTest::qWait(700); // the first-row timer finds no row
        CXmlObj *doc = sheet->m_F_p_Doc();
        Fields(page, 0, QStringLiteral("127.0.0.1"), cam.Port(), QStringLiteral("secret"));
        {
            // A new Boxes for each click starts its list empty, so the size checked below belongs
            // to that click alone.
            Boxes boxes;
            QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_Detect), Qt::LeftButton);
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Detect Successful!"));
            EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Detect"));
        }
        EXPECT_EQ(page->m_F_p_Edit(CSetupPage_Camera::emVal_Model)->text(), QStringLiteral("FD9381"));
        EXPECT_EQ(page->m_F_p_Edit(CSetupPage_Camera::emVal_RtspPort)->text(), QStringLiteral("8554"));
        EXPECT_EQ(page->m_F_p_Edit(CSetupPage_Camera::emVal_QORV)->text(), QStringLiteral("4711"));
        EXPECT_EQ(page->m_F_p_Edit(CSetupPage_Camera::emVal_Name)->text(), QStringLiteral("FD9381 127.0.0.1"));
        // No camera was loaded: no device node came of it and no scratch node is left.
        EXPECT_TRUE(doc->m_S_SelectNodesByKey(QStringLiteral("/root/Device/D000")).isEmpty());
        // D-01 is the number -1 in the three-character form used for device nodes, the page's
        // value for no loaded camera.
        EXPECT_TRUE(doc->m_S_SelectNodesByKey(QStringLiteral("/root/Device/D-01")).isEmpty());
        EXPECT_EQ(page->m_F_p_List()->GetItemCount(), 0);

        // Lives across both presses of Camera Parameter, so the count of 1 after the first must
        // still be 1 after the second.
        DriverSheets sheets;
        {
            Boxes boxes;
            // Enabled by hand, so the test of the click does not depend on when the page enables
            // the button itself.
            page->m_F_p_Button(CSetupPage_Camera::emVal_CamParam)->setEnabled(true);
            QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_CamParam), Qt::LeftButton);
            EXPECT_TRUE(boxes.seen.empty());
        }
        EXPECT_EQ(sheets.seen, 1);

        // The camera gone: the error box, and no driver sheet.
        cam.Stop();
        {
            // Same button, same fields, but nothing listens on the port any more. The parameters
            // are fetched again at each press, so the earlier success does not help. The caption
            // is "Detect" here as well.
            Boxes boxes;
            QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_CamParam), Qt::LeftButton);
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Get Parameter Error!"));
            EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Detect"));
        }
        EXPECT_EQ(sheets.seen, 1);
        {
            Boxes boxes;
            QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_Detect), Qt::LeftButton);
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Get Parameter Error!"));
        }
        QTest::mouseClick(sheet->m_F_p_Cancel(), Qt::LeftButton);
    });
    CDriverUiHook_Qt::s_S_Uninstall();
}

// A camera that accepts and never answers in time: the page keeps handling events behind
// the wait dialog, the box comes, and the listed camera's node is as it was.
TEST(CameraDetect, SilentCameraLeavesThePageResponsiveAndTheNodeWhole)
{
    // A listening socket nobody reads: connections are taken, requests never answered.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays zero, which lets the system pick a free one; getsockname reads it back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The kernel completes connections into the backlog without any accept call. The page can
    // therefore connect and send, and then waits for an answer that does not come.
    ASSERT_EQ(listen(fd, 8), 0);
    // getsockname reads this as the size of the buffer, so it must be set before the call.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    const int port = ntohs(a.sin_port);
    // The listed camera points at the silent socket. Extra is an attribute added just to show
    // later whether the channel node was rewritten.
    Instance in("<D000 DevType=\"0\" Model=\"Old\" IP=\"127.0.0.1\" HttpPort=\"" + std::to_string(port) +
                "\" RtspPort=\"554\" UID=\"admin\"><C000 Name=\"Door\" Enable=\"1\" Extra=\"x\"/></D000>");
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = sheet->m_F_p_CameraPage();
        // Detection is to run on a loaded camera, so the script waits until device 0 is the one in
        // the fields.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_n_LoadedDevice() == 0; }, 10000));
        CXmlObj *doc = sheet->m_F_p_Doc();
        CXmlObj before;
        // A separate copy made through the XML text, because the page works on doc itself.
        before.m_F_b_LoadXML(doc->m_F_s_GetXML());
        // Counts timer events while the click on Detect has not yet returned. At 100 ms a tick,
        // more than 10 means that events were handled for about a second or longer.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        Boxes boxes;
        SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_Password), QStringLiteral("secret"));
        QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_Detect), Qt::LeftButton);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Get Parameter Error!"));
        EXPECT_GT(ticks, 10) << "events were handled during the detection";
        for (const char *attr : {"Model", "IP", "HttpPort", "DevType", "UID"})
            EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D000"), QLatin1String(attr)),
                      before.m_F_s_GetValue(QStringLiteral("/root/Device/D000"), QLatin1String(attr)))
                << attr;
        // The value survives only if the failed detection left the channel node alone.
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D000/C000"), QStringLiteral("Extra")), QStringLiteral("x"));
        EXPECT_TRUE(page->isVisible());
        QTest::mouseClick(sheet->m_F_p_Cancel(), Qt::LeftButton);
    });
    // Closed after the sheet has ended, so the camera stays silent, and does not turn into a
    // refused connection, during the detection.
    close(fd);
}

// An ONVIF camera that does not answer: its node becomes the working node with channel 0
// reduced to the name, and the new address reaches it.
TEST(CameraDetect, OnvifFailureKeepsTheWorkingNode)
{
    // Nothing listens on this port, so the failure is a connection that is not made, unlike the
    // silent socket above.
    const int port = QxTest::FreeTcpPort();
    // Profile is in the channel so that its removal can be seen; Name is the attribute that has to
    // stay.
    Instance in("<D000 DevType=\"3\" Model=\"IPC\" IP=\"127.0.0.1\" HttpPort=\"" + std::to_string(port) +
                "\" RtspPort=\"554\" UID=\"admin\"><C000 Name=\"Hall\" Enable=\"1\" Profile=\"p1\"/></D000>");
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = sheet->m_F_p_CameraPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_n_LoadedDevice() == 0; }, 10000));
        CXmlObj *doc = sheet->m_F_p_Doc();
        SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_IP), QStringLiteral("127.0.0.2"));
        Boxes boxes;
        QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_Detect), Qt::LeftButton);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Get Parameter Error!"));
        const QString e = QStringLiteral("/root/Device/D000");
        EXPECT_EQ(doc->m_F_s_GetValue(e, QStringLiteral("IP")), QStringLiteral("127.0.0.2"));
        EXPECT_EQ(doc->m_F_s_GetValue(e + QStringLiteral("/C000"), QStringLiteral("Name")), QStringLiteral("Hall"));
        // The third argument is what comes back for a missing attribute. Getting "-" shows that
        // Profile is gone, not merely empty.
        EXPECT_EQ(doc->m_F_s_GetValue(e + QStringLiteral("/C000"), QStringLiteral("Profile"), QStringLiteral("-")),
                  QStringLiteral("-"));
        QTest::mouseClick(sheet->m_F_p_Cancel(), Qt::LeftButton);
    });
}
}
