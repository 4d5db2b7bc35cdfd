#pragma once

#include "platform/WinTypes.h"

#include <QLineEdit>
#include <QString>

#include <vector>

// A masked edit field, by default for a hardware (MAC) address "##:##:##:##:##:##": only
// characters of the valid set go to "#" positions, separators appear by themselves, typing
// overwrites, deleting turns digits back into "0" without moving separators, and pasting
// fills the mask position by position. Positions past the mask (a longer text set from
// outside) are kept as they stand: typing there does nothing and clearing leaves them.
class CMACAddrEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CMACAddrEdit(QWidget *pl_pParent = nullptr);
    ~CMACAddrEdit() override;

    virtual BOOL SetReadOnly(BOOL vl_bReadOnly);
    BOOL SetCurrentMask(QString vl_sMask);
    QString GetCurrentMask() const { return m_sMask; }
    BOOL SetValidEditChars(const std::vector<UINT> *pl_pChars);
    BOOL IsValidEditChar(char16_t vl_ch) const;
    // Clipboard text into the mask; FALSE when the clipboard holds no text.
    BOOL ProcessPaste();
    // Delete, cut and clear: nothing goes to the clipboard.
    BOOL ProcessClear();
    // One typed character (Backspace is 8).
    void OnChar(char16_t vl_ch);

    // The selection as [start, end); start = end = the caret without one.
    void m_S_GetSel(int &vl_nStart, int &vl_nEnd) const;

protected:
    void keyPressEvent(QKeyEvent *pl_pEvent) override;
    void keyReleaseEvent(QKeyEvent *pl_pEvent) override;
    void inputMethodEvent(QInputMethodEvent *pl_pEvent) override;
    void contextMenuEvent(QContextMenuEvent *pl_pEvent) override;

private:
    bool m_F_b_IsSlot(int vl_nPos) const { return vl_nPos >= 0 && vl_nPos < m_sMask.size() && m_sMask[vl_nPos] == u'#'; }
    // The character at a position, or appended at the end.
    static void s_S_Put(QString &vl_s, int vl_nPos, QChar vl_ch);
    void m_S_Apply(const QString &vl_s, int vl_nStart, int vl_nEnd);

    QString m_sMask = QStringLiteral("##:##:##:##:##:##");
    std::vector<UINT> m_vValid;
    int m_nCtrlDown = 0;
    bool m_bReadOnly = false;
};
