/*
 * Lets the user pick a camera that is counting people, shows its live picture and edits the
 * counting zone, direction line, on/off state, swap and weekdays it keeps. Showing the page lists
 * the cameras that have a count for the current hour; choosing one restarts the preview, stores
 * its address and login in members and reads its settings through m_F_n_Get. The zone and line are
 * kept as fractions of the picture, which hit test, dragging and drawing scale to the display's
 * size. Changes stay on the page until one of the two update buttons sends them, and hiding the
 * page stops the preview.
 */
#include "console/setup/CAISetup_PeopleCount_ROI.h"

#include "console/setup/CAISetup_PeopleCount.h"
#include "console/setup/CROIDisplayWnd.h"
#include "console/setup/CROIOverlayWnd.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "outside/Kvl_Database/CSqliteDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>

namespace AISetupPeopleCountRoiImpl
{
    // Sunday is index 0 here and in vm_pWeek, while the camera's weekday string starts with
    // Monday. Code that moves between the two therefore uses (i + 1) % 7.
    const char *const kWeekKeys[7][2] = {{"Week0", "Sunday"},   {"Week1", "Monday"}, {"Week2", "Tuesday"},
                                         {"Week3", "Wednesday"}, {"Week4", "Thursday"}, {"Week5", "Friday"},
                                         {"Week6", "Saturday"}};

    // Reads a decimal number at vl_nPos as atoi does; the position after it.
    size_t Number(const std::string &vl_s, size_t vl_nPos, long &vl_nValue)
    {
        // strtol skips leading blanks and stops at the first character that isn't part of the
        // number. Without any digits the value is 0 and the returned position equals vl_nPos.
        const char *p = vl_s.c_str() + vl_nPos;
        char *end = nullptr;
        vl_nValue = std::strtol(p, &end, 10);
        return vl_nPos + size_t(end - p);
    }

    // Up to vl_nPairs pairs "x,y,x,y..." after the first vl_sKey and its "=", within its line;
    // a missing comma ends the parse, a pair without its y keeps the old y.
    void Pairs(const std::string &vl_s, const char *pl_szKey, QPointF *pl_pts, int vl_nPairs)
    {
        // Without the key or a "=" after it, the points keep their earlier values.
        size_t p = vl_s.find(pl_szKey);
        if (p == std::string::npos || (p = vl_s.find('=', p)) == std::string::npos)
            return;
        // Cutting at the line's end keeps the numbers of a following key out of this one when an
        // answer holds several keys.
        size_t eol = vl_s.find_first_of("\r\n", p);
        if (eol == std::string::npos)
            eol = vl_s.size();
        const std::string line = vl_s.substr(p + 1, eol - p - 1);
        size_t pos = 0;
        for (int i = 0; i < vl_nPairs; ++i)
        {
            long x = 0, y = 0;
            pos = Number(line, pos, x);
            // The camera's coordinates run over a 320 by 240 grid, whatever the size of the
            // picture on screen. "160,120" becomes 0.5 and 0.5, the centre.
            pl_pts[i].setX(double(x) / 320.0);
            const size_t c = line.find(',', pos);
            if (c == std::string::npos)
                return;
            pos = Number(line, c + 1, y);
            pl_pts[i].setY(double(y) / 240.0);
            const size_t c2 = line.find(',', pos);
            if (c2 == std::string::npos)
                return;
            pos = c2 + 1;
        }
    }
}

using namespace AISetupPeopleCountRoiImpl;

std::function<void(QWidget *, const QString &)> CAISetup_PeopleCount_ROI::vs_fnMessage = [](QWidget *pl_pParent,
                                                                                           const QString &vl_sText) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), vl_sText, QMessageBox::Ok, pl_pParent);
    box.exec();
};

