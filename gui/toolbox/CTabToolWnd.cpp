/*
 * Takes a pane from creation through collapse, restore and edge dragging, keeping its caption and
 * contents in step with its size. Size changes go through setGeometry, whose resizeEvent stretches
 * the caption and lets a derived pane arrange its contents in m_S_OnSizeChild. The pane chooses
 * only its size; the page's m_S_SetToolPosition then reads that size and gives the pane its final
 * place. During a drag both the contents and the page layout wait for the release.
 */
#include "gui/toolbox/CTabToolWnd.h"

#include "gui/toolbox/CTabToolCaptionWnd.h"
#include "gui/toolbox/CTabWnd.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

CTabToolWnd::CTabToolWnd(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setContentsMargins(1, 1, 1, 1); // the border
    // Without tracking, moves arrive only while a button is held, and the resize cursor could not
    // show before a press.
    setMouseTracking(true);
    m_pCaption = new CTabToolCaptionWnd(this);
}

CTabToolWnd::~CTabToolWnd() = default;

// The page must have made its tool box first, since that becomes the parent. The pane is not
// entered in the page's list here; that takes a call to m_S_SetToolToList.
void CTabToolWnd::m_S_Create(CTabWnd *pl_pPage, const CRect &vl_rc, const QString &vl_sTitle, int vl_nCollapseKind,
                             int vl_nEdgeKind, int vl_nSetupBtn)
{
    m_pPage = pl_pPage;
    m_nCollapseKind = vl_nCollapseKind;
    m_nEdgeKind = vl_nEdgeKind;
    m_nSetupBtn = vl_nSetupBtn;
    setObjectName(QStringLiteral("TabToolWnd"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QxColor(vs_rgbBackground));
    setPalette(pal);
    setAutoFillBackground(true);
    setParent(pl_pPage != nullptr ? pl_pPage->m_F_p_ReturnToolBoxWnd() : nullptr);
    setGeometry(0, 0, vl_rc.right, vl_rc.bottom);
    m_pCaption->m_S_Create(this, CRect(0, 0, 300, vs_nCaptionSize), vl_sTitle, vl_nSetupBtn);
    // Showing can deliver a resizeEvent at once, so an m_S_OnSizeChild override may run before
    // m_S_CreateChildObj has made its children.
    show();
    m_S_CreateChildObj();
}

void CTabToolWnd::m_S_UpdatePage()
{
    if (m_pPage != nullptr)
        m_pPage->update();
}

void CTabToolWnd::m_S_OnClickMinBtn()
{
    if (!m_pCaption->m_F_b_Created())
        return;
    m_nMinimised = 1;
    // Saved before the pane shrinks, because the client rectangle is read from the live size.
    m_rcSaved = m_F_rc_Client();
    const CRect rcK(0, 0, m_pCaption->width(), m_pCaption->height());
    // Side-by-side panes swap the caption's sides: a 298 by 25 caption leaves a strip 25 wide and
    // 298 high.
    if (m_nCollapseKind == 2 || m_nCollapseKind == 3)
        setGeometry(rcK.left, rcK.top, rcK.Width(), rcK.Height());
    else if (m_nCollapseKind == 0 || m_nCollapseKind == 1)
        setGeometry(rcK.top, rcK.left, rcK.Height(), rcK.Width());
    else
        setGeometry(0, 0, 0, 0);
    if (m_pPage != nullptr)
        m_pPage->m_S_SetToolPosition();
    m_S_UpdatePage();
}

void CTabToolWnd::m_S_OnClickRestoreBtn()
{
    if (!m_pCaption->m_F_b_Created())
        return;
    m_nMinimised = 0;
    // The added 2 is the border: a saved client area of 200 by 100 becomes a window of 202 by 102.
    // The saved origin is (0, 0); the page sets the real position next.
    setGeometry(m_rcSaved.left, m_rcSaved.top, m_rcSaved.Width() + 2, m_rcSaved.Height() + 2);
    if (m_pPage != nullptr)
        m_pPage->m_S_SetToolPosition();
    m_S_UpdatePage();
}

void CTabToolWnd::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    if (!m_pCaption->m_F_b_Created())
        return;
    m_pCaption->setGeometry(m_pCaption->x(), m_pCaption->y(), contentsRect().width(), m_pCaption->height());
    // Skipped in mid-drag; mouseReleaseEvent makes this call once at the end.
    if (m_nResizing == 0)
        m_S_OnSizeChild();
}

void CTabToolWnd::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QxColor(vs_rgbBorder));
    // With a 1-pixel pen drawRect reaches one pixel past the given width and height, so both are
    // cut by 1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QPoint CTabToolWnd::m_F_pt_Client(QMouseEvent *pl_pEvent) const
{
    return pl_pEvent->position().toPoint() - contentsRect().topLeft();
}

void CTabToolWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(pl_pEvent);
    // The press holds the mouse (Qt grabs it until the release).
    const QPoint pt = m_F_pt_Client(pl_pEvent);
    const CRect rcC = m_F_rc_Client();
    m_nMouseDown = 1;
    m_nResizing = 0;
    // With a client height of 200, a press from y = 181 downwards starts a resize.
    if (m_nMinimised == 0 && ((m_nEdgeKind == 1 && std::abs(rcC.bottom - pt.y()) < vs_nEdgeChangedWidth) ||
                              (m_nEdgeKind == 3 && std::abs(rcC.right - pt.x()) < vs_nEdgeChangedWidth)))
        m_nResizing = 1;
    pl_pEvent->accept();
}

void CTabToolWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (m_nMinimised != 0)
        return QWidget::mouseMoveEvent(pl_pEvent);
    const QPoint pt = m_F_pt_Client(pl_pEvent);
    const CRect rcC = m_F_rc_Client();
    if (m_nEdgeKind == 1)
        setCursor(std::abs(rcC.bottom - pt.y()) < vs_nEdgeChangedWidth ? Qt::SizeVerCursor : Qt::ArrowCursor);
    else if (m_nEdgeKind == 3)
        setCursor(std::abs(rcC.right - pt.x()) < vs_nEdgeChangedWidth ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (m_nMouseDown != 0 && m_nResizing != 0)
    {
        // A pointer at 30 or less is ignored, so the pane keeps the last size it had above that.
        if (m_nEdgeKind == 1 && pt.y() - rcC.top > 30 && pt.y() > 0)
            setGeometry(rcC.left, y(), rcC.Width() + 2, pt.y() - rcC.top);
        else if (m_nEdgeKind == 3 && pt.x() - rcC.left > 30 && pt.x() > 0)
            setGeometry(x(), rcC.top, pt.x() - rcC.left, rcC.Height() + 2);
    }
    pl_pEvent->accept();
}

void CTabToolWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(pl_pEvent);
    // m_nResizing is still set while the page lays out, so resizeEvent leaves the contents alone
    // and the explicit call arranges them.
    if (m_nMouseDown != 0 && m_nMinimised == 0)
    {
        if (m_pPage != nullptr)
            m_pPage->m_S_SetToolPosition();
        m_S_UpdatePage();
        m_S_OnSizeChild();
        m_S_UpdatePage();
    }
    m_nMouseDown = 0;
    m_nResizing = 0;
    pl_pEvent->accept();
}
