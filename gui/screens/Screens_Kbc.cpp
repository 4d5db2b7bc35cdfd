// States of the bitmap button and the knob.
#include "gui/buttons/CKbcButton.h"
#include "gui/screens/QxScreens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTest>

namespace
{
// The state does two jobs in MakeKbc: the three Knob values switch the button to knob mode, and
// the switch then plays the input. Normal and Knob0 have no case and show the control untouched.
enum class KState
{
    Normal,
    Hover,
    Pressed,
    Disabled,
    Knob0,
    Knob45,
    Knob200
};

// Four 48 x 48 slices on magenta: a round face with a pointer line, in four colours.
QString Strip(const QString &dir)
{
    QImage img(192, 48, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    // Smoothed edges would mix face colour and magenta, and such pixels would no longer equal the
    // RGB(255, 0, 255) that MakeKbc passes along with the image.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor faces[4] = {QColor(70, 130, 180), QColor(100, 170, 230), QColor(30, 80, 130), QColor(128, 128, 128)};
    for (int i = 0; i < 4; ++i)
    {
        // Slice i starts at 48 * i and keeps a margin of 4: for i = 2 the face covers x from 100
        // to 139.
        const QRect rc(48 * i + 4, 4, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(faces[i]);
        p.drawEllipse(rc);
        p.setPen(QPen(Qt::white, 3));
        p.drawLine(rc.center().x(), rc.top() + 4, rc.center().x(), rc.center().y());
    }
    // The painter must be finished before the image is saved.
    p.end();
    const QString sPath = dir + QStringLiteral("/kbc-strip.png");
    // An empty path reports a failed save; MakeKbc turns it into a null widget.
    return img.save(sPath, "PNG") ? sPath : QString();
}

std::unique_ptr<QWidget> MakeKbc(const QString &dir, KState state)
{
    // The strip is written anew to the same file name on each call, so the directory must be
    // writable.
    const QString sPath = Strip(dir);
    if (sPath.isEmpty())
        return nullptr;
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(68, 68);
    pHost->setAutoFillBackground(true);
    QPalette pal = pHost->palette();
    pal.setColor(QPalette::Window, QColor(40, 44, 52));
    pHost->setPalette(pal);
    auto *pBtn = new CKbcButton(pHost.get());
    pBtn->m_S_SetPosition(QPoint(10, 10));
    const bool bKnob = state == KState::Knob0 || state == KState::Knob45 || state == KState::Knob200;
    pBtn->m_S_SetButtonImage(sPath, RGB(255, 0, 255), bKnob, 0, true);
    pHost->show();
    // Middle of a 48 x 48 slice, in the button's own coordinates.
    const QPoint c(24, 24);
    switch (state)
    {
    // The move is sent straight to the button with no mouse button held, so the state does not
    // depend on where the real pointer is.
    case KState::Hover: {
        QMouseEvent ev(QEvent::MouseMove, QPointF(c), QPointF(pBtn->mapToGlobal(c)), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(pBtn, &ev);
        break;
    }
    // No release follows, so the picture is taken with the button still down.
    case KState::Pressed:
        QTest::mousePress(pBtn, Qt::LeftButton, {}, c);
        break;
    case KState::Disabled:
        pBtn->m_S_SetButtonEnable(false);
        break;
    case KState::Knob45:
        pBtn->m_S_SetAngle(45);
        break;
    case KState::Knob200:
        // Turned by dragging: from the top round to below left.
        QTest::mousePress(pBtn, Qt::LeftButton, {}, QPoint(24, 2));
        // Seen from the middle (24, 24), this point lies 8 to the left and 22 below. Clockwise
        // from the top that is 180 + atan(8 / 22), about 200 degrees.
        QTest::mouseMove(pBtn, QPoint(16, 46));
        QTest::mouseRelease(pBtn, Qt::LeftButton, {}, QPoint(16, 46));
        break;
    default:
        break;
    }
    return pHost;
}

// The string handed to each lambda is the directory in which Strip saves its image.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CKbcButton", "normal", [](const QString &d) { return MakeKbc(d, KState::Normal); });
    QxScreens::Add("CKbcButton", "hover", [](const QString &d) { return MakeKbc(d, KState::Hover); });
    QxScreens::Add("CKbcButton", "pressed", [](const QString &d) { return MakeKbc(d, KState::Pressed); });
    QxScreens::Add("CKbcButton", "disabled", [](const QString &d) { return MakeKbc(d, KState::Disabled); });
    QxScreens::Add("CKbcButton", "knob", [](const QString &d) { return MakeKbc(d, KState::Knob0); });
    QxScreens::Add("CKbcButton", "knob-45", [](const QString &d) { return MakeKbc(d, KState::Knob45); });
    QxScreens::Add("CKbcButton", "knob-dragged", [](const QString &d) { return MakeKbc(d, KState::Knob200); });
    return true;
}();
} // namespace