CAISetup_PeopleCount_ROI::CAISetup_PeopleCount_ROI(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : QWidget(pl_pParent), vm_pEnv(pl_pEnv)
{
    setWindowTitle(QStringLiteral("PEOPLE_COUNT_ROI"));
    resize(900, 560);
}

CAISetup_PeopleCount_ROI::~CAISetup_PeopleCount_ROI()
{
    // The overlay goes first and its pointer is cleared, since m_S_RedrawOverlay and others test
    // it before use. The preview is then stopped before its driver is released.
    delete vm_pOverlay;
    vm_pOverlay = nullptr;
    if (vm_pDisplay)
    {
        m_S_StopPreview();
        vm_pDisplay->m_S_ReleaseDriver();
    }
}

QString CAISetup_PeopleCount_ROI::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // The default is set beforehand, so it is also the result when the page has no environment.
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

void CAISetup_PeopleCount_ROI::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Passing them on would run OnSetActive, which clears the camera list and the chosen
    // device.
    if (pl_pEvent->spontaneous())
        return;
    // The controls are built at the first show, so code that can run earlier, such as resizeEvent,
    // must cope with null pointers.
    if (!vm_bCreated)
        OnInitDialog();
    OnSetActive();
}

void CAISetup_PeopleCount_ROI::hideEvent(QHideEvent *pl_pEvent)
{
    QWidget::hideEvent(pl_pEvent);
    // A hide from the window system leaves the preview running, matching showEvent, which would
    // not start it again.
    if (vm_bCreated && !pl_pEvent->spontaneous())
        OnKillActive();
}

void CAISetup_PeopleCount_ROI::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_RedrawOverlay();
}

void CAISetup_PeopleCount_ROI::OnInitDialog()
{
    vm_bCreated = true;
    auto *lbl = new QLabel(m_F_s_Text("Device", "Device"), this);
    lbl->setProperty("ctrlId", 1575);
    lbl->setGeometry(10, 10, 60, 22);
    vm_pCamera = new QComboBox(this);
    vm_pCamera->setProperty("ctrlId", 1369);
    vm_pCamera->setGeometry(72, 8, 110, 22);
    auto *cfg = new QLabel(m_F_s_Text("Configuration", "Configuration"), this);
    cfg->setProperty("ctrlId", 1583);
    cfg->setGeometry(195, 10, 80, 22);
    vm_pCounter = new QComboBox(this);
    vm_pCounter->setProperty("ctrlId", 1684);
    vm_pCounter->setGeometry(278, 8, 45, 22);
    vm_pCounter->addItems({QStringLiteral("0"), QStringLiteral("1")});
    vm_pCounter->setCurrentIndex(0);

    vm_pArea = new QWidget(this);
    vm_pArea->setProperty("ctrlId", 1576);
    vm_pArea->setGeometry(10, 40, 640, 480);
    vm_pDisplay = new CROIDisplayWnd(vm_pEnv, this);
    // The display covers the placeholder area exactly. Its width and height, not those of the
    // area, are the basis for all scaling of the zone and line.
    vm_pDisplay->setGeometry(vm_pArea->geometry());
    vm_pDisplay->m_S_SetPage(this);
    vm_pDisplay->show();

    auto *detect = new QGroupBox(m_F_s_Text("Detect", "Detect") + m_F_s_Text("Setting", "Setting"), this);
    detect->setProperty("ctrlId", 1582);
    detect->setGeometry(660, 40, 230, 140);
    vm_pOn = new QCheckBox(m_F_s_Text("On", "On"), this);
    vm_pOn->setProperty("ctrlId", 1580);
    vm_pOn->setGeometry(672, 62, 200, 22);
    vm_pSwap = new QCheckBox(QStringLiteral("SWAP In/Out"), this);
    vm_pSwap->setProperty("ctrlId", 1578);
    vm_pSwap->setGeometry(672, 90, 200, 22);
    vm_pBtnRoi = new QPushButton(m_F_s_Text("Update", "Update"), this);
    vm_pBtnRoi->setProperty("ctrlId", 1577);
    vm_pBtnRoi->setGeometry(672, 130, 100, 28);

    auto *sched = new QGroupBox(m_F_s_Text("Schedule_Setup", "Schedule_Setup"), this);
    sched->setProperty("ctrlId", 1581);
    sched->setGeometry(660, 190, 230, 270);
    for (int d = 0; d < 7; ++d)
    {
        // The index d counts from Sunday, and (d + 6) % 7 turns it into a row: Monday (1) lands in
        // row 0 at y = 212, Sunday (0) in row 6 at y = 380.
        vm_pWeek[d] = new QCheckBox(m_F_s_Text(kWeekKeys[d][0], kWeekKeys[d][1]), this);
        vm_pWeek[d]->setProperty("ctrlId", vs_nWeekIds[d]);
        // Listed Monday first, Sunday last.
        vm_pWeek[d]->setGeometry(672, 212 + ((d + 6) % 7) * 28, 200, 22);
    }
    vm_pBtnWeek = new QPushButton(m_F_s_Text("Apply", "Apply"), this);
    vm_pBtnWeek->setProperty("ctrlId", 1579);
    vm_pBtnWeek->setGeometry(672, 420, 100, 28);
    // This runs inside the page's show event, and widgets added to a parent that is already
    // visible stay hidden until they are shown explicitly.
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->show();
    // The check boxes and buttons are siblings of the group boxes, not their children, so the
    // stacking order has to keep the boxes beneath them.
    vm_pArea->lower();
    detect->lower();
    sched->lower();

    // The activated and clicked signals fire on user action only. Filling the lists, or setting
    // ticks from a camera's answer, therefore does not call these slots, and picking the same
    // camera again reloads it.
    connect(vm_pCamera, &QComboBox::activated, this, &CAISetup_PeopleCount_ROI::m_S_OnDeviceSelChange);
    connect(vm_pCounter, &QComboBox::activated, this, &CAISetup_PeopleCount_ROI::m_S_LoadCameraSetting);
    connect(vm_pBtnRoi, &QPushButton::clicked, this, &CAISetup_PeopleCount_ROI::m_S_OnUpdateROI);
    connect(vm_pBtnWeek, &QPushButton::clicked, this, &CAISetup_PeopleCount_ROI::m_S_OnUpdateWeek);
    connect(vm_pOn, &QCheckBox::clicked, this, &CAISetup_PeopleCount_ROI::m_S_OnCountingOnOff);
    connect(vm_pSwap, &QCheckBox::clicked, this, &CAISetup_PeopleCount_ROI::m_S_OnSwapInOut);
}

