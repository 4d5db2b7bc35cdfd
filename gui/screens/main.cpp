// Renders every registered control state into PNG files for review by eye.
// Usage: qx_screens [output folder] (default build/screens). Fails when a state cannot be
// made, painted or written.
#include "gui/screens/QxScreens.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    const QString sOut = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    if (!QDir().mkpath(sOut))
    {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(sOut));
        return 1;
    }
    QTemporaryDir fixtures;
    if (!fixtures.isValid())
    {
        std::fprintf(stderr, "cannot make a fixture folder\n");
        return 1;
    }
    int nFailed = 0;
    for (const QxScreens::stDef_State &st : QxScreens::All())
    {
        const QString sName = st.vm_sControl + QLatin1Char('-') + st.vm_sState;
        std::unique_ptr<QWidget> pWnd = st.vm_make(fixtures.path());
        QImage img;
        if (pWnd)
        {
            QApplication::processEvents();
            img = pWnd->grab().toImage();
        }
        const QString sPath = sOut + QLatin1Char('/') + sName + QStringLiteral(".png");
        if (img.isNull() || img.width() <= 0 || img.height() <= 0 || !img.save(sPath, "PNG"))
        {
            std::fprintf(stderr, "FAILED %s\n", qPrintable(sName));
            ++nFailed;
            continue;
        }
        std::printf("%s\n", qPrintable(sPath));
    }
    std::printf("%zu states, %d failed\n", QxScreens::All().size(), nFailed);
    return nFailed == 0 && !QxScreens::All().empty() ? 0 : 1;
}
