#pragma once

#include "base/CRect.h"
#include "gui/core/TileScrollMath.h"
#include "platform/WinTypes.h"

#include <QWidget>

#include <vector>

class CPicShow;
class QScrollBar;
struct CSnapshotObj;

// The scrolling two-column view of picture tiles in the all-pictures dialog; one step is
// one row of tiles.
class CPicView : public QWidget
{
    Q_OBJECT
public:
    explicit CPicView(QWidget *pl_pParent = nullptr);
    ~CPicView() override;

    // The view at the rectangle of its parent with one tile per object (objects not owned).
    virtual bool m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, UINT vl_nID,
                              const std::vector<CSnapshotObj *> &vl_arrObj);

    const std::vector<CPicShow *> &m_F_GetTiles() const { return vm_arrTile; }
    const TileScrollMath::stDef_Layout &m_F_GetLayout() const { return vm_layout; }
    int m_F_n_GetPos() const { return vm_nPos; }
    QScrollBar *m_F_p_ScrollBar() const { return vm_pBar; }
    bool m_F_b_Tracking() const { return vm_byTracking != 0; }

    // Moves towards the wanted position (clamped); the content and the tiles follow.
    void m_S_ScrollTo(int vl_nWanted);

protected:
    void wheelEvent(QWheelEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    TileScrollMath::stDef_Layout vm_layout;
    int vm_nPos = 0;
    BYTE vm_byTracking = 0;
    std::vector<CSnapshotObj *> vm_arrObj;
    std::vector<CPicShow *> vm_arrTile; // children of the client area
    QWidget *vm_pClient = nullptr;      // the area that scrolls, beside the bar
    QScrollBar *vm_pBar = nullptr;
};
