#pragma once

#include "gui/slider/CBitItem.h"

#include <QCursor>
#include <QWidget>

#include <memory>
#include <optional>

// The thumb of CBitSlider: shows frame 0 (normal), 1 (hover) or 2 (pressed) of its strip
// and passes the mouse on to its parent, so dragging it drags the slider's own thumb.
class CBitWnd : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nNormal = 0;
    static constexpr int vs_nHover = 1;
    static constexpr int vs_nPressed = 2;

    explicit CBitWnd(QWidget *pl_pParent = nullptr);
    ~CBitWnd() override;

    // Frames owned by the window, or (m_S_SetFramesShared) by the caller.
    void m_S_SetFrames(std::unique_ptr<CBitItem> vl_pFrames);
    void m_S_SetFramesShared(const CBitItem *pl_pFrames);
    const CBitItem *m_F_p_Frames() const { return m_pFrames; }
    void m_S_SetForward(bool vl_bForward) { m_bForward = vl_bForward; }
    void m_S_SetCursor(const std::optional<QCursor> &vl_cursor);
    int m_F_n_Frame() const { return m_nFrame; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

private:
    void m_S_SetFrame(int vl_nFrame);
    void m_S_Forward(QMouseEvent *pl_pEvent);

    int m_nFrame = vs_nNormal;
    const CBitItem *m_pFrames = nullptr;
    std::unique_ptr<CBitItem> m_pOwned;
    bool m_bTracking = false;
    bool m_bForward = false;
};
