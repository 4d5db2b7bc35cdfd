// States of the picture and the label.
#include "gui/picture/CLabel.h"
#include "gui/picture/CPicture.h"
#include "gui/screens/QxScreens.h"

#include <QPainter>

namespace
{
// A host window that draws a picture the way one of CPicture's forms does.
class PictureHost : public QWidget
{
public:
    // form selects a branch of paintEvent: 0, 1 and 2 have their own case and any other value,
    // such as the 3 registered below, takes the keyed drawing.
    PictureHost(const QString &path, int form) : m_nForm(form)
    {
        m_pic.Load(path, false);
        resize(240, 140);
        // Without this flag Qt would not paint the Window colour set below, and the parts that the
        // picture leaves uncovered would not stand out in blue.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0, 90, 160));
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        switch (m_nForm)
        {
        case 0:
            m_pic.Show(&p, CRect(10, 10, 230, 130));
            break;
        case 1:
            m_pic.Show(&p, QPoint(10, 10), QPoint(0, 0), 2, 2);
            break;
        case 2:
            // The source rectangle is the top left quarter of the 100 x 50 fixture. At 2:1 it is a
            // little wider in shape than the 220 x 120 target, so filling the target stretches it
            // slightly in height.
            m_pic.Show(&p, CRect(10, 10, 230, 130), CRect(0, 0, 50, 25));
            break;
        default:
            m_pic.Show(&p, CRect(10, 10, 230, 130), RGB(255, 255, 255));
            break;
        }
    }

private:
    CPicture m_pic;
    int m_nForm;
};

QString Fixture(const QString &dir)
{
    // The white given here has to stay equal to the RGB(255, 255, 255) that paintEvent and
    // MakeLabel pass as the key; with another shade the transparent states would have nothing to
    // drop out.
    return QxScreens::SolidPng(dir, QStringLiteral("picture"), QSize(100, 50), QColor(255, 255, 255),
                               QColor(200, 40, 40));
}

std::unique_ptr<QWidget> MakePicture(const QString &dir, int form)
{
    const QString sPath = Fixture(dir);
    // An empty path means the fixture was not made. The null result travels through the registered
    // lambda to main, which counts the state as failed.
    if (sPath.isEmpty())
        return nullptr;
    return std::make_unique<PictureHost>(sPath, form);
}

std::unique_ptr<QWidget> MakeLabel(const QString &dir, bool transparent)
{
    const QString sPath = Fixture(dir);
    if (sPath.isEmpty())
        return nullptr;
    auto pLabel = std::make_unique<CLabel>();
    pLabel->resize(200, 100);
    pLabel->setAutoFillBackground(true);
    QPalette pal = pLabel->palette();
    pal.setColor(QPalette::Window, QColor(0, 120, 0));
    pLabel->setPalette(pal);
    pLabel->m_S_LoadBitmap(sPath, transparent, RGB(255, 255, 255));
    QSize sz;
    pLabel->m_S_GetBitmapSize(sz);
    // The size doubles as the load check. A default QSize is -1 x -1 and counts as empty, so a
    // bitmap that gave no size ends as a failed state and not as a blank picture.
    return sz.isEmpty() ? nullptr : std::move(pLabel);
}

// The initialiser runs before main and just stores the lambdas; they run later, once main has its
// QApplication, without which no widget may be built. Control and state name form the file name,
// as in CPicture-stretched.png, so a repeated pair would overwrite the earlier picture.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CPicture", "stretched", [](const QString &d) { return MakePicture(d, 0); });
    QxScreens::Add("CPicture", "magnified", [](const QString &d) { return MakePicture(d, 1); });
    QxScreens::Add("CPicture", "cropped", [](const QString &d) { return MakePicture(d, 2); });
    QxScreens::Add("CPicture", "transparent-colour", [](const QString &d) { return MakePicture(d, 3); });
    QxScreens::Add("CLabel", "plain", [](const QString &d) { return MakeLabel(d, false); });
    QxScreens::Add("CLabel", "transparent", [](const QString &d) { return MakeLabel(d, true); });
    return true;
}();
} // namespace
