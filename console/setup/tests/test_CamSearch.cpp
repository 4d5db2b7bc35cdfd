// The camera search dialog fed from threads as the drivers feed it: one row per address
// and vendor, upper-case addresses, bad results dropped or cleaned, keys and the close box
// that do not end the first search, the limit box, and found cameras that land in the free
// numbers and are added (and detected) by the page with the template's account.
#include "console/setup/CDlg_CamSearch.h"
#include "console/setup/CSetupPage_Camera.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "testkit/NetnsPair.h"
#include "testkit/SimOnvif.h"
#include "testkit/SimOrbx.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <QMap>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace CamSearchTests
{
using namespace IOBoxDlgDriver;

// Replaces the static driver factory with one that returns null and puts the old one back at the
// end of the scope. The dialog then has no driver of its own, so the records passed to Feed are
// the only results a test sees. Declare it before the dialog, so that the dialog is destroyed
// while the replacement is still in place.
struct NoDrivers
{
    NoDrivers() : saved(CDlg_CamSearch::vs_fnCreateDriver) { CDlg_CamSearch::vs_fnCreateDriver = [](int) { return nullptr; }; }
    ~NoDrivers() { CDlg_CamSearch::vs_fnCreateDriver = saved; }
    // Filled in the initialiser list, before the constructor body replaces the hook, so it holds
    // the earlier factory and not the empty one.
    std::function<CDevice *(int)> saved;
};

// Builds one search record. An empty vl_sIP turns it into an end record. The model name follows
// the type, "M-3" for type 3, and the MAC is the same in every record, so rows for different
// addresses cannot depend on it.
stDef_SearchCamInfo Found(int vl_nType, const QString &vl_sIP, const QString &vl_sName = QStringLiteral("cam"),
                          int vl_nPort = 80)
{
    stDef_SearchCamInfo i;
    i.nDevType = vl_nType;
    i.sIP = vl_sIP;
    i.sCamName = vl_sName;
    i.sModelName = QStringLiteral("M-") + QString::number(vl_nType);
    i.sMac = QStringLiteral("00:11:22:33:44:55");
    i.nHttpPort = vl_nPort;
    return i;
}

// Results from one thread per driver, as the drivers send them.
void Feed(CDlg_CamSearch &vl_dlg, const std::vector<std::vector<stDef_SearchCamInfo>> &vl_perDriver)
{
    // Each thread gets its own copy of its list, and each record is copied again in the loop
    // because the callback takes a pointer to a record it may change. All threads share the one
    // dialog through pUser, so the callbacks really do compete.
    std::vector<std::thread> threads;
    for (const auto &list : vl_perDriver)
        threads.emplace_back([&vl_dlg, list] {
            for (stDef_SearchCamInfo i : list)
                CDlg_CamSearch::s_S_SearchCallback(i.nDevType, vl_dlg.m_F_p_SearchInfo()->pUser, &i);
        });
    // Blocks the calling thread until every driver thread is done, so a callback that waited for
    // the GUI thread would hang here.
    for (auto &t : threads)
        t.join();
    // Lets the GUI thread handle whatever the callbacks posted to it, so that callers can read the
    // rows as soon as Feed returns.
    QCoreApplication::processEvents();
}

QStringList Rows(CDlg_CamSearch &vl_dlg)
{
    QStringList out;
    CListCtrlEx *l = vl_dlg.m_F_p_List();
    for (int i = 0; i < l->GetItemCount(); ++i)
        out << l->GetItemText(i, 1) + QLatin1Char('|') + l->GetItemText(i, 4) + QLatin1Char('|') + l->GetItemText(i, 6);
    return out;
}

TEST(CamSearch, ResultsAreListedOncePerAddressAndVendor)
{
    NoDrivers nd;
    // A 4000-character name with a control character at every third place. The index is a multiple
    // of 3, so the code runs 1, 4, 7 up to 28 and starts again at 1 for index 30. It is never 0
    // and always below 32, the limit checked further down.
    QString longName(4000, u'x');
    for (int i = 0; i < longName.size(); i += 3)
        longName[i] = QChar(1 + i % 30);
    CDlg_CamSearch dlg(nullptr, nullptr, nullptr);
    Feed(dlg, {
                  {Found(0, "10.0.0.5"), Found(0, "10.0.0.5"), Found(0, "10.0.0.6", longName)},
                  {Found(3, "10.0.0.5"), Found(3, "fe80::a1"), Found(3, "10.0.0.5/../x"), Found(3, "cam.local")},
                  {Found(7, "10.0.0.9")},
              });
    QStringList rows = Rows(dlg);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"O-RBX|10.0.0.5|80", "O-RBX|10.0.0.6|80", "ONVIF|10.0.0.5|80", "ONVIF|FE80::A1|80"}));
    for (int i = 0; i < dlg.m_F_p_List()->GetItemCount(); ++i)
    {
        // Checked for each row, though only the long name can break it: it has to be cut to 64
        // characters and lose its control characters.
        const QString name = dlg.m_F_p_List()->GetItemText(i, 3);
        EXPECT_LE(name.size(), 64);
        for (QChar c : name)
            EXPECT_GE(c.unicode(), 32) << "control character in a row";
    }
    // An end record only marks the end.
    EXPECT_FALSE(dlg.m_F_b_SearchEnded());
    // One end record from type 0 is enough to mark the search as ended, although the other types
    // sent none. Its empty address must not become a fifth row.
    Feed(dlg, {{Found(0, QString())}});
    EXPECT_TRUE(dlg.m_F_b_SearchEnded());
    EXPECT_EQ(dlg.m_F_p_List()->GetItemCount(), 4);
}

