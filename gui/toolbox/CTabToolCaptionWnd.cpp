/*
 * Builds the bar's four buttons once, places them on each resize and turns clicks into calls on
 * the owning pane. m_S_Create has to run first: it stores the pane and the set-up flag, then makes
 * the buttons that the other methods look up in m_pBtn. The pane does the collapsing and
 * restoring; the code here only switches which buttons are visible.
 */
#include "gui/toolbox/CTabToolCaptionWnd.h"

#include "gui/buttons/CPngBtn.h"
#include "gui/toolbox/CTabToolWnd.h"

#include <QFont>

CTabToolCaptionWnd::CTabToolCaptionWnd(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    // A child would otherwise appear together with its parent; hidden explicitly, the bar stays
    // off screen until m_S_Create shows it.
    hide();
}

CTabToolCaptionWnd::~CTabToolCaptionWnd() = default;

void CTabToolCaptionWnd::m_S_Create(CTabToolWnd *pl_pPane, const CRect &vl_rc, const QString &vl_sTitle,
                                    int vl_nSetupBtn)
{
    setObjectName(QStringLiteral("TabToolCaptionWnd"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QxColor(vs_rgbCaptionBackground));
    setPalette(pal);
    setAutoFillBackground(true);
    m_pPane = pl_pPane;
    m_rcCreate = vl_rc;
    m_sTitle = vl_sTitle;
    m_nSetupBtn = vl_nSetupBtn;
    // Placed in the pane's client area, inside its border.
    const QPoint ptClient = pl_pPane != nullptr ? pl_pPane->contentsRect().topLeft() : QPoint();
    // setParent hides the widget, which is why show() comes last; by then the buttons exist for
    // the resizeEvent that places them.
    setParent(pl_pPane);
    setGeometry(QRect(ptClient, QSize(vl_rc.right, vl_rc.bottom)));
    m_bCreated = true;
    m_S_CreateSysFuncBtn();
    show();
}

void CTabToolCaptionWnd::m_S_CreateSysFuncBtn()
{
    for (int i = 0; i < 3; ++i)
    {
        auto *pBtn = new CPngBtn;
        pBtn->m_S_Create(this, vs_nIdStartBtn + i, CRect(3, 3, 22, 22), QString(), QString(), false);
        pBtn->m_S_SetFaceColor(vs_rgbCaptionBackground);
        const unsigned nID = unsigned(vs_nIdStartBtn + i);
        connect(pBtn, &QPushButton::clicked, this, [this, nID] { m_S_OnClickSysFuncBtn(nID); });
        m_pBtn[i] = pBtn;
    }
    // Restore shares its place with minimise, so just one of the two is visible at a time.
    m_pBtn[1]->hide();
    if (m_nSetupBtn == 0)
        m_pBtn[2]->hide();

    auto *pTitle = new CPngBtn;
    pTitle->m_S_Create(this, vs_nIdStartBtn + 3, CRect(0, 0, vs_nBtnTitleWidth, m_rcCreate.Height()), m_sTitle,
                       m_sTitle, false);
    pTitle->setFocusPolicy(Qt::NoFocus); // no focus frame
    pTitle->m_S_SetFaceColor(vs_rgbCaptionBackground);
    pTitle->m_S_SetTextColor(vs_rgbText, vs_rgbText);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(15);
    font.setWeight(QFont::Bold);
    pTitle->setFont(font);
    m_pBtn[3] = pTitle;
}

// Has an effect only after m_S_Create: while there are no buttons, the paths are skipped without
// notice.
void CTabToolCaptionWnd::m_S_SetBtnPng(const QString &vl_sMin, const QString &vl_sRestore, const QString &vl_sSetup,
                                       const QString &vl_sTitle)
{
    const QString *paths[4] = {&vl_sMin, &vl_sRestore, &vl_sSetup, &vl_sTitle};
    for (int i = 0; i < 4; ++i)
        if (m_pBtn[i] != nullptr && !paths[i]->isEmpty())
            m_pBtn[i]->m_S_SetPng(*paths[i], QString(), QString(), QString());
}

CPngBtn *CTabToolCaptionWnd::m_F_p_GetCaptionSysFuncBtn(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < 4 ? m_pBtn[vl_nIndex] : nullptr;
}

void CTabToolCaptionWnd::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    const CRect rcC(0, 0, width(), height());
    for (int i = 0; i < 4 && m_pBtn[i] != nullptr; ++i)
    {
        CRect rc;
        if (i <= 1)
            rc = CRect(rcC.right - 22, 3, rcC.right - 3, 22);
        else if (i == 2)
            rc = CRect(3, 3, 22, 22);
        else
        {
            // The title keeps its width and is centred: a 300-pixel bar with a 200-pixel title
            // gives 150 - 100 = 50 to 150 + 100 = 250.
            const int nW = m_pBtn[i]->width();
            rc = CRect(rcC.Width() / 2 - nW / 2, rcC.top + 3, rcC.Width() / 2 + nW / 2, rcC.bottom - 3);
        }
        m_pBtn[i]->setGeometry(rc.ToQRect());
        m_pBtn[i]->update();
    }
}

void CTabToolCaptionWnd::m_S_OnClickSysFuncBtn(unsigned vl_nID)
{
    if (m_pPane == nullptr)
        return;
    switch (vl_nID)
    {
    case vs_nIdStartBtn: // minimise
        m_pBtn[0]->hide();
        m_pBtn[1]->show();
        // Set-up comes and goes with the pane only when the flag is 1; with 0 it was hidden at
        // creation and a restore must not bring it back.
        if (m_nSetupBtn == 1)
            m_pBtn[2]->hide();
        m_pPane->m_S_OnClickMinBtn();
        break;
    case vs_nIdStartBtn + 1: // restore
        m_pBtn[0]->show();
        m_pBtn[1]->hide();
        if (m_nSetupBtn == 1)
            m_pBtn[2]->show();
        m_pPane->m_S_OnClickRestoreBtn();
        break;
    case vs_nIdStartBtn + 2:
        m_pPane->m_S_OnClickSetupBtn();
        break;
    default:
        break;
    }
}
