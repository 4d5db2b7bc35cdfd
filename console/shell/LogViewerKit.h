#pragma once

#include "platform/WinTypes.h"

#include <QRect>
#include <QString>

#include <cstdint>

class CEnvObj;
class CPngBtn;
class QComboBox;
class QDateTimeEdit;
class QFont;
class QWidget;

// What the log viewer's pages share: places in dialog units, texts, the time fields and the
// export file.
namespace LogViewerKit
{
    struct stDef_Place
    {
        int x, y, w, h;
    };
    QRect ToPixels(const QFont &vl_font, const stDef_Place &vl_place);

    // The key's language text; vl_sDefault when it has none.
    QString Text(CEnvObj *pl_pEnv, const QString &vl_sKey, const QString &vl_sDefault = QString());

    // Sets the pickers to today 00:00:00.000 and 23:59:59.999 in the zone, shown as
    // "yyyy/MM/dd HH:mm:ss". The pickers hold plain wall-clock fields of the zone.
    void SetToday(QDateTimeEdit *pl_pStart, QDateTimeEdit *pl_pEnd, const TIME_ZONE_INFORMATION *pl_pZone);
    // A picker's wall-clock time in the zone as ms since 1970 UTC (the later of a doubled hour).
    uint64_t PickerToUtc(const QDateTimeEdit *pl_pPicker, const TIME_ZONE_INFORMATION *pl_pZone);
    // Whole days from the first picker's day to the second's (0 for the same day or a reversed range).
    int WholeDays(const QDateTimeEdit *pl_pStart, const QDateTimeEdit *pl_pEnd);
    // ms since 1970 UTC as local "%04d/%02d/%02d %02d:%02d:%02d" in the zone.
    QString TimeText(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone);

    // "100" .. "1000" with the numbers as item data, the first selected.
    void FillLimits(QComboBox *pl_pCombo);
    // The selected item's data as a number (vl_nNone without a selection).
    int SelectedData(const QComboBox *pl_pCombo, int vl_nNone = -1);

    // An image button with the control id as object name, placed in dialog units, with the
    // key's text and the picture "<program folder>/skin/<file>".
    CPngBtn *Button(QWidget *pl_pParent, int vl_nId, const QRect &vl_rc, CEnvObj *pl_pEnv, const QString &vl_sKey,
                    const QString &vl_sPicture);

    // Writes the text as UTF-8 without a byte-order mark: all of it or, on failure, nothing
    // (a temporary file beside the target takes the bytes and replaces the target at the end).
    // False with vl_sError set when the file cannot be written.
    bool WriteExport(const QString &vl_sPath, const QString &vl_sText, QString &vl_sError);
    // The save-file dialog of both pages ("txt"); empty when cancelled.
    QString AskExportPath(QWidget *pl_pParent);
    // Writes, then tells the user: "Ok" on success, the reason on failure.
    void ExportAndReport(QWidget *pl_pParent, CEnvObj *pl_pEnv, const QString &vl_sPath, const QString &vl_sText);
}
