// The Tarnvik setting sheet against the simulated camera (Digest): what OK sends for each
// profile choice, the bit-rate refusals, the picture pushes, Default and Cancel, and a camera
// without detected profiles.

#include "CamUiTestKit.h"
#include "camdrivers/tests/SimTarnvik.h"

#include "camdrivers/tarnvik/CCam_Tarnvik.h"
#include "camdrivers/ui/tarnvik/CPage_AdvSettingBasePage_Tarnvik.h"
#include "camdrivers/ui/tarnvik/CPage_AdvSettingPicturePage_Tarnvik.h"
#include "camdrivers/ui/tarnvik/CSheet_AdvSettingBaseSheet_Tarnvik.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "gui/buttons/CPngBtn.h"
#include "testkit/QxTestKit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace TarnvikSheetTests
{
    using namespace CamUiTestKit;

    // Profile 0 ("main"): 1920x1080, 25 of 30 fps, VBR, quality 4, 4096 of 256-8192 kbit/s;
    // profile 1 ("sub"): 640x360, 15 of 15 fps, LBR, quality 3, 512 of 64-2048 kbit/s.
    const std::string vs_sFixture = "[cgi-bin/encode.cgi?action=getVideoCaps]\n"
                                    "main.video.FPSMax=30\n"
                                    "main.video.BitRateOptions=256,8192\n"
                                    "main.video.Quality=1,6\n"
                                    "sub.video.FPSMax=15\n"
                                    "sub.video.BitRateOptions=64,2048\n"
                                    "sub.video.Quality=1,5\n"
                                    "[cgi-bin/configManager.cgi?action=getConfig&name=VideoEncode]\n"
                                    "video.ResolutionType=1080P\n"
                                    "main.video.Compression=H.264\n"
                                    "main.video.Width=1920\n"
                                    "main.video.Height=1080\n"
                                    "main.video.FPS=25\n"
                                    "main.video.Quality=4\n"
                                    "main.video.BitRate=4096\n"
                                    "main.video.BitRateControl=vbr\n"
                                    "sub.video.Compression=H.265\n"
                                    "sub.video.Width=640\n"
                                    "sub.video.Height=360\n"
                                    "sub.video.FPS=15\n"
                                    "sub.video.Quality=3\n"
                                    "sub.video.BitRate=512\n"
                                    "sub.video.BitRateControl=lbr\n"
                                    "[cgi-bin/realstream.cgi stream=0]\n"
                                    "rtspurl=rtsp://10.0.0.5:554/live/stream1\n"
                                    "[cgi-bin/realstream.cgi stream=1]\n"
                                    "rtspurl=rtsp://10.0.0.5:554/live/stream2\n"
                                    "[cgi-bin/configManager.cgi?action=getConfig&name=DeviceInfo]\n"
                                    "MacAddress=00-1a-2b-3c-4d-5e\n"
                                    "MachineType=TV-2000\n"
                                    "[cgi-bin/configManager.cgi?action=getConfig&name=VideoColor]\n"
                                    "Brightness=120\n"
                                    "Contrast=75\n"
                                    "Hue=128\n"
                                    "Saturation=70\n"
                                    "Acutance=127\n"
                                    "[cgi-bin/configManager.cgi?action=setConfig&name=VideoEncode]\n"
                                    "OK\n"
                                    "[cgi-bin/configManager.cgi?action=setConfig&name=VideoColor]\n"
                                    "OK\n";
    // Both texts include the query string, since Sent compares the whole path. They repeat the
    // section names in the fixture under which the simulated camera finds its "OK" answer.
    const char vs_szEncode[] = "cgi-bin/configManager.cgi?action=setConfig&name=VideoEncode";
    const char vs_szColor[] = "cgi-bin/configManager.cgi?action=setConfig&name=VideoColor";

    // Holds a simulated camera, a one-device document, the driver and its sheet for one test. The
    // camera, document and slice are declared before the device and the sheet. Members are
    // destroyed only after the destructor body has run, so all three outlive both of their users.
    struct Fixture
    {
        QxTest::TempInstance instance;
        SimTarnvik::Camera camera;
        CXmlObj doc;
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        CDevice *dev = CDevice::s_F_p_CreateNew(1);
        // A second pointer to the same object, not an owner. The cast is unchecked and relies on
        // type 1 creating a CCam_Tarnvik, the same type number the document gives as DevType.
        CCam_Tarnvik *cam = static_cast<CCam_Tarnvik *>(dev);
        std::unique_ptr<CSheet_AdvSettingBaseSheet_Tarnvik> sheet;

        ~Fixture()
        {
            // The sheet was built on cam, so it has to go before the device is deleted.
            sheet.reset();
            CDevice::s_S_DeleteSelf(&dev);
        }

        // Builds everything in dependency order: the camera first, because the document needs its
        // port, then the driver, then the sheet. It returns false at the first step that fails,
        // leaving sheet null. With vl_bDetect false the driver is never asked to read the camera,
        // so the sheet opens without profiles.
        bool Open(bool vl_bDetect = true)
        {
            if (!camera.Start(vs_sFixture))
                return false;
            // The PWD attribute holds the encrypted form, so the plain password is encrypted
            // before it goes into the document.
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            if (!doc.m_F_b_LoadXML(QString::fromStdString(
                    "<root><Device><D002 DevType=\"1\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + pwd + "\" HttpPort=\"" +
                    std::to_string(camera.Port()) + "\"/></Device></root>")) ||
                !dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{2, 64, &doc, slice}))
                return false;
            if (vl_bDetect && cam->m_F_n_GetParam(0) != 1)
                return false;
            // Detection fills the log with its own requests. Clearing it here, before the sheet
            // exists, means that the tests see only what the sheet causes, including anything it
            // sends while opening.
            camera.ClearLog();
            sheet = std::make_unique<CSheet_AdvSettingBaseSheet_Tarnvik>(cam, &doc);
            sheet->show();
            QApplication::processEvents();
            return true;
        }
        template <typename T> T *Get(int vl_nID) const { return sheet->findChild<T *>(QString::number(vl_nID)); }
        // Returns copies of the logged requests whose path matches exactly, in log order. The log
        // is not emptied, so a later call returns the earlier requests again.
        std::vector<SimTarnvik::Request> Sent(const char *pl_szPath) const
        {
            std::vector<SimTarnvik::Request> out;
            for (const SimTarnvik::Request &r : camera.Log())
                if (r.path == pl_szPath)
                    out.push_back(r);
            return out;
        }
        void Tab(int vl_nIndex)
        {
            sheet->GetTabControl()->setCurrentIndex(vl_nIndex);
            QApplication::processEvents();
        }
    };

