/*
 * Draws the player's status pictures and menu icons in code instead of loading them from image
 * files. The status pictures are stored in the environment under their index and drawn only where
 * it has none yet, while a menu icon is drawn anew on each call. The number passed in selects
 * text, colours and shape, and unknown numbers fall back to the playback form.
 */
#include "browser/player/PlayerPictures.h"

#include "global/env/CEnvObj.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace nsPlayerOcx
{
    QString s_F_s_PictureText(int vl_nIndex)
    {
        return vl_nIndex == 3 ? QStringLiteral("Recorder Error") : QStringLiteral("Playback");
    }

    void s_S_SetPlayerPictures(CEnvObj *pl_pEnv)
    {
        if (!pl_pEnv)
            return;
        for (int idx : {3, 8})
        {
            // An index that already has a picture is left alone, so a repeated call neither draws
            // again nor replaces an image in use.
            if (pl_pEnv->m_S_GetConnectStatusBmp(idx))
                continue;
            // Made with new because the environment takes it over below; it must not be deleted
            // here.
            auto *img = new QImage(320, 240, QImage::Format_RGB32);
            img->fill(idx == 3 ? QColor(48, 16, 16) : QColor(24, 24, 24));
            QPainter p(img);
            p.setRenderHint(QPainter::Antialiasing);
            // A film frame with the picture's word under it.
            p.setPen(QPen(idx == 3 ? QColor(200, 60, 60) : QColor(110, 110, 110), 4));
            p.drawRoundedRect(QRect(110, 70, 100, 70), 8, 8);
            p.setBrush(idx == 3 ? QColor(200, 60, 60) : QColor(110, 110, 110));
            p.drawPolygon(QPolygon({QPoint(150, 88), QPoint(150, 122), QPoint(178, 105)}));
            QFont f = p.font();
            f.setPixelSize(20);
            p.setFont(f);
            p.setPen(QColor(200, 200, 200));
            p.drawText(QRect(0, 150, 320, 40), Qt::AlignCenter, s_F_s_PictureText(idx));
            // The painter has to let go of the image before it is handed over, as it would
            // otherwise still be active on an image that now belongs to the environment.
            p.end();
            pl_pEnv->m_S_SetStatArrayImage(img, idx);
        }
    }

    QIcon s_F_ic_MenuPicture(int vl_nId)
    {
        QPixmap pm(16, 16);
        // A new pixmap has undefined content, so it is cleared before drawing; the areas not
        // painted then show the menu's background.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(60, 90, 140), 1.5));
        switch (vl_nId)
        {
        case 202: // audio: a speaker
            p.setBrush(QColor(60, 90, 140));
            p.drawPolygon(QPolygon({QPoint(2, 6), QPoint(6, 6), QPoint(10, 2), QPoint(10, 14), QPoint(6, 10), QPoint(2, 10)}));
            break;
        case 207: // language: a globe
            p.drawEllipse(QRect(2, 2, 12, 12));
            p.drawLine(2, 8, 14, 8);
            // A narrower ellipse inside the circle stands for the meridians.
            p.drawEllipse(QRect(5, 2, 6, 12));
            break;
        case 206: // conversion: a film strip going into a file
            p.drawRect(QRect(1, 3, 8, 10));
            for (int y : {5, 8, 11})
                p.drawPoint(3, y);
            p.drawLine(10, 8, 14, 8);
            p.drawLine(12, 6, 14, 8);
            p.drawLine(12, 10, 14, 8);
            break;
        case 203: // backup: a disk
            p.drawRoundedRect(QRect(2, 2, 12, 12), 2, 2);
            p.setBrush(QColor(60, 90, 140));
            p.drawRect(QRect(5, 2, 6, 4));
            // The brush is taken away again, so that the lower rectangle is only an outline,
            // unlike the filled one above it.
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(4, 9, 8, 5));
            break;
        default: // playback: a play mark
            p.setBrush(QColor(60, 90, 140));
            p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(4, 14), QPoint(13, 8)}));
            break;
        }
        return QIcon(pm);
    }
}
