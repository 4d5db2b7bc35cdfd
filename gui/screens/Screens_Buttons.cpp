// States of the PNG buttons.
#include "gui/buttons/CPngBtn.h"
#include "gui/buttons/CRimlessPngBtn.h"
#include "gui/screens/QxScreens.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

namespace
{
// What is done to the button before it is grabbed. HotColour is a hover without a hot picture;
// Pressed and Released also pass true as the last argument of m_S_Create.
enum class BtnState
{
    Normal,
    Hot,
    HotColour,
    Pressed,
    Released,
    Disabled
};

// Writes the four fixtures, builds the button in a host widget, then sends it input events, so
// that its own handlers bring it into the state. Calls with the same folder overwrite the same
// files.
std::unique_ptr<QWidget> MakePngBtn(const QString &dir, BtnState state)
{
    const QSize sz(24, 24);
    const QString sNormal = QxScreens::SolidPng(dir, "btn-normal", sz, QColor(70, 130, 180), Qt::white);
    const QString sHot = QxScreens::SolidPng(dir, "btn-hot", sz, QColor(250, 200, 60), Qt::white);
    const QString sDisable = QxScreens::SolidPng(dir, "btn-disable", sz, QColor(128, 128, 128), Qt::white);
    const QString sPress = QxScreens::SolidPng(dir, "btn-press", sz, QColor(30, 90, 30), Qt::white);
    // SolidPng returns an empty path when saving fails; null then reports that the state cannot be
    // made.
    if (sNormal.isEmpty() || sHot.isEmpty() || sDisable.isEmpty() || sPress.isEmpty())
        return nullptr;
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(140, 44);
    auto *pBtn = new CPngBtn;
    const bool bMain = state == BtnState::Pressed || state == BtnState::Released;
    pBtn->m_S_Create(pHost.get(), 3000, CRect(4, 4, 136, 40), QStringLiteral("Live"), QString(), bMain);
    pBtn->m_S_SetPng(sNormal, state == BtnState::HotColour ? QString() : sHot, sDisable, sPress);
    if (state == BtnState::HotColour)
        pBtn->m_S_SetHotColor(RGB(30, 30, 30), RGB(0, 110, 200));
    pHost->show();
    const QPoint ptIn(20, 16);
    switch (state)
    {
    case BtnState::Hot:
    case BtnState::HotColour: {
        // A move with no button held is a hover. It is sent straight to the button and handled
        // before sendEvent returns, so the real pointer's place does not matter and the event can
        // live on the stack.
        QMouseEvent ev(QEvent::MouseMove, QPointF(ptIn), QPointF(pBtn->mapToGlobal(ptIn)), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pBtn, &ev);
        break;
    }
    case BtnState::Pressed:
        // No release follows, so the button is still held down when the widget is grabbed.
        QTest::mousePress(pBtn, Qt::LeftButton, {}, ptIn);
        break;
    case BtnState::Released:
        QTest::mousePress(pBtn, Qt::LeftButton, {}, ptIn);
        // Released at the pressed point, which completes a click inside the button.
        QTest::mouseRelease(pBtn, Qt::LeftButton, {}, ptIn);
        break;
    case BtnState::Disabled:
        pBtn->setEnabled(false);
        break;
    case BtnState::Normal:
        break;
    }
    return pHost;
}

// Same pattern as MakePngBtn, with two pictures and an enter event in place of the move for the
// hover.
std::unique_ptr<QWidget> MakeRimless(const QString &dir, bool hot)
{
    const QSize sz(20, 20);
    const QString sNormal = QxScreens::SolidPng(dir, "rim-normal", sz, QColor(70, 130, 180), Qt::white);
    const QString sHot = QxScreens::SolidPng(dir, "rim-hot", sz, QColor(250, 200, 60), Qt::white);
    if (sNormal.isEmpty() || sHot.isEmpty())
        return nullptr;
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(100, 72);
    auto *pBtn = new CRimlessPngBtn;
    pBtn->m_S_Create(pHost.get(), 3001, CRect(4, 4, 96, 68), QStringLiteral("Playback"), RGB(30, 30, 30),
                     RGB(254, 254, 254));
    pBtn->m_S_SetPng(sNormal, sHot);
    pHost->show();
    if (hot)
    {
        // The points are the local, window and global positions; one value serves for all three,
        // so the global one is not the true screen position.
        QEnterEvent ev(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(pBtn, &ev);
    }
    return pHost;
}

// Runs during static initialisation, when no QApplication need exist yet. QWidget requires one, so
// only lambdas are stored here and the widgets are made when these are called.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CPngBtn", "normal", [](const QString &d) { return MakePngBtn(d, BtnState::Normal); });
    QxScreens::Add("CPngBtn", "hot", [](const QString &d) { return MakePngBtn(d, BtnState::Hot); });
    QxScreens::Add("CPngBtn", "hot-colour", [](const QString &d) { return MakePngBtn(d, BtnState::HotColour); });
    QxScreens::Add("CPngBtn", "main-pressed", [](const QString &d) { return MakePngBtn(d, BtnState::Pressed); });
    QxScreens::Add("CPngBtn", "main-released", [](const QString &d) { return MakePngBtn(d, BtnState::Released); });
    QxScreens::Add("CPngBtn", "disabled", [](const QString &d) { return MakePngBtn(d, BtnState::Disabled); });
    QxScreens::Add("CRimlessPngBtn", "normal", [](const QString &d) { return MakeRimless(d, false); });
    QxScreens::Add("CRimlessPngBtn", "hot", [](const QString &d) { return MakeRimless(d, true); });
    return true;
}();
} // namespace
