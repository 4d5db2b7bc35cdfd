#pragma once

#include "gui/render/CRender.h"
#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class CDrawSurface;
class CSequentialViewCtrl;

// The floating window of the sequential search: the picture under the mouse, enlarged. It
// can be dragged anywhere by its client area; a drag moves it only on moves at least 30 ms
// apart.
class CSequentialDetailView : public QWidget
{
    Q_OBJECT
public:
    CSequentialDetailView(CSequentialViewCtrl *pl_pCtrl, QWidget *pl_pOwner);
    ~CSequentialDetailView() override;

    void m_S_Redraw();
    // Moves the window so that it is centred on the owner's frame, kept inside the available
    // area of the owner's screen.
    void m_S_PlaceOver(const QWidget *pl_pOwner);
    // Where a frame of the size goes: centred on the owner, moved inside the available area.
    static QRect s_F_rc_Centred(const QRect &vl_rcOwner, const QSize &vl_size, const QRect &vl_rcAvail);
    // Milliseconds of the clock the drag's pacing reads; tests inject their own.
    void m_S_SetClock(std::function<uint64_t()> vl_fn) { vm_fnClock = std::move(vl_fn); }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void moveEvent(QMoveEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    void m_S_Shift(const QPoint &vl_ptGlobal);

    CRender vm_render;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    QPoint vm_ptLast; // screen coordinates of the drag's last cursor
    BYTE vm_byTracking = 0;
    uint64_t vm_nLastMove = 0;
    CSequentialViewCtrl *vm_pCtrl = nullptr;
    std::function<uint64_t()> vm_fnClock;
};
