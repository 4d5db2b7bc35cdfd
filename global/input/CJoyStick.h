#pragma once

#include "global/input/stDef_DirectInput.h"
#include "platform/WinTypes.h"

#include <QString>

#include <memory>

// The first game controller attached to the machine: opened by m_F_n_Init, polled into the
// extended joystick record, asked for its product name and its numbers of axes and buttons.
// Axes read -32768 to 32768, hats as point-of-view angles, buttons 0x80 while pressed.
// Headless (no display, no focus needed). Every call on the owner's thread; any number of
// objects may live in a process. Move-only, so one device is never closed twice.
class CJoyStick
{
public:
    CJoyStick();
    virtual ~CJoyStick();
    CJoyStick(const CJoyStick &) = delete;
    CJoyStick &operator=(const CJoyStick &) = delete;
    CJoyStick(CJoyStick &&vl_other) noexcept;
    CJoyStick &operator=(CJoyStick &&vl_other) noexcept;

    // Opens the first controller that can be opened (a device already open is closed first)
    // and reads its capabilities. S_OK; E_FAIL when none is attached;
    // DIERR_NOTINITIALIZED when the input library cannot start. The window is only kept.
    HRESULT m_F_n_Init(HWND vl_hWnd);
    // Reads the whole state into the record. Without a device S_OK and the record untouched;
    // a null record E_FAIL; a device that went away DIERR_INPUTLOST, after which everything
    // is closed and the next m_F_n_Init starts again.
    HRESULT poll(DIJOYSTATE2 *pl_stState);
    // The product name; empty without a device.
    QString m_F_s_GetDeviceName() const;
    // Capabilities read afresh: 0 the number of axes, 1 of buttons, any other value 0.
    // 0 without a device.
    DWORD m_F_s_GetDeviceCap(int vl_nWhich);
    // X and Y of the current state, 0 and 0 when it cannot be read; unchanged without a device.
    void m_S_GetAxisValue(int &vl_nX, int &vl_nY);
    // 1 without a device or when the device can be read; 0 when it is gone.
    int m_F_b_JoystickDetect();

private:
    struct stDef_Device;

    HRESULT m_F_n_ReadState(DIJOYSTATE2 &vl_stState);
    void m_S_Release();

    std::unique_ptr<stDef_Device> vm_pDevice;  // null when none is open
    bool vm_bInterface = false;                // this object holds a start of the input library
    HWND vm_hWnd = 0;
    DIDEVCAPS vm_stCaps{};
};
