/*
 * Builds a tabbed dialog in the font it starts with, then rescales it to the sheet font. AddPage
 * collects pages at their design size; the first show event runs OnInitDialog, which places the
 * tab control and buttons by hand, scales the sheet and then scales each page. The order matters,
 * because the old fonts and sizes have to be read before the sheet font replaces them. Pages and
 * font must be set before the first show, since the scaling is not repeated. Both buttons end the
 * sheet through EndDialog.
 */
#include "gui/sheets/CFontPropertySheet.h"

#include "gui/core/CDlgUnit.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <vector>

CFontPropertySheet::CFontPropertySheet(const QString &vl_sCaption, QWidget *pl_pParent, UINT vl_nStartPage)
    : QDialog(pl_pParent), m_nStartPage(vl_nStartPage)
{
    setWindowTitle(vl_sCaption);
    m_pTab = new QTabWidget(this);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &CFontPropertySheet::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CFontPropertySheet::reject);
    // Gives m_pFont a value from the start, as m_F_font_Sheet and m_S_ChangeFont dereference it
    // without a check.
    m_S_SetFont(QStringLiteral("MS Shell Dlg 2"), 8);
}

CFontPropertySheet::~CFontPropertySheet() = default;

void CFontPropertySheet::m_S_SetFont(QString vl_sFace, int vl_nPoints)
{
    auto pFont = std::make_unique<QFont>(vl_sFace);
    // Qt rejects point sizes of 0 or less, so 0 or -3 becomes 1.
    pFont->setPointSize(std::max(1, vl_nPoints));
    pFont->setStyleHint(QFont::SansSerif);
    m_pFont = std::move(pFont);
}

int CFontPropertySheet::AddPage(QWidget *pl_pPage, const QString &vl_sTitle)
{
    // The page keeps the size and font it was designed with until the sheet changes them.
    const QSize sz = pl_pPage->size();
    const int n = m_pTab->addTab(pl_pPage, vl_sTitle);
    // Adding the tab hands the page to the tab control, which may resize it. m_S_BuildFrame and
    // OnInitDialog later read this size as the design size.
    pl_pPage->resize(sz);
    return n;
}

int CFontPropertySheet::GetPageCount() const
{
    return m_pTab->count();
}

// Null when the index is not that of a page.
QWidget *CFontPropertySheet::GetPage(int vl_nIndex) const
{
    return m_pTab->widget(vl_nIndex);
}

// -1 while the sheet has no pages.
int CFontPropertySheet::GetActiveIndex() const
{
    return m_pTab->currentIndex();
}

void CFontPropertySheet::showEvent(QShowEvent *pl_pEvent)
{
    if (!m_bInitDone)
    {
        // A show event comes again after each hide and show; a second pass would scale the already
        // scaled sheet once more.
        m_bInitDone = true;
        // m_S_ChangeFont moves the sheet, which sets WA_Moved, and QDialog centres only a dialog
        // without that flag. A position chosen before the first show has the flag set already and
        // is kept.
        const bool bMoved = testAttribute(Qt::WA_Moved);
        OnInitDialog();
        if (!bMoved) // let the dialog centre itself at its new size
            setAttribute(Qt::WA_Moved, false);
    }
    QDialog::showEvent(pl_pEvent);
}

void CFontPropertySheet::EndDialog(int vl_nResult)
{
    done(vl_nResult);
}

void CFontPropertySheet::accept()
{
    EndDialog(1);
}

// Escape and the close button also arrive here. The code 2 is not QDialog::Rejected, which is 0,
// so a caller must compare the result with 1 instead of testing for nonzero.
void CFontPropertySheet::reject()
{
    EndDialog(2);
}

// Must run before the sheet's font changes: it measures in the old font, and m_S_ChangeFont then
// scales the geometry set here.
void CFontPropertySheet::m_S_BuildFrame()
{
    // The standard sheet in the template font: 7-unit margins, the tab control around the
    // largest page, 50 x 14-unit buttons at the bottom right, 4 units apart.
    const QSize base = CDlgUnit::s_F_sz_BaseUnits(font());
    const int nMarginX = CDlgUnit::s_F_n_ToPixelX(base, 7), nMarginY = CDlgUnit::s_F_n_ToPixelY(base, 7);
    const int nBtnW = CDlgUnit::s_F_n_ToPixelX(base, 50), nBtnH = CDlgUnit::s_F_n_ToPixelY(base, 14);
    const int nGapX = CDlgUnit::s_F_n_ToPixelX(base, 4), nGapY = CDlgUnit::s_F_n_ToPixelY(base, 4);
    QSize szPage(0, 0);
    for (int i = 0; i < m_pTab->count(); ++i)
        szPage = szPage.expandedTo(m_pTab->widget(i)->size());
    const int nFrame = 2 * m_pTab->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_pTab);
    const int nBar = m_pTab->tabBar()->sizeHint().height();
    // At least two buttons and their gap wide, so OK never starts left of the margin. With
    // 75-pixel buttons, a gap of 6 and a frame of 4, a 100-pixel page gives max(104, 156) = 156.
    const int nTabW = std::max(szPage.width() + nFrame, 2 * nBtnW + nGapX);
    const int nTabH = szPage.height() + nFrame + nBar;
    m_pTab->setGeometry(nMarginX, nMarginY, nTabW, nTabH);
    const int nBtnY = nMarginY + nTabH + nGapY;
    const int nRight = nMarginX + nTabW;
    m_pCancel->setGeometry(nRight - nBtnW, nBtnY, nBtnW, nBtnH);
    m_pOk->setGeometry(nRight - 2 * nBtnW - nGapX, nBtnY, nBtnW, nBtnH);
    resize(nRight + nMarginX, nBtnY + nBtnH + nMarginY);
}

