/*
 * Helpers for widget tests that send synthetic pointer events, take pictures of widgets and
 * measure colours in them. A test usually grabs a widget once and passes the image to the extent
 * and counting functions, which all compare pixels through ColourAt and SameColour. Events are
 * sent synchronously, so the widget's handlers have run by the time a call returns. Everything
 * here needs a running QApplication and belongs on the GUI thread.
 */
#include "testkit/QxGuiTest.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

namespace QxTest
{
    void UseFixedFont()
    {
        QFont font(QString::fromLatin1(FixedFontFamily()), 9);
        // Guides Qt to a sans-serif substitute where the family is not installed.
        font.setStyleHint(QFont::SansSerif);
        QApplication::setFont(font);
    }

    void MouseMove(QWidget *pl_pWnd, QPoint vl_pt)
    {
        QMouseEvent ev(QEvent::MouseMove, QPointF(vl_pt), QPointF(pl_pWnd->mapToGlobal(vl_pt)), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pl_pWnd, &ev);
    }

    void MouseLeave(QWidget *pl_pWnd)
    {
        QEvent ev(QEvent::Leave);
        QApplication::sendEvent(pl_pWnd, &ev);
    }

    QImage Grab(QWidget *pl_pWnd)
    {
        if (pl_pWnd == nullptr)
            return QImage();
        // One pixel format whatever the platform's pixmap uses, so comparisons do not depend on
        // it.
        return pl_pWnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QRgb ColourAt(const QImage &vl_img, int vl_nX, int vl_nY)
    {
        if (!vl_img.valid(vl_nX, vl_nY))
            return 0;
        // Forcing the alpha keeps black (0xFF000000) distinct from the 0 returned outside the
        // picture.
        return vl_img.pixel(vl_nX, vl_nY) | 0xFF000000u;
    }

    bool SameColour(QRgb vl_a, QRgb vl_b, int vl_nTolerance)
    {
        // Each channel is checked on its own and alpha is ignored. With tolerance 5, a red of 100
        // matches 95 to 105.
        return std::abs(qRed(vl_a) - qRed(vl_b)) <= vl_nTolerance &&
               std::abs(qGreen(vl_a) - qGreen(vl_b)) <= vl_nTolerance &&
               std::abs(qBlue(vl_a) - qBlue(vl_b)) <= vl_nTolerance;
    }

    namespace
    {
        // Gaps do not end the extent: matches at 10 and 20 alone give first 10, last 20 and a
        // Length of 11.
        Extent Walk(const QImage &img, int fixed, bool row, QRgb clr, int tol)
        {
            Extent e;
            const int n = row ? img.width() : img.height();
            for (int i = 0; i < n; ++i)
            {
                const int x = row ? i : fixed, y = row ? fixed : i;
                // The validity check is needed because SameColour ignores alpha and would take the
                // 0 from outside the picture for black.
                if (img.valid(x, y) && SameColour(ColourAt(img, x, y), clr, tol))
                {
                    if (e.first < 0)
                        e.first = i;
                    e.last = i;
                }
            }
            return e;
        }
    }

    Extent RowExtent(const QImage &vl_img, int vl_nY, QRgb vl_clr, int vl_nTolerance)
    {
        return Walk(vl_img, vl_nY, true, vl_clr, vl_nTolerance);
    }

    Extent ColumnExtent(const QImage &vl_img, int vl_nX, QRgb vl_clr, int vl_nTolerance)
    {
        return Walk(vl_img, vl_nX, false, vl_clr, vl_nTolerance);
    }

    int CountColour(const QImage &vl_img, const QRect &vl_rc, QRgb vl_clr, int vl_nTolerance)
    {
        // Without overlap the rectangle is empty, its bottom lies above its top and the count is
        // 0.
        const QRect rc = vl_rc.intersected(vl_img.rect());
        int n = 0;
        for (int y = rc.top(); y <= rc.bottom(); ++y)
            for (int x = rc.left(); x <= rc.right(); ++x)
                if (SameColour(ColourAt(vl_img, x, y), vl_clr, vl_nTolerance))
                    ++n;
        return n;
    }

    void ChooseInFileDialog(QFileDialog *pl_pDlg, const QString &vl_sPath)
    {
        const QFileInfo info(vl_sPath);
        // The folder comes first, since only the bare file name is typed below.
        pl_pDlg->setDirectory(info.absolutePath());
        if (auto *edit = pl_pDlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(info.fileName());
        else
            pl_pDlg->selectFile(info.absoluteFilePath());
        // accept is protected in QFileDialog but public in QDialog; being virtual, the call still
        // runs the file dialog's own version.
        static_cast<QDialog *>(pl_pDlg)->accept();
    }
}
