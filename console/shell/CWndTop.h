#pragma once

#include <QWidget>

class CMainWnd;

// The narrow filler between the menu bar and the right bar; it hands the mouse on to the
// main window so the window is dragged by it.
class CWndTop : public QWidget
{
public:
    explicit CWndTop(CMainWnd *pl_pOwner);

protected:
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    CMainWnd *vm_pOwner = nullptr;
    bool vm_bPressed = false;
};