bool CFontPropertySheet::OnInitDialog()
{
    // Pages inherit the sheet's font once it changes: keep their template fonts first.
    std::vector<QFont> pageFonts;
    for (int i = 0; i < m_pTab->count(); ++i)
        pageFonts.push_back(m_pTab->widget(i)->font());
    // Taken before m_S_BuildFrame, because giving the tab control its geometry can resize the
    // pages inside it.
    std::vector<QSize> pageSizes;
    for (int i = 0; i < m_pTab->count(); ++i)
        pageSizes.push_back(m_pTab->widget(i)->size());

    m_S_BuildFrame();
    // Scales the tab control and buttons, the sheet's direct children. The pages lie deeper, so
    // the loop below handles each with its own old font.
    m_S_ChangeFont(this, font());
    for (int i = 0; i < m_pTab->count(); ++i)
    {
        // Becoming current can make the tab control lay the page out again, so the design size is
        // restored after the switch.
        m_pTab->setCurrentIndex(i);
        QWidget *pPage = m_pTab->widget(i);
        pPage->resize(pageSizes[size_t(i)]); // its designed size, whatever the tab control did
        m_S_ChangeFont(pPage, pageFonts[size_t(i)]);
    }
    // The sheet always opens on its first page, whatever start page it was given.
    if (m_pTab->count() > 0)
        m_pTab->setCurrentIndex(0);
    return true;
}

CFontPropertySheet::stDef_Metrics CFontPropertySheet::s_F_Metrics(const QFont &vl_font)
{
    const QFontMetrics fm(vl_font);
    // Some fonts report a negative leading; it counts as 0 so that it cannot shrink the height.
    return {fm.averageCharWidth(), fm.height() + std::max(0, fm.leading())};
}

// Example: metrics 6 x 13 become 7 x 16 for a 300 x 200 client in a 310 x 230 window at (100,
// 100). The client becomes 350 x 246, the corner moves to (75, 77) and the window measures 360 x
// 276, with its centre still at (255, 215). Old metrics of 0 or less would divide by zero, so the
// rectangle is returned unchanged.
CRect CFontPropertySheet::s_F_rc_ScaleWindow(const CRect &vl_rcWnd, const CRect &vl_rcClient, stDef_Metrics vl_old,
                                             stDef_Metrics vl_new)
{
    if (vl_old.vm_nAvgWidth <= 0 || vl_old.vm_nHeight <= 0)
        return vl_rcWnd;
    const int32_t nNW = vl_new.vm_nAvgWidth * vl_rcClient.right / vl_old.vm_nAvgWidth;
    const int32_t nNH = vl_new.vm_nHeight * vl_rcClient.bottom / vl_old.vm_nHeight;
    const int32_t nLeft = vl_rcWnd.left - (nNW - vl_rcClient.right) / 2;
    const int32_t nTop = vl_rcWnd.top - (nNH - vl_rcClient.bottom) / 2;
    const int32_t nWidth = nNW - vl_rcClient.right + vl_rcWnd.Width() + vl_rcClient.left;
    const int32_t nHeight = nNH - vl_rcClient.bottom + vl_rcWnd.Height() + vl_rcClient.top;
    return CRect(nLeft, nTop, nLeft + nWidth, nTop + nHeight);
}

// Scaling edges instead of widths keeps neighbours touching: at 7/6, a control from 10 to 60
// becomes 11 to 70, and one starting at 60 also starts at 70.
CRect CFontPropertySheet::s_F_rc_ScaleChild(const CRect &vl_rc, stDef_Metrics vl_old, stDef_Metrics vl_new)
{
    if (vl_old.vm_nAvgWidth <= 0 || vl_old.vm_nHeight <= 0)
        return vl_rc;
    const int32_t nW = vl_new.vm_nAvgWidth, nOW = vl_old.vm_nAvgWidth;
    const int32_t nH = vl_new.vm_nHeight, nOH = vl_old.vm_nHeight;
    return CRect(vl_rc.left * nW / nOW, vl_rc.top * nH / nOH, vl_rc.right * nW / nOW, vl_rc.bottom * nH / nOH);
}

void CFontPropertySheet::m_S_ChangeFont(QWidget *pl_pWnd, const QFont &vl_fontOld)
{
    const stDef_Metrics old = s_F_Metrics(vl_fontOld);
    const stDef_Metrics neu = s_F_Metrics(*m_pFont);
    // For a top-level window the frame is included, as move() places the frame; a page has none,
    // so both rectangles have the same size.
    const CRect rcWnd(pl_pWnd->isWindow() ? pl_pWnd->frameGeometry() : pl_pWnd->geometry());
    const CRect rcClient(0, 0, pl_pWnd->width(), pl_pWnd->height());
    const CRect rcNew = s_F_rc_ScaleWindow(rcWnd, rcClient, old, neu);
    pl_pWnd->move(rcNew.left, rcNew.top);
    // resize() takes the size without the frame, so its thickness is taken off again: 360 - 10 =
    // 350 in the example at s_F_rc_ScaleWindow.
    pl_pWnd->resize(rcNew.Width() - (rcWnd.Width() - rcClient.Width()),
                    rcNew.Height() - (rcWnd.Height() - rcClient.Height()));
    pl_pWnd->setFont(*m_pFont);
    // Direct children only; grandchildren keep their places.
    for (QObject *pObj : pl_pWnd->children())
    {
        QWidget *pChild = qobject_cast<QWidget *>(pObj);
        if (pChild == nullptr || pChild->isWindow())
            continue;
        // Set on each child too, since one with a font of its own would not inherit the parent's.
        pChild->setFont(*m_pFont);
        pChild->setGeometry(s_F_rc_ScaleChild(CRect(pChild->geometry()), old, neu).ToQRect());
    }
}
