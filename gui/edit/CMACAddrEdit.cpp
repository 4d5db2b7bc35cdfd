/*
 * Keeps the text of a line edit in the shape of a mask, in which # marks a slot for a typed
 * character and other characters stand as they are. Keys, composed text and menu actions end in
 * OnChar, ProcessClear or ProcessPaste. These change a copy of the text and write it back through
 * m_S_Apply, which also restores the caret or selection. Text before the end is overwritten rather
 * than removed, so later characters keep their place in the mask.
 */
#include "gui/edit/CMACAddrEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <cwctype>

CMACAddrEdit::CMACAddrEdit(QWidget *pl_pParent) : QLineEdit(pl_pParent)
{
    // Upper case is enough, because typed and pasted characters are raised before the test. A list
    // for SetValidEditChars needs its letters in upper case for the same reason.
    for (UINT c = '0'; c <= '9'; ++c)
        m_vValid.push_back(c);
    for (UINT c = 'A'; c <= 'F'; ++c)
        m_vValid.push_back(c);
    // Dropped text would bypass the mask.
    setAcceptDrops(false);
    setDragEnabled(false);
}

CMACAddrEdit::~CMACAddrEdit()
{
    m_vValid.clear();
}

BOOL CMACAddrEdit::SetReadOnly(BOOL vl_bReadOnly)
{
    m_bReadOnly = vl_bReadOnly != FALSE;
    setReadOnly(m_bReadOnly);
    return TRUE;
}

BOOL CMACAddrEdit::SetCurrentMask(QString vl_sMask)
{
    // A refused mask leaves the old mask and text in place. An accepted one empties the field, as
    // the old text was shaped by the old mask.
    if (vl_sMask.size() < 2 || vl_sMask.size() > 254 || !vl_sMask.contains(u'#'))
        return FALSE;
    m_sMask = std::move(vl_sMask);
    clear();
    return TRUE;
}

BOOL CMACAddrEdit::SetValidEditChars(const std::vector<UINT> *pl_pChars)
{
    if (pl_pChars == nullptr || pl_pChars->empty())
        return FALSE;
    m_vValid = *pl_pChars;
    clear();
    return TRUE;
}

BOOL CMACAddrEdit::IsValidEditChar(char16_t vl_ch) const
{
    return std::find(m_vValid.begin(), m_vValid.end(), UINT(vl_ch)) != m_vValid.end();
}

// The end is exclusive, and without a selection both values are the caret. An end equal to the
// text length therefore means that nothing follows.
void CMACAddrEdit::m_S_GetSel(int &vl_nStart, int &vl_nEnd) const
{
    if (hasSelectedText())
    {
        vl_nStart = selectionStart();
        vl_nEnd = selectionEnd();
    }
    else
        vl_nStart = vl_nEnd = cursorPosition();
}

// A position beyond the end appends without padding: position 5 in a text of 2 writes at 2.
void CMACAddrEdit::s_S_Put(QString &vl_s, int vl_nPos, QChar vl_ch)
{
    if (vl_nPos < vl_s.size())
        vl_s[vl_nPos] = vl_ch;
    else
        vl_s.append(vl_ch);
}

void CMACAddrEdit::m_S_Apply(const QString &vl_s, int vl_nStart, int vl_nEnd)
{
    // setText puts the caret at the end and drops the selection, so both are set again below.
    setText(vl_s);
    const int nLen = int(vl_s.size());
    // The ends may come in either order or lie outside the text: 7 and 3 in a text of 5 give 3..5.
    int nLo = std::clamp(std::min(vl_nStart, vl_nEnd), 0, nLen);
    int nHi = std::clamp(std::max(vl_nStart, vl_nEnd), 0, nLen);
    if (nLo == nHi)
        setCursorPosition(nLo);
    else
        setSelection(nLo, nHi - nLo);
}

