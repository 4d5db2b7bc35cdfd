/*
 * Shows one place or camera as an icon on the map and lets the user select, open, drag or turn it.
 * The position is kept as a fraction of the map's size, from which m_S_PlaceOnMap derives the
 * window's pixels; dragging and turning write the fractions back. Type 2 is the camera, which can
 * be turned and is drawn through a rotation. User actions go to the parent map window as messages,
 * and are dropped when the parent is not a CWndMapContainer. In edit mode the icon can be moved
 * but gets no alarm marker.
 */
#include "emap/CWndPosition.h"

#include "emap/CWndAlarm.h"
#include "emap/CWndMapContainer.h"
#include "emap/EMapBitmaps.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

CWndPosition::CWndPosition() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("CWndPosition"));
}

CWndPosition::~CWndPosition() = default; // the marker is a child and goes with the icon

void CWndPosition::m_S_ComputeRotateSize(int vl_nAngle, nsWndPosition::stDef_RotateSize &vl_stSize)
{
    vl_stSize = EMapGeometry::s_F_st_RotateSize(vl_nAngle);
}

void CWndPosition::m_S_Create(QWidget *pl_pMap, int vl_nIndex, nsWndPosition::stDef_Position vl_stPos, int vl_nLayer,
                              bool vl_bEdit)
{
    hide();
    setParent(pl_pMap);
    vm_nID = vl_nIndex + vs_nFirstID;
    setProperty("ctrlId", vm_nID);
    setGeometry(0, 0, EMapGeometry::vs_nPlaceW, EMapGeometry::vs_nPlaceH);
    vm_stPos = vl_stPos;
    vm_bEdit = vl_bEdit;
    if (vm_stPos.nType == 2)
    {
        vm_nResNormal = EMapBitmaps::vs_nCamera;
        vm_nResFocus = EMapBitmaps::vs_nCameraFocus;
    }
    else
    {
        // Layers 0 and 1 share the first picture, layer 2 has the second, and deeper layers take
        // the third.
        vm_nResNormal = vl_nLayer < 2 ? EMapBitmaps::vs_nPlace1
                        : vl_nLayer == 2 ? EMapBitmaps::vs_nPlace2
                                         : EMapBitmaps::vs_nPlace3;
        // These types use one picture for both states, so focus doesn't change their look.
        vm_nResFocus = vm_nResNormal;
    }
    vm_imgNormal = EMapBitmaps::s_F_img_Get(vm_nResNormal);
    vm_imgFocus = EMapBitmaps::s_F_img_Get(vm_nResFocus);
    // Must come before the marker is made, since the marker takes its corner from the icon's final
    // size.
    m_S_PlaceOnMap();
    if (!vm_bEdit && !vm_pAlarm)
    {
        vm_pAlarm = new CWndAlarm;
        vm_pAlarm->m_S_Create(this, vm_stPos.pItem);
    }
    // Hovering asks the dialog for a tooltip.
    setMouseTracking(false);
}

void CWndPosition::m_S_PlaceOnMap()
{
    QSize sz(EMapGeometry::vs_nPlaceW, EMapGeometry::vs_nPlaceH);
    if (vm_stPos.nType == 2)
    {
        const nsWndPosition::stDef_RotateSize r = EMapGeometry::s_F_st_RotateSize(vm_stPos.nRotate);
        // A turned camera needs the box that encloses it, so the window's size depends on the
        // angle.
        sz = QSize(r.nWidth, r.nHeight);
    }
    QWidget *pMap = parentWidget();
    const QSize szMap = pMap ? pMap->size() : QSize();
    const QPoint pt = EMapGeometry::s_F_pt_PlaceIcon(szMap, vm_stPos.fX, vm_stPos.fY, sz);
    if (pMap)
        pMap->update(QRect(pt, sz));
    setGeometry(QRect(pt, sz));
    // The icon's size may have changed, so the marker is moved back to the bottom-right corner.
    if (vm_pAlarm)
        vm_pAlarm->move(sz.width() - CWndAlarm::vs_nSize, sz.height() - CWndAlarm::vs_nSize);
}

void CWndPosition::m_S_SetFource(bool vl_bFocus)
{
    vm_bFocus = vl_bFocus;
    update();
}

void CWndPosition::m_S_ShowWindow(int vl_nCmd)
{
    if (vm_pAlarm)
        vm_pAlarm->m_S_ShowWindow(vl_nCmd);
    setVisible(vl_nCmd != 0);
}

void CWndPosition::m_S_SetAlarm(bool vl_bAlarm)
{
    if (vm_pAlarm)
        vm_pAlarm->m_S_SetAlarm(vl_bAlarm);
}

