// Writes the PTZ pad's pictures into <program folder>/skin: white arrows and home for the
// pad, small signs for tour, iris, focus, zoom and auto pan.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <cstdio>

namespace
{
    // Plus, Minus and Auto share one drawing branch in Write, as do AutoPanStart and AutoPanStop.
    // A sign without a branch there would still be saved, as a fully transparent picture, and
    // count as written.
    enum class Sign
    {
        Arrow, Home, Tour, Stop, Plus, Minus, Auto, AutoPanStart, AutoPanStop
    };
    struct Picture
    {
        const char *file;
        // Width and height in pixels. The arrow uses fixed offsets that suit 32, so another size
        // here would not scale it.
        int size;
        Sign sign;
        int angle; // arrows: degrees clockwise from up
        // Read only for Plus, Minus and Auto; the other rows hold an empty string.
        const char *letter;
    };
    // The rows fill Picture in field order. An angle of -135, for example, turns the upward arrow
    // counterclockwise past left until it points down and left.
    const Picture kPictures[] = {
        {"arrow_upleft_32.png", 32, Sign::Arrow, -45, ""},  {"arrow_up_32.png", 32, Sign::Arrow, 0, ""},
        {"arrow_upright_32.png", 32, Sign::Arrow, 45, ""},  {"arrow_left_32.png", 32, Sign::Arrow, -90, ""},
        {"home_32.png", 32, Sign::Home, 0, ""},             {"arrow_right_32.png", 32, Sign::Arrow, 90, ""},
        {"arrow_downleft_32.png", 32, Sign::Arrow, -135, ""}, {"arrow_down_32.png", 32, Sign::Arrow, 180, ""},
        {"arrow_downright_32.png", 32, Sign::Arrow, 135, ""}, {"ptz_tour_16.png", 16, Sign::Tour, 0, ""},
        {"Stop_16.png", 16, Sign::Stop, 0, ""},             {"IRIS_add_24.png", 24, Sign::Plus, 0, "I"},
        {"IRIS_diff_24.png", 24, Sign::Minus, 0, "I"},      {"IRIS_auto_24.png", 24, Sign::Auto, 0, "I"},
        {"force_add_24.png", 24, Sign::Plus, 0, "F"},       {"force_diff_24.png", 24, Sign::Minus, 0, "F"},
        {"force_auto_24.png", 24, Sign::Auto, 0, "F"},      {"zoom_add_24.png", 24, Sign::Plus, 0, "Z"},
        {"zoom_diff_24.png", 24, Sign::Minus, 0, "Z"},      {"autopan_start_24.png", 24, Sign::AutoPanStart, 0, ""},
        {"autopan_stop_24.png", 24, Sign::AutoPanStop, 0, ""},
    };

    // Paints one row on a transparent square; the result tells whether the PNG could be saved, and
    // main turns a false into exit code 1.
    bool Write(const QString &vl_sPath, const Picture &vl_p)
    {
        const int s = vl_p.size;
        QImage img(s, s, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter dc(&img);
        dc.setRenderHint(QPainter::Antialiasing);
        const QColor white(240, 240, 240), orange(255, 150, 0);
        const double c = s / 2.0;
        // Draws the row's letter centred in a box half the picture wide. It replaces the painter's
        // pen, so a branch must set its own pen afterwards. At size 24 the font is 16 pixels high
        // and the box 12 wide.
        auto letter = [&](double left) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(s * 2 / 3);
            font.setBold(true);
            dc.setFont(font);
            dc.setPen(white);
            dc.drawText(QRectF(left, 0, s / 2.0, s), Qt::AlignCenter, QString::fromLatin1(vl_p.letter));
        };
        switch (vl_p.sign)
        {
        case Sign::Arrow: {
            // QTransform applies the step added last to a point first, so the arrow is turned
            // about the origin and then moved to the centre. Swapping the two calls would swing it
            // around the picture's corner.
            QTransform t;
            t.translate(c, c);
            t.rotate(vl_p.angle);
            dc.setTransform(t);
            dc.setPen(Qt::NoPen);
            dc.setBrush(white);
            dc.drawPolygon(QPolygonF({QPointF(0, -12), QPointF(10, 0), QPointF(4, 0), QPointF(4, 11), QPointF(-4, 11),
                                      QPointF(-4, 0), QPointF(-10, 0)}));
            break;
        }
        case Sign::Home:
            dc.setPen(Qt::NoPen);
            dc.setBrush(white);
            dc.drawPolygon(QPolygonF({QPointF(c, 5), QPointF(s - 4, c), QPointF(4, c)}));
            dc.drawRect(QRectF(8, c - 1, s - 16, s / 2.0 - 5));
            // The door.
            dc.setCompositionMode(QPainter::CompositionMode_Clear);
            // Clear mode erases to transparent instead of painting. At size 32 the door runs from
            // y 20 to 28, past the walls' lower edge at 26, so it is open at the bottom.
            dc.drawRect(QRectF(c - 3, c + 4, 6, s / 2.0 - 8));
            dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        case Sign::Tour:
            dc.setPen(QPen(orange, 2));
            // Angles are in sixteenths of a degree, counterclockwise from three o'clock: the arc
            // starts at 60 degrees and sweeps 300, leaving a gap at the upper right.
            dc.drawArc(QRectF(2, 2, s - 4, s - 4), 60 * 16, 300 * 16);
            break;
        case Sign::Stop:
            dc.fillRect(QRectF(3, 3, s - 6, s - 6), QColor(230, 60, 50));
            break;
        case Sign::Plus:
        case Sign::Minus:
        case Sign::Auto:
            letter(0);
            dc.setPen(QPen(vl_p.sign == Sign::Auto ? orange : white, 2.5));
            // At size 24 this bar runs from about x 14 to 22, right of the letter. Plus adds a
            // stroke across it, Auto a ring around its middle.
            dc.drawLine(QPointF(s * 0.58, c), QPointF(s - 2, c));
            if (vl_p.sign == Sign::Plus)
                dc.drawLine(QPointF(s * 0.79, c - s * 0.21), QPointF(s * 0.79, c + s * 0.21));
            if (vl_p.sign == Sign::Auto)
                dc.drawEllipse(QPointF(s * 0.79, c), s * 0.15, s * 0.15);
            break;
        case Sign::AutoPanStart:
        case Sign::AutoPanStop:
            dc.setPen(QPen(white, 2));
            dc.drawEllipse(QPointF(c, c), s / 2.0 - 3, s / 4.0);
            dc.setPen(Qt::NoPen);
            dc.setBrush(vl_p.sign == Sign::AutoPanStart ? QColor(60, 200, 90) : QColor(230, 60, 50));
            dc.drawEllipse(QPointF(c, c), 3.5, 3.5);
            break;
        }
        dc.end();
        return img.save(vl_sPath, "PNG");
    }
}

int main(int argc, char **argv)
{
    // Drawing text needs the application object, even though no window is shown. Qt also removes
    // the options it knows from argc and argv, so the count is tested after this.
    QGuiApplication app(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    const QString sRoot = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(sRoot + QStringLiteral("/skin")))
        return 1;
    // The first failure ends the run with 1; pictures already written stay in the folder.
    for (const Picture &p : kPictures)
        if (!Write(sRoot + QStringLiteral("/skin/") + QString::fromLatin1(p.file), p))
            return 1;
    return 0;
}
