/*
 * Tests the joystick wrapper against SDL virtual devices, with no hardware needed. A case plugs in
 * a CVirtualJoystick, opens it with m_F_n_Init, sets axes, buttons or hats and checks the
 * DIJOYSTATE2 record that poll fills in. Guard bytes and a fill pattern show what poll leaves
 * alone. The fixture holds SDL's joystick subsystem for the whole test, while the game controller
 * subsystem shows whether CJoyStick objects still hold the library. The signal test manages SDL
 * itself, because there the order of starts matters.
 */
#include "global/input/CJoyStick.h"
#include "global/input/CVirtualJoystick.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstring>
#include <utility>

namespace
{
constexpr BYTE kPattern = 0xA5;

// A record with guard bytes behind it, all patterned.
struct stGuarded
{
    // The guard directly follows the record, so a write past the last field lands in it and
    // changes the pattern.
    DIJOYSTATE2 st;
    BYTE guard[64];
    stGuarded() { std::memset(this, kPattern, sizeof(*this)); }
    bool GuardIntact() const
    {
        for (BYTE b : guard)
            if (b != kPattern)
                return false;
        return true;
    }
    // Compares the record and the guard byte by byte, so even a field set to 0 counts as a write.
    bool Untouched() const
    {
        const BYTE *p = reinterpret_cast<const BYTE *>(this);
        for (size_t i = 0; i < sizeof(*this); ++i)
            if (p[i] != kPattern)
                return false;
        return true;
    }
};

// Asks for the game controller subsystem and not the joystick one, because the fixture starts the
// latter itself and it would always look held.
bool LibraryHeldByJoysticks()
{
    return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0;
}

// Only virtual devices are seen: no real controller of the machine, no display.
class JoyStickTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI, "0", SDL_HINT_OVERRIDE);
        // Real devices are checked against this list; virtual ones are not.
        SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0xFFFF/0xFFFF",
                                SDL_HINT_OVERRIDE);
    }
    void SetUp() override
    {
        // The test's own start keeps virtual devices alive while CJoyStick objects come and go.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The tests open the device at hand without choosing one, so a stray real controller would
        // make the results meaningless.
        ASSERT_EQ(SDL_NumJoysticks(), 0);
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }
};

TEST_F(JoyStickTest, WithoutDeviceNothingIsOpenAndNothingWritten)
{
    CJoyStick joy;
    EXPECT_EQ(joy.m_F_n_Init(0), E_FAIL);
    EXPECT_FALSE(LibraryHeldByJoysticks());

    stGuarded state;
    // Polling with nothing open is no error: it returns S_OK and leaves the record as it was.
    // Callers cannot take S_OK as proof that data was delivered.
    EXPECT_EQ(joy.poll(&state.st), S_OK);
    EXPECT_TRUE(state.Untouched());
    EXPECT_EQ(joy.poll(nullptr), S_OK);
    EXPECT_TRUE(joy.m_F_s_GetDeviceName().isEmpty());
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(0), 0u);
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(1), 0u);
    // The value 7 marks both variables, so that an unwanted write of 0 would show.
    int x = 7, y = 7;
    joy.m_S_GetAxisValue(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(joy.m_F_b_JoystickDetect(), 1);
}