bool CWndPosition::m_F_b_GetAlarm() const
{
    return vm_pAlarm && vm_pAlarm->m_F_b_GetAlarm();
}

void CWndPosition::m_S_GetAlarmIconRect(QRect &vl_rc) const
{
    // Given in screen coordinates; without a marker the rectangle is null.
    vl_rc = vm_pAlarm ? QRect(vm_pAlarm->mapToGlobal(QPoint(0, 0)), vm_pAlarm->size()) : QRect();
}

QImage CWndPosition::m_F_img_Picture() const
{
    const QImage &src = vm_bFocus ? vm_imgFocus : vm_imgNormal;
    if (vm_stPos.nType != 2)
        return src;
    // Each pixel of the turned box takes the picture's pixel that turns onto it.
    const nsWndPosition::stDef_RotateSize r = EMapGeometry::s_F_st_RotateSize(vm_stPos.nRotate);
    // An image of zero width or height would be null, so each side is at least 1.
    QImage out(std::max(r.nWidth, 1), std::max(r.nHeight, 1), QImage::Format_RGB32);
    out.fill(Qt::white);
    if (src.isNull())
        return out;
    for (int y = 0; y < r.nHeight; ++y)
    {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < r.nWidth; ++x)
        {
            // The box's minimum shifts the pixel to coordinates around the rotation's origin, and
            // 0.5 takes the pixel's centre.
            const double fx = x + r.fMinX + 0.5, fy = y + r.fMinY + 0.5;
            // This is the inverse rotation, going from the box back to the picture. With fCos 0
            // and fSin 1, the point (-3.5, 10.5) gives sx 10.5 and sy 3.5, so pixel (10, 3) is
            // read if it lies inside the picture. Going backwards leaves no gaps in the result;
            // points outside the picture stay white.
            const double sx = fx * r.fCos + fy * r.fSin, sy = fy * r.fCos - fx * r.fSin;
            if (sx >= 0 && sx < EMapGeometry::vs_nCamW && sy >= 0 && sy < EMapGeometry::vs_nCamH)
                row[x] = src.pixel(int(sx), int(sy));
        }
    }
    return out;
}

void CWndPosition::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    EMapBitmaps::s_S_DrawTransparent(dc, 0, 0, m_F_img_Picture());
}

CWndMapContainer *CWndPosition::m_F_p_Map() const
{
    return qobject_cast<CWndMapContainer *>(parentWidget());
}

void CWndPosition::m_S_Send(unsigned vl_nMsg)
{
    if (CWndMapContainer *pMap = m_F_p_Map())
        pMap->m_S_SendMessage(vl_nMsg, vm_stPos.pItem, this);
}

void CWndPosition::mousePressEvent(QMouseEvent *pl_pEvent)
{
    const QPoint pt = pl_pEvent->position().toPoint();
    vm_ptPress = pt;
    // Cleared at the press, so that a release without a turn in between still counts as a right
    // click.
    if (pl_pEvent->button() == Qt::RightButton)
        vm_bTurned = false;
    if (pl_pEvent->button() == Qt::LeftButton || pl_pEvent->button() == Qt::RightButton)
    {
        if (vm_stPos.pItem)
        {
            m_S_Send(vs_nMsgSelect);
            // Set after the message, so a receiver that clears the focus of the icons while
            // handling it doesn't undo this one.
            vm_bFocus = true;
            update();
            if (pl_pEvent->button() == Qt::RightButton && vm_stPos.nType == 2)
                setCursor(Qt::CrossCursor);
        }
        if (pl_pEvent->button() == Qt::RightButton && vm_bEdit)
        {
            // The turning centre is fixed in map coordinates at the press. The box changes size
            // during the turn, and taking the centre from it again at each step would let rounding
            // shift the icon.
            vm_nTurnX = x() + int(width() * 0.5);
            vm_nTurnY = y() + int(height() * 0.5);
        }
    }
    QWidget::mousePressEvent(pl_pEvent);
}

void CWndPosition::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    // A widget's cursor stays until changed: the press's turning cursor ends with the button.
    if (pl_pEvent->button() == Qt::RightButton && vm_stPos.nType == 2)
        unsetCursor();
    // The end of a turn is not a right click: the map's menu stays shut.
    if (pl_pEvent->button() == Qt::RightButton && vm_bTurned)
    {
        vm_bTurned = false;
        pl_pEvent->accept();
        return;
    }
    QWidget::mouseReleaseEvent(pl_pEvent);
}

