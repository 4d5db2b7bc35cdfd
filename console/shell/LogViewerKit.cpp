/*
 * Gives the log pages their common layout, text, time and export steps. Times exist in two forms
 * here: the pickers hold wall-clock fields of a zone, while stored times are milliseconds in UTC.
 * SetToday and TimeText go from UTC to the zone's fields and PickerToUtc goes back, so a page has
 * to pass the same zone to all three. An export goes from AskExportPath to ExportAndReport, which
 * writes through WriteExport and shows the result.
 */
#include "console/shell/LogViewerKit.h"

#include "base/CSFunc.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CDlgUnit.h"
#include "global/env/CEnvObj.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

namespace LogViewerKit
{
    QRect ToPixels(const QFont &vl_font, const stDef_Place &vl_place)
    {
        // Both base units come from the font: x and w scale with the horizontal one, y and h with
        // the vertical one.
        const QSize base = CDlgUnit::s_F_sz_BaseUnits(vl_font);
        return QRect(CDlgUnit::s_F_n_ToPixelX(base, vl_place.x), CDlgUnit::s_F_n_ToPixelY(base, vl_place.y),
                     CDlgUnit::s_F_n_ToPixelX(base, vl_place.w), CDlgUnit::s_F_n_ToPixelY(base, vl_place.h));
    }

    QString Text(CEnvObj *pl_pEnv, const QString &vl_sKey, const QString &vl_sDefault)
    {
        if (!pl_pEnv)
            return vl_sDefault;
        QString text;
        pl_pEnv->m_F_n_LoadString(vl_sKey, text, vl_sDefault);
        return text;
    }

    void SetToday(QDateTimeEdit *pl_pStart, QDateTimeEdit *pl_pEnd, const TIME_ZONE_INFORMATION *pl_pZone)
    {
        SYSTEMTIME now{};
        // Today is the zone's date and not the machine's: at 23:30 UTC a zone two hours ahead is
        // already on the next day.
        CSFunc::s_S_ChangeTimeType(CSFunc::s_F_n_GetCurTm(), now, pl_pZone);
        const QDate today(now.wYear, now.wMonth, now.wDay);
        for (QDateTimeEdit *p : {pl_pStart, pl_pEnd})
        {
            // Plain fields: the pickers never shift them by the machine's own zone.
            p->setTimeSpec(Qt::UTC);
            p->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        }
        pl_pStart->setDateTime(QDateTime(today, QTime(0, 0, 0, 0), Qt::UTC));
        // The format shows whole seconds, so the 999 ms are part of the end time without being
        // visible.
        pl_pEnd->setDateTime(QDateTime(today, QTime(23, 59, 59, 999), Qt::UTC));
    }

    uint64_t PickerToUtc(const QDateTimeEdit *pl_pPicker, const TIME_ZONE_INFORMATION *pl_pZone)
    {
        // The picker's Qt::UTC is only a label on the zone's wall clock. Asking dt for its epoch
        // time would take 10:00 in a zone two hours ahead as 10:00 UTC instead of 08:00, so the
        // fields are copied and converted with the zone.
        const QDateTime dt = pl_pPicker->dateTime();
        SYSTEMTIME local{};
        local.wYear = WORD(dt.date().year());
        local.wMonth = WORD(dt.date().month());
        local.wDay = WORD(dt.date().day());
        // Qt counts Monday 1 to Sunday 7, SYSTEMTIME Sunday 0 to Saturday 6; the remainder turns 7
        // into 0 and keeps the rest.
        local.wDayOfWeek = WORD(dt.date().dayOfWeek() % 7);
        local.wHour = WORD(dt.time().hour());
        local.wMinute = WORD(dt.time().minute());
        local.wSecond = WORD(dt.time().second());
        local.wMilliseconds = WORD(dt.time().msec());
        SYSTEMTIME utc = local;
        CSFunc::s_S_LocalTimeToSystemTime(pl_pZone, &local, &utc, true);
        uint64_t ms = 0;
        CSFunc::s_S_ChangeTimeType(utc, ms);
        return ms;
    }

