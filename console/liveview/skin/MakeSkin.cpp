// Writes the live tiles' status pictures into <program folder>/skin (and the black picture
// into skin_player): a dark picture with a sign and a word for each stream state.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

namespace
{
    // One tile picture: its name in the skin folder, the word under the camera sign, and the
    // colour shared by both.
    struct Status
    {
        const char *file;
        const char *text;
        // Written as 0xAARRGGBB. Write drops the alpha part through QColor::fromRgb, so a
        // half-transparent value would still be drawn opaque.
        QRgb colour;
    };

    const Status kStatus[] = {
        {"no_init.png", "No camera", 0xFF7F8C99},
        {"connecting.png", "Connecting", 0xFF4DA6FF},
        {"preview_error.png", "No preview right", 0xFFFFB000},
        {"disconnecting.png", "Disconnecting", 0xFF9AA7B4},
        {"lost_connect.png", "Connection lost", 0xFFFF5A4D},
        {"connect_fail.png", "Connection failed", 0xFFFF3030},
        {"authorize_fail.png", "Authorization failed", 0xFFE040E0},
    };

    // Paints one status on an opaque 320 x 240 picture and returns whether it was saved. All
    // coordinates are fixed for that size, so a change of size means moving the sign and the text
    // box too.
    bool Write(const QString &vl_sPath, const Status &vl_st)
    {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(QColor(24, 26, 30));
        QPainter dc(&img);
        dc.setRenderHint(QPainter::Antialiasing);
        const QColor clr = QColor::fromRgb(vl_st.colour);
        // A camera sign: body and lens.
        dc.setPen(QPen(clr, 5));
        dc.setBrush(Qt::NoBrush);
        dc.drawRoundedRect(QRectF(115, 55, 90, 62), 8, 8);
        // The lens sits in the middle of the body: 115 + 90 / 2 is 160 and 55 + 62 / 2 is 86.
        dc.drawEllipse(QPointF(160, 86), 18, 18);
        // Two strokes spread from the body's right edge at x 205, mirrored about the lens's height
        // of 86: they start 11 above and below it and end 24 away.
        dc.drawLine(QPointF(205, 75), QPointF(228, 62));
        dc.drawLine(QPointF(205, 97), QPointF(228, 110));
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels keeps the text the same height whatever the screen's resolution, which
        // a point size would not.
        font.setPixelSize(22);
        font.setBold(true);
        dc.setFont(font);
        dc.setPen(clr);
        dc.drawText(QRect(0, 140, 320, 40), Qt::AlignCenter, QString::fromLatin1(vl_st.text));
        // Painting is ended before the image is encoded, so the file holds the finished drawing.
        dc.end();
        return img.save(vl_sPath, "PNG");
    }

    // The tool box's 16 x 16 pictures: the trees' items, the caption buttons, the tab buttons
    // and the setting dialog's arrows.
    enum class Icon
    {
        // Each value needs a case in WriteIcon; without one the icon would be saved fully
        // transparent and still count as written.
        Camera, OpenIn, CloseIn, OpenOut, CloseOut, Set, Minimize, Restore, One, Two, Gear, Right, Left, Up, Down
    };
    struct IconFile
    {
        const char *file;
        Icon kind;
    };
    // Pairs each file name with the drawing it gets. main writes every row, so a new icon needs a
    // row here as well as a kind.
    const IconFile kIcons[] = {
        {"camera_16.png", Icon::Camera},        {"open_di_16.png", Icon::OpenIn},
        {"close_di_16.png", Icon::CloseIn},     {"open_do_16.png", Icon::OpenOut},
        {"close_do_16.png", Icon::CloseOut},    {"set_16.png", Icon::Set},
        {"minimize_white_16.png", Icon::Minimize}, {"restore_white_16.png", Icon::Restore},
        {"primary_16.png", Icon::One},          {"secondary_16.png", Icon::Two},
        {"setup_yellow_16.png", Icon::Gear},    {"previous_right_16.png", Icon::Right},
        {"previous_left_16.png", Icon::Left},   {"previous_up_16.png", Icon::Up},
        {"previous_down_16.png", Icon::Down},
    };

