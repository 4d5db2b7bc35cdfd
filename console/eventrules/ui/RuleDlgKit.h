#pragma once

#include <QIcon>
#include <QRect>
#include <QString>

class CEnvObj;
class CListCtrlEx;
class QFont;
class QPushButton;
class QWidget;

// What the event-rule dialogs share: places in dialog units, language texts with their
// English defaults and the buttons with a picture of the skin folder.
namespace RuleDlgKit
{
    struct stDef_Place
    {
        int x, y, w, h;
    };

    QRect ToPixels(const QFont &vl_font, const stDef_Place &vl_place);
    // The text of the key in the language table, vl_sDefault when it has none.
    QString Text(CEnvObj *pl_pEnv, const QString &vl_sKey, const QString &vl_sDefault);
    // A picture of "<program folder>/skin/"; an empty icon when the file is missing.
    QIcon Skin(CEnvObj *pl_pEnv, const QString &vl_sFile);
    // A push button with the control id as object name, placed in dialog units, showing the
    // skin picture and the caption (the key's text as tool tip, so a picture-only button
    // still says what it does).
    QPushButton *Button(QWidget *pl_pParent, int vl_nId, const stDef_Place &vl_place, CEnvObj *pl_pEnv,
                        const QString &vl_sPicture, const QString &vl_sKey, const QString &vl_sDefault);
    // A single-selection report list in full rows with the control id as object name.
    CListCtrlEx *ReportList(QWidget *pl_pParent, int vl_nId, const stDef_Place &vl_place);
    // The selected row of a report list, -1 with none.
    int SelectedRow(const CListCtrlEx *pl_pList);
    // Selects and focuses a row (-1 clears the selection).
    void SelectRow(CListCtrlEx *pl_pList, int vl_nRow);
    // The key with every "_" read as a space: the English default of most keys.
    QString Spaced(const QString &vl_sKey);
}