TEST_F(JoyStickTest, ReadsNameCapabilitiesAndState)
{
    // The three numbers are axes, buttons and hats. Capability 0 reports the axes, 1 the buttons,
    // and other indexes give 0.
    CVirtualJoystick dev("QX Test Stick", 4, 12, 1);
    ASSERT_TRUE(dev.Ok()) << SDL_GetError();
    CJoyStick joy;
    ASSERT_EQ(joy.m_F_n_Init(0x1234), S_OK);
    EXPECT_EQ(joy.m_F_s_GetDeviceName(), QString("QX Test Stick"));
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(0), 4u);
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(1), 12u);
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(2), 0u);
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(-1), 0u);

    dev.SetAxis(0, 16384);
    dev.SetAxis(1, -32768);
    dev.SetAxis(3, 32767);
    dev.SetButton(3, true);
    dev.SetHat(0, SDL_HAT_RIGHT);
    stGuarded state;
    ASSERT_EQ(joy.poll(&state.st), S_OK);
    EXPECT_NEAR(state.st.lX, 16384, 1);
    EXPECT_EQ(state.st.lY, -32768);
    EXPECT_EQ(state.st.lZ, 0);
    // Raw 32767 is reported as 32768, so that full deflection is equally large in both directions;
    // the negative end is already -32768.
    EXPECT_EQ(state.st.lRx, 32768);
    EXPECT_EQ(state.st.lRy, 0);  // axes the device lacks
    EXPECT_EQ(state.st.rglSlider[1], 0);
    // A pressed button is stored as 0x80, the DirectInput convention, and not as 1.
    EXPECT_EQ(state.st.rgbButtons[3], 0x80);
    EXPECT_EQ(state.st.rgbButtons[2], 0);
    EXPECT_EQ(state.st.rgbButtons[12], 0);
    // Hat angles are hundredths of a degree, clockwise from up: right is 90 degrees, thus 9000.
    EXPECT_EQ(state.st.rgdwPOV[0], 9000u);
    EXPECT_EQ(state.st.rgdwPOV[1], QX_POV_CENTERED);
    EXPECT_EQ(state.st.lVX, 0);
    EXPECT_EQ(state.st.rglFSlider[1], 0);
    EXPECT_TRUE(state.GuardIntact());

    // The same record is polled again, so poll must clear a released button and not just set
    // pressed ones.
    dev.SetButton(3, false);
    ASSERT_EQ(joy.poll(&state.st), S_OK);
    EXPECT_EQ(state.st.rgbButtons[3], 0);

    int x = 7, y = 7;
    joy.m_S_GetAxisValue(x, y);
    EXPECT_NEAR(x, 16384, 1);
    EXPECT_EQ(y, -32768);
    EXPECT_EQ(joy.m_F_b_JoystickDetect(), 1);
}

TEST_F(JoyStickTest, AxesSpanTheFullRange)
{
    CVirtualJoystick dev("QX Test Stick", 1, 0, 0);
    ASSERT_TRUE(dev.Ok());
    CJoyStick joy;
    ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
    // Zero and small values such as 1 and -1 must come through unchanged, which rules out a dead
    // zone or an offset around the centre.
    const struct { Sint16 raw; LONG read; } cases[] = {
        {-32768, -32768}, {-16384, -16384}, {-1, -1}, {0, 0}, {1, 1}, {16384, 16384}, {32767, 32768}};
    for (const auto &c : cases) {
        dev.SetAxis(0, c.raw);
        DIJOYSTATE2 st{};
        ASSERT_EQ(joy.poll(&st), S_OK);
        EXPECT_EQ(st.lX, c.read) << "raw " << c.raw;
    }
}

TEST_F(JoyStickTest, HatsReadAsPointOfViewAngles)
{
    CVirtualJoystick dev("QX Test Stick", 2, 2, 2);
    ASSERT_TRUE(dev.Ok());
    CJoyStick joy;
    ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
    // Up is angle 0, so centred needs its own value, QX_POV_CENTERED. Opposite directions pressed
    // together have no angle and read as centred too.
    const struct { Uint8 hat; DWORD pov; } cases[] = {
        {SDL_HAT_CENTERED, QX_POV_CENTERED}, {SDL_HAT_UP, 0},         {SDL_HAT_RIGHTUP, 4500},
        {SDL_HAT_RIGHT, 9000},               {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},
        {SDL_HAT_LEFTDOWN, 22500},           {SDL_HAT_LEFT, 27000},    {SDL_HAT_LEFTUP, 31500},
        {SDL_HAT_UP | SDL_HAT_DOWN, QX_POV_CENTERED}};
    for (const auto &c : cases) {
        // The second hat is moved while the first stays at rest and the third does not exist, so a
        // mix-up of indexes would show in the neighbours.
        dev.SetHat(1, c.hat);
        DIJOYSTATE2 st{};
        ASSERT_EQ(joy.poll(&st), S_OK);
        EXPECT_EQ(st.rgdwPOV[1], c.pov) << "hat " << int(c.hat);
        EXPECT_EQ(st.rgdwPOV[0], QX_POV_CENTERED);
        EXPECT_EQ(st.rgdwPOV[2], QX_POV_CENTERED);
    }
}

