// Routing of SDL events queued as the event pump queues them, drained by the draw hook: controller
// buttons and the stick as held keys with their repeat on an injected clock, the mouse and
// navigation modes, the config menu from the game, and the input layer's capture.
#include "hook_fixture.h"

#include "quarninput/event_pump.h"
#include "quarninput/game_inputs.h"
#include "quarninput/profiles.h"

#include <quarndoc/debugger.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quarnui::ContextId;
using quarnui::EventType;
using quarnui::NavDirection;
using quarnui_testing::Probe;
namespace q = quarnui;

class Routing : public quarnui_testing::HookFixture {
protected:
    void SetUp() override {
        HookFixture::SetUp();
        // The launcher stays off screen: the menu under test is the only context shown.
        fake.launcher = q::kNoContext;
        menu = q::create_context();
        menu.open();
        window = menu.create_element<Probe>(menu.get_root_element(), 0u);
        window->set_id("window");
        target =
            menu.create_element<Probe>(window, q::event_bit(EventType::Navigate) | q::event_bit(EventType::MenuAction));
        target->enable_focus();
        menu.set_autofocus_element(target);
        menu.close();
        q::show_context(menu);
        // The first player's controller profile with the default bindings.
        const int profile = quarninput::add_input_profile("pad", "Pad", quarninput::InputDevice::Controller, false);
        quarninput::reset_profile_bindings(profile, int(quarninput::InputDevice::Controller));
        quarninput::set_player_profile_index(0, profile, int(quarninput::InputDevice::Controller));
        pad_profile = profile;
        frame();
    }

    static SDL_Event button(SDL_EventType type, int b, SDL_JoystickID which = 0) {
        SDL_Event e{};
        e.type = type;
        e.cbutton.button = Uint8(b);
        e.cbutton.which = which;
        return e;
    }
    static SDL_Event axis(int a, float v) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = Uint8(a);
        e.caxis.value = Sint16(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
        return e;
    }
    static SDL_Event key(SDL_Scancode scancode, SDL_Keycode sym) { return quarnui_testing::key_down(scancode, sym); }
    static SDL_Event motion(int x, int y) { return quarnui_testing::pointer_at(float(x), float(y)); }
    static SDL_Event click() {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        return e;
    }
    // Queues the events, runs one frame at the time, returns the key presses that reached the
    // target since the last call.
    std::vector<q::Event> at(std::chrono::milliseconds time, std::initializer_list<SDL_Event> events = {}) {
        fake.now = time;
        for (const SDL_Event& e : events) q::queue_event(e);
        frame();
        std::vector<q::Event> got;
        for (q::Event& e : target->events) {
            if (e.type == EventType::Navigate || e.type == EventType::MenuAction) got.push_back(std::move(e));
        }
        target->events.clear();
        return got;
    }
    static int presses(const std::vector<q::Event>& events) { return int(events.size()); }
    bool mouse_active() {
        std::lock_guard lock(q::ui_mutex());
        return q::get_ui_state()->mouse_active;
    }
    bool window_marked() { return window->get_base()->HasAttribute("mouse-active"); }

    ContextId menu;
    Probe* window = nullptr;
    Probe* target = nullptr;
    int pad_profile = -1;
};

TEST_F(Routing, HeldDpadPressesOnceThenAfterHalfASecondThenEvery50msAtMostOncePerFrame) {
    const auto first = at(0ms, {button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN)});
    ASSERT_EQ(presses(first), 1);
    EXPECT_EQ(std::get<q::EventNavigate>(first[0].payload).direction, NavDirection::Down);
    const struct {
        int ms;
        int presses;
    } frames[] = {{100, 0},
                  {499, 0},
                  {500, 1},
                  {520, 0},
                  {549, 0},
                  {550, 1},
                  {600, 1},
                  // Late frames catch up one press at a time.
                  {1000, 1},
                  {1001, 1},
                  {1002, 1}};
    for (const auto& f : frames) EXPECT_EQ(presses(at(std::chrono::milliseconds(f.ms))), f.presses) << f.ms;

    // A repeat is due, but the release is routed first.
    EXPECT_EQ(presses(at(1003ms, {button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_DPAD_DOWN)})), 0);
    EXPECT_EQ(presses(at(5000ms)), 0);
}