void CMACAddrEdit::OnChar(char16_t vl_ch)
{
    if (m_bReadOnly)
        return;
    QString s = text();
    int nStart = 0, nEnd = 0;
    m_S_GetSel(nStart, nEnd);
    const int nMask = int(m_sMask.size());
    const char16_t c = char16_t(std::towupper(wint_t(vl_ch)));

    // Code 8 is backspace.
    if (c == 8)
    {
        // At the end of the text characters are really removed; with only a caret, the range grows
        // by one to the left.
        if (nEnd == s.size())
        {
            if (nStart == nEnd && nStart > 0)
                --nStart;
            s.remove(nStart, nEnd - nStart);
        }
        else
        {
            if (nStart == nEnd && nStart > 0)
                --nStart;
            // Inside the text, slots turn to 0 and separators stay. With mask ##-## and the caret
            // at 2, "AA-BB" becomes "A0-BB" with the caret at 1.
            for (int p = nStart; p < nEnd; ++p)
                if (m_F_b_IsSlot(p))
                    s[p] = u'0';
        }
        m_S_Apply(s, nStart, nStart);
        return;
    }
    if (IsValidEditChar(c))
    {
        if (nStart >= nMask)
            return;
        // On a separator, the mask's character is written first and the typed one goes to the slot
        // behind it. With mask ##-##, B typed after "AA" gives "AA-B" and the caret at 4.
        if (m_sMask[nStart] != u'#')
        {
            s_S_Put(s, nStart, m_sMask[nStart]);
            ++nStart;
        }
        if (m_F_b_IsSlot(nStart))
        {
            // This overwrites at the start of a selection; the rest of the selected text stays.
            s_S_Put(s, nStart, QChar(c));
            ++nStart;
        }
        m_S_Apply(s, nStart, nStart);
        return;
    }
    // A separator may also be typed by hand where the mask has it.
    if (nStart < nMask && m_sMask[nStart] == QChar(c))
    {
        s_S_Put(s, nStart, QChar(c));
        ++nStart;
        m_S_Apply(s, nStart, nStart);
    }
}

BOOL CMACAddrEdit::ProcessClear()
{
    QString s = text();
    int nStart = 0, nEnd = 0;
    m_S_GetSel(nStart, nEnd);
    // Delete needs a selection; with only a caret it changes nothing.
    if (nStart == nEnd)
        return TRUE;
    // A selection up to the end is cut off. Elsewhere the length is kept: positions 1 and 2 of
    // "AA-BB" give "A0-BB".
    if (nEnd == s.size())
        s.remove(nStart, nEnd - nStart);
    else
        for (int p = nStart; p < nEnd; ++p)
        {
            if (m_F_b_IsSlot(p))
                s[p] = u'0';
            else if (p < m_sMask.size())
                s[p] = m_sMask[p];
        }
    m_S_Apply(s, nStart, nEnd);
    return TRUE;
}

BOOL CMACAddrEdit::ProcessPaste()
{
    const QMimeData *pData = QGuiApplication::clipboard()->mimeData();
    if (pData == nullptr || !pData->hasText())
        return FALSE;
    const QString sPaste = pData->text();
    QString s = text();
    int nStart = 0, nEnd = 0;
    m_S_GetSel(nStart, nEnd);
    const int nMask = int(m_sMask.size());
    // Picks the character for position p. A separator comes from the mask but still uses up one
    // pasted character, and an invalid one becomes 0: "ab:cg" into an empty ##-## gives "AB-C0".
    auto chFor = [&](int p) {
        if (p >= nMask)
            return s[p]; // past the mask the text stays
        if (m_sMask[p] != u'#')
            return m_sMask[p];
        const QChar ch = sPaste[p - nStart].toUpper();
        return IsValidEditChar(ch.unicode()) ? ch : QChar(u'0');
    };
    const int nPaste = int(sPaste.size());
    if (nStart == nEnd)
    {
        // With only a caret, as many characters are written as the text lacks to fill the mask.
        // "bcd" pasted after "AA-" in ##-## gives "AA-BC".
        const int nRoom = nMask - int(s.size());
        if (nRoom < 0)
            return TRUE; // a text longer than the mask has no room
        const int nLast = nStart + nRoom;
        for (int p = nStart; p < nLast && p - nStart <= nPaste - 1; ++p)
            s_S_Put(s, p, chFor(p));
        nEnd = nLast - 1;
    }
    else
    {
        // With a selection, the paste stays inside it: "c" over the first two characters of
        // "AA-BB" gives "CA-BB".
        for (int p = nStart; p < nEnd && p - nStart <= nPaste - 1; ++p)
            s_S_Put(s, p, chFor(p));
    }
    m_S_Apply(s, nStart, nEnd);
    return TRUE;
}

