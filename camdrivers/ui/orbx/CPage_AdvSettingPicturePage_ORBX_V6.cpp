/*
 * Edits the picture settings of an ORBX camera live: a released slider or a chosen list entry is
 * sent to the camera at once as a config.cgi request. OnInitDialog shows the values the driver
 * holds and keeps them as the opening state. m_S_TakeBack compares the controls with that state
 * and sends the opening values of those that differ, which undoes the live changes. Requests pass
 * through m_S_Send, which gives them to a worker together with the address and login that
 * OnInitDialog read.
 */
#include "camdrivers/ui/orbx/CPage_AdvSettingPicturePage_ORBX_V6.h"

#include "camdrivers/orbx/COrbxQuery.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "camdrivers/ui/CUiCombo.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

using namespace CUiCombo;

namespace
{
    // The positions are the values carried by the list entries: ICR 1 is "day", and De-Noise 0 is
    // "on" and 1 "off". Reordering either array needs the same change in OnInitDialog.
    const char *const vs_szICR[3] = {"auto", "day", "night"};
    const char *const vs_szDeNoise[2] = {"on", "off"};
    // Per slider: control ids, template text, language key, camera parameter, capability position.
    const struct
    {
        int slider, label;
        const char *text, *key, *param;
        // Row order is shared with the value array in OnInitDialog and with the opening values.
        // Each parameter starts with '&', so several can be appended to vs_szUpdate one after
        // another.
        int cap;
    } vs_stSlider[4] = {
        {3059, 3038, "Color Level", "ColorLevel", "&ImageSource.I0.Sensor.ColorLevel=%d", 14},
        {3060, 3039, "Brightness", "Brightness", "&ImageSource.I0.Sensor.Brightness=%d", 11},
        {3061, 3040, "Contrast", "Contrast", "&ImageSource.I0.Sensor.Contrast=%d", 12},
        {3062, 3041, "Sharpness", "Sharpness", "&ImageSource.I0.Sensor.Sharpness=%d", 13},
    };
    const char vs_szUpdate[] = "config.cgi?action=update";

    // The comparison is exact, including case, so "Auto" is not found in the ICR texts and gives
    // -1.
    int Index(const QString &vl_sText, const char *const *pl_list, int vl_nCount)
    {
        for (int i = 0; i < vl_nCount; ++i)
            if (vl_sText == QLatin1String(pl_list[i]))
                return i;
        return -1;
    }
}

CPage_AdvSettingPicturePage_ORBX_V6::CPage_AdvSettingPicturePage_ORBX_V6(CCam_ORBX_V6 *pl_pDev, CXmlObj *pl_pXml,
                                                                         QWidget *pl_pParent)
    : CAdvSettingPage(pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml), vm_pDev(pl_pDev)
{
    setObjectName(QStringLiteral("3032"));
    if (vm_pDev)
        vm_nSelectDev = vm_pDev->m_F_n_GetSelectDev();
    auto *grid = new QGridLayout(this);
    for (int i = 0; i < emSliders; ++i)
    {
        vm_pLabel[i] = new QLabel(QString::fromLatin1(vs_stSlider[i].text), this);
        vm_pLabel[i]->setObjectName(QString::number(vs_stSlider[i].label));
        vm_pSlider[i] = new QSlider(Qt::Horizontal, this);
        vm_pSlider[i]->setObjectName(QString::number(vs_stSlider[i].slider));
        grid->addWidget(vm_pLabel[i], i, 0);
        grid->addWidget(vm_pSlider[i], i, 1, 1, 2);
        // The signal sliderReleased comes when the user lets go of the handle, so a drag sends one
        // request instead of one per step, and setValue in the code sends none.
        connect(vm_pSlider[i], &QSlider::sliderReleased, this, [this, i]() { m_S_OnRelease(i); });
    }
    auto addList = [&](int row, int labelId, const char *text, int listId) {
        auto *l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::number(labelId));
        auto *c = new QComboBox(this);
        c->setObjectName(QString::number(listId));
        grid->addWidget(l, row, 0);
        grid->addWidget(c, row, 1);
        return c;
    };
    vm_pRotation = addList(4, 3042, "Rotation", 3046);
    vm_pDeNoise = addList(5, 3053, "De-Noise", 3054);
    vm_pICR = addList(6, 3043, "ICR", 3052);
    auto *def = new QPushButton(QStringLiteral("Default"), this);
    def->setObjectName(QStringLiteral("3047"));
    // Without this, Enter in a dialog could press the button and reset the camera's picture.
    def->setAutoDefault(false);
    grid->addWidget(def, 7, 2);
    resize(sizeHint());
    connect(vm_pRotation, qOverload<int>(&QComboBox::activated), this, [this]() { m_S_OnRotation(); });
    connect(vm_pDeNoise, qOverload<int>(&QComboBox::activated), this, [this]() { m_S_OnDeNoise(); });
    connect(vm_pICR, qOverload<int>(&QComboBox::activated), this, [this]() { m_S_OnICR(); });
    connect(def, &QPushButton::clicked, this, [this]() { m_S_OnDefault(); });
}