TEST(CamSearch, KeysAndTheCloseBoxWaitForTheSearch)
{
    NoDrivers nd;
    CDlg_CamSearch dlg(nullptr, nullptr, nullptr, nullptr, 300);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Has to be checked straight after showing, because both buttons become enabled by themselves
    // a little later.
    EXPECT_FALSE(dlg.m_F_p_OK()->isEnabled());
    EXPECT_FALSE(dlg.m_F_p_Cancel()->isEnabled());
    // A plain QDialog is rejected by Escape and may press its default button on Return or Enter.
    // Here none of these keys, nor the close request after them, may hide the dialog.
    for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&dlg, k);
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    // Enabled buttons and an ended search are two separate states. Once the buttons are enabled,
    // Escape and the close box are still refused, because no driver has sent an end record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_F_p_Cancel()->isEnabled(); }, 5000));
    EXPECT_TRUE(dlg.m_F_p_OK()->isEnabled());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    dlg.close();
    EXPECT_TRUE(dlg.isVisible()) << "no search ended yet";
    // The end record is the only thing that changes between the refused close and the accepted
    // one. The close then counts as a cancel, not as an OK.
    Feed(dlg, {{Found(1, QString())}});
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// A temporary instance whose system.xml holds a template account and vl_nDevices cameras numbered
// from D000, with a CEnvObj opened on it.
struct Instance
{
    explicit Instance(int vl_nDevices)
    {
        dir = QxInstance::ConfigDir();
        std::filesystem::create_directories(dir);
        std::ostringstream x;
        // The password is stored encrypted, as the tests expect to find it in the added cameras,
        // which they decrypt before comparing.
        x << "<root><Template Resolution=\"0\" Account=\"tpl\" Password=\""
          << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("tplpw")).toStdString() << "\"/><Device>";
        for (int d = 0; d < vl_nDevices; ++d)
        {
            char name[8];
            std::snprintf(name, sizeof name, "D%03d", d);
            x << "<" << name << " DevType=\"2\" IP=\"127.0.1." << d + 1 << "\" RtspPort=\"9\"><C000 Name=\"c" << d
              << "\" Enable=\"1\"/></" << name << ">";
        }
        x << "</Device></root>";
        std::ofstream(dir + "/system.xml") << x.str();
        env = std::make_unique<CEnvObj>();
        env->m_F_p_GetShmSystem(true);
        env->m_F_p_GetShmDevChIndex(true);
    }
    // Members are built in this order, so the instance is in place before the constructor body
    // asks for the configuration folder. They are destroyed in reverse, so env goes before the
    // instance it was opened on.
    QxTest::TempInstance inst;
    std::string dir;
    std::unique_ptr<CEnvObj> env;
};

