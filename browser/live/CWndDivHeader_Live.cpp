/*
 * Paints the title bar of a live cell from values that setters push in. m_F_b_InitHeader fixes
 * overlap and position, and the position decides what is drawn: 0 gives the camera name and record
 * letter, any other value the frame rate and bit rate. m_S_SetChInfo looks up the name; while the
 * device or channel is negative, both text methods return empty strings and only the background is
 * painted.
 */
#include "browser/live/CWndDivHeader_Live.h"

#include "global/env/CEnvObj.h"

#include <QPainter>
#include <QPixmap>

namespace nsLiveOcx
{
    CWndDivHeader_Live::CWndDivHeader_Live(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv)
    {
        setObjectName(QStringLiteral("CWndDivHeader_Live"));
    }

    bool CWndDivHeader_Live::m_F_b_InitHeader(CWndDivView_Base *pl_pView, int, bool vl_bOverlap, int vl_nPos)
    {
        vm_bOverlap = vl_bOverlap;
        vm_nPos = vl_nPos;
        // Overlapped, the bar lies over the picture as a translucent overlay of the cell.
        const bool ok = m_F_b_Init({pl_pView, uint32_t(pl_pView ? pl_pView->m_F_n_GetDisplayCh() : 0)});
        if (vl_bOverlap)
            raise();
        return ok;
    }

    void CWndDivHeader_Live::m_S_DeleteSelf(CWndDivHeader_Base **pl_pSelf)
    {
        if (pl_pSelf)
            *pl_pSelf = nullptr;
        delete this;
    }

    void CWndDivHeader_Live::m_S_SetChInfo(int vl_nDevice, int vl_nChannel)
    {
        // Cleared first, so that a channel out of range does not keep the name of the camera shown
        // before.
        vm_sName.clear();
        // Numbers are padded to three digits: device 4, channel 0 reads the name at
        // /root/Device/D004/C000.
        if (vm_pEnv && vl_nDevice >= 0 && vl_nDevice <= 63 && vl_nChannel >= 0 && vl_nChannel <= 63)
            vm_sName = vm_pEnv->m_F_p_GetSystemXML()->m_F_s_GetValue(
                QStringLiteral("/root/Device/D%1/C%2").arg(vl_nDevice, 3, 10, QLatin1Char('0')).arg(vl_nChannel, 3, 10, QLatin1Char('0')),
                QStringLiteral("Name"));
        CWndDivHeader_Base::m_S_SetChInfo(vl_nDevice, vl_nChannel);
    }

    QString CWndDivHeader_Live::s_F_s_Figures(int vl_nFps, int vl_nBitrate)
    {
        // A negative figure means "leave it out". 5 and 300 give "FPS:05   Bitrate:0300Kbps", -1
        // and 300 only the bit rate, -1 and -1 an empty string.
        if (vl_nFps >= 0 && vl_nBitrate >= 0)
            return QString::asprintf("FPS:%02d   Bitrate:%04dKbps", vl_nFps, vl_nBitrate);
        if (vl_nFps >= 0)
            return QString::asprintf("FPS:%02d", vl_nFps);
        if (vl_nBitrate >= 0)
            return QString::asprintf("Bitrate:%04dKbps", vl_nBitrate);
        return QString();
    }

    QString CWndDivHeader_Live::s_F_s_RecordLetter(int vl_nCode)
    {
        switch (vl_nCode)
        {
        case 1: return QStringLiteral("R");
        case 2: return QStringLiteral("M");
        case 3: return QStringLiteral("D");
        case 4: return QStringLiteral("E");
        default: return QString();
        }
    }

    QString CWndDivHeader_Live::m_F_s_LeftText() const
    {
        if (vm_nDevice < 0 || vm_nChannel < 0)
            return QString();
        // Device 4 named "Gate" reads "C05 Gate". The name goes in last, so a "%1" inside it is
        // not taken for a placeholder.
        if (vm_nPos == 0)
            return vm_bShowName ? QStringLiteral("C%1 %2").arg(vm_nDevice + 1, 2, 10, QLatin1Char('0')).arg(vm_sName) : QString();
        return s_F_s_Figures(vm_nFps, vm_nBitrate);
    }

    QString CWndDivHeader_Live::m_F_s_RecordLetter() const
    {
        return vm_nPos == 0 && vm_nDevice >= 0 && vm_nChannel >= 0 ? s_F_s_RecordLetter(vm_nRecord) : QString();
    }

    void CWndDivHeader_Live::m_S_OnPaint(QPainter &vl_dc)
    {
        // Drawn into a memory picture and copied in one step.
        QPixmap mem(size());
        QColor back = vm_bOverlap ? QColor(0, 0, 0, vs_nAlpha) : QColor(115, 150, 190);
        // A new pixmap has undefined content, so the overlay starts fully transparent before the
        // half-clear black is blended over it once.
        mem.fill(vm_bOverlap ? Qt::transparent : back);
        {
            // The inner block ends this painter before the finished picture is copied to the
            // widget.
            QPainter dc(&mem);
            if (vm_bOverlap)
                dc.fillRect(mem.rect(), back);
            // Five dark copies shifted by one or two pixels form an outline that keeps the
            // coloured text readable over a bright picture.
            auto shadowed = [&dc](const QRect &rc, int flags, const QString &text, QColor clr) {
                dc.setPen(QColor(10, 10, 10));
                for (QPoint o : {QPoint(1, 1), QPoint(2, 2), QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1)})
                    dc.drawText(rc.translated(o), flags, text);
                dc.setPen(clr);
                dc.drawText(rc, flags, text);
            };
            const QString left = m_F_s_LeftText();
            const QRect rc = mem.rect();
            if (vm_nPos == 0)
            {
                // The 21 pixels kept free on the right hold the record letter.
                if (!left.isEmpty())
                    shadowed(rc.adjusted(2, 0, -21, 0), Qt::AlignLeft | Qt::AlignVCenter, left, QColor::fromRgb(vs_clrText));
                const QString letter = m_F_s_RecordLetter();
                if (!letter.isEmpty())
                    shadowed(rc.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, letter, QColor::fromRgb(vs_clrRecord));
            }
            else if (!left.isEmpty())
                shadowed(rc.adjusted(2, 0, -7, 0), Qt::AlignLeft | Qt::AlignVCenter, left, QColor::fromRgb(vs_clrText));
        }
        vl_dc.drawPixmap(0, 0, mem);
    }
}
