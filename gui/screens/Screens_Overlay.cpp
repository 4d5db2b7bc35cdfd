// States of the text overlay, the see-through controls and the motion window editor.
#include "gui/motion/CSetMotionObj.h"
#include "gui/screens/QxScreens.h"
#include "gui/transparent/CStaticTransparent.h"
#include "gui/transparent/CTransparentButton.h"
#include "gui/transparent/CTransparentStatic_New.h"
#include "gui/transparent/CTransparentWnd.h"

#include <QLinearGradient>
#include <QPainter>

namespace
{
// A view with a picture-like gradient, so see-through parts show.
class GradientView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The gradient is rebuilt from the current size on each paint and runs from the top left to
    // the bottom right corner. As the colour changes all the way, a control that fills its own
    // background stands out.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(40, 70, 110));
        g.setColorAt(1, QColor(150, 160, 120));
        p.fillRect(rect(), g);
    }
};

// The state selects view width, font size, text and placing in MakeOverlay. OffsetFromRight takes
// a path of its own and returns early.
enum class OsdState
{
    TwoLinesCentred,
    OffsetFromRight,
    NarrowView
};

std::unique_ptr<QWidget> MakeOverlay(OsdState state)
{
    auto pWin = std::make_unique<QWidget>();
    pWin->resize(360, 220);
    auto *view = new GradientView(pWin.get());
    view->setGeometry(20, 20, state == OsdState::NarrowView ? 90 : 320, 180);
    // The window is shown before the overlay is made, so m_F_b_Init gets a view that is already
    // placed and visible.
    pWin->show();
    auto *osd = new CTransparentWnd(pWin.get());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(state == OsdState::TwoLinesCentred ? 16 : 20);
    if (state == OsdState::OffsetFromRight)
    {
        // The negative x is what this state is about. The centring call below is skipped here,
        // since the text is placed by its offset.
        osd->m_F_b_Init(-120, 10, 0, 0, view);
        osd->m_F_b_ShowText(QStringLiteral("REC 12:00"), RGB(255, 0, 0), 0, 0, true, &font);
        return pWin;
    }
    osd->m_F_b_Init(0, 0, 0, 0, view);
    // Centring is requested before the text is shown, for both remaining states.
    osd->m_S_SyncMoveCenter();
    // The line break gives the first text its two lines. The other has 20 characters at 20 pixels
    // in a view 90 wide, which leaves 4.5 pixels for each, too few for one line.
    osd->m_F_b_ShowText(state == OsdState::TwoLinesCentred ? QStringLiteral("Video loss\nCamera 12 - Lobby")
                                                            : QStringLiteral("Connecting to camera"),
                        RGB(255, 0, 0), 0, 0, true, &font);
    return pWin;
}

// The controls are children of the gradient view and not of the window, so the gradient is what
// lies beneath them.
std::unique_ptr<QWidget> MakeStatics()
{
    auto pWin = std::make_unique<QWidget>();
    pWin->resize(320, 150);
    auto *view = new GradientView(pWin.get());
    view->setGeometry(0, 0, 320, 150);
    auto *centred = new CStaticTransparent(view);
    centred->setGeometry(10, 10, 190, 60);
    centred->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    centred->setText(QStringLiteral("Centred text over the picture"));
    auto *right = new CStaticTransparent(view);
    right->setGeometry(210, 10, 100, 60);
    right->setAlignment(Qt::AlignRight | Qt::AlignTop);
    right->setText(QStringLiteral("Right"));
    auto *label = new CTransparentStatic_New(view);
    label->setGeometry(10, 90, 140, 20);
    label->setText(QStringLiteral("First text"));
    // A second text straight after the first, so the picture shows what replacing a text leaves.
    label->setText(QStringLiteral("Second text"));
    auto *button = new CTransparentButton(view);
    button->setGeometry(170, 85, 120, 30);
    button->setText(QStringLiteral("Apply"));
    pWin->show();
    return pWin;
}

std::unique_ptr<QWidget> MakeMotion(bool empty)
{
    auto pWin = std::make_unique<QWidget>();
    pWin->resize(340, 260);
    auto *view = new GradientView(pWin.get());
    view->setGeometry(10, 10, 320, 240);
    auto *editor = new CSetMotionObj(view);
    // The editor covers the view exactly, so the rectangles below are also positions in the 320 x
    // 240 picture.
    editor->setGeometry(0, 0, 320, 240);
    pWin->show();
    // The cleared state passes -1 and a count of 0, and returns before any window is set or drawn.
    if (empty)
    {
        editor->m_F_n_Init(-1, 0);
        return pWin;
    }
    // Four windows, used below as indexes 0 to 3. Their rectangles do not overlap, so each border
    // and fill can be seen by itself.
    editor->m_F_n_Init(0, 4);
    editor->m_S_SetMotionWnd(0, CRect(20, 20, 120, 100)); // plain
    editor->m_S_SetMotionWnd(1, CRect(160, 20, 300, 110));
    editor->m_S_SetWndChk(1, true); // checked: blue border
    editor->m_S_SetMotionWnd(2, CRect(20, 130, 140, 220));
    editor->m_S_SetWndSel(2, true); // selected and checked: yellow border
    editor->m_S_SetWndChk(2, true);
    editor->m_S_SetMotionWnd(3, CRect(170, 140, 290, 220));
    editor->m_S_SetWndRGB(3, true); // motion: red inside
    // Drawn once, after all rectangles and flags are in place.
    editor->m_S_Draw();
    return pWin;
}

// Registered at static initialisation; the views are built when a lambda is called.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CTransparentWnd", "two-lines-centred", [](const QString &) { return MakeOverlay(OsdState::TwoLinesCentred); });
    QxScreens::Add("CTransparentWnd", "offset-from-right", [](const QString &) { return MakeOverlay(OsdState::OffsetFromRight); });
    QxScreens::Add("CTransparentWnd", "narrow-view", [](const QString &) { return MakeOverlay(OsdState::NarrowView); });
    QxScreens::Add("CStaticTransparent", "with-statics-and-button", [](const QString &) { return MakeStatics(); });
    QxScreens::Add("CSetMotionObj", "flags", [](const QString &) { return MakeMotion(false); });
    QxScreens::Add("CSetMotionObj", "cleared", [](const QString &) { return MakeMotion(true); });
    return true;
}();
} // namespace
