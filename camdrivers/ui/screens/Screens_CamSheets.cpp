// States of the drivers' setting sheets and of their wait dialog, for review by eye. The
// drivers detect a camera served by an in-process fixture server.
#include "ScreensCamServer.h"

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/tarnvik/CCam_Tarnvik.h"
#include "camdrivers/ui/CColorPickBtn.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "camdrivers/ui/onvif/CSheet_AdvSettingBaseSheet_ONVIF.h"
#include "camdrivers/ui/orbx/CSheet_AdvSettingBaseSheet_ORBX_V6.h"
#include "camdrivers/ui/rtspurl/CSheet_AdvSettingBaseSheet_RtspUrl.h"
#include "camdrivers/ui/tarnvik/CSheet_AdvSettingBaseSheet_Tarnvik.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"
#include "platform/QxInstance.h"
#include "gui/screens/QxScreens.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>

#include <atomic>
#include <memory>

namespace CamScreens
{
    // Answer to the parameter listing, one key=value per line. The digit in Appearance1 to 4 pairs
    // a profile with the RateControl entry of the same number: profile 2 is 1280x720, cbr, 30 fps,
    // 2000. Profiles 3 and 4 carry no Mode line and profile 4 alone is mjpeg, so the stream
    // screens have differing profiles to choose from.
    const char vs_szOrbxList[] = "Brand.ProdNbr=FD1\n"
                                 "Properties.Firmware.Version=6.A.21\n"
                                 "Network.Interface.I0.Active.MACAddress=00-0F-7C-00-00-01\n"
                                 "Properties.ImageSource.Brightness=yes\nProperties.ImageSource.Contrast=yes\n"
                                 "Properties.ImageSource.Sharpness=yes\nProperties.ImageSource.ICR=yes\n"
                                 "ImageSource.I0.Sensor.Brightness=40\nImageSource.I0.Sensor.Contrast=60\n"
                                 "ImageSource.I0.Sensor.Sharpness=55\nImageSource.I0.DayNight.ICR=auto\n"
                                 "Properties.Audio.LineOut=yes\n"
                                 "Image.I0.Text.Color=0x00FF0000\nImage.I0.Text.BGColor=0x000000FF\n"
                                 "Image.I0.Text.Transparent=30\nImage.I0.Text.Size=24x24\nImage.I0.Text.Position=TopRight\n"
                                 "Image.I0.Text.DateEnabled=yes\nImage.I0.Text.DateFormat=YYYY-MM-DD\n"
                                 "Image.I0.Text.ClockEnabled=yes\nImage.I0.Text.TimeFormat=24\n"
                                 "Image.I0.Text.TextEnabled=yes\nImage.I0.Text.String=Gate 1\n"
                                 "Properties.DynamicParam.MaxProfile=4\n"
                                 "Image.I0.Appearance1.Format=h264\nImage.I0.Appearance1.Resolution=1920x1080\n"
                                 "Image.I0.Appearance1.Name=p1\nImage.I0.RateControl1.Mode=vbr\n"
                                 "Image.I0.RateControl1.MaxFPS=25\nImage.I0.RateControl1.TargetBitrate=4000\n"
                                 "Image.I0.RateControl1.MaxTargetBitrate=6000\n"
                                 "Image.I0.Appearance2.Format=h264\nImage.I0.Appearance2.Resolution=1280x720\n"
                                 "Image.I0.Appearance2.Name=p2\nImage.I0.RateControl2.Mode=cbr\n"
                                 "Image.I0.RateControl2.MaxFPS=30\nImage.I0.RateControl2.TargetBitrate=2000\n"
                                 "Image.I0.RateControl2.MaxTargetBitrate=3000\n"
                                 "Image.I0.Appearance3.Format=h264\nImage.I0.Appearance3.Resolution=640x360\n"
                                 "Image.I0.Appearance3.Name=p3\nImage.I0.RateControl3.MaxFPS=15\n"
                                 "Image.I0.RateControl3.TargetBitrate=512\nImage.I0.RateControl3.MaxTargetBitrate=800\n"
                                 "Image.I0.Appearance4.Format=mjpeg\nImage.I0.Appearance4.Resolution=320x240\n"
                                 "Image.I0.Appearance4.Name=p4\nImage.I0.RateControl4.MaxFPS=10\n"
                                 "Image.I0.RateControl4.TargetBitrate=100\nImage.I0.RateControl4.MaxTargetBitrate=300\n";

