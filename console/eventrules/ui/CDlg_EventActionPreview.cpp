/*
 * Assigns cameras to the cells of a chosen screen division and stores the result as a Type 11
 * action. Each division has its own camera vector in vm_arrCams, so switching divisions and back
 * keeps the choices while the dialog is open. m_S_Layout places the cells for the current
 * division, and a click on a cell goes through m_S_SelectCell, which points the camera list at it.
 * Choosing a camera writes to both the vector and the cell. m_S_OnOK saves only the current
 * division.
 */
#include "console/eventrules/ui/CDlg_EventActionPreview.h"

#include "base/CRect.h"
#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "global/env/CPreDef_Base.h"
#include "gui/divwnd/stDef_WndViewChInfo.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

CWndQuadView::CWndQuadView(int vl_nIndex, QWidget *pl_pParent) : QWidget(pl_pParent), vm_nIndex(vl_nIndex)
{
    setObjectName(QString::number(1000 + vl_nIndex));
    setCursor(Qt::ArrowCursor);
}

void CWndQuadView::paintEvent(QPaintEvent *)
{
    if (vm_nIndex < 0)
        return;
    QPainter p(this);
    const QColor frame = QColor::fromRgb(vm_bHighlight ? vs_clrHighlight : vs_clrFrame);
    // The whole cell is filled with the frame colour and then covered in black one pixel further
    // in, which leaves a one-pixel border. The text uses the same colour, so a highlighted cell
    // changes both.
    p.fillRect(rect(), frame);
    p.fillRect(rect().adjusted(1, 1, -1, -1), Qt::black);
    QFont f = p.font();
    f.setPixelSize(36);
    p.setFont(f);
    p.setPen(frame);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
               vm_nCamera < 1 ? QStringLiteral("None") : QString::number(vm_nCamera));
}

void CWndQuadView::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
        emit sig_Clicked(vm_nIndex);
    QWidget::mousePressEvent(pl_pEvent);
}

CDlg_EventActionPreview::CDlg_EventActionPreview(QWidget *pl_pParent)
    : CDlg_EventActionBase(pl_pParent, QStringLiteral("CDlg_EventActionPreview"), 300, 260)
{
    const QFont f = font();
    vm_pGroup = new QGroupBox(this);
    vm_pGroup->setObjectName(QStringLiteral("1456"));
    vm_pGroup->setGeometry(RuleDlgKit::ToPixels(f, {7, 7, 286, 225}));
    vm_pDivLabel = new QLabel(this);
    vm_pDivLabel->setObjectName(QStringLiteral("1457"));
    vm_pDivLabel->setGeometry(RuleDlgKit::ToPixels(f, {15, 22, 50, 12}));
    vm_pDivision = new QComboBox(this);
    vm_pDivision->setObjectName(QString::number(vs_nIdDivision));
    vm_pDivision->setGeometry(RuleDlgKit::ToPixels(f, {65, 20, 60, 14}));
    vm_pCamLabel = new QLabel(this);
    vm_pCamLabel->setObjectName(QStringLiteral("1458"));
    vm_pCamLabel->setGeometry(RuleDlgKit::ToPixels(f, {140, 22, 70, 12}));
    vm_pCamera = new QComboBox(this);
    vm_pCamera->setObjectName(QString::number(vs_nIdCamera));
    vm_pCamera->setGeometry(RuleDlgKit::ToPixels(f, {215, 20, 70, 14}));
    vm_pArea = new QWidget(this);
    vm_pArea->setObjectName(QString::number(vs_nIdArea));
    vm_pArea->setGeometry(RuleDlgKit::ToPixels(f, {15, 40, 270, 185}));
    // All 64 cells are created once and reused by every division; m_S_Layout only moves, shows or
    // hides them.
    for (int i = 0; i < vs_nCells; ++i)
    {
        vm_pCells[size_t(i)] = new CWndQuadView(i, vm_pArea);
        vm_pCells[size_t(i)]->setGeometry(0, 0, 0, 0);
        connect(vm_pCells[size_t(i)], &CWndQuadView::sig_Clicked, this, &CDlg_EventActionPreview::m_S_SelectCell);
    }
    // The length of each vector is the cell count of its division, and m_S_Layout, the parser and
    // m_S_OnOK rely on it. Zero means no camera.
    for (int d = 0; d < vs_nDivisions; ++d)
        vm_arrCams[size_t(d)].assign(size_t(CPreDef_Base::s_nDivWndCountArray[d]), 0);
}

CWndQuadView *CDlg_EventActionPreview::m_F_p_Cell(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < vs_nCells ? vm_pCells[size_t(vl_nIndex)] : nullptr;
}

