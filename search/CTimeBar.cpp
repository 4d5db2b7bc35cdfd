#include "search/CTimeBar.h"

#include "search/CSequentialSearchDlg.h"
#include "search/CSequentialViewCtrl.h"
#include "search/SearchLang.h"
#include "search/SearchMath.h"
#include "base/CSFunc.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

CToolTip::CToolTip(QWidget *pl_pOwner) : QWidget(pl_pOwner, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SearchToolTip"));
    resize(0, 0);
}

bool CToolTip::m_F_b_SetText(const QString &vl_sText)
{
    if (vl_sText == vm_sText)
        return false;
    vm_sText = vl_sText;
    const QFontMetrics fm(font());
    resize(fm.horizontalAdvance(vm_sText) + 2, fm.height());
    update();
    return true;
}

void CToolTip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), vm_clrBack);
    p.setPen(vm_clrText);
    p.drawText(QPoint(0, p.fontMetrics().ascent()), vm_sText);
}

CTimeBar::CTimeBar(QWidget *pl_pParent) : QWidget(pl_pParent) {}

CTimeBar::~CTimeBar() = default;

bool CTimeBar::m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, UINT vl_nID)
{
    setParent(pl_pParent);
    setObjectName(QStringLiteral("TimeBar"));
    setProperty("ctrlId", vl_nID);
    setGeometry(vl_rc.ToQRect());
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    vm_tip.hide();
    vm_rcSel = CRect(0, 0, width(), height());
    vm_rcBand = vm_rcSel;
    vm_rcSel.left = vm_rcSel.right = 0;
    vm_imgBack = SearchLang::s_F_img_Bitmap(10001);
    vm_imgBand = SearchLang::s_F_img_Bitmap(10002);
    show();
    return true;
}

void CTimeBar::m_S_SetOwner(CSequentialSearchDlg *pl_pDlg, CSequentialViewCtrl *pl_pCtrl,
                            TIME_ZONE_INFORMATION *pl_pZone)
{
    vm_pDlg = pl_pDlg;
    vm_pCtrl = pl_pCtrl;
    vm_pZone = pl_pZone;
}

void CTimeBar::m_S_SetWholeRange(uint64_t vl_nA, uint64_t vl_nB)
{
    vm_arrTime[0] = std::min(vl_nA, vl_nB);
    vm_arrTime[1] = std::max(vl_nA, vl_nB);
    vm_arrTime[2] = vm_arrTime[3] = 0;
}

void CTimeBar::m_S_SetSearchRange(uint64_t vl_nA, uint64_t vl_nB)
{
    int l = 0, r = 0;
    if (!SearchMath::s_F_b_Band(vl_nA, vl_nB, vm_arrTime[0], vm_arrTime[1], width(), l, r))
        return;
    vm_arrTime[2] = std::min(vl_nA, vl_nB);
    vm_arrTime[3] = std::max(vl_nA, vl_nB);
    vm_rcBand = CRect(l, 0, r, height());
    update();
}

void CTimeBar::m_S_ClearSelection()
{
    vm_rcSel.left = vm_rcSel.right = 0;
    update();
}

void CTimeBar::m_S_SetSelectionPixels(int vl_nLeft, int vl_nRight)
{
    vm_rcSel = CRect(std::min(vl_nLeft, vl_nRight), 0, std::max(vl_nLeft, vl_nRight), height());
    update();
}

void CTimeBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!vm_imgBack.isNull())
        p.drawImage(rect(), vm_imgBack);
    else
        p.fillRect(rect(), Qt::black);
    if (!vm_rcBand.IsRectEmpty() && !vm_imgBand.isNull())
        p.drawImage(vm_rcBand.ToQRect(), vm_imgBand);
    // The selection over black, blended at 50 of 255 over the whole bar.
    QImage sel(size(), QImage::Format_RGB32);
    sel.fill(Qt::black);
    if (!vm_rcSel.IsRectEmpty())
    {
        QPainter ps(&sel);
        ps.fillRect(vm_rcSel.ToQRect(), vm_clrSel);
    }
    p.setOpacity(50.0 / 255.0);
    p.drawImage(0, 0, sel);
    p.setOpacity(1.0);
    if (vm_rcSel.left != vm_rcSel.right)
    {
        p.setPen(vm_clrSel);
        p.setBrush(Qt::NoBrush);
        p.drawRect(vm_rcSel.left, vm_rcSel.top, vm_rcSel.Width() - 1, vm_rcSel.Height() - 1);
    }
}

int CTimeBar::m_F_n_Clamp(int vl_nX) const
{
    return std::clamp(vl_nX, 0, width());
}

void CTimeBar::m_S_Drag(int vl_nX)
{
    vm_nHover = m_F_n_Clamp(vl_nX);
    if (vm_nAnchor >= 0)
        m_S_SetSelectionPixels(vm_nAnchor, vm_nHover);
}

void CTimeBar::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (!vm_byTracking)
    {
        vm_byTracking = 1;
        vm_tip.show();
        vm_timerTip.start(vs_nTimerMs, this);
    }
    m_S_Drag(pl_pEvent->position().toPoint().x());
}

void CTimeBar::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return;
    vm_rcSel.left = vm_rcSel.right = 0;
    vm_nAnchor = m_F_n_Clamp(pl_pEvent->position().toPoint().x());
    vm_nHover = vm_nAnchor;
    update();
    vm_timerDrag.start(vs_nTimerMs, this);
}

void CTimeBar::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return;
    vm_timerDrag.stop();
    if (vm_nAnchor >= 0)
    {
        m_S_Drag(pl_pEvent->position().toPoint().x());
        update();
        vm_nAnchor = -1;
    }
    const uint64_t a = SearchMath::s_F_n_XToTime(vm_rcSel.left, vm_arrTime[0], vm_arrTime[1], width());
    const uint64_t b = SearchMath::s_F_n_XToTime(vm_rcSel.right, vm_arrTime[0], vm_arrTime[1], width());
    if (vm_pCtrl)
        vm_pCtrl->m_S_SetSelection(a, b, 0);
    if (vm_pDlg)
        vm_pDlg->m_S_OnSelectionChanged();
}

void CTimeBar::leaveEvent(QEvent *pl_pEvent)
{
    vm_byTracking = 0;
    vm_timerTip.stop();
    vm_tip.hide();
    QWidget::leaveEvent(pl_pEvent);
}

void CTimeBar::timerEvent(QTimerEvent *pl_pEvent)
{
    // Both timers are one-shot in effect: each pass re-arms its timer at the end.
    if (pl_pEvent->timerId() == vm_timerDrag.timerId())
    {
        vm_timerDrag.stop();
        update();
        vm_timerDrag.start(vs_nTimerMs, this);
    }
    else if (pl_pEvent->timerId() == vm_timerTip.timerId())
    {
        vm_timerTip.stop();
        m_S_UpdateTip();
        vm_timerTip.start(vs_nTimerMs, this);
    }
}

void CTimeBar::m_S_UpdateTip()
{
    vm_tip.move(QCursor::pos() + QPoint(10, 18));
    vm_tip.raise();
    const uint64_t t = SearchMath::s_F_n_XToTime(vm_nHover, vm_arrTime[0], vm_arrTime[1], width());
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(t, st, vm_pZone);
    vm_tip.m_F_b_SetText(QString::asprintf("%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond));
    vm_tip.update();
}