void CAISetup_PeopleCount_ROI::OnSetActive()
{
    if (!vm_bCreated)
        return;
    vm_nDevice = vs_nNoDevice;
    vm_pCamera->clear();
    if (vm_pEnv)
    {
        CSqliteDb db;
        const std::string path =
            (vm_pEnv->m_F_sz_GetConfigFolder() + QLatin1String(CAISetup_PeopleCount::vs_szDbName)).toStdString();
        if (db.m_F_b_Open(path, CSqliteDb::OpenReadOnly))
        {
            const QDateTime now = CAISetup_PeopleCount::vs_fnNow();
            const QDate d = now.date();
            // The date is compared as text, so the zero padding matters: 7 March 2024 must read
            // "2024/03/07".
            const std::string today = QString::asprintf("%04d/%02d/%02d", d.year(), d.month(), d.day()).toStdString();
            CSqliteStmt st =
                db.m_F_o_Prepare("SELECT 1 FROM PeopleCount WHERE MAC=? AND Date=? AND TimeHour=? LIMIT 1");
            CXmlObj *doc = vm_pEnv->m_F_p_GetSystemXML();
            // Walks the device nodes D000 to D063, and not at all if the statement could not be
            // prepared.
            for (int dev = 0; dev < 64 && st.m_F_b_IsValid(); ++dev)
            {
                const QString node = QString::asprintf("/root/Device/D%03d", dev);
                if (doc->m_F_s_GetValue(node, QStringLiteral("IP")).isEmpty() ||
                    doc->m_F_s_GetValue(node, QStringLiteral("DevType")) != QLatin1String("0"))
                    continue;
                const std::string mac = doc->m_F_s_GetValue(node, QStringLiteral("MAC")).toStdString();
                // One prepared statement serves all cameras, so it is reset before the next
                // camera's values are bound.
                st.m_S_Reset(true);
                st.m_S_BindText8(1, mac.c_str());
                st.m_S_BindText8(2, today.c_str());
                st.m_S_Bind(3, now.time().hour());
                // Only a row for today's current hour gets a camera listed: at 14:20, one whose
                // latest row is for hour 13 is left out. The device number is stored as item data
                // because skipped devices make it differ from the list index.
                if (st.m_F_n_Step() == SQLITE_ROW)
                    vm_pCamera->addItem(QString::asprintf("C%03d", dev), dev);
            }
        }
    }
    // A combo box selects the first item added to it by itself. Undoing that leaves the choice,
    // and the camera requests that follow it, to the user.
    vm_pCamera->setCurrentIndex(-1);
}