TEST_F(JoyStickTest, UnpluggedDeviceIsClosedAndCanBeOpenedAgain)
{
    // Held by pointer so the device can be unplugged in the middle of the test by destroying it.
    auto dev = std::make_unique<CVirtualJoystick>("QX Test Stick", 4, 12, 1);
    ASSERT_TRUE(dev->Ok());
    CJoyStick joy;
    ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
    DIJOYSTATE2 st{};
    ASSERT_EQ(joy.poll(&st), S_OK);

    dev.reset();
    int x = 7, y = 7;
    joy.m_S_GetAxisValue(x, y);  // still open until a poll meets the loss
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(joy.m_F_b_JoystickDetect(), 0);

    stGuarded state;
    // The loss is reported once. This poll also closes the device and gives up the library, so the
    // name is empty afterwards and the next poll returns S_OK as for an object never opened.
    EXPECT_EQ(joy.poll(&state.st), DIERR_INPUTLOST);
    EXPECT_TRUE(state.Untouched());
    EXPECT_TRUE(joy.m_F_s_GetDeviceName().isEmpty());
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(1), 0u);
    EXPECT_FALSE(LibraryHeldByJoysticks());
    EXPECT_EQ(joy.poll(&state.st), S_OK);  // nothing open any more
    EXPECT_TRUE(state.Untouched());
    EXPECT_EQ(joy.m_F_n_Init(0), E_FAIL);

    // The same CJoyStick is opened again on a different device; name and buttons must come from
    // the new one, with nothing left over.
    dev = std::make_unique<CVirtualJoystick>("QX Second Stick", 2, 4, 0);
    ASSERT_TRUE(dev->Ok());
    ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
    EXPECT_EQ(joy.m_F_s_GetDeviceName(), QString("QX Second Stick"));
    dev->SetButton(1, true);
    ASSERT_EQ(joy.poll(&st), S_OK);
    EXPECT_EQ(st.rgbButtons[1], 0x80);
}

TEST_F(JoyStickTest, TwoObjectsInEitherDestructionOrder)
{
    CVirtualJoystick dev("QX Test Stick", 4, 12, 1);
    ASSERT_TRUE(dev.Ok());
    dev.SetButton(5, true);
    // Both objects share one library start count, so destroying either must not shut SDL down for
    // the survivor. Running both orders catches a dependence on which object started it.
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first destroyed first" : "second destroyed first");
        auto a = std::make_unique<CJoyStick>();
        auto b = std::make_unique<CJoyStick>();
        ASSERT_EQ(a->m_F_n_Init(0), S_OK);
        ASSERT_EQ(b->m_F_n_Init(0), S_OK);
        (firstGoesFirst ? a : b).reset();
        CJoyStick &left = *(firstGoesFirst ? b : a);
        DIJOYSTATE2 st{};
        ASSERT_EQ(left.poll(&st), S_OK);
        EXPECT_EQ(st.rgbButtons[5], 0x80);
        EXPECT_EQ(left.m_F_s_GetDeviceName(), QString("QX Test Stick"));
        EXPECT_TRUE(LibraryHeldByJoysticks());
        // One of the two pointers is already empty, so these resets destroy just the survivor, and
        // the library must be let go with it.
        a.reset();
        b.reset();
        EXPECT_FALSE(LibraryHeldByJoysticks());
    }
    // Opening must work again after the library was fully released, not only on its first start.
    CJoyStick again;
    EXPECT_EQ(again.m_F_n_Init(0), S_OK);
}

TEST_F(JoyStickTest, NullStateAndRepeatedInitAreHarmless)
{
    CVirtualJoystick dev("QX Test Stick", 4, 12, 1);
    ASSERT_TRUE(dev.Ok());
    {
        CJoyStick joy;
        ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
        // The second init must not add a start that the single destructor leaves unpaired; the
        // check after this block would then find the library still held.
        ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
        // With a device open, a null record is an error; with none open, the same call returns
        // S_OK.
        EXPECT_EQ(joy.poll(nullptr), E_FAIL);
        DIJOYSTATE2 st{};
        EXPECT_EQ(joy.poll(&st), S_OK);
        EXPECT_EQ(joy.m_F_s_GetDeviceCap(1), 12u);
    }
    EXPECT_FALSE(LibraryHeldByJoysticks());  // one start, however often it was opened
}

