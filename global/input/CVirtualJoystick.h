/*
 * Wraps an SDL virtual joystick: the constructor attaches and opens it, the setters feed it input,
 * and Detach or the destructor removes it. Code that reads joysticks through SDL sees it like a
 * plugged-in device.
 */
#pragma once

#include <SDL.h>

// A joystick that exists only inside the input library, attached for the life of the object.
// The caller keeps the joystick subsystem started while it lives.
class CVirtualJoystick
{
public:
    CVirtualJoystick(const char *pl_szName, int vl_nAxes, int vl_nButtons, int vl_nHats,
                     SDL_JoystickType vl_eType = SDL_JOYSTICK_TYPE_FLIGHT_STICK)
    {
        SDL_VirtualJoystickDesc vl_stDesc{};
        vl_stDesc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        vl_stDesc.type = Uint16(vl_eType);
        vl_stDesc.naxes = Uint16(vl_nAxes);
        vl_stDesc.nbuttons = Uint16(vl_nButtons);
        vl_stDesc.nhats = Uint16(vl_nHats);
        vl_stDesc.name = pl_szName;
        // A negative index means the attach failed; vm_pJoy then stays null, which Ok reports, so
        // check Ok before using the setters.
        const int vl_nIndex = SDL_JoystickAttachVirtualEx(&vl_stDesc);
        if (vl_nIndex >= 0)
            vm_pJoy = SDL_JoystickOpen(vl_nIndex);
    }
    ~CVirtualJoystick() { Detach(); }
    CVirtualJoystick(const CVirtualJoystick &) = delete;
    CVirtualJoystick &operator=(const CVirtualJoystick &) = delete;

    bool Ok() const { return vm_pJoy != nullptr; }
    // SDL passes values set here on to readers at its next joystick update, not at once.
    void SetAxis(int vl_nAxis, Sint16 vl_nValue) { SDL_JoystickSetVirtualAxis(vm_pJoy, vl_nAxis, vl_nValue); }
    void SetButton(int vl_nButton, bool vl_bDown) { SDL_JoystickSetVirtualButton(vm_pJoy, vl_nButton, vl_bDown ? 1 : 0); }
    void SetHat(int vl_nHat, Uint8 vl_nValue) { SDL_JoystickSetVirtualHat(vm_pJoy, vl_nHat, vl_nValue); }

    // Unplugs the device.
    void Detach()
    {
        if (!vm_pJoy)
            return;
        // Detaching needs the device index, which shifts as devices come and go, while the
        // instance id stays fixed; so the index is searched for by id.
        const SDL_JoystickID vl_nId = SDL_JoystickInstanceID(vm_pJoy);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == vl_nId) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        SDL_JoystickClose(vm_pJoy);
        vm_pJoy = nullptr;
    }

private:
    SDL_Joystick *vm_pJoy = nullptr;
};
