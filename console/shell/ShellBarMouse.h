#pragma once

class CMainWnd;
class QMouseEvent;
class QWidget;

// The top bars hand the left button and mouse moves on to the main window, so that the
// window is dragged by its top strip: a press marks the bar pressed, a move while pressed
// sets the main window's drag mode 1, and each event reaches the main window in its own
// client coordinates.
namespace ShellBarMouse
{
    void s_S_Press(QWidget *pl_pBar, CMainWnd *pl_pMain, QMouseEvent *pl_pEvent, bool &vl_bPressed);
    void s_S_Move(QWidget *pl_pBar, CMainWnd *pl_pMain, QMouseEvent *pl_pEvent, bool vl_bPressed);
    void s_S_Release(QWidget *pl_pBar, CMainWnd *pl_pMain, QMouseEvent *pl_pEvent, bool &vl_bPressed);
}
