#pragma once

#include <QIcon>
#include <QRect>
#include <QString>

class CEnvObj;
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
}
