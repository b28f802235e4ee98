/*
 * Checks how SDL events are routed: to the UI queue, to game input, to a binding scan, or to
 * window and quit handling. Some tests push events to SDL's own queue and let handle_events drain
 * it in one pass; others hand a single event to handle_event. The recorder stands in for the UI
 * and the runtime, so its queue and counters show where an event went. The second fixture covers
 * scanning, where the next suitable key, button or axis becomes a binding. Pass boundaries matter
 * there, because the rest of a pass that ends a scan is dropped.
 */
#include "input_fixture.h"

#include <cstring>

namespace {

using namespace quarninput;
using input_test::InputTest;
using input_test::recorder;
using input_test::VirtualController;

// Adds small event builders to the common fixture. push goes through SDL's queue and takes effect
// at the next handle_events, whereas handle_event acts at once.
class EventPump : public InputTest {
protected:
    // SDL copies the event into its queue, so passing the address of the by-value parameter is
    // fine.
    static void push(SDL_Event e) { SDL_PushEvent(&e); }
    static SDL_Event of_type(std::uint32_t type) {
        SDL_Event e{};
        e.type = type;
        return e;
    }
    static SDL_Event window_close() {
        SDL_Event e = of_type(SDL_WINDOWEVENT);
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        return e;
    }
    std::vector<std::uint32_t> queued_types() const {
        std::vector<std::uint32_t> types;
        for (const SDL_Event& e : recorder().queued) types.push_back(e.type);
        return types;
    }
};

// SDL follows the closing of the last window with SDL_QUIT. In a started game the close must bring
// up one prompt and swallow that quit; before the start, or for a quit that comes alone, the
// program quits without a prompt.
TEST_F(EventPump, CloseButtonVersusQuit) {
    struct Case {
        bool started, close_first;
        int prompts, quits;
    } cases[] = {{true, true, 1, 0}, {false, true, 0, 1}, {true, false, 0, 1}, {false, false, 0, 1}};
    for (const Case& c : cases) {
        // A quit stops the pump for good, so each case has to restart it. The counters need the
        // same treatment, since SetUp runs once per test and not once per row.
        reset_event_pump();
        recorder().quit_prompts = recorder().quits = recorder().mouse_switches = 0;
        recorder().game_started = c.started;
        if (c.close_first) push(window_close());
        push(of_type(SDL_QUIT));
        push(key_event(SDL_SCANCODE_G));
        handle_events();
        EXPECT_EQ(recorder().quit_prompts, c.prompts);
        EXPECT_EQ(recorder().mouse_switches, c.prompts);
        EXPECT_EQ(recorder().quits, c.quits);
        // Once stopped, the pump takes no further event.
        if (c.quits) {
            recorder().queued.clear();
            push(key_event(SDL_SCANCODE_H));
            handle_events();
            EXPECT_TRUE(recorder().queued.empty());
        }
        // Events a stopped pump left in SDL's queue would otherwise be handled by the next case.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// F11 and Alt+Enter each toggle fullscreen, hence 2. F11 still goes on to the UI, Alt+Enter does
// not, and a plain Return is an ordinary key; the queue therefore holds F11 and the Return without
// modifiers.
TEST_F(EventPump, FullscreenKeys) {
    start_single_player();
    handle_event(key_event(SDL_SCANCODE_F11));
    handle_event(key_event(SDL_SCANCODE_RETURN, KMOD_RALT));
    handle_event(key_event(SDL_SCANCODE_RETURN));
    EXPECT_EQ(recorder().fullscreen_toggles, 2);
    ASSERT_EQ(recorder().queued.size(), 2u);
    EXPECT_EQ(recorder().queued[0].key.keysym.scancode, SDL_SCANCODE_F11);
    EXPECT_EQ(recorder().queued[1].key.keysym.mod, 0);
    EXPECT_TRUE(is_alt_enter(SDL_SCANCODE_RETURN, KMOD_LALT));
    EXPECT_FALSE(is_alt_enter(SDL_SCANCODE_RETURN, KMOD_CTRL));
}

// The same repeated key is dropped during play and forwarded once a menu captures input, so held
// keys can repeat in menus.
TEST_F(EventPump, RepeatsOnlyWhileAMenuCaptures) {
    start_single_player();
    handle_event(key_event(SDL_SCANCODE_G, 0, true));
    EXPECT_TRUE(recorder().queued.empty());
    recorder().ui_captures = true;
    handle_event(key_event(SDL_SCANCODE_G, 0, true));
    EXPECT_EQ(recorder().queued.size(), 1u);
}

TEST_F(EventPump, MouseMotionAndMode) {
    start_single_player();
    SDL_Event motion = of_type(SDL_MOUSEMOTION);
    motion.motion.xrel = 5;
    motion.motion.yrel = -2;
    handle_event(motion);
    recorder().ui_captures = true;
    // This second motion reaches the UI but must not move the game: the deltas below are 5 and -2,
    // not 10 and -4, although two events were queued.
    handle_event(motion);
    recorder().ui_captures = false;
    poll_inputs();
    float x, y;
    get_mouse_deltas(&x, &y);
    EXPECT_FLOAT_EQ(x, 5.0f);
    EXPECT_FLOAT_EQ(y, -2.0f);
    EXPECT_EQ(recorder().queued.size(), 2u);

    // Relative mode: only with a started game, a sensitivity above 0 and no menu.
    push(of_type(SDL_USEREVENT + 3));
    handle_events();
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    recorder().game_started = true;
    push(of_type(SDL_USEREVENT + 3));
    handle_events();
    // Kept for later, because the expected value depends on whether the video driver grants
    // relative mode at all, which is probed at the end.
    const bool relative = SDL_GetRelativeMouseMode() == SDL_TRUE;
    recorder().mouse_sensitivity = 0;
    push(of_type(SDL_USEREVENT + 3));
    handle_events();
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    // The dummy video driver may refuse relative mode; when it grants it, it follows the rule.
    if (SDL_SetRelativeMouseMode(SDL_TRUE) == 0) {
        // The probe itself switched the mode on; it has to be switched off again, as SDL keeps it
        // beyond this test.
        SDL_SetRelativeMouseMode(SDL_FALSE);
        EXPECT_TRUE(relative);
    }
}

// The update waits for the game to start and then happens a single time, however many passes
// follow.
TEST_F(EventPump, ModMenuUpdateOnceAfterTheGameStarts) {
    handle_events();
    EXPECT_EQ(recorder().mod_menu_updates, 0);
    recorder().game_started = true;
    handle_events();
    handle_events();
    EXPECT_EQ(recorder().mod_menu_updates, 1);
}

// A release is forwarded during a scan so that the UI does not keep a button it saw pressed as
// held. The press that follows is withheld, leaving one queued event.
TEST_F(EventPump, ButtonUpReachesTheUiEvenWhileCapturing) {
    start_single_player();
    start_scanning_input(0, 4, 0, 1);
    handle_event(button_event(7, 0, false));
    handle_event(button_event(7, 0, true)); // a keyboard scan: the press is held back
    ASSERT_EQ(recorder().queued.size(), 1u);
    EXPECT_EQ(recorder().queued[0].type, SDL_CONTROLLERBUTTONUP);
}

TEST_F(EventPump, DroppedFilesPassThrough) {
    // The names hold a space, UTF-8 letters and a byte that is not valid UTF-8. They must come out
    // byte for byte, so the path may not go through a text conversion.
    const char* names[] = {"/tmp/a mod.nrm", "/tmp/\xc3\xa9t\xc3\xa9.zip", "/tmp/raw\xff.zip"};
    push(of_type(SDL_DROPBEGIN));
    for (const char* n : names) {
        SDL_Event e = of_type(SDL_DROPFILE);
        // SDL's receiver of a drop event frees the string with SDL_free, so it must come from
        // SDL's allocator and not be a literal.
        e.drop.file = SDL_strdup(n);
        push(e);
    }
    push(of_type(SDL_DROPCOMPLETE));
    handle_events();
    // The files between begin and complete arrive as one list in a single call, in the order they
    // were dropped.
    ASSERT_EQ(recorder().drops.size(), 1u);
    std::vector<std::string> got;
    for (const auto& p : recorder().drops[0]) got.push_back(p.native());
    EXPECT_EQ(got, (std::vector<std::string>{names[0], names[1], names[2]}));
    EXPECT_TRUE(recorder().queued.empty());
}

TEST_F(EventPump, DeviceEventsAndSensorEnabling) {
    VirtualController pad(0x700, 0x1);
    start_single_player();
    // Must be set before connect, because the sensors are enabled while the device is being added.
    recorder().has_gyro_and_accel = true;
    pad.connect();
    EXPECT_EQ(recorder().sensors_enabled, (std::vector<SDL_SensorType>{SDL_SENSOR_GYRO, SDL_SENSOR_ACCEL}));
    EXPECT_TRUE(recorder().queued.empty());
    SDL_Event removed = of_type(SDL_CONTROLLERDEVICEREMOVED);
    // SDL uses this field in two ways: an instance id for a removal, a device index for an
    // addition.
    removed.cdevice.which = pad.instance_id();
    handle_event(removed);
    EXPECT_EQ(find_controller_by_instance_id(pad.instance_id()), nullptr);
    SDL_Event bad = of_type(SDL_CONTROLLERDEVICEADDED);
    bad.cdevice.which = 10000; // fails to open: printed only
    handle_event(bad);
}

// --- Scanning through the pump ---

class Scanning : public EventPump {};

// The arguments are player, input, binding slot and device, with 0 for a controller and 1 for the
// keyboard. G is scancode 10 and lands in slot 1, while slot 0 keeps its default of 106.
TEST_F(Scanning, KeyboardScanRecordsTheKeyAndDropsTheRestOfThePass) {
    start_single_player();
    start_scanning_input(0, 20, 1, 1);
    EXPECT_TRUE(is_capturing_input());
    push(key_event(SDL_SCANCODE_G));
    push(key_event(SDL_SCANCODE_H));
    handle_events();
    EXPECT_EQ(get_binding(0, 20, 1), (InputField{1, 10}));
    EXPECT_EQ(get_binding(0, 20, 0), (InputField{1, 106}));
    EXPECT_FALSE(is_scanning_input());
    EXPECT_TRUE(recorder().queued.empty()); // H came in the pass that ended the scan
    push(key_event(SDL_SCANCODE_H));
    handle_events();
    EXPECT_EQ(recorder().queued.size(), 1u);
}

// Escape is a keyboard key but ends a controller scan as well. Afterwards the input reads 24, one
// past the last input 23, and the device reads 2, which is neither 0 nor 1. The old bindings stay.
TEST_F(Scanning, EscapeCancelsEitherScan) {
    start_single_player();
    for (int device : {0, 1}) {
        start_scanning_input(0, 4, 0, device);
        handle_event(key_event(SDL_SCANCODE_ESCAPE));
        EXPECT_FALSE(is_scanning_input());
        EXPECT_TRUE(scan_just_ended());
        EXPECT_EQ(get_scanning_input(), 24);
        EXPECT_EQ(get_scanning_device(), 2);
    }
    EXPECT_EQ(get_binding(0, 4, 0), (InputField{1, 44}));
    EXPECT_EQ(get_binding(1, 4, 0), (InputField{3, 0}));
}

TEST_F(Scanning, ControllerScanRules) {
    VirtualController pad(0x800, 0x1);
    start_single_player();
    pad.connect();
    // A controller scan writes to the controller profile, not to keyboard profile 0, so the
    // results are looked up here.
    const int ctl = get_sp_controller_profile_index();
    const SDL_JoystickID id = pad.instance_id();

    // Menu inputs ignore the D-pad and axes; a face button records.
    start_scanning_input(0, 19, 1, 0);
    handle_event(button_event(id, SDL_CONTROLLER_BUTTON_DPAD_UP));
    handle_event(axis_event(id, 0, 32767));
    handle_event(key_event(SDL_SCANCODE_G)); // a key does nothing to a controller scan
    EXPECT_TRUE(is_scanning_input());
    handle_event(button_event(id, SDL_CONTROLLER_BUTTON_Y));
    EXPECT_EQ(get_binding(ctl, 19, 1), (InputField{3, 3}));

    // The axis threshold is strict.
    struct Case {
        // The limit is half of 32768: 16384 is refused and 16385 is taken, in both directions.
        // Axis 1 is stored as 2 or -2, the axis number plus one with the direction as sign.
        std::int16_t value;
        InputField expected;
    } cases[] = {{13107, {}}, {16384, {}}, {-16384, {}}, {16385, {4, 2}}, {-16385, {4, -2}}};
    for (const Case& c : cases) {
        // The binding is emptied first, so a refused value is visible as still empty and not
        // hidden by an earlier row's result.
        set_binding(ctl, 6, 0, {});
        recorder().queued.clear();
        start_scanning_input(0, 6, 0, 0);
        handle_event(axis_event(id, 1, c.value));
        EXPECT_EQ(get_binding(ctl, 6, 0), c.expected) << c.value;
        EXPECT_EQ(is_scanning_input(), c.expected.input_type == 0) << c.value;
        // A recorded axis puts one SDL_USEREVENT with code 1 in the UI queue; a refused one puts
        // nothing there, not even the motion.
        if (c.expected.input_type != 0) {
            ASSERT_EQ(recorder().queued.size(), 1u);
            EXPECT_EQ(recorder().queued[0].type, SDL_USEREVENT);
            EXPECT_EQ(recorder().queued[0].user.code, 1);
            EXPECT_EQ(recorder().queued[0].user.data1, nullptr);
        } else {
            EXPECT_TRUE(recorder().queued.empty());
        }
        // A refused value leaves the scan running, so it is ended before the next row.
        cancel_scanning_input();
    }
}

TEST_F(Scanning, TheControllersMenuToggleCancelsAControllerScan) {
    VirtualController pad(0x900, 0x1);
    start_single_player();
    pad.connect();
    const int ctl = get_sp_controller_profile_index();
    start_scanning_input(0, 4, 0, 0);
    // BACK is the controller's own menu toggle, so it cancels the scan and the binding stays
    // button 0.
    handle_event(button_event(pad.instance_id(), SDL_CONTROLLER_BUTTON_BACK));
    EXPECT_FALSE(is_scanning_input());
    EXPECT_EQ(get_binding(ctl, 4, 0), (InputField{3, 0}));
    // The keyboard's Esc (41) is no button number that cancels: button 41 does not exist, and
    // a button numbered like a key binding of TOGGLE_MENU is recorded.
    set_binding(0, 18, 1, {1, 5});
    start_scanning_input(0, 4, 0, 0);
    handle_event(button_event(pad.instance_id(), 5));
    EXPECT_EQ(get_binding(ctl, 4, 0), (InputField{3, 5}));
}

// With the slots assigned, a scan for player 0 listens only to that player's pad. The other pad's
// press neither records nor ends the scan.
TEST_F(Scanning, MultiplayerScanTakesOnlyTheSlotsController) {
    VirtualController mine(0xA00, 0x1), other(0xA00, 0x2);
    start_single_player();
    set_single_player_mode(false);
    mine.connect();
    other.connect();
    start_player_assignment();
    handle_event(button_event(mine.instance_id(), 0));
    commit_player_assignment();
    const int p = get_player_profile_index(0, 0);
    start_scanning_input(0, 4, 1, 0);
    EXPECT_FALSE(is_scanning_controller(other.instance_id()));
    handle_event(button_event(other.instance_id(), 1));
    EXPECT_TRUE(is_scanning_input());
    handle_event(button_event(mine.instance_id(), 1));
    EXPECT_EQ(get_binding(p, 4, 1), (InputField{3, 1}));
    EXPECT_FALSE(is_scanning_controller(mine.instance_id())); // no scan
}

} // namespace
