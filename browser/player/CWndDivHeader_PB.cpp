/*
 * Draws a cell's title as text over the picture. New channel info goes through the base and
 * requests a repaint, and each paint rebuilds the title from the stored numbers, so no cached
 * string can go stale.
 */
#include "browser/player/CWndDivHeader_PB.h"

#include <QPainter>

namespace nsPlayerOcx
{
    CWndDivHeader_PB::CWndDivHeader_PB()
    {
        setObjectName(QStringLiteral("CWndDivHeader_PB"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool CWndDivHeader_PB::m_F_b_Init(stDef_WndDivHeaderInit vl_init)
    {
        // Once the window exists, a further call reports success and ignores vl_init.
        if (m_F_b_IsWindow())
            return true;
        const bool ok = CWndDivHeader_Base::m_F_b_Init(vl_init);
        // Black is the colour key: nothing but the text covers the picture.
        setAutoFillBackground(false);
        setAttribute(Qt::WA_NoSystemBackground);
        raise();
        return ok;
    }

    void CWndDivHeader_PB::m_S_DeleteSelf(CWndDivHeader_Base **pl_pSelf)
    {
        if (pl_pSelf)
            *pl_pSelf = nullptr;
        delete this;
    }

    void CWndDivHeader_PB::m_S_SetChInfo(int vl_nDevice, int vl_nChannel)
    {
        CWndDivHeader_Base::m_S_SetChInfo(vl_nDevice, vl_nChannel);
        update();
    }

    QString CWndDivHeader_PB::m_F_s_Title() const
    {
        if (vm_nDevice < 0 || vm_nChannel < 0)
            return QString();
        // Channels count from 0, so channel 0 reads "C01" and channel 11 reads "C12".
        return QString::asprintf("C%02d", vm_nChannel + 1);
    }

    void CWndDivHeader_PB::m_S_OnPaint(QPainter &vl_dc)
    {
        const QString title = m_F_s_Title();
        if (title.isEmpty())
            return;
        const QRect rc = rect().adjusted(0, 0, -21, 0);
        vl_dc.setPen(QColor::fromRgb(vs_clrShadow));
        // These eight offsets ring (3, 1), where the coloured text goes, giving it a one-pixel
        // outline. The coloured pass must come last or the outline would cover it.
        for (QPoint o : {QPoint(2, 0), QPoint(3, 0), QPoint(4, 0), QPoint(2, 1), QPoint(4, 1), QPoint(2, 2), QPoint(3, 2),
                         QPoint(4, 2)})
            vl_dc.drawText(rc.translated(o), Qt::AlignLeft | Qt::AlignTop, title);
        vl_dc.setPen(QColor::fromRgb(vs_clrText));
        vl_dc.drawText(rc.translated(3, 1), Qt::AlignLeft | Qt::AlignTop, title);
    }
}