void CWndPosition::mouseDoubleClickEvent(QMouseEvent *pl_pEvent)
{
    // In edit mode a double click does nothing, as the left button serves for dragging there.
    if (pl_pEvent->button() == Qt::LeftButton && !vm_bEdit)
    {
        if (vm_stPos.nType == 0 || vm_stPos.nType == 1)
        {
            m_S_Send(vs_nMsgOpenMap);
            vm_bFocus = false;
            update();
        }
        else if (vm_stPos.nType == 2 && vm_stPos.pItem)
            m_S_Send(vs_nMsgPreview);
    }
    // Not the base handler: it would take the double click as one more press.
    pl_pEvent->accept();
}

void CWndPosition::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    const QPoint pt = pl_pEvent->position().toPoint();
    // buttons() is compared as a whole, so holding both buttons neither drags nor turns.
    if (vm_bEdit && pl_pEvent->buttons() == Qt::LeftButton)
        m_S_Drag(pt);
    else if (vm_bEdit && pl_pEvent->buttons() == Qt::RightButton && vm_stPos.nType == 2)
        m_S_Turn(pt);
    QWidget::mouseMoveEvent(pl_pEvent);
}

void CWndPosition::m_S_Drag(QPoint vl_pt)
{
    // A move event at the press point is no drag; without this test, a click could make the icon's
    // centre jump to the pointer.
    if (vl_pt == vm_ptPress)
        return;
    QWidget *pMap = parentWidget();
    if (!pMap)
        return;
    update();
    const QPoint p = mapTo(pMap, vl_pt);
    const QSize szMap = pMap->size();
    // Outside the permitted area the icon stays at its last valid place. The size tests keep the
    // divisions below from dividing by zero.
    if (!EMapGeometry::s_F_b_DragInside(p, szMap, size()) || szMap.width() <= 0 || szMap.height() <= 0)
        return;
    // The pointer's place becomes the icon's centre as a fraction: 200 on a map 800 wide gives
    // 0.25, which still holds after the map is resized.
    vm_stPos.fX = double(p.x()) / szMap.width();
    vm_stPos.fY = double(p.y()) / szMap.height();
    // Half the size is taken off to get the top-left corner: for a centre at 200 and a width of 33
    // the left edge is 200 - 16 = 184.
    move(p.x() - int(width() * 0.5), p.y() - int(height() * 0.5));
}

void CWndPosition::m_S_Turn(QPoint vl_pt)
{
    QWidget *pMap = parentWidget();
    if (vl_pt != vm_ptPress && pMap)
    {
        // Tells mouseReleaseEvent to keep this release from reaching the map and opening its menu.
        vm_bTurned = true;
        // The pointer's offset from the middle of the icon gives the direction to turn towards;
        // the current angle goes in as well, and the result replaces it.
        const int dx = vl_pt.x() - int(width() * 0.5), dy = vl_pt.y() - int(height() * 0.5);
        vm_stPos.nRotate = EMapGeometry::s_F_n_TurnStep(vm_stPos.nRotate, EMapGeometry::s_F_f_TurnAngle(dx, dy));
        const nsWndPosition::stDef_RotateSize r = EMapGeometry::s_F_st_RotateSize(vm_stPos.nRotate);
        // The new box is centred on the fixed turning point: with the centre at 116 and a width of
        // 40 it starts at 96.
        const QRect rc(vm_nTurnX - int(r.nWidth * 0.5), vm_nTurnY - int(r.nHeight * 0.5), r.nWidth, r.nHeight);
        const QSize szMap = pMap->size();
        if (szMap.width() > 0 && szMap.height() > 0)
        {
            vm_stPos.fX = double(vm_nTurnX) / szMap.width();
            vm_stPos.fY = double(vm_nTurnY) / szMap.height();
        }
        // Repaints the map around the turning point, because the new box may leave parts of the
        // old one uncovered.
        pMap->update(QRect(QPoint(vm_nTurnX - 32, vm_nTurnY - 25), QPoint(vm_nTurnX + 32, vm_nTurnY + 25)));
        setGeometry(rc);
        if (vm_pAlarm)
            vm_pAlarm->move(rc.width() - CWndAlarm::vs_nSize, rc.height() - CWndAlarm::vs_nSize);
        update();
    }
    setCursor(Qt::CrossCursor);
}

bool CWndPosition::event(QEvent *pl_pEvent)
{
    if (pl_pEvent->type() == QEvent::ToolTip)
    {
        auto *pHelp = static_cast<QHelpEvent *>(pl_pEvent);
        CWndMapContainer *pMap = m_F_p_Map();
        const QString s = pMap ? pMap->m_F_s_ToolTip(this) : QString();
        // An empty text also takes down a tooltip that is still showing.
        if (s.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(pHelp->globalPos(), s, this);
        // Reported as handled, so the default tooltip handling of QWidget doesn't run.
        return true;
    }
    return QWidget::event(pl_pEvent);
}
