/*
 * Paints one CPicture over the whole widget, using the keyed Show when m_nTransparent is 1 and the
 * plain one otherwise.
 */
#include "gui/picture/CLabel.h"

#include <QFile>
#include <QPainter>

CLabel::CLabel(QWidget *pl_pParent) : QWidget(pl_pParent)
{
}

CLabel::~CLabel()
{
    m_picture.FreePictureData();
}

void CLabel::m_S_LoadBitmap(const QString &vl_sPath, bool vl_bTransparent, COLORREF vl_clrTrans)
{
    {
        // Tried first because Load empties the picture before it opens the file; a path that
        // cannot be opened keeps the old one.
        QFile f(vl_sPath);
        if (!f.open(QIODevice::ReadOnly))
            return;
    }
    m_picture.Load(vl_sPath, true);
    m_nTransparent = vl_bTransparent ? 1 : 0;
    m_clrTrans = vl_clrTrans;
    update();
}

void CLabel::m_S_GetBitmapSize(QSize &vl_sz) const
{
    vl_sz = QSize(m_picture.m_nWidth, m_picture.m_nHeight);
}

void CLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const CRect rc(rect());
    if (m_nTransparent != 1)
    {
        if (m_picture.m_pPicture)
            m_picture.Show(&p, rc);
    }
    else
        m_picture.Show(&p, rc, m_clrTrans);
}