    // The sheets' texts: the installation's English document.
    void LoadLanguage(const QString &)
    {
        // Lets every screen call this first at no cost. The flag is set before the load, so a
        // failed load is not tried again. The folder argument plays no part; the path comes from
        // the program directory.
        static bool done = false;
        if (done)
            return;
        done = true;
        CAppEnv::vs_objEnv.m_F_p_GetLangXml(QString::fromStdString(QxInstance::ProgramDir()) +
                                            QStringLiteral("/language/lang_english.xml"));
    }

    // Hands out one settings document per type, static because callers pass its address on.
    // vl_nType is both array index and DevType, so it must be 0 or 1; nothing checks it. Once a
    // document is open, the port argument has no effect.
    CXmlObj &Doc(int vl_nPort, int vl_nType)
    {
        static CXmlObj docs[2];
        CXmlObj &doc = docs[vl_nType];
        // %1 takes the type and %2 the port, so Doc(1, 0) yields DevType 0 and HttpPort 1. The
        // node names matter: the Tarnvik page looks up /root/Device/D001/C000 for device 1.
        if (!doc.m_F_b_IsOpen())
            doc.m_F_b_LoadXML(QStringLiteral("<root><Device><D001 DevType=\"%1\" IP=\"127.0.0.1\" UID=\"admin\" "
                                             "PWD=\"\" HttpPort=\"%2\"><C000 Protocol=\"1\" MainStreamURL=\"rtsp://"
                                             "10.0.0.5/live/1\" SecondStreamURL=\"rtsp://10.0.0.5/live/2\" "
                                             "EnableAudioRecord=\"1\" ProfileMainName=\"Profile_1\" "
                                             "ProfileMainResolution=\"1920x1080\" ProfileMainFPS=\"25\" "
                                             "ProfileMainQuality=\"Good\" ProfileMainBitrate=\"4096\" "
                                             "ProfileSecondName=\"Profile_2\" ProfileSecondResolution=\"640x360\" "
                                             "ProfileSecondFPS=\"15\" ProfileSecondQuality=\"Good\" "
                                             "ProfileSecondBitrate=\"512\"/></D001></Device></root>")
                                  .arg(vl_nType)
                                  .arg(vl_nPort));
        return doc;
    }

