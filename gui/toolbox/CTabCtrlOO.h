#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QWidget>

class CTabBtn;
class CTabWnd;

// The console's tool box: "Primary", "Secondary" and "SetUp" buttons along the bottom and a
// container with two pages above them. "SetUp" runs the virtual set-up instead of a page.
class CTabCtrlOO : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nBtnWidth = 95;
    static constexpr int vs_nBtnHight = 25;
    static constexpr int vs_nIdStartBtn = 3000;
    static constexpr COLORREF vs_rgbBackground = RGB(45, 45, 45);
    static constexpr COLORREF vs_rgbBaseFabric = RGB(30, 30, 30);

    explicit CTabCtrlOO(QWidget *pl_pParent = nullptr);
    ~CTabCtrlOO() override;

    void m_S_Create(QWidget *pl_pParent, int vl_nKind, DWORD vl_nBtnUnit, DWORD vl_nBtnRowHeight);
    void m_S_CreateTabBtn();
    void m_S_CreateTabWnd();
    void m_S_ChangeTabBtnSize();
    void m_S_ChangeTabWndSize();
    void m_S_OnClickTabBtn(unsigned vl_nID);
    virtual void m_S_SetUpDlgDoModal() {}

    // Entries 0 and 1 have a page; entry 2 has only a button.
    CTabWnd *m_F_p_Page(int vl_nIndex) const;
    CTabBtn *m_F_p_Btn(int vl_nIndex) const;
    CTabWnd *m_F_p_Container() const { return m_pContainer; }

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;

private:
    struct stDef_TabEntry
    {
        CTabWnd *vm_pPage = nullptr; // owned as children
        CTabBtn *vm_pBtn = nullptr;
    };

    stDef_TabEntry m_entry[3];
    int m_nKind = -1;
    int m_nMouseDown = 0;
    int m_nFirstSize = 1;
    int m_nBtnUnit = 0;
    int m_nBtnRowHeight = 0;
    QWidget *m_pParent = nullptr;
    CTabWnd *m_pContainer = nullptr; // owned as a child
    bool m_bCreated = false;
};