TEST_F(Routing, MenuButtonsBecomeTheirRowsKeyAndTheEarlierRowWins) {
    // A (button 0) is Accept by default; bound to Apply as well, Accept's row still comes first.
    quarninput::set_binding(pad_profile, int(quarninput::GameInput::APPLY_MENU), 1, {3, 0});
    const auto a = at(0ms, {button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A)});
    ASSERT_EQ(presses(a), 1);
    EXPECT_EQ(std::get<q::EventMenuAction>(a[0].payload).action, q::MenuAction::Accept);
    // B (button 2 in this layout) is Back, carried by F15.
    const auto b = at(1ms, {button(SDL_CONTROLLERBUTTONUP, 0), button(SDL_CONTROLLERBUTTONDOWN, 2)});
    ASSERT_EQ(presses(b), 1);
    EXPECT_EQ(std::get<q::EventMenuAction>(b[0].payload).action, q::MenuAction::Back);
    // An axis binding's code is not a button number: the guide button (5) is not the trigger
    // bound as axis 5.
    quarninput::set_binding(pad_profile, int(quarninput::GameInput::TAB_LEFT_MENU), 1, {4, 5});
    EXPECT_EQ(presses(at(2ms, {button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_GUIDE)})), 0);
}

TEST_F(Routing, StickPressesPastHalfAndReleasesBelowFifteenPercent) {
    constexpr int y = SDL_CONTROLLER_AXIS_LEFTY;
    EXPECT_EQ(presses(at(0ms, {axis(y, 0.6f)})), 1);
    // Between the thresholds nothing changes: still held, still repeating.
    EXPECT_EQ(presses(at(100ms, {axis(y, 0.3f), axis(y, 0.9f)})), 0);
    EXPECT_EQ(presses(at(500ms)), 1);
    EXPECT_EQ(presses(at(510ms, {axis(y, 0.1f)})), 0);
    EXPECT_EQ(presses(at(2000ms)), 0);
    // Past 0.5 again: a new press, upwards this time.
    const auto up = at(2001ms, {axis(y, -0.7f)});
    ASSERT_EQ(presses(up), 1);
    EXPECT_EQ(std::get<q::EventNavigate>(up[0].payload).direction, NavDirection::Up);
    // Settling just past the centre on the other side ends the hold as well.
    EXPECT_EQ(presses(at(2002ms, {axis(y, 0.01f)})), 0);
    EXPECT_EQ(presses(at(4000ms)), 0);
}

TEST_F(Routing, MouseMovesOf99PixelsKeepKeyboardModeAnd100PixelsMarkTheWindow) {
    // The pointer rests at the origin as the window opens.
    at(0ms, {motion(0, 0), key(SDL_SCANCODE_A, SDLK_a)});
    EXPECT_FALSE(mouse_active());
    EXPECT_FALSE(q::is_mouse_input_active());
    at(1ms, {motion(99, 0)});
    EXPECT_FALSE(mouse_active());
    EXPECT_FALSE(window_marked());
    // Still measured from the last recorded position, the origin.
    at(2ms, {motion(60, 80)});
    EXPECT_TRUE(mouse_active());
    EXPECT_TRUE(q::is_mouse_input_active());
    EXPECT_TRUE(window_marked());
    // Keyboard navigation leaves mouse mode and focuses something.
    at(3ms, {key(SDL_SCANCODE_DOWN, SDLK_DOWN)});
    EXPECT_FALSE(mouse_active());
    EXPECT_FALSE(window_marked());
    EXPECT_EQ(library()->GetFocusElement(), target->get_base());
}

TEST_F(Routing, TheMarkGoesToTheTopmostContextThatCapturesTheMouse) {
    // Above the menu: a context that lets the mouse through, with a window of its own.
    ContextId overlay = q::create_context();
    overlay.open();
    Probe* overlay_window = overlay.create_element<Probe>(overlay.get_root_element(), 0u);
    overlay_window->set_id("window");
    overlay.close();
    overlay.set_captures_mouse(false);
    q::show_context(overlay);
    at(0ms, {click()});
    EXPECT_TRUE(window_marked());
    EXPECT_FALSE(overlay_window->get_base()->HasAttribute("mouse-active"));
    overlay.set_captures_mouse(true);
    at(1ms, {key(SDL_SCANCODE_A, SDLK_a)});
    at(2ms, {click()});
    EXPECT_TRUE(overlay_window->get_base()->HasAttribute("mouse-active"));
}

