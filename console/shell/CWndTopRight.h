#pragma once

#include <QWidget>

class CEnvObj;
class CMainWnd;
class CWndStatusBar;

// The right bar of the top strip; it holds the status bar 3 pixels below its top edge and
// 7 pixels shorter than itself, and hands the mouse on to the main window.
class CWndTopRight : public QWidget
{
public:
    CWndTopRight(CMainWnd *pl_pOwner, CEnvObj *pl_pEnv);
    ~CWndTopRight() override;

    void m_S_ReloadLanguage();
    // The status bar's first panel and its 900 ms timer.
    void m_S_StartStatus();
    CWndStatusBar *m_F_p_StatusBar() const { return vm_pStatusBar; }
    CMainWnd *m_F_p_Owner() const { return vm_pOwner; }

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    CMainWnd *vm_pOwner = nullptr;
    CWndStatusBar *vm_pStatusBar = nullptr;
    bool vm_bPressed = false;
};
