// Renders every registered control state into PNG files for review by eye.
// Usage: qx_screens [output folder] (default build/screens). Fails when a state cannot be
// made, painted or written.
#include "gui/core/CFitText.h"
#include "gui/list/CHeaderCtrlEx.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/screens/QxScreens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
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
        // List columns: headings and time cells drawn whole (cell margins 5 + 5, 16 more with
        // a box); other cells may end in "..." as the list draws them.
        for (QWidget *w : std::as_const(all))
        {
            auto *list = qobject_cast<CListCtrlEx *>(w);
            if (!list || !list->isVisibleTo(pl_pTop))
                continue;
            const QFontMetrics fm(list->font());
            for (int c = 0; c < list->columnCount(); ++c)
            {
                if (list->isColumnHidden(c) || list->columnWidth(c) <= 0)
                    continue;
                const int room = list->columnWidth(c);
                QStringList texts;
                if (const CHeaderCtrlEx::stDef_HeaderColumnData *rec = list->m_F_p_Header()->m_F_p_Record(c))
                    if ((rec->vm_nFormat & 3) != 3 && fm.horizontalAdvance(rec->vm_sText) + (rec->vm_nCheckState != -1 ? 26 : 10) > room)
                        texts << rec->vm_sText;
                // Cells of the time columns (a date and time shown by halves is no time).
                for (int r = 0; r < list->topLevelItemCount(); ++r)
                {
                    const auto *cell = list->m_F_p_Cell(r, c);
                    const QString t = list->topLevelItem(r)->text(c);
                    static const QRegularExpression time(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d"));
                    if (time.match(t).hasMatch() &&
                        fm.horizontalAdvance(t) + (cell && cell->vm_nCheckState != -1 ? 26 : 10) > room)
                        texts << t;
                }
                for (const QString &t : std::as_const(texts))
                    out << QStringLiteral("%1 column %2 '%3' does not fit %4 px")
                               .arg(list->objectName())
                               .arg(c)
                               .arg(t)
                               .arg(room);
            }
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
