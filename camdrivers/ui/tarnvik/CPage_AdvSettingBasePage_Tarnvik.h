#pragma once

#include "camdrivers/tarnvik/CCam_Tarnvik.h"
#include "camdrivers/ui/CAdvSettingSheet.h"

#include "base/CStdThread.h"

class CEnvObj;
class CXmlObj;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

// The stream page of the Tarnvik sheet: which camera profile feeds the recorder's main
// stream, its frame rate, rate control, quality and bit rate, and those of profile 1.
class CPage_AdvSettingBasePage_Tarnvik : public CAdvSettingPage
{
    Q_OBJECT
public:
    CPage_AdvSettingBasePage_Tarnvik(CCam_Tarnvik *pl_pDev, CXmlObj *pl_pXml, QWidget *pl_pParent = nullptr);
    ~CPage_AdvSettingBasePage_Tarnvik() override;

    // Checks the bit rates (warning box and false when out of range or not a number), writes
    // "Profile" and "Protocol" and pushes the stream settings; true when the sheet may close.
    bool m_F_b_Apply();

protected:
    bool OnInitDialog() override;

private:
    void m_S_OnProfile();
    CCam_Tarnvik::stDef_ProfileInfo m_F_st_Profile(int vl_nIndex) const;
    bool m_F_b_InRange(const QLineEdit *pl_pEdit, const CCam_Tarnvik::stDef_ProfileInfo &vl_rec, int &vl_nValue,
                       const QString &vl_sTitle);
    void m_S_RateLabel(QLabel *pl_pLabel, const CCam_Tarnvik::stDef_ProfileInfo &vl_rec);

    CEnvObj *vm_pEnv;
    CXmlObj *vm_pXml;
    CCam_Tarnvik *vm_pDev;
    CStdThread vm_objWorker;

    QComboBox *vm_pProfile, *vm_pProtocol, *vm_pFPS, *vm_pRC, *vm_pQuality;
    QComboBox *vm_pFPS1, *vm_pRC1, *vm_pQuality1;
    QLineEdit *vm_pRate, *vm_pRate1;
    QLabel *vm_pRateLabel, *vm_pRateLabel1;
    QGroupBox *vm_pGroup1;
};
