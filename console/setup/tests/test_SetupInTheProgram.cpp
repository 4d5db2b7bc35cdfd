// The set-up sheet in the console program itself: "Velmorant Kiv" on an X display of its own
// (Xvfb) in a temporary instance, driven with the mouse and keys through xdotool as a person
// would. The places to click come from the same sheet laid out here, whose size must equal
// the program's sheet.
//
// First run (no user stored): automatic login with the first-run account's password is
// accepted and saved; a wrong password keeps the sheet open with system.xml and
// schedule.xml untouched. A language chosen on the system page relabels the main window's
// tool box at once; Cancel brings the stored language back, OK keeps the new one.
#include "console/setup/CSetupPage_Motion.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/setup/CSetupPage_System.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "console/shell/CConsoleAccount.h"

#include "base/xml/CXmlObj.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/SimOrbx.h"
#include "console/setup/CSetupPage_Camera.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"
#include "testkit/QxXvfb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace SetupInTheProgramTests
{
namespace fs = std::filesystem;
using namespace IOBoxDlgDriver;

// The font the program's widgets get on a display without a desktop.
const char *const kProgramFont = "Sans Serif";
const int kProgramFontPt = 9;

// Where the controls are, in sheet coordinates, and the sheet's size.
struct SheetMap
{
    QSize size;
    QPoint systemTab, ok, cancel, autoStart, password, language;
    QPoint motionTab, motionRow[2];
    QRect cameraPassword;
};

// The same sheet laid out in this process with the program's font.
SheetMap Measure(CEnvObj *pl_pEnv)
{
    const QFont testFont = QApplication::font();
    QApplication::setFont(QFont(QString::fromLatin1(kProgramFont), kProgramFontPt));
    SheetMap m;
    WhenModal<CSetupPage_Sheet>([&](CSetupPage_Sheet *sheet) {
        QTabBar *bar = sheet->GetTabControl()->tabBar();
        m.size = sheet->size();
        QLineEdit *pwd = sheet->m_F_p_CameraPage()->m_F_p_Edit(CSetupPage_Camera::emVal_Password);
        m.cameraPassword = QRect(pwd->mapTo(sheet, QPoint(0, 0)), pwd->size());
        m.systemTab = bar->mapTo(sheet, bar->tabRect(1).center());
        m.ok = sheet->m_F_p_OK()->geometry().center();
        m.cancel = sheet->m_F_p_Cancel()->geometry().center();
        sheet->GetTabControl()->setCurrentIndex(1);
        QApplication::processEvents();
        CSetupPage_System *page = sheet->m_F_p_SystemPage();
        auto at = [&](QWidget *w, QPoint p) { return w->mapTo(sheet, p); };
        QCheckBox *start = page->m_F_p_Check(0);
        m.autoStart = at(start, QPoint(6, start->height() / 2));
        m.password = at(page->m_F_p_Password(), page->m_F_p_Password()->rect().center());
        m.language = at(page->m_F_p_Language(), page->m_F_p_Language()->rect().center());
        m.motionTab = bar->mapTo(sheet, bar->tabRect(7).center());
        sheet->GetTabControl()->setCurrentIndex(7);
        QApplication::processEvents();
        QListWidget *cams = sheet->m_F_p_MotionPage()->m_F_p_List();
        for (int i = 0; i < 2 && i < cams->count(); ++i)
            m.motionRow[i] = cams->viewport()->mapTo(sheet, cams->visualItemRect(cams->item(i)).center());
        sheet->m_F_p_Cancel()->click();
    });
    Guard guard;
    CSetupPage_Sheet::s_F_n_RunModal(pl_pEnv, nullptr);
    QApplication::setFont(testFont);
    return m;
}

struct Window
{
    std::string id;
    QRect rc;
};

// xdotool on the test's display.
struct Xdo
{
    std::string display;

    std::string Out(const std::string &vl_sArgs) const
    {
        return QxTest::ShellOutput("DISPLAY=" + display + " xdotool " + vl_sArgs + " 2>/dev/null");
    }
    bool Do(const std::string &vl_sArgs) const
    {
        return QxTest::Shell("DISPLAY=" + display + " xdotool " + vl_sArgs + " >/dev/null 2>&1") == 0;
    }
    bool Click(QPoint vl_pt) const
    {
        return Do("mousemove " + std::to_string(vl_pt.x()) + " " + std::to_string(vl_pt.y()) + " click 1");
    }
    bool Key(const std::string &vl_sKeys) const { return Do("key --delay 50 " + vl_sKeys); }
    bool Type(const std::string &vl_sText) const { return Do("type --delay 30 '" + vl_sText + "'"); }

    // The visible windows of a process.
    std::vector<Window> Windows(pid_t vl_pid) const
    {
        std::vector<Window> out;
        std::istringstream ids(Out("search --onlyvisible --pid " + std::to_string(vl_pid)));
        for (std::string id; std::getline(ids, id);)
        {
            if (id.empty())
                continue;
            std::istringstream geo(Out("getwindowgeometry --shell " + id));
            int x = 0, y = 0, w = 0, h = 0;
            for (std::string line; std::getline(geo, line);)
            {
                const size_t eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                const std::string k = line.substr(0, eq);
                const int v = atoi(line.c_str() + eq + 1);
                if (k == "X")
                    x = v;
                else if (k == "Y")
                    y = v;
                else if (k == "WIDTH")
                    w = v;
                else if (k == "HEIGHT")
                    h = v;
            }
            out.push_back({id, QRect(x, y, w, h)});
        }
        return out;
    }
    std::string Describe(pid_t vl_pid) const
    {
        std::string s;
        for (const Window &w : Windows(vl_pid))
            s += w.id + " " + std::to_string(w.rc.x()) + "," + std::to_string(w.rc.y()) + " " +
                 std::to_string(w.rc.width()) + "x" + std::to_string(w.rc.height()) + "\n";
        return s;
    }
    // The visible window of that size, once it shows (an empty id when none did in time).
    Window Await(pid_t vl_pid, QSize vl_size, int vl_nMs = 30000) const
    {
        Window found;
        QxTest::Await(
            [&] {
                for (const Window &w : Windows(vl_pid))
                    if (w.rc.size() == vl_size)
                        found = w;
                return !found.id.empty();
            },
            vl_nMs);
        return found;
    }
    bool AwaitGone(pid_t vl_pid, QSize vl_size, int vl_nMs = 30000) const
    {
        return QxTest::Await(
            [&] {
                for (const Window &w : Windows(vl_pid))
                    if (w.rc.size() == vl_size)
                        return false;
                return true;
            },
            vl_nMs);
    }
};

std::string Language(const char *vl_szName, const char *vl_szToolTabs)
{
    std::string tabs[3];
    std::istringstream in(vl_szToolTabs);
    for (std::string &t : tabs)
        in >> t;
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n<LanguageName str=\"") + vl_szName +
           "\"/>\n<Primary str=\"" + tabs[0] + "\"/>\n<Secondary str=\"" + tabs[1] + "\"/>\n<Setup str=\"" +
           tabs[2] + "\"/>\n<System str=\"System\"/>\n<Camera str=\"Camera\"/>\n<OK str=\"OK\"/>\n"
                     "<Cancel str=\"Cancel\"/>\n</root>\n";
}