CPage_AdvSettingPicturePage_ORBX_V6::~CPage_AdvSettingPicturePage_ORBX_V6()
{
    // The worker is closed here, while the members of the page still exist.
    vm_objWorker.m_F_n_CloseThread(15000);
}

bool CPage_AdvSettingPicturePage_ORBX_V6::OnInitDialog()
{
    // 2, 3. Ranges, texts and lists.
    for (int i = 0; i < emSliders; ++i)
    {
        vm_pSlider[i]->setRange(0, 100);
        vm_pSlider[i]->setSingleStep(1);
        vm_sLang[i] = s_F_s_Lang(vs_stSlider[i].key);
        vm_pLabel[i]->setText(vm_sLang[i]);
    }
    if (QLabel *l = findChild<QLabel *>(QStringLiteral("3042")))
        l->setText(s_F_s_Lang("Rotation"));
    if (QLabel *l = findChild<QLabel *>(QStringLiteral("3053")))
        l->setText(s_F_s_Lang("De-Noise"));
    if (QPushButton *b = findChild<QPushButton *>(QStringLiteral("3047")))
        b->setText(s_F_s_Lang("Default"));
    const QString mirror = s_F_s_Lang("Mirror"), flip = s_F_s_Lang("VerticaFlip");
    // The entry values are the numbers sent as the Rotation parameter: mirror is sent as 90, both
    // together as 180 and flip as 270.
    s_S_Add(vm_pRotation, s_F_s_Lang("Normal"), 0);
    s_S_Add(vm_pRotation, mirror, 90);
    s_S_Add(vm_pRotation, QStringLiteral("%1 + %2").arg(mirror, flip), 180);
    s_S_Add(vm_pRotation, flip, 270);
    s_S_Add(vm_pDeNoise, s_F_s_Lang("Off"), 1);
    s_S_Add(vm_pDeNoise, s_F_s_Lang("On"), 0);
    s_S_Add(vm_pICR, s_F_s_Lang("AutoMode"), 0);
    s_S_Add(vm_pICR, s_F_s_Lang("DayMode"), 1);
    s_S_Add(vm_pICR, s_F_s_Lang("NightMode"), 2);
    for (QComboBox *c : {vm_pRotation, vm_pDeNoise, vm_pICR})
        c->setCurrentIndex(0);

    // 4. Capability gating.
    const QString node = QString::asprintf("/root/Device/D%03d/C%03d", vm_nSelectDev, 0);
    const QByteArray cap = vm_pXml ? vm_pXml->m_F_s_GetValue(node, QStringLiteral("CamCapability")).toLatin1().left(30)
                                   : QByteArray();
    // A position beyond the end of the text does not count as off, so an absent or short
    // capability text leaves the controls usable.
    auto off = [&](int pos) { return pos < cap.size() && cap[pos] == '0'; };
    for (int i = 0; i < emSliders; ++i)
        if (off(vs_stSlider[i].cap))
        {
            // A disabled control is also left out by m_F_a_TakeBackPath, so a setting marked as
            // missing is not sent back to the camera.
            vm_pSlider[i]->setEnabled(false);
            vm_pSlider[i]->setValue(50);
        }
    if (off(17))
    {
        vm_pICR->setEnabled(false);
        vm_pICR->setCurrentIndex(-1);
    }
    if (off(16))
    {
        vm_pDeNoise->setEnabled(false);
        vm_pDeNoise->setCurrentIndex(-1);
    }

    // 5. The camera's values as the last detection read them.
    if (vm_pXml)
    {
        const QString dev = QString::asprintf("/root/Device/D%03d", vm_nSelectDev);
        vm_sIP = vm_pXml->m_F_s_GetValue(dev, QStringLiteral("IP"));
        vm_sUser = vm_pXml->m_F_s_GetValue(dev, QStringLiteral("UID"));
        vm_sPass = CWinAES_QX::s_F_sz_Decrypt(vm_pXml->m_F_s_GetValue(dev, QStringLiteral("PWD")));
        vm_nPort = int(vm_pXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 0));
    }
    CCam_ORBX_V6::stDef_Picture pic;
    if (vm_pDev)
        pic = vm_pDev->m_F_r_GetPicture();
    const int values[emSliders] = {pic.nColorLevel, pic.nBrightness, pic.nContrast, pic.nSharpness};
    for (int i = 0; i < emSliders; ++i)
    {
        // A value outside 0 to 100 opens as 50, for example -1 or 150. The replaced value is also
        // the one kept for taking back, so an untouched slider does not look changed.
        vm_nOpen[i] = values[i] < 0 || values[i] > 100 ? 50 : values[i];
        vm_pSlider[i]->setValue(vm_nOpen[i]);
        m_S_Label(i);
    }
    // These three are kept as the driver gave them, even when no list entry matches.
    vm_nOpenRotation = pic.nRotation;
    vm_sOpenDeNoise = pic.sDeNoise;
    vm_sOpenICR = pic.sICR;
    s_F_b_SelectValue(vm_pRotation, pic.nRotation);
    // A text the table does not hold becomes -1, a value that no entry carries.
    s_F_b_SelectValue(vm_pDeNoise, Index(pic.sDeNoise, vs_szDeNoise, 2));
    s_F_b_SelectValue(vm_pICR, Index(pic.sICR, vs_szICR, 3));
    return true;
}

