/*
 * Draws a blinking marker over an icon window by swapping two pictures on a timer. The alarm flag
 * is kept apart from visibility: m_S_SetAlarm stores it even while the icon is hidden, and
 * m_S_ShowWindow uses it later to decide whether the marker appears.
 */
#include "emap/CWndAlarm.h"

#include "emap/EMapBitmaps.h"

#include <QPainter>

CWndAlarm::CWndAlarm() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("CWndAlarm"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    vm_tmBlink.setSingleShot(true);
    connect(&vm_tmBlink, &QTimer::timeout, this, [this] { m_S_OnTimer(); });
}

CWndAlarm::~CWndAlarm() = default;

void CWndAlarm::m_S_Create(QWidget *pl_pIcon, QTreeWidgetItem *pl_pItem)
{
    vm_imgOn = EMapBitmaps::s_F_img_Get(EMapBitmaps::vs_nAlarmOn);
    vm_imgOff = EMapBitmaps::s_F_img_Get(EMapBitmaps::vs_nAlarmOff);
    vm_pItem = pl_pItem;
    m_S_StopBlink();
    setParent(pl_pIcon);
    setProperty("ctrlId", vs_nID);
    const QRect rc = pl_pIcon ? pl_pIcon->rect() : QRect(0, 0, vs_nSize, vs_nSize);
    // QRect::right() is the last column inside the rectangle, hence the added 1: in an icon 32
    // wide it is 31, and 31 + 1 - 16 puts the marker at 16.
    setGeometry(rc.right() + 1 - vs_nSize, rc.bottom() + 1 - vs_nSize, vs_nSize, vs_nSize);
    hide();
}

void CWndAlarm::m_S_StartBlink()
{
    vm_tmBlink.start(vs_nBlinkMs);
}

void CWndAlarm::m_S_StopBlink()
{
    vm_tmBlink.stop();
}

void CWndAlarm::m_S_SetAlarm(bool vl_bAlarm)
{
    vm_bAlarm = vl_bAlarm;
    QWidget *pIcon = parentWidget();
    const bool bIconShown = pIcon && pIcon->isVisible();
    if (bIconShown && vl_bAlarm)
    {
        m_S_StartBlink();
        show();
    }
    else
    {
        m_S_StopBlink();
        hide();
    }
    // Repaint the marker's place on the map so a hidden marker leaves no trace.
    if (bIconShown)
    {
        if (QWidget *pMap = pIcon->parentWidget())
            pMap->update(QRect(mapTo(pMap, QPoint(0, 0)), size()));
        update();
    }
}

void CWndAlarm::m_S_ShowWindow(int vl_nCmd)
{
    // The icon's own visibility is not tested here, because CWndPosition calls this just before it
    // shows itself.
    if (vm_bAlarm && vl_nCmd != 0)
    {
        m_S_StartBlink();
        show();
    }
    else
    {
        m_S_StopBlink();
        hide();
    }
}

void CWndAlarm::m_S_OnTimer()
{
    vm_tmBlink.stop();
    vm_bPhaseOn = !vm_bPhaseOn;
    update();
    // The timer is single-shot, so without this restart the blinking would end after one turn.
    vm_tmBlink.start(vs_nBlinkMs);
}

void CWndAlarm::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    EMapBitmaps::s_S_DrawTransparent(dc, 0, 0, vm_bPhaseOn ? vm_imgOn : vm_imgOff);
}