class SetupInTheProgram : public ::testing::Test
{
protected:
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    QxTest::OutsideProgram xvfb, console;
    std::unique_ptr<CEnvObj> env;
    stDef_SystemInfo *sys = nullptr;
    std::unique_ptr<QxMsg::Endpoint> manager;
    Xdo xdo;
    QRect main;

    void TearDown() override
    {
        if (console.Running() && sys && sys->hb[QX_AP_CONSOLE].hWnd.Load())
        {
            QxMsg::PostMessage(sys->hb[QX_AP_CONSOLE].hWnd.Load(), QxMsg::WM_CLOSE, 0, 0);
            console.Wait(20000);
        }
        console.Stop(5000);
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    std::string File(const char *vl_szName) const { return QxInstance::ConfigDir() + "/" + vl_szName; }
    QString Attr(const char *vl_szKey) const
    {
        CXmlObj x;
        if (!x.m_F_b_LoadXMLFile(QString::fromStdString(File("system.xml"))))
            return QStringLiteral("<unreadable>");
        return x.m_F_s_GetValue(QStringLiteral("/root/System"), QString::fromLatin1(vl_szKey), QStringLiteral("?"));
    }

    // The program folder with two languages, the first-run account and its automatic login,
    // then the console on its own display, logged in.
    void Start(const std::string &vl_sSystem)
    {
        ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(), {"Velmorant Kiv"}), "");
        fs::create_directories(prog.Path("language"));
        // The tool box's own button texts, so that the English texts look as at the start.
        std::ofstream(prog.Path("language/lang_english.xml")) << Language("English", "Primary Secondary SetUp");
        std::ofstream(prog.Path("language/lang_zeta.xml")) << Language("Zeta", "ZZZZZZZZZZ WWWWWWWWWW MMMMMMMMMM");
        ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), "demo-pw"), 0);
        std::ofstream(File("system.xml"))
            << "<root><System AutoLogin=\"1\" AutoUserID=\"admin\" AutoPassword=\""
            << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("demo-pw")).toStdString()
            << "\" AutoStartAP=\"0\" AutoStartUI=\"0\" CurrentLanguage=\"lang_english.xml\"" << vl_sSystem
            << "/><ServerSetup ServerAutoRun=\"0\"/></root>";

        // A system manager is running, so the console starts none.
        ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));

        xdo.display = QxTest::StartXvfb(xvfb, "1280x1024x24");
        ASSERT_FALSE(xdo.display.empty()) << "no Xvfb display could be started";
        QxTest::OutsideProgram::Options opt;
        opt.env = {"DISPLAY=" + xdo.display, "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP",
                   "QX_AUDIO_DEVICE=null", "QX_DEBUG=1"};
        opt.stderrFile = work.Path("console.err");
        ASSERT_EQ(console.Start(prog.Path("Velmorant Kiv"), {}, opt), 0);
        ASSERT_TRUE(QxTest::Await([&] { return sys->hb[QX_AP_CONSOLE].dwAlive.Load() == 1; }, 30000))
            << QxTest::ReadFile(work.Path("console.err"));
        EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys), "admin");
        Window w = xdo.Await(console.Pid(), QSize(1280, 1024));
        ASSERT_FALSE(w.id.empty()) << xdo.Describe(console.Pid());
        main = w.rc;
    }

    size_t Count() const { return xdo.Windows(console.Pid()).size(); }

    // Clicks the sheet's button until the sheet of that size is gone: a wait box that shows
    // late (the preview's) is modal and takes a click meant for the sheet, so, as a person
    // would, the button is clicked again once only the sheet's windows are left.
    bool ClickUntilGone(QPoint vl_pt, QSize vl_size, size_t vl_nWindows, int vl_nMs = 60000) const
    {
        return QxTest::Await(
            [&] {
                if (Count() == vl_nWindows)
                    xdo.Click(vl_pt);
                return xdo.AwaitGone(console.Pid(), vl_size, 3000);
            },
            vl_nMs);
    }

    // The Setup button of the menu bar, then "System Setting" in its menu.
    Window OpenSetup(const SheetMap &vl_map)
    {
        const size_t before = Count();
        EXPECT_TRUE(xdo.Click(main.topLeft() + QPoint(297, 26)));
        // The menu is a window of its own; its first entry is "System Setting".
        EXPECT_TRUE(QxTest::Await([&] { return Count() > before; }, 30000));
        EXPECT_TRUE(xdo.Key("Down Return"));
        Window sheet = xdo.Await(console.Pid(), vl_map.size);
        EXPECT_FALSE(sheet.id.empty()) << "no set-up sheet of " << vl_map.size.width() << "x" << vl_map.size.height()
                                       << "; windows:\n"
                                       << xdo.Describe(console.Pid());
        return sheet;
    }

    QImage Shot(const QRect &vl_rc) const
    {
        const std::string png = work.Path("shot.png");
        if (QxTest::Shell("ffmpeg -nostdin -loglevel error -y -f x11grab -video_size 1280x1024 -i " + xdo.display +
                          " -frames:v 1 " + png) != 0)
            return QImage();
        return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32).copy(vl_rc);
    }
    void Keep(const char *vl_szName) const
    {
        // With QX_TEST_SHOTS set, the last screen shot is kept there under that name.
        if (const char *dir = std::getenv("QX_TEST_SHOTS"))
        {
            std::error_code ec;
            fs::create_directories(dir, ec);
            fs::copy_file(work.Path("shot.png"), std::string(dir) + "/" + vl_szName,
                          fs::copy_options::overwrite_existing, ec);
        }
    }
};

