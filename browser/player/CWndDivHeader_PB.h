#pragma once

#include "gui/divwnd/CWndDivView_Base.h"

namespace nsPlayerOcx
{
    // The title of a player cell: "C%02d" (channel + 1) in yellow with a dark shadow, as a
    // see-through overlay over the top of the cell.
    class CWndDivHeader_PB : public CWndDivHeader_Base
    {
        Q_OBJECT
    public:
        static constexpr QRgb vs_clrText = 0xFFFFF946;   // RGB(255, 249, 70)
        static constexpr QRgb vs_clrShadow = 0xFF010101; // RGB(1, 1, 1)

        CWndDivHeader_PB();

        bool m_F_b_Init(stDef_WndDivHeaderInit vl_init) override;
        void m_S_DeleteSelf(CWndDivHeader_Base **pl_pSelf) override;
        void m_S_SetChInfo(int vl_nDevice, int vl_nChannel) override;
        void m_S_OnPaint(QPainter &vl_dc) override;

        // The title shown; empty when the cell has no camera.
        QString m_F_s_Title() const;
    };
}
