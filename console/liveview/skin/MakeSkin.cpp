// Writes the live tiles' status pictures into <program folder>/skin (and the black picture
// into skin_player): a dark picture with a sign and a word for each stream state.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace
{
    struct Status
    {
        const char *file;
        const char *text;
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
        dc.drawEllipse(QPointF(160, 86), 18, 18);
        dc.drawLine(QPointF(205, 75), QPointF(228, 62));
        dc.drawLine(QPointF(205, 97), QPointF(228, 110));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        font.setBold(true);
        dc.setFont(font);
        dc.setPen(clr);
        dc.drawText(QRect(0, 140, 320, 40), Qt::AlignCenter, QString::fromLatin1(vl_st.text));
        dc.end();
        return img.save(vl_sPath, "PNG");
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
    const QString sRoot = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(sRoot + QStringLiteral("/skin")) || !QDir().mkpath(sRoot + QStringLiteral("/skin_player")))
        return 1;
    for (const Status &st : kStatus)
        if (!Write(sRoot + QStringLiteral("/skin/") + QString::fromLatin1(st.file), st))
            return 1;
    QImage black(16, 16, QImage::Format_RGB32);
    black.fill(Qt::black);
    return black.save(sRoot + QStringLiteral("/skin_player/Black.png"), "PNG") ? 0 : 1;
}
