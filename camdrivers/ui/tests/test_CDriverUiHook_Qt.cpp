// The drivers' user-interface hook: boxes asked from worker threads appear on the GUI
// thread, the sheet follows the driver's kind, and closing ends an open sheet.

#include "CamUiTestKit.h"
#include "testkit/SimOrbx.h"

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "camdrivers/ui/CDriverUiHook_Qt.h"
#include "camdrivers/ui/onvif/CSheet_AdvSettingBaseSheet_ONVIF.h"
#include "camdrivers/ui/orbx/CSheet_AdvSettingBaseSheet_ORBX_V6.h"
#include "camdrivers/ui/rtspurl/CSheet_AdvSettingBaseSheet_RtspUrl.h"
#include "camdrivers/ui/tarnvik/CSheet_AdvSettingBaseSheet_Tarnvik.h"

#include "base/CStdThread.h"
#include "base/xml/CXmlObj.h"
#include "gui/buttons/CPngBtn.h"
#include "global/crypto/CWinAES_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

namespace DriverUiHookTests
{
    using namespace CamUiTestKit;

    // Ties the hook to a scope, so that an ASSERT leaving a test early still uninstalls it and the
    // next test starts without one.
    struct Installed
    {
        CDriverUiHook_Qt *hook = CDriverUiHook_Qt::s_F_p_Install();
        ~Installed() { CDriverUiHook_Qt::s_S_Uninstall(); }
    };

    TEST(DriverUiHook, InstallRegistersWithTheDrivers)
    {
        Installed in;
        ASSERT_NE(in.hook, nullptr);
        EXPECT_EQ(CDevice::s_F_p_GetUiHook(), in.hook);
        // The destructor of in uninstalls once more at the end of the test, so a second call has
        // to be harmless.
        CDriverUiHook_Qt::s_S_Uninstall();
        EXPECT_EQ(CDevice::s_F_p_GetUiHook(), nullptr);
    }

    TEST(DriverUiHook, BoxAskedFromAWorkerShowsOnTheGuiThread)
    {
        Installed in;
        // Pairs the button pressed in the Qt box with the id the driver must get back. Yes and No
        // share one box type, which shows that the answer follows the button and not the type.
        const struct
        {
            unsigned type;
            QMessageBox::StandardButton press;
            int result;
        } cases[] = {
            {CDriverUiHook::vs_nMbYesNo | CDriverUiHook::vs_nMbIconQuestion, QMessageBox::Yes, CDriverUiHook::vs_nIdYes},
            {CDriverUiHook::vs_nMbYesNo | CDriverUiHook::vs_nMbIconQuestion, QMessageBox::No, CDriverUiHook::vs_nIdNo},
            {CDriverUiHook::vs_nMbOk | CDriverUiHook::vs_nMbIconInfo, QMessageBox::Ok, CDriverUiHook::vs_nIdOk},
        };
        for (const auto &c : cases)
        {
            // Made anew for each case, so the count of one text below covers this case alone. Its
            // 20 ms timer is served by the event loop of the wait dialog while the test itself is
            // blocked.
            BoxAnswerer answer(c.press);
            CStdThread worker;
            std::atomic<int> result{-1};
            // The set-up host's way: the request on a worker, the wait dialog meanwhile.
            gDlg_F_b_RunWithWait(worker, QString(), QString(), [&]() {
                // Runs on the worker and stores the id that the box call returns, so it has to
                // wait there until the GUI thread has the answer.
                result = in.hook->m_F_n_MessageBox(nullptr, QStringLiteral("question"), QStringLiteral("Update"), c.type);
            });
            EXPECT_EQ(result.load(), c.result);
            ASSERT_EQ(answer.texts.size(), 1u);
            EXPECT_EQ(answer.texts[0], "question");
            EXPECT_EQ(answer.captions[0], "Update");
            EXPECT_TRUE(answer.onGuiThread[0]);
        }
    }

