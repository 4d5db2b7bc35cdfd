// Draws the e-map's placeholder map picture into <folder>/skin/QuestionMark.jpg.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString sDir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/skin");
    QDir().mkpath(sDir);
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(QColor(235, 235, 235));
    QPainter dc(&img);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setPen(QPen(QColor(150, 150, 150), 6));
    dc.setBrush(QColor(250, 250, 250));
    dc.drawEllipse(QPoint(200, 150), 100, 100);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(140);
    f.setBold(true);
    dc.setFont(f);
    dc.setPen(QColor(60, 110, 190));
    dc.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("?"));
    dc.end();
    return img.save(sDir + QStringLiteral("/QuestionMark.jpg"), "JPG", 90) ? 0 : 1;
}