void CAISetup_PeopleCount_ROI::OnKillActive()
{
    if (vm_pOverlay)
        vm_pOverlay->hide();
    if (vm_pDisplay && vm_pDisplay->m_F_b_Started())
        m_S_StopPreview();
}

void CAISetup_PeopleCount_ROI::m_S_StopPreview()
{
    if (vm_pDisplay)
        vm_pDisplay->m_S_Stop();
    vm_nDevice = vs_nNoDevice;
}

void CAISetup_PeopleCount_ROI::m_S_OnDeviceSelChange()
{
    // The old preview ends before anything of the new camera is read, and the GUI thread then
    // blocks for 300 ms. If nothing is selected, the page stays without a device.
    m_S_StopPreview();
    QThread::msleep(300);
    if (vm_pCamera->currentIndex() < 0 || !vm_pEnv)
        return;
    vm_nDevice = vm_pCamera->currentData().toInt();
    CXmlObj *sys = vm_pEnv->m_F_p_GetSystemXML();
    // Works on a private copy of the system XML, so the preview slot written below does not appear
    // in the shared configuration.
    vm_objDoc.m_F_b_LoadXML(sys->m_F_s_GetXML());
    const QString root = QStringLiteral("/root/Device");
    const QString node = root + QString::asprintf("/D%03d", vm_nDevice);
    vm_sModel = vm_objDoc.m_F_s_GetValue(node, QStringLiteral("Model"));
    vm_sUser = vm_objDoc.m_F_s_GetValue(node, QStringLiteral("UID")).toLocal8Bit().toStdString();
    // The password is stored encrypted. It is decrypted once per selection and kept in a member
    // for the requests made by m_F_n_Get.
    vm_sPass = CWinAES_QX::s_F_sz_Decrypt(vm_objDoc.m_F_s_GetValue(node, QStringLiteral("PWD"))).toLocal8Bit().toStdString();
    vm_sIp = vm_objDoc.m_F_s_GetValue(node, QStringLiteral("IP")).toLocal8Bit().toStdString();
    vm_nPort = int(vm_objDoc.m_F_n_GetValueInt(node, QStringLiteral("HttpPort"), 80));
    vm_sName = vm_objDoc.m_F_s_GetValue(node + QStringLiteral("/C000"), QStringLiteral("Name"));
    const QString slot = QString::asprintf("D%03d", CSetupPreview::vs_nSlot);
    // The preview reads its camera from a fixed slot, so the chosen device's node is copied there.
    // The name is set after the copy, on the device and on its first channel, because the copy
    // would otherwise bring back an empty one.
    vm_objDoc.m_F_b_CopyNods(root, QString::asprintf("D%03d", vm_nDevice), root, slot);
    if (vm_sName.isEmpty())
        vm_sName = QStringLiteral("%1 %2").arg(vm_sModel, QString::fromLocal8Bit(vm_sIp.c_str()));
    vm_objDoc.m_F_b_SetValue(root + QLatin1Char('/') + slot, QStringLiteral("Name"), vm_sName);
    vm_objDoc.m_F_b_SetValue(root + QLatin1Char('/') + slot + QStringLiteral("/C000"), QStringLiteral("Name"), vm_sName);
    if (vm_pDisplay->m_F_b_NewDriver(0, &vm_objDoc))
        vm_pDisplay->m_F_b_Start();
    // The overlay is created at the first selection and reused afterwards. It is aligned with the
    // display before it is shown, and comes up even when the preview could not start.
    if (!vm_pOverlay)
    {
        vm_pOverlay = new CROIOverlayWnd(vm_pDisplay);
        vm_pOverlay->m_S_SetPage(this);
    }
    vm_pOverlay->m_S_FollowDisplay();
    vm_pOverlay->show();
    vm_pOverlay->m_S_Redraw();
    m_S_LoadCameraSetting();
}

