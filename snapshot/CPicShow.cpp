/*
 * A tile for one snapshot: a caption row with tick boxes above a picture held by a drawing
 * surface. m_F_b_Create binds the snapshot and attaches the surface; after that, showing, resizing
 * and clicks all go through m_S_Redraw, which renders into the surface. paintEvent fills only the
 * caption row.
 */
#include "snapshot/CPicShow.h"

#include "gui/render/CDrawSurface.h"
#include "snapshot/CSnapshotObj.h"
#include "snapshot/CSnapshotPic.h"
#include "snapshot/SnapshotDraw.h"
#include "snapshot/SnapshotLang.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>

CPicShow::CPicShow(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    // The caption row and the picture cover the whole tile.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CPicShow::~CPicShow() = default;

bool CPicShow::m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, CSnapshotObj *pl_pObj)
{
    if (!pl_pObj)
        return false;
    // The snapshot is read again at each redraw, so it must stay valid while the tile can draw.
    vm_pObj = pl_pObj;
    // setParent hides the widget, which is why show() is needed at the end.
    setParent(pl_pParent);
    setGeometry(vl_rc.ToQRect());
    vm_pSurface = CDrawSurface::s_F_p_Attach(this);

    const BITMAPINFOHEADER bmi = CSnapshotPic::s_F_st_Header(pl_pObj->vm_pic);
    vm_pCaption = new QCheckBox(this);
    vm_pCaption->setGeometry(0, 0, 320, vs_nCaptionHeight);
    // Channels count from 0 but are shown from 1: channel 0 at 1920 by 1080 starts with "Cam001
    // 1920x1080".
    vm_pCaption->setText(QString::asprintf("Cam%03d %3dx%3d ", pl_pObj->vm_nCh + 1, int(bmi.biWidth),
                                           int(bmi.biHeight)) +
                         pl_pObj->vm_sTitle + QLatin1Char(' '));
    vm_pCaption->setChecked(true);

    vm_pPaste = new QCheckBox(this);
    vm_pPaste->setGeometry(160, 0, 160, vs_nCaptionHeight);
    vm_pPaste->setAutoFillBackground(true); // covers the caption box's right half
    vm_pPaste->setText(pl_pObj->vm_pLang ? SnapshotLang::s_F_s_Text(pl_pObj->vm_pLang, QStringLiteral("PasteText"),
                                                                     QStringLiteral("Paste Text"))
                                         : QString());
    const bool bText2 = !pl_pObj->vm_sText2.isEmpty();
    // A hidden box must also be unticked, because mousePressEvent looks at the tick and not at
    // visibility.
    vm_pPaste->setChecked(bText2);
    vm_pPaste->setVisible(bText2);
    // clicked fires for user clicks only, so the setChecked above causes no redraw.
    connect(vm_pPaste, &QCheckBox::clicked, this, [this] { m_S_Redraw(); });
    show();
    return true;
}

bool CPicShow::m_F_b_Ticked() const
{
    return vm_pCaption && vm_pCaption->isChecked();
}

void CPicShow::m_S_Redraw()
{
    // The target starts below the caption row and follows the current size, so a resize needs a
    // new rendering.
    if (vm_pObj)
        SnapshotDraw::s_F_b_Draw(vm_render, vm_pSurface, vm_pObj->vm_pic,
                                 CRect(0, vs_nCaptionHeight, width(), height()));
    update();
}

void CPicShow::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton && vm_pPaste && vm_pPaste->isChecked())
    {
        vm_ptPaste = pl_pEvent->position().toPoint();
        m_S_Redraw();
    }
    // The base handler ignores the press, which lets it travel on to the parent widget.
    QWidget::mousePressEvent(pl_pEvent);
}

void CPicShow::paintEvent(QPaintEvent *)
{
    // The caption row shows the dialog's face, the rest the picture the surface holds.
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), vs_nCaptionHeight), palette().color(QPalette::Window));
}

void CPicShow::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_Redraw();
}

void CPicShow::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    m_S_Redraw();
}