struct Stamp
{
    std::string bytes;
    timespec mtime{};
    explicit Stamp(const std::string &vl_sFile) : bytes(QxTest::ReadFile(vl_sFile))
    {
        struct stat st{};
        if (stat(vl_sFile.c_str(), &st) == 0)
            mtime = st.st_mtim;
    }
    bool operator==(const Stamp &o) const
    {
        return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
}

using namespace SetupInTheProgramTests;

// The first run's automatic login: with no user stored, the first-run account and its
// password pass the system page's check. A wrong password is refused with the sheet open and
// nothing written; the right one saves what was asked.
TEST_F(SetupInTheProgram, FirstRunAutoLoginIsAcceptedAndARefusalWritesNothing)
{
    QX_REQUIRE_TOOLS("Xvfb", "xdotool", "ffmpeg");
    ASSERT_NO_FATAL_FAILURE(Start(""));
    // A schedule in a form a rewrite would change.
    std::ofstream(File("schedule.xml")) << "<root><Schedule><C000 Mode='1'   Day='127'/></Schedule></root>";
    const SheetMap map = Measure(env.get());
    ASSERT_FALSE(map.size.isEmpty());

    // A wrong password: the box, the sheet stays, no file touched.
    const Stamp system(File("system.xml")), schedule(File("schedule.xml"));
    Window sheet = OpenSetup(map);
    ASSERT_FALSE(sheet.id.empty());
    const QPoint at = sheet.rc.topLeft();
    ASSERT_TRUE(xdo.Click(at + map.systemTab));
    ASSERT_TRUE(xdo.Click(at + map.password));
    ASSERT_TRUE(xdo.Key("ctrl+a BackSpace"));
    ASSERT_TRUE(xdo.Type("wrong-pw"));
    const size_t open = Count();
    ASSERT_TRUE(xdo.Click(at + map.ok));
    Window box;
    ASSERT_TRUE(QxTest::Await(
        [&] {
            for (const Window &w : xdo.Windows(console.Pid()))
                if (w.rc != main && w.rc != sheet.rc)
                    box = w;
            return !box.id.empty();
        },
        30000))
        << xdo.Describe(console.Pid());
    Shot(QRect(0, 0, 1280, 1024));
    Keep("setup_autologin_refused.png");
    EXPECT_TRUE(Stamp(File("system.xml")) == system);
    EXPECT_TRUE(Stamp(File("schedule.xml")) == schedule);
    ASSERT_TRUE(xdo.Key("Return"));
    ASSERT_TRUE(QxTest::Await([&] { return Count() == open; }, 30000))
        << xdo.Describe(console.Pid());
    ASSERT_TRUE(ClickUntilGone(at + map.cancel, map.size, open)) << xdo.Describe(console.Pid());
    EXPECT_TRUE(Stamp(File("system.xml")) == system);
    EXPECT_TRUE(Stamp(File("schedule.xml")) == schedule);

    // The stored first-run password and "Auto Start" ticked: saved.
    sheet = OpenSetup(map);
    ASSERT_FALSE(sheet.id.empty());
    ASSERT_TRUE(xdo.Click(sheet.rc.topLeft() + map.systemTab));
    ASSERT_TRUE(xdo.Click(sheet.rc.topLeft() + map.autoStart));
    ASSERT_TRUE(xdo.Click(sheet.rc.topLeft() + map.ok));
    ASSERT_TRUE(xdo.AwaitGone(console.Pid(), map.size)) << "the sheet stayed open:\n" << xdo.Describe(console.Pid());
    EXPECT_TRUE(QxTest::Await([&] { return Attr("AutoStartAP") == QStringLiteral("1"); }, 30000));
    EXPECT_EQ(Attr("AutoLogin"), QStringLiteral("1"));
    EXPECT_EQ(Attr("AutoUserID"), QStringLiteral("admin"));
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(Attr("AutoPassword")), QStringLiteral("demo-pw"));
    EXPECT_TRUE(Stamp(File("schedule.xml")) == schedule);
}

