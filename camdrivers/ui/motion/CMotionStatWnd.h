#pragma once

#include "gui/core/QxColor.h"

#include <QTimer>
#include <QWidget>

class CMotionWndObj;

// The level box of one camera window: a translucent child of the video area, red while
// the camera reports motion in the window, else green; it takes no mouse input. The flag
// itself is kept by the video area, written by the editor's level worker.
class CMotionStatWnd : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nDrawMs = 250;
    static constexpr int vs_nAlpha = 80; // of 255
    static constexpr COLORREF vs_rgbMotion = RGB(255, 0, 0);
    static constexpr COLORREF vs_rgbQuiet = RGB(0, 255, 0);

    CMotionStatWnd(CMotionWndObj *pl_pArea, int vl_nNumber);
    ~CMotionStatWnd() override;

    int m_F_n_Number() const { return vm_nNumber; }
    // The flag of the last redraw (0 or 1).
    int m_F_n_Shown() const { return vm_nShown; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    CMotionWndObj *vm_pArea = nullptr;
    int vm_nNumber = 0;
    int vm_nShown = 0;
    QTimer vm_timerDraw;
};
