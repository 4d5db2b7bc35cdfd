#pragma once

// The joystick page of the set-up sheet: the first joystick of the machine with its live axes
// and pressed buttons, for trying it out, and the action of each of its buttons 1 to 12
// ("/root/JoyStick").

#include "global/input/CJoyStick.h"
#include "global/input/stDef_DirectInput.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class CEnvObj;
class CSetupPage_Sheet;
class CXmlObj;
class QComboBox;
class QGroupBox;
class QLabel;

class CSetupPage_Joystick : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nButtons = 12;
    static constexpr int vs_nActions = 37; // codes 0 to 36
    static constexpr int vs_nTimerPoll = 1005;
    static constexpr int vs_nTimerOpen = 1000;
    static constexpr int vs_nPollMs = 250;
    static constexpr int vs_nIdlePollMs = 1000;
    static constexpr int vs_nOpenMs = 250;
    // The action of each button when the document holds none.
    static const int vs_nDefaultAction[vs_nButtons];

    // The texts of the information area.
    enum emVal_Info
    {
        emVal_Name,
        emVal_Axes,
        emVal_ButtonCount,
        emVal_X,
        emVal_Y,
        emVal_Z,
        emVal_Pressed,
        emVal_InfoCount
    };

    CSetupPage_Joystick(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc);
    ~CSetupPage_Joystick() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    bool m_F_b_OpenJoystick();
    void m_S_ReloadLanguage();
    void m_S_LoadSetting();
    bool m_F_b_SaveSetting();
    QString m_F_s_GetActionName(int vl_nCode) const;
    void OnTimer(int vl_nId);

    QComboBox *m_F_p_Action(int vl_nButton) const { return vm_pCb[vl_nButton - 1]; } // 1-based
    QLabel *m_F_p_Info(int vl_nIndex) const { return vm_pInfo[vl_nIndex]; }
    bool m_F_b_TimerActive(int vl_nId) const;
    int m_F_n_TimerInterval(int vl_nId) const;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_ShowNoJoystick();

    CSetupPage_Sheet *vm_pSheet = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    bool vm_bCreated = false;
    bool vm_bOpen = false;
    CJoyStick vm_objJoy;
    std::unique_ptr<DIJOYSTATE2> vm_pLast; // the previous poll
    QString vm_sPressed;
    QTimer vm_timerPoll;
    QTimer vm_timerOpen;
    QComboBox *vm_pCb[vs_nButtons] = {};
    QLabel *vm_pLblButton[vs_nButtons] = {};
    QLabel *vm_pInfo[emVal_InfoCount] = {};
    QLabel *vm_pInfoLbl[emVal_InfoCount] = {};
    QGroupBox *vm_pGrp[2] = {};

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
};
