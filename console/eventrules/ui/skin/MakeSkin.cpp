// Writes the pictures of the I/O-module and event-rule dialogs into <program folder>/skin: 16 x 16 signs on
// a transparent ground for the buttons and the module list.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace
{
    using DrawFn = std::function<void(QPainter &)>;

    // Round caps reach half the pen width past each end point, which the coordinates below must
    // allow for. The plus sign in Add runs from 3 to 13 with width 3 and so covers 1.5 to 14.5 of
    // the 16 pixels.
    QPen Pen(QColor vl_clr, qreal vl_width)
    {
        return QPen(vl_clr, vl_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    // Edges lie on half pixels so that a pen of width 1 fills whole pixels: the border at x = 1.5
    // covers 1 to 2. The same holds for the other outlined signs.
    void Device(QPainter &dc)
    {
        dc.setPen(Pen(QColor(40, 60, 90), 1));
        dc.setBrush(QColor(170, 190, 215));
        dc.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.5, 1.5);
        dc.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i)
        {
            dc.setBrush(i % 2 ? QColor(220, 60, 50) : QColor(40, 170, 70));
            // The four lights start at x = 3, 6, 9 and 12, each 2 wide, so the last ends at 14,
            // inside the case.
            dc.drawEllipse(QRectF(3 + i * 3, 6, 2, 2));
        }
        dc.setBrush(QColor(40, 60, 90));
        dc.drawRect(QRectF(3, 10, 10, 1));
    }

    void Ok(QPainter &dc)
    {
        dc.setPen(Pen(QColor(30, 150, 60), 2.5));
        dc.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    }

    void Cancel(QPainter &dc)
    {
        dc.setPen(Pen(QColor(200, 40, 40), 2.5));
        dc.drawLine(QPointF(4, 4), QPointF(12, 12));
        dc.drawLine(QPointF(12, 4), QPointF(4, 12));
    }

    void Setup(QPainter &dc)
    {
        // A gear: a disc with eight teeth and a hole.
        QPainterPath gear;
        gear.addEllipse(QPointF(0, 0), 5.5, 5.5);
        for (int i = 0; i < 8; ++i)
        {
            QPainterPath tooth;
            tooth.addRect(QRectF(-1.5, -7.5, 3, 3));
            // Each tooth is made above the centre and turned in steps of 45 degrees. It reaches
            // from 7.5 down to 4.5 from the centre while the disc has radius 5.5, so the two
            // overlap and the union has no gap.
            gear = gear.united(QTransform().rotate(i * 45.0).map(tooth));
        }
        // The gear was built around the origin, so the painter moves to the middle of the picture.
        // The shift stays in the painter afterwards; a caller that goes on drawing has to restore
        // it, as With does.
        dc.translate(8, 8);
        dc.setPen(Qt::NoPen);
        dc.setBrush(QColor(90, 100, 115));
        dc.drawPath(gear);
        // The hole is an opaque light disc painted over the gear, not a transparent opening.
        dc.setBrush(QColor(235, 238, 242));
        dc.drawEllipse(QPointF(0, 0), 2.2, 2.2);
    }

    void Del(QPainter &dc)
    {
        dc.setPen(Pen(QColor(120, 40, 40), 1));
        dc.setBrush(QColor(220, 90, 80));
        dc.drawRect(QRectF(4.5, 5.5, 7, 9));
        dc.drawLine(QPointF(3, 4), QPointF(13, 4));
        dc.drawLine(QPointF(6.5, 2.5), QPointF(9.5, 2.5));
        dc.drawLine(QPointF(7, 7.5), QPointF(7, 12.5));
        dc.drawLine(QPointF(9, 7.5), QPointF(9, 12.5));
    }

    void Add(QPainter &dc)
    {
        dc.setPen(Pen(QColor(30, 150, 60), 3));
        dc.drawLine(QPointF(8, 3), QPointF(8, 13));
        dc.drawLine(QPointF(3, 8), QPointF(13, 8));
    }

    void Update(QPainter &dc)
    {
        const QColor blue(40, 110, 200);
        dc.setPen(Pen(blue, 2));
        dc.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The arcs
        // cover 30 to 180 and 210 to 360 degrees, and the arrowheads sit in the two gaps.
        dc.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 150 * 16);
        dc.drawArc(QRectF(3, 3, 10, 10), 210 * 16, 150 * 16);
        dc.setPen(Qt::NoPen);
        dc.setBrush(blue);
        dc.drawPolygon(QPolygonF({QPointF(12, 1.5), QPointF(15, 6.5), QPointF(10, 6.5)}));
        dc.drawPolygon(QPolygonF({QPointF(4, 14.5), QPointF(1, 9.5), QPointF(6, 9.5)}));
    }

    void Camera(QPainter &dc)
    {
        dc.setPen(Pen(QColor(40, 50, 70), 1));
        dc.setBrush(QColor(120, 130, 150));
        dc.drawRoundedRect(QRectF(1.5, 4.5, 10, 7), 1, 1);
        dc.drawPolygon(QPolygonF({QPointF(11.5, 8), QPointF(14.5, 5.5), QPointF(14.5, 10.5)}));
        dc.setBrush(QColor(200, 220, 255));
        dc.drawEllipse(QPointF(6.5, 8), 2, 2);
    }

    void Bell(QPainter &dc)
    {
        dc.setPen(Pen(QColor(130, 80, 0), 1));
        dc.setBrush(QColor(245, 190, 40));
        QPainterPath bell;
        bell.moveTo(3, 12);
        // The two curves mirror each other about x = 8, for instance control points 5 and 11, so a
        // change to one side needs its counterpart.
        bell.cubicTo(5, 10, 4, 3, 8, 3);
        bell.cubicTo(12, 3, 11, 10, 13, 12);
        bell.closeSubpath();
        dc.drawPath(bell);
        dc.drawEllipse(QPointF(8, 13.5), 1.3, 1.3);
    }

    void Local(QPainter &dc)
    {
        dc.setPen(Pen(QColor(40, 50, 70), 1));
        dc.setBrush(QColor(90, 100, 120));
        dc.drawRect(QRectF(2.5, 3.5, 11, 8));
        dc.setBrush(QColor(150, 210, 250));
        dc.drawRect(QRectF(4, 5, 8, 5));
        dc.drawLine(QPointF(5, 14), QPointF(11, 14));
    }

    void Clock(QPainter &dc)
    {
        dc.setPen(Pen(QColor(40, 60, 110), 1));
        dc.setBrush(QColor(230, 236, 250));
        // Centred on 7,7 and not 8,8, which leaves more room at the lower right, where With puts
        // its mark.
        dc.drawEllipse(QPointF(7, 7), 5.5, 5.5);
        dc.drawLine(QPointF(7, 7), QPointF(7, 3.5));
        dc.drawLine(QPointF(7, 7), QPointF(9.5, 8.5));
    }

    void Bolt(QPainter &dc)
    {
        dc.setPen(Pen(QColor(150, 60, 0), 1));
        dc.setBrush(QColor(255, 150, 30));
        dc.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(3, 8), QPointF(6.5, 8), QPointF(5, 14), QPointF(11, 6),
                                  QPointF(7.5, 6), QPointF(9.5, 1)}));
    }

    void Pencil(QPainter &dc)
    {
        dc.setPen(Pen(QColor(60, 60, 60), 1));
        dc.setBrush(QColor(250, 210, 80));
        dc.drawPolygon(QPolygonF({QPointF(4, 15), QPointF(5, 12), QPointF(13, 4), QPointF(15, 6), QPointF(7, 14)}));
    }

    // A sign with a small command mark in its lower right corner.
    DrawFn With(DrawFn vl_base, DrawFn vl_mark)
    {
        // Both drawings are captured by value because the returned function outlives the
        // parameters of With.
        return [vl_base, vl_mark](QPainter &dc) {
            // The base may change pen, brush or origin, so its changes are undone before the mark
            // is placed.
            dc.save();
            vl_base(dc);
            dc.restore();
            dc.save();
            // Moving before scaling sends a point p to 6 + 0.6p, so the 16-pixel area lands on 6
            // to 15.6. In the other order the shift would shrink to 3.6 and the mark would cover
            // the middle of the base.
            dc.translate(6, 6);
            dc.scale(0.6, 0.6);
            vl_mark(dc);
            dc.restore();
        };
    }

    struct Picture
    {
        const char *file;
        DrawFn draw;
    };
}

