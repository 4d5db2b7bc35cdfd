#include "browser/live/LiveStatusPictures.h"

#include "global/env/CEnvObj.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace nsLiveOcx
{
    QString s_F_s_StatusText(int vl_nState)
    {
        switch (vl_nState)
        {
        case 0: return QString();
        case 1: return QStringLiteral("Connecting...");
        case 3: return QStringLiteral("No preview privilege");
        case 4: return QStringLiteral("Disconnecting...");
        case 5: return QStringLiteral("Connection closed");
        case 6: return QStringLiteral("Connection failed");
        case 7: return QStringLiteral("Authorization failed");
        default: return QString();
        }
    }

    QImage *s_F_p_NewStatusPicture(int vl_nState)
    {
        if (vl_nState < 0 || vl_nState > 7 || vl_nState == 2)
            return nullptr;
        const int state = vl_nState;
        auto *img = new QImage(352, 240, QImage::Format_RGB32);
        img->fill(QColor(24, 28, 36));
        QPainter dc(img);
        dc.setRenderHint(QPainter::Antialiasing);
        if (state == 0)
        {
            // The neutral picture: a lens.
            dc.setPen(QPen(QColor(90, 110, 140), 6));
            dc.drawEllipse(QPoint(176, 120), 40, 40);
            dc.setBrush(QColor(90, 110, 140));
            dc.drawEllipse(QPoint(176, 120), 14, 14);
        }
        else
        {
            const QColor clr = state >= 6 || state == 3 ? QColor(230, 90, 80) : QColor(220, 220, 220);
            dc.setPen(clr);
            QFont f = dc.font();
            f.setPixelSize(22);
            dc.setFont(f);
            dc.drawText(img->rect(), Qt::AlignCenter, s_F_s_StatusText(state));
        }
        dc.end();
        return img;
    }

    void s_S_SetStatusPictures(CEnvObj *pl_pEnv)
    {
        if (!pl_pEnv)
            return;
        for (int state = 0; state <= 7; ++state)
            if (QImage *img = s_F_p_NewStatusPicture(state))
                pl_pEnv->m_S_SetStatArrayImage(img, state);
    }
}
