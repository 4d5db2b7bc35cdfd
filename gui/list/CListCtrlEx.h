#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"
#include "gui/list/CHeaderCtrlEx.h"

#include <QPointer>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

// The report list of the desktop programs, drawn row by row by itself: check boxes in any
// column, header check boxes setting a whole column, row and cell colours, cell text colour
// and centring, texts fitted with "...", sorting by a header click (or handing the click to a
// sort receiver). Every row made through InsertItem carries its own cell records; rows added
// by other means have none and are neither drawn nor changed.
class CListCtrlEx : public QTreeWidget
{
    Q_OBJECT
public:
    static constexpr DWORD vs_nExCheckBoxes = 0x00000004; // LVS_EX_CHECKBOXES
    static constexpr int vs_nMsgCellCheck = 1150;          // WM_USER + 126
    static constexpr int vs_nMsgCheckAll = 1050;           // WM_USER + 26
    static constexpr QRgb vs_clrSelected = qRgb(180, 200, 255);

    struct stDef_ItemColumnData
    {
        QString vm_sText;
        int vm_nCheckState = -1; // -1 none, 0 unchecked, 1 checked
        bool vm_bCheckEnable = true;
        uint64_t vm_nItemData = 0; // column 0 only
        COLORREF vm_clrItem = 0;   // row background, column 0 only; 0 is white
        COLORREF vm_clrSubItem = 0; // cell background; 0 none
        COLORREF vm_clrText = 0;
        bool vm_bCenter = false;
    };

    struct stDef_AllCheckBoxStatus
    {
        int vm_nColumn = -1;
        int vm_nState = -1;
    };

    explicit CListCtrlEx(QWidget *pl_pParent = nullptr);
    ~CListCtrlEx() override;

    virtual DWORD SetExtendedStyle(DWORD vl_nStyle);
    virtual int InsertColumn(int vl_nCol, const QString &vl_sHeading, int vl_nFormat, int vl_nWidth, int vl_nSubItem,
                             bool vl_bCheckBox);
    virtual int InsertColumn(int vl_nCol, const QString &vl_sHeading, int vl_nFormat = 0, int vl_nWidth = -1,
                             int vl_nSubItem = -1);
    virtual int InsertItem(int vl_nItem, const QString &vl_sText, int vl_nImage);
    virtual int InsertItem(int vl_nItem, const QString &vl_sText);
    virtual BOOL SetItemText(int vl_nItem, int vl_nCol, bool vl_bCheck, const QString &vl_sText);
    virtual BOOL SetItemText(int vl_nItem, int vl_nCol, const QString &vl_sText);
    virtual BOOL SetItemData(int vl_nItem, uint64_t vl_nData);
    virtual uint64_t GetItemData(int vl_nItem) const;
    virtual BOOL DeleteItem(int vl_nItem);
    virtual BOOL DeleteAllItems();
    virtual BOOL DeleteColumn(int vl_nCol);
    virtual BOOL SetCheck(int vl_nItem, int vl_nCol, bool vl_bCheck);
    virtual bool GetCheck(int vl_nItem, int vl_nCol) const;
    // The cell's rectangle in viewport coordinates; the area code is accepted for every area.
    virtual BOOL GetSubItemRect(int vl_nItem, int vl_nCol, int vl_nArea, CRect &vl_rc) const;

    // A receiver that sorts instead of the list: header clicks emit sig_SortCommand.
    void m_S_SetSortCommand(QObject *pl_pWnd, int vl_nMsg);
    void m_S_SetItemColor(int vl_nItem, COLORREF vl_clr, bool vl_bRedraw);
    void m_S_SetSubItemColor(int vl_nItem, int vl_nCol, COLORREF vl_clr, bool vl_bRedraw);
    void m_S_SetSubItemFont(int vl_nItem, int vl_nCol, bool vl_bCenter, COLORREF vl_clrText);
    void m_S_SetColumnText(int vl_nCol, QString vl_sText);
    void m_S_SetColumnCheckBoxEnable(int vl_nCol, bool vl_bEnable);
    // Widens the column (never narrows it) so that its caption and every cell text are
    // drawn whole; the width it has afterwards.
    int m_F_n_FitColumn(int vl_nCol);
    void OnColumnClick(int vl_nCol);
    LRESULT OnChangeAllCheckBoxStatus(WPARAM vl_nCol, LPARAM vl_nState);

    CHeaderCtrlEx *m_F_p_Header() const { return m_pHeader; }
    int GetItemCount() const { return topLevelItemCount(); }
    int m_F_n_ColumnCount() const { return columnCount(); }
    // The native (painted) text; empty out of range.
    QString GetItemText(int vl_nItem, int vl_nCol) const;
    // The cell record; null out of range or for a row without cells.
    const stDef_ItemColumnData *m_F_p_Cell(int vl_nItem, int vl_nCol) const;
    int m_F_n_SortColumn() const { return m_nSortColumn; }
    bool m_F_b_SortAscending() const { return m_bSortAscending; }
    const stDef_AllCheckBoxStatus &m_F_st_CheckAllStatus() const { return m_stCheckAll; }

signals:
    // A cell check box was clicked (posted): column and new state.
    void sig_CellCheck(int vl_nCol, int vl_nState);
    // A header check box set a whole column (posted).
    void sig_CheckAll(CListCtrlEx *pl_pList, const stDef_AllCheckBoxStatus *pl_pStatus);
    // Sent to the sort receiver in place of sorting.
    void sig_SortCommand(QObject *pl_pWnd, int vl_nMsg, int vl_nCol);

protected:
    void drawRow(QPainter *pl_pDC, const QStyleOptionViewItem &vl_opt, const QModelIndex &vl_index) const override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;

private:
    class CItem;
    CItem *m_F_p_Item(int vl_nItem) const;
    std::vector<stDef_ItemColumnData> *m_F_p_Cells(int vl_nItem) const;
    int m_F_n_InsertColumn(int vl_nCol, const QString &vl_sHeading, int vl_nFormat, int vl_nWidth, int vl_nCheck);
    int m_F_n_InsertItem(int vl_nItem, const QString &vl_sText);
    void m_S_InvalidateColumn(int vl_nCol);
    void m_S_FitHeading(int vl_nCol);
    static int s_F_n_BoxTop(const CRect &vl_rc) { return vl_rc.top + (vl_rc.bottom - vl_rc.top) / 2 - 6; }

    CHeaderCtrlEx *m_pHeader = nullptr;
    bool m_bCheckBoxStyle = false;
    DWORD m_nExStyle = 0;
    int m_nSortColumn = -1;
    bool m_bSortAscending = false;
    QPointer<QObject> m_pSortWnd;
    int m_nSortMsg = -1;
    stDef_AllCheckBoxStatus m_stCheckAll;
};
