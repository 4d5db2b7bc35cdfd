#pragma once

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/ui/CAdvSettingSheet.h"

#include "base/CStdThread.h"

#include <QByteArray>

class CEnvObj;
class CXmlObj;
class QComboBox;
class QLabel;
class QSlider;

// The picture page of the ORBX sheet: colour level, brightness, contrast and sharpness,
// rotation, de-noise and day/night mode. Nothing goes into the configuration: each change is
// one "config.cgi?action=update" request to the camera, and the sheet's Cancel sends back
// the values the camera had when the page opened.
class CPage_AdvSettingPicturePage_ORBX_V6 : public CAdvSettingPage
{
    Q_OBJECT
public:
    static constexpr int vs_nTimeOutMs = 3000;

    CPage_AdvSettingPicturePage_ORBX_V6(CCam_ORBX_V6 *pl_pDev, CXmlObj *pl_pXml, QWidget *pl_pParent = nullptr);
    ~CPage_AdvSettingPicturePage_ORBX_V6() override;

    // The sheet's Cancel: one request with the opening value of every enabled control that
    // changed; nothing when the page never opened or nothing changed.
    void m_S_TakeBack();
    // The take-back request path; empty when nothing is to be sent.
    QByteArray m_F_a_TakeBackPath() const;

    QSlider *m_F_p_Slider(int vl_nIndex) const { return vm_pSlider[vl_nIndex]; }

protected:
    bool OnInitDialog() override;

private:
    enum
    {
        emColor,
        emBrightness,
        emContrast,
        emSharpness,
        emSliders
    };
    void m_S_OnRelease(int vl_nSlider);
    void m_S_OnRotation();
    void m_S_OnDeNoise();
    void m_S_OnICR();
    void m_S_OnDefault();
    void m_S_Label(int vl_nSlider);
    // One request behind the wait dialog.
    void m_S_Send(const QByteArray &vl_path);

    CEnvObj *vm_pEnv;
    CXmlObj *vm_pXml;
    CCam_ORBX_V6 *vm_pDev;
    int vm_nSelectDev = -1;
    QString vm_sIP, vm_sUser, vm_sPass;
    int vm_nPort = 0;
    CStdThread vm_objWorker;
    // What the camera had when the page opened (out-of-range values as 50).
    int vm_nOpen[emSliders] = {50, 50, 50, 50};
    int vm_nOpenRotation = 0;
    QString vm_sOpenDeNoise, vm_sOpenICR;
    QString vm_sLang[emSliders];

    QSlider *vm_pSlider[emSliders] = {};
    QLabel *vm_pLabel[emSliders] = {};
    QComboBox *vm_pRotation = nullptr, *vm_pDeNoise = nullptr, *vm_pICR = nullptr;
};
