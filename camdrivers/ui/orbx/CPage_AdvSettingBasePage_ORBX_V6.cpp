/*
 * Lets the user edit the main and second stream and the audio settings of an ORBX camera.
 * OnInitDialog fills the lists from the driver's profile records, then loads the stored values
 * through the same handlers that answer user input, so lists, bounds and enabled states follow one
 * path. The bit rates live twice, in the edits and in two strings, and m_S_ReadValues and
 * m_S_ShowValues move them between the two. m_F_b_Apply checks the rates, writes the keys to the
 * XML, compares them with their former values and hands the changed ones to a worker that updates
 * the camera.
 */
#include "camdrivers/ui/orbx/CPage_AdvSettingBasePage_ORBX_V6.h"

#include "camdrivers/orbx/CUpdateCamParam_ORBX.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "camdrivers/ui/CUiCombo.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>

#include <memory>

using namespace CUiCombo;

namespace
{
    // Converts a fixed-size character field: the length stops at the first NUL or at vl_nMax, so a
    // field filled to its last byte without a terminator is not read past its end.
    QString Latin(const char *pl_sz, int vl_nMax)
    {
        return QString::fromLatin1(pl_sz, int(qstrnlen(pl_sz, size_t(vl_nMax))));
    }

    // The id becomes the object name, which is how OnInitDialog finds the labels again with
    // findChild.
    template <typename T> T *Make(QWidget *pl_pParent, int vl_nID)
    {
        auto *w = new T(pl_pParent);
        w->setObjectName(QString::number(vl_nID));
        return w;
    }

    QLabel *Label(QWidget *pl_pParent, int vl_nID, const char *pl_szTemplate)
    {
        auto *l = Make<QLabel>(pl_pParent, vl_nID);
        l->setText(QString::fromLatin1(pl_szTemplate));
        return l;
    }

    // The pattern also accepts an empty text and sets no limit on the size of the number, so
    // m_F_b_CheckRate still has to refuse both cases. A validator holds back typing only; setText
    // puts in a camera value unchecked.
    QLineEdit *DigitsEdit(QWidget *pl_pParent, int vl_nID)
    {
        auto *e = Make<QLineEdit>(pl_pParent, vl_nID);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        return e;
    }
}

