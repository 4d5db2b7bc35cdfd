#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class CEnvObj;
class CTabCtrlOO_LIve;
class CXmlObj;

// The console's left-hand panel that holds the tool box. A press within 20 pixels of its
// right edge drags the edge (drag mode 2), elsewhere it drags inside the panel (mode 1); the
// main window gets every press, move and release in its own coordinates and resizes the panel.
class CWndMiddleLeft : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nEdgeBand = 20;
    static constexpr int vs_nTabStrip = 5;     // panel background right of the tab control
    static constexpr QRgb vs_clrBackground = 0xFF464646;

    // vl_fnSetDragMode sets the main window's panel-drag mode.
    CWndMiddleLeft(CEnvObj *pl_pEnv, QWidget *pl_pMainWnd, std::function<void(int)> vl_fnSetDragMode);
    ~CWndMiddleLeft() override;

    // Makes the panel "Wnd_MiddleLeft" in the main window and the tool box in it, then runs
    // the tool box's init.
    void m_S_Create(const QRect &vl_rc);
    void m_S_ShowToolBox();
    void m_S_HideToolBox();

    CTabCtrlOO_LIve *m_F_p_TabCtrl() const { return vm_pTabCtrl.get(); }
    bool m_F_b_ButtonDown() const { return vm_nButtonDown != 0; }
    bool m_F_b_EdgeDrag() const { return vm_nEdgeDrag != 0; }
    // True when the point (panel client coordinates) lies in the edge band.
    bool m_F_b_InEdgeBand(const QPoint &vl_pt) const;

protected:
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;

private:
    void m_S_Forward(QMouseEvent *pl_pEvent);
    void m_S_SetDragMode(int vl_nMode);

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    int vm_nButtonDown = 0;
    QWidget *vm_pMainWnd = nullptr;
    std::unique_ptr<CTabCtrlOO_LIve> vm_pTabCtrl;
    int vm_nEdgeDrag = 0;
    std::function<void(int)> vm_fnSetDragMode;
};
