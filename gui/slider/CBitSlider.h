#pragma once

#include "base/CRect.h"
#include "gui/slider/CBitItem.h"
#include "gui/slider/CBitWnd.h"

#include <QCursor>
#include <QSlider>

#include <memory>
#include <optional>

// A slider drawn from bitmaps: the track before the thumb from one bitmap, after it from
// another, and the thumb a CBitWnd showing its normal, hover or pressed frame. Range,
// position and keyboard stay QSlider's; the wheel does not move it. The tool tip shows the
// position followed by a percent sign.
class CBitSlider : public QSlider
{
    Q_OBJECT
public:
    explicit CBitSlider(QWidget *pl_pParent = nullptr);
    explicit CBitSlider(Qt::Orientation vl_orient, QWidget *pl_pParent = nullptr);
    ~CBitSlider() override;

    // Bitmap resources (whole bitmap per frame), owned; the slider takes the before part's size.
    void BuildBackItem(UINT vl_nAfterID, UINT vl_nBeforeID);
    // The caller's items (both needed), not owned.
    void BuildBackItem(CBitItem *pl_pAfter, CBitItem *pl_pBefore);
    void DestroyBackItem();
    // The thumb from a resource strip, once: nothing while the thumb window exists.
    void BuildThumbItem(UINT vl_nID, int vl_nFrameW, int vl_nFrameH);
    // The same with a strip that the caller owns.
    void BuildThumbItem(CBitItem *pl_pItem);
    void SetTopOffset(int vl_nOffset) { m_nOffset = vl_nOffset; }
    void SetLeftOffset(int vl_nOffset) { m_nOffset = vl_nOffset; }
    void SetFlipCursor(const QCursor &vl_cursor);

    CBitWnd *m_F_p_Thumb() const { return m_pThumb.get(); }
    // The slider's own thumb rectangle in client coordinates.
    CRect m_F_rc_SliderThumb() const;
    // The thumb window's place for a slider thumb t and a thumb window of tw x th.
    static CRect s_F_rc_ThumbPlace(const CRect &vl_t, int vl_nTW, int vl_nTH, int vl_nOffset, bool vl_bVertical);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void wheelEvent(QWheelEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;

private:
    void m_S_Init();
    bool m_F_b_CreateThumb(std::unique_ptr<CBitItem> vl_pOwned, const CBitItem *pl_pShared);
    void DrawSlider(QPainter *pl_pDC, bool vl_bMoveThumb);
    void GetNewThumbRect(CRect &vl_rc) const;
    void m_S_PlaceThumb();
    void UpdateToolTips();

    std::unique_ptr<CBitWnd> m_pThumb;
    CBitItem *m_pAfter = nullptr;
    CBitItem *m_pBefore = nullptr;
    std::optional<QCursor> m_cursor;
    bool m_bOwnsParts = false;
    int m_nOffset = 0;
};
