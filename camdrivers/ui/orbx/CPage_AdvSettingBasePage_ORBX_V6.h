#pragma once

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/ui/CAdvSettingSheet.h"

#include "base/CStdThread.h"

#include <QByteArray>
#include <QStringList>

class CEnvObj;
class CXmlObj;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

// The stream page of the ORBX sheet: the camera profile of the main stream, its frame rate,
// rate control, quality and bit rate, the second (low bit-rate) stream on the camera's
// default profile, the transport and the audio switches. Its apply writes the channel node
// and pushes the stream settings to the camera.
class CPage_AdvSettingBasePage_ORBX_V6 : public CAdvSettingPage
{
    Q_OBJECT
public:
    CPage_AdvSettingBasePage_ORBX_V6(CCam_ORBX_V6 *pl_pDev, CXmlObj *pl_pXml, QWidget *pl_pParent = nullptr);
    ~CPage_AdvSettingBasePage_ORBX_V6() override;

    // Checks the bit rates (a warning box and false when one is out of its bounds or not a
    // number), writes the keys and pushes them; true when the sheet may close.
    bool m_F_b_Apply();

    bool m_F_b_NoSecondStream() const { return vm_bNoSecond; }
    int m_F_n_MainMin() const { return vm_nMainMin; }
    int m_F_n_MainMax() const { return vm_nMainMax; }
    int m_F_n_SecondMin() const { return vm_nSecondMin; }
    int m_F_n_SecondMax() const { return vm_nSecondMax; }

protected:
    bool OnInitDialog() override;

private:
    void m_S_OnProfile();
    void m_S_OnMainRateControl();
    void m_S_OnSecondRateControl();
    void m_S_OnMainFPS();
    void m_S_OnWithFPS();
    void m_S_OnAudio();
    void m_S_ReadValues();
    void m_S_ShowValues();
    // The driver's record of a profile number; zeros when it has none.
    CCam_ORBX_V6::stDef_ProfileInfo m_F_st_Profile(int vl_nProfile) const;
    // One rate-control handler: the bounds, label, quality enable and clamped bit rate.
    void m_S_RateControl(QComboBox *pl_pRC, QComboBox *pl_pQuality, QLineEdit *pl_pRate, QLabel *pl_pLabel,
                         const CCam_ORBX_V6::stDef_ProfileInfo &vl_rec, int &vl_nMin, int &vl_nMax,
                         QString &vl_sRate);
    bool m_F_b_CheckRate(const QString &vl_sRate, int vl_nMin, int vl_nMax);
    void m_S_WriteKeys();
    // Sends the parameters of the changed configuration keys.
    void m_S_Push(const QStringList &vl_lKeys);
    // The controls' states in one text: the page pushes only when it differs from the one
    // taken once the stored values were shown.
    QString m_F_s_Shown() const;

    CEnvObj *vm_pEnv;
    CXmlObj *vm_pXml;
    CCam_ORBX_V6 *vm_pDev;
    int vm_nDefaultProfile = -1;
    int vm_nSelectDev = -1;
    int vm_nProfileNum = 0;
    QByteArray vm_szCapability;
    int vm_nMainFPS = 0;
    int vm_nSecondFPS = 0;
    int vm_nMainRateControl = 0;
    int vm_nMainQuality = 75;
    int vm_nMainMin = 0;
    int vm_nMainMax = 0;
    int vm_nSecondMin = 0;
    int vm_nSecondMax = 0;
    bool vm_bNoSecond = false;
    QString vm_sMainBitrate;
    QString vm_sSecondBitrate;
    // The camera's own bit rates (shown at opening, or taken from its profile by a rate-control
    // change): taken even outside the bounds.
    QStringList vm_lMainOwn;
    QStringList vm_lSecondOwn;
    CStdThread vm_objWorker;
    QString vm_sShown;

    QComboBox *vm_pProfile, *vm_pMainFPS, *vm_pProtocol, *vm_pMainRC, *vm_pMainQuality;
    QComboBox *vm_pSecondFPS, *vm_pSecondRC, *vm_pSecondQuality, *vm_pInGain, *vm_pOutGain;
    QLineEdit *vm_pMainRate, *vm_pSecondRate;
    QLabel *vm_pMainRateLabel, *vm_pSecondRateLabel;
    QCheckBox *vm_pWithFPS, *vm_pEnableAudio, *vm_pAudioRecord, *vm_pTwoWay;
    QGroupBox *vm_pSecondGroup, *vm_pAudioGroup;
};
