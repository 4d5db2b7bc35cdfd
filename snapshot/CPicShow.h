#pragma once

#include "base/CRect.h"
#include "gui/render/CRender.h"

#include <QPoint>
#include <QWidget>

#include <memory>

class CDrawSurface;
class QCheckBox;
struct CSnapshotObj;

// One tile of the all-pictures view: the picture under a tick box captioned with camera,
// size and title, and a "Paste Text" tick box for channels with a second text.
class CPicShow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nIDCaption = 1000;
    static constexpr int vs_nIDPaste = 1001;
    static constexpr int vs_nCaptionHeight = 20;

    explicit CPicShow(QWidget *pl_pParent = nullptr);
    ~CPicShow() override;

    // The tile at the rectangle of its parent, showing the object (not owned).
    virtual bool m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, CSnapshotObj *pl_pObj);

    bool m_F_b_Ticked() const;
    CSnapshotObj *m_F_p_Object() const { return vm_pObj; }
    QCheckBox *m_F_p_Caption() const { return vm_pCaption; }
    QCheckBox *m_F_p_Paste() const { return vm_pPaste; }
    // Where pasted text would go; moved by a click on the picture while pasting is ticked.
    QPoint m_F_pt_Paste() const { return vm_ptPaste; }
    void m_S_Redraw();

protected:
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    CSnapshotObj *vm_pObj = nullptr;
    QCheckBox *vm_pCaption = nullptr;
    QCheckBox *vm_pPaste = nullptr;
    QPoint vm_ptPaste{1, 21};
    CRender vm_render;
    std::shared_ptr<CDrawSurface> vm_pSurface;
};
