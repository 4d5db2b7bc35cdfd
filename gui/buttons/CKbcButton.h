#pragma once

#include "base/CRect.h"
#include "gui/buttons/CKbcBmp.h"

#include <QAbstractButton>
#include <QRegion>

// A button whose face is one slice of a four-slice picture (normal, hover, pressed,
// disabled) with one colour transparent. A turnable button is a knob: dragging with its
// mouse button turns the face to follow the pointer around the centre. A button that does
// not turn takes the shape of its picture: clicks on transparent pixels pass it by.
class CKbcButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int vs_nTurnStep = 5; // degrees the pointer must move before the knob turns

    explicit CKbcButton(QWidget *pl_pParent = nullptr);
    ~CKbcButton() override;

    void m_S_SetButtonImage(const QString &vl_sPath, UINT vl_clrTrans, bool vl_bTurnable, int vl_nAngle,
                            bool vl_bLeftTurn);
    void m_S_SetButtonImage(int vl_nResID, UINT vl_clrTrans, bool vl_bTurnable, int vl_nAngle, bool vl_bLeftTurn);
    void m_S_SetButtonEnable(bool vl_bEnable);
    void m_S_SetToolTipText(const QString &vl_sText);
    void m_S_SetPosition(QPoint vl_pt);
    void m_S_SetAngle(int vl_nAngle);

    float m_F_f_Angle() const { return m_image.m_fAngle; }
    // The slice the face shows now.
    int m_F_n_Slice() const;
    const QRegion &m_F_rgn_Shape() const { return m_rgnShape; }
    CKbcBmp &m_F_Image() { return m_image; }

protected:
    void m_S_FitImageSize();
    void m_S_SetupRegion();

    void paintEvent(QPaintEvent *pl_pEvent) override;
    bool hitButton(const QPoint &vl_pt) const override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;
    void changeEvent(QEvent *pl_pEvent) override;

private:
    void m_S_AfterLoad(UINT vl_clrTrans, bool vl_bTurnable, int vl_nAngle, bool vl_bLeftTurn);
    void m_S_InvalidateParent();
    Qt::MouseButton m_F_TurnButton() const { return m_bLeftTurn ? Qt::LeftButton : Qt::RightButton; }

    CKbcBmp m_image;
    UINT m_clrTrans = 0;
    CRect m_rcImage;
    CRect m_rcWnd;
    QRegion m_rgnShape; // empty: the whole button
    bool m_bDisabled = false;
    bool m_bTracking = false;
    bool m_bHover = false;
    bool m_bTurnable = false;
    bool m_bLeftTurn = false;
    bool m_bTurning = false;
};