TEST_F(Routing, AfterAControllerPressOnlyAClickEntersMouseMode) {
    at(0ms, {button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_X)});
    EXPECT_TRUE(q::is_controller_input_active());
    at(1ms, {motion(500, 500)});
    EXPECT_FALSE(mouse_active());
    at(2ms, {click()});
    EXPECT_TRUE(mouse_active());
    EXPECT_FALSE(q::is_controller_input_active());
    // Entering mouse mode took the keyboard focus away.
    EXPECT_NE(library()->GetFocusElement(), target->get_base());
    // Back in keyboard mode, 100 px of motion counts again.
    at(3ms, {key(SDL_SCANCODE_A, SDLK_a)});
    at(4ms, {motion(600, 500)});
    EXPECT_TRUE(mouse_active());
}

TEST_F(Routing, NavigationWinsOverTheMouseInOneFrame) {
    at(0ms, {click(), key(SDL_SCANCODE_A, SDLK_a)});
    EXPECT_FALSE(mouse_active());
}

TEST_F(Routing, EscapeOpensConfigOnlyInAGameAndIsNoNavigation) {
    at(0ms, {click()});
    ASSERT_TRUE(mouse_active());
    at(1ms, {key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)});
    EXPECT_EQ(fake.config_opens, 0);
    EXPECT_TRUE(mouse_active());
    fake.game_started = true;
    at(2ms, {key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)});
    EXPECT_EQ(fake.config_opens, 1);
    EXPECT_TRUE(mouse_active());
    // Shown already: not again.
    q::show_context(fake.config);
    at(3ms, {key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)});
    EXPECT_EQ(fake.config_opens, 1);
    q::hide_context(fake.config);
    // The controller's TOGGLE_MENU binding (button 4 by default) in single-player mode.
    quarninput::set_single_player_mode(true);
    quarninput::set_sp_profile_indices(-1, pad_profile);
    at(4ms, {button(SDL_CONTROLLERBUTTONDOWN, 4)});
    EXPECT_EQ(fake.config_opens, 2);
    // Several players: the sending controller's profile; an unknown controller has none.
    quarninput::set_single_player_mode(false);
    at(5ms, {button(SDL_CONTROLLERBUTTONDOWN, 4, 77)});
    EXPECT_EQ(fake.config_opens, 2);
}

TEST_F(Routing, EscapeReachesTheDocumentsOnlyWhileAContextCapturesInput) {
    auto esc = at(0ms, {key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)});
    ASSERT_EQ(presses(esc), 1);
    EXPECT_EQ(std::get<q::EventMenuAction>(esc[0].payload).action, q::MenuAction::Toggle);
    menu.set_captures_input(false);
    EXPECT_EQ(presses(at(1ms, {key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)})), 0);
}

TEST_F(Routing, F8TogglesTheDebuggerOnlyInDebugModeAndCountsAsNavigation) {
    at(0ms, {click()});
    at(1ms, {key(SDL_SCANCODE_F8, SDLK_F8)});
    EXPECT_FALSE(quarndoc::Debugger::IsVisible());
    EXPECT_FALSE(mouse_active());
    fake.debug_mode = true;
    at(2ms, {key(SDL_SCANCODE_F8, SDLK_F8)});
    EXPECT_TRUE(quarndoc::Debugger::IsVisible());
    at(3ms, {key(SDL_SCANCODE_F8, SDLK_F8)});
    EXPECT_FALSE(quarndoc::Debugger::IsVisible());
}

TEST_F(Routing, CaptureBlocksTheDocumentsButAButtonReleaseStillEndsTheHold) {
    EXPECT_EQ(presses(at(0ms, {button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT)})), 1);
    quarninput::start_player_assignment();
    ASSERT_TRUE(quarninput::is_capturing_input());
    at(1ms, {click()});
    EXPECT_FALSE(mouse_active());
    EXPECT_EQ(presses(at(2ms, {button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_UP),
                               key(SDL_SCANCODE_RETURN, SDLK_RETURN)})),
              0);
    // The repeat of the hold made before the capture runs until its button is released.
    EXPECT_EQ(presses(at(500ms)), 1);
    at(501ms, {button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_DPAD_LEFT)});
    EXPECT_EQ(presses(at(3000ms)), 0);
    quarninput::cancel_player_assignment();
}