// Draws each entry of the table into a fresh image and saves it, stopping at the first that cannot
// be written. The exit code is 2 without a folder argument, 1 after a failed save and 0 when the
// whole table was written. The application object comes first because it removes the Qt options it
// knows from argc and argv.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: qx_eventrules_skin <program folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/skin");
    QDir().mkpath(dir);
    // device_16.png and Device_16.png differ only in case and share one drawing, so it does no
    // harm if a file system treats them as one file.
    const Picture pictures[] = {{"device_16.png", Device}, {"OK_16.png", Ok},   {"Cancel_16.png", Cancel},
                                {"setup_16.png", Setup},   {"del_16.png", Del}, {"add_16.png", Add},
                                {"update_16.png", Update}, {"Device_16.png", Device},
                                {"Cam_16.png", Camera},    {"EventSettingAlarm_16.png", Bell},
                                {"local_16.png", Local},   {"EventAdd_16.png", With(Bell, Add)},
                                {"EventRemove_16.png", With(Bell, Cancel)},
                                {"EventScheduleAdd_16.png", With(Clock, Add)},
                                {"EventScheduleEdit_16.png", With(Clock, Pencil)},
                                {"EventScheduleRemove_16.png", With(Clock, Cancel)},
                                {"EventActionAdd_16.png", With(Bolt, Add)},
                                {"EventActionEdit_16.png", With(Bolt, Pencil)},
                                {"EventActionRemove_16.png", With(Bolt, Cancel)}};
    for (const Picture &p : pictures)
    {
        QImage img(16, 16, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so the ground must be cleared before anything is
        // painted.
        img.fill(Qt::transparent);
        {
            // The block ends the painter before the image is saved. A new painter for each picture
            // also keeps pen, brush and origin from carrying over to the next.
            QPainter dc(&img);
            dc.setRenderHint(QPainter::Antialiasing);
            p.draw(dc);
        }
        // The format follows from the .png suffix. A skin folder that could not be made also ends
        // here, as a failed save.
        if (!img.save(dir + QStringLiteral("/") + QString::fromLatin1(p.file)))
        {
            std::fprintf(stderr, "qx_eventrules_skin: %s not written\n", p.file);
            return 1;
        }
    }
    return 0;
}
