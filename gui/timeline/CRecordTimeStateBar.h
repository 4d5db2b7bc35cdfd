#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

class CRecordTimeListCtrl;

// One row's record periods in two layers over the day's quarter-hour cells and the shared
// selection; a drag selects a span of whole minutes for the whole list.
class CRecordTimeStateBar : public QWidget
{
    Q_OBJECT
public:
    struct TIME_STATE
    {
        CRect rc;
        int64_t nStart = 0; // ms since the start of the day
        int64_t nEnd = 0;
        COLORREF clr = 0;
    };
    enum IDX_RECORD_TYPE
    {
        IDX_LAYER0 = 0,
        IDX_LAYER1 = 1
    };

    static constexpr COLORREF vs_rgbSelection = RGB(150, 200, 255);
    static constexpr COLORREF vs_rgbCell = RGB(200, 200, 200);
    static constexpr int vs_nDragUpdateMs = 100;

    explicit CRecordTimeStateBar(CRecordTimeListCtrl *pl_pList);
    ~CRecordTimeStateBar() override;

    void m_S_AddTimeState(IDX_RECORD_TYPE vl_nLayer, TIME_STATE vl_state);
    CRect m_F_rc_CalRect(IDX_RECORD_TYPE vl_nLayer, const TIME_STATE &vl_state, const CRect &vl_rcBase) const;
    void m_S_ReCalRect();
    void m_S_SetItem(int vl_nRow) { m_nRow = vl_nRow; }
    int m_F_n_GetItem() const { return m_nRow; }
    const std::vector<TIME_STATE> &m_F_v_Layer(int vl_nLayer) const { return m_vLayer[vl_nLayer == 0 ? 0 : 1]; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    uint64_t m_F_n_Day() const;

    CRecordTimeListCtrl *m_pList = nullptr;
    int m_nRow = -1;
    std::vector<TIME_STATE> m_vLayer[2];
    QElapsedTimer m_timerUpdate; // since the last drag update
};
