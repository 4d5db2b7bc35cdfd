/*
 * Paints the e-map's small pictures in code and hands them out by number. Each set is built on
 * first use under std::call_once and kept for the life of the process. The stored pictures have no
 * alpha channel; a key colour marks the empty pixels, and these become transparent only in a
 * converted copy, when a tree picture is fetched or an icon is drawn.
 */
#include "emap/EMapBitmaps.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <mutex>

namespace
{
    // The white ground is the key colour that s_S_DrawTransparent drops. The painters leave
    // antialiasing off, because blended edge pixels would be nearly white, miss the exact
    // comparison and show as a fringe.
    QImage White(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        return img;
    }

    QImage Alarm(bool vl_bOn)
    {
        QImage img = White(16, 16);
        QPainter dc(&img);
        dc.setPen(QColor(vl_bOn ? 160 : 90, 0, 0));
        dc.setBrush(vl_bOn ? QColor(255, 0, 0) : QColor(110, 110, 110));
        dc.drawEllipse(1, 1, 13, 13);
        dc.setPen(vl_bOn ? QColor(255, 255, 0) : QColor(60, 60, 60));
        // Two neighbouring columns, 7 and 8, keep the mark centred in a picture of even width.
        dc.drawLine(7, 4, 7, 9);
        dc.drawLine(8, 4, 8, 9);
        dc.drawPoint(7, 11);
        dc.drawPoint(8, 11);
        return img;
    }

    // A camera looking up: lens at the top, body below.
    QImage Camera(bool vl_bFocus)
    {
        QImage img = White(32, 25);
        QPainter dc(&img);
        const QColor body = vl_bFocus ? QColor(230, 120, 0) : QColor(0, 80, 190);
        dc.setPen(Qt::NoPen);
        dc.setBrush(body);
        dc.drawRect(9, 10, 14, 14);
        dc.setBrush(QColor(30, 30, 30));
        QPolygon lens;
        // The lens widens from 8 pixels at the body to 16 at the top edge, which keeps the viewing
        // direction readable once the icon is turned.
        lens << QPoint(12, 10) << QPoint(20, 10) << QPoint(24, 1) << QPoint(8, 1);
        dc.drawPolygon(lens);
        dc.setBrush(QColor(0, 200, 255));
        dc.drawRect(14, 15, 4, 4);
        return img;
    }

    // A map pin of the layer's colour.
    QImage Place(QColor vl_clr)
    {
        QImage img = White(25, 30);
        QPainter dc(&img);
        dc.setPen(vl_clr.darker(160));
        dc.setBrush(vl_clr);
        QPolygon pin;
        pin << QPoint(12, 29) << QPoint(3, 14) << QPoint(21, 14);
        dc.drawPolygon(pin);
        // Drawn after the triangle so that the circle covers its flat upper edge at row 14.
        dc.drawEllipse(2, 1, 20, 20);
        // Slightly off white on purpose: pure white would be taken for the key colour and leave a
        // hole in the pin.
        dc.setBrush(QColor(250, 250, 240));
        dc.drawEllipse(8, 7, 8, 8);
        return img;
    }

    // The tree's six 16 x 16 pictures side by side: maps of layers 0 to 3, a camera, and a
    // camera on the online map; magenta is transparent.
    QImage TreeStrip()
    {
        QImage img(96, 16, QImage::Format_RGB32);
        img.fill(QColor(255, 0, 255));
        QPainter dc(&img);
        const QColor layer[4] = {QColor(200, 150, 0), QColor(0, 160, 60), QColor(0, 110, 220), QColor(150, 60, 190)};
        for (int i = 0; i < 4; ++i)
        {
            dc.setPen(layer[i].darker(160));
            dc.setBrush(layer[i]);
            dc.drawRect(i * 16 + 2, 3, 11, 10);
            dc.drawLine(i * 16 + 2, 6, i * 16 + 13, 6);
        }
        for (int i = 4; i < 6; ++i)
        {
            dc.setPen(Qt::NoPen);
            dc.setBrush(QColor(0, 80, 190));
            dc.drawRect(i * 16 + 2, 5, 9, 7);
            dc.setBrush(QColor(30, 30, 30));
            dc.drawRect(i * 16 + 11, 7, 3, 3);
            // Only the last picture gets the green dot, which tells the two cameras apart.
            if (i == 5)
            {
                dc.setBrush(QColor(0, 170, 0));
                dc.drawEllipse(i * 16 + 8, 9, 7, 7);
            }
        }
        return img;
    }
}

namespace EMapBitmaps
{
    const QImage &s_F_img_Get(int vl_nID)
    {
        static std::once_flag once;
        static QHash<int, QImage> *pImgs = nullptr;
        // The table is not changed after this, so returned references stay valid and lookups need
        // no lock.
        std::call_once(once, [] {
            pImgs = new QHash<int, QImage>{
                {vs_nAlarmOn, Alarm(true)},
                {vs_nAlarmOff, Alarm(false)},
                {vs_nCamera, Camera(false)},
                {vs_nCameraFocus, Camera(true)},
                {vs_nPlace1, Place(QColor(0, 160, 60))},
                {vs_nPlace2, Place(QColor(0, 110, 220))},
                {vs_nPlace3, Place(QColor(150, 60, 190))},
            };
        });
        static const QImage none;
        // constFind adds no entry for an unknown number; such a number gets the shared null image.
        const auto it = pImgs->constFind(vl_nID);
        return it == pImgs->constEnd() ? none : *it;
    }

    QImage s_F_img_TreeImage(int vl_nIndex)
    {
        static std::once_flag once;
        static QImage *pStrip = nullptr;
        std::call_once(once, [] { pStrip = new QImage(TreeStrip()); });
        if (vl_nIndex < 0 || vl_nIndex >= vs_nTreeImages)
            return QImage();
        // Index 2 cuts out columns 32 to 47. The copy leaves the strip untouched, and ARGB32
        // provides the alpha channel that the strip's format lacks.
        QImage a = pStrip->copy(vl_nIndex * 16, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 16; ++y)
        {
            auto *row = reinterpret_cast<QRgb *>(a.scanLine(y));
            // The mask drops the alpha byte, which is 0xFF after the conversion, so only the
            // colour is compared. Writing 0 makes the pixel fully transparent.
            for (int x = 0; x < 16; ++x)
                if ((row[x] & 0xFFFFFF) == 0xFF00FF)
                    row[x] = 0;
        }
        return a;
    }

    void s_S_DrawTransparent(QPainter &vl_dc, int vl_nX, int vl_nY, const QImage &vl_img)
    {
        if (vl_img.isNull())
            return;
        // Works on a copy, so the caller's picture keeps its white pixels even if it is ARGB32
        // already: scanLine detaches shared data before the write.
        QImage a = vl_img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < a.height(); ++y)
        {
            auto *row = reinterpret_cast<QRgb *>(a.scanLine(y));
            for (int x = 0; x < a.width(); ++x)
                if ((row[x] & 0xFFFFFF) == 0xFFFFFF)
                    row[x] = 0;
        }
        vl_dc.drawImage(vl_nX, vl_nY, a);
    }
}