// 62 numbers in use (two freed in the middle and at the end): three ticked rows show the
// limit box and write nothing; two land in the free numbers, lowest first from the top,
// and the page adds them with the template's account.
TEST(CamSearch, TickedCamerasLandInTheFreeNumbersAndAreAdded)
{
    NoDrivers nd;
    Instance in(64);
    {
        // Frees D010 and D063 in the file. The env exists already, so the test counts on this edit
        // being picked up when the sheet opens.
        CXmlObj x;
        ASSERT_TRUE(x.m_F_b_LoadXMLFile(QString::fromStdString(in.dir + "/system.xml")));
        x.m_F_b_RemoveNods(QStringLiteral("/root/Device"), QStringLiteral("D010"));
        x.m_F_b_RemoveNods(QStringLiteral("/root/Device"), QStringLiteral("D063"));
        ASSERT_TRUE(x.m_F_b_Save(QString::fromStdString(in.dir + "/system.xml")));
    }
    std::vector<QString> limitBoxes;
    QStringList rowsAfter;
    int rc = 0;
    // Registered before RunModal, which blocks until the sheet closes. The lambda runs while the
    // sheet is open and has to close it itself, here by clicking OK.
    WhenModal<CSetupPage_Sheet>([&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = sheet->m_F_p_CameraPage();
        // The added cameras take over the RTSP port field of the first camera, so the search may
        // start only once that camera is loaded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_n_LoadedDevice() >= 0; }, 10000));
        // Stands in for the page's own way of running the search. It has to fill the 64 flags that
        // tell the page what was added and return the dialog's result. The dialog is only shown,
        // not executed, so the test can feed it and click in between.
        page->vm_fnRunSearch = [&](CSetupPage_Camera *pl_pPage, bool(&vl_bAdded)[64]) {
            CDlg_CamSearch dlg(pl_pPage, sheet->m_F_p_Doc(), in.env.get(), pl_pPage, 0);
            dlg.show();
            // One thread sends all three, so their order is certain: "third" ends in row 0,
            // "second" in row 1 and "first" in row 2.
            Feed(dlg, {{Found(2, "127.0.2.1", "first"), Found(2, "127.0.2.2", "second"), Found(2, "127.0.2.3", "third")}});
            EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.m_F_p_OK()->isEnabled(); }, 5000));
            CListCtrlEx *l = dlg.m_F_p_List();
            for (int i = 0; i < 3; ++i)
                l->SetCheck(i, 0, true);
            {
                Boxes boxes;
                // Three ticks against two free numbers: the dialog must show its box, stay open
                // and leave D010 without an address.
                dlg.m_F_p_OK()->click();
                limitBoxes.clear();
                for (const auto &b : boxes.seen)
                    limitBoxes.push_back(b.text);
            }
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_FALSE(sheet->m_F_p_Doc()->m_F_s_GetValue(QStringLiteral("/root/Device/D010"), QStringLiteral("IP")).size());
            l->SetCheck(2, 0, false); // the bottom row, "first"
            dlg.m_F_p_OK()->click();
            // The flags belong to the dialog, which is gone when this lambda returns, so they are
            // copied out first.
            std::copy(std::begin(dlg.m_F_p_Added()), std::end(dlg.m_F_p_Added()), vl_bAdded);
            return dlg.result();
        };
        QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_Search), Qt::LeftButton);
        // The click on Search returns after the page has added the cameras, so the rows can be
        // read at once, before OK closes the sheet.
        for (int i = 0; i < page->m_F_p_List()->GetItemCount(); ++i)
            rowsAfter << page->m_F_p_List()->GetItemText(i, 0);
        QTest::mouseClick(sheet->m_F_p_OK(), Qt::LeftButton);
    });
    Guard guard;
    rc = CSetupPage_Sheet::s_F_n_RunModal(in.env.get(), nullptr);
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(limitBoxes.size(), 1u);
    ASSERT_EQ(rowsAfter.size(), 64);
    // Rows are inserted newest on top: "third", then "second".
    EXPECT_EQ(rowsAfter[10], QStringLiteral("Cam011 third"));
    // Row captions count from 1 and node names from 0: D010 is "Cam011" and D063 is "Cam064". The
    // topmost ticked row took the lowest free number.
    EXPECT_EQ(rowsAfter[63], QStringLiteral("Cam064 second"));
    CXmlObj x;
    ASSERT_TRUE(x.m_F_b_LoadXMLFile(QString::fromStdString(in.dir + "/system.xml")));
    EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/Device/D010"), QStringLiteral("IP")), QStringLiteral("127.0.2.3"));
    EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/Device/D063"), QStringLiteral("IP")), QStringLiteral("127.0.2.2"));
    for (const char *d : {"/root/Device/D010", "/root/Device/D063"})
    {
        SCOPED_TRACE(d);
        EXPECT_EQ(x.m_F_s_GetValue(QLatin1String(d), QStringLiteral("UID")), QStringLiteral("tpl"));
        EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(x.m_F_s_GetValue(QLatin1String(d), QStringLiteral("PWD"))),
                  QStringLiteral("tplpw"));
        // The RTSP port is the page's field as it stood: that of the loaded first camera.
        EXPECT_EQ(x.m_F_s_GetValue(QLatin1String(d), QStringLiteral("RtspPort")), QStringLiteral("9"));
        EXPECT_EQ(x.m_F_s_GetValue(QLatin1String(d), QStringLiteral("Model")), QStringLiteral("General RTSP"))
            << "detected by the General RTSP driver";
        EXPECT_EQ(x.m_F_s_GetValue(QLatin1String(d) + QStringLiteral("/C000"), QStringLiteral("Enable")), QStringLiteral("1"));
    }
}

