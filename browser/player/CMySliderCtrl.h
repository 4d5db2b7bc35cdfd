#pragma once

#include <QSlider>
#include <QString>

#include <functional>

namespace nsPlayerOcx
{
    // The player's seek slider: tells its parent when the thumb is pressed (1124), released
    // (1125) and moved while dragged (1126), so that the parent holds the thumb still while it
    // is dragged and seeks on release. The tooltip asks its text from the parent.
    class CMySliderCtrl : public QSlider
    {
        Q_OBJECT
    public:
        static constexpr int vs_nId = 1031;
        enum emDef_Notify : int
        {
            emVal_Pressed = 1124,
            emVal_Released = 1125,
            emVal_Moved = 1126,
        };
        // The tooltip's text for a position; false: no tooltip.
        using ToolTipText = std::function<bool(int vl_nPos, QString &vl_sText)>;

        explicit CMySliderCtrl(QWidget *pl_pParent = nullptr);

        bool m_F_b_Dragging() const { return vm_bDragging; }
        void m_S_SetToolTipText(ToolTipText vl_fn) { vm_fnTip = std::move(vl_fn); }
        // The tooltip text at the current position (empty: none).
        QString m_F_s_ToolTip() const;

    signals:
        // WM_NOTIFY to the parent: the control id and the code.
        void sigNotify(int vl_nId, int vl_nCode);

    protected:
        void mousePressEvent(QMouseEvent *pl_pEvent) override;
        void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
        void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
        bool event(QEvent *pl_pEvent) override;

    private:
        void m_S_ShowTip();

        bool vm_bDragging = false;
        int vm_nLastPos = 0;
        ToolTipText vm_fnTip;
    };
}
