// The window members of CSFunc: they need a GUI, so they live in Kvl_GUI.
#include "base/CSFunc.h"

#include "base/CRect.h"
#include "gui/picture/CImageDecode.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <mutex>
#include <optional>

namespace
{
// Guards g_monitors only; the screens themselves are read from Qt outside the lock.
std::mutex g_csMonitors;
std::optional<std::vector<CRect>> g_monitors; // injected list, when set

// The monitor rectangles in index order.
std::vector<CRect> Monitors()
{
    {
        // Returns a copy, so callers work on a list that cannot change under them. An injected
        // empty list still counts as set and means no monitors, with no fallback to the real
        // screens.
        std::lock_guard<std::mutex> lk(g_csMonitors);
        if (g_monitors)
            return *g_monitors;
    }
    std::vector<CRect> list;
    // Without an application object, or with a console-only one, there are no screens to ask for
    // and the list stays empty.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return list;
    for (QScreen *pScreen : QGuiApplication::screens())
        list.emplace_back(pScreen->geometry());
    return list;
}

// Compares cleaned absolute paths as text. The slash added to the root keeps /data/ab from
// counting as under /data/a; a root such as / already ends in one and gets no second. The root
// itself counts as inside.
bool IsUnder(const QString &path, const QString &root)
{
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString r = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    return p == r || p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}
} // namespace

// The list is copied, so the caller's vector need not outlive the call. Null brings back the real
// screens.
void CSFunc::s_S_SetMonitorList(const std::vector<CRect> *pl_pList)
{
    std::lock_guard<std::mutex> lk(g_csMonitors);
    if (pl_pList)
        g_monitors = *pl_pList;
    else
        g_monitors.reset();
}

// Returns 0 and leaves vl_rc untouched when there is no such monitor. A negative index passed in
// wraps to a huge UINT and is refused too.
int CSFunc::s_F_n_GetScreenRectByID(UINT vl_nIndex, CRect &vl_rc)
{
    const std::vector<CRect> list = Monitors();
    if (vl_nIndex >= list.size())
        return 0;
    vl_rc = list[vl_nIndex];
    return 1;
}

// Picks the first monitor in index order that holds any corner of the widget, even if a later one
// holds its top-left corner. A null widget, or one off every monitor, gets the first monitor, or a
// default CRect when there are none.
void CSFunc::s_S_GetWndPlacedScreenRect(QWidget *pl_pWnd, CRect &vl_rc)
{
    const std::vector<CRect> list = Monitors();
    const CRect rcDesktop = list.empty() ? CRect() : list.front();
    if (pl_pWnd == nullptr)
    {
        vl_rc = rcDesktop;
        return;
    }
    QWidget *pTop = pl_pWnd->window();
    // A top-level frame is already in screen coordinates, while a child's position is relative to
    // its parent and has to be mapped.
    CRect rc = pl_pWnd->isWindow()
                   ? CRect(pTop->frameGeometry())
                   : CRect(QRect(pl_pWnd->mapToGlobal(QPoint(0, 0)), pl_pWnd->size()));
    // Right and bottom edges lie one past the last pixel. A window filling a monitor from 0 to
    // 1920 has its right edge on the next monitor's first column; pulled in by one, 1919 is still
    // on its own.
    rc.DeflateRect(1, 1);
    // top-left, bottom-left, top-right, bottom-right
    const POINT corners[4] = {{rc.left, rc.top}, {rc.left, rc.bottom}, {rc.right, rc.top}, {rc.right, rc.bottom}};
    for (const CRect &rcMon : list)
        for (const POINT &pt : corners)
            if (rcMon.PtInRect(pt.x, pt.y))
            {
                vl_rc = rcMon;
                return;
            }
    vl_rc = rcDesktop;
}

// Handlers run inside this call, so the caller's state may have changed when it returns.
void CSFunc::s_S_PeekMessage()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CSFunc::s_F_b_IEIsProtectedMode()
{
    return false; // no browser process hosts this library
}

// Returns an empty string on cancel. The unnamed fourth argument has no effect.
QString CSFunc::s_F_s_GetFolder(const QString &vl_sTitle, QWidget *pl_pOwner, const QString &vl_sRoot,
                                const QString &, bool vl_bAllowNew)
{
    QFileDialog dlg(pl_pOwner, vl_sTitle);
    dlg.setFileMode(QFileDialog::Directory);
    QFileDialog::Options opt = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
    if (!vl_bAllowNew)
        opt |= QFileDialog::ReadOnly; // no new-folder button
    dlg.setOptions(opt);
    if (!vl_sRoot.isEmpty())
    {
        const QString sRoot = QDir::cleanPath(QFileInfo(vl_sRoot).absoluteFilePath());
        dlg.setDirectory(sRoot);
        // Browsing cannot leave the root.
        QObject::connect(&dlg, &QFileDialog::directoryEntered, &dlg, [&dlg, sRoot](const QString &dir) {
            if (!IsUnder(dir, sRoot))
                dlg.setDirectory(sRoot);
        });
        // The signal above covers navigation only, so the accepted folder is checked as well. A
        // choice outside the root reopens the dialog at the root until the user picks one inside
        // or cancels.
        while (dlg.exec() == QDialog::Accepted)
        {
            const QStringList files = dlg.selectedFiles();
            if (!files.isEmpty() && IsUnder(files.front(), sRoot))
                return QDir::cleanPath(files.front());
            dlg.setDirectory(sRoot);
        }
        return QString();
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return QDir::cleanPath(dlg.selectedFiles().front());
}

QImage CSFunc::s_F_img_GetImgFromRC(const QString &vl_sModule, UINT vl_nID, const QString &vl_sType)
{
    return CImageDecode::s_F_img_DecodeFile(CImageDecode::s_F_s_ResourcePath(vl_sModule, vl_nID, vl_sType));
}

QImage CSFunc::s_F_p_GetBmpFromRC(const QString &vl_sModule, UINT vl_nID, const QString &vl_sType)
{
    const QImage img = s_F_img_GetImgFromRC(vl_sModule, vl_nID, vl_sType);
    // A null image is handed on as it is, so callers can test for failure with isNull().
    return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32);
}

// Returns 1 on success; on 0 the target keeps its old picture.
int CSFunc::s_F_n_RcPngToCBitmap(const QString &vl_sModule, UINT vl_nID, QImage *pl_pTarget)
{
    if (pl_pTarget == nullptr)
        return 0;
    const QImage img = s_F_img_GetImgFromRC(vl_sModule, vl_nID, QStringLiteral("PNG"));
    if (img.isNull())
        return 0;
    // The target has no alpha, so transparency is blended onto black: half-transparent white ends
    // up mid grey.
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    {
        // The inner scope ends the painter before the image is handed over.
        QPainter p(&out);
        p.drawImage(0, 0, img);
    }
    *pl_pTarget = out;
    return 1;
}
