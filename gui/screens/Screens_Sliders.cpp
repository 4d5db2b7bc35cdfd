// States of the picture slider and the bitmap slider.
#include "gui/picture/CPicture.h"
#include "gui/screens/QxScreens.h"
#include "gui/slider/CBitSlider.h"
#include "gui/slider/CGSlider.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

namespace
{
// A host with a dark backdrop, so keyed and unpainted parts show.
std::unique_ptr<QWidget> Host(QSize sz)
{
    // The caller gets the ownership, and sliders created with this host as parent are deleted with
    // it, also when a state gives up early.
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(sz);
    pHost->setAutoFillBackground(true);
    QPalette pal = pHost->palette();
    pal.setColor(QPalette::Window, QColor(40, 44, 52));
    pHost->setPalette(pal);
    return pHost;
}

QImage Gradient(QSize sz, QColor a, QColor b, bool vertical = false)
{
    QImage img(sz, QImage::Format_RGB32);
    QPainter p(&img);
    // The gradient line runs along one axis, with the other end coordinate left at 0, so a sits at
    // the left or top edge and b at the right or bottom.
    QLinearGradient g(0, 0, vertical ? 0 : sz.width(), vertical ? sz.height() : 0);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    return img;
}

// A round thumb on a key-coloured square.
QImage Knob(QSize sz, QColor fill, QColor key)
{
    QImage img(sz, QImage::Format_RGB32);
    // The key fills the square first and survives outside the circle. The painter's antialiasing
    // stays off, so no edge pixel mixes fill and key; a mixed one would not match the key and
    // would remain as a fringe.
    img.fill(key);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRect(QPoint(0, 0), sz).adjusted(1, 1, -1, -1));
    return img;
}

enum class GState
{
    Plain,
    Channel,
    Pictures,
    Keyed,
    EmptyRange
};

std::unique_ptr<QWidget> MakeGSlider(const QString &dir, GState state)
{
    auto pHost = Host(QSize(260, 40));
    auto *pSlider = new CGSlider(pHost.get());
    pSlider->setGeometry(10, 8, 240, 24);
    pSlider->setRange(0, 1000);
    pSlider->setValue(350);
    // With equal limits the span is 0, so this state shows how the slider places its thumb and
    // channel when there is nothing to divide by.
    if (state == GState::EmptyRange)
        pSlider->setRange(5, 5);
    // All states but Plain get the colours, the empty range and the picture states included.
    if (state != GState::Plain)
        pSlider->m_S_SetColor(RGB(0, 160, 0), RGB(220, 40, 40));
    if (state == GState::Pictures || state == GState::Keyed)
    {
        const QString sBk = dir + QStringLiteral("/gslider-bk.png");
        const QString sThumb = dir + QStringLiteral("/gslider-thumb.png");
        // Both pictures are written to files before the slider is given their paths. The file
        // names are fixed, so the keyed state overwrites those of the unkeyed one.
        QImage bk = Gradient(QSize(64, 16), QColor(30, 60, 110), QColor(120, 170, 230));
        if (state == GState::Keyed)
        {
            // The inner scope ends the painter before bk is saved. The strip takes the top 4 of 16
            // rows in pure white, the exact key passed below.
            QPainter p(&bk);
            p.fillRect(0, 0, 64, 4, Qt::white); // keyed strip: the grey shows
        }
        if (!bk.save(sBk, "PNG") || !Knob(QSize(22, 22), QColor(250, 200, 60), Qt::white).save(sThumb, "PNG"))
            return nullptr;
        pSlider->m_S_SetBkImg(sBk);
        pSlider->m_S_SetThumbImg(sThumb);
        // The calls are made for both picture states. With false the key is off, and the white
        // corners of the knob stay visible for comparison.
        pSlider->m_S_SetBkTransparent(state == GState::Keyed, RGB(255, 255, 255));
        pSlider->m_S_SetThumbTransparent(state == GState::Keyed, RGB(255, 255, 255));
    }
    pHost->show();
    // In the 0 to 1000 range the loaded part ends at 700, past the value of 350, so the two can be
    // told apart. The empty range gets the same 700, far outside its limits.
    pSlider->m_S_SetLoadPosition(700);
    return pHost;
}

enum class BState
{
    Normal,
    Hover,
    Pressed,
    OneFrame,
    Vertical,
    Missing
};

