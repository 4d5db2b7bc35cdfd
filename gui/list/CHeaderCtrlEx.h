#pragma once

#include "gui/core/QxColor.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QString>

#include <vector>

class QPainter;

// The check box of a header column: a 13 x 13 box that toggles itself on release and then
// reports the click (clicked()) to the header.
class CButtonExHeader : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CButtonExHeader(QWidget *pl_pParent = nullptr);
    ~CButtonExHeader() override;

    bool m_F_b_Checked() const { return m_bChecked; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    bool m_bChecked = false;
};

// The column header of the extended list: paints the whole bar itself (flat grey, thin
// separators, captions fitted with "..."), with a check box in front of the captions of
// columns that have one. A click on such a box is told to the list (sig_CheckAll, queued).
class CHeaderCtrlEx : public QHeaderView
{
    Q_OBJECT
public:
    // The notification to the list (WM_USER + 26): column and its new state.
    static constexpr int vs_nMsgCheckAll = 1050;
    // Check boxes get ids from this base; only 64 of them reach the click handler.
    static constexpr int vs_nFirstBoxID = 1000;
    static constexpr int vs_nLastBoxID = 1063;

    struct stDef_HeaderColumnData
    {
        int vm_nColumn = 0;
        QString vm_sText;
        int vm_nCheckState = -1; // -1 none, 0 unchecked, 1 checked
        bool vm_bCreatePending = false;
        bool vm_bEnable = false;
        int vm_nFormat = 0; // low two bits: 0 left, 1 right, 2 centre, 3 no caption
        CButtonExHeader *vm_pCheckBox = nullptr;
    };

    explicit CHeaderCtrlEx(QWidget *pl_pParent = nullptr);
    ~CHeaderCtrlEx() override;

    void m_S_SetHeaderColumnData(stDef_HeaderColumnData vl_data);
    // -1 also for a column without a record.
    int m_F_n_GetHeaderColumnCheckBoxState(int vl_nColumn) const;
    void m_S_DeleteHeaderColumnData(int vl_nColumn);
    void m_S_SetColumnText(int vl_nColumn, QString vl_sText);
    void m_S_SetColumnCheckBoxEnable(int vl_nColumn, bool vl_bEnable);
    bool m_F_b_GetColumnCheckBoxEnable(int vl_nColumn) const;
    void m_S_DeleteAllColumn();
    void OnBnClickedCheckBox(UINT vl_nID);

    int m_F_n_RecordCount() const { return int(m_records.size()); }
    const stDef_HeaderColumnData *m_F_p_Record(int vl_nColumn) const;
    // The header's height: 80 % of the style's default.
    static int s_F_n_LowHeight(int vl_nDefault) { return int(vl_nDefault * 0.8); }

    // The text fitting rule shared with the list cells: the text when it fits the width,
    // else the longest prefix with "..." that fits, else "..." (the text itself when the
    // width is negative).
    static QString s_F_s_FitText(const QFontMetrics &vl_fm, const QString &vl_sText, int vl_nWidth);
    // Text rectangle of a column or cell: margins 21/5 with a check box, 5/5 without.
    // Returns the available width (which can differ from the rectangle's width).
    static int s_F_n_TextRect(const QRect &vl_rcCell, bool vl_bCheckBox, QRect &vl_rcText);
    // The 13 x 13 check-box picture with its top-left corner at the point.
    static void s_S_DrawCheckBox(QPainter *pl_pDC, QPoint vl_pt, bool vl_bChecked, bool vl_bEnabled);
    // The tick pictures (11 x 11): enabled black on white, disabled grey on light grey.
    static const QImage &s_F_img_Tick(bool vl_bEnabled);

    QSize sizeHint() const override;

signals:
    void sig_CheckAll(int vl_nColumn, int vl_nState);


protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    QRect m_F_rc_Section(int vl_nColumn) const;

    std::vector<stDef_HeaderColumnData> m_records;
};