    TEST(DriverUiHook, DetectionFromAWorkerGetsItsBoxOnTheGuiThread)
    {
        // The simulated camera needs python3 and its script; where they are missing the test is
        // skipped and does not fail.
        if (!SimOrbx::Available())
            GTEST_SKIP() << "python3 or simorbx.py missing";
        QxTest::TempInstance instance;
        SimOrbx::Camera camera;
        ASSERT_TRUE(camera.Start("Brand.ProdNbr=FD1\nProperties.Firmware.Version=7.A.1\n"
                                 "Network.Interface.I0.Active.MACAddress=00-0F-7C-00-00-02\n"));
        const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
            "<root><Device><D003 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + pwd + "\" HttpPort=\"" +
            std::to_string(camera.Port()) + "\"/></Device></root>")));
        // Handed to the device by address, so it has to outlive the device, which is deleted at
        // the end of the test.
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        // The 3 selects node D003 of the document above, where the address, port and encrypted
        // password stand.
        ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{3, 64, &doc, slice}));
        Installed in;
        BoxAnswerer answer;
        CStdThread worker;
        std::atomic<int> detected{0};
        gDlg_F_b_RunWithWait(worker, QString(), QString(), [&]() { detected = dev->m_F_n_DetectDev(1); });
        EXPECT_GT(detected.load(), 0);
        // ASSERT, not EXPECT, since the next line reads element 0, which an empty list does not
        // have.
        ASSERT_EQ(answer.texts.size(), 1u); // the "SuccessUpdate" box
        EXPECT_TRUE(answer.onGuiThread[0]);
        CDevice::s_S_DeleteSelf(&dev);
    }

    TEST(DriverUiHook, DeclinedAutoSettingOpensTheSheetOnTheGuiThread)
    {
        if (!SimOrbx::Available())
            GTEST_SKIP() << "python3 or simorbx.py missing";
        QxTest::TempInstance instance;
        SimOrbx::Camera camera;
        // The camera reports a MAC ending in 02 while the document below stores one ending in 99;
        // this mismatch brings up the question about a changed camera.
        ASSERT_TRUE(camera.Start("Brand.ProdNbr=FD1\nProperties.Firmware.Version=7.A.1\n"
                                 "Network.Interface.I0.Active.MACAddress=00-0F-7C-00-00-02\n"));
        const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
        CXmlObj doc;
        // Another camera answered at this address before.
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
            "<root><Device><D003 DevType=\"0\" MAC=\"00-0F-7C-00-00-99\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" +
            pwd + "\" HttpPort=\"" + std::to_string(camera.Port()) + "\"/></Device></root>")));
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{3, 64, &doc, slice}));
        Installed in;
        // No declines the automatic setting, and that answer leads to the sheet.
        BoxAnswerer answer(QMessageBox::No);
        // The sheet that opens is cancelled as a person would.
        bool sheetOnGui = false;
        // The sheet opens while the test is blocked in gDlg_F_b_RunWithWait, so it has to be
        // cancelled from a timer that the nested event loop serves. Without the click the
        // detection would go on waiting for the sheet.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            // The hook may know the sheet before it is on the screen, so the click waits until it
            // is visible.
            if (QDialog *sheet = in.hook->m_F_p_OpenSheet(dev); sheet && sheet->isVisible())
            {
                sheetOnGui = QThread::currentThread() == qApp->thread() && sheet->thread() == qApp->thread();
                // The cast relies on device type 0 getting the ORBX sheet, which
                // SheetFollowsTheDriverKind checks.
                static_cast<CSheet_AdvSettingBaseSheet_ORBX_V6 *>(sheet)->m_F_p_CancelButton()->click();
            }
        });
        poll.start();
        CStdThread worker;
        std::atomic<int> detected{0};
        gDlg_F_b_RunWithWait(worker, QString(), QString(), [&]() { detected = dev->m_F_n_DetectDev(1); });
        poll.stop();
        EXPECT_GT(detected.load(), 0);
        ASSERT_EQ(answer.texts.size(), 1u); // "CamChangedUseAutoSetting", answered No
        EXPECT_TRUE(answer.onGuiThread[0]);
        EXPECT_TRUE(sheetOnGui);
        // Once the sheet has ended the hook must no longer hand out its pointer.
        EXPECT_EQ(in.hook->m_F_p_OpenSheet(dev), nullptr);
        CDevice::s_S_DeleteSelf(&dev);
    }

    TEST(DriverUiHook, SheetFollowsTheDriverKind)
    {
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root/>")));
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        for (int type : {0, 1, 2, 3})
        {
            SCOPED_TRACE(type);
            CDevice *dev = CDevice::s_F_p_CreateNew(type);
            ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{5, 64, &doc, slice}));
            std::unique_ptr<QDialog> sheet(CDriverUiHook_Qt::s_F_p_NewSheet(dev, nullptr));
            ASSERT_NE(sheet, nullptr);
            // The place in this array is the device type: 0 ORBX, 1 Tarnvik, 2 RTSP URL, 3 ONVIF.
            // For type 1 the second cast is the one that has to succeed.
            const bool right[] = {qobject_cast<CSheet_AdvSettingBaseSheet_ORBX_V6 *>(sheet.get()) != nullptr,
                                  qobject_cast<CSheet_AdvSettingBaseSheet_Tarnvik *>(sheet.get()) != nullptr,
                                  qobject_cast<CSheet_AdvSettingBaseSheet_RtspUrl *>(sheet.get()) != nullptr,
                                  qobject_cast<CSheet_AdvSettingBaseSheet_ONVIF *>(sheet.get()) != nullptr};
            EXPECT_TRUE(right[type]);
            // The sheet goes before its device, because a sheet can keep a raw pointer to it, as
            // the Tarnvik one does.
            sheet.reset();
            CDevice::s_S_DeleteSelf(&dev);
        }
        EXPECT_EQ(CDriverUiHook_Qt::s_F_p_NewSheet(nullptr, nullptr), nullptr);
    }

    TEST(DriverUiHook, CloseFromAnotherThreadEndsTheOpenSheetAsCancelled)
    {
        Installed in;
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root/>")));
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        CDevice *dev = CDevice::s_F_p_CreateNew(2);
        ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{1, 64, &doc, slice}));
        // Taken after m_F_b_Init, so a change made by the initialisation itself is not mistaken
        // for a saved sheet.
        const QString before = doc.m_F_s_GetXML();
        std::thread closer;
        QTimer poll;
        QDialog *seen = nullptr;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            QDialog *open = in.hook->m_F_p_OpenSheet(dev);
            // The test on seen lets the closer start once. The timer may fire again before the
            // sheet is gone, and assigning to a std::thread that is still joinable ends the
            // program.
            if (open && !seen && open->isVisible())
            {
                seen = open;
                // The argument true asks for the open sheet to be closed, false opens one. The
                // request comes from a plain thread, so the hook has to carry it over to the GUI
                // thread.
                closer = std::thread([&]() { dev->m_F_b_AdvSettingPage(true); });
            }
        });
        poll.start();
        EXPECT_TRUE(dev->m_F_b_AdvSettingPage(false)); // returns once the sheet ended
        poll.stop();
        // If no sheet was ever seen no thread was started, and join() on it would throw.
        if (closer.joinable())
            closer.join();
        EXPECT_NE(seen, nullptr);
        EXPECT_EQ(in.hook->m_F_p_OpenSheet(dev), nullptr);
        EXPECT_EQ(doc.m_F_s_GetXML(), before); // ended as cancelled: nothing saved
        CDevice::s_S_DeleteSelf(&dev);
    }
}
