#pragma once

#include <QWidget>

#include <initializer_list>

// Room for texts that a fixed layout gives too little of: a label, check box or button grows
// to its text (never shrinks), and the controls after it on the same row make way.
namespace CFitText
{
    // The width the widget's text needs: the widest line plus the control's own margins
    // (box and spacing of a check box, icon of a button); 0 for other widgets.
    int s_F_n_Need(const QWidget *pl_pWnd);
    // Widens the widget to s_F_n_Need, keeping its left edge; its new width.
    int s_F_n_Grow(QWidget *pl_pWnd);
    // The same keeping its right edge (for the last control of a right-aligned row).
    int s_F_n_GrowLeft(QWidget *pl_pWnd);
    // Grows every text control of the row in turn and moves each widget right where it would
    // start less than vl_nGap pixels after the one before it.
    void s_S_FitRow(std::initializer_list<QWidget *> vl_row, int vl_nGap = 4);
    // Grows the label and lets the field after it start vl_nGap pixels later, its right edge
    // kept (the field gets narrower, down to vl_nMinField pixels).
    void s_S_LabelAndField(QWidget *pl_pLabel, QWidget *pl_pField, int vl_nGap = 4, int vl_nMinField = 40);
}