// The bitmap slider from resources written into the fixture folder.
std::unique_ptr<QWidget> MakeBitSlider(const QString &dir, BState state)
{
    // Stores an image as a bitmap resource in a file named by its id, such as res/BITMAP/500. A
    // BMP file starts with a 14-byte file header that a Windows bitmap resource does not have, so
    // the bytes from 14 on are written. A short write counts as failure.
    auto addRes = [&](UINT id, const QImage &img) {
        QByteArray bmp;
        QBuffer buf(&bmp);
        buf.open(QIODevice::WriteOnly);
        if (!img.convertToFormat(QImage::Format_RGB32).save(&buf, "BMP"))
            return false;
        QDir().mkpath(dir + QStringLiteral("/res/BITMAP"));
        QFile f(dir + QStringLiteral("/res/BITMAP/%1").arg(id));
        return f.open(QIODevice::WriteOnly) && f.write(bmp.mid(14)) == bmp.size() - 14;
    };
    const bool bVert = state == BState::Vertical;
    const QSize szTrack = bVert ? QSize(24, 200) : QSize(200, 24);
    // Three frames of 20 x 20 lie along the slider's own direction: 60 x 20 for a horizontal one,
    // 20 x 60 for a vertical one.
    QImage strip(bVert ? QSize(20, 60) : QSize(60, 20), QImage::Format_RGB32);
    {
        QPainter p(&strip);
        const QColor frames[3] = {QColor(200, 200, 200), QColor(250, 200, 60), QColor(230, 110, 30)};
        for (int i = 0; i < 3; ++i)
        {
            const QRect rc = bVert ? QRect(0, 20 * i, 20, 20) : QRect(20 * i, 0, 20, 20);
            // The same colour as the backdrop of Host, so the square around the round thumb does
            // not show against it.
            p.fillRect(rc, QColor(40, 44, 52));
            p.setPen(Qt::NoPen);
            p.setBrush(frames[i]);
            p.drawEllipse(rc.adjusted(2, 2, -2, -2));
        }
    }
    // The chain stops at the first file that cannot be written. 500 and 501 are the coloured and
    // the grey track, 502 the whole strip and 503 its first frame, which starts at the origin in
    // both directions.
    if (!addRes(500, Gradient(szTrack, QColor(20, 90, 200), QColor(80, 200, 255), bVert)) ||
        !addRes(501, Gradient(szTrack, QColor(70, 70, 70), QColor(110, 110, 110), bVert)) ||
        !addRes(502, strip) || !addRes(503, strip.copy(0, 0, 20, 20)))
        return nullptr;

    auto pHost = Host(bVert ? QSize(44, 220) : QSize(220, 44));
    // The resource folder is a setting shared by all of CPicture, so it is saved here and put back
    // after the build calls. A return added in between would leave later states reading from the
    // fixture folder.
    const QString sOld = CPicture::vs_sResModule;
    CPicture::vs_sResModule = dir + QStringLiteral("/res");
    auto *pSlider = new CBitSlider(bVert ? Qt::Vertical : Qt::Horizontal, pHost.get());
    pSlider->move(10, 10);
    pSlider->setRange(0, 100);
    pSlider->setValue(bVert ? 30 : 60);
    if (state == BState::Missing)
    {
        // No bitmap exists under 990 to 992, so no track can supply a size and it is set by hand.
        // The other states set none here.
        pSlider->resize(200, 24);
        pSlider->BuildBackItem(990, 991);
        pSlider->BuildThumbItem(992, 20, 20);
    }
    else
    {
        pSlider->BuildBackItem(501, 500);
        pSlider->BuildThumbItem(state == BState::OneFrame ? 503 : 502, 20, 20);
        pSlider->SetTopOffset(2);
    }
    CPicture::vs_sResModule = sOld;
    pHost->show();
    // The shown widgets get their pending events first, so the thumb is in place when the mouse
    // events are aimed at it.
    QApplication::processEvents();
    CBitWnd *pThumb = pSlider->m_F_p_Thumb();
    if (pThumb != nullptr && (state == BState::Hover || state == BState::Pressed || state == BState::OneFrame))
    {
        // The move is sent straight to the thumb and does not depend on a real cursor. (10, 10) is
        // the middle of the 20 x 20 thumb.
        QMouseEvent ev(QEvent::MouseMove, QPointF(10, 10), QPointF(pThumb->mapToGlobal(QPoint(10, 10))),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pThumb, &ev);
        // The pressed states pass through hovering first, as with a real mouse. No release
        // follows, so the thumb is still down when main grabs the window.
        if (state != BState::Hover)
            QTest::mousePress(pThumb, Qt::LeftButton, {}, QPoint(10, 10));
    }
    return pHost;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CGSlider", "plain", [](const QString &d) { return MakeGSlider(d, GState::Plain); });
    QxScreens::Add("CGSlider", "channel-colours", [](const QString &d) { return MakeGSlider(d, GState::Channel); });
    QxScreens::Add("CGSlider", "pictures", [](const QString &d) { return MakeGSlider(d, GState::Pictures); });
    QxScreens::Add("CGSlider", "keyed-pictures", [](const QString &d) { return MakeGSlider(d, GState::Keyed); });
    QxScreens::Add("CGSlider", "empty-range", [](const QString &d) { return MakeGSlider(d, GState::EmptyRange); });
    QxScreens::Add("CBitSlider", "normal", [](const QString &d) { return MakeBitSlider(d, BState::Normal); });
    QxScreens::Add("CBitSlider", "hover", [](const QString &d) { return MakeBitSlider(d, BState::Hover); });
    QxScreens::Add("CBitSlider", "pressed", [](const QString &d) { return MakeBitSlider(d, BState::Pressed); });
    QxScreens::Add("CBitSlider", "one-frame-pressed", [](const QString &d) { return MakeBitSlider(d, BState::OneFrame); });
    QxScreens::Add("CBitSlider", "vertical", [](const QString &d) { return MakeBitSlider(d, BState::Vertical); });
    QxScreens::Add("CBitSlider", "missing-bitmaps", [](const QString &d) { return MakeBitSlider(d, BState::Missing); });
    return true;
}();
} // namespace
