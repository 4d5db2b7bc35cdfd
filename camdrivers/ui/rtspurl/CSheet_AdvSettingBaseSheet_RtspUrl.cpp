/*
 * Shows and saves the transport, the two stream addresses and the audio recording switch of
 * channel 0 of one device. The page's constructor builds the controls, OnInitDialog fills them
 * from the XML document, and m_S_Save writes them back to the same node. The sheet holds this
 * single page and calls m_S_Save from its OK handler, so edits stay in the controls until then.
 */
#include "camdrivers/ui/rtspurl/CSheet_AdvSettingBaseSheet_RtspUrl.h"

#include "camdrivers/ui/CUiCombo.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

using namespace CUiCombo;

CPage_AdvSettingBasePage_RtspUrl::CPage_AdvSettingBasePage_RtspUrl(CXmlObj *pl_pXml, int vl_nSelectDev,
                                                                   QWidget *pl_pParent)
    : CAdvSettingPage(pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml), vm_nSelectDev(vl_nSelectDev)
{
    // Object names are numeric ids. OnInitDialog looks up the group box and the labels by them, so
    // the ids here and there must agree.
    setObjectName(QStringLiteral("3000"));
    auto *outer = new QGridLayout(this);
    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("3067"));
    outer->addWidget(group, 0, 0);
    auto *grid = new QGridLayout(group);
    // The row picks both the caption and the grid line, so the order of the texts must match the
    // rows of the controls in column 1.
    auto label = [&](int id, int row) {
        static const char *const texts[] = {"Protocol", "Main Stream URL", "Second Stream URL", "Audio"};
        auto *l = new QLabel(QString::fromLatin1(texts[row]), group);
        l->setObjectName(QString::number(id));
        grid->addWidget(l, row, 0);
    };
    label(3074, 0);
    label(3075, 1);
    label(3076, 2);
    label(3077, 3);
    vm_pProtocol = new QComboBox(group);
    vm_pProtocol->setObjectName(QStringLiteral("3069"));
    vm_pMain = new QLineEdit(group);
    vm_pMain->setObjectName(QStringLiteral("3070"));
    vm_pSecond = new QLineEdit(group);
    vm_pSecond->setObjectName(QStringLiteral("3073"));
    vm_pAudio = new QCheckBox(group);
    vm_pAudio->setObjectName(QStringLiteral("3072"));
    grid->addWidget(vm_pProtocol, 0, 1);
    grid->addWidget(vm_pMain, 1, 1);
    grid->addWidget(vm_pSecond, 2, 1);
    grid->addWidget(vm_pAudio, 3, 1);
    group->setTitle(QStringLiteral("Streaming"));
    vm_pAudio->setText(QStringLiteral("Audio Record"));
    vm_pMain->setMinimumWidth(260);
    vm_pSecond->setMinimumWidth(260);
    resize(sizeHint());
}

bool CPage_AdvSettingBasePage_RtspUrl::OnInitDialog()
{
    // Looks up a language text by its key, handing over the English wording as the default.
    auto text = [this](const char *key, const char *def) {
        QString t;
        vm_pEnv->m_F_n_LoadString(QLatin1String(key), t, QLatin1String(def));
        return t;
    };
    if (auto *group = findChild<QGroupBox *>(QStringLiteral("3067")))
        group->setTitle(text("Streaming", "Streaming"));
    const struct
    {
        int id;
        const char *key, *def;
    } labels[] = {{3074, "Protocol", "Protocol"},
                  {3075, "MainStreamURL", "Main Stream URL"},
                  {3076, "SecondStreamURL", "Second Stream URL"},
                  {3077, "Audio", "Audio"}};
    for (const auto &l : labels)
        if (QLabel *w = findChild<QLabel *>(QString::number(l.id)))
            w->setText(text(l.key, l.def));
    vm_pAudio->setText(text("AudioRecord", "Audio Record"));
    // The numbers 0, 1 and 2 equal the positions in the list, which is why the stored number can
    // be used directly as an index below. Another order would select the wrong transport.
    s_S_Add(vm_pProtocol, QStringLiteral("HTTP"), 0);
    s_S_Add(vm_pProtocol, QStringLiteral("TCP"), 1);
    s_S_Add(vm_pProtocol, QStringLiteral("UDP"), 2);
    const QString node = QString::asprintf("/root/Device/D%03d/C000", vm_nSelectDev);
    // TCP (1) is the default, and is also used when there is no document.
    const int protocol = vm_pXml ? int(vm_pXml->m_F_n_GetValueInt(node, QStringLiteral("Protocol"), 1)) : 1;
    // A stored number outside the list, such as 3, selects nothing instead of passing for one of
    // the transports.
    vm_pProtocol->setCurrentIndex(protocol >= 0 && protocol < vm_pProtocol->count() ? protocol : -1);
    if (vm_pXml)
    {
        vm_pMain->setText(vm_pXml->m_F_s_GetValue(node, QStringLiteral("MainStreamURL")));
        vm_pSecond->setText(vm_pXml->m_F_s_GetValue(node, QStringLiteral("SecondStreamURL")));
        // Only 1 ticks the box; m_S_Save writes back 1 or 0.
        vm_pAudio->setChecked(vm_pXml->m_F_n_GetValueInt(node, QStringLiteral("EnableAudioRecord"), 0) == 1);
    }
    return true;
}

void CPage_AdvSettingBasePage_RtspUrl::m_S_Save()
{
    // A page that was never initialised has empty controls, and saving them would overwrite the
    // stored addresses with empty text.
    if (!vm_pXml || !m_F_b_IsInit())
        return;
    // Must be the node OnInitDialog reads; device 7 gives "/root/Device/D007/C000".
    const QString node = QString::asprintf("/root/Device/D%03d/C000", vm_nSelectDev);
    vm_pXml->m_F_b_SetValue(node, QStringLiteral("Protocol"), long(s_F_n_Value(vm_pProtocol, 1)));
    vm_pXml->m_F_b_SetValue(node, QStringLiteral("MainStreamURL"), vm_pMain->text());
    vm_pXml->m_F_b_SetValue(node, QStringLiteral("SecondStreamURL"), vm_pSecond->text());
    vm_pXml->m_F_b_SetValue(node, QStringLiteral("EnableAudioRecord"), long(vm_pAudio->isChecked() ? 1 : 0));
}

CSheet_AdvSettingBaseSheet_RtspUrl::CSheet_AdvSettingBaseSheet_RtspUrl(CXmlObj *pl_pXml, int vl_nSelectDev,
                                                                       QWidget *pl_pParent)
    : CAdvSettingSheet(QString(), pl_pParent)
{
    vm_pPage = new CPage_AdvSettingBasePage_RtspUrl(pl_pXml, vl_nSelectDev);
    AddPage(vm_pPage, QString());
}

void CSheet_AdvSettingBaseSheet_RtspUrl::m_S_OnOk()
{
    // Saving comes before the sheet ends with 1; Cancel ends it with 2 and leaves the document as
    // it was.
    vm_pPage->m_S_Save();
    EndDialog(1);
}
