#pragma once

// The zone and line drawn over the counting page's picture: a transparent child stacked on
// top of the display window and always covering it exactly, so the video shows through
// everywhere except on the drawing.

#include <QWidget>

class CAISetup_PeopleCount_ROI;
class CROIDisplayWnd;

class CROIOverlayWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CROIOverlayWnd(CROIDisplayWnd *pl_pDisplay);
    ~CROIOverlayWnd() override;

    void m_S_SetPage(CAISetup_PeopleCount_ROI *pl_pPage) { vm_pPage = pl_pPage; }
    // Covers the display window, on top of its siblings.
    void m_S_FollowDisplay();
    // Follows the display and paints the drawing again (nothing on an empty display).
    void m_S_Redraw();

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    CROIDisplayWnd *vm_pDisplay = nullptr;
    CAISetup_PeopleCount_ROI *vm_pPage = nullptr;
};
