/*
 * Draws the status panel into a picture and copies that picture to the screen on each paint. The
 * constructor takes the system block's data pointer once, and each draw reads the current values
 * through it, so a change in the block shows at the next tick. Starting draws at once and arms a
 * single-shot timer, whose handler draws again and rearms it. Reloading the language only replaces
 * the label texts, which appear with the next draw. Mouse events are handed to the main window
 * through the owner.
 */
#include "console/shell/CWndStatusBar.h"

#include "console/shell/CMainWnd.h"
#include "console/shell/CWndTopRight.h"
#include "console/shell/ShellBarMouse.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_SystemInfo.h"

#include <QMouseEvent>
#include <QPainter>

#include <ctime>

namespace WndStatusBarImpl
{
    const QColor vs_clrYellow(255, 255, 0);
    const QColor vs_clrWhite(255, 255, 255);
    const QColor vs_clrGreen(0, 255, 0);
    const QColor vs_clrRed(255, 0, 0);

    // The first column is the language key. The second is both the default caption and the English
    // name that the formatted weekday is compared with, so changing it breaks the match. Index 0
    // is Sunday.
    constexpr const char *vs_arrWeekKey[7][2] = {
        {"Week0", "Sunday"},   {"Week1", "Monday"}, {"Week2", "Tuesday"},  {"Week3", "Wednesday"},
        {"Week4", "Thursday"}, {"Week5", "Friday"}, {"Week6", "Saturday"},
    };