long CAISetup_PeopleCount_ROI::m_F_n_Get(const QString &vl_sPath, std::string &vl_sAnswer) const
{
    const long n = CAISetup_PeopleCount::s_F_n_CameraGet(vm_sIp, vm_sUser, vm_sPass, vm_nPort, vl_sPath.toStdString(),
                                                         vs_nTimeOutMs, vl_sAnswer);
    // An empty answer (0) and a failed request (-1) both become -1, so callers need a single test,
    // and a positive result means there is text to parse.
    return n < 1 ? -1 : n;
}

void CAISetup_PeopleCount_ROI::m_S_LoadCameraSetting()
{
    // Any index but 1, including -1 for no selection, means counter 0. It is stored even when no
    // camera is chosen, and the update and the drawing use this stored number, not the combo box.
    vm_nCounter = vm_pCounter->currentIndex() == 1 ? 1 : 0;
    if (vm_nDevice < 0 || vm_nDevice > 63)
        return;
    const int c = vm_nCounter;
    std::string a;
    if (m_F_n_Get(QString::asprintf("config.cgi?action=list&group=PeopleCounting%d.Enable", c), a) < 1)
        m_F_n_ShowMessage(QStringLiteral("Connect Failed"));
    else
    {
        // An answer that lacks the key or a yes/no value ends the load here, leaving the zone,
        // line, swap and weekday controls as they were.
        if (a.find("Enable") == std::string::npos)
        {
            m_F_n_ShowMessage(QStringLiteral("Get PeopleCounting.Enable Failed"));
            return;
        }
        if (a.find("yes") != std::string::npos)
            vm_pOn->setChecked(true);
        else if (a.find("no") != std::string::npos)
            vm_pOn->setChecked(false);
        else
        {
            m_F_n_ShowMessage(QStringLiteral("Get PeopleCounting.Enable Failed"));
            return;
        }
        m_S_SetColours(vm_pOn->isChecked());
    }
    // One request fetches both shapes. Each is then found by its own key: four corners for the
    // zone, three points for the line.
    if (m_F_n_Get(QString::asprintf("config.cgi?action=list&group=PeopleCounting%d.ExitSensingZone,PeopleCounting%d."
                                    "DirectionDetectLine",
                                    c, c),
                  a) > 0)
    {
        Pairs(a, "ExitSensingZone", vm_geo.ptZone, 4);
        Pairs(a, "DirectionDetectLine", vm_geo.ptLine, 3);
        m_S_RedrawOverlay();
    }
    if (m_F_n_Get(QString::asprintf("config.cgi?action=list&group=PeopleCounting%d.IsCounterSwapped", c), a) > 0 &&
        a.find("IsCounterSwapped") != std::string::npos)
        vm_pSwap->setChecked(a.find("no") == std::string::npos);
    if (m_F_n_Get(QStringLiteral("config.cgi?action=list&group=PeopleCounting.Schedule.Weekdays"), a) > 0 &&
        a.find("PeopleCounting.Schedule.Weekdays") != std::string::npos && a.find('=') != std::string::npos)
    {
        // The text after "=" holds one digit per day. "1111100" ticks Monday to Friday and clears
        // Saturday, vm_pWeek[6], and Sunday, vm_pWeek[0].
        const std::string days = a.substr(a.find('=') + 1);
        // Monday first, Sunday seventh; a missing character leaves its box as it is.
        for (int i = 0; i < 7 && i < int(days.size()) && days[size_t(i)] != '\r' && days[size_t(i)] != '\n'; ++i)
            vm_pWeek[(i + 1) % 7]->setChecked(days[size_t(i)] == '1');
    }
    m_S_RedrawOverlay();
}

