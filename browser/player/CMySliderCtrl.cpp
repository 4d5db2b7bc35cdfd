/*
 * Reports a drag of the thumb to the parent as press, move and release codes and shows a tooltip
 * whose text comes from a callback. vm_bDragging is set from press to release, and vm_nLastPos
 * holds the position last noted, so that moves which leave the value unchanged are not reported.
 */
#include "browser/player/CMySliderCtrl.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace nsPlayerOcx
{
    CMySliderCtrl::CMySliderCtrl(QWidget *pl_pParent) : QSlider(Qt::Horizontal, pl_pParent)
    {
        setObjectName(QStringLiteral("CMySliderCtrl"));
        setTickPosition(QSlider::NoTicks);
        setTracking(true);
        setMouseTracking(false);
    }

    void CMySliderCtrl::mousePressEvent(QMouseEvent *pl_pEvent)
    {
        // Noted before QSlider handles the press, so a jump caused by the press itself is reported
        // with the next move.
        vm_nLastPos = value();
        vm_bDragging = true; // the press grabs the mouse until the release
        emit sigNotify(vs_nId, emVal_Pressed);
        QSlider::mousePressEvent(pl_pEvent);
    }

    void CMySliderCtrl::mouseReleaseEvent(QMouseEvent *pl_pEvent)
    {
        // Cleared before the signal, so a parent that asks m_F_b_Dragging in its handler already
        // gets false.
        vm_bDragging = false;
        // The parent reads the position as it stood at the last move.
        emit sigNotify(vs_nId, emVal_Released);
        QSlider::mouseReleaseEvent(pl_pEvent);
    }

    void CMySliderCtrl::mouseMoveEvent(QMouseEvent *pl_pEvent)
    {
        // QSlider must move the thumb first, or value() below would still be the old position.
        QSlider::mouseMoveEvent(pl_pEvent);
        if (vm_bDragging && value() != vm_nLastPos)
        {
            vm_nLastPos = value();
            emit sigNotify(vs_nId, emVal_Moved);
            m_S_ShowTip();
        }
    }

    QString CMySliderCtrl::m_F_s_ToolTip() const
    {
        QString text;
        if (vm_fnTip && vm_fnTip(value(), text))
            return text;
        return QString();
    }

    void CMySliderCtrl::m_S_ShowTip()
    {
        const QString text = m_F_s_ToolTip();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), text, this);
    }

    bool CMySliderCtrl::event(QEvent *pl_pEvent)
    {
        if (pl_pEvent->type() == QEvent::ToolTip)
        {
            const QString text = m_F_s_ToolTip();
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent *>(pl_pEvent)->globalPos(), text, this);
            return true;
        }
        return QSlider::event(pl_pEvent);
    }
}
