/*
 * Declares the outer chart widget, which is given its buttons by m_S_Create and its data through
 * setters that end in the inner chart.
 */
#pragma once

#include "gui/chart/CBitrateView.h"

#include <QWidget>

class QPushButton;

// The bitrate log chart of one day: a value scale on the left, "+" and "-" zoom buttons
// below it and the scrolling chart.
class CBitrateLogView : public QWidget
{
    Q_OBJECT
public:
    // Width of the scale column; the chart starts at this x.
    static constexpr int vs_nLeftWidth = 40;
    static constexpr int vs_nMaxScale = 10;
    static constexpr int vs_nIdPlus = 101;
    static constexpr int vs_nIdMinus = 102;

    explicit CBitrateLogView(QWidget *pl_pParent = nullptr);
    ~CBitrateLogView() override;

    void m_S_Create(QWidget *pl_pParent, UINT vl_nID);
    void m_S_SetCellBaseWidth(UINT vl_nPixels);
    // Call this before m_S_SetBitrate: accepting a day clears the values of the former one.
    void m_S_SetDayInfo(UINT vl_nHours, const TIME_ZONE_INFORMATION *pl_pZone, uint64_t vl_nDayStart);
    void m_S_SetBitrate(UINT vl_nMinute, UINT vl_nValue, COLORREF vl_clr);
    void m_S_SetMaxBitrate(UINT vl_nMax);
    void OnBnClickedPlus();
    void OnBnClickedMinus();

    CBitrateView *m_F_p_Chart() const { return m_pChart; }
    // Both buttons are null until m_S_Create has run.
    QPushButton *m_F_p_Plus() const { return m_pPlus; }
    QPushButton *m_F_p_Minus() const { return m_pMinus; }
    int m_F_n_Zoom() const { return m_nZoom; }
    UINT m_F_n_CellBaseWidth() const { return m_nCellBaseWidth; }
    // Text of scale line i (1 .. 20).
    QString m_F_s_ScaleText(int vl_nLine) const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;

private:
    void m_S_ChkBtnStatus();
    void m_S_Zoom(int vl_nZoom);

    // Pixels per quarter hour at zoom 1; the chart gets this times m_nZoom.
    UINT m_nCellBaseWidth = 5;
    QWidget *m_pParent = nullptr;
    CBitrateView *m_pChart = nullptr; // owned as children
    QPushButton *m_pPlus = nullptr;
    QPushButton *m_pMinus = nullptr;
    // From 1 to vs_nMaxScale; the click handlers keep it in that range.
    int m_nZoom = 1;
    UINT m_nID = 0;
};
