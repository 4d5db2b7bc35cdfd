// Writes the pictures of the set-up pages into <program folder>/skin: the address book's
// default photo (a grey head and shoulders) and the 16 x 16 signs of the photo, test-mail and
// clear buttons, on a transparent ground.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace
{
    QPen Pen(QColor vl_clr, qreal vl_width)
    {
        return QPen(vl_clr, vl_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    void Photo(QPainter &dc)
    {
        dc.fillRect(QRect(0, 0, 120, 140), QColor(230, 233, 238));
        dc.setPen(Qt::NoPen);
        dc.setBrush(QColor(150, 158, 170));
        dc.drawEllipse(QRectF(35, 22, 50, 56));
        QPainterPath body;
        body.moveTo(12, 140);
        body.cubicTo(14, 98, 40, 86, 60, 86);
        body.cubicTo(80, 86, 106, 98, 108, 140);
        body.closeSubpath();
        dc.drawPath(body);
    }

    void File(QPainter &dc)
    {
        dc.setPen(Pen(QColor(70, 80, 95), 1));
        dc.setBrush(QColor(250, 250, 245));
        dc.drawPolygon(QPolygonF({QPointF(3.5, 1.5), QPointF(10, 1.5), QPointF(12.5, 4), QPointF(12.5, 14.5), QPointF(3.5, 14.5)}));
        for (int y : {6, 8, 10, 12})
            dc.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
    }

    void SendMail(QPainter &dc)
    {
        dc.setPen(Pen(QColor(40, 70, 130), 1));
        dc.setBrush(QColor(235, 240, 250));
        dc.drawRect(QRectF(1.5, 3.5, 13, 9));
        dc.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
    }

    void Wiping(QPainter &dc)
    {
        // An eraser tilted over a line.
        dc.translate(8, 8);
        dc.rotate(-40);
        dc.setPen(Pen(QColor(90, 60, 60), 1));
        dc.setBrush(QColor(235, 120, 130));
        dc.drawRect(QRectF(-6, -3, 8, 6));
        dc.setBrush(QColor(240, 240, 240));
        dc.drawRect(QRectF(2, -3, 4, 6));
        dc.resetTransform();
        dc.setPen(Pen(QColor(120, 120, 120), 1));
        dc.drawLine(QPointF(2, 14.5), QPointF(14, 14.5));
    }

    bool Write(const QString &vl_sPath, QSize vl_size, QImage::Format vl_fmt, const std::function<void(QPainter &)> &vl_fnDraw)
    {
        QImage img(vl_size, vl_fmt);
        img.fill(Qt::transparent);
        {
            QPainter dc(&img);
            dc.setRenderHint(QPainter::Antialiasing);
            vl_fnDraw(dc);
        }
        return img.save(vl_sPath);
    }
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    const QString skin = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/skin/");
    if (!QDir().mkpath(skin))
        return 1;
    bool ok = Write(skin + QStringLiteral("user.jpg"), QSize(120, 140), QImage::Format_RGB32, Photo);
    ok = Write(skin + QStringLiteral("file_16.png"), QSize(16, 16), QImage::Format_ARGB32, File) && ok;
    ok = Write(skin + QStringLiteral("sendMail_16.png"), QSize(16, 16), QImage::Format_ARGB32, SendMail) && ok;
    ok = Write(skin + QStringLiteral("wiping_16.png"), QSize(16, 16), QImage::Format_ARGB32, Wiping) && ok;
    return ok ? 0 : 1;
}
