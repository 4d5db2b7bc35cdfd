#pragma once

#include <QComboBox>
#include <QVariant>

// Small helpers of the setting pages' drop-down lists, whose entries carry an int value.
namespace CUiCombo
{
    inline void s_S_Add(QComboBox *pl_pList, const QString &vl_sText, int vl_nValue)
    {
        pl_pList->addItem(vl_sText, QVariant(vl_nValue));
    }
    // The value of the selected entry; vl_nNone when nothing is selected.
    inline int s_F_n_Value(const QComboBox *pl_pList, int vl_nNone = -1)
    {
        const int i = pl_pList->currentIndex();
        return i < 0 ? vl_nNone : pl_pList->itemData(i).toInt();
    }
    // Selects the first entry with the value; false (selection unchanged) when none has it.
    inline bool s_F_b_SelectValue(QComboBox *pl_pList, int vl_nValue)
    {
        const int i = pl_pList->findData(QVariant(vl_nValue));
        if (i < 0)
            return false;
        pl_pList->setCurrentIndex(i);
        return true;
    }
    // The decimal number of an edit text; false for anything but digits (an empty text too).
    inline bool s_F_b_Number(const QString &vl_sText, int &vl_nValue)
    {
        const QString t = vl_sText.trimmed();
        if (t.isEmpty())
            return false;
        for (QChar c : t)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        bool ok = false;
        vl_nValue = t.toInt(&ok);
        return ok;
    }
}