// With all 64 numbers in use, OK with nothing ticked writes nothing and the page says the
// list is full; nothing is added.
TEST(CamSearch, AFullListIsReportedAfterTheSearch)
{
    NoDrivers nd;
    Instance in(64);
    std::vector<QString> captions;
    int rows = 0;
    WhenModal<CSetupPage_Sheet>([&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = sheet->m_F_p_CameraPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_n_LoadedDevice() >= 0; }, 10000));
        page->vm_fnRunSearch = [&](CSetupPage_Camera *pl_pPage, bool(&vl_bAdded)[64]) {
            CDlg_CamSearch dlg(pl_pPage, sheet->m_F_p_Doc(), in.env.get(), pl_pPage, 0);
            dlg.show();
            Feed(dlg, {{Found(2, "127.0.2.1")}});
            EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.m_F_p_OK()->isEnabled(); }, 5000));
            // OK is accepted with nothing ticked, so the full list is reported by the page after
            // the dialog and not by the dialog's limit box.
            dlg.m_F_p_OK()->click();
            std::copy(std::begin(dlg.m_F_p_Added()), std::end(dlg.m_F_p_Added()), vl_bAdded);
            return dlg.result();
        };
        // Spans the whole click on Search, so it also catches a box shown after the dialog is
        // done. Exactly one is expected.
        Boxes boxes;
        QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_Search), Qt::LeftButton);
        for (const auto &b : boxes.seen)
            captions.push_back(b.caption);
        rows = page->m_F_p_List()->GetItemCount();
        QTest::mouseClick(sheet->m_F_p_Cancel(), Qt::LeftButton);
    });
    Guard guard;
    CSetupPage_Sheet::s_F_n_RunModal(in.env.get(), nullptr);
    EXPECT_FALSE(guard.fired);
    ASSERT_EQ(captions.size(), 1u) << "the Cam_Full warning";
    EXPECT_EQ(rows, 64);
}

