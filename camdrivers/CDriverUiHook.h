#pragma once

#include <QString>

class CDevice;

// The user-interface side of the drivers. The driver library stays headless; a widgets
// library registers one hook per process (CDevice::s_S_SetUiHook) that runs the setting
// sheets, the motion-window editor and the message boxes. Window pointers handed through
// here are opaque to the drivers: only the hook knows what they are.
class CDriverUiHook
{
public:
    // Message-box types and results (the Windows values the drivers pass).
    static constexpr unsigned vs_nMbOk = 0x00;
    static constexpr unsigned vs_nMbYesNo = 0x04;
    static constexpr unsigned vs_nMbIconQuestion = 0x20;
    static constexpr unsigned vs_nMbIconWarning = 0x30;
    static constexpr unsigned vs_nMbIconInfo = 0x40;
    static constexpr int vs_nIdOk = 1;
    static constexpr int vs_nIdCancel = 2;
    static constexpr int vs_nIdYes = 6;
    static constexpr int vs_nIdNo = 7;

    virtual ~CDriverUiHook() = default;

    // Runs the driver's advanced setting sheet modally (close false) or ends the open one
    // with the cancel result (close true).
    virtual bool m_F_b_AdvSettingPage(CDevice *pl_pDev, void *pl_pParent, bool vl_bClose) = 0;
    // The driver's motion-window editor, owned by the caller; null when it has none.
    virtual void *m_F_p_GetMotionSettingBase(CDevice *pl_pDev, void *pl_pParent) = 0;
    // A message box owned by the parent window; the result is the button pressed
    // (the IDOK/IDYES family of values).
    virtual int m_F_n_MessageBox(void *pl_pParent, const QString &vl_sText, const QString &vl_sCaption,
                                 unsigned vl_nType) = 0;
};
