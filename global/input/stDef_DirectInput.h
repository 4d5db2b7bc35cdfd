/*
 * Declares the joystick state, capability and result types with a fixed byte layout. One-byte
 * packing and the assertions at the end hold each field at its offset, so a changed field or type
 * size stops the build. CJoyStick.cpp relies on this when it writes axes by offset.
 */
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>

// The joystick records and result codes in their Windows shapes, so callers keep reading
// the same fields whatever input library sits underneath.

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
// The top bit is set, so this and the DIERR codes are negative as a 32-bit HRESULT, while S_OK is
// 0.
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT DIERR_INPUTLOST = HRESULT(0x8007001Eu);
inline constexpr HRESULT DIERR_NOTINITIALIZED = HRESULT(0x80070015u);
inline constexpr HRESULT DIERR_OTHERAPPHASPRIO = HRESULT(0x80070005u);

// A point-of-view hat at rest; pressed directions are hundredths of a degree clockwise from up.
inline constexpr DWORD QX_POV_CENTERED = 0xFFFFFFFFu;

#pragma pack(push, 1)
struct DIJOYSTATE
{
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];  // 0x80 while pressed
};

// The first 80 bytes match DIJOYSTATE field for field; the longer button array and the fields
// after it make the difference.
struct DIJOYSTATE2
{
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];  // 0x80 while pressed
    // CJoyStick fills nothing from here to the end of the record, so these fields read 0 after a
    // successful poll.
    LONG lVX;
    LONG lVY;
    LONG lVZ;
    LONG lVRx;
    LONG lVRy;
    LONG lVRz;
    LONG rglVSlider[2];
    LONG lAX;
    LONG lAY;
    LONG lAZ;
    LONG lARx;
    LONG lARy;
    LONG lARz;
    LONG rglASlider[2];
    LONG lFX;
    LONG lFY;
    LONG lFZ;
    LONG lFRx;
    LONG lFRy;
    LONG lFRz;
    LONG rglFSlider[2];
};

struct DIDEVCAPS
{
    // Eleven 4-byte fields make the 44 bytes; s_ReadCaps sets this from sizeof.
    DWORD dwSize;  // 44
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};
#pragma pack(pop)

static_assert(sizeof(DIJOYSTATE) == 80);
static_assert(offsetof(DIJOYSTATE, lRz) == 20);
static_assert(offsetof(DIJOYSTATE, rglSlider) == 24);
static_assert(offsetof(DIJOYSTATE, rgdwPOV) == 32);
static_assert(offsetof(DIJOYSTATE, rgbButtons) == 48);

// The sum is 48 bytes of axes, sliders and hats, 128 of buttons, then three blocks of 32: 48 + 128
// + 96 = 272.
static_assert(sizeof(DIJOYSTATE2) == 272);
static_assert(offsetof(DIJOYSTATE2, rglSlider) == 24);
static_assert(offsetof(DIJOYSTATE2, rgdwPOV) == 32);
static_assert(offsetof(DIJOYSTATE2, rgbButtons) == 48);
static_assert(offsetof(DIJOYSTATE2, lVX) == 176);
static_assert(offsetof(DIJOYSTATE2, lAX) == 208);
static_assert(offsetof(DIJOYSTATE2, lFX) == 240);
static_assert(offsetof(DIJOYSTATE2, rglFSlider) == 264);

static_assert(sizeof(DIDEVCAPS) == 44);
static_assert(offsetof(DIDEVCAPS, dwAxes) == 12);
static_assert(offsetof(DIDEVCAPS, dwButtons) == 16);
static_assert(offsetof(DIDEVCAPS, dwPOVs) == 20);
static_assert(offsetof(DIDEVCAPS, dwFFDriverVersion) == 40);
