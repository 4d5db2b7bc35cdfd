// States of the set-up sheet's address book (an entry with its photo), notification and
// joystick pages (a virtual joystick present, and none).
#include "console/setup/CSetupPage_Addressbook.h"
#include "console/setup/CSetupPage_Joystick.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "global/env/CEnvObj.h"
#include "global/input/CVirtualJoystick.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/screens/QxScreens.h"
#include "platform/QxInstance.h"
#include "platform/WinTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>

#include <SDL.h>

#include <functional>
#include <memory>

namespace ScreensSetup
{
// The environment of a state (in the set-up's other screens file).
CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, bool vl_bNoQorv, bool vl_bShm, HWND vl_hRtsp);
}

namespace ScreensSetupPages
{
const char *kPages = "<root><AddressBook UserCount=\"3\">"
                     "<ABUser000 Name=\"Anna Berg\" Phone=\"+46 8 555 0101\" E_Mail=\"anna@example.org\" Remark=\"Day shift\" "
                     "PicturePath=\"20260101120000.jpg\"/>"
                     "<ABUser001 Name=\"Ben Ode\" Phone=\"+46 8 555 0102\" E_Mail=\"ben@example.org\" Remark=\"Night shift\"/>"
                     "<ABUser003 Name=\"Cara Lind\" E_Mail=\"cara@example.org\"/></AddressBook>"
                     "<Notification MailSubject=\"Alarm at the gate\" MailBody=\"Motion at camera 3.\">"
                     "<SMTP SMTPServer=\"mail.example.org\" SMTPPort=\"587\" SMTPUID=\"nvr\" SMTPFrom=\"nvr@example.org\" "
                     "SMTPRequestAuth=\"1\" SMTPSSL=\"1\"/>"
                     "<FTP FTPServer=\"ftp.example.org\" FTPPort=\"21\" FTPUID=\"clips\" FTPPath=\"/alarm\"/></Notification>"
                     "<JoyStick Button3=\"36\" Button12=\"0\"/></root>";

void Pump(const std::function<bool()> &vl_fnDone, int vl_nMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!vl_fnDone() && t.elapsed() < vl_nMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A sheet over kPages, opened on a tab.
std::unique_ptr<CSetupPage_Sheet> Sheet(const QString &vl_sFixtures, const QString &vl_sName, int vl_nTab,
                                        const std::function<void(CSetupPage_Sheet *)> &vl_fnBeforeShow = {})
{
    CEnvObj *env = ScreensSetup::Env(vl_sFixtures, vl_sName, false, false, 0);
    QFile f(env->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(kPages);
    f.close();
    auto sheet = std::make_unique<CSetupPage_Sheet>(env);
    if (vl_fnBeforeShow)
        vl_fnBeforeShow(sheet.get());
    sheet->show();
    sheet->GetTabControl()->setCurrentIndex(vl_nTab);
    return sheet;
}

std::unique_ptr<QWidget> MakePhoto(const QString &vl_sFixtures)
{
    const QString install = vl_sFixtures + QStringLiteral("/setup-book/install/");
    QDir().mkpath(install + QStringLiteral("www/ImgTmp"));
    // A photo: a face on a blue ground.
    QImage img(120, 140, QImage::Format_RGB32);
    img.fill(QColor(70, 110, 170));
    {
        QPainter dc(&img);
        dc.setRenderHint(QPainter::Antialiasing);
        dc.setPen(Qt::NoPen);
        dc.setBrush(QColor(240, 200, 170));
        dc.drawEllipse(QRectF(35, 25, 50, 60));
        dc.setBrush(QColor(90, 60, 40));
        dc.drawChord(QRectF(33, 20, 54, 40), 0, 180 * 16);
    }
    img.save(install + QStringLiteral("www/ImgTmp/20260101120000.jpg"), "JPG");
    CSetupPage_Addressbook *page = nullptr;
    auto sheet = Sheet(vl_sFixtures, QStringLiteral("book"), 3, [&](CSetupPage_Sheet *s) {
        page = s->m_F_p_AddressbookPage();
        page->m_S_SetFolders(install, QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/user.jpg"));
    });
    // The page draws the default photo just after it shows; then the first entry is chosen.
    Pump([&] { return !page->m_F_s_DrawnPhoto().isEmpty(); });
    CListCtrlEx *list = page->m_F_p_List();
    list->setCurrentItem(list->topLevelItem(0));
    list->topLevelItem(0)->setSelected(true);
    return sheet;
}

std::unique_ptr<QWidget> MakeJoystick(const QString &vl_sFixtures, bool vl_bPresent)
{
    // Only virtual joysticks are seen; the one of the "present" state stays for the program.
    static bool started = [] {
        SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI, "0", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0xFFFF/0xFFFF", SDL_HINT_OVERRIDE);
        return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    }();
    static std::unique_ptr<CVirtualJoystick> stick;
    stick.reset();
    if (started && vl_bPresent)
    {
        stick = std::make_unique<CVirtualJoystick>("QX Desk Joystick", 3, 12, 1);
        stick->SetAxis(0, 12000);
        stick->SetAxis(1, -8000);
        stick->SetButton(1, true);
        stick->SetButton(4, true);
    }
    auto sheet = Sheet(vl_sFixtures, vl_bPresent ? QStringLiteral("joy-present") : QStringLiteral("joy-absent"), 6);
    CSetupPage_Joystick *page = sheet->m_F_p_JoystickPage();
    // Two passes show the axes and the pressed buttons.
    if (vl_bPresent)
        Pump([&] { return !page->m_F_p_Info(CSetupPage_Joystick::emVal_X)->text().isEmpty() &&
                          !page->m_F_p_Info(CSetupPage_Joystick::emVal_Pressed)->text().isEmpty(); });
    return sheet;
}

const bool vs_bAdded = [] {
    QxScreens::Add("CSetupPage_Addressbook", "photo", [](const QString &f) { return MakePhoto(f); });
    QxScreens::Add("CSetupPage_Notification", "filled", [](const QString &f) {
        return std::unique_ptr<QWidget>(Sheet(f, QStringLiteral("notify"), 4));
    });
    QxScreens::Add("CSetupPage_Joystick", "present", [](const QString &f) { return MakeJoystick(f, true); });
    QxScreens::Add("CSetupPage_Joystick", "absent", [](const QString &f) { return MakeJoystick(f, false); });
    return true;
}();
}