    // Windows rectangles (right and bottom exclusive).
    QRect Rc(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

    void Text(QPainter &dc, const QRect &rc, const QColor &clr, const QString &s)
    {
        // Clears nothing itself: the caller must fill the background first, or the new text lies
        // over the old one.
        dc.setPen(clr);
        dc.drawText(rc, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
    }

    // strftime in the run-time library's locale, as the weekday rule compares it.
    QString Format(const QDateTime &tm, const char *fmt)
    {
        const QDate d = tm.date();
        const QTime t = tm.time();
        std::tm st{};
        // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
        st.tm_year = d.year() - 1900;
        st.tm_mon = d.month() - 1;
        st.tm_mday = d.day();
        st.tm_hour = t.hour();
        st.tm_min = t.minute();
        st.tm_sec = t.second();
        // Qt counts Monday as 1 to Sunday as 7, std::tm Sunday as 0: 7 % 7 gives 0, and Monday to
        // Saturday keep their numbers.
        st.tm_wday = d.dayOfWeek() % 7;
        char buf[64];
        // A text that does not fit gives 0 and leaves the buffer undefined; passing n on as the
        // length then yields an empty string.
        const size_t n = std::strftime(buf, sizeof buf, fmt, &st);
        return QString::fromLocal8Bit(buf, qsizetype(n));
    }
}

using namespace WndStatusBarImpl;

CWndStatusBar::CWndStatusBar(CWndTopRight *pl_pOwner, CEnvObj *pl_pEnv)
    : QWidget(pl_pOwner), vm_pOwner(pl_pOwner), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("WndStatusBar"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    // Asked for only here. Without a block the pointer stays null for the widget's life, and the
    // draw code then shows its values for a missing block.
    if (CShmSystem *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr)
        vm_pSystem = shm->m_F_p_GetData();
    // English texts to begin with, so that a draw before the first language load has labels.
    vm_sFreeLabel = QStringLiteral("Free Space");
    vm_sScheduleLabel = QStringLiteral("Schedule Monitoring");
    vm_sAlarmLabel = QStringLiteral("Alarm Monitoring");
    vm_sErrorLabel = QStringLiteral("Detect HDD error");
    for (int i = 0; i < 7; ++i)
        vm_arrWeek[i] = QString::fromLatin1(vs_arrWeekKey[i][1]);
    // Single shot, so the 900 ms count from the end of one draw and a slow draw cannot make ticks
    // pile up.
    vm_tmStatus.setSingleShot(true);
    connect(&vm_tmStatus, &QTimer::timeout, this, [this] { m_S_OnTimer(); });
}

void CWndStatusBar::m_S_ReloadLanguage()
{
    if (!vm_pEnv)
        return;
    auto load = [this](const char *key, const char *def) {
        QString s;
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(key), s, QString::fromLatin1(def));
        return s;
    };
    vm_sFreeLabel = load("FreeSpace_GB", "Free Space");
    vm_sScheduleLabel = load("ScheduleMonitoring", "Schedule Monitoring");
    vm_sAlarmLabel = load("AlarmMonitoring", "Alarm Monitoring");
    vm_sErrorLabel = load("Detect_HDD_error", "Detect HDD error");
    for (int i = 0; i < 7; ++i)
        vm_arrWeek[i] = load(vs_arrWeekKey[i][0], vs_arrWeekKey[i][1]);
}

void CWndStatusBar::m_S_Start()
{
    // Drawn before the timer starts, or the panel would stay empty for the first 900 ms.
    m_S_DrawStatus();
    vm_tmStatus.start(vs_nPeriodMs);
}

void CWndStatusBar::m_S_OnTimer()
{
    vm_tmStatus.stop();
    m_S_DrawStatus();
    vm_tmStatus.start(vs_nPeriodMs);
}

bool CWndStatusBar::s_F_b_DiskError(const stDef_SystemInfo *pl_pSys)
{
    if (!pl_pSys)
        return false;
    // An entry with an empty path is an unused slot and is skipped, whatever its flag says. Only
    // the exact value 1 counts as lost, and the same holds for the recording flags below.
    for (const stDef_DiskInfo &d : pl_pSys->disk)
        if (d.szPath[0] != 0 && d.byLost == 1)
            return true;
    for (BYTE flag : pl_pSys->byRecError)
        if (flag == 1)
            return true;
    return false;
}

// Picks the first figure that is not zero: spare space in green, then free space in yellow. With
// both zero, a total of zero gives a red " N/A ", while any other total leaves the bare label in
// white. With no spare and 1536 MB free the suffix is " : 1.50 GB". The test uses the unrounded
// value, so 1 MB shows as 0.00 GB and not as zero.
CWndStatusBar::stDef_SpaceLine CWndStatusBar::s_F_st_SpaceLine(const stDef_SystemInfo *pl_pSys,
                                                               const QString &vl_sFreeLabel,
                                                               const QString &vl_sErrorLabel)
{
    const float spare = pl_pSys ? float(pl_pSys->qwSpareMB.Load()) / 1024.0f : 0.0f;
    const float freeGb = pl_pSys ? float(pl_pSys->qwFreeMB.Load()) / 1024.0f : 0.0f;
    const uint64_t total = pl_pSys ? pl_pSys->qwTotalMB.Load() : 0;
    QString suffix;
    QColor clr = vs_clrWhite;
    if (spare != 0.0f)
    {
        suffix = QString::asprintf(" : %.2f GB", double(spare));
        clr = vs_clrGreen;
    }
    else if (freeGb != 0.0f)
    {
        suffix = QString::asprintf(" : %.2f GB", double(freeGb));
        clr = vs_clrYellow;
    }
    else if (total == 0)
    {
        suffix = QStringLiteral(" N/A ");
        clr = vs_clrRed;
    }
    // The error replaces label and colour but keeps the figure: 2048 MB spare with a lost disk
    // gives the error label followed by " : 2.00 GB", in red.
    if (s_F_b_DiskError(pl_pSys))
        return {vl_sErrorLabel + suffix, vs_clrRed};
    return {vl_sFreeLabel + suffix, clr};
}

void CWndStatusBar::m_S_DrawStatus() { m_S_DrawStatus(QDateTime::currentDateTime()); }

void CWndStatusBar::m_S_DrawStatus(const QDateTime &vl_tmNow)
{
    // An empty size would make a null picture, on which no painter can work.
    if (width() <= 0 || height() <= 0)
        return;
    // Mostly the first draw, as the resize handler keeps an existing picture at the widget's size.
    if (vm_imgPanel.size() != size())
    {
        vm_imgPanel = QImage(size(), QImage::Format_RGB32);
        vm_imgPanel.fill(Qt::black);
    }
    QPainter dc(&vm_imgPanel);
    // A painter on a picture does not take over the widget's font by itself.
    dc.setFont(font());
    const stDef_SystemInfo *sys = vm_pSystem;
    // 1., 2. Monitoring.
    dc.fillRect(Rc(5, 5, 140, 21), Qt::black);
    if (sys && sys->byScheduleMonitor != 0)
        Text(dc, Rc(5, 5, 140, 21), vs_clrYellow, vm_sScheduleLabel);
    dc.fillRect(Rc(5, 21, 140, 40), Qt::black);
    if (sys && sys->byAlarmMonitor != 0)
        Text(dc, Rc(5, 21, 140, 42), vs_clrYellow, vm_sAlarmLabel);
    // 3. - 5. Date and time.
    const QString date = Format(vl_tmNow, "%Y / %m / %d");
    const QString time = Format(vl_tmNow, "%H : %M : %S");
    const QString weekday = Format(vl_tmNow, "%A");
    dc.fillRect(Rc(145, 5, 245, 25), Qt::black);
    Text(dc, Rc(145, 5, 290, 25), vs_clrWhite, date);
    dc.fillRect(Rc(145, 21, 245, 40), Qt::black);
    Text(dc, Rc(145, 21, 290, 40), vs_clrWhite, time);
    // 6. Weekday: the label of the matching English name; another locale's name shows nothing.
    dc.fillRect(Rc(250, 5, 350, 25), Qt::black);
    for (int i = 0; i < 7; ++i)
        if (weekday == QLatin1String(vs_arrWeekKey[i][1]))
            Text(dc, Rc(250, 5, 350, 25), vs_clrWhite, vm_arrWeek[i]);
    // 7., 8. Free space or disk error.
    dc.fillRect(Rc(250, 21, 450, 40), Qt::black);
    const stDef_SpaceLine line = s_F_st_SpaceLine(sys, vm_sFreeLabel, vm_sErrorLabel);
    Text(dc, Rc(250, 21, 450, 40), line.clr, line.sText);
    // 9. Bit rate.
    dc.fillRect(Rc(355, 5, 455, 21), Qt::black);
    Text(dc, Rc(355, 5, 455, 21), vs_clrGreen, QString::asprintf(" %d Kbps", sys ? int(sys->dwKbps.Load()) : 0));
    // Ends the work on the picture before the repaint is asked for; update() only queues it.
    dc.end();
    update();
}

void CWndStatusBar::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    // Before the first draw there is no picture, and only the black background and the edge show.
    if (!vm_imgPanel.isNull())
        dc.drawImage(0, 0, vm_imgPanel);
    // The raised edge: white along the top and left, black along the bottom and right.
    const QRect rc = rect();
    dc.setPen(Qt::white);
    dc.drawLine(rc.topLeft(), rc.topRight());
    dc.drawLine(rc.topLeft(), rc.bottomLeft());
    // Black comes second, so the bottom left and top right corners, which both colours touch, end
    // up black.
    dc.setPen(Qt::black);
    dc.drawLine(rc.bottomLeft(), rc.bottomRight());
    dc.drawLine(rc.topRight(), rc.bottomRight());
}

void CWndStatusBar::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    if (vm_imgPanel.isNull())
        return;
    // The next tick draws the whole panel; what is shown keeps its place meanwhile.
    QImage img(size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels; without the fill an enlarged panel would show them
    // beside the old picture.
    img.fill(Qt::black);
    // The temporary painter ends with this statement, before the picture is assigned below.
    QPainter(&img).drawImage(0, 0, vm_imgPanel);
    vm_imgPanel = img;
}

void CWndStatusBar::mousePressEvent(QMouseEvent *pl_pEvent)
{
    // A missing owner is passed on as a null main window. The same vm_bPressed goes to all three
    // mouse handlers.
    ShellBarMouse::s_S_Press(this, vm_pOwner ? vm_pOwner->m_F_p_Owner() : nullptr, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}

void CWndStatusBar::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Move(this, vm_pOwner ? vm_pOwner->m_F_p_Owner() : nullptr, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}

void CWndStatusBar::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Release(this, vm_pOwner ? vm_pOwner->m_F_p_Owner() : nullptr, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}