// Another language on the system page relabels the tool box while the sheet is open; Cancel
// returns to the stored language, OK keeps the new one (and stores it).
TEST_F(SetupInTheProgram, LanguageChangeRelabelsTheMainWindow)
{
    QX_REQUIRE_TOOLS("Xvfb", "xdotool", "ffmpeg");
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const SheetMap map = Measure(env.get());
    ASSERT_FALSE(map.size.isEmpty());
    // The tool box's tab buttons ("Primary", "Secondary", "Setup") along the bottom of the
    // tool panel at the window's left edge.
    const QRect tabs = QRect(main.left(), main.bottom() - 40, 280, 40);
    const QImage english = Shot(tabs);
    ASSERT_FALSE(english.isNull());
    Keep("language_before.png");

    auto chooseZeta = [&](const Window &sheet) {
        ASSERT_TRUE(xdo.Click(sheet.rc.topLeft() + map.systemTab));
        const size_t before = Count();
        ASSERT_TRUE(xdo.Click(sheet.rc.topLeft() + map.language));
        // The list is open on "English"; the next entry is "Zeta".
        ASSERT_TRUE(QxTest::Await([&] { return Count() > before; }, 30000));
        ASSERT_TRUE(xdo.Key("Down Return"));
    };

    for (bool ok : {false, true})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        const uint64_t stamp = sys->qwStampSystem.Load();
        Window sheet = OpenSetup(map);
        ASSERT_FALSE(sheet.id.empty());
        ASSERT_NO_FATAL_FAILURE(chooseZeta(sheet));
        QImage zeta;
        EXPECT_TRUE(QxTest::Await(
            [&] {
                zeta = Shot(tabs);
                return !zeta.isNull() && zeta != english;
            },
            30000))
            << "the tool box kept its texts";
        Keep(ok ? "language_zeta_ok.png" : "language_zeta.png");
        ASSERT_TRUE(xdo.Click(sheet.rc.topLeft() + (ok ? map.ok : map.cancel)));
        ASSERT_TRUE(xdo.AwaitGone(console.Pid(), map.size)) << xdo.Describe(console.Pid());
        if (!ok)
        {
            EXPECT_TRUE(QxTest::Await([&] { return Shot(tabs) == english; }, 30000)) << "not back to English";
            EXPECT_EQ(Attr("CurrentLanguage"), QStringLiteral("lang_english.xml"));
            continue;
        }
        EXPECT_TRUE(QxTest::Await([&] { return Attr("CurrentLanguage") == QStringLiteral("lang_zeta.xml"); }, 30000));
        // Once the console has taken the saved set-up in (its system stamp), the tool box
        // still reads "Zeta".
        EXPECT_TRUE(QxTest::Await([&] { return sys->qwStampSystem.Load() != stamp; }, 30000));
        EXPECT_TRUE(QxTest::Await([&] { return Shot(tabs) == zeta; }, 30000)) << "the tool box lost the new language";
        Keep("language_after_ok.png");
    }
}