void CDlg_EventActionPreview::m_S_Fill()
{
    for (int d = 0; d < vs_nDivisions; ++d)
        vm_pDivision->addItem(QString::number(CPreDef_Base::s_nDivWndCountArray[d]), d);
    vm_pCamera->addItem(m_F_s_Text("None", "None"), 0);
    for (int c = 1; c <= 64; ++c)
        vm_pCamera->addItem(QString::number(c), c);

    // A stored division outside the table shows as the single cell.
    int div = m_F_n_ActionInt("Div", 0);
    if (div < 0 || div >= vs_nDivisions)
        div = 0;
    const CXmlObj *x = m_F_p_Event();
    const QString divCam = x ? x->m_F_s_GetValue(m_F_s_ActionPath(), QStringLiteral("DivCam"), QString()) : QString();
    std::vector<int> &cams = vm_arrCams[size_t(div)];
    qsizetype at = 0;
    // Parsing stops at the end of the text or when the division is full, so surplus entries are
    // ignored and missing ones stay 0. The document counts cameras from 0 and the dialog from 1:
    // "3,-1,70" becomes 4, 0, 0.
    for (size_t k = 0; k < cams.size() && at <= divCam.size() && !divCam.isEmpty(); ++k)
    {
        qsizetype end = divCam.indexOf(u',', at);
        if (end < 0)
            end = divCam.size();
        bool ok = false;
        const int n = QStringView(divCam).mid(at, end - at).trimmed().toInt(&ok);
        // An entry that names no camera 0-63 is an empty cell.
        cams[k] = ok && n >= 0 && n < 64 ? n + 1 : 0;
        at = end + 1;
    }
    vm_pDivision->setCurrentIndex(div);
    // Setting the index in code doesn't emit activated, so the first layout needs the explicit
    // m_S_Layout call below.
    connect(vm_pDivision, &QComboBox::activated, this, [this](int idx) { m_S_Layout(vm_pDivision->itemData(idx).toInt()); });
    connect(vm_pCamera, &QComboBox::activated, this, [this](int idx) {
        const auto &cams = vm_arrCams[size_t(vm_nDiv)];
        if (vm_nSelCell < 0 || vm_nSelCell >= int(cams.size()))
            return;
        const int cam = vm_pCamera->itemData(idx).toInt();
        // The vector is what gets saved and the cell is only its picture, so both must change
        // together.
        vm_arrCams[size_t(vm_nDiv)][size_t(vm_nSelCell)] = cam;
        vm_pCells[size_t(vm_nSelCell)]->vm_nCamera = cam;
        vm_pCells[size_t(vm_nSelCell)]->update();
    });
    m_S_Layout(div);

    setWindowTitle(m_F_s_Text("Preview", "Preview"));
    vm_pGroup->setTitle(m_F_s_Text("Configuration", "Configuration"));
    vm_pDivLabel->setText(m_F_s_Text("Division", "Division"));
    vm_pCamLabel->setText(m_F_s_Text("PopUp_Camera", "Pop Up Camera"));
}

void CDlg_EventActionPreview::m_S_Layout(int vl_nDiv)
{
    if (vl_nDiv < 0 || vl_nDiv >= vs_nDivisions)
        return;
    vm_nDiv = vl_nDiv;
    CRect rects[vs_nCells];
    // Cells are children of vm_pArea, so the rectangles are computed from its own origin at 0, 0.
    QX_CalDivLayout(vl_nDiv, CRect(0, 0, vm_pArea->width(), vm_pArea->height()), rects);
    const auto &cams = vm_arrCams[size_t(vl_nDiv)];
    for (int i = 0; i < vs_nCells; ++i)
    {
        CWndQuadView *cell = vm_pCells[size_t(i)];
        // The highlight is cleared on every cell, hidden ones included, so none reappears
        // highlighted when a larger division is chosen later.
        cell->vm_bHighlight = false;
        if (i < int(cams.size()))
        {
            const CRect &r = rects[i];
            cell->setGeometry(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
            cell->vm_nCamera = cams[size_t(i)];
            cell->show();
        }
        else
        {
            cell->setGeometry(0, 0, 0, 0);
            cell->hide();
        }
        cell->update();
    }
    // The old index belongs to the previous layout and may now name a hidden cell. It is reset
    // before the first cell is selected.
    vm_nSelCell = -1;
    m_S_SelectCell(0);
}

void CDlg_EventActionPreview::m_S_SelectCell(int vl_nIndex)
{
    if (vl_nIndex < 0 || vl_nIndex >= vs_nCells)
        return;
    // m_F_p_Cell returns null for -1, so the first selection after a layout has no old cell to
    // clear.
    if (CWndQuadView *old = m_F_p_Cell(vm_nSelCell))
    {
        old->vm_bHighlight = false;
        old->update();
    }
    vm_nSelCell = vl_nIndex;
    CWndQuadView *cell = vm_pCells[size_t(vl_nIndex)];
    cell->vm_bHighlight = true;
    cell->update();
    // Moving the camera list to the cell's entry doesn't emit activated, so merely selecting a
    // cell never alters its camera.
    const int idx = vm_pCamera->findData(cell->vm_nCamera);
    vm_pCamera->setCurrentIndex(idx >= 0 ? idx : 0);
}

void CDlg_EventActionPreview::m_S_OnOK()
{
    CXmlObj *x = m_F_p_Event();
    if (!x)
        return;
    QStringList parts;
    for (int cam : vm_arrCams[size_t(vm_nDiv)])
        parts << QString::number(cam - 1);
    const QString path = m_F_s_ActionPath();
    m_S_CountRule({11});
    x->m_F_b_SetValue(path, QStringLiteral("Type"), LONG(11));
    x->m_F_b_SetValue(path, QStringLiteral("Div"), LONG(vm_nDiv));
    x->m_F_b_SetValue(path, QStringLiteral("DivCam"), parts.join(u','));
    accept();
}
