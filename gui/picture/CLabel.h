#pragma once

#include "gui/picture/CPicture.h"

#include <QSize>
#include <QWidget>

// A window that shows one picture file stretched over its client area, plainly or with one
// colour transparent so that the window's background shows through.
class CLabel : public QWidget
{
    Q_OBJECT
public:
    explicit CLabel(QWidget *pl_pParent = nullptr);
    ~CLabel() override;

    // Loads the file only when it can be opened; otherwise nothing changes.
    void m_S_LoadBitmap(const QString &vl_sPath, bool vl_bTransparent, COLORREF vl_clrTrans);
    void m_S_GetBitmapSize(QSize &vl_sz) const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    CPicture m_picture;
    int m_nTransparent = 0;
    COLORREF m_clrTrans = 0;
};
