#pragma once

#include "base/CRect.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

class CMotionWnd;

// Editor of rectangular motion windows: the host sets a count, places each window and sets
// its flags; the user moves and resizes them. The rectangles are the child windows' own
// geometry (ids 0 to count - 1). Every 200 ms the editor paints them translucent on a
// see-through canvas of its own size.
class CSetMotionObj : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMsgMWndLBtnDown = 2259; // WM_USER + 1235
    static constexpr int vs_nMsgSelChanged = 2270;   // WM_USER + 1246
    static constexpr int vs_nDrawTimerFirstMs = 10;
    static constexpr int vs_nDrawTimerMs = 200;

    explicit CSetMotionObj(QWidget *pl_pParent = nullptr);
    ~CSetMotionObj() override;

    // Starts a new set of count motion windows; returns the editor, or null when the index
    // is negative (the editor is then cleared) or the count is negative (nothing changes).
    QWidget *m_F_n_Init(int vl_nIndex, int vl_nCount);
    // Makes (or, a second time, moves) the window of motion window i on the rectangle.
    void m_S_SetMotionWnd(int vl_nIndex, const CRect &vl_rc);
    void m_S_SetWndRGB(int vl_nIndex, bool vl_b);
    void m_S_SetWndSel(int vl_nIndex, bool vl_b);
    void m_S_SetWndChk(int vl_nIndex, bool vl_b);
    void m_S_Draw();

    int m_F_n_SelectedID() const { return m_nSelID; }
    int m_F_n_Count() const { return m_nCount; }
    int m_F_n_Index() const { return m_nIndex; }
    // Motion window i when it has a window; null otherwise.
    CMotionWnd *m_F_p_MotionWnd(int vl_nIndex) const;
    const QImage &m_F_img_Canvas() const { return m_imgCanvas; }

    // Handler of a press on motion window vl_nID (all ones is ignored); returns 0.
    long m_S_OnMWNDLBtnDown(unsigned vl_nID);

signals:
    // The selected motion window changed (to the parent).
    void sig_SelChanged(int vl_nSelID);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    CMotionWnd *m_F_p_Slot(int vl_nIndex);
    void m_S_Clear();
    void m_S_OnDrawTimer();

    // Made on first use, so a large count costs nothing until windows are placed.
    std::map<int, std::unique_ptr<CMotionWnd>> m_mapWnd;
    int m_nSelID = 0;
    int m_nCount = 0;
    int m_nIndex = -1;
    QTimer m_timerDraw;
    QImage m_imgCanvas;
};