    // Returns the one camera that all the ORBX sheets share. Server, slice and device are made on
    // the first call and kept, so the pointer stays usable after a sheet closes, and a change one
    // sheet makes in the device is there for the next.
    CCam_ORBX_V6 *Orbx(const QString &vl_sFolder)
    {
        LoadLanguage(vl_sFolder);
        // Has to exist before the device is set up: its port goes into the document, and detection
        // needs something that answers.
        static FixtureServer server(std::map<std::string, std::string>{{"config.cgi?action=list", vs_szOrbxList}});
        static BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        static CDevice *dev = nullptr;
        if (!dev)
        {
            // Type 0 must create a CCam_ORBX_V6, because the static_casts below rely on it with no
            // run-time check.
            dev = CDevice::s_F_p_CreateNew(0);
            // Init hands over the document and the slice, so it comes before m_F_n_GetParam.
            dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{1, 64, &Doc(server.Port(), 0), slice});
            static_cast<CCam_ORBX_V6 *>(dev)->m_F_n_GetParam(0);
        }
        return static_cast<CCam_ORBX_V6 *>(dev);
    }

    CCam_Tarnvik *Tarnvik(const QString &vl_sFolder)
    {
        LoadLanguage(vl_sFolder);
        // Limits and current settings must agree, or the page would start outside its own range:
        // main 4096 lies within 256 to 8192, sub 512 within 64 to 2048, and sub 15 fps just meets
        // its maximum. The digit ending the two realstream keys keeps the two stream answers
        // apart.
        static FixtureServer server(std::map<std::string, std::string>{
            {"cgi-bin/encode.cgi?action=getVideoCaps",
             "main.video.FPSMax=30\r\nmain.video.BitRateOptions=256,8192\r\nmain.video.Quality=1,6\r\n"
             "sub.video.FPSMax=15\r\nsub.video.BitRateOptions=64,2048\r\nsub.video.Quality=1,5\r\n"},
            {"cgi-bin/configManager.cgi?action=getConfig&name=VideoEncode",
             "video.ResolutionType=1080P\r\nmain.video.Compression=H.264\r\nmain.video.Width=1920\r\n"
             "main.video.Height=1080\r\nmain.video.FPS=25\r\nmain.video.Quality=4\r\nmain.video.BitRate=4096\r\n"
             "main.video.BitRateControl=vbr\r\nsub.video.Compression=H.265\r\nsub.video.Width=640\r\n"
             "sub.video.Height=360\r\nsub.video.FPS=15\r\nsub.video.Quality=3\r\nsub.video.BitRate=512\r\n"
             "sub.video.BitRateControl=cbr\r\n"},
            {"cgi-bin/realstream.cgi 0", "rtspurl=rtsp://10.0.0.5:554/live/stream1\r\n"},
            {"cgi-bin/realstream.cgi 1", "rtspurl=rtsp://10.0.0.5:554/live/stream2\r\n"},
            {"cgi-bin/configManager.cgi?action=getConfig&name=DeviceInfo", "MacAddress=00-1a-2b-3c-4d-5e\r\n"
                                                                           "MachineType=TV-2000\r\n"},
            {"cgi-bin/configManager.cgi?action=getConfig&name=VideoColor",
             "Brightness=120\r\nContrast=75\r\nHue=128\r\nSaturation=70\r\nAcutance=127\r\n"},
        });
        static BYTE slice[CDevice_Base::vs_nSliceSize] = {};
        static CDevice *dev = nullptr;
        if (!dev)
        {
            // The 1 has to match both the cast below and the second document in Doc().
            dev = CDevice::s_F_p_CreateNew(1);
            dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{1, 64, &Doc(server.Port(), 1), slice});
            static_cast<CCam_Tarnvik *>(dev)->m_F_n_GetParam(0);
        }
        return static_cast<CCam_Tarnvik *>(dev);
    }

    // Picks an entry as a user would. Controls carry their numeric ID as object name, so the
    // search is for the number as text; if no such combo box exists, nothing happens.
    void Choose(QWidget *pl_pSheet, int vl_nID, int vl_nIndex)
    {
        if (auto *c = pl_pSheet->findChild<QComboBox *>(QString::number(vl_nID)))
        {
            c->setCurrentIndex(vl_nIndex);
            // setCurrentIndex does not emit activated, which Qt keeps for user action. The Tarnvik
            // page refreshes on that signal, so without this line it would show the new profile's
            // name above the old profile's values.
            emit c->activated(vl_nIndex);
        }
    }

    // Brings a new sheet on the shared camera to one state. vl_nProfile and vl_bCBR count on tab 0
    // alone. The caller owns the sheet, but not the camera or its document.
    std::unique_ptr<QWidget> OrbxSheet(const QString &vl_sFolder, int vl_nTab, int vl_nProfile, bool vl_bCBR)
    {
        CCam_ORBX_V6 *cam = Orbx(vl_sFolder);
        auto sheet = std::make_unique<CSheet_AdvSettingBaseSheet_ORBX_V6>(cam, cam->m_F_p_GetSystemXml());
        sheet->show();
        sheet->GetTabControl()->setCurrentIndex(vl_nTab);
        if (vl_nTab == 0)
        {
            // Both choices are list positions counted from 0: "stream-cbr" picks entry 3 of list
            // 3007, then entry 1 of list 3010.
            Choose(sheet.get(), 3007, vl_nProfile);
            if (vl_bCBR)
                Choose(sheet.get(), 3010, 1);
        }
        return sheet;
    }

    // List positions equal profile numbers here, because the page adds its profiles in order from
    // 0. Choosing 1 reloads the upper controls with profile 1 and disables the low bit rate group.
    std::unique_ptr<QWidget> TarnvikSheet(const QString &vl_sFolder, int vl_nTab, int vl_nProfile)
    {
        CCam_Tarnvik *cam = Tarnvik(vl_sFolder);
        auto sheet = std::make_unique<CSheet_AdvSettingBaseSheet_Tarnvik>(cam, cam->m_F_p_GetSystemXml());
        sheet->show();
        sheet->GetTabControl()->setCurrentIndex(vl_nTab);
        if (vl_nTab == 0)
            Choose(sheet.get(), 3007, vl_nProfile);
        return sheet;
    }

    // Registers the screens during static initialisation; the variable exists for that side
    // effect. Widgets need a QApplication, so servers, devices and sheets are made later, when a
    // stored lambda is called.
    [[maybe_unused]] const bool vs_bAdded = [] {
        QxScreens::Add("CSheet_AdvSettingBaseSheet_ORBX_V6", "stream-second-on",
                       [](const QString &d) { return OrbxSheet(d, 0, 0, false); });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_ORBX_V6", "stream-second-off",
                       [](const QString &d) { return OrbxSheet(d, 0, 2, false); });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_ORBX_V6", "stream-cbr",
                       [](const QString &d) { return OrbxSheet(d, 0, 3, true); });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_ORBX_V6", "picture",
                       [](const QString &d) { return OrbxSheet(d, 1, 0, false); });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_ORBX_V6", "osd-colours",
                       [](const QString &d) { return OrbxSheet(d, 2, 0, false); });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_Tarnvik", "stream-profile0",
                       [](const QString &d) { return TarnvikSheet(d, 0, 0); });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_Tarnvik", "stream-profile1",
                       [](const QString &d) { return TarnvikSheet(d, 0, 1); });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_Tarnvik", "picture",
                       [](const QString &d) { return TarnvikSheet(d, 1, 0); });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_ONVIF", "profiles", [](const QString &d) {
            LoadLanguage(d);
            auto sheet = std::make_unique<CSheet_AdvSettingBaseSheet_ONVIF>(&Doc(1, 0), 1);
            sheet->show();
            return std::unique_ptr<QWidget>(std::move(sheet));
        });
        QxScreens::Add("CSheet_AdvSettingBaseSheet_RtspUrl", "addresses", [](const QString &d) {
            LoadLanguage(d);
            auto sheet = std::make_unique<CSheet_AdvSettingBaseSheet_RtspUrl>(&Doc(1, 0), 1);
            sheet->show();
            return std::unique_ptr<QWidget>(std::move(sheet));
        });
        QxScreens::Add("CDlg_WaitForFinish", "progress-40", [](const QString &d) {
            LoadLanguage(d);
            // The dialog gets the flag's address and outlives this lambda, so the flag is static.
            // Nothing here sets it to true.
            static std::atomic<bool> done{false};
            auto dlg = std::make_unique<CDlg_WaitForFinish>(QStringLiteral("Information"),
                                                            QStringLiteral("Please wait..."), &done);
            dlg->show();
            // Ticks made by hand move the dialog on at once, without waiting for a timer.
            for (int i = 0; i < 4; ++i)
                dlg->m_S_OnTimer();
            return std::unique_ptr<QWidget>(std::move(dlg));
        });
        return true;
    }();
}