    // Paints one icon on a transparent 16 x 16 square and returns whether it was saved. Each case
    // sets the pen and brush it depends on; a new painter has no brush, which is why the outline
    // shapes stay hollow.
    bool WriteIcon(const QString &vl_sPath, Icon vl_kind)
    {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter dc(&img);
        dc.setRenderHint(QPainter::Antialiasing);
        const QColor green(60, 200, 90), red(230, 60, 50), white(240, 240, 240), blue(60, 150, 240);
        // Fills a white triangle; the callers pass the tip as the middle point. Left is Right
        // mirrored across the picture: the tip moves from x 13 to 16 - 13 = 3.
        auto arrow = [&](QPointF a, QPointF b, QPointF c) {
            dc.setPen(Qt::NoPen);
            dc.setBrush(white);
            dc.drawPolygon(QPolygonF({a, b, c}));
        };
        auto digit = [&](const char *pl_sz) {
            dc.setPen(QPen(white, 1));
            dc.setBrush(Qt::NoBrush);
            // The half-pixel offset keeps the frame sharp: a pen of width 1 centred on 1.5 covers
            // exactly the pixels from 1 to 2, and on the far side from 14 to 15.
            dc.drawRect(QRectF(1.5, 1.5, 13, 13));
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(11);
            font.setBold(true);
            dc.setFont(font);
            dc.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(pl_sz));
        };
        switch (vl_kind)
        {
        case Icon::Camera:
            dc.setPen(Qt::NoPen);
            dc.setBrush(QColor(170, 180, 190));
            dc.drawRoundedRect(QRectF(1, 4, 10, 8), 2, 2);
            dc.drawPolygon(QPolygonF({QPointF(11, 7), QPointF(15, 4), QPointF(15, 12), QPointF(11, 9)}));
            break;
        case Icon::OpenIn:
            dc.setPen(QPen(green, 2));
            // The pen reaches one pixel beyond this rectangle, so the ring spans 2 to 14, the same
            // outer size as the filled disc for the closed input. The two output squares match in
            // the same way.
            dc.drawEllipse(QRectF(3, 3, 10, 10));
            break;
        case Icon::CloseIn:
            dc.setPen(Qt::NoPen);
            dc.setBrush(red);
            dc.drawEllipse(QRectF(2, 2, 12, 12));
            break;
        case Icon::OpenOut:
            dc.setPen(QPen(green, 2));
            dc.drawRect(QRectF(3, 3, 10, 10));
            break;
        case Icon::CloseOut:
            dc.fillRect(QRectF(2, 2, 12, 12), red);
            break;
        case Icon::Set:
            dc.setPen(Qt::NoPen);
            dc.setBrush(blue);
            dc.drawPolygon(QPolygonF({QPointF(3, 2), QPointF(14, 8), QPointF(3, 14)}));
            break;
        case Icon::Minimize:
            dc.fillRect(QRectF(3, 11, 10, 2), white);
            break;
        case Icon::Restore:
            dc.setPen(QPen(white, 1.5));
            dc.drawRect(QRectF(3, 3, 10, 10));
            break;
        case Icon::One:
            digit("1");
            break;
        case Icon::Two:
            digit("2");
            break;
        case Icon::Gear:
            dc.setPen(QPen(QColor(250, 200, 40), 3));
            // With a pen of width 3 the ring covers 2.5 to 13.5 and leaves a hole 5 pixels wide.
            dc.drawEllipse(QRectF(4, 4, 8, 8));
            break;
        case Icon::Right:
            arrow(QPointF(4, 2), QPointF(13, 8), QPointF(4, 14));
            break;
        case Icon::Left:
            arrow(QPointF(12, 2), QPointF(3, 8), QPointF(12, 14));
            break;
        case Icon::Up:
            arrow(QPointF(2, 12), QPointF(8, 3), QPointF(14, 12));
            break;
        case Icon::Down:
            arrow(QPointF(2, 4), QPointF(8, 13), QPointF(14, 4));
            break;
        }
        dc.end();
        return img.save(vl_sPath, "PNG");
    }
}

int main(int argc, char **argv)
{
    // Must exist before any text is drawn. It may take Qt's own options out of argc and argv, so
    // the argument test follows it.
    QGuiApplication app(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    const QString sRoot = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds for a folder that is already there, so the program can run again over
    // an existing skin.
    if (!QDir().mkpath(sRoot + QStringLiteral("/skin")) || !QDir().mkpath(sRoot + QStringLiteral("/skin_player")))
        return 1;
    // Status pictures come first, then icons, then the black picture. The first failure returns 1
    // and leaves the earlier files in place.
    for (const Status &st : kStatus)
        if (!Write(sRoot + QStringLiteral("/skin/") + QString::fromLatin1(st.file), st))
            return 1;
    for (const IconFile &ic : kIcons)
        if (!WriteIcon(sRoot + QStringLiteral("/skin/") + QString::fromLatin1(ic.file), ic.kind))
            return 1;
    QImage black(16, 16, QImage::Format_RGB32);
    black.fill(Qt::black);
    // The last save decides the exit code: 0 means that all the pictures were written, 1 that
    // something failed, and 2 above that the folder argument was absent.
    return black.save(sRoot + QStringLiteral("/skin_player/Black.png"), "PNG") ? 0 : 1;
}
