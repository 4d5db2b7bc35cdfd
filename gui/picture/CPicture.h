#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>

#include <memory>

class QPainter;

// A picture loaded from a file, memory or a bitmap resource and drawn stretched,
// magnified, cropped or with one colour transparent. Callers read the width and height
// members directly. Copies share the one picture.
//
// Picture bytes are outside input: a damaged or truncated file, or one claiming a size
// above CImageDecode's caps, leaves the object empty and the load fails. Errors go to the
// diagnostic output; a message box ("CPicture Error") is shown only when the caller's flag
// asks for it, and only on the GUI thread.
class CPicture
{
public:
    // The decoded picture, its original bytes and its size in HIMETRIC (0.01 mm), the
    // pixel size at 96 dots per inch.
    struct stDef_Picture
    {
        QImage vm_img;
        QByteArray vm_data;
        int vm_nHimetricW = 0;
        int vm_nHimetricH = 0;
    };

    std::shared_ptr<const stDef_Picture> m_pPicture; // null when empty
    int32_t m_nHeight = 0;                           // pixels
    int32_t m_nSize = 0;                             // bytes of the data last loaded
    int32_t m_nWidth = 0;                            // pixels

    // The module whose resources Load(id, type) and ShowBitmapResource read (see
    // CSFunc::s_F_img_GetImgFromRC for resource paths).
    static QString vs_sResModule;

    CPicture() = default;
    virtual ~CPicture() = default;
    CPicture(const CPicture &) = default;
    CPicture &operator=(const CPicture &) = default;

    // A bitmap resource: device-independent bitmap bytes without the file header.
    BOOL Load(UINT vl_nResID, const QString &vl_sResType);
    BOOL Load(const QString &vl_sPath, bool vl_bShowErr);
    // Replaces the picture with the one decoded from the bytes; FALSE (and empty) when they
    // are not a readable picture.
    BOOL LoadPictureData(const BYTE *pl_pBuffer, int vl_nSize);

    // Stretched into the rectangle.
    BOOL Show(QPainter *pl_pDC, const CRect &vl_rc);
    // Magnified: the picture's size at the device's resolution times the factors, plus the
    // extra size, at the top-left point.
    BOOL Show(QPainter *pl_pDC, QPoint vl_ptLeftTop, QPoint vl_ptExtra, int vl_nMagnifyX, int vl_nMagnifyY);
    // The source rectangle (device units) stretched into the destination.
    BOOL Show(QPainter *pl_pDC, const CRect &vl_rcDst, const CRect &vl_rcSrc);
    // Stretched, with every pixel of the colour left out so the target shows through. With
    // no picture the target is left untouched.
    BOOL Show(QPainter *pl_pDC, const CRect &vl_rc, COLORREF vl_clrTrans);
    BOOL ShowBitmapResource(QPainter *pl_pDC, int vl_nResID, QPoint vl_ptLeftTop);
    // Width and height at the device's resolution (96 when it prints).
    BOOL UpdateSizeOnDC(QPainter *pl_pDC);
    // Writes the picture's original bytes.
    BOOL SaveAsBitmap(const QString &vl_sPath);
    void FreePictureData();

    // The 14-byte bitmap file header ("BM", file size, data offset) followed by the bytes.
    static QByteArray s_F_ba_BitmapFile(const QByteArray &vl_dib);

private:
    void m_S_SetSizeFromPicture(int vl_nDpiX, int vl_nDpiY);
    bool m_bShowErr = false; // the current load shows its errors
};
