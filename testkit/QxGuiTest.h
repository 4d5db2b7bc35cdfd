#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

class QFileDialog;
class QWidget;

// Support of widget tests and of the screens program: a fixed font and pixel checks.
namespace QxTest
{
    // The family every widget test and screen shot uses.
    inline const char *FixedFontFamily() { return "DejaVu Sans"; }
    // Makes the fixed family at 9 points the application's font.
    void UseFixedFont();

    // A pointer move with no button down, delivered to the widget itself (QTest moves the
    // system cursor instead, which sends nothing when it is already there).
    void MouseMove(QWidget *pl_pWnd, QPoint vl_pt);
    // The pointer leaves the widget.
    void MouseLeave(QWidget *pl_pWnd);

    // The widget as painted now, in 32-bit RGB.
    QImage Grab(QWidget *pl_pWnd);

    // Colour at a point as opaque qRgb; 0 outside the picture.
    QRgb ColourAt(const QImage &vl_img, int vl_nX, int vl_nY);
    bool SameColour(QRgb vl_a, QRgb vl_b, int vl_nTolerance = 0);

    // First and last position along a row (or column) whose colour matches; both -1 when
    // none does.
    struct Extent
    {
        int first = -1;
        int last = -1;
        int Length() const { return first < 0 ? 0 : last - first + 1; }
    };
    Extent RowExtent(const QImage &vl_img, int vl_nY, QRgb vl_clr, int vl_nTolerance = 0);
    Extent ColumnExtent(const QImage &vl_img, int vl_nX, QRgb vl_clr, int vl_nTolerance = 0);

    // Pixels of that colour inside the rectangle (clipped to the picture).
    int CountColour(const QImage &vl_img, const QRect &vl_rc, QRgb vl_clr, int vl_nTolerance = 0);

    // Chooses the file or folder in an open (non-native) file dialog as a person does: its
    // folder, the name typed into the name field, then Open. (selectFile leaves the field
    // alone while it has the focus, which it may get at any moment after the dialog shows.)
    void ChooseInFileDialog(QFileDialog *pl_pDlg, const QString &vl_sPath);
}
