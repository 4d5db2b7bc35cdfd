#pragma once

#include "base/CRect.h"

#include <QDialog>
#include <QFont>

#include <memory>

class QPushButton;
class QTabWidget;

// Tabbed settings window whose sheet, pages and their controls all take one font of the
// sheet's choosing; every window and control grows or shrinks by the ratio of the average
// character sizes, so the layout keeps its proportions. OK and Cancel only: no Apply, no
// Help. Pages are laid out in their own (template) font at their given size and places.
class CFontPropertySheet : public QDialog
{
    Q_OBJECT
public:
    // Average character width and character height plus external leading of a font.
    struct stDef_Metrics
    {
        int vm_nAvgWidth = 0;
        int vm_nHeight = 0;
    };

    CFontPropertySheet(const QString &vl_sCaption, QWidget *pl_pParent = nullptr, UINT vl_nStartPage = 0);
    ~CFontPropertySheet() override;

    // Replaces the sheet font; takes effect when the sheet is first shown.
    void m_S_SetFont(QString vl_sFace, int vl_nPoints);
    const QFont &m_F_font_Sheet() const { return *m_pFont; }

    // Pages in order; the sheet takes ownership.
    int AddPage(QWidget *pl_pPage, const QString &vl_sTitle);
    int GetPageCount() const;
    QWidget *GetPage(int vl_nIndex) const;
    int GetActiveIndex() const;
    QTabWidget *GetTabControl() const { return m_pTab; }

    // Lays out the sheet, applies the font to it and every page and opens page 0. Runs once,
    // when the sheet is first shown.
    virtual bool OnInitDialog();
    // Ends the sheet with the code (1 OK, 2 Cancel).
    virtual void EndDialog(int vl_nResult);

    void accept() override;
    void reject() override;

    static stDef_Metrics s_F_Metrics(const QFont &vl_font);
    // A window's new rectangle: its client area (C, left and top 0) takes the new size, the
    // frame (W) keeps its thickness and the window keeps its centre.
    static CRect s_F_rc_ScaleWindow(const CRect &vl_rcWnd, const CRect &vl_rcClient, stDef_Metrics vl_old,
                                    stDef_Metrics vl_new);
    // A child's rectangle in its parent's client coordinates, each edge scaled.
    static CRect s_F_rc_ScaleChild(const CRect &vl_rc, stDef_Metrics vl_old, stDef_Metrics vl_new);

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    void m_S_BuildFrame();
    // One window and its direct children: the sheet font and scaled geometry.
    void m_S_ChangeFont(QWidget *pl_pWnd, const QFont &vl_fontOld);

    std::unique_ptr<QFont> m_pFont;
    QTabWidget *m_pTab = nullptr;
    QPushButton *m_pOk = nullptr;
    QPushButton *m_pCancel = nullptr;
    UINT m_nStartPage = 0;
    bool m_bInitDone = false;
};
