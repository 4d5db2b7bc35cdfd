/*
 * Hosts two pages in a container, with a row of three buttons along the bottom edge. m_S_Create
 * builds the container, then the buttons, then the pages, and the resize handler lays them all out
 * once they exist. The first two buttons switch pages by visibility alone, while the third opens
 * the set-up dialog and leaves the current page as it is. Left-button presses, drags and releases
 * on the bare background are passed on to the parent through CTabWnd.
 */
#include "gui/toolbox/CTabCtrlOO.h"

#include "gui/core/CGuiLang.h"
#include "gui/toolbox/CTabBtn.h"
#include "gui/toolbox/CTabWnd.h"

#include <QMouseEvent>

CTabCtrlOO::CTabCtrlOO(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    m_pContainer = new CTabWnd(this);
    m_pContainer->hide();
}

CTabCtrlOO::~CTabCtrlOO() = default;

void CTabCtrlOO::m_S_Create(QWidget *pl_pParent, int vl_nKind, DWORD vl_nBtnUnit, DWORD vl_nBtnRowHeight)
{
    setObjectName(QStringLiteral("TabCtrl"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QxColor(vs_rgbBackground));
    setPalette(pal);
    setAutoFillBackground(true);
    setParent(pl_pParent);
    setGeometry(0, 0, 1020, 760);
    m_bCreated = true;
    m_nBtnRowHeight = int(vl_nBtnRowHeight);
    m_pParent = pl_pParent;
    m_nKind = vl_nKind;
    m_nBtnUnit = int(vl_nBtnUnit);
    m_pContainer->m_S_Create(this, m_nKind, 1);
    m_S_CreateTabBtn();
    m_S_CreateTabWnd();
    show();
}

void CTabCtrlOO::m_S_CreateTabBtn()
{
    // Status 1 on the first button matches the page that the first resize shows.
    struct
    {
        const char *key;
        int setup;
        int status;
    } const btns[3] = {{"Primary", 0, 1}, {"Secondary", 0, 0}, {"SetUp", 1, 0}};
    for (int i = 0; i < 3; ++i)
    {
        const QString sKey = QString::fromLatin1(btns[i].key);
        const QString sText = CGuiLang::s_F_s_Get(sKey, sKey);
        auto *pBtn = new CTabBtn;
        // The button is made without a parent; this call makes it a child of the control, which
        // then owns it. The rectangle is provisional, as the resize handler moves the buttons to
        // the bottom.
        pBtn->m_S_Create(this, DWORD(vs_nIdStartBtn + i), sText, sText,
                         CRect(i * m_nBtnUnit, 0, (i + 1) * m_nBtnUnit, m_nBtnRowHeight), btns[i].setup);
        pBtn->m_S_SetBtnClickStatus(btns[i].status);
        const unsigned nID = unsigned(vs_nIdStartBtn + i);
        connect(pBtn, &QPushButton::clicked, this, [this, nID] { m_S_OnClickTabBtn(nID); });
        m_entry[i].vm_pBtn = pBtn;
    }
}

void CTabCtrlOO::m_S_CreateTabWnd()
{
    for (int i = 0; i < 2; ++i)
    {
        m_entry[i].vm_pPage = new CTabWnd;
        // The pages are children of the container, so their geometry is relative to it and they
        // are deleted with it.
        m_entry[i].vm_pPage->m_S_Create(m_pContainer, m_nKind, 0);
    }
}

CTabWnd *CTabCtrlOO::m_F_p_Page(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < 2 ? m_entry[vl_nIndex].vm_pPage : nullptr;
}

CTabBtn *CTabCtrlOO::m_F_p_Btn(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < 3 ? m_entry[vl_nIndex].vm_pBtn : nullptr;
}

void CTabCtrlOO::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    // Size events can come before m_S_Create has finished, when there are no pages to lay out yet.
    if (!m_bCreated || m_entry[0].vm_pPage == nullptr || m_entry[1].vm_pPage == nullptr)
        return;
    const CRect rcC(0, 0, width(), height());
    if (m_pContainer->m_F_b_Created())
        m_pContainer->setGeometry(rcC.left, rcC.top, rcC.Width(), rcC.bottom - m_nBtnRowHeight - rcC.top);
    if (m_entry[0].vm_pPage->m_F_b_Created() || m_entry[1].vm_pPage->m_F_b_Created())
    {
        // Done once only: a later resize must not bring the first page back after the user has
        // switched.
        if (m_nFirstSize == 1)
        {
            m_entry[0].vm_pPage->show();
            m_entry[1].vm_pPage->hide();
            m_nFirstSize = 0;
        }
        m_S_ChangeTabWndSize();
    }
    if (m_entry[0].vm_pBtn != nullptr || m_entry[1].vm_pBtn != nullptr)
        m_S_ChangeTabBtnSize();
}

void CTabCtrlOO::m_S_ChangeTabBtnSize()
{
    // The row sits right below the page area: at a height of 760 and a row height of 30, pages end
    // and buttons begin at 730.
    for (int i = 0; i < 3 && m_entry[i].vm_pBtn != nullptr; ++i)
        m_entry[i].vm_pBtn->setGeometry(vs_nBtnWidth * i, height() - m_nBtnRowHeight, vs_nBtnWidth, m_nBtnRowHeight);
}

void CTabCtrlOO::m_S_ChangeTabWndSize()
{
    const QRect rcTarget(0, 0, width(), height() - m_nBtnRowHeight);
    // The hidden page is sized too, so switching needs no new layout.
    for (int i = 0; i < 2 && m_entry[i].vm_pPage != nullptr && m_entry[i].vm_pPage->m_F_b_Created(); ++i)
    {
        CTabWnd *pPage = m_entry[i].vm_pPage;
        if (pPage->geometry() == rcTarget)
            pPage->m_S_ChangeChildSize(); // unchanged size: no size message will come, so lay it out now
        else
            pPage->setGeometry(rcTarget); // the page lays itself out through its size timer
    }
}

void CTabCtrlOO::m_S_OnClickTabBtn(unsigned vl_nID)
{
    int nSel;
    if (vl_nID == vs_nIdStartBtn)
        nSel = 0;
    else if (vl_nID == vs_nIdStartBtn + 1)
        nSel = 1;
    else if (vl_nID == vs_nIdStartBtn + 2)
        return m_S_SetUpDlgDoModal();
    else
        nSel = -1;
    for (int i = 0; i < 2; ++i)
    {
        if (m_entry[i].vm_pBtn != nullptr)
            m_entry[i].vm_pBtn->m_S_SetBtnClickStatus(i == nSel ? 1 : 0);
        if (m_entry[i].vm_pPage != nullptr)
            m_entry[i].vm_pPage->setVisible(i == nSel);
    }
    if (m_entry[2].vm_pBtn != nullptr)
        m_entry[2].vm_pBtn->setChecked(true); // a plain push button: no visible effect
}

void CTabCtrlOO::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        m_nMouseDown = 1;
        CTabWnd::s_S_ForwardMouse(this, m_pParent, pl_pEvent);
    }
    // Accepting the event keeps Qt from passing it up to the parent as well, which would deliver a
    // forwarded press twice.
    pl_pEvent->accept();
}

void CTabCtrlOO::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        m_nMouseDown = 0;
        CTabWnd::s_S_ForwardMouse(this, m_pParent, pl_pEvent);
    }
    pl_pEvent->accept();
}

void CTabCtrlOO::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    // Moves are forwarded only between a left press and its release on this control.
    if (m_nMouseDown != 0)
        CTabWnd::s_S_ForwardMouse(this, m_pParent, pl_pEvent);
    pl_pEvent->accept();
}
