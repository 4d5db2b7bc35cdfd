/*
 * Paints a level box by polling: a timer repaints it every 250 ms, and each paint fetches the
 * motion flag afresh from the video area, so no change signal is needed.
 */
#include "camdrivers/ui/motion/CMotionStatWnd.h"

#include "camdrivers/ui/motion/CMotionWndObj.h"
#include "gui/core/QxColor.h"

#include <QPainter>

CMotionStatWnd::CMotionStatWnd(CMotionWndObj *pl_pArea, int vl_nNumber)
    : QWidget(pl_pArea), vm_pArea(pl_pArea), vm_nNumber(vl_nNumber)
{
    setObjectName(QStringLiteral("MotionLevel%1").arg(vl_nNumber));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    setEnabled(false);
    vm_timerDraw.setInterval(vs_nDrawMs);
    connect(&vm_timerDraw, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    vm_timerDraw.start();
}

CMotionStatWnd::~CMotionStatWnd() = default;

void CMotionStatWnd::paintEvent(QPaintEvent *)
{
    vm_nShown = vm_pArea->m_F_n_Flag(vm_nNumber);
    QPainter p(this);
    // 80 of 255 gives an opacity of about 0.31, so the picture stays visible through the colour.
    p.setOpacity(vs_nAlpha / 255.0);
    p.fillRect(rect(), QxColor(vm_nShown == 1 ? vs_rgbMotion : vs_rgbQuiet));
}