void CAISetup_PeopleCount_ROI::m_S_OnUpdateROI()
{
    const int c = vm_nCounter;
    using namespace PeopleCountRoi;
    const QPointF *z = vm_geo.ptZone, *l = vm_geo.ptLine;
    // The fractions are turned back into the camera's whole-number coordinates, and the order of
    // the points must match the one Pairs reads. The on/off and swap ticks go out only here, in
    // the third request.
    const QString paths[3] = {
        QString::asprintf("config.cgi?action=update&PeopleCounting%d.ExitSensingZone=%d,%d,%d,%d,%d,%d,%d,%d", c,
                          s_F_n_CamX(z[0].x()), s_F_n_CamY(z[0].y()), s_F_n_CamX(z[1].x()), s_F_n_CamY(z[1].y()),
                          s_F_n_CamX(z[2].x()), s_F_n_CamY(z[2].y()), s_F_n_CamX(z[3].x()), s_F_n_CamY(z[3].y())),
        QString::asprintf("config.cgi?action=update&PeopleCounting%d.DirectionDetectLine=%d,%d,%d,%d,%d,%d", c,
                          s_F_n_CamX(l[0].x()), s_F_n_CamY(l[0].y()), s_F_n_CamX(l[1].x()), s_F_n_CamY(l[1].y()),
                          s_F_n_CamX(l[2].x()), s_F_n_CamY(l[2].y())),
        QString::asprintf("config.cgi?action=update&PeopleCounting%d.Enable=%s&PeopleCounting%d.IsCounterSwapped=%s", c,
                          vm_pOn->isChecked() ? "yes" : "no", c, vm_pSwap->isChecked() ? "yes" : "no")};
    const char *const failed[3] = {"Update ExitSensingZone Failed", "Update DirectionDetectLine Failed",
                                   "Update Swap Failed"};
    // The requests go out in order and the first failure ends the loop, so updates already
    // accepted stay in force on the camera. The index also picks the matching text from failed.
    for (int i = 0; i < 3; ++i)
    {
        std::string a;
        if (m_F_n_Get(paths[i], a) < 1)
        {
            m_F_n_ShowMessage(QStringLiteral("Connect Failed"));
            return;
        }
        // Getting an answer is not enough; only one containing "OK" counts as accepted.
        if (a.find("OK") == std::string::npos)
        {
            m_F_n_ShowMessage(QString::fromLatin1(failed[i]));
            return;
        }
    }
    m_F_n_ShowMessage(m_F_s_Text("SuccessUpdate", "Successful update"));
}

void CAISetup_PeopleCount_ROI::m_S_OnUpdateWeek()
{
    QString days;
    // The reverse of the loop in m_S_LoadCameraSetting: with only Monday and Sunday ticked the
    // text is "1000001". The request names no counter, unlike those for the zone and line.
    for (int i = 0; i < 7; ++i)
        days += vm_pWeek[(i + 1) % 7]->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    std::string a;
    if (m_F_n_Get(QStringLiteral("config.cgi?action=update&PeopleCounting.Schedule.Weekdays=") + days, a) < 1)
    {
        m_F_n_ShowMessage(QStringLiteral("Connect Failed"));
        return;
    }
    if (a.find("OK") == std::string::npos)
    {
        m_F_n_ShowMessage(QStringLiteral("Update Weekdays Failed"));
        return;
    }
    m_F_n_ShowMessage(m_F_s_Text("SuccessUpdate", "Successful update"));
}

// Bright colours stand for counting switched on, dimmed ones for off. They are only stored here,
// so the caller has to redraw.
void CAISetup_PeopleCount_ROI::m_S_SetColours(bool vl_bBright)
{
    vm_clrZone = vl_bBright ? QColor(255, 255, 0) : QColor(180, 180, 0);
    vm_clrLine = vl_bBright ? QColor(255, 0, 0) : QColor(180, 0, 0);
    vm_clrMark = vl_bBright ? QColor(0, 0, 255) : QColor(0, 0, 180);
}

// Previews the new state in the overlay's colours; the camera is not told until the update button
// is pressed.
void CAISetup_PeopleCount_ROI::m_S_OnCountingOnOff()
{
    m_S_SetColours(vm_pOn->isChecked());
    m_S_RedrawOverlay();
}

// The drawing reads the tick itself, so a redraw is enough to move the In and Out marks.
void CAISetup_PeopleCount_ROI::m_S_OnSwapInOut() { m_S_RedrawOverlay(); }

void CAISetup_PeopleCount_ROI::m_S_RedrawOverlay()
{
    // There is no overlay until a camera has been chosen for the first time.
    if (vm_pOverlay)
        vm_pOverlay->m_S_Redraw();
}

