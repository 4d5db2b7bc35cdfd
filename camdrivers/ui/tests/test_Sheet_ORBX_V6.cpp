// The ORBX setting sheet against the simulated camera: the stream page's lists, bounds and
// refusals, what OK writes and sends, the picture page's requests and take-back, the text
// page's stored forms, and a camera that cannot be reached.

#include "CamUiTestKit.h"
#include "testkit/SimOrbx.h"

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/ui/orbx/CPage_AdvSettingBasePage_ORBX_V6.h"
#include "camdrivers/ui/orbx/CPage_AdvSettingPicturePage_ORBX_V6.h"
#include "camdrivers/ui/orbx/CPage_AdvSettingTextPage_ORBX_V6.h"
#include "camdrivers/ui/orbx/CSheet_AdvSettingBaseSheet_ORBX_V6.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "gui/buttons/CPngBtn.h"
#include "testkit/QxTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace OrbxSheetTests
{
    using namespace CamUiTestKit;

    // Profiles 1 (1920x1080), 2 (1280x720, the default: the first 320-1280 wide), 3 (640x360)
    // and 4 (320x240); a firmware with neither special bound.
    const std::string vs_sFixture = "Brand.ProdNbr=FD1\n"
                                    "Properties.Firmware.Version=6.A.21\n"
                                    "Network.Interface.I0.Active.MACAddress=00-0F-7C-00-00-01\n"
                                    "Properties.ImageSource.Brightness=yes\n"
                                    "Properties.ImageSource.Contrast=yes\n"
                                    "ImageSource.I0.Sensor.Brightness=40\n"
                                    "ImageSource.I0.Sensor.Contrast=60\n"
                                    "Image.I0.Appearance.Rotation=0\n"
                                    "Properties.Audio.LineOut=yes\n"
                                    "Properties.DynamicParam.MaxProfile=4\n"
                                    "Image.I0.Appearance1.Format=h264\n"
                                    "Image.I0.Appearance1.Resolution=1920x1080\n"
                                    "Image.I0.Appearance1.Name=p1\n"
                                    "Image.I0.RateControl1.Mode=vbr\n"
                                    "Image.I0.RateControl1.MaxFPS=25\n"
                                    "Image.I0.RateControl1.TargetBitrate=4000\n"
                                    "Image.I0.RateControl1.MaxTargetBitrate=6000\n"
                                    "Image.I0.Appearance2.Format=h264\n"
                                    "Image.I0.Appearance2.Resolution=1280x720\n"
                                    "Image.I0.Appearance2.Name=p2\n"
                                    "Image.I0.RateControl2.Mode=cbr\n"
                                    "Image.I0.RateControl2.MaxFPS=30\n"
                                    "Image.I0.RateControl2.TargetBitrate=2000\n"
                                    "Image.I0.RateControl2.MaxTargetBitrate=3000\n"
                                    "Image.I0.Appearance3.Format=h264\n"
                                    "Image.I0.Appearance3.Resolution=640x360\n"
                                    "Image.I0.Appearance3.Name=p3\n"
                                    "Image.I0.RateControl3.Mode=vbr\n"
                                    "Image.I0.RateControl3.MaxFPS=15\n"
                                    "Image.I0.RateControl3.TargetBitrate=512\n"
                                    "Image.I0.RateControl3.MaxTargetBitrate=800\n"
                                    "Image.I0.Appearance4.Format=mjpeg\n"
                                    "Image.I0.Appearance4.Resolution=320x240\n"
                                    "Image.I0.Appearance4.Name=p4\n"
                                    "Image.I0.RateControl4.MaxFPS=10\n"
                                    "Image.I0.RateControl4.TargetBitrate=100\n"
                                    "Image.I0.RateControl4.MaxTargetBitrate=300\n";

    // A detected camera on device node 3 of a document kept in a temporary instance.
    struct Fixture
    {
        // Declaration order matters here: cam's initialiser reads dev, so dev must stand above it,
        // and members are destroyed in reverse, so the document and the slice outlive whatever the
        // destructor body has already torn down.
        QxTest::TempInstance instance;
        SimOrbx::Camera camera;
        CXmlObj doc;
        // The device gets a pointer to this zeroed buffer in Open, so it is a member and not a
        // local of that method.
        BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        // The static_cast on the next line checks nothing, so the 0 passed here must go on
        // producing a CCam_ORBX_V6. It is also the DevType that Open writes into the document.
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        CCam_ORBX_V6 *cam = static_cast<CCam_ORBX_V6 *>(dev);
        // Null until Open reaches its end. Tests that need a second dialog on the same camera and
        // document assign a new sheet here.
        std::unique_ptr<CSheet_AdvSettingBaseSheet_ORBX_V6> sheet;
        // Channel-node values set after detection, before the sheet opens.
        std::vector<std::pair<const char *, const char *>> stored;

        ~Fixture()
        {
            // The sheet was built on the camera pointer, so it has to go before the device. Left
            // to the automatic member destruction, it would be destroyed after the camera had been
            // deleted.
            sheet.reset();
            CDevice::s_S_DeleteSelf(&dev);
        }

        // Starts the camera, detects it (unless told not to) and opens the sheet; with a port
        // given, the sheet then finds the camera there.
        bool Open(bool vl_bDetect = true, int vl_nPort = 0, const std::string &vl_sFixture = vs_sFixture)
        {
            if (!camera.Start(vl_sFixture))
                return false;
            // The port is known once the simulator runs, so the document has to be written after
            // Start.
            const int port = camera.Port();
            // The device node holds the password in encrypted form, so the plain text goes through
            // the same cipher class before it is written.
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            const std::string path = instance.Path("system.xml");
            {
                // The inner block closes the stream before the document is loaded. Without it the
                // text could still sit in the stream's buffer and the load would see an empty or
                // cut file.
                std::ofstream f(path);
                f << "<root><Device><D003 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" << pwd
                  << "\" HttpPort=\"" << port << "\"/></Device></root>";
            }
            // The 3 selects node D003 written above, the same node that Key reads and that the
            // stored values go to. A change of one needs a change of the others.
            if (!doc.m_F_b_LoadXMLFile(QString::fromStdString(path)) ||
                !dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{3, 64, &doc, slice}))
                return false;
            // Detection runs against the simulator through this call, and a result of 0 or less
            // fails the fixture. With vl_bDetect false the step is skipped and the sheet opens on
            // a camera object without profiles.
            if (vl_bDetect && cam->m_F_n_GetParam(0) <= 0)
                return false;
            // The list is read at this point alone, so a test has to fill it before it calls Open;
            // entries added later have no effect.
            for (const auto &[key, value] : stored)
                doc.m_F_b_SetValue(QStringLiteral("/root/Device/D003/C000"), QLatin1String(key), QLatin1String(value));
            // The port is swapped after detection has succeeded on the real one. The camera object
            // thus already knows its profiles, while the requests of the sheet go to the new port.
            // 0 keeps the port as it is.
            if (vl_nPort)
                doc.m_F_b_SetValue(QStringLiteral("/root/Device/D003"), QStringLiteral("HttpPort"), long(vl_nPort));
            sheet = std::make_unique<CSheet_AdvSettingBaseSheet_ORBX_V6>(cam, &doc);
            sheet->show();
            // Lets the events queued by show() run, so that tests look at widgets in their final
            // state.
            QApplication::processEvents();
            // Ok() uses this button without a check, so a sheet that lacks it already fails here,
            // inside the ASSERT of OPEN_OR_SKIP.
            return sheet->m_F_p_OkButton() != nullptr;
        }

        // Controls carry their number as object name, 3007 being found as "3007". Both name and
        // type must match: a wrong T gives null, which the tests would dereference.
        template <typename T> T *Get(int vl_nID) const { return sheet->findChild<T *>(QString::number(vl_nID)); }
        QString Key(const char *key) const
        {
            // Reads the document in memory, not system.xml on disk, so a test sees what OK wrote
            // without any save. A key that was not written reads as empty.
            return doc.m_F_s_GetValue(QStringLiteral("/root/Device/D003/C000"), QLatin1String(key));
        }
        // The update requests the camera received, from "config.cgi" on.
        std::vector<std::string> Updates() const
        {
            // The log is parsed afresh at each call and covers the camera's whole life. Counts
            // therefore add up over several sheets of one fixture: the second OK is looked for at
            // index 1, not 0.
            std::vector<std::string> out;
            std::istringstream in(camera.Log());
            for (std::string line; std::getline(in, line);)
                if (line.find("action=update") != std::string::npos)
                    out.push_back(line.substr(line.find("config.cgi")));
            return out;
        }
        void Tab(int vl_nIndex)
        {
            // Index 0 is the stream page, 1 the picture page, 2 the text page. The last two are
            // initialised when their tab is first shown, so a test has to come through here before
            // it uses their controls.
            sheet->GetTabControl()->setCurrentIndex(vl_nIndex);
            QApplication::processEvents();
        }
        // click() runs the handler before it returns, so the result, the keys and the sent
        // requests can be checked on the next line. A disabled button would ignore the click.
        void Ok() { sheet->m_F_p_OkButton()->click(); }
        void Cancel() { sheet->m_F_p_CancelButton()->click(); }
    };

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in; inside a
// helper function they would leave the helper and let the test run on. Used in a loop, a skip ends
// the whole test, not one round. It expands to two statements, so it needs braces under an if.
#define OPEN_OR_SKIP(f, ...)                                                                                           \
    if (!SimOrbx::Available())                                                                                         \
        GTEST_SKIP() << "python3 or simorbx.py missing";                                                               \
    ASSERT_TRUE((f).Open(__VA_ARGS__))

    TEST(OrbxSheet, SecondStreamGroupOnlyForProfilesBelowTheDefault)
    {
        Fixture f;
        OPEN_OR_SKIP(f);
        auto *profile = f.Get<QComboBox>(3007);
        // Asserted, not expected, because the item reads and choices below rely on four entries,
        // one for each profile of the fixture.
        ASSERT_EQ(profile->count(), 4);
        EXPECT_EQ(profile->itemText(0).toStdString(), "p1 / h264 / 1920x1080");
        EXPECT_EQ(profile->itemData(0).toInt(), 1025);
        // The default is p2, entry 1, so p1 at entry 0 is the one entry before it. The list ends
        // on entry 0 again to show that the group comes back after it was switched off.
        const struct
        {
            int entry;
            bool group;
        } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {0, true}};
        for (const auto &c : cases)
        {
            Choose(profile, c.entry);
            SCOPED_TRACE(c.entry);
            EXPECT_EQ(!f.sheet->m_F_p_StreamPage()->m_F_b_NoSecondStream(), c.group);
            // 3014 is the second stream's rate control, 3016 its bit rate and 3023 the switch that
            // ties its frame rate to the main one.
            for (int id : {3014, 3016, 3023})
                EXPECT_EQ(f.sheet->findChild<QWidget *>(QString::number(id))->isEnabled(), c.group) << id;
        }
    }

    TEST(OrbxSheet, WithoutADefaultProfileOnlyTheMainBitrateCounts)
    {
        // One 1920-wide profile: none fits the second stream.
        const std::string one = "Properties.Firmware.Version=6.A.21\n"
                                "Properties.DynamicParam.MaxProfile=1\n"
                                "Image.I0.Appearance1.Format=h264\nImage.I0.Appearance1.Resolution=1920x1080\n"
                                "Image.I0.Appearance1.Name=only\nImage.I0.RateControl1.MaxFPS=25\n"
                                "Image.I0.RateControl1.MaxTargetBitrate=6000\n";
        // The frame-rate list runs from 1 to the profile's MaxFPS of 25, so a rate stands at index
        // rate - 1: 12 gives 11. A stored 40 is cut to 25, index 24. A stored 0 has no entry,
        // which leaves the list at -1, and OK writes 0 back.
        const struct
        {
            const char *storedFps;
            int selected; // index in the main frame-rate list
            const char *written;
        } cases[] = {{"40", 24, "25"}, {"0", -1, "0"}, {"12", 11, "12"}};
        for (const auto &c : cases)
        {
            SCOPED_TRACE(c.storedFps);
            // A new fixture for each row, because OK closes the sheet and writes into the
            // document, which would feed the next row.
            Fixture f;
            f.stored = {{"ProfileMainFPS", c.storedFps}, {"ProfileSecondBitrate", "abc"}};
            OPEN_OR_SKIP(f, true, 0, one);
            EXPECT_TRUE(f.sheet->m_F_p_StreamPage()->m_F_b_NoSecondStream());
            EXPECT_FALSE(f.Get<QLineEdit>(3016)->isEnabled());
            EXPECT_EQ(f.Get<QComboBox>(3008)->currentIndex(), c.selected);
            f.Ok();
            EXPECT_EQ(f.sheet->result(), 1);
            EXPECT_EQ(f.Key("ProfileMainFPS").toStdString(), c.written);
            EXPECT_EQ(f.Key("ProfileSecondBitrate").toStdString(), "abc"); // kept as typed, never checked
            EXPECT_TRUE(f.Updates().empty()); // nothing changed by the user: nothing sent
        }
    }

    TEST(OrbxSheet, AsAboveAndAudioSwitches)
    {
        for (bool lineOut : {true, false})
        {
            SCOPED_TRACE(lineOut);
            Fixture f;
            OPEN_OR_SKIP(f, true, 0,
                         lineOut ? vs_sFixture
                                 : vs_sFixture + "Properties.Audio.LineOut=no\n"); // the later line wins
            auto *second = f.Get<QComboBox>(3013);
            // The test picks no profile itself, so it relies on the sheet opening on an entry with
            // the second stream group enabled. On a disabled checkbox the clicks below would do
            // nothing.
            auto *withFps = f.Get<QCheckBox>(3023);
            // Gains missing from the document show 80; audio off disables its controls.
            EXPECT_EQ(f.Get<QComboBox>(3028)->currentText().toStdString(), "80");
            EXPECT_EQ(f.Get<QComboBox>(3029)->currentText().toStdString(), "80");
            EXPECT_FALSE(f.Get<QCheckBox>(3026)->isEnabled());
            // Switches audio on. The controls under it become usable, except 3025, which also
            // needs the camera to report a line out.
            f.Get<QCheckBox>(3024)->click();
            EXPECT_TRUE(f.Get<QCheckBox>(3026)->isEnabled());
            EXPECT_TRUE(f.Get<QComboBox>(3028)->isEnabled());
            EXPECT_EQ(f.Get<QCheckBox>(3025)->isEnabled(), lineOut);
            // Checks 3026 while audio is on, then turns audio off, to show that the switch clears
            // a dependent check and does not merely grey it out.
            f.Get<QCheckBox>(3026)->click();
            f.Get<QCheckBox>(3024)->click();
            EXPECT_FALSE(f.Get<QCheckBox>(3026)->isChecked());
            EXPECT_FALSE(f.Get<QCheckBox>(3025)->isEnabled());
            // "As above": the second frame rate follows the main one and is locked.
            if (withFps->isChecked())
                withFps->click();
            EXPECT_TRUE(second->isEnabled());
            // Starts from the unchecked state ensured above, so this click turns the lock on
            // whatever the initial state was.
            withFps->click();
            EXPECT_FALSE(second->isEnabled());
            // The choice is made in the main list alone. The second list has to move to the same
            // index although the user can no longer reach it.
            Choose(f.Get<QComboBox>(3008), 9);
            EXPECT_EQ(second->currentIndex(), 9);
        }
    }

    TEST(OrbxSheet, RateControlSetsBoundsLabelAndTheCamerasBitrate)
    {
        Fixture f;
        OPEN_OR_SKIP(f);
        Choose(f.Get<QComboBox>(3007), 3); // p4: 320 wide, CBR 128-2048, VBR 128-4096
        // Entry 0 is EVBR and entry 1 is CBR. The choice decides three things at once: whether
        // quality is usable, which of the camera's two bit rates is shown, and which bounds the
        // label gives.
        auto *rc = f.Get<QComboBox>(3010);
        // CBR: quality off, the camera's target 100 shown as it is, below the minimum.
        Choose(rc, 1);
        EXPECT_FALSE(f.Get<QComboBox>(3011)->isEnabled());
        EXPECT_EQ(f.Get<QLineEdit>(3012)->text().toStdString(), "100");
        EXPECT_EQ(f.Get<QLabel>(3006)->text().toStdString(), "Bitrate(128~2048kbps)");
        // EVBR: quality on, the maximum target.
        Choose(rc, 0);
        EXPECT_TRUE(f.Get<QComboBox>(3011)->isEnabled());
        EXPECT_EQ(f.Get<QLineEdit>(3012)->text().toStdString(), "300");
        EXPECT_EQ(f.Get<QLabel>(3006)->text().toStdString(), "Bitrate(128~4096kbps)");
        // The second stream's bounds come from the default profile (p2, CBR 384-8192).
        Choose(f.Get<QComboBox>(3007), 0);
        // The main profile is p1 at this point, yet both checks below expect values of p2: its
        // width sets the range, and 2000 is its TargetBitrate. p1 would show 4000.
        Choose(f.Get<QComboBox>(3014), 1);
        EXPECT_EQ(f.Get<QLabel>(3020)->text().toStdString(), "Bitrate(384~8192kbps)");
        EXPECT_EQ(f.Get<QLineEdit>(3016)->text().toStdString(), "2000");
    }

    // The camera's own bit rate outside the bounds it reports is shown and taken; a later OK
    // that changes only the bit rate sends only the bit rate (the camera keeps its "vbr").
    TEST(OrbxSheet, TheCamerasOwnBitrateIsTakenAndOnlyChangesAreSent)
    {
        Fixture f;
        // The added line replaces p4's maximum target of 300 with 6000, which lies above the 4096
        // limit for EVBR at this width.
        OPEN_OR_SKIP(f, true, 0, vs_sFixture + "Image.I0.RateControl4.MaxTargetBitrate=6000\n");
        Choose(f.Get<QComboBox>(3007), 3); // p4: VBR 128-4096
        Choose(f.Get<QComboBox>(3010), 0);
        EXPECT_EQ(f.Get<QLineEdit>(3012)->text().toStdString(), "6000");
        {
            // The answerer has to exist before the click, since it records any message box that OK
            // raises. An empty list means the value was taken without one.
            BoxAnswerer answer;
            f.Ok();
            EXPECT_TRUE(answer.texts.empty());
        }
        EXPECT_EQ(f.sheet->result(), 1);
        EXPECT_EQ(f.Key("ProfileMainBitrate").toStdString(), "6000");
        ASSERT_EQ(f.Updates().size(), 1u);
        EXPECT_NE(f.Updates()[0].find("MaxTargetBitrate=6000"), std::string::npos) << f.Updates()[0];

        // The new sheet is built before the old one is released, so both exist for a moment. It
        // reads the document that the first OK wrote, so profile p4 and its 6000 come up without
        // being chosen again.
        f.sheet = std::make_unique<CSheet_AdvSettingBaseSheet_ORBX_V6>(f.cam, &f.doc);
        f.sheet->show();
        QApplication::processEvents();
        EXPECT_EQ(f.Get<QLineEdit>(3012)->text().toStdString(), "6000");
        f.Get<QLineEdit>(3012)->setText(QStringLiteral("2000"));
        f.Ok();
        EXPECT_EQ(f.sheet->result(), 1);
        // The log still holds the request of the first sheet, hence two entries, the new one last.
        // The full text is compared so that an unchanged mode or frame rate slipping into the
        // request would fail the test.
        const std::vector<std::string> sent = f.Updates();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1], "config.cgi?action=update&Image.I0.RateControl4.MaxTargetBitrate=2000");
        // A typed value outside the bounds is still refused.
        f.sheet = std::make_unique<CSheet_AdvSettingBaseSheet_ORBX_V6>(f.cam, &f.doc);
        f.sheet->show();
        QApplication::processEvents();
        // 5000 is refused although it is below the 6000 accepted earlier. What counts is where the
        // number comes from: the camera's own value passes, while a typed one must lie within 128
        // to 4096.
        f.Get<QLineEdit>(3012)->setText(QStringLiteral("5000"));
        BoxAnswerer answer;
        f.Ok();
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], "Bitrate Out Of Range(128~4096)");
        EXPECT_EQ(f.Updates().size(), 2u);
    }

    TEST(OrbxSheet, BadBitrateIsRefusedWithTheRangeBoxAndNothingIsSent)
    {
        // Each row has one bad field and one good one, so the range in the box tells which of the
        // two checks refused it. 4000 lies within the main bounds, 2000 within those of the second
        // stream.
        const struct
        {
            const char *main, *second, *box;
        } cases[] = {
            {"10", "2000", "Bitrate Out Of Range(1024~10000)"},   // below the main bound
            {"abc", "2000", "Bitrate Out Of Range(1024~10000)"},  // no number
            {"", "2000", "Bitrate Out Of Range(1024~10000)"},     // empty
            {"4000", "5", "Bitrate Out Of Range(384~8192)"},      // the second stream's bounds
            {"4000", "", "Bitrate Out Of Range(384~8192)"},
        };
        // One fixture serves all rows: a refused OK leaves the sheet open, and the next row simply
        // types over the fields.
        Fixture f;
        OPEN_OR_SKIP(f);
        // p1 is the entry that puts the second stream in use; with another one its bit rate would
        // not be checked. CBR on the next line then fixes the second range at 384 to 8192.
        Choose(f.Get<QComboBox>(3007), 0);
        Choose(f.Get<QComboBox>(3014), 1);
        for (const auto &c : cases)
        {
            SCOPED_TRACE(std::string(c.main) + "/" + c.second);
            f.Get<QLineEdit>(3012)->setText(QString::fromLatin1(c.main));
            f.Get<QLineEdit>(3016)->setText(QString::fromLatin1(c.second));
            BoxAnswerer answer;
            f.Ok();
            ASSERT_EQ(answer.texts.size(), 1u);
            EXPECT_EQ(answer.texts[0], c.box);
            EXPECT_TRUE(f.sheet->isVisible());
            // ProfileMainID is the first key that OK writes, so its absence shows that the refusal
            // came before any writing.
            EXPECT_TRUE(f.Key("ProfileMainID").isEmpty()); // nothing written
        }
        EXPECT_TRUE(f.Updates().empty());
    }

    TEST(OrbxSheet, BitrateWithoutANumberIsRefusedEvenWhereTheBoundsAreZero)
    {
        // A fifth profile without a resolution has bounds of 0 (the later MaxProfile line wins).
        Fixture f;
        OPEN_OR_SKIP(f, true, 0,
                     vs_sFixture + "Properties.DynamicParam.MaxProfile=5\nImage.I0.Appearance5.Format=h264\n");
        Choose(f.Get<QComboBox>(3007), 4);
        EXPECT_EQ(f.Get<QLineEdit>(3012)->text().toStdString(), "0");
        // Both texts turn into 0 when converted to a number, and 0 lies within 0 to 0. A range
        // check alone would let them through, so the test shows that text without a number is
        // refused in its own right.
        for (const char *text : {"", "abc"})
        {
            SCOPED_TRACE(text);
            f.Get<QLineEdit>(3012)->setText(QString::fromLatin1(text));
            BoxAnswerer answer;
            f.Ok();
            ASSERT_EQ(answer.texts.size(), 1u);
            EXPECT_EQ(answer.texts[0], "Bitrate Out Of Range(0~0)");
            EXPECT_TRUE(f.sheet->isVisible());
        }
        EXPECT_TRUE(f.Updates().empty()); // never sent as 0
    }

    TEST(OrbxSheet, TakeBackSendsOnlyCameraTextsTheCameraTakes)
    {
        // A day/night value that would carry a second parameter into the take-back request.
        Fixture f;
        OPEN_OR_SKIP(f, true, 0,
                     vs_sFixture + "Properties.ImageSource.ICR=yes\nImageSource.I0.DayNight.ICR=auto&Network.RTSP.Port=1\n");
        f.Tab(1);
        // The choice is sent at once, which makes the one request expected below. Cancel would
        // normally send the old value back, but here that text holds an "&" that would split it
        // into two parameters, so no second request may follow.
        Choose(f.sheet->m_F_p_PicturePage()->findChild<QComboBox *>(QStringLiteral("3052")), 1);
        f.Cancel();
        const std::vector<std::string> sent = f.Updates();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "config.cgi?action=update&ImageSource.I0.DayNight.ICR=day");
    }

    TEST(OrbxSheet, OkWritesTheKeysInOrderThenPushesStreamAndText)
    {
        Fixture f;
        OPEN_OR_SKIP(f);
        // p3 is not below the default profile: the second bit rate is not checked.
        Choose(f.Get<QComboBox>(3007), 2);
        f.Get<QLineEdit>(3012)->setText(QStringLiteral("700"));
        f.Get<QLineEdit>(3016)->setText(QStringLiteral("abc"));
        // The text page has to be shown before its fields can be edited and before OK has any text
        // changes to push.
        f.Tab(2);
        auto *text = f.sheet->m_F_p_TextPage();
        ASSERT_TRUE(text->m_F_b_IsInit());
        {
            // The answerer supplies red to the colour dialog, so it must be in place before the
            // button opens one. The block ends its work before OK is pressed.
            BoxAnswerer answer(QMessageBox::Ok, QColor(255, 0, 0));
            text->findChild<QPushButton *>(QStringLiteral("3107"))->click();
            EXPECT_EQ(answer.colourDialogs, 1);
        }
        // Covers three encodings in one string: the space becomes "+", the "&" becomes %26 and the
        // two UTF-8 bytes of the last letter become %c3%a9, in lower-case hex.
        text->findChild<QLineEdit *>(QStringLiteral("3073"))->setText(QString::fromUtf8("a &\xC3\xA9"));
        f.Ok();
        EXPECT_EQ(f.sheet->result(), 1);
        EXPECT_FALSE(f.sheet->isVisible());

        EXPECT_EQ(f.Key("ProfileMainID").toStdString(), "3");
        EXPECT_EQ(f.Key("ProfileMain").toStdString(), "p3");
        EXPECT_EQ(f.Key("ProfileMainFPS").toStdString(), "15");
        EXPECT_EQ(f.Key("ProfileMainBitrate").toStdString(), "700");
        EXPECT_EQ(f.Key("Resolution").toStdString(), "640x360");
        EXPECT_EQ(f.Key("Format").toStdString(), " h264 ");
        EXPECT_EQ(f.Key("OSDColor").toStdString(), "0x00FF0000");
        EXPECT_EQ(f.Key("OSDBGColor").toStdString(), ""); // untouched: not written
        EXPECT_EQ(f.Key("OSDString").toStdString(), "a+%26%c3%a9");
        // The stream keys were new to the node, so they stand in the order they were written.
        const std::string xml = f.doc.m_F_s_GetXML().toStdString();
        // The leading space and the trailing "=" make each name match whole: " ProfileMain="
        // cannot hit ProfileMainID. The spelling has to equal the stored key letter for letter,
        // including " PorfileSecondRateControl=".
        const char *const order[] = {" ProfileMainID=", " ProfileMain=", " ProfileName=", " ProfileMainFPS=",
                                     " Protocol=", " ProfileMainRateControl=", " ProfileMainQuality=",
                                     " ProfileMainBitrate=", " MaxFPS=", " MinFPS=", " WithFPS=",
                                     " ProfileSecondFPS=", " PorfileSecondRateControl=", " ProfileSecondQuality=",
                                     " ProfileSecondBitrate=", " EnableAudio=", " EnableAudioRecord=",
                                     " EnableTwoWayAudio=", " InputGain=", " OutputGain=", " Resolution=", " Format="};
        size_t last = 0;
        for (const char *key : order)
        {
            // Each search starts at the beginning of the document, so a key out of place is still
            // found and fails the order check, rather than being reported as absent.
            const size_t at = xml.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            EXPECT_GT(at, last) << key;
            last = at;
        }

        const std::vector<std::string> sent = f.Updates();
        ASSERT_EQ(sent.size(), 2u);
        // The profile number 3 runs through all the parameter names. The comparison is exact, so
        // the order of the parameters is part of what is tested, as is the stream request coming
        // before the text request.
        EXPECT_EQ(sent[0], "config.cgi?action=update&Image.I0.Stream3.FPS=15&Image.I0.RateControl3.Mode=EVBR"
                           "&Image.I0.Appearance3.Compression=75&Image.I0.RateControl3.MaxTargetBitrate=700");
        // Only the two changed text settings.
        EXPECT_EQ(sent[1], "config.cgi?action=update&Image.I0.Text.Color=0x00FF0000"
                           "&Image.I0.Text.String=a+%26%c3%a9&Image.I0.Text.UTF8String=a+%26%c3%a9");
    }

    // The camera's on-screen text in forms the page cannot show (a colour by name, a position
    // it does not list): OK without a change sends nothing at all and keeps the camera's
    // values; a changed position sends that position alone.
    TEST(OrbxSheet, OkSendsOnlyWhatTheUserChanged)
    {
        const std::string fixture = vs_sFixture + "Image.I0.Text.Color=white\nImage.I0.Text.BGColor=black\n"
                                                  "Image.I0.Text.Position=top\nImage.I0.Text.TextEnabled=yes\n"
                                                  "Image.I0.Text.String=Gate\n";
        for (bool change : {false, true})
        {
            SCOPED_TRACE(change ? "position changed" : "unchanged");
            Fixture f;
            OPEN_OR_SKIP(f, true, 0, fixture);
            // Visits both pages so that each has read the camera's values. Only then does an OK
            // without requests show that reading does not count as changing.
            f.Tab(1);
            f.Tab(2);
            ASSERT_TRUE(f.sheet->m_F_p_TextPage()->m_F_b_IsInit());
            // The camera says TextEnabled=yes, so the check mark shows that the page took its
            // values from the camera and not from its defaults.
            EXPECT_TRUE(f.Get<QCheckBox>(3106)->isChecked());
            if (change)
                Choose(f.Get<QComboBox>(3111), 3);
            f.Ok();
            EXPECT_EQ(f.sheet->result(), 1);
            const std::vector<std::string> sent = f.Updates();
            // The text after << is evaluated only when the expectation fails, so front() is never
            // called on an empty list.
            if (!change)
                EXPECT_TRUE(sent.empty()) << sent.front();
            else
            {
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0], "config.cgi?action=update&Image.I0.Text.Position=BottomRight");
            }
            // The document keeps the camera's own spelling. Had OK written back what the controls
            // show, the colour name would have become a hex form as in the test above.
            EXPECT_EQ(f.Key("OSDColor").toStdString(), "white");
            EXPECT_EQ(f.Key("OSDBGColor").toStdString(), "black");
            EXPECT_EQ(f.Key("OSDPosition").toStdString(), change ? "BottomRight" : "top");
            EXPECT_EQ(f.Key("OSDTextEnabled").toStdString(), "yes");
        }
    }

    TEST(OrbxSheet, PictureSliderSendsOnceOnReleaseAndCancelTakesItBack)
    {
        Fixture f;
        OPEN_OR_SKIP(f);
        f.Tab(1);
        auto *page = f.sheet->m_F_p_PicturePage();
        QSlider *brightness = page->m_F_p_Slider(1);
        ASSERT_EQ(brightness->value(), 40);
        EXPECT_FALSE(page->m_F_p_Slider(0)->isEnabled()); // no colour level on this camera
        // The drag ends a third of the way along the slider. The check that follows makes sure
        // this is not 40 by chance, as the release would then have no change to send.
        PressAndDrag(brightness, brightness->width() / 3);
        EXPECT_NE(brightness->value(), 40);
        EXPECT_TRUE(f.Updates().empty()); // nothing while dragging
        Release(brightness);
        // The value depends on the width of the widget, so it is read back after the release and
        // used to build the expected request and label.
        const int moved = brightness->value();
        std::vector<std::string> sent = f.Updates();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "config.cgi?action=update&ImageSource.I0.Sensor.Brightness=" + std::to_string(moved));
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("3039"))->text().toStdString(),
                  "Brightness(" + std::to_string(moved) + ")");
        // Cancel restores the value read when the page was opened, 40. Contrast was not touched
        // and stays out of the request.
        f.Cancel();
        EXPECT_EQ(f.sheet->result(), 2);
        sent = f.Updates();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1], "config.cgi?action=update&ImageSource.I0.Sensor.Brightness=40");
    }

    TEST(OrbxSheet, CancelSendsNothingWithoutChangeOrWithoutVisitingThePictureTab)
    {
        for (bool visit : {true, false})
        {
            SCOPED_TRACE(visit);
            Fixture f;
            OPEN_OR_SKIP(f);
            if (visit)
                f.Tab(1);
            // The page is initialised by the visit alone. Without one it holds no values from the
            // camera, so Cancel has nothing it could take back.
            EXPECT_EQ(f.sheet->m_F_p_PicturePage()->m_F_b_IsInit(), visit);
            f.Cancel();
            EXPECT_EQ(f.sheet->result(), 2);
            EXPECT_TRUE(f.Updates().empty());
        }
    }

    TEST(OrbxSheet, DefaultSendsOneRequestAndOkAfterPictureChangesSendsNoPictureAgain)
    {
        Fixture f;
        OPEN_OR_SKIP(f);
        f.Tab(1);
        // The button resets the whole page but sends one joined request. Colour level and
        // sharpness are part of it even though the fixture reports neither.
        f.sheet->m_F_p_PicturePage()->findChild<QPushButton *>(QStringLiteral("3047"))->click();
        std::vector<std::string> sent = f.Updates();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "config.cgi?action=update&Image.I0.Appearance.Rotation=0&ImageSource.I0.Sensor.ColorLevel=50"
                           "&ImageSource.I0.Sensor.Brightness=50&ImageSource.I0.Sensor.Contrast=50"
                           "&ImageSource.I0.Sensor.Sharpness=50");
        // Picture changes reach the camera as they are made, so OK merely leaves them standing;
        // the log must still hold the single request from the button.
        f.Ok();
        EXPECT_EQ(f.sheet->result(), 1);
        sent = f.Updates();
        // No picture request again, and no stream or text push: neither page was changed.
        EXPECT_EQ(sent.size(), 1u);
    }

    TEST(OrbxSheet, UnreachableCameraOrNoProfilesEndQuietly)
    {
        {
            // A port nobody listens on: the pushes fail quietly and the sheet still closes.
            Fixture f;
            // The 1 is the port put into the document after detection, so the sheet shows real
            // profiles and fails only when it talks to the camera.
            OPEN_OR_SKIP(f, true, 1);
            f.Ok();
            EXPECT_EQ(f.sheet->result(), 1);
        }
        {
            // No detection: no profile entry, nothing to check or send.
            Fixture f;
            OPEN_OR_SKIP(f, false);
            EXPECT_EQ(f.Get<QComboBox>(3007)->count(), 0);
            // The frame rates come from the selected profile, so with no profile this list is
            // empty too.
            EXPECT_EQ(f.Get<QComboBox>(3008)->count(), 0);
            // Opens the picture page on a camera that was never read, so that its sliders hold
            // nothing but placeholders when OK is pressed.
            f.Tab(1);
            f.Ok();
            EXPECT_EQ(f.sheet->result(), 1);
            // Nothing was read and nothing changed: the page's placeholders are never sent.
            EXPECT_TRUE(f.Updates().empty());
        }
    }
}
