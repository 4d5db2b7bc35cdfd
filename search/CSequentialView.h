#pragma once

#include "base/CRect.h"
#include "gui/render/CRender.h"
#include "platform/WinTypes.h"

#include <QImage>
#include <QWidget>

#include <memory>

class CDrawSurface;
class CMemManage;
class CSequentialViewCtrl;

// One tile of the sequential search grid: the record's picture stretched over the tile,
// its time in green, and the mark when the time is selected.
class CSequentialView : public QWidget
{
    Q_OBJECT
public:
    explicit CSequentialView(QWidget *pl_pParent = nullptr);
    ~CSequentialView() override;

    virtual bool m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, int vl_nIndex, CSequentialViewCtrl *pl_pCtrl);
    void m_S_SetRecord(const CMemManage *pl_pRec);
    const CMemManage *m_F_p_Record() const { return vm_pRec; }
    void m_S_Redraw();
    int m_F_n_Index() const { return vm_nIndex; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

private:
    const CMemManage *vm_pRec = nullptr;
    CRender vm_render;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    BYTE vm_byTracking = 0;
    QImage vm_imgMark;
    CSequentialViewCtrl *vm_pCtrl = nullptr;
    int vm_nIndex = -1;
};