// This is a macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in.
// Inside a helper they would leave only the helper, and the test would go on with a null sheet. It
// expands to two statements, so it needs a braced block around it.
#define OPEN_OR_SKIP(f, ...)                                                                                           \
    if (!SimTarnvik::Available())                                                                                      \
        GTEST_SKIP() << "python3 or simtarnvik.py missing";                                                            \
    ASSERT_TRUE((f).Open(__VA_ARGS__))

    // With the second profile chosen, the upper controls edit profile 1 and the lower group is
    // disabled. OK must still send both profiles: profile 0 with its detected values and profile 1
    // with what the upper controls show.
    TEST(TarnvikSheet, ProfileOneSendsProfileZeroAsDetectedAndTheUpperGroupAsProfileOne)
    {
        Fixture f;
        OPEN_OR_SKIP(f);
        auto *profile = f.Get<QComboBox>(3007);
        ASSERT_EQ(profile->count(), 2);
        // The entry is put together from the camera's Compression, Width and Height for profile 1.
        EXPECT_EQ(profile->itemText(1).toStdString(), "H.265 / 640x360");
        EXPECT_EQ(f.Get<QComboBox>(3011)->itemText(0).toStdString(), "0 (Best)");
        EXPECT_TRUE(f.Get<QLineEdit>(3016)->isEnabled());
        Choose(profile, 1);
        for (int id : {3013, 3014, 3015, 3016})
            EXPECT_FALSE(f.sheet->findChild<QWidget *>(QString::number(id))->isEnabled()) << id;
        // The upper controls now show profile 1. The camera reports its mode as "lbr" in lower
        // case, while the sheet shows it, and later sends it, in upper case.
        EXPECT_EQ(f.Get<QComboBox>(3010)->currentText().toStdString(), "LBR");
        EXPECT_EQ(f.Get<QLineEdit>(3012)->text().toStdString(), "512");
        f.Get<QLineEdit>(3012)->setText(QStringLiteral("1000"));
        // It has to exist before the click, because the message box comes up while the click is
        // being handled.
        BoxAnswerer answer;
        f.sheet->m_F_p_OkButton()->click();
        EXPECT_EQ(f.sheet->result(), 1);
        EXPECT_EQ(answer.texts.size(), 1u); // "SuccessUpdate"
        const auto sent = f.Sent(vs_szEncode);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].auth, "digest");
        // Only the sub bit rate differs from the detected settings: 512 became 1000, which lies
        // within 64 to 2048. The main values 4096, 25 and 4 are the fixture's own.
        EXPECT_EQ(sent[0].body, "channel=0\r\nvideo.ResolutionType=1080P\r\n"
                                "main.video.BitRate=4096\r\nmain.video.BitRateControl=VBR\r\nmain.video.FPS=25\r\n"
                                "main.video.Quality=4\r\nmain.video.StreamType=0\r\n"
                                "sub.video.BitRate=1000\r\nsub.video.BitRateControl=LBR\r\nsub.video.FPS=15\r\n"
                                "sub.video.Quality=3\r\nsub.video.StreamType=0\r\n");
        // The document started without a C000 node under D002, so OK also has to create it to
        // store the chosen profile index.
        EXPECT_EQ(f.doc.m_F_s_GetValue(QStringLiteral("/root/Device/D002/C000"), QStringLiteral("Profile")).toStdString(),
                  "1");
    }

    // Profile 0 stays chosen, so 3012 is checked against the main range and 3016 against the sub
    // range. All rows share one sheet: a refusal leaves it open for the next row. The accepted row
    // must come last, because it closes the sheet and puts a request in the log.
    TEST(TarnvikSheet, BitratesOutsideTheirRangeOrWithoutANumberAreRefused)
    {
        const struct
        {
            const char *main, *second, *box; // an empty box: accepted
        } cases[] = {
            {"abc", "512", "Bitrate Out Of Range(256~8192)"},
            {"", "512", "Bitrate Out Of Range(256~8192)"},
            {"8193", "512", "Bitrate Out Of Range(256~8192)"},
            {"4096", "63", "Bitrate Out Of Range(64~2048)"},
            {"256", "2048", ""}, // both bounds themselves are accepted
        };
        Fixture f;
        OPEN_OR_SKIP(f);
        for (const auto &c : cases)
        {
            SCOPED_TRACE(std::string(c.main) + "/" + c.second);
            f.Get<QLineEdit>(3012)->setText(QString::fromLatin1(c.main));
            f.Get<QLineEdit>(3016)->setText(QString::fromLatin1(c.second));
            // A new one for each row, so that texts[0] is the first box of this row.
            BoxAnswerer answer;
            f.sheet->m_F_p_OkButton()->click();
            // An accepted OK shows a box too, so each row must yield at least one text.
            ASSERT_FALSE(answer.texts.empty());
            if (*c.box)
            {
                EXPECT_EQ(answer.texts[0], c.box);
                EXPECT_TRUE(f.sheet->isVisible());
                EXPECT_TRUE(f.Sent(vs_szEncode).empty());
            }
            else
            {
                EXPECT_EQ(f.sheet->result(), 1);
                // Exactly one request also shows that the refused rows before it sent nothing
                // late.
                ASSERT_EQ(f.Sent(vs_szEncode).size(), 1u);
            }
        }
    }

    TEST(TarnvikSheet, PictureDefaultCancelAndRelease)
    {
        Fixture f;
        OPEN_OR_SKIP(f);
        f.Tab(1);
        auto *page = f.sheet->m_F_p_PicturePage();
        // The detected values are the defaults: Default sends nothing.
        page->findChild<QPushButton *>(QStringLiteral("3047"))->click();
        EXPECT_TRUE(f.Sent(vs_szColor).empty());
        QSlider *brightness = page->m_F_p_Slider(0);
        EXPECT_EQ(brightness->value(), 120);
        // Dragging alone must not reach the camera. The values are sent once, when the slider is
        // released.
        PressAndDrag(brightness, brightness->width() / 4);
        EXPECT_TRUE(f.Sent(vs_szColor).empty());
        Release(brightness);
        // Where a quarter of the width lands depends on the slider's size and style, so the
        // expected body is built from the value actually reached.
        const int moved = brightness->value();
        // If the drag had ended on 120 again, the request could not be told from one carrying the
        // detected values.
        ASSERT_NE(moved, 120);
        auto sent = f.Sent(vs_szColor);
        ASSERT_EQ(sent.size(), 1u);
        // One moved slider sends all five values, the other four as detected.
        EXPECT_EQ(sent[0].body, "channel=0\r\nBrightness=" + std::to_string(moved) +
                                    "\r\nContrast=75\r\nHue=128\r\nSaturation=70\r\nAcutance=127\r\n");
        // Cancel sends the detected values back.
        f.sheet->m_F_p_CancelButton()->click();
        EXPECT_EQ(f.sheet->result(), 2);
        sent = f.Sent(vs_szColor);
        // The log still holds the request from the release, so the one from Cancel is the second.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].body, "channel=0\r\nBrightness=120\r\nContrast=75\r\nHue=128\r\nSaturation=70\r\nAcutance=127\r\n");
    }

    // Runs with and without a visit to the picture page, since opening that page must not count as
    // a change. Each round needs its own fixture because Cancel closes the sheet.
    TEST(TarnvikSheet, CancelWithoutChangeSendsNothing)
    {
        for (bool visit : {true, false})
        {
            SCOPED_TRACE(visit);
            Fixture f;
            OPEN_OR_SKIP(f);
            if (visit)
                f.Tab(1);
            f.sheet->m_F_p_CancelButton()->click();
            EXPECT_EQ(f.sheet->result(), 2);
            // The whole log is checked here, not just the two set paths, so a read request would
            // fail the test as well.
            EXPECT_TRUE(f.camera.Log().empty());
        }
    }

    // Covers a sheet opened before any detection. The profile list is empty and the lower group
    // disabled, yet Default and OK must still work: OK closes with result 1 and sends no encoder
    // settings.
    TEST(TarnvikSheet, WithoutDetectedProfilesTheSheetOpensAndSendsNothing)
    {
        Fixture f;
        OPEN_OR_SKIP(f, false);
        EXPECT_EQ(f.Get<QComboBox>(3007)->count(), 0);
        for (int id : {3013, 3014, 3015, 3016})
            EXPECT_FALSE(f.sheet->findChild<QWidget *>(QString::number(id))->isEnabled()) << id;
        f.Tab(1);
        f.sheet->m_F_p_PicturePage()->findChild<QPushButton *>(QStringLiteral("3047"))->click();
        f.sheet->m_F_p_OkButton()->click();
        EXPECT_EQ(f.sheet->result(), 1);
        EXPECT_TRUE(f.Sent(vs_szEncode).empty());
    }
}