TEST_F(JoyStickTest, ExtrasBeyondTheRecordAreIgnored)
{
    // More than the record can hold: it has places for 8 axes, 128 buttons and 4 hats. The
    // capabilities still report the device's real counts, so callers must not use them as array
    // limits.
    CVirtualJoystick dev("QX Big Stick", 11, 140, 6);
    ASSERT_TRUE(dev.Ok()) << SDL_GetError();
    CJoyStick joy;
    ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(0), 11u);
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(1), 140u);
    for (int i = 0; i < 11; ++i)
        dev.SetAxis(i, 32767);
    for (int i = 0; i < 140; ++i)
        dev.SetButton(i, true);
    for (int i = 0; i < 6; ++i)
        dev.SetHat(i, SDL_HAT_DOWN);

    stGuarded state;
    ASSERT_EQ(joy.poll(&state.st), S_OK);
    EXPECT_TRUE(state.GuardIntact());
    EXPECT_EQ(state.st.rglSlider[0], 32768);
    EXPECT_EQ(state.st.rglSlider[1], 32768);
    EXPECT_EQ(state.st.lVX, 0);  // the ninth axis has no place
    // Button 127 is the last with a place; the 12 buttons after it must be dropped and not written
    // into the fields that follow.
    EXPECT_EQ(state.st.rgbButtons[127], 0x80);
    EXPECT_EQ(state.st.rgdwPOV[3], 18000u);

    DIJOYSTATE2 moved{};
    // Moving must transfer the open device. If both objects kept it, it would be closed twice on
    // destruction.
    CJoyStick other(std::move(joy));
    EXPECT_EQ(joy.poll(&moved), S_OK);  // the moved-from object holds nothing
    EXPECT_EQ(moved.lX, 0);
    EXPECT_EQ(other.poll(&moved), S_OK);
    EXPECT_EQ(moved.lX, 32768);
}

TEST_F(JoyStickTest, GameControllerReadsItsStandardLayout)
{
    // The type argument makes SDL treat the device as a game controller, so it is read through
    // SDL's standard layout and not as plain numbered axes.
    CVirtualJoystick dev("QX Test Pad", 6, 15, 0, SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    ASSERT_TRUE(dev.Ok());
    CJoyStick joy;
    ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
    EXPECT_EQ(joy.m_F_s_GetDeviceName(), QString("QX Test Pad"));
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(0), 6u);
    EXPECT_EQ(joy.m_F_s_GetDeviceCap(1), 15u);

    DIJOYSTATE2 st{};
    ASSERT_EQ(joy.poll(&st), S_OK);
    EXPECT_EQ(st.lRy, 0);  // triggers at rest read 0, not full deflection
    EXPECT_EQ(st.lRz, 0);
    EXPECT_EQ(st.rgdwPOV[0], QX_POV_CENTERED);

    dev.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    dev.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    // The direction pad of a controller is a set of buttons, and this device has no hat. It must
    // appear twice: as the pressed button and as an angle in the first hat place.
    dev.SetButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    ASSERT_EQ(joy.poll(&st), S_OK);
    EXPECT_EQ(st.lX, -32768);
    EXPECT_EQ(st.rgbButtons[0], 0x80);
    EXPECT_EQ(st.rgbButtons[SDL_CONTROLLER_BUTTON_DPAD_RIGHT], 0x80);
    EXPECT_EQ(st.rgdwPOV[0], 9000u);
}

// A program ended with SIGTERM must still end while a joystick is open.
TEST(JoyStickSignals, TerminationSignalsKeepTheirDefault)
{
    // SDL replaces these handlers only where the default is in force, so the default is set first
    // to give it the chance the test must rule out.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    // This init comes before the test's own SDL start, so whatever CJoyStick arranges about
    // signals is in place by then. The other way round, SDL could install its handlers first. For
    // the same reason the test does not use the fixture.
    CJoyStick probe;
    probe.m_F_n_Init(0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    {
        CVirtualJoystick dev("QX Test Stick", 2, 2, 0);
        CJoyStick joy;
        ASSERT_EQ(joy.m_F_n_Init(0), S_OK);
        for (int sig : {SIGTERM, SIGINT}) {
            struct sigaction now {};
            // A null new action makes this a pure query, which leaves the handler as it is.
            sigaction(sig, nullptr, &now);
            EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << sig;
        }
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
} // namespace