// Rebuilds the text from the stored translation, giving for example "Brightness(50)", rather than
// adding to the text already shown.
void CPage_AdvSettingPicturePage_ORBX_V6::m_S_Label(int vl_nSlider)
{
    vm_pLabel[vl_nSlider]->setText(QStringLiteral("%1(%2)").arg(vm_sLang[vl_nSlider]).arg(vm_pSlider[vl_nSlider]->value()));
}

void CPage_AdvSettingPicturePage_ORBX_V6::m_S_Send(const QByteArray &vl_path)
{
    // The job gets copies of the login data and the path, so it does not reach into the page or
    // its widgets while it runs.
    const QString ip = vm_sIP, user = vm_sUser, pass = vm_sPass;
    const int port = vm_nPort;
    gDlg_F_b_RunWithWait(vm_objWorker, QStringLiteral("Information"), QStringLiteral("Wait"),
                         [ip, user, pass, port, vl_path]() {
                             COrbxQuery::s_F_b_Send(ip, user, pass, port, vl_path, vs_nTimeOutMs);
                         });
}

// The label is renewed here, so during a drag it keeps the former number until the release.
void CPage_AdvSettingPicturePage_ORBX_V6::m_S_OnRelease(int vl_nSlider)
{
    m_S_Label(vl_nSlider);
    m_S_Send(vs_szUpdate + COrbxQuery::s_F_a_Format(vs_stSlider[vl_nSlider].param, vm_pSlider[vl_nSlider]->value()));
}

void CPage_AdvSettingPicturePage_ORBX_V6::m_S_OnRotation()
{
    m_S_Send(COrbxQuery::s_F_a_Format("config.cgi?action=update&Image.I0.Appearance.Rotation=%d",
                                      s_F_n_Value(vm_pRotation, 0)));
}

