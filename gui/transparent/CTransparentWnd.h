#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

// Text overlay over a view: outlined lines of text on a see-through background that follow
// the view (centred on it or at an offset from its corner), hide when they leave a visible
// area, and let the pointer and the keyboard reach the view beneath. It is a child of the
// view's top-level window, kept above its siblings, and takes no mouse input or focus. That
// window deletes it with its children: hold it in a QPointer where it may outlive the window.
class CTransparentWnd : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nLineStep = 16; // pixels between the tops of two lines
    static constexpr COLORREF vs_rgbOutline = RGB(10, 10, 10);

    explicit CTransparentWnd(QWidget *pl_pParent = nullptr);
    ~CTransparentWnd() override;

    // Creates the overlay at (left, top) to (right, bottom) in screen coordinates, following
    // the owner (the active window when null); false when there is nothing to create it on.
    bool m_F_b_Init(int vl_nLeft, int vl_nTop, int vl_nRight, int vl_nBottom, QWidget *pl_pOwner);
    // Shows the text in the colour at (x, y) of the overlay; the font may be null. False
    // only when the overlay does not exist.
    bool m_F_b_ShowText(const QString &vl_sText, COLORREF vl_clr, int vl_nX, int vl_nY, bool vl_bDraw,
                        const QFont *pl_pFont);
    // At an offset from the owner's corner: arguments above 0 replace the stored sides; a
    // negative left or top counts from the right or bottom edge.
    void m_S_SyncMove(int vl_nLeft, int vl_nTop, int vl_nRight, int vl_nBottom);
    void m_S_SyncMoveCenter();
    void m_S_SetHWND(QWidget *pl_pOwner);
    // Stores the area (screen coordinates) when given, then shows or hides the overlay by it.
    void m_S_CheckShow(const CRect *pl_pArea);
    void m_S_ShowWnd(bool vl_bShow);

    bool m_F_b_Exists() const { return m_bCreated; }
    QWidget *m_F_p_Owner() const { return m_pOwner; }
    const QString &m_F_s_Text() const { return m_sText; }
    const QStringList &m_F_list_Lines() const { return m_listLines; }
    int m_F_n_TextWidth() const { return m_nTextWidth; }
    int m_F_n_TextHeight() const { return m_nTextHeight; }
    bool m_F_b_Centred() const { return m_bCenter != 0; }
    const CRect &m_F_rc_Placement() const { return m_rcPlacement; }
    // The overlay's rectangle in screen coordinates.
    CRect m_F_rc_Screen() const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void keyPressEvent(QKeyEvent *pl_pEvent) override;
    bool event(QEvent *pl_pEvent) override;

private:
    void m_S_SplitTextString();
    void m_S_CalTextWndSize(const QFont *pl_pFont);
    void m_S_Place();
    // Moves to a screen rectangle, keeping the overlay above the other children.
    void m_S_MoveScreen(const CRect &vl_rc);
    bool m_F_b_OwnerClient(CRect &vl_rcScreen) const;

    QPointer<QWidget> m_pOwner;
    QString m_sText;
    CRect m_rcPlacement;
    BYTE m_bCenter = 0;
    int m_nTextWidth = 0;
    int m_nTextHeight = 0;
    CRect m_rcVisible;
    QStringList m_listLines;
    int m_nSysVersion = 5;
    bool m_bCreated = false;

    // What the last drawing showed.
    COLORREF m_clrText = 0;
    QPoint m_ptText;
    std::optional<QFont> m_font;
    bool m_bDrawn = false;
};
