/*
 * Loads, draws and saves one picture. Both Load functions gather bytes and hand them to
 * LoadPictureData, which decodes them into a shared read-only record; the resource variant first
 * adds a file header through s_F_ba_BitmapFile. The size is kept in HIMETRIC and turned into
 * pixels for a given resolution, which the magnified and cropped Show functions do for their own
 * target. Loading empties the object first, so a failed load leaves no picture behind.
 */
#include "gui/picture/CPicture.h"

#include "base/CSFunc.h"
#include "gui/picture/CImageDecode.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPaintDevice>
#include <QPainter>
#include <QThread>

#include <cstring>

// The root of Qt's resource system: id 101 of type BITMAP is read from :/BITMAP/101.
QString CPicture::vs_sResModule = QStringLiteral(":");

namespace
{
// a x b / c rounded half away from zero.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is taken in 64 bits, as two ints can overflow 32. Half the divisor is added away
    // from zero: -5 x 1 / 2 gives (-5 - 1) / 2 = -3.
    const int64_t n = int64_t(a) * b;
    const int64_t half = (c < 0 ? -c : c) / 2;
    return int((n + (n >= 0 ? half : -half)) / c);
}

constexpr int vs_nHimetricPerInch = 2540;

void ShowError(const QString &text, bool show)
{
    CSFunc::s_S_Debug("CPicture: %s", qPrintable(text.trimmed()));
    // Message boxes need a QApplication and its thread; elsewhere the debug line is all there is.
    if (!show || qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    // Not modal: a caller in a paint handler or a loop is not held up by the box.
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("CPicture Error"), text, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

const char *const vs_szNoMemory = "Can not allocate enough memory\t";

int DpiX(QPainter *dc)
{
    // Without a device, or on a printer, a fixed 96 dots per inch is used; DpiY follows the same
    // rule.
    QPaintDevice *dev = dc->device();
    return dev == nullptr || dev->devType() == QInternal::Printer ? 96 : dev->logicalDpiX();
}

int DpiY(QPainter *dc)
{
    QPaintDevice *dev = dc->device();
    return dev == nullptr || dev->devType() == QInternal::Printer ? 96 : dev->logicalDpiY();
}
} // namespace

void CPicture::FreePictureData()
{
    // Drops this object's share only: copies made earlier keep their picture.
    m_pPicture.reset();
    m_nHeight = m_nSize = m_nWidth = 0;
}

void CPicture::m_S_SetSizeFromPicture(int vl_nDpiX, int vl_nDpiY)
{
    if (!m_pPicture)
    {
        m_nWidth = m_nHeight = 0;
        return;
    }
    // A picture 100 pixels wide is stored as 2646 HIMETRIC; at 144 dots per inch that gives 2646 x
    // 144 / 2540, rounded to 150.
    m_nWidth = MulDiv(m_pPicture->vm_nHimetricW, vl_nDpiX, vs_nHimetricPerInch);
    m_nHeight = MulDiv(m_pPicture->vm_nHimetricH, vl_nDpiY, vs_nHimetricPerInch);
}

BOOL CPicture::LoadPictureData(const BYTE *pl_pBuffer, int vl_nSize)
{
    // The buffer must not be the held picture's own vm_data, which may be freed here before it is
    // copied.
    FreePictureData();
    if (pl_pBuffer == nullptr || vl_nSize <= 0)
        return FALSE;
    auto pic = std::make_shared<stDef_Picture>();
    // A deep copy, since the caller's buffer may go while SaveAsBitmap still needs the bytes.
    pic->vm_data = QByteArray(reinterpret_cast<const char *>(pl_pBuffer), vl_nSize);
    pic->vm_img = CImageDecode::s_F_img_Decode(pic->vm_data);
    if (pic->vm_img.isNull())
    {
        ShowError(QStringLiteral("The data are not a readable picture\t"), m_bShowErr);
        return FALSE;
    }
    pic->vm_nHimetricW = MulDiv(pic->vm_img.width(), vs_nHimetricPerInch, 96);
    pic->vm_nHimetricH = MulDiv(pic->vm_img.height(), vs_nHimetricPerInch, 96);
    // Set only after decoding succeeded; from here the record is const, which lets copies share
    // it.
    m_pPicture = std::move(pic);
    m_nSize = vl_nSize;
    m_S_SetSizeFromPicture(96, 96);
    return TRUE;
}

QByteArray CPicture::s_F_ba_BitmapFile(const QByteArray &vl_dib)
{
    // The pixels follow the information header and its colour table.
    uint32_t nOffset = 54;
    if (vl_dib.size() >= 40)
    {
        const auto *p = reinterpret_cast<const uchar *>(vl_dib.constData());
        const uint32_t nHdr = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        const int nBits = p[14] | p[15] << 8;
        const uint32_t nComp = uint32_t(p[16]) | uint32_t(p[17]) << 8 | uint32_t(p[18]) << 16 | uint32_t(p[19]) << 24;
        uint32_t nUsed = uint32_t(p[32]) | uint32_t(p[33]) << 8 | uint32_t(p[34]) << 16 | uint32_t(p[35]) << 24;
        if (nHdr >= 40 && nHdr <= 124)
        {
            // Zero colours used means a full table at 8 bits or less: 8 bits give 256 entries, so
            // with a 40-byte header the pixels start at 14 + 40 + 256 * 4 = 1078.
            if (nUsed == 0 && nBits <= 8)
                nUsed = 1u << nBits;
            // Bounds the table, which also keeps nUsed * 4 from overflowing.
            if (nUsed > 256)
                nUsed = 256;
            // A 40-byte header with compression 3 is followed by three 4-byte colour masks; longer
            // headers hold the masks themselves.
            const uint32_t nMasks = (nHdr == 40 && nComp == 3) ? 12 : 0;
            nOffset = 14 + nHdr + nMasks + nUsed * 4;
        }
    }
    const uint32_t nFile = uint32_t(vl_dib.size()) + 14;
    QByteArray out;
    out.reserve(int(nFile));
    // Numbers are written lowest byte first, whatever the machine's own order.
    const char hdr[14] = {'B', 'M',
                          char(nFile & 0xFF), char(nFile >> 8 & 0xFF), char(nFile >> 16 & 0xFF), char(nFile >> 24),
                          0, 0, 0, 0,
                          char(nOffset & 0xFF), char(nOffset >> 8 & 0xFF), char(nOffset >> 16 & 0xFF), char(nOffset >> 24)};
    out.append(hdr, 14);
    out.append(vl_dib);
    return out;
}

BOOL CPicture::Load(UINT vl_nResID, const QString &vl_sResType)
{
    FreePictureData();
    const QString sPath = CImageDecode::s_F_s_ResourcePath(vs_sResModule, vl_nResID, vl_sResType);
    if (!QFile::exists(sPath))
    {
        ShowError(QStringLiteral("FindResource() Failed\t"), m_bShowErr);
        return FALSE;
    }
    const QByteArray dib = CImageDecode::s_F_ba_ReadFile(sPath);
    if (dib.isEmpty())
    {
        ShowError(QStringLiteral("LoadResource() Failed\t"), m_bShowErr);
        return FALSE;
    }
    const QByteArray file = s_F_ba_BitmapFile(dib);
    const BOOL bOk = LoadPictureData(reinterpret_cast<const BYTE *>(file.constData()), int(file.size()));
    // Replaces the size LoadPictureData set, which counts the 14 added header bytes.
    m_nSize = int32_t(dib.size());
    if (!m_pPicture)
    {
        m_nWidth = m_nHeight = 0;
        return FALSE;
    }
    return bOk;
}

BOOL CPicture::Load(const QString &vl_sPath, bool vl_bShowErr)
{
    FreePictureData();
    QFile f(vl_sPath);
    if (!f.open(QIODevice::ReadOnly))
    {
        ShowError(f.errorString().left(255), vl_bShowErr);
        return FALSE;
    }
    const qint64 nLen = f.size();
    // More than any picture within the caps can take.
    if (nLen > CImageDecode::vs_nMaxFileBytes)
    {
        ShowError(QString::fromLatin1(vs_szNoMemory), vl_bShowErr);
        return FALSE;
    }
    const QByteArray data = f.read(nLen);
    BOOL bOk = FALSE;
    // An empty file is not decoded and fails without a message.
    if (!data.isEmpty())
    {
        // LoadPictureData takes no flag, so it is passed through the member and cleared
        // afterwards, keeping later direct calls quiet.
        m_bShowErr = vl_bShowErr;
        bOk = LoadPictureData(reinterpret_cast<const BYTE *>(data.constData()), int(data.size()));
        m_bShowErr = false;
    }
    m_nSize = int32_t(nLen);
    if (!m_pPicture)
    {
        m_nWidth = m_nHeight = 0;
        return FALSE;
    }
    return bOk;
}

BOOL CPicture::Show(QPainter *pl_pDC, const CRect &vl_rc)
{
    if (pl_pDC == nullptr || !m_pPicture)
        return FALSE;
    pl_pDC->drawImage(vl_rc.ToQRect(), m_pPicture->vm_img);
    return TRUE;
}

BOOL CPicture::Show(QPainter *pl_pDC, QPoint vl_ptLeftTop, QPoint vl_ptExtra, int vl_nMagnifyX, int vl_nMagnifyY)
{
    if (pl_pDC == nullptr || !m_pPicture)
        return FALSE;
    // Rounded to whole pixels before magnifying: 96 pixels at 96 dots per inch, factor 2 and 10
    // extra make 192 + 10 = 202.
    const int nW = MulDiv(m_pPicture->vm_nHimetricW, DpiX(pl_pDC), vs_nHimetricPerInch) * vl_nMagnifyX;
    const int nH = MulDiv(m_pPicture->vm_nHimetricH, DpiY(pl_pDC), vs_nHimetricPerInch) * vl_nMagnifyY;
    pl_pDC->drawImage(QRect(vl_ptLeftTop.x(), vl_ptLeftTop.y(), vl_ptExtra.x() + nW, vl_ptExtra.y() + nH),
                      m_pPicture->vm_img);
    return TRUE;
}

BOOL CPicture::Show(QPainter *pl_pDC, const CRect &vl_rcDst, const CRect &vl_rcSrc)
{
    if (pl_pDC == nullptr || !m_pPicture)
        return FALSE;
    const stDef_Picture &pic = *m_pPicture;
    if (pic.vm_nHimetricW <= 0 || pic.vm_nHimetricH <= 0)
        return FALSE;
    // Device units to HIMETRIC to picture pixels.
    const double fX = double(vs_nHimetricPerInch) / DpiX(pl_pDC) * pic.vm_img.width() / pic.vm_nHimetricW;
    // On a target of 192 dots per inch the factor is about 0.5, so a source 40 units wide covers
    // about 20 picture pixels.
    const double fY = double(vs_nHimetricPerInch) / DpiY(pl_pDC) * pic.vm_img.height() / pic.vm_nHimetricH;
    const QRectF src(vl_rcSrc.left * fX, vl_rcSrc.top * fY, vl_rcSrc.Width() * fX, vl_rcSrc.Height() * fY);
    pl_pDC->drawImage(QRectF(vl_rcDst.ToQRect()), pic.vm_img, src);
    return TRUE;
}

BOOL CPicture::Show(QPainter *pl_pDC, const CRect &vl_rc, COLORREF vl_clrTrans)
{
    if (pl_pDC == nullptr || !m_pPicture)
        return FALSE;
    const int nW = vl_rc.Width(), nH = vl_rc.Height();
    if (nW <= 0 || nH <= 0)
        return TRUE;
    // The picture stretched without smoothing, so that keyed pixels keep their exact colour.
    QImage mem(nW, nH, QImage::Format_ARGB32);
    // Translucent parts of the picture blend with this black, so a black key also removes fully
    // transparent pixels.
    mem.fill(Qt::black);
    {
        QPainter p(&mem);
        p.drawImage(QRect(0, 0, nW, nH), m_pPicture->vm_img);
    }
    const QRgb key = QxColor(vl_clrTrans).rgb() & 0xFFFFFF;
    for (int y = 0; y < nH; ++y)
    {
        auto *line = reinterpret_cast<QRgb *>(mem.scanLine(y));
        for (int x = 0; x < nW; ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
            else
                line[x] |= 0xFF000000u;
    }
    pl_pDC->drawImage(vl_rc.left, vl_rc.top, mem);
    return TRUE;
}

BOOL CPicture::ShowBitmapResource(QPainter *pl_pDC, int vl_nResID, QPoint vl_ptLeftTop)
{
    if (pl_pDC == nullptr)
        return FALSE;
    const QByteArray dib =
        CImageDecode::s_F_ba_ReadFile(CImageDecode::s_F_s_ResourcePath(vs_sResModule, UINT(vl_nResID), QStringLiteral("BITMAP")));
    if (dib.isEmpty())
        return FALSE;
    // Decoded afresh on each call; the picture held by the object is not touched.
    const QImage img = CImageDecode::s_F_img_Decode(s_F_ba_BitmapFile(dib));
    if (img.isNull())
        return FALSE;
    pl_pDC->drawImage(vl_ptLeftTop, img);
    return TRUE;
}

BOOL CPicture::UpdateSizeOnDC(QPainter *pl_pDC)
{
    if (pl_pDC == nullptr || !m_pPicture)
    {
        m_nWidth = m_nHeight = 0;
        return FALSE;
    }
    m_S_SetSizeFromPicture(DpiX(pl_pDC), DpiY(pl_pDC));
    return TRUE;
}

BOOL CPicture::SaveAsBitmap(const QString &vl_sPath)
{
    // The bytes are written as they were loaded, without conversion: a picture loaded from JPEG
    // data is written as JPEG.
    if (!m_pPicture)
        return FALSE;
    QFile f(vl_sPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        ShowError(f.errorString().left(255), false);
        return FALSE;
    }
    if (f.write(m_pPicture->vm_data) != m_pPicture->vm_data.size())
    {
        // Read before close(), which clears the error text.
        ShowError(f.errorString().left(255), false);
        f.close();
        f.remove();
        return FALSE;
    }
    return TRUE;
}