void CPage_AdvSettingPicturePage_ORBX_V6::m_S_OnDeNoise()
{
    const int v = s_F_n_Value(vm_pDeNoise);
    // The range test guards the array access below, as the list may have no selection.
    if (v == 0 || v == 1)
        m_S_Send(QByteArray(vs_szUpdate) + "&ImageSource.I0.Sensor.De-Noise=" + vs_szDeNoise[v]);
}

void CPage_AdvSettingPicturePage_ORBX_V6::m_S_OnICR()
{
    const int v = s_F_n_Value(vm_pICR);
    if (v >= 0 && v <= 2)
        m_S_Send(QByteArray(vs_szUpdate) + "&ImageSource.I0.DayNight.ICR=" + vs_szICR[v]);
}

// Sets rotation to normal and the sliders to 50, then sends all five parameters in one request;
// setting the controls in code sends nothing by itself. De-Noise and ICR keep their state, and the
// opening values stay as they were, so m_S_TakeBack can still undo this.
void CPage_AdvSettingPicturePage_ORBX_V6::m_S_OnDefault()
{
    vm_pRotation->setCurrentIndex(0);
    for (int i = 0; i < emSliders; ++i)
    {
        vm_pSlider[i]->setValue(50);
        m_S_Label(i);
    }
    m_S_Send(COrbxQuery::s_F_a_Format(
        "config.cgi?action=update&Image.I0.Appearance.Rotation=%d&ImageSource.I0.Sensor.ColorLevel=%d"
        "&ImageSource.I0.Sensor.Brightness=%d&ImageSource.I0.Sensor.Contrast=%d&ImageSource.I0.Sensor.Sharpness=%d",
        0, vm_pSlider[emColor]->value(), vm_pSlider[emBrightness]->value(), vm_pSlider[emContrast]->value(),
        vm_pSlider[emSharpness]->value()));
}

// Builds one request with the opening values of the controls that now differ. Brightness opened at
// 40 and now at 55 adds "&ImageSource.I0.Sensor.Brightness=40". A page that was not initialised
// has no opening values and gives an empty path.
QByteArray CPage_AdvSettingPicturePage_ORBX_V6::m_F_a_TakeBackPath() const
{
    if (!m_F_b_IsInit())
        return QByteArray();
    QByteArray path(vs_szUpdate);
    for (int i = 0; i < emSliders; ++i)
        if (vm_pSlider[i]->isEnabled() && vm_pSlider[i]->value() != vm_nOpen[i])
            path += COrbxQuery::s_F_a_Format(vs_stSlider[i].param, vm_nOpen[i]);
    if (vm_pRotation->isEnabled() && s_F_n_Value(vm_pRotation) != vm_nOpenRotation)
        path += COrbxQuery::s_F_a_Format("&Image.I0.Appearance.Rotation=%d", vm_nOpenRotation);
    // The camera's own texts go back only when they are ones the camera takes.
    const int icr = s_F_n_Value(vm_pICR);
    // The current code is checked before it is used as an index, then compared as text with the
    // opening value.
    if (vm_pICR->isEnabled() && icr >= 0 && icr <= 2 && vm_sOpenICR != QLatin1String(vs_szICR[icr]) &&
        Index(vm_sOpenICR, vs_szICR, 3) >= 0)
        path += "&ImageSource.I0.DayNight.ICR=" + vm_sOpenICR.toLatin1();
    const int dn = s_F_n_Value(vm_pDeNoise);
    if (vm_pDeNoise->isEnabled() && dn >= 0 && dn <= 1 && vm_sOpenDeNoise != QLatin1String(vs_szDeNoise[dn]) &&
        Index(vm_sOpenDeNoise, vs_szDeNoise, 2) >= 0)
        path += "&ImageSource.I0.Sensor.De-Noise=" + vm_sOpenDeNoise.toLatin1();
    // A path that is still the bare prefix means that nothing differs, and an empty result tells
    // m_S_TakeBack to send nothing.
    return path == vs_szUpdate ? QByteArray() : path;
}

// The controls are not moved back, so a second call would find the same differences and send them
// again.
void CPage_AdvSettingPicturePage_ORBX_V6::m_S_TakeBack()
{
    const QByteArray path = m_F_a_TakeBackPath();
    if (!path.isEmpty())
        m_S_Send(path);
}