TEST_F(Routing, SwitchToMouseInputMarksTheWindowAndDropsFocus) {
    at(0ms, {key(SDL_SCANCODE_DOWN, SDLK_DOWN)});
    ASSERT_EQ(library()->GetFocusElement(), target->get_base());
    q::switch_to_mouse_input();
    EXPECT_TRUE(mouse_active());
    EXPECT_TRUE(window_marked());
    EXPECT_NE(library()->GetFocusElement(), target->get_base());
}

TEST_F(Routing, ThePumpsForwardingReachesTheDocumentsUnlessTheInputLayerHoldsTheInput) {
    quarninput::UiHooks hooks;
    q::fill_input_layer_hooks(hooks);
    quarninput::set_ui_hooks(hooks);
    EXPECT_TRUE(quarninput::seam::is_context_capturing_input());
    quarninput::forward_event_to_ui(key(SDL_SCANCODE_RETURN, SDLK_RETURN));
    const auto accept = at(0ms);
    ASSERT_EQ(presses(accept), 1);
    EXPECT_EQ(std::get<q::EventMenuAction>(accept[0].payload).action, q::MenuAction::Accept);
    at(1ms, {click()});
    EXPECT_TRUE(quarninput::seam::is_mouse_input_active());

    quarninput::start_player_assignment();
    quarninput::forward_event_to_ui(key(SDL_SCANCODE_RETURN, SDLK_RETURN));
    EXPECT_EQ(presses(at(2ms)), 0);
    quarninput::cancel_player_assignment();
    quarninput::set_ui_hooks({});
}

// Events of every type and value leave the routing as it was: once every button and stick is
// let go no key stays held (nothing repeats), the menu is still the one shown, and the next key
// reaches the focused target as one press.
TEST_F(Routing, ArbitraryEventsAreRoutedWithoutHarm) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 2000; ++i) {
        SDL_Event e;
        auto* bytes = reinterpret_cast<uint32_t*>(&e);
        for (size_t w = 0; w < sizeof(e) / 4; ++w) bytes[w] = next();
        const uint32_t types[] = {SDL_KEYDOWN,
                                  SDL_KEYUP,
                                  SDL_MOUSEMOTION,
                                  SDL_MOUSEBUTTONDOWN,
                                  SDL_MOUSEBUTTONUP,
                                  SDL_MOUSEWHEEL,
                                  SDL_CONTROLLERBUTTONDOWN,
                                  SDL_CONTROLLERBUTTONUP,
                                  SDL_CONTROLLERAXISMOTION,
                                  SDL_USEREVENT,
                                  SDL_WINDOWEVENT,
                                  next()};
        e.type = types[next() % std::size(types)];
        if (e.type == SDL_TEXTINPUT) e.text.text[0] = 0;
        q::queue_event(e);
    }
    at(0ms);
    at(10s);

    std::vector<SDL_Event> release;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) release.push_back(button(SDL_CONTROLLERBUTTONUP, b));
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) release.push_back(axis(a, 0.0f));
    for (const SDL_Event& e : release) q::queue_event(e);
    at(11s);
    // A key takes the menus back from the mouse, so a key still held would reach the target.
    at(12s, {key(SDL_SCANCODE_DOWN, SDLK_DOWN)});
    ASSERT_EQ(library()->GetFocusElement(), target->get_base()) << "the keys take the menus back";
    EXPECT_EQ(presses(at(13s)), 0) << "no key is held once everything is let go";
    EXPECT_EQ(presses(at(14s)), 0);
    EXPECT_TRUE(q::is_context_shown(menu));

    const auto pressed = at(15s, {key(SDL_SCANCODE_DOWN, SDLK_DOWN)});
    ASSERT_EQ(presses(pressed), 1);
    EXPECT_EQ(std::get<q::EventNavigate>(pressed[0].payload).direction, NavDirection::Down);
}

} // namespace
