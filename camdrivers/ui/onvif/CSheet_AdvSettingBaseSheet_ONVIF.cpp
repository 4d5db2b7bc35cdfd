/*
 * Shows the main and second profile stored for one ONVIF camera as read-only text. A row table
 * drives both steps: the page's constructor builds a label and an edit for each profile from a row
 * and names them by id, and OnInitDialog later finds the labels by those names, translates them
 * and fills the edits from the XML. Nothing is written back, so the sheet only has to create the
 * page and hand it the XML and the device number.
 */
#include "camdrivers/ui/onvif/CSheet_AdvSettingBaseSheet_ONVIF.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace
{
    // Per row: label ids and key, edit ids and configuration keys of the main and second profile.
    const struct
    {
        int mainLabel, secondLabel;
        const char *key;
        int mainEdit, secondEdit;
        const char *mainAttr, *secondAttr;
    } vs_stRow[5] = {
        {3078, 3088, "Profile", 3083, 3093, "ProfileMainName", "ProfileSecondName"},
        {3080, 3089, "Resolution", 3084, 3094, "ProfileMainResolution", "ProfileSecondResolution"},
        {3079, 3090, "FPS", 3073, 3095, "ProfileMainFPS", "ProfileSecondFPS"},
        {3081, 3091, "Quality", 3085, 3096, "ProfileMainQuality", "ProfileSecondQuality"},
        {3082, 3092, "Bitrate", 3086, 3097, "ProfileMainBitrate", "ProfileSecondBitrate"},
    };
}

CPage_AdvSettingBasePage_ONVIF::CPage_AdvSettingBasePage_ONVIF(CXmlObj *pl_pXml, int vl_nSelectDev, QWidget *pl_pParent)
    : CAdvSettingPage(pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml), vm_nSelectDev(vl_nSelectDev)
{
    setObjectName(QStringLiteral("3001"));
    auto *grid = new QGridLayout(this);
    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("3087"));
    group->setTitle(QStringLiteral("Low Bitrate Setting"));
    auto *g = new QGridLayout(group);
    for (int r = 0; r < 5; ++r)
    {
        for (int s = 0; s < 2; ++s)
        {
            auto *l = new QLabel(QString::fromLatin1(vs_stRow[r].key), this);
            l->setObjectName(QString::number(s ? vs_stRow[r].secondLabel : vs_stRow[r].mainLabel));
            auto *e = new QLineEdit(this);
            e->setObjectName(QString::number(s ? vs_stRow[r].secondEdit : vs_stRow[r].mainEdit));
            e->setReadOnly(true);
            e->setMinimumWidth(160);
            // Main edits take the even slots and second ones the odd, so row 2, FPS, has slots 4
            // and 5; OnInitDialog counts the same way.
            vm_pEdit[2 * r + s] = e;
            if (s == 0)
            {
                grid->addWidget(l, r, 0);
                grid->addWidget(e, r, 1);
            }
            else
            {
                // The group's layout makes these widgets children of the group box; OnInitDialog
                // still finds the labels because findChild searches all levels below the page.
                g->addWidget(l, r, 0);
                g->addWidget(e, r, 1);
            }
        }
    }
    grid->addWidget(group, 5, 0, 1, 2);
    resize(sizeHint());
}

bool CPage_AdvSettingBasePage_ONVIF::OnInitDialog()
{
    for (int r = 0; r < 5; ++r)
        for (int id : {vs_stRow[r].mainLabel, vs_stRow[r].secondLabel})
            if (QLabel *l = findChild<QLabel *>(QString::number(id)))
                l->setText(s_F_s_Lang(vs_stRow[r].key));
    if (auto *group = findChild<QGroupBox *>(QStringLiteral("3087")))
        group->setTitle(s_F_s_Lang("LowBitrateSetting"));
    // Without an XML the labels are still translated and the edits stay empty; the result is true
    // all the same.
    if (!vm_pXml)
        return true;
    // Device 7 gives /root/Device/D007/C000, so the values come from channel 0 of the device.
    const QString node = QString::asprintf("/root/Device/D%03d/C000", vm_nSelectDev);
    for (int r = 0; r < 5; ++r)
    {
        vm_pEdit[2 * r]->setText(vm_pXml->m_F_s_GetValue(node, QLatin1String(vs_stRow[r].mainAttr)));
        vm_pEdit[2 * r + 1]->setText(vm_pXml->m_F_s_GetValue(node, QLatin1String(vs_stRow[r].secondAttr)));
    }
    return true;
}

CSheet_AdvSettingBaseSheet_ONVIF::CSheet_AdvSettingBaseSheet_ONVIF(CXmlObj *pl_pXml, int vl_nSelectDev,
                                                                   QWidget *pl_pParent)
    : CAdvSettingSheet(QString(), pl_pParent)
{
    vm_pPage = new CPage_AdvSettingBasePage_ONVIF(pl_pXml, vl_nSelectDev);
    AddPage(vm_pPage, QString());
}
