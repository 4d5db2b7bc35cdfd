#pragma once

#include "gui/toolbox/CTabToolWnd.h"

#include <QPointer>

#include <cstdint>
#include <functional>

class CEnvObj;
class CPngBtn;
class CPTZHost;
class CXmlObj;
class QComboBox;
class QSlider;

// The PTZ pane of the tool box: 21 pad buttons, the speed slider, the tour (or fisheye
// mode), fisheye view and preset lists. It shows only the controls the focused camera can
// use and turns each press into one request through the main window's PTZ entry points,
// at most one per 500 ms (a press inside the 500 ms is lost and restarts them).
class CTabToolWnd_PTZ : public CTabToolWnd
{
    Q_OBJECT
public:
    static constexpr int vs_nButtons = 21;
    static constexpr int vs_nFirstBtnId = 4000;
    static constexpr int vs_nIdTourList = 4500;
    static constexpr int vs_nIdViewList = 4501;
    static constexpr int vs_nIdPresetList = 4502;
    static constexpr int vs_nIdSlider = 4800;
    static constexpr uint64_t vs_nThrottleMs = 500;

    // The capabilities of the camera's capability characters, by their position.
    enum emDef_Cap
    {
        emCap_Pan = 0,
        emCap_Tilt = 1,
        emCap_Zoom = 2,
        emCap_Iris = 3,
        emCap_Focus = 4,
        emCap_Speed = 5,
        emCap_Preset = 7,
        emCap_Tour = 8,
        emCap_AutoPan = 9,
        emCap_FishEye = 22,
    };
    // What each control needs to be shown.
    struct stDef_Caps
    {
        bool bPan = false, bTilt = false, bZoom = false, bIris = false, bFocus = false, bSpeed = false;
        bool bPreset = false, bTour = false, bAutoPan = false, bFishEye = false;
        bool bOnvif = false;   // DevType 3
        int nCamFishMode = 0;  // the camera's own fisheye mode of the focused stream
    };
    // One control of the pad.
    struct stDef_PadBtn
    {
        int nId;
        int nLeft, nTop, nRight, nBottom;
        const char *pl_szImage;
        const char *pl_szTipKey;
        const char *pl_szTipDefault;
        int nCode;
    };
    static const stDef_PadBtn vs_btn[vs_nButtons];

    CTabToolWnd_PTZ(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, QWidget *pl_pPanel, uint64_t vl_nLastCmdTime);
    ~CTabToolWnd_PTZ() override;

    void m_S_CreateChildObj() override;
    void m_S_CreatePad();
    void m_S_ReloadText();
    void m_S_LoadImages();
    // Shows the controls for the device; a negative device hides them all.
    void m_S_SetDevice(int vl_nDevice);
    void m_S_OnClickPadBtn(int vl_nId);
    // A request of the joystick; a speed of 0 or less means the slider's.
    void m_S_SendPTZCode(int vl_nCode, int vl_nSpeed);

    // Which controls a camera of these capabilities shows, by control id (buttons, lists,
    // slider).
    static bool s_F_b_Shown(int vl_nId, const stDef_Caps &vl_caps);
    // Capabilities from the capability characters (up to vl_nLen of them) and DevType.
    static stDef_Caps s_F_st_Caps(const char *pl_szCap, int vl_nLen, int vl_nDevType, int vl_nCamFishMode);
    // The number that starts an item text ("12:Door" -> 12); 0 without one.
    static int s_F_n_LeadingNumber(const QString &vl_sText);
    // The button of a PTZ code, -1 for none.
    static int s_F_n_BtnOfCode(int vl_nCode);

    // The clock of the throttle (ms); tests set their own, an empty one restores the real.
    static void s_S_SetClock(std::function<uint64_t()> vl_fn);
    // Where the requests go; found from the panel's window when not set.
    void m_S_SetHost(CPTZHost *pl_pHost) { vm_pHost = pl_pHost; }

    uint64_t m_F_n_LastCmdTime() const { return vm_nLastCmdTime; }
    CPngBtn *m_F_p_Button(int vl_nId) const;
    QComboBox *m_F_p_List(int vl_nId) const;
    QSlider *m_F_p_Slider() const;
    int m_F_n_FishEye() const { return vm_nFishEye; }
    int m_F_n_CamFishMode() const { return vm_nCamFishMode; }
    int m_F_n_Profile() const { return vm_nProfile; }
    bool m_F_b_HasWnd() const;

protected:
    CPTZHost *m_F_p_Host() const;
    bool m_F_b_Throttled();
    bool m_F_b_Digital() const { return vm_nFishEye == 1 && vm_nCamFishMode <= 1; }
    int m_F_n_SelectedView() const;
    void m_S_Send(int vl_nCode, int vl_nSpeed, bool vl_bFromPad);
    void m_S_OnListDropDown(int vl_nId);
    void m_S_OnListSelChange(int vl_nId);

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    QPointer<CPngBtn> vm_pBtn[vs_nButtons];
    QPointer<QComboBox> vm_pList[3];
    QPointer<QSlider> vm_pSlider;
    int vm_nFishEye = 0;
    int vm_nCamFishMode = 0;
    int vm_nProfile = -1;
    QWidget *vm_pPanel = nullptr;
    uint64_t vm_nLastCmdTime = 0;
    CPTZHost *vm_pHost = nullptr;
};