// Inside a network namespace of the test's own: the ORBX camera hears the broadcast search
// and the ONVIF camera the multicast one, both for 127.0.0.1. The real drivers search; the
// dialog lists two rows; both ticked land in the two free numbers and are detected.
void SearchInNamespace()
{
    if (!QxTest::MakeVethPair("qxs", "10.79.0"))
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    // Waits until the link is up, since packets sent over it before that could be lost.
    QxTest::AwaitCarrier("qxs");
    SimOrbx::Camera orbx;
    // Uses the template's account. The added cameras take over that account, so with another one
    // here they could not be detected.
    ASSERT_TRUE(orbx.Start("Brand.Brand=ORBX\nBrand.ProdNbr=FD9381\nProperties.Firmware.Version=6.B.21\n"
                           "Network.Interface.I0.Active.MACAddress=00-0F-7C-11-22-33\nNetwork.RTSP.Port=8554\n"
                           "Network.QORV.ID=4711\nProperties.DynamicParam.MaxProfile=1\nImage.I0.Appearance1.Format=h264\n"
                           "Image.I0.Appearance1.Resolution=1920x1080\nImage.I0.Appearance1.Name=main\n",
                           "tpl", "tplpw", {"--udp-port", "4416", "--udp-host", "0.0.0.0"}));
    QxTest::TempDir dir;
    SimOnvif::Process onvif;
    SimOnvif::Fixture fx;
    fx.profiles = {{"Profile_1", 1920, 1080, "rtsp://127.0.0.1:8554/main", true, 25, 4096, 2}};
    const int onvifPort = onvif.Start(dir, fx, "tpl", "tplpw", {"--udp-port", "3702", "--mcast-if", "10.79.0.2"});
    ASSERT_GT(onvifPort, 0) << onvif.Failure();

    // D000 to D061 are in use, which leaves exactly D062 and D063 for the two cameras.
    Instance in(62);
    QStringList found;
    int rc = 0;
    WhenModal<CSetupPage_Sheet>([&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = sheet->m_F_p_CameraPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_n_LoadedDevice() >= 0; }, 10000));
        page->vm_fnRunSearch = [&](CSetupPage_Camera *pl_pPage, bool(&vl_bAdded)[64]) {
            // No NoDrivers in this test, so the dialog searches through the real factory.
            CDlg_CamSearch dlg(pl_pPage, sheet->m_F_p_Doc(), in.env.get(), pl_pPage);
            dlg.show();
            EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.m_F_p_OK()->isEnabled(); }, 30000));
            found = Rows(dlg);
            // Ticks whatever was found. A third row would exceed the two free numbers and bring up
            // the limit box, which then counts as a failure.
            for (int i = 0; i < dlg.m_F_p_List()->GetItemCount(); ++i)
                dlg.m_F_p_List()->SetCheck(i, 0, true);
            Boxes boxes; // a failed detection would show its box here
            dlg.m_F_p_OK()->click();
            std::copy(std::begin(dlg.m_F_p_Added()), std::end(dlg.m_F_p_Added()), vl_bAdded);
            return dlg.result();
        };
        Boxes boxes;
        QTest::mouseClick(page->m_F_p_Button(CSetupPage_Camera::emVal_Search), Qt::LeftButton);
        for (const auto &b : boxes.seen)
            ADD_FAILURE() << "box \"" << b.text.toStdString() << "\" captioned \"" << b.caption.toStdString() << "\"";
        QTest::mouseClick(sheet->m_F_p_OK(), Qt::LeftButton);
    });
    Guard guard;
    rc = CSetupPage_Sheet::s_F_n_RunModal(in.env.get(), nullptr);
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(rc, 1);
    // Either driver may answer first, so the rows are sorted before comparing.
    found.sort();
    EXPECT_EQ(found, (QStringList{"O-RBX|127.0.0.1|" + QString::number(orbx.Port()),
                                  "ONVIF|127.0.0.1|" + QString::number(onvifPort)}));
    CXmlObj x;
    ASSERT_TRUE(x.m_F_b_LoadXMLFile(QString::fromStdString(in.dir + "/system.xml")));
    // Found by the template's account and detected: the ORBX driver read the camera's QORV
    // id, the ONVIF driver its manufacturer.
    QMap<int, QString> node;
    // For the same reason either camera may be in D062, so the nodes are looked up by their
    // DevType: 0 for ORBX, 3 for ONVIF. Two cameras of one type would share a key and leave the
    // map with one entry, which the size check catches.
    for (const char *d : {"/root/Device/D062", "/root/Device/D063"})
        node[int(x.m_F_n_GetValueInt(QLatin1String(d), QStringLiteral("DevType"), -1))] = QLatin1String(d);
    ASSERT_EQ(node.size(), 2);
    EXPECT_EQ(x.m_F_s_GetValue(node.value(0), QStringLiteral("Model")), QStringLiteral("FD9381"));
    EXPECT_EQ(x.m_F_s_GetValue(node.value(0), QStringLiteral("QORV")), QStringLiteral("4711"));
    EXPECT_EQ(x.m_F_s_GetValue(node.value(0), QStringLiteral("UID")), QStringLiteral("tpl"));
    EXPECT_EQ(x.m_F_s_GetValue(node.value(3), QStringLiteral("Model")), QStringLiteral("SIM-100"));
    EXPECT_EQ(x.m_F_s_GetValue(node.value(3), QStringLiteral("Manufacturer")), QStringLiteral("Simcorp"));
    EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/Device/D062"), QStringLiteral("IP")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/Device/D063"), QStringLiteral("IP")), QStringLiteral("127.0.0.1"));
}

TEST(CamSearch, RealDriversInANetworkNamespace)
{
    // This test runs twice. The first run finds the variable unset and starts the test again in a
    // new namespace; that second run finds it set and does the search. Without the return it would
    // start yet another run.
    if (std::getenv("QX_CAMSEARCH_IN_NETNS"))
    {
        SearchInNamespace();
        return;
    }
    if (!SimOrbx::Available() || !SimOnvif::Available())
        QX_SKIP_MISSING() << "python3, simorbx or simonvif missing";
    QxTest::RerunInNetns("QX_CAMSEARCH_IN_NETNS");
}
}
