#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class CSchTimeStateWnd;

// One day of a schedule, 00:00 at the left edge and 24:00 at the right, with its blocks as
// child windows. In editing mode a drag on an empty stretch draws a new range (shared by
// every bar of the process) and blocks are moved and stretched; in selection mode a drag
// selects a time range that every bar shows.
class CSchTimeStateBar : public QWidget
{
    Q_OBJECT
public:
    struct TIME_STATE
    {
        CSchTimeStateWnd *pWnd = nullptr; // made and owned by the bar
        uint64_t nStart = 0;              // ms since 00:00
        uint64_t nEnd = 0;
        COLORREF clr = 0;
    };

    static constexpr COLORREF vs_rgbSelection = RGB(150, 200, 255);
    static constexpr COLORREF vs_rgbCell = RGB(200, 200, 200);
    static constexpr COLORREF vs_rgbNewRange = RGB(160, 160, 160); // the button shadow colour
    static constexpr int vs_nDragUpdateMs = 100;

    explicit CSchTimeStateBar(bool vl_bSelMode, QWidget *pl_pParent = nullptr);
    ~CSchTimeStateBar() override;

    int Create(const CRect &vl_rc, QWidget *pl_pParent, unsigned vl_nID);
    int m_F_n_AddTimeState(TIME_STATE vl_state);
    void m_S_ReduceTimeState(int vl_nPos);
    bool m_F_n_GetTimeState(int vl_nPos, TIME_STATE &vl_state) const;
    int m_F_n_GetTimeStatePos(const TIME_STATE &vl_state) const;
    void m_S_SetTimeState(int vl_nPos, TIME_STATE &vl_state);
    void m_S_GetAllTimeState(std::vector<TIME_STATE> &vl_vStates) const;
    void m_S_Init();
    static void m_S_SetSelRange(uint64_t vl_nStart, uint64_t vl_nEnd);
    static void m_S_GetSelRange(uint64_t &vl_nStart, uint64_t &vl_nEnd);
    void m_S_SetItem(int vl_nRow) { m_nRow = vl_nRow; }
    int m_F_n_GetItem() const { return m_nRow; }
    CRect m_F_rc_CalRect(const TIME_STATE &vl_state, const CRect &vl_rc) const;
    // Makes the new-range block a child of the window and hides the range.
    static void m_S_InitSTS(QWidget *pl_pWnd);
    // Row and range of the last new range drawn.
    static void m_S_GetStaticInfo(int &vl_nRow, TIME_STATE &vl_state);
    static CSchTimeStateWnd *s_F_p_NewRangeWnd();
    bool m_F_b_SelMode() const { return m_bSelMode; }
    int m_F_n_Count() const { return int(m_vBlocks.size()); }

    // What the blocks tell their bar.
    void OnTSWWndMove(int vl_nIndex, int vl_nDx);
    void OnTSWWndSizingR(int vl_nIndex, int vl_nScreenX);
    void OnTSWWndSizingL(int vl_nIndex, int vl_nScreenX);
    void OnTSWLBtnDown(int vl_nIndex);
    void m_S_PostOpenSettings();

signals:
    // A block was selected, moved or resized (its position), or none (-1); and the row.
    void sig_BlockSel(int vl_nPos, int vl_nRow);
    // The shared selection range changed.
    void sig_SelTime();
    // A new range was drawn (queued): read it with m_S_GetStaticInfo.
    void sig_NewRange();
    // A block was double-clicked (queued): open its settings.
    void sig_OpenSettings();

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    struct STATIC_TIME_STATE
    {
        uint64_t nStart = ~uint64_t(0);
        uint64_t nEnd = ~uint64_t(0);
        uint64_t nLower = ~uint64_t(0);
        uint64_t nUpper = ~uint64_t(0);
        int nPressX = -1;
        uint64_t nAnchor = ~uint64_t(0);
        int nRow = -1;
    };
    struct STATIC_SEL_TIME
    {
        uint64_t nStart = 0;
        uint64_t nEnd = 0;
        uint64_t nAnchor = ~uint64_t(0);
    };

    static void s_S_ClearSTS();
    void m_S_SetWndInfo();
    void m_S_LayBlocks();
    void m_S_StoreMoved(int vl_nIndex, uint64_t vl_nStart, uint64_t vl_nEnd);
    bool m_F_b_DueUpdate();
    int m_F_n_ScreenToTime(int vl_nScreenX, uint64_t &vl_nTime) const;

    static QPointer<CSchTimeStateWnd> s_pNewWnd;
    static STATIC_TIME_STATE vm_stsNew;
    static STATIC_SEL_TIME vm_sst;

    int m_nRow = -1;
    std::vector<TIME_STATE> m_vBlocks; // sorted by start
    bool m_bSelMode = false;
    QElapsedTimer m_timerUpdate;
};
