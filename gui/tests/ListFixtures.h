#pragma once

// A shown extended list for the list and header tests.
#include "gui/list/CListCtrlEx.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include <memory>

namespace ListFixtures
{
    // Pumps posted events (the lists post their notifications).
    inline void Pump()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    inline void Show(QWidget *pl_pWnd, QSize vl_sz = QSize(420, 200))
    {
        pl_pWnd->resize(vl_sz);
        pl_pWnd->show();
        Pump();
    }

    // A point inside a header section, away from any check box.
    inline QPoint SectionPoint(QHeaderView *pl_pHead, int vl_nCol)
    {
        return QPoint(pl_pHead->sectionViewportPosition(vl_nCol) + pl_pHead->sectionSize(vl_nCol) - 6,
                      pl_pHead->height() / 2);
    }

    inline void ClickSection(QHeaderView *pl_pHead, int vl_nCol)
    {
        QTest::mouseClick(pl_pHead->viewport(), Qt::LeftButton, Qt::NoModifier, SectionPoint(pl_pHead, vl_nCol));
        Pump();
    }
}
