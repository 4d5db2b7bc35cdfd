/*
 * Keeps a row of sliders in step with the device's picture values and sends changes back as one
 * XML update. Index i means the same setting in vs_stSlider, vs_nDefault, the widgets and the
 * array from m_F_p_GetPicture, so a new order has to be made in all of them together. OnInitDialog
 * loads the sliders; a release, the default button and the sheet's Cancel lead to m_S_Push, which
 * reads the sliders back and runs the update on vm_objWorker behind a wait dialog.
 */
#include "camdrivers/ui/tarnvik/CPage_AdvSettingPicturePage_Tarnvik.h"

#include "camdrivers/ui/CDlg_WaitForFinish.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <memory>

namespace
{
    // In the driver's order: brightness, contrast, hue, saturation, acutance.
    const struct
    {
        // The ids become Qt object names; key is the caption's language key and attr the attribute
        // sent. They differ in two rows: "ColorLevel" is sent as "Hue", "Sharpness" as "Acutance".
        int slider, label;
        const char *key, *attr;
    } vs_stSlider[5] = {
        {3060, 3039, "Brightness", "Brightness"}, {3061, 3040, "Contrast", "Contrast"}, {3059, 3038, "ColorLevel", "Hue"},
        {3065, 3066, "Saturation", "Saturation"}, {3062, 3041, "Sharpness", "Acutance"},
    };
}

CPage_AdvSettingPicturePage_Tarnvik::CPage_AdvSettingPicturePage_Tarnvik(CCam_Tarnvik *pl_pDev, CXmlObj *pl_pXml,
                                                                         QWidget *pl_pParent)
    : CAdvSettingPage(pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml), vm_pDev(pl_pDev)
{
    setObjectName(QStringLiteral("3035"));
    auto *grid = new QGridLayout(this);
    for (int i = 0; i < vs_nSliders; ++i)
    {
        vm_pLabel[i] = new QLabel(QString::fromLatin1(vs_stSlider[i].key) + QStringLiteral("(255)"), this);
        vm_pLabel[i]->setObjectName(QString::number(vs_stSlider[i].label));
        vm_pSlider[i] = new QSlider(Qt::Horizontal, this);
        vm_pSlider[i]->setObjectName(QString::number(vs_stSlider[i].slider));
        grid->addWidget(vm_pLabel[i], i, 0);
        grid->addWidget(vm_pSlider[i], i, 1, 1, 2);
        // setValue() does not emit sliderReleased, so the code can set all sliders without one
        // push per slider.
        connect(vm_pSlider[i], &QSlider::sliderReleased, this, [this]() { m_S_Push(); });
    }
    auto *def = new QPushButton(QStringLiteral("Default"), this);
    def->setObjectName(QStringLiteral("3047"));
    // Otherwise Enter in the dialog could click this button and overwrite the picture values.
    def->setAutoDefault(false);
    grid->addWidget(def, vs_nSliders, 2);
    connect(def, &QPushButton::clicked, this, [this]() { m_S_OnDefault(); });
    resize(sizeHint());
}

CPage_AdvSettingPicturePage_Tarnvik::~CPage_AdvSettingPicturePage_Tarnvik()
{
    // The job started by m_S_Push uses the worker and a raw device pointer, so the thread is
    // closed before the members go.
    vm_objWorker.m_F_n_CloseThread(15000);
}

bool CPage_AdvSettingPicturePage_Tarnvik::OnInitDialog()
{
    const int *pic = vm_pDev ? vm_pDev->m_F_p_GetPicture() : nullptr;
    for (int i = 0; i < vs_nSliders; ++i)
    {
        // The range comes before the value: QSlider starts with 0 to 99 and would cut a value of
        // 120 to 99.
        vm_pSlider[i]->setRange(0, 255);
        vm_pSlider[i]->setSingleStep(1);
        vm_pSlider[i]->setValue(pic ? pic[i] : 0);
        vm_pLabel[i]->setText(QStringLiteral("%1(%2)").arg(s_F_s_Lang(vs_stSlider[i].key)).arg(vm_pSlider[i]->value()));
    }
    if (QPushButton *b = findChild<QPushButton *>(QStringLiteral("3047")))
        b->setText(s_F_s_Lang("Default"));
    return true;
}

void CPage_AdvSettingPicturePage_Tarnvik::m_S_Push()
{
    if (!vm_pDev)
        return;
    // Shared with the job below, which keeps the document alive for as long as it needs it.
    auto doc = std::make_shared<CXmlObj>();
    doc->m_F_b_LoadXML(QStringLiteral("<root/>"));
    for (int i = 0; i < vs_nSliders; ++i)
        doc->m_F_b_SetValue(QStringLiteral("SetParemPicture"), QLatin1String(vs_stSlider[i].attr),
                            long(vm_pSlider[i]->value()));
    // A local copy lets the job capture the device pointer instead of this page.
    CCam_Tarnvik *dev = vm_pDev;
    gDlg_F_b_RunWithWait(vm_objWorker, QStringLiteral("Information"), QStringLiteral("Wait"),
                         [dev, doc]() { dev->m_F_n_UpdateParamPicture(*doc); });
}

void CPage_AdvSettingPicturePage_Tarnvik::m_S_OnDefault()
{
    bool same = true;
    for (int i = 0; i < vs_nSliders; ++i)
        same = same && vm_pSlider[i]->value() == vs_nDefault[i];
    if (same)
        return;
    for (int i = 0; i < vs_nSliders; ++i)
        vm_pSlider[i]->setValue(vs_nDefault[i]);
    m_S_Push();
}

void CPage_AdvSettingPicturePage_Tarnvik::m_S_Revert()
{
    // Before OnInitDialog the sliders do not hold the device's values, and comparing them would
    // send an update for a change nobody made.
    if (!m_F_b_IsInit() || !vm_pDev)
        return;
    const int *pic = vm_pDev->m_F_p_GetPicture();
    bool same = true;
    for (int i = 0; i < vs_nSliders; ++i)
        same = same && vm_pSlider[i]->value() == pic[i];
    if (same)
        return;
    // The sliders are set first because m_S_Push takes its values from them.
    for (int i = 0; i < vs_nSliders; ++i)
        vm_pSlider[i]->setValue(pic[i]);
    m_S_Push();
}