// The motion page opens on an RTSP-address camera (no editor); the first click on the ORBX
// camera below it shows that camera's motion editor, which asks the simulated camera for its
// windows.
TEST_F(SetupInTheProgram, FirstClickOnTheOrbxCameraShowsTheMotionEditor)
{
    QX_REQUIRE_TOOLS("Xvfb", "xdotool", "ffmpeg");
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    SimOrbx::Camera orbx;
    ASSERT_TRUE(orbx.Start("Brand.ProdNbr=FD1\nProperties.Firmware.Version=6.A.21\n"
                           "Motion.M0.ImageSource=0\nMotion.M0.WindowType=include\nMotion.M0.Sensitivity=50\n"
                           "Motion.M0.ObjectSize=10\nMotion.M0.Name=Door\nMotion.M0.Left=0\nMotion.M0.Right=2500\n"
                           "Motion.M0.Top=0\nMotion.M0.Bottom=5000\n"));
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
    const std::string hallPwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("hall-pw")).toStdString();
    {
        // The cameras go in once the console runs (the cipher belongs to the instance); the
        // ORBX camera as its detection left it (its capability text).
        CXmlObj x;
        ASSERT_TRUE(x.m_F_b_LoadXMLFile(QString::fromStdString(File("system.xml"))));
        ASSERT_TRUE(x.m_F_b_LoadXML(x.m_F_s_GetXML().replace(
            QStringLiteral("</root>"),
            QString::fromStdString("<Device><D000 DevType=\"2\" IP=\"127.0.0.2\" RtspPort=\"1\" UID=\"admin\" PWD=\"" +
                                   hallPwd + "\"><C000 Name=\"Hall\" "
                                   "Enable=\"0\"/></D000><D001 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" +
                                   pwd + "\" HttpPort=\"" + std::to_string(orbx.Port()) +
                                   "\"><C000 Name=\"Gate\" Enable=\"0\" CamCapability=\"" + std::string(40, 'C') +
                                   "\"/></D001></Device></root>"))));
        ASSERT_TRUE(x.m_F_b_Save(QString::fromStdString(File("system.xml"))));
        env->m_F_p_GetSystemXML()->m_F_b_Close();
    }
    const SheetMap map = Measure(env.get());
    ASSERT_FALSE(map.size.isEmpty());
    ASSERT_FALSE(map.motionRow[1].isNull());

    Window sheet = OpenSetup(map);
    ASSERT_FALSE(sheet.id.empty());
    const QPoint at = sheet.rc.topLeft();
    // On the way, the camera page once its first camera is loaded (the password field holds
    // something): the password is masked (look at the kept picture).
    const QRect pwdField(at + map.cameraPassword.topLeft() + QPoint(4, 4), map.cameraPassword.size() - QSize(8, 8));
    EXPECT_TRUE(QxTest::Await(
        [&] {
            const QImage field = Shot(pwdField);
            return !field.isNull() && QxTest::CountColour(field, field.rect(), field.pixel(0, 0)) < field.width() * field.height();
        },
        30000));
    Shot(QRect(0, 0, 1280, 1024));
    Keep("camera_page_password.png");
    const size_t base = Count();
    const QRect row0(at + map.motionRow[0] - QPoint(40, 4), QSize(80, 8));
    const QImage unselected = Shot(row0);
    ASSERT_TRUE(xdo.Click(at + map.motionTab));
    // The page's second selects the first row (the RTSP camera).
    ASSERT_TRUE(QxTest::Await([&] { return Shot(row0) != unselected; }, 30000)) << "the first row was never selected";
    const std::string before = orbx.Log();
    ASSERT_TRUE(xdo.Click(at + map.motionRow[1]));
    EXPECT_TRUE(QxTest::Await([&] { return orbx.Log().size() > before.size(); }, 30000))
        << "the first click asked the camera nothing";
    // The editor lists the camera's window "Door".
    const QRect page(at, map.size);
    QImage shown;
    EXPECT_TRUE(QxTest::Await(
        [&] {
            shown = Shot(page);
            return Shot(page) == shown && orbx.Log().find("Motion") != std::string::npos;
        },
        30000));
    Keep("motion_first_click.png");
    // The preview's wait box (no streaming service here) has closed before Cancel.
    EXPECT_TRUE(QxTest::Await([&] { return Count() == base; }, 60000)) << xdo.Describe(console.Pid());
    ASSERT_TRUE(ClickUntilGone(at + map.cancel, map.size, base)) << xdo.Describe(console.Pid());
}