void CMACAddrEdit::keyPressEvent(QKeyEvent *pl_pEvent)
{
    if (m_bReadOnly)
    {
        // Nothing moves, not even the caret.
        if (pl_pEvent->key() == Qt::Key_Tab || pl_pEvent->key() == Qt::Key_Backtab)
            pl_pEvent->ignore();
        return;
    }
    const int nKey = pl_pEvent->key();
    const bool bCtrl = m_nCtrlDown != 0 || (pl_pEvent->modifiers() & Qt::ControlModifier);
    switch (nKey)
    {
    // Swallowed because QLineEdit would take Shift+Insert as a paste that ignores the mask.
    case Qt::Key_Insert:
        return;
    case Qt::Key_Control:
        m_nCtrlDown = 1;
        return;
    case Qt::Key_Delete:
        ProcessClear();
        return;
    case Qt::Key_Backspace:
        OnChar(8);
        return;
    default:
        break;
    }
    if (bCtrl)
    {
        switch (nKey)
        {
        case Qt::Key_X:
            ProcessClear();
            return;
        case Qt::Key_C:
            copy();
            return;
        case Qt::Key_V:
            ProcessPaste();
            return;
        default:
            break;
        }
    }
    // Moving the caret and the selection stays the field's own; other control keys do nothing.
    switch (nKey)
    {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        QLineEdit::keyPressEvent(pl_pEvent);
        return;
    default:
        break;
    }
    if (bCtrl)
    {
        if (pl_pEvent == QKeySequence::SelectAll)
            selectAll();
        return;
    }
    const QString sText = pl_pEvent->text();
    // Control codes are dropped here, since backspace has its own case above.
    for (const QChar ch : sText)
        if (ch.unicode() >= 0x20)
            OnChar(ch.unicode());
}

void CMACAddrEdit::keyReleaseEvent(QKeyEvent *pl_pEvent)
{
    if (pl_pEvent->key() == Qt::Key_Control)
        m_nCtrlDown = 0;
    QLineEdit::keyReleaseEvent(pl_pEvent);
}

void CMACAddrEdit::inputMethodEvent(QInputMethodEvent *pl_pEvent)
{
    // Composed text is typed character by character.
    for (const QChar ch : pl_pEvent->commitString())
        OnChar(ch.unicode());
    // QLineEdit's own handler isn't called, as it would insert the text unmasked.
    pl_pEvent->accept();
}

void CMACAddrEdit::contextMenuEvent(QContextMenuEvent *pl_pEvent)
{
    // The menu's cut, paste and delete follow the mask as the keys do.
    QMenu *pMenu = createStandardContextMenu();
    for (QAction *pAct : pMenu->actions())
    {
        const QString sName = pAct->objectName();
        if (sName == QLatin1String("edit-cut") || sName == QLatin1String("edit-delete") ||
            sName == QLatin1String("edit-paste"))
        {
            // Removes Qt's own slots, which edit the text without the mask; the action keeps its
            // enabled state.
            pAct->disconnect();
            const bool bPaste = sName == QLatin1String("edit-paste");
            connect(pAct, &QAction::triggered, this, [this, bPaste] {
                if (bPaste)
                    ProcessPaste();
                else
                    ProcessClear();
            });
        }
        else if (sName == QLatin1String("edit-undo") || sName == QLatin1String("edit-redo"))
            pAct->setEnabled(false);
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(pl_pEvent->globalPos());
}
