/*
 * Gives the rule dialogs one way to place, caption and illustrate their controls. Button draws on
 * ToPixels, Skin and Text, and ReportList on ToPixels, so both depend on the parent's font at the
 * moment of the call. Nothing is kept between calls. Without an environment, texts fall back to
 * their defaults and icons stay empty.
 */
#include "console/eventrules/ui/RuleDlgKit.h"

#include "global/env/CEnvObj.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QFileInfo>
#include <QPushButton>

namespace RuleDlgKit
{
    QRect ToPixels(const QFont &vl_font, const stDef_Place &vl_p)
    {
        const QSize base = CDlgUnit::s_F_sz_BaseUnits(vl_font);
        return QRect(CDlgUnit::s_F_n_ToPixelX(base, vl_p.x), CDlgUnit::s_F_n_ToPixelY(base, vl_p.y),
                     CDlgUnit::s_F_n_ToPixelX(base, vl_p.w), CDlgUnit::s_F_n_ToPixelY(base, vl_p.h));
    }

    QString Text(CEnvObj *pl_pEnv, const QString &vl_sKey, const QString &vl_sDefault)
    {
        if (!pl_pEnv)
            return vl_sDefault;
        QString s;
        pl_pEnv->m_F_n_LoadString(vl_sKey, s, vl_sDefault);
        return s;
    }

    QIcon Skin(CEnvObj *pl_pEnv, const QString &vl_sFile)
    {
        if (!pl_pEnv)
            return QIcon();
        const QString path = pl_pEnv->m_F_s_GetApFolder() + QStringLiteral("skin/") + vl_sFile;
        return QFileInfo::exists(path) ? QIcon(path) : QIcon();
    }

    QPushButton *Button(QWidget *pl_pParent, int vl_nId, const stDef_Place &vl_place, CEnvObj *pl_pEnv,
                        const QString &vl_sPicture, const QString &vl_sKey, const QString &vl_sDefault)
    {
        auto *btn = new QPushButton(pl_pParent);
        btn->setObjectName(QString::number(vl_nId));
        btn->setGeometry(ToPixels(pl_pParent->font(), vl_place));
        // In a QDialog a push button is auto-default, so Enter in a field could press it; this
        // turns that off.
        btn->setAutoDefault(false);
        btn->setIcon(Skin(pl_pEnv, vl_sPicture));
        btn->setIconSize(QSize(16, 16));
        btn->setText(Text(pl_pEnv, vl_sKey, vl_sDefault));
        // The default here is the key, not vl_sDefault, so a button with an empty caption still
        // gets a tool tip when the key has no text.
        btn->setToolTip(Text(pl_pEnv, vl_sKey, vl_sKey));
        if (btn->icon().isNull() && btn->text().isEmpty()) // no picture installed: say it in words
            btn->setText(btn->toolTip());
        return btn;
    }

    CListCtrlEx *ReportList(QWidget *pl_pParent, int vl_nId, const stDef_Place &vl_place)
    {
        auto *list = new CListCtrlEx(pl_pParent);
        list->setObjectName(QString::number(vl_nId));
        list->setGeometry(ToPixels(pl_pParent->font(), vl_place));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->m_S_SetSortCommand(pl_pParent, 1); // a header click goes to the dialog: the rows keep their order
        return list;
    }

    int SelectedRow(const CListCtrlEx *pl_pList)
    {
        const QList<QTreeWidgetItem *> sel = pl_pList->selectedItems();
        return sel.isEmpty() ? -1 : pl_pList->indexOfTopLevelItem(sel.first());
    }

    void SelectRow(CListCtrlEx *pl_pList, int vl_nRow)
    {
        // topLevelItem gives null for a row past the end, so such a row clears the selection just
        // as -1 does.
        QTreeWidgetItem *item = vl_nRow >= 0 ? pl_pList->topLevelItem(vl_nRow) : nullptr;
        if (!item)
        {
            pl_pList->clearSelection();
            return;
        }
        pl_pList->setCurrentItem(item);
        item->setSelected(true);
    }

    QString Spaced(const QString &vl_sKey)
    {
        // replace() changes the string in place, hence the copy: "E_Mail" gives "E Mail" and the
        // caller's key stays as it was.
        QString s = vl_sKey;
        return s.replace(u'_', u' ');
    }
}
