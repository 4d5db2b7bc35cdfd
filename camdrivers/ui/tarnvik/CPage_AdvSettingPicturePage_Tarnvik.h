#pragma once

#include "camdrivers/tarnvik/CCam_Tarnvik.h"
#include "camdrivers/ui/CAdvSettingSheet.h"

#include "base/CStdThread.h"

class CEnvObj;
class CXmlObj;
class QLabel;
class QSlider;

// The picture page of the Tarnvik sheet: brightness, contrast, hue (colour level),
// saturation and sharpness, each pushed when its slider is released; the sheet's Cancel
// sends back the values of the last detection.
class CPage_AdvSettingPicturePage_Tarnvik : public CAdvSettingPage
{
    Q_OBJECT
public:
    static constexpr int vs_nSliders = 5;
    // Brightness, contrast, hue, saturation, acutance.
    static constexpr int vs_nDefault[vs_nSliders] = {120, 75, 128, 70, 127};

    CPage_AdvSettingPicturePage_Tarnvik(CCam_Tarnvik *pl_pDev, CXmlObj *pl_pXml, QWidget *pl_pParent = nullptr);
    ~CPage_AdvSettingPicturePage_Tarnvik() override;

    // The sheet's Cancel.
    void m_S_Revert();
    QSlider *m_F_p_Slider(int vl_nIndex) const { return vm_pSlider[vl_nIndex]; }

protected:
    bool OnInitDialog() override;

private:
    void m_S_Push();
    void m_S_OnDefault();

    CEnvObj *vm_pEnv;
    CXmlObj *vm_pXml;
    CCam_Tarnvik *vm_pDev;
    CStdThread vm_objWorker;
    QSlider *vm_pSlider[vs_nSliders] = {};
    QLabel *vm_pLabel[vs_nSliders] = {};
};
