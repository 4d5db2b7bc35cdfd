// Renders every registered control state into PNG files for review by eye.
// Usage: qx_screens [output folder] (default build/screens). Fails when a state cannot be
// made, painted or written.
#include "gui/core/CFitText.h"
#include "gui/screens/QxScreens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTextDocument>
#include <QFont>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace
{
    // Every shown label and button of the window whose text is wider than the room it has:
    // "control 'text' needs N px, has M".
    QStringList CutTexts(QWidget *pl_pTop)
    {
        QStringList out;
        QList<QWidget *> all = pl_pTop->findChildren<QWidget *>();
        all.prepend(pl_pTop);
        for (QWidget *w : std::as_const(all))
        {
            if (!w->isVisibleTo(pl_pTop) && w != pl_pTop)
                continue;
            QString text;
            if (auto *l = qobject_cast<QLabel *>(w))
            {
                text = l->text();
                if (Qt::mightBeRichText(text) || l->textFormat() == Qt::RichText)
                    continue;
            }
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                text = b->text();
            else
                continue;
            const int need = CFitText::s_F_n_Need(w), room = w->width();
            if (need > room)
                out << QStringLiteral("%1 '%2' needs %3 px, has %4")
                           .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                          : w->objectName(),
                                text)
                           .arg(need)
                           .arg(room);
        }
        // Two shown text controls of one parent that cross without one holding the other
        // (a group drawn as a sibling holds its controls).
        for (QWidget *w : std::as_const(all))
        {
            if (w == pl_pTop || !w->isVisibleTo(pl_pTop) || !(qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)))
                continue;
            for (QObject *o : w->parent()->children())
            {
                auto *v = qobject_cast<QWidget *>(o);
                if (!v || v <= w || !v->isVisibleTo(pl_pTop) || v->isWindow() ||
                    !(qobject_cast<QLabel *>(v) || qobject_cast<QAbstractButton *>(v)))
                    continue;
                if (w->property("text").toString().isEmpty() || v->property("text").toString().isEmpty())
                    continue;
                const QRect a = w->geometry(), b = v->geometry();
                if (a.intersects(b) && !a.contains(b) && !b.contains(a))
                    out << QStringLiteral("'%1' and '%2' overlap")
                               .arg(w->property("text").toString(), v->property("text").toString());
            }
        }
        return out;
    }
}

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
    // With QX_SCREENS_CHECK_TEXTS set, a window with a cut text fails its state.
    const bool bCheck = std::getenv("QX_SCREENS_CHECK_TEXTS") != nullptr;
    int nFailed = 0, nCut = 0;
    for (const QxScreens::stDef_State &st : QxScreens::All())
    {
        const QString sName = st.vm_sControl + QLatin1Char('-') + st.vm_sState;
        std::unique_ptr<QWidget> pWnd = st.vm_make(fixtures.path());
        QImage img;
        if (pWnd)
        {
            QApplication::processEvents();
            img = pWnd->grab().toImage();
            if (bCheck)
                for (const QString &cut : CutTexts(pWnd.get()))
                {
                    std::fprintf(stderr, "CUT %s: %s\n", qPrintable(sName), qPrintable(cut));
                    ++nCut;
                }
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
    if (nCut > 0)
        std::printf("%d cut texts\n", nCut);
    return nFailed == 0 && nCut == 0 && !QxScreens::All().empty() ? 0 : 1;
}