int CAISetup_PeopleCount_ROI::m_F_n_ShowMessage(const QString &vl_sText)
{
    // The overlay is taken away while the message is up and comes back only if it was visible
    // before. The message box runs its own event loop, so the pointer is tested again and the
    // overlay realigned in case the display has moved meanwhile.
    const bool shown = vm_pOverlay && vm_pOverlay->isVisible();
    if (shown)
        vm_pOverlay->hide();
    if (vs_fnMessage)
        vs_fnMessage(this, vl_sText);
    if (shown && vm_pOverlay)
    {
        vm_pOverlay->m_S_FollowDisplay();
        vm_pOverlay->show();
        vm_pOverlay->m_S_Redraw();
    }
    return QMessageBox::Ok;
}

int CAISetup_PeopleCount_ROI::m_F_n_HitTest(QPoint vl_pt) const
{
    if (!vm_pDisplay)
        return -1;
    // The point is in the display's pixels, and the stored fractions are scaled to the same size
    // for the comparison. Without a display the result is -1.
    return PeopleCountRoi::s_F_n_HitTest(vm_geo, vm_pDisplay->width(), vm_pDisplay->height(), vl_pt);
}

void CAISetup_PeopleCount_ROI::m_S_DragTo(QPoint vl_pt)
{
    if (!vm_pDisplay)
        return;
    // vm_nDragIndex selects what is moved, so it has to be set before the first call of a drag.
    // Only the fractions in vm_geo change.
    PeopleCountRoi::s_S_DragTo(vm_geo, vm_nDragIndex, vm_pDisplay->width(), vm_pDisplay->height(), vl_pt);
    m_S_RedrawOverlay();
}

void CAISetup_PeopleCount_ROI::m_S_DrawROI(QPainter *pl_pDC)
{
    if (!vm_pDisplay || !pl_pDC)
        return;
    using namespace PeopleCountRoi;
    // Pixels are worked out afresh at each drawing, so a resized display needs no change to the
    // stored geometry.
    const int w = vm_pDisplay->width(), h = vm_pDisplay->height();
    QPainter &dc = *pl_pDC;
    dc.save();
    dc.setBackgroundMode(Qt::TransparentMode);
    QPoint z[4], l[3];
    for (int i = 0; i < 4; ++i)
        z[i] = s_F_pt_Pixel(vm_geo.ptZone[i], w, h);
    for (int i = 0; i < 3; ++i)
        l[i] = s_F_pt_Pixel(vm_geo.ptLine[i], w, h);
    dc.setBrush(Qt::NoBrush);
    dc.setPen(QPen(vm_clrZone, 2));
    // drawPolygon closes the zone back to its first corner, while the line below stays open with
    // two segments.
    dc.drawPolygon(z, 4);
    for (const QPoint &p : z)
        dc.fillRect(QRect(p.x() - 4, p.y() - 4, 8, 8), QColor(165, 42, 42));
    dc.setPen(QPen(vm_clrLine, 2));
    dc.drawPolyline(l, 3);
    for (const QPoint &p : l)
        dc.fillRect(QRect(p.x() - 4, p.y() - 4, 8, 8), Qt::black);
    QFont small(QStringLiteral("Arial"));
    small.setPointSize(8);
    dc.setFont(small);
    dc.setPen(Qt::white);
    // drawText at a point places the baseline there. Adding the ascent makes the top of the
    // counter number lie 20 pixels above the line's first point.
    dc.drawText(QPoint(l[0].x() - 8, l[0].y() - 20 + QFontMetrics(small).ascent()), QString::number(vm_nCounter));
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(28);
    big.setBold(true);
    big.setStyleStrategy(QFont::NoAntialias);
    dc.setFont(big);
    // The tick box is missing until the page is built, which counts as not swapped.
    const bool swap = vm_pSwap && vm_pSwap->isChecked();
    const QPoint in = s_F_pt_InMark(vm_geo, w, h, swap), out = s_F_pt_OutMark(vm_geo, w, h, swap);
    dc.setPen(QPen(vm_clrMark, 3));
    dc.drawEllipse(in, 32, 32);
    dc.drawEllipse(out, 32, 32);
    // The text box is 64 pixels square, the same as the circle of radius 32, so the word is
    // centred in it.
    dc.drawText(QRect(in.x() - 32, in.y() - 32, 64, 64), Qt::AlignCenter, QStringLiteral("In"));
    dc.drawText(QRect(out.x() - 32, out.y() - 32, 64, 64), Qt::AlignCenter, QStringLiteral("Out"));
    dc.restore();
}
