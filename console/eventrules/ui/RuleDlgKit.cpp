#include "console/eventrules/ui/RuleDlgKit.h"

#include "global/env/CEnvObj.h"
#include "gui/core/CDlgUnit.h"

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
        btn->setAutoDefault(false);
        btn->setIcon(Skin(pl_pEnv, vl_sPicture));
        btn->setIconSize(QSize(16, 16));
        btn->setText(Text(pl_pEnv, vl_sKey, vl_sDefault));
        btn->setToolTip(Text(pl_pEnv, vl_sKey, vl_sKey));
        if (btn->icon().isNull() && btn->text().isEmpty()) // no picture installed: say it in words
            btn->setText(btn->toolTip());
        return btn;
    }
}
