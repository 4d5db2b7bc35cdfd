#pragma once

#include "gui/core/QxColor.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class CBitrateLogView;
class QScrollBar;

// The scrolling part of the bitrate chart: quarter-hour grid, hour labels in the day's zone,
// one bar per minute and a tool tip with the minute's value and local time.
class CBitrateView : public QWidget
{
    Q_OBJECT
public:
    struct stDef_Minute
    {
        UINT vm_nValue = 0; // Mbps
        COLORREF vm_clr = 0;
    };

    static constexpr COLORREF vs_rgbGrid = RGB(220, 220, 220);
    static constexpr UINT vs_nMaxDayHours = 25; // a longer day is refused, the shown one kept

    explicit CBitrateView(CBitrateLogView *pl_pOwner, QWidget *pl_pParent = nullptr);
    ~CBitrateView() override;

    void m_S_SetCellWidth(UINT vl_nWidth) { m_nCellWidth = vl_nWidth; }
    // A day of 0 to 25 hours starting at day start (UTC ms); the zone may be null (UTC).
    void m_S_SetDayInfo(UINT vl_nHours, const TIME_ZONE_INFORMATION *pl_pZone, uint64_t vl_nDayStart);
    void m_S_SetBitrate(UINT vl_nMinute, UINT vl_nValue, COLORREF vl_clr);
    void m_S_SetMaxBitrate(UINT vl_nMax) { m_nMax = vl_nMax; }
    // Content width, row height and the scroll bar from the current size and cell width.
    void m_S_LayOut();

    UINT m_F_n_CellWidth() const { return m_nCellWidth; }
    UINT m_F_n_RowHeight() const { return m_nRowHeight; }
    UINT m_F_n_Hours() const { return m_nHours; }
    UINT m_F_n_Minutes() const { return m_nMinutes; }
    UINT m_F_n_ContentWidth() const { return m_nContentWidth; }
    UINT m_F_n_Max() const { return m_nMax; }
    bool m_F_b_HasTable() const { return !m_vMinute.empty(); }
    const stDef_Minute *m_F_p_Minute(UINT vl_nMinute) const;
    int m_F_n_ScrollPos() const { return m_nScrollPos; }
    QScrollBar *m_F_p_ScrollBar() const { return m_pScrollBar; }
    // Height of the drawing area (above the scroll bar).
    int m_F_n_ClientHeight() const;
    // Label of hour line k (k = 0 .. hours).
    int m_F_n_HourLabel(UINT vl_nLine) const;
    // Tool-tip text for a pointer at x in the drawing area.
    QString m_F_s_TipText(int vl_nX) const;
    // Scroll by a scroll code's amount (see m_S_OnScrollAction).
    void m_S_ScrollBy(int vl_nDelta);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    bool event(QEvent *pl_pEvent) override;

private:
    void m_S_OnScrollAction(int vl_nAction);

    CBitrateLogView *m_pOwner = nullptr;
    UINT m_nCellWidth = 15;
    UINT m_nRowHeight = 0;
    UINT m_nHours = 24;
    UINT m_nContentWidth = 0;
    UINT m_nMinutes = 1440;
    UINT m_nMax = 400;
    TIME_ZONE_INFORMATION m_stZone{};
    uint64_t m_nDayStart = 0;
    std::vector<stDef_Minute> m_vMinute; // empty until a day is set
    QScrollBar *m_pScrollBar = nullptr; // owned as a child
    int m_nScrollPos = 0;
};
