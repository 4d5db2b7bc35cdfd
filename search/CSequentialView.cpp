#include "search/CSequentialView.h"

#include "base/CSFunc.h"
#include "gui/render/CDrawSurface.h"
#include "search/CSequentialViewCtrl.h"
#include "search/SearchLang.h"
#include "search/SearchRecord.h"

#include <QMouseEvent>
#include <QPainter>

CSequentialView::CSequentialView(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CSequentialView::~CSequentialView() = default;

bool CSequentialView::m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, int vl_nIndex, CSequentialViewCtrl *pl_pCtrl)
{
    setParent(pl_pParent);
    setObjectName(QStringLiteral("SequentialView"));
    setProperty("ctrlId", vl_nIndex);
    setGeometry(vl_rc.ToQRect());
    setMouseTracking(true);
    vm_nIndex = vl_nIndex;
    vm_pCtrl = pl_pCtrl;
    vm_pSurface = CDrawSurface::s_F_p_Attach(this);
    vm_imgMark = SearchLang::s_F_img_Transparent(SearchLang::s_F_img_Bitmap(10000), qRgb(254, 255, 255));
    show();
    m_S_Redraw();
    return true;
}

void CSequentialView::m_S_SetRecord(const CMemManage *pl_pRec)
{
    vm_pRec = pl_pRec;
    m_S_Redraw();
}

void CSequentialView::m_S_Redraw()
{
    SearchRecord::s_S_Draw(vm_render, vm_pSurface, vm_pRec, CRect());
    update();
}

void CSequentialView::paintEvent(QPaintEvent *)
{
    if (!vm_pRec || !SearchRecord::s_F_b_HasPicture(*vm_pRec) || !vm_pCtrl)
        return;
    QPainter p(this);
    const uint64_t t = SearchRecord::s_F_n_Time(*vm_pRec);
    SearchRecord::s_S_DrawTime(p, QPoint(5, 5 + p.fontMetrics().ascent()),
                               SearchMath::s_F_s_Clock(t, vm_pCtrl->m_F_p_Zone()));
    const SearchMath::stDef_Selection &sel = vm_pCtrl->m_F_GetSelection();
    const uint64_t s = t / 1000;
    if (!vm_imgMark.isNull() && ((sel.vm_nA && sel.vm_nA / 1000 == s) || (sel.vm_nB && sel.vm_nB / 1000 == s)))
        p.drawImage(QPoint((width() - vm_imgMark.width()) / 2, (height() - vm_imgMark.height()) / 2), vm_imgMark);
}

void CSequentialView::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_Redraw();
}

void CSequentialView::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton && vm_pCtrl)
        vm_pCtrl->m_F_b_ClickTile(vm_nIndex);
    QWidget::mousePressEvent(pl_pEvent);
}

void CSequentialView::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (!vm_byTracking)
    {
        vm_byTracking = 1;
        setCursor(Qt::ArrowCursor);
    }
    if (vm_pRec && vm_pCtrl)
        vm_pCtrl->m_S_SetHover(vm_nIndex);
    QWidget::mouseMoveEvent(pl_pEvent);
}

void CSequentialView::leaveEvent(QEvent *pl_pEvent)
{
    vm_byTracking = 0;
    QWidget::leaveEvent(pl_pEvent);
}
