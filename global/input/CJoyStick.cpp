/*
 * Reads the first game controller or joystick that SDL can open and translates its state into the
 * DirectInput-shaped record. m_F_n_Init starts the library and opens the device; after that each
 * query updates SDL, checks that the device is still attached and fills a fresh record through
 * either the controller or the raw path. Only poll reacts to a lost device by releasing
 * everything; the other readers just report it. The object holds at most one start of the SDL
 * subsystem and gives it back in m_S_Release, after the device is closed.
 */
#include "global/input/CJoyStick.h"

#include "base/CSFunc.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <utility>

// A game controller is read through its standard mapping (left stick, right stick,
// triggers; buttons A, B, X, Y ...; the pad as hat), so a pad's triggers rest at 0 as
// everywhere else; any other device is read raw.
struct CJoyStick::stDef_Device
{
    SDL_GameController *pController = nullptr;  // owns pJoystick when set
    SDL_Joystick *pJoystick = nullptr;

    // Closing the controller also closes the joystick it owns, so exactly one of the two calls may
    // run.
    ~stDef_Device()
    {
        if (pController)
            SDL_GameControllerClose(pController);
        else if (pJoystick)
            SDL_JoystickClose(pJoystick);
    }
};

namespace
{
constexpr Uint32 kSubsystems = SDL_INIT_GAMECONTROLLER;  // brings the joystick subsystem along
constexpr int kAxisSlots = 8;                             // lX .. lRz, then the two sliders
constexpr int kPovSlots = 4;
constexpr int kButtonSlots = 128;

// -32768..32767 onto the record's -32768..32768.
LONG s_ScaleAxis(Sint16 vl_nValue)
{
    // Stretches 65535 steps over 65536: -32768 stays, 32767 becomes 32768, and 0 gives 32768 after
    // the division and so stays 0. The product reaches 65535 * 65536, which needs the 64-bit type.
    return LONG((int64_t(vl_nValue) + 32768) * 65536 / 65535 - 32768);
}

DWORD s_HatToPov(Uint8 vl_nHat)
{
    // Indexed by the up, right, down, left bits; opposite directions together count as rest.
    static constexpr DWORD kPov[16] = {
        QX_POV_CENTERED, 0,     9000,  4500,  18000, QX_POV_CENTERED, 13500, QX_POV_CENTERED,
        27000,           31500, QX_POV_CENTERED, QX_POV_CENTERED, 22500, QX_POV_CENTERED,
        QX_POV_CENTERED, QX_POV_CENTERED};
    // Up and right are bits 1 and 2, so together they pick index 3, 4500. The mask keeps the index
    // inside the table.
    return kPov[vl_nHat & 0x0F];
}

// The axis slots lie back to back from lX (offsets asserted with the record).
void s_SetAxis(DIJOYSTATE2 &vl_stState, int vl_nSlot, LONG vl_nValue)
{
    // Slot 6 lands at byte 24, the first slider. Nothing checks the slot here; a value of 8 would
    // write into rgdwPOV, so callers limit it to kAxisSlots.
    std::memcpy(reinterpret_cast<char *>(&vl_stState) + offsetof(DIJOYSTATE2, lX) + vl_nSlot * sizeof(LONG),
                &vl_nValue, sizeof(LONG));
}

Uint8 s_ControllerPad(SDL_GameController *pl_pCtrl)
{
    Uint8 vl_nHat = 0;
    if (SDL_GameControllerGetButton(pl_pCtrl, SDL_CONTROLLER_BUTTON_DPAD_UP))
        vl_nHat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(pl_pCtrl, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
        vl_nHat |= SDL_HAT_RIGHT;
    if (SDL_GameControllerGetButton(pl_pCtrl, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
        vl_nHat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(pl_pCtrl, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
        vl_nHat |= SDL_HAT_LEFT;
    return vl_nHat;
}

bool s_HasPad(SDL_GameController *pl_pCtrl)
{
    for (auto vl_eButton : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                            SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT})
        if (SDL_GameControllerHasButton(pl_pCtrl, vl_eButton))
            return true;
    return false;
}

void s_ReadController(SDL_GameController *pl_pCtrl, DIJOYSTATE2 &vl_stState)
{
    // SDL's axis order decides the fields: left stick in lX and lY, right stick in lZ and lRx,
    // triggers in lRy and lRz. The sliders stay 0.
    for (int i = 0; i < std::min<int>(SDL_CONTROLLER_AXIS_MAX, kAxisSlots); ++i)
        s_SetAxis(vl_stState, i, s_ScaleAxis(SDL_GameControllerGetAxis(pl_pCtrl, SDL_GameControllerAxis(i))));
    // The pad's directions are among SDL's mapped buttons, so a press shows up both here and in
    // the first hat.
    for (int i = 0; i < std::min<int>(SDL_CONTROLLER_BUTTON_MAX, kButtonSlots); ++i)
        vl_stState.rgbButtons[i] = SDL_GameControllerGetButton(pl_pCtrl, SDL_GameControllerButton(i)) ? 0x80 : 0;
    if (s_HasPad(pl_pCtrl))
        vl_stState.rgdwPOV[0] = s_HatToPov(s_ControllerPad(pl_pCtrl));
}

void s_ReadJoystick(SDL_Joystick *pl_pJoy, DIJOYSTATE2 &vl_stState)
{
    // The device may have more axes than the record has slots; the surplus is ignored. A negative
    // count, SDL's error answer, makes the loop run zero times. Hats and buttons below follow the
    // same rule.
    const int vl_nAxes = std::min(SDL_JoystickNumAxes(pl_pJoy), kAxisSlots);
    for (int i = 0; i < vl_nAxes; ++i)
        s_SetAxis(vl_stState, i, s_ScaleAxis(SDL_JoystickGetAxis(pl_pJoy, i)));
    const int vl_nHats = std::min(SDL_JoystickNumHats(pl_pJoy), kPovSlots);
    for (int i = 0; i < vl_nHats; ++i)
        vl_stState.rgdwPOV[i] = s_HatToPov(SDL_JoystickGetHat(pl_pJoy, i));
    const int vl_nButtons = std::min(SDL_JoystickNumButtons(pl_pJoy), kButtonSlots);
    for (int i = 0; i < vl_nButtons; ++i)
        vl_stState.rgbButtons[i] = SDL_JoystickGetButton(pl_pJoy, i) ? 0x80 : 0;
}

DIDEVCAPS s_ReadCaps(SDL_GameController *pl_pCtrl, SDL_Joystick *pl_pJoy)
{
    DIDEVCAPS vl_stCaps{};
    vl_stCaps.dwSize = sizeof(DIDEVCAPS);
    if (pl_pCtrl) {
        for (int i = 0; i < SDL_CONTROLLER_AXIS_MAX; ++i)
            vl_stCaps.dwAxes += SDL_GameControllerHasAxis(pl_pCtrl, SDL_GameControllerAxis(i)) ? 1 : 0;
        // Buttons keep their mapped positions, so the count runs to the last one present.
        for (int i = 0; i < SDL_CONTROLLER_BUTTON_MAX; ++i)
            if (SDL_GameControllerHasButton(pl_pCtrl, SDL_GameControllerButton(i)))
                vl_stCaps.dwButtons = DWORD(i + 1);
        vl_stCaps.dwPOVs = s_HasPad(pl_pCtrl) ? 1 : 0;
    } else {
        // SDL reports an error as a negative count, which would turn into a huge number once
        // unsigned. These are the device's own counts, not cut to the slots of the record.
        vl_stCaps.dwAxes = DWORD(std::max(SDL_JoystickNumAxes(pl_pJoy), 0));
        vl_stCaps.dwButtons = DWORD(std::max(SDL_JoystickNumButtons(pl_pJoy), 0));
        vl_stCaps.dwPOVs = DWORD(std::max(SDL_JoystickNumHats(pl_pJoy), 0));
    }
    return vl_stCaps;
}
} // namespace

CJoyStick::CJoyStick() = default;

// Defined here because destroying vm_pDevice needs the complete stDef_Device, which the header
// only declares.
CJoyStick::~CJoyStick()
{
    m_S_Release();
}

// Taking the flag along with the device leaves the source with no start to give back, so its
// destructor does not stop the subsystem under the new owner.
CJoyStick::CJoyStick(CJoyStick &&vl_other) noexcept
    : vm_pDevice(std::move(vl_other.vm_pDevice)),
      vm_bInterface(std::exchange(vl_other.vm_bInterface, false)),
      vm_hWnd(vl_other.vm_hWnd),
      vm_stCaps(vl_other.vm_stCaps)
{
}

CJoyStick &CJoyStick::operator=(CJoyStick &&vl_other) noexcept
{
    if (this != &vl_other) {
        // Closes this object's own device and returns its own start first; otherwise the flag
        // would be overwritten and that start never returned. The self-check above keeps this from
        // closing the device being moved.
        m_S_Release();
        vm_pDevice = std::move(vl_other.vm_pDevice);
        vm_bInterface = std::exchange(vl_other.vm_bInterface, false);
        vm_hWnd = vl_other.vm_hWnd;
        vm_stCaps = vl_other.vm_stCaps;
    }
    return *this;
}

HRESULT CJoyStick::m_F_n_Init(HWND vl_hWnd)
{
    vm_hWnd = vl_hWnd;
    // SDL counts subsystem starts, so each object takes one of its own and a repeated m_F_n_Init
    // does not take a second.
    if (!vm_bInterface) {
        // Input reaches a service without a window as well; the program keeps its own
        // handling of SIGINT and SIGTERM.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(kSubsystems) != 0) {
            CSFunc::s_S_Debug("CJoyStick: input library does not start: %s", SDL_GetError());
            return DIERR_NOTINITIALIZED;
        }
        // The state is read on demand; nobody drains an event queue.
        SDL_JoystickEventState(SDL_IGNORE);
        SDL_GameControllerEventState(SDL_IGNORE);
        vm_bInterface = true;
    }
    // The old device is closed before the search, so the same one can be picked and opened afresh.
    vm_pDevice.reset();
    SDL_JoystickUpdate();  // notices devices attached since the library started

    const int vl_nCount = SDL_NumJoysticks();
    for (int i = 0; i < vl_nCount && !vm_pDevice; ++i) {
        auto vl_pDevice = std::make_unique<stDef_Device>();
        if (SDL_IsGameController(i)) {
            vl_pDevice->pController = SDL_GameControllerOpen(i);
            if (vl_pDevice->pController)
                vl_pDevice->pJoystick = SDL_GameControllerGetJoystick(vl_pDevice->pController);
        }
        // Reached for devices without a controller mapping and for those whose controller open
        // failed; both are then read raw.
        if (!vl_pDevice->pJoystick) {
            vl_pDevice->pController = nullptr;
            vl_pDevice->pJoystick = SDL_JoystickOpen(i);
        }
        if (vl_pDevice->pJoystick)
            vm_pDevice = std::move(vl_pDevice);
    }
    if (!vm_pDevice) {
        // With nothing opened the library start is returned too, so the next m_F_n_Init starts the
        // subsystem again.
        m_S_Release();
        return E_FAIL;
    }
    vm_stCaps = s_ReadCaps(vm_pDevice->pController, vm_pDevice->pJoystick);
    return S_OK;
}

HRESULT CJoyStick::poll(DIJOYSTATE2 *pl_stState)
{
    // Tested before the pointer, so a null record without a device still gives S_OK.
    if (!vm_pDevice)
        return S_OK;
    if (!pl_stState)
        return E_FAIL;
    const HRESULT vl_hr = m_F_n_ReadState(*pl_stState);
    // The loss is reported once: after the release later polls find no device and return S_OK with
    // the record untouched.
    if (vl_hr == DIERR_INPUTLOST) {
        CSFunc::s_S_Debug("CJoyStick: joystick input lost");
        m_S_Release();
    }
    return vl_hr;
}

QString CJoyStick::m_F_s_GetDeviceName() const
{
    if (!vm_pDevice)
        return QString();
    return QString::fromUtf8(SDL_JoystickName(vm_pDevice->pJoystick));
}

DWORD CJoyStick::m_F_s_GetDeviceCap(int vl_nWhich)
{
    if (!vm_pDevice)
        return 0;
    vm_stCaps = s_ReadCaps(vm_pDevice->pController, vm_pDevice->pJoystick);
    switch (vl_nWhich) {
    case 0:
        return vm_stCaps.dwAxes;
    case 1:
        return vm_stCaps.dwButtons;
    default:
        return 0;
    }
}

void CJoyStick::m_S_GetAxisValue(int &vl_nX, int &vl_nY)
{
    if (!vm_pDevice)
        return;
    vl_nX = 0;
    vl_nY = 0;
    DIJOYSTATE2 vl_stState{};
    // A lost device gives 0 and 0 but stays open here; the release is left to the next poll.
    if (m_F_n_ReadState(vl_stState) == S_OK) {
        vl_nX = vl_stState.lX;
        vl_nY = vl_stState.lY;
    }
}

int CJoyStick::m_F_b_JoystickDetect()
{
    if (!vm_pDevice)
        return 1;
    DIJOYSTATE2 vl_stState{};
    return m_F_n_ReadState(vl_stState) == S_OK ? 1 : 0;
}

// Needs an open device; callers check vm_pDevice first. On DIERR_INPUTLOST the record is left as
// it was.
HRESULT CJoyStick::m_F_n_ReadState(DIJOYSTATE2 &vl_stState)
{
    // Event delivery is switched off, so without this call the values and the attached state would
    // stay old.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(vm_pDevice->pJoystick))
        return DIERR_INPUTLOST;
    vl_stState = DIJOYSTATE2{};
    // The zeroed record would mean "up" on every hat, since 0 is the angle for up.
    for (int i = 0; i < kPovSlots; ++i)
        vl_stState.rgdwPOV[i] = QX_POV_CENTERED;  // hats the device lacks read as at rest
    if (vm_pDevice->pController)
        s_ReadController(vm_pDevice->pController, vl_stState);
    else
        s_ReadJoystick(vm_pDevice->pJoystick, vl_stState);
    return S_OK;
}

// The device must be closed while the subsystem still runs, hence the order. A second call does
// nothing, so the destructor may follow an earlier release.
void CJoyStick::m_S_Release()
{
    vm_pDevice.reset();
    if (vm_bInterface) {
        SDL_QuitSubSystem(kSubsystems);
        vm_bInterface = false;
    }
}
