#pragma once

#include "emap/EMapGeometry.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

class CWndAlarm;
class CWndMapContainer;
class QTreeWidgetItem;

namespace nsWndPosition
{
    // The position record of one e-map element.
    struct stDef_Position
    {
        QString sPath;                  // the element's path in emap.xml
        int nType = -1;                 // 0 top map, 1 place, 2 camera; -1 not yet made
        QTreeWidgetItem *pItem = nullptr; // the element's tree item; null while in no tree
        double fX = 0;                  // icon centre, fraction of the map window's width
        double fY = 0;                  // icon centre, fraction of its height
        int nRotate = 0;                // degrees clockwise from up (cameras)
        double fLat = 2000;             // online position; 2000 or more: not placed
        double fLng = 2000;
        int nMarker = 0;                // the online map page's marker id; 0: not on the page
    };
}

// The icon of one e-map element on its parent map's picture: a place as a 25 x 30 picture
// by layer, a camera as the 32 x 25 picture turned by its rotation. Presses and double
// clicks go to the dialog through the map window's messages (1129 select, 1130 open the
// map, 1131 preview the camera). In edit mode icons are dragged with the left button and
// camera icons turned with the right one; outside it the icon carries an alarm marker.
class CWndPosition : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nFirstID = 1149;
    static constexpr unsigned vs_nMsgSelect = 1129;
    static constexpr unsigned vs_nMsgOpenMap = 1130;
    static constexpr unsigned vs_nMsgPreview = 1131;

    CWndPosition();
    ~CWndPosition() override;

    // Made hidden as a child of the map window with control id index + 1149.
    void m_S_Create(QWidget *pl_pMap, int vl_nIndex, nsWndPosition::stDef_Position vl_stPos, int vl_nLayer,
                    bool vl_bEdit);
    nsWndPosition::stDef_Position *m_F_p_GetData() { return &vm_stPos; }
    void m_S_SetFource(bool vl_bFocus);
    bool m_F_b_GetFocus() const { return vm_bFocus; }
    void m_S_ShowWindow(int vl_nCmd);
    void m_S_SetAlarm(bool vl_bAlarm);
    bool m_F_b_GetAlarm() const;
    void m_S_GetAlarmIconRect(QRect &vl_rc) const;
    static void m_S_ComputeRotateSize(int vl_nAngle, nsWndPosition::stDef_RotateSize &vl_stSize);
    // Places the icon again from its fractions against the map window's size.
    void m_S_PlaceOnMap();
    int m_F_n_GetID() const { return vm_nID; }
    bool m_F_b_EditMode() const { return vm_bEdit; }
    CWndAlarm *m_F_p_Alarm() const { return vm_pAlarm; }
    // Normal and focus picture numbers in use.
    int m_F_n_NormalRes() const { return vm_nResNormal; }
    int m_F_n_FocusRes() const { return vm_nResFocus; }
    // The picture as painted (turned for a camera), white where nothing is drawn.
    QImage m_F_img_Picture() const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    bool event(QEvent *pl_pEvent) override;

private:
    void m_S_Send(unsigned vl_nMsg);
    void m_S_Drag(QPoint vl_pt);
    void m_S_Turn(QPoint vl_pt);
    CWndMapContainer *m_F_p_Map() const;

    nsWndPosition::stDef_Position vm_stPos;
    QImage vm_imgNormal, vm_imgFocus;
    int vm_nResNormal = 0, vm_nResFocus = 0;
    bool vm_bFocus = false;
    int vm_nTurnX = 0, vm_nTurnY = 0;
    bool vm_bEdit = false;
    CWndAlarm *vm_pAlarm = nullptr;
    QPoint vm_ptPress;
    bool vm_bTurned = false; // the right button turned the icon since its press
    int vm_nID = 0;
};