CPage_AdvSettingBasePage_ORBX_V6::CPage_AdvSettingBasePage_ORBX_V6(CCam_ORBX_V6 *pl_pDev, CXmlObj *pl_pXml,
                                                                   QWidget *pl_pParent)
    : CAdvSettingPage(pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml), vm_pDev(pl_pDev)
{
    setObjectName(QStringLiteral("3002"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(Label(this, 3001, "Profile"), 0, 0);
    grid->addWidget(vm_pProfile = Make<QComboBox>(this, 3007), 0, 1, 1, 3);
    grid->addWidget(Label(this, 3002, "FPS"), 1, 0);
    grid->addWidget(vm_pMainFPS = Make<QComboBox>(this, 3008), 1, 1);
    grid->addWidget(Label(this, 3003, "Protocol"), 1, 2);
    grid->addWidget(vm_pProtocol = Make<QComboBox>(this, 3009), 1, 3);
    grid->addWidget(Label(this, 3004, "Rate Control"), 2, 0);
    grid->addWidget(vm_pMainRC = Make<QComboBox>(this, 3010), 2, 1);
    grid->addWidget(Label(this, 3005, "Quality"), 2, 2);
    grid->addWidget(vm_pMainQuality = Make<QComboBox>(this, 3011), 2, 3);
    grid->addWidget(vm_pMainRateLabel = Label(this, 3006, "Bitrate() Kbps"), 3, 0);
    grid->addWidget(vm_pMainRate = DigitsEdit(this, 3012), 3, 1);

    vm_pSecondGroup = Make<QGroupBox>(this, 3021);
    vm_pSecondGroup->setTitle(QStringLiteral("Low Bitrate Setting"));
    auto *g2 = new QGridLayout(vm_pSecondGroup);
    g2->addWidget(Label(vm_pSecondGroup, 3017, "Low Bitrate FPS"), 0, 0);
    g2->addWidget(vm_pSecondFPS = Make<QComboBox>(vm_pSecondGroup, 3013), 0, 1);
    g2->addWidget(vm_pWithFPS = Make<QCheckBox>(vm_pSecondGroup, 3023), 0, 2, 1, 2);
    vm_pWithFPS->setText(QStringLiteral("As above"));
    g2->addWidget(Label(vm_pSecondGroup, 3018, "Rate Control"), 1, 0);
    g2->addWidget(vm_pSecondRC = Make<QComboBox>(vm_pSecondGroup, 3014), 1, 1);
    g2->addWidget(Label(vm_pSecondGroup, 3019, "Quality"), 1, 2);
    g2->addWidget(vm_pSecondQuality = Make<QComboBox>(vm_pSecondGroup, 3015), 1, 3);
    g2->addWidget(vm_pSecondRateLabel = Label(vm_pSecondGroup, 3020, "Bitrate() Kbps"), 2, 0);
    g2->addWidget(vm_pSecondRate = DigitsEdit(vm_pSecondGroup, 3016), 2, 1);
    grid->addWidget(vm_pSecondGroup, 4, 0, 1, 4);

    vm_pAudioGroup = Make<QGroupBox>(this, 3022);
    vm_pAudioGroup->setTitle(QStringLiteral("Audio Setting"));
    auto *g3 = new QGridLayout(vm_pAudioGroup);
    g3->addWidget(vm_pEnableAudio = Make<QCheckBox>(vm_pAudioGroup, 3024), 0, 0);
    vm_pEnableAudio->setText(QStringLiteral("Enable Audio"));
    g3->addWidget(vm_pAudioRecord = Make<QCheckBox>(vm_pAudioGroup, 3026), 0, 1);
    vm_pAudioRecord->setText(QStringLiteral("Audio Record"));
    g3->addWidget(vm_pTwoWay = Make<QCheckBox>(vm_pAudioGroup, 3025), 0, 2);
    vm_pTwoWay->setText(QStringLiteral("Two Way Audio"));
    g3->addWidget(Label(vm_pAudioGroup, 3030, "Input Gain"), 1, 0);
    g3->addWidget(vm_pInGain = Make<QComboBox>(vm_pAudioGroup, 3028), 1, 1);
    g3->addWidget(Label(vm_pAudioGroup, 3031, "Output Gain"), 2, 0);
    g3->addWidget(vm_pOutGain = Make<QComboBox>(vm_pAudioGroup, 3029), 2, 1);
    grid->addWidget(vm_pAudioGroup, 5, 0, 1, 4);
    resize(sizeHint());

    // The signals activated and clicked come from user action only, not from setCurrentIndex or
    // setChecked. Code that changes a control must therefore call the handler itself, as
    // OnInitDialog does, and handlers can set other controls without starting each other.
    connect(vm_pProfile, qOverload<int>(&QComboBox::activated), this, [this]() { m_S_OnProfile(); });
    connect(vm_pMainFPS, qOverload<int>(&QComboBox::activated), this, [this]() { m_S_OnMainFPS(); });
    connect(vm_pMainRC, qOverload<int>(&QComboBox::activated), this, [this]() { m_S_OnMainRateControl(); });
    connect(vm_pSecondRC, qOverload<int>(&QComboBox::activated), this, [this]() { m_S_OnSecondRateControl(); });
    connect(vm_pWithFPS, &QCheckBox::clicked, this, [this]() { m_S_OnWithFPS(); });
    connect(vm_pEnableAudio, &QCheckBox::clicked, this, [this]() { m_S_OnAudio(); });
}

CPage_AdvSettingBasePage_ORBX_V6::~CPage_AdvSettingBasePage_ORBX_V6()
{
    // The worker is closed here, while the members of the page still exist.
    vm_objWorker.m_F_n_CloseThread(15000);
}

// Whatever a failing driver call left in the record is thrown away, so callers get either a full
// record or zeros. Zeros mean bounds of 0 to 0 and empty names.
CCam_ORBX_V6::stDef_ProfileInfo CPage_AdvSettingBasePage_ORBX_V6::m_F_st_Profile(int vl_nProfile) const
{
    CCam_ORBX_V6::stDef_ProfileInfo rec{};
    if (!vm_pDev || vm_pDev->m_F_n_GetProifle(vl_nProfile, rec) != 1)
        rec = CCam_ORBX_V6::stDef_ProfileInfo{};
    return rec;
}

// Builds the page in a fixed order: driver numbers, texts, profile list, fixed lists, then the
// stored values. The lists must exist before a stored value can be selected in them. Without an
// XML it stops after the fixed lists, and the frame-rate lists stay empty because m_S_OnProfile
// has not run.
bool CPage_AdvSettingBasePage_ORBX_V6::OnInitDialog()
{
    if (vm_pDev)
    {
        vm_nDefaultProfile = vm_pDev->m_F_n_GetDefaultProfileID();
        vm_nSelectDev = vm_pDev->m_F_n_GetSelectDev();
        vm_nProfileNum = vm_pDev->m_F_n_GetProfileNum();
    }
    // 1. Language texts.
    const struct
    {
        int id;
        const char *key;
    } texts[] = {{3001, "Profile"},  {3002, "FPS"},        {3003, "Protocol"},    {3004, "RateControl"},
                 {3005, "Quality"},  {3006, "Bitrate"},    {3017, "LowFPS"},      {3018, "RateControl"},
                 {3019, "Quality"},  {3020, "Bitrate"},    {3030, "InputGain"},   {3031, "OutputGain"}};
    for (const auto &t : texts)
        if (QLabel *l = findChild<QLabel *>(QString::number(t.id)))
            l->setText(s_F_s_Lang(t.key));
    vm_pSecondGroup->setTitle(s_F_s_Lang("LowBitrateSetting"));
    vm_pAudioGroup->setTitle(s_F_s_Lang("AudioConfig"));
    vm_pWithFPS->setText(s_F_s_Lang("WithFPS"));
    vm_pEnableAudio->setText(s_F_s_Lang("EnableAudio"));
    vm_pAudioRecord->setText(s_F_s_Lang("AudioRecord"));
    vm_pTwoWay->setText(s_F_s_Lang("TwoWayAudio"));

    // 2. Profiles; the second stream's bounds from the default profile.
    for (int i = 1; i < vm_nProfileNum; ++i)
    {
        const CCam_ORBX_V6::stDef_ProfileInfo rec = m_F_st_Profile(i);
        // Each entry carries the profile number and its top frame rate in one value: profile 2
        // with 30 frames gives 2030, from which 2030 / 1000 is 2 and 2030 % 1000 is 30. This holds
        // while the frame rate stays below 1000. Numbering starts at 1, so profile 2 sits at index
        // 1.
        s_S_Add(vm_pProfile,
                QStringLiteral("%1 / %2 / %3")
                    .arg(Latin(rec.szName, sizeof rec.szName), Latin(rec.szFormat, sizeof rec.szFormat),
                         Latin(rec.szResolution, sizeof rec.szResolution)),
                1000 * i + rec.nMaxFPS);
        if (i == vm_nDefaultProfile)
        {
            vm_nSecondMin = rec.nRateMode == 1 ? rec.nCBRMin : rec.nVBRMin;
            vm_nSecondMax = rec.nRateMode == 1 ? rec.nCBRMax : rec.nVBRMax;
        }
    }
    vm_pProfile->setCurrentIndex(vm_pProfile->count() > 0 ? 0 : -1);

    // 3. Fixed lists.
    const char *const protocols[] = {"HTTP", "TCP", "UDP", "Multicast"};
    for (int i = 0; i < 4; ++i)
        s_S_Add(vm_pProtocol, QString::fromLatin1(protocols[i]), i);
    for (QComboBox *rc : {vm_pMainRC, vm_pSecondRC})
    {
        s_S_Add(rc, QStringLiteral("EVBR"), 0);
        s_S_Add(rc, QStringLiteral("CBR"), 1);
    }
    // Quality runs downwards, so a value v sits at index 100 - v: 75 is at 25 and 90 at 10.
    // m_S_OnProfile counts on this when it falls back to index 10.
    for (QComboBox *q : {vm_pMainQuality, vm_pSecondQuality})
        for (int v = 100; v >= 1; --v)
            s_S_Add(q, QString::number(v), v);
    for (int v = 0; v <= 100; ++v)
        s_S_Add(vm_pInGain, QString::number(v), v);
    for (int v = 100; v >= 0; --v)
        s_S_Add(vm_pOutGain, QString::number(v), v);
    for (QComboBox *c : {vm_pProtocol, vm_pMainRC, vm_pSecondRC, vm_pMainQuality, vm_pSecondQuality})
        c->setCurrentIndex(0);
    vm_pEnableAudio->setChecked(false);
    s_F_b_SelectValue(vm_pInGain, 80);
    s_F_b_SelectValue(vm_pOutGain, 80);

    vm_sShown = m_F_s_Shown();
    if (!vm_pXml)
        return true;
    const QString node = QString::asprintf("/root/Device/D%03d/C%03d", vm_nSelectDev, 0);
    auto readInt = [&](const char *key, long def) { return int(vm_pXml->m_F_n_GetValueInt(node, QLatin1String(key), def)); };

    // 4. Capability: without a line out there is no two-way audio.
    vm_szCapability = QByteArray(32, '0');
    // The stored text overlays a field of 32 '0' characters, so position 15 can be read however
    // short the text is. A text of 10 characters leaves '0' there, which counts as no two-way
    // audio.
    const QByteArray cap = vm_pXml->m_F_s_GetValue(node, QStringLiteral("CamCapability")).toLatin1().left(31);
    vm_szCapability.replace(0, cap.size(), cap);
    if (vm_szCapability[15] == '0')
    {
        vm_pTwoWay->setChecked(false);
        vm_pTwoWay->setEnabled(false);
    }

    // 5. Values.
    const int mainId = readInt("ProfileMainID", -1);
    // A stored profile 3 selects index 2. When the key is absent the first read gives -1 and the
    // second 0, which selects the first entry.
    vm_pProfile->setCurrentIndex(mainId > 0 ? mainId - 1 : readInt("ProfileMainID", 0));
    // The top frame rate of the selected profile stands in for a missing stored rate; with no
    // profile selected it is 0.
    const int fallback = vm_pProfile->currentIndex() >= 0 ? s_F_n_Value(vm_pProfile) % 1000 : 0;
    vm_nMainFPS = readInt("ProfileMainFPS", fallback);
    s_F_b_SelectValue(vm_pProtocol, readInt("Protocol", 0));
    vm_nMainRateControl = readInt("ProfileMainRateControl", 0);
    vm_nMainQuality = readInt("ProfileMainQuality", 75);
    vm_nSecondFPS = readInt("ProfileSecondFPS", fallback);
    // A second rate of 0 means the second stream follows the main one, so the main rate is copied
    // and the check box set.
    if (vm_nSecondFPS != 0)
        vm_pWithFPS->setChecked(readInt("WithFPS", 0) != 0);
    else
    {
        vm_nSecondFPS = vm_nMainFPS;
        vm_pWithFPS->setChecked(true);
    }
    m_S_OnWithFPS();
    // The list must be set before m_S_OnSecondRateControl, which takes the bounds and the bit rate
    // from the selected code.
    s_F_b_SelectValue(vm_pSecondRC, readInt("PorfileSecondRateControl", 0));
    m_S_OnSecondRateControl();
    m_S_OnProfile();
    // The stored bit rates are loaded after the handlers, because those replace both strings with
    // the rates from the camera's profiles. An absent or empty key keeps the camera's rate.
    // m_S_ShowValues below then brings the strings into the edits.
    const QString mainRate = vm_pXml->m_F_s_GetValue(node, QStringLiteral("ProfileMainBitrate"));
    if (!mainRate.isEmpty())
        vm_sMainBitrate = mainRate;
    const QString secondRate = vm_pXml->m_F_s_GetValue(node, QStringLiteral("ProfileSecondBitrate"));
    if (!secondRate.isEmpty())
        vm_sSecondBitrate = secondRate;
    s_F_b_SelectValue(vm_pSecondQuality, readInt("ProfileSecondQuality", 75));
    vm_pEnableAudio->setChecked(readInt("EnableAudio", 0) != 0);
    // Runs before the record and two-way boxes are loaded: it clears both when audio is off, and
    // it decides whether two-way is enabled, which the load of that box asks for.
    m_S_OnAudio();
    vm_pAudioRecord->setChecked(readInt("EnableAudioRecord", 0) != 0);
    vm_pTwoWay->setChecked(readInt("EnableTwoWayAudio", 0) != 0 && vm_pTwoWay->isEnabled());
    s_F_b_SelectValue(vm_pInGain, readInt("InputGain", 80));
    s_F_b_SelectValue(vm_pOutGain, readInt("OutputGain", 80));
    m_S_ShowValues();
    // This second snapshot replaces the one taken before loading, so setting the controls from
    // stored values does not count as a change by the user.
    vm_sShown = m_F_s_Shown();
    // The stored rates count as the camera's own and pass m_F_b_Apply even when they lie outside
    // the bounds.
    vm_lMainOwn << vm_sMainBitrate;
    vm_lSecondOwn << vm_sSecondBitrate;
    return true;
}

// Handlers call this first, so that typed text is in the strings before they change one of them,
// and call m_S_ShowValues last. Leaving out the read would let the show step overwrite typed text
// with an older string.
void CPage_AdvSettingBasePage_ORBX_V6::m_S_ReadValues()
{
    vm_sMainBitrate = vm_pMainRate->text();
    vm_sSecondBitrate = vm_pSecondRate->text();
}

void CPage_AdvSettingBasePage_ORBX_V6::m_S_ShowValues()
{
    vm_pMainRate->setText(vm_sMainBitrate);
    vm_pSecondRate->setText(vm_sSecondBitrate);
}

// Rebuilds what depends on the profile: frame-rate lists, main rate control and quality, and
// whether the second stream can be set. The rates, rate control and quality come from the members
// loaded in OnInitDialog, so a change of profile returns those controls to the loaded values where
// the new profile offers them.
void CPage_AdvSettingBasePage_ORBX_V6::m_S_OnProfile()
{
    m_S_ReadValues();
    const int v = s_F_n_Value(vm_pProfile, 0);
    const int m = v % 1000;
    const int p = v / 1000;
    // 1. Frame-rate lists "1" to the profile's maximum.
    for (QComboBox *fps : {vm_pMainFPS, vm_pSecondFPS})
    {
        fps->clear();
        for (int f = 1; f <= m; ++f)
            s_S_Add(fps, QString::number(f), f);
    }
    // The lists start at 1, so rate 25 is index 24. A rate above the maximum drops to the last
    // entry: 60 with a maximum of 30 gives index 29. An empty list ends with no selection.
    vm_pMainFPS->setCurrentIndex(vm_nMainFPS > m ? m - 1 : vm_nMainFPS - 1);
    vm_pSecondFPS->setCurrentIndex(vm_nSecondFPS > m ? m - 1 : vm_nSecondFPS - 1);
    // 2. Main rate control.
    vm_pMainRC->setCurrentIndex(-1);
    // The selection was cleared just before, so a stored code that matches no entry leaves the
    // list empty-handed instead of keeping the former choice.
    for (int i = 0; i < 3 && i < vm_pMainRC->count(); ++i)
        if (vm_pMainRC->itemData(i).toInt() == vm_nMainRateControl)
        {
            vm_pMainRC->setCurrentIndex(i);
            break;
        }
    // m_S_OnMainRateControl starts by reading the edits back, so they must hold the current
    // strings before the call. The strings are read again further down for the same reason.
    m_S_ShowValues();
    m_S_OnMainRateControl();
    // 3. Main quality, 90 when the stored one is not offered.
    if (!s_F_b_SelectValue(vm_pMainQuality, vm_nMainQuality))
        vm_pMainQuality->setCurrentIndex(10);
    // 4. The second stream runs on the default profile, below the main one only.
    m_S_ReadValues();
    vm_bNoSecond = vm_nDefaultProfile == -1 || p >= vm_nDefaultProfile;
    // With default profile 3, main profile 1 leaves these controls usable, while main profile 3 or
    // 4 disables them.
    for (QWidget *w : std::initializer_list<QWidget *>{vm_pSecondFPS, vm_pSecondRC, vm_pSecondQuality,
                                                        vm_pSecondRate, vm_pWithFPS})
        w->setEnabled(!vm_bNoSecond);
    if (!vm_bNoSecond)
    {
        // The loop above has just enabled this list, so the rule that a second rate tied to the
        // main one cannot be edited is applied again.
        vm_pSecondFPS->setEnabled(!vm_pWithFPS->isChecked());
        m_S_ShowValues();
        m_S_OnSecondRateControl();
        m_S_ReadValues();
    }
    m_S_ShowValues();
}

// Shared by both streams: the selected code picks which bounds and which bit rate of the record
// are used. Quality can be set under code 0 only; under code 1 it is disabled. With another code
// it returns before touching bounds, label or rate, so they keep their former values.
void CPage_AdvSettingBasePage_ORBX_V6::m_S_RateControl(QComboBox *pl_pRC, QComboBox *pl_pQuality,
                                                       QLineEdit *pl_pRate, QLabel *pl_pLabel,
                                                       const CCam_ORBX_V6::stDef_ProfileInfo &vl_rec, int &vl_nMin,
                                                       int &vl_nMax, QString &vl_sRate)
{
    const int code = s_F_n_Value(pl_pRC);
    int rate = 0;
    if (code == 0)
    {
        pl_pQuality->setEnabled(true);
        vl_nMin = vl_rec.nVBRMin;
        vl_nMax = vl_rec.nVBRMax;
        rate = vl_rec.nMaxTargetBitrate;
    }
    else if (code == 1)
    {
        pl_pQuality->setEnabled(false);
        vl_nMin = vl_rec.nCBRMin;
        vl_nMax = vl_rec.nCBRMax;
        rate = vl_rec.nTargetBitrate;
    }
    else
        return;
    pl_pRate->setEnabled(true);
    // The camera's own value is shown as it is, also outside the bounds it reports.
    vl_sRate = QString::number(rate);
    // Bounds of 32 and 2048 show as "(32~2048kbps)" after the translated word. In
    // QString::asprintf a %s argument is read as UTF-8, hence toUtf8.
    pl_pLabel->setText(QString::asprintf("%s(%d~%dkbps)", s_F_s_Lang("Bitrate").toUtf8().constData(), vl_nMin, vl_nMax));
}

void CPage_AdvSettingBasePage_ORBX_V6::m_S_OnMainRateControl()
{
    m_S_ReadValues();
    if (vm_pProfile->currentIndex() < 0)
        return; // no profile: nothing to take bounds from
    m_S_RateControl(vm_pMainRC, vm_pMainQuality, vm_pMainRate, vm_pMainRateLabel,
                    m_F_st_Profile(s_F_n_Value(vm_pProfile) / 1000), vm_nMainMin, vm_nMainMax, vm_sMainBitrate);
    // m_F_b_Apply looks the rate up in this list and skips the bounds check when it finds it. The
    // list only grows, so a rate taken from an earlier choice is still accepted when typed again.
    vm_lMainOwn << vm_sMainBitrate;
    m_S_ShowValues();
}

void CPage_AdvSettingBasePage_ORBX_V6::m_S_OnSecondRateControl()
{
    m_S_ReadValues();
    // The record comes from the default profile, not from the one selected in the list, since the
    // second stream runs on the default.
    m_S_RateControl(vm_pSecondRC, vm_pSecondQuality, vm_pSecondRate, vm_pSecondRateLabel,
                    m_F_st_Profile(vm_nDefaultProfile), vm_nSecondMin, vm_nSecondMax, vm_sSecondBitrate);
    vm_lSecondOwn << vm_sSecondBitrate;
    m_S_ShowValues();
}

// Copying the index is enough because m_S_OnProfile fills both lists with the same numbers in the
// same order.
void CPage_AdvSettingBasePage_ORBX_V6::m_S_OnMainFPS()
{
    if (vm_pWithFPS->isChecked())
        vm_pSecondFPS->setCurrentIndex(vm_pMainFPS->currentIndex());
}

void CPage_AdvSettingBasePage_ORBX_V6::m_S_OnWithFPS()
{
    if (vm_pWithFPS->isChecked())
    {
        vm_pSecondFPS->setCurrentIndex(vm_pMainFPS->currentIndex());
        vm_pSecondFPS->setEnabled(false);
    }
    else
        vm_pSecondFPS->setEnabled(true);
}

// Switching audio off also unchecks recording and two-way audio, so m_S_WriteKeys stores them as
// off. Switching it on again enables the boxes but does not bring the former checks back.
void CPage_AdvSettingBasePage_ORBX_V6::m_S_OnAudio()
{
    const bool on = vm_pEnableAudio->isChecked();
    if (!on)
    {
        vm_pAudioRecord->setChecked(false);
        vm_pTwoWay->setChecked(false);
    }
    vm_pAudioRecord->setEnabled(on);
    vm_pInGain->setEnabled(on);
    vm_pOutGain->setEnabled(on);
    // The size test matters because the capability field is empty until OnInitDialog fills it,
    // which it does only when there is an XML.
    vm_pTwoWay->setEnabled(on && vm_szCapability.size() > 15 && vm_szCapability[15] != '0');
}

// Both bounds are included: with 32 to 2048, 2048 passes, while 2049 or an empty text opens the
// warning. The box is modal, so the caller goes on only after the user has closed it.
bool CPage_AdvSettingBasePage_ORBX_V6::m_F_b_CheckRate(const QString &vl_sRate, int vl_nMin, int vl_nMax)
{
    int rate = 0;
    // A text that holds no number is refused like an out-of-range one, never sent as 0.
    if (s_F_b_Number(vl_sRate, rate) && rate >= vl_nMin && rate <= vl_nMax)
        return true;
    QMessageBox box(QMessageBox::Warning, s_F_s_Lang("Warning"),
                    QString::asprintf("Bitrate Out Of Range(%d~%d)", vl_nMin, vl_nMax), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("RangeWarning"));
    box.exec();
    return false;
}

// Both checks come before the first write, so a refused rate leaves the XML as it was and the
// sheet open. The page is initialised first because the lists, bounds and strings used here come
// from OnInitDialog.
bool CPage_AdvSettingBasePage_ORBX_V6::m_F_b_Apply()
{
    m_F_b_EnsureInit();
    m_S_ReadValues();
    // Without a chosen profile there is nothing the camera could take.
    if (vm_pProfile->currentIndex() < 0 || !vm_pXml)
        return true;
    // A bit rate the user typed is checked; the camera's own one is taken as it is.
    if (!vm_lMainOwn.contains(vm_sMainBitrate) && !m_F_b_CheckRate(vm_sMainBitrate, vm_nMainMin, vm_nMainMax))
        return false;
    if (!vm_bNoSecond && !vm_lSecondOwn.contains(vm_sSecondBitrate) &&
        !m_F_b_CheckRate(vm_sSecondBitrate, vm_nSecondMin, vm_nSecondMax))
        return false;
    const QString node = QString::asprintf("/root/Device/D%03d/C%03d", vm_nSelectDev, 0);
    QStringList before;
    // The default \x01 marks an absent key. A key that was absent and is then written as an empty
    // text therefore still counts as changed.
    for (const char *key : CUpdateCamParam_ORBX::vs_aStreamKeys)
        before << vm_pXml->m_F_s_GetValue(node, QLatin1String(key), QStringLiteral("\x01"));
    m_S_WriteKeys();
    // Only what the user changed goes to the camera: an OK that changed nothing asks nothing
    // of it, and unchanged values keep the camera's own words.
    QStringList changed;
    // The former values were collected in the order of the same key array, so index i means the
    // same key in both.
    for (size_t i = 0; i < std::size(CUpdateCamParam_ORBX::vs_aStreamKeys); ++i)
    {
        const char *key = CUpdateCamParam_ORBX::vs_aStreamKeys[i];
        if (vm_pXml->m_F_s_GetValue(node, QLatin1String(key), QStringLiteral("\x01")) != before[qsizetype(i)])
            changed << QLatin1String(key);
    }
    // Both tests are needed. Writing can fill in keys that were absent although the user touched
    // nothing, and a changed control may leave the stream keys as they were; in neither case is
    // the camera asked.
    if (m_F_s_Shown() != vm_sShown && !changed.isEmpty())
        m_S_Push(changed);
    // The applied state becomes the new base: a second apply without further input pushes nothing,
    // and rates accepted now are not checked again.
    vm_sShown = m_F_s_Shown();
    vm_lMainOwn << vm_sMainBitrate;
    vm_lSecondOwn << vm_sSecondBitrate;
    return true;
}

// The separators keep neighbouring texts apart: edits "12" and "3" would otherwise read the same
// as "1" and "23". The child search also reaches the controls inside the group boxes.
QString CPage_AdvSettingBasePage_ORBX_V6::m_F_s_Shown() const
{
    QString s;
    for (const QComboBox *c : findChildren<QComboBox *>())
        s += QString::number(c->currentIndex()) + QLatin1Char(',');
    for (const QLineEdit *e : findChildren<QLineEdit *>())
        s += e->text() + QLatin1Char('\n');
    for (const QCheckBox *c : findChildren<QCheckBox *>())
        s += c->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// Needs a selected profile and an XML, which m_F_b_Apply has made sure of, and takes the bit rates
// from the strings read there. It writes the keys whether or not they changed; finding the changes
// is left to the caller.
void CPage_AdvSettingBasePage_ORBX_V6::m_S_WriteKeys()
{
    const QString node = QString::asprintf("/root/Device/D%03d/C%03d", vm_nSelectDev, 0);
    auto setInt = [&](const char *key, long v) { vm_pXml->m_F_b_SetValue(node, QLatin1String(key), v); };
    auto setText = [&](const char *key, const QString &v) { vm_pXml->m_F_b_SetValue(node, QLatin1String(key), v); };
    const int p = s_F_n_Value(vm_pProfile) / 1000;
    const CCam_ORBX_V6::stDef_ProfileInfo rec = m_F_st_Profile(p);
    const QString name = Latin(rec.szName, sizeof rec.szName);
    const QString entry = vm_pProfile->currentText();
    // Index 24 stands for rate 25, as the list starts at 1; with no selection the result is 0.
    const int mainFps = vm_pMainFPS->currentIndex() + 1;
    setInt("ProfileMainID", p);
    setText("ProfileMain", name);
    setText("ProfileName", name);
    setInt("ProfileMainFPS", mainFps);
    setInt("Protocol", s_F_n_Value(vm_pProtocol, 0));
    setInt("ProfileMainRateControl", s_F_n_Value(vm_pMainRC, 0));
    setInt("ProfileMainQuality", s_F_n_Value(vm_pMainQuality, 0));
    setText("ProfileMainBitrate", vm_sMainBitrate);
    setInt("MaxFPS", mainFps);
    setInt("MinFPS", 1);
    setInt("WithFPS", vm_pWithFPS->isChecked() ? 1 : 0);
    setInt("ProfileSecondFPS", vm_pSecondFPS->currentIndex() + 1);
    // OnInitDialog reads the key in this same spelling, so changing it in one place alone would
    // lose the stored choice.
    setInt("PorfileSecondRateControl", s_F_n_Value(vm_pSecondRC, 0));
    setInt("ProfileSecondQuality", s_F_n_Value(vm_pSecondQuality, 0));
    setText("ProfileSecondBitrate", vm_sSecondBitrate);
    setInt("EnableAudio", vm_pEnableAudio->isChecked() ? 1 : 0);
    setInt("EnableAudioRecord", vm_pAudioRecord->isChecked() ? 1 : 0);
    setInt("EnableTwoWayAudio", vm_pTwoWay->isChecked() ? 1 : 0);
    setInt("InputGain", s_F_n_Value(vm_pInGain, 0));
    setInt("OutputGain", s_F_n_Value(vm_pOutGain, 0));
    // The list text is taken apart again: "main / H264 / 1920x1080" gives the resolution
    // "1920x1080" after the last slash with its leading blanks removed. The format is the part
    // between the first two slashes, here " H264 " with its blanks kept.
    const int last = entry.lastIndexOf(QLatin1Char('/'));
    QString resolution = entry.mid(last + 1);
    while (resolution.startsWith(QLatin1Char(' ')))
        resolution.remove(0, 1);
    setText("Resolution", resolution);
    const int first = entry.indexOf(QLatin1Char('/'));
    const int second = first < 0 ? -1 : entry.indexOf(QLatin1Char('/'), first + 1);
    setText("Format", first < 0 ? QString() : entry.mid(first + 1, second < 0 ? -1 : second - first - 1));
}

void CPage_AdvSettingBasePage_ORBX_V6::m_S_Push(const QStringList &vl_lKeys)
{
    const QString dev = QString::asprintf("/root/Device/D%03d", vm_nSelectDev);
    // The job holds its own reference to the update object, so the object outlives this function
    // for as long as the job needs it. Address, login and port are read here, before the job
    // starts, and the key list is copied into it.
    auto push = std::make_shared<CUpdateCamParam_ORBX>();
    push->m_S_Init(vm_pXml->m_F_s_GetValue(dev, QStringLiteral("IP")), vm_pXml->m_F_s_GetValue(dev, QStringLiteral("UID")),
                   CWinAES_QX::s_F_sz_Decrypt(vm_pXml->m_F_s_GetValue(dev, QStringLiteral("PWD"))),
                   int(vm_pXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 0)), vm_nSelectDev, vm_pXml);
    gDlg_F_b_RunWithWait(vm_objWorker, QStringLiteral("Information"), QStringLiteral("Wait"),
                         [push, vl_lKeys]() { push->m_S_UpdateCam(vl_lKeys); });
}