    int WholeDays(const QDateTimeEdit *pl_pStart, const QDateTimeEdit *pl_pEnd)
    {
        // Only the dates count: from the 10th at 23:59 to the 11th at 00:00 is 1 day.
        const qint64 days = pl_pStart->date().daysTo(pl_pEnd->date());
        return days > 0 ? int(days) : 0;
    }

    QString TimeText(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone)
    {
        SYSTEMTIME st{};
        CSFunc::s_S_ChangeTimeType(vl_nTime, st, pl_pZone);
        return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                                 st.wSecond);
    }

    void FillLimits(QComboBox *pl_pCombo)
    {
        // Items are appended, so the combo should be empty before. The number kept as item data is
        // what SelectedData reads.
        for (int n = 100; n <= 1000; n += 100)
            pl_pCombo->addItem(QString::number(n), n);
        pl_pCombo->setCurrentIndex(0);
    }

    int SelectedData(const QComboBox *pl_pCombo, int vl_nNone)
    {
        const int i = pl_pCombo->currentIndex();
        // vl_nNone stands only for a missing selection; item data that is not a number gives 0.
        return i < 0 ? vl_nNone : pl_pCombo->itemData(i).toInt();
    }

    CPngBtn *Button(QWidget *pl_pParent, int vl_nId, const QRect &vl_rc, CEnvObj *pl_pEnv, const QString &vl_sKey,
                    const QString &vl_sPicture)
    {
        auto *btn = new CPngBtn(pl_pParent);
        // The key is its own default, so a button without a language text shows the key.
        const QString text = Text(pl_pEnv, vl_sKey, vl_sKey);
        // QRect::right() is left + width - 1, so the far edges are worked out from the size: left
        // 10 and width 50 give 60, not 59.
        btn->m_S_Create(pl_pParent, DWORD(vl_nId), CRect(vl_rc.left(), vl_rc.top(), vl_rc.left() + vl_rc.width(),
                                                         vl_rc.top() + vl_rc.height()),
                        text, QString(), false);
        btn->setObjectName(QString::number(vl_nId));
        // The folder is joined without a separator and so has to end with one; without an
        // environment the picture path is relative.
        const QString folder = pl_pEnv ? pl_pEnv->m_F_s_GetApFolder() : QString();
        btn->m_S_SetPng(folder + QStringLiteral("skin/") + vl_sPicture, QString(), QString(), QString());
        return btn;
    }

    bool WriteExport(const QString &vl_sPath, const QString &vl_sText, QString &vl_sError)
    {
        QSaveFile file(vl_sPath);
        if (!file.open(QIODevice::WriteOnly))
        {
            vl_sError = file.errorString();
            return false;
        }
        const QByteArray bytes = vl_sText.toUtf8();
        // The size is checked before the commit, so a short write never replaces the target. The
        // error text is read before cancelWriting, while it still tells the cause.
        if (file.write(bytes) != bytes.size() || !file.commit())
        {
            vl_sError = file.errorString();
            file.cancelWriting();
            return false;
        }
        return true;
    }

    QString AskExportPath(QWidget *pl_pParent)
    {
        QFileDialog dlg(pl_pParent);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        dlg.setNameFilter(QStringLiteral("txt files (*.txt)"));
        // Cancelling and accepting without a file both give an empty path, so the caller has one
        // case to test before it exports.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        return dlg.selectedFiles().front();
    }

    void ExportAndReport(QWidget *pl_pParent, CEnvObj *pl_pEnv, const QString &vl_sPath, const QString &vl_sText)
    {
        QString error;
        const QString caption = Text(pl_pEnv, QStringLiteral("Export"), QStringLiteral("Export"));
        if (WriteExport(vl_sPath, vl_sText, error))
            QMessageBox::information(pl_pParent, caption, Text(pl_pEnv, QStringLiteral("Ok"), QStringLiteral("Ok")));
        else
            QMessageBox::warning(pl_pParent, caption, vl_sPath + QStringLiteral("\n") + error);
    }
}
