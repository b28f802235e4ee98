// What a person sees of the focus and the mouse in a menu of launcher options, in the UI started
// through its own init hook (hook_fixture.h), events queued as the event pump queues them: one
// element highlighted at a time, the one the next key acts on; and a menu left alone asks for no
// frames once its animations rest, until the next input.
#include "hook_fixture.h"

#include "quarnui/label_button.h"
#include "quarnui/value_widgets.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

namespace q = quarnui;

std::atomic<int> g_redraws{0};
uint64_t g_now_ns = 0;

class MenuFocus : public quarnui_testing::HookFixture {
protected:
    void SetUp() override {
        HookFixture::SetUp();
        fake.launcher = q::kNoContext;
        q::set_widget_clock([] { return g_now_ns; });
        g_now_ns = 0;
        q::note_ui_activity();
        build_menu();
        // The pointer rests in the window's corner as it opens.
        q::queue_event(quarnui_testing::pointer_at(0, 0));
        frame();
    }
    // Three options in a list, the first focused, shown.
    void build_menu() {
        options.clear();
        menu = q::create_context();
        menu.open();
        auto* list = menu.create_element<q::Element>(menu.get_root_element(), 0u, std::string("div"), false);
        list->set_width(400, q::Unit::Dp);
        list->set_as_navigation_container(q::NavigationType::VerticalList);
        for (const char* text : {"Load ROM", "Controls", "Settings"}) {
            const int index = int(options.size());
            options.push_back(menu.create_element<q::GameOption>(
                list, text, [this, index] { pressed = index; }, 0));
        }
        menu.set_autofocus_element(options[0]);
        menu.close();
        q::show_context(menu);
        frame();
    }
    void TearDown() override {
        q::set_redraw_requester(nullptr);
        q::set_widget_clock(nullptr);
        HookFixture::TearDown();
    }

    q::Element* focused_in(q::ContextId id) {
        q::Element* element = nullptr;
        id.open();
        element = id.get_focused_element();
        id.close();
        return element;
    }
    // The options showing a highlight: hovered or focused.
    std::vector<int> highlighted() {
        std::vector<int> out;
        for (size_t i = 0; i < options.size(); ++i) {
            if (options[i]->is_style_enabled("hover") || options[i]->is_style_enabled("focus")) out.push_back(int(i));
        }
        return out;
    }
    // The pointer onto an option's middle, `far` from where it was so that the mouse takes over.
    void point_at(int option) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = int(options[size_t(option)]->get_absolute_left() + 50);
        e.motion.y =
            int(options[size_t(option)]->get_absolute_top() + options[size_t(option)]->get_client_height() / 2);
        q::queue_event(e);
        frame();
    }
    static void key(SDL_Scancode scancode, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        q::queue_event(e);
    }

    q::ContextId menu;
    std::vector<q::GameOption*> options;
    int pressed = -1;
};

TEST_F(MenuFocus, OneOptionIsHighlightedAtATimeTheOneTheNextKeyActsOn) {
    ASSERT_EQ(focused_in(menu), options[0]) << "the keyboard starts on the first option";
    EXPECT_EQ(highlighted(), std::vector<int>{0});

    // Far from where the mouse was: the mouse drives the menu, and the option under it takes
    // the focus with its highlight.
    point_at(2);
    EXPECT_EQ(focused_in(menu), options[2]);
    EXPECT_EQ(highlighted(), std::vector<int>{2});
    point_at(1);
    EXPECT_EQ(focused_in(menu), options[1]);
    EXPECT_EQ(highlighted(), std::vector<int>{1});

    // A key moves the focus on: the option under the resting pointer shows nothing any more.
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    frame();
    EXPECT_EQ(focused_in(menu), options[2]);
    EXPECT_EQ(highlighted(), std::vector<int>{2});

    // While keys drive the menu, a small move of the mouse onto another option highlights
    // nothing there.
    SDL_Event nudge{};
    nudge.type = SDL_MOUSEMOTION;
    nudge.motion.x = int(options[0]->get_absolute_left() + 52);
    nudge.motion.y = int(options[0]->get_absolute_top() + 4);
    q::queue_event(nudge);
    frame();
    EXPECT_EQ(focused_in(menu), options[2]);
    EXPECT_EQ(highlighted(), std::vector<int>{2});
}

TEST_F(MenuFocus, APressedButtonKeepsTheFocusItTookWhileTheMouseMovesOn) {
    point_at(0);
    ASSERT_EQ(focused_in(menu), options[0]);
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    q::queue_event(down);
    frame();
    // Dragged over another option with the button held: the focus stays where the press began.
    point_at(1);
    EXPECT_EQ(focused_in(menu), options[0]);
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    q::queue_event(up);
    frame();
    point_at(2);
    EXPECT_EQ(focused_in(menu), options[2]);
}

void count_redraw(uint64_t) { ++g_redraws; }

// With an option focused its pulse asks for the next frame while the menu is used; left alone for
// the rest time, the pulse holds its first colour and no frame is asked for; the next input asks
// for frames again and the pulse runs on.
TEST_F(MenuFocus, AMenuLeftAloneAsksForNoFramesUntilTheNextInput) {
    q::set_redraw_requester(&count_redraw);
    ASSERT_EQ(focused_in(menu), options[0]);
    enum Input { none, a_key, stick_drift };
    const struct {
        uint64_t ms;
        Input input;
        bool asks;
        const char* what;
    } frames[] = {
        {16, none, true, "the pulse runs"},
        {3900, none, true, "still within the rest time"},
        {4100, none, false, "left alone: no frame asked for"},
        {60000, none, false, "a frame brought by something else asks for none either"},
        {60010, stick_drift, false, "a stick resting off centre is no input"},
        {60016, a_key, true, "a key wakes the pulse"},
        {60032, none, true, "and it runs on"},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        g_now_ns = f.ms * 1'000'000;
        if (f.input == a_key) key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
        if (f.input == stick_drift) {
            SDL_Event drift{};
            drift.type = SDL_CONTROLLERAXISMOTION;
            drift.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
            drift.caxis.value = 3000;
            q::queue_event(drift);
        }
        g_redraws = 0;
        frame();
        EXPECT_EQ(g_redraws > 0, f.asks);
        const q::Color pulse = q::get_pulse_color(750);
        if (!f.asks) {
            const quarnui::ThemeRGBA& light = *quarnui::get_theme_color(quarnui::ThemeColor::SecondaryL);
            EXPECT_EQ(pulse.r, light.r);
            EXPECT_EQ(pulse.g, light.g);
            EXPECT_EQ(pulse.b, light.b);
        }
    }
    // An update asked for from outside a frame (another thread's change) asks for one.
    g_redraws = 0;
    menu.open();
    options[1]->queue_update();
    menu.close();
    EXPECT_GT(g_redraws.load(), 0);
}

// The window opens under a resting pointer: the option beneath it shows nothing and the keys start
// on the first option; a small move of the hand changes nothing; a press where it rests is a click
// there, and from then on the mouse drives the menu.
TEST_F(MenuFocus, APointerRestingWhereTheWindowOpenedHighlightsNothing) {
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press ? "then pressed where it rests" : "then the keys");
        // A fresh UI, its window just opened, the pointer resting over the last option.
        q::deinit_hook();
        q::init_hook(nullptr, nullptr);
        build_menu();
        const float x = options[2]->get_absolute_left() + 50;
        const float y = options[2]->get_absolute_top() + options[2]->get_client_height() / 2;
        q::queue_event(quarnui_testing::pointer_at(x, y));
        frame();
        EXPECT_EQ(focused_in(menu), options[0]) << "the keys start on the first option";
        EXPECT_EQ(highlighted(), std::vector<int>{0});
        if (press) {
            // Pressed and let go without a move.
            q::queue_event(quarnui_testing::left_button(true, x, y));
            q::queue_event(quarnui_testing::left_button(false, x, y));
            frame();
            EXPECT_EQ(pressed, 2) << "the press is a click where the pointer rests";
        } else {
            q::queue_event(quarnui_testing::pointer_at(x + 3, y + 2));
            frame();
            EXPECT_EQ(highlighted(), std::vector<int>{0}) << "a hand's tremor";
            key(SDL_SCANCODE_DOWN, SDLK_DOWN);
            frame();
            EXPECT_EQ(focused_in(menu), options[1]);
            EXPECT_EQ(highlighted(), std::vector<int>{1});
        }
    }
}

// The pointer does not take the focus from a text field being typed in.
TEST_F(MenuFocus, ATextFieldKeepsTheFocusFromThePointer) {
    menu.open();
    auto* field = menu.create_element<q::TextInput>(menu.get_root_element(), true);
    menu.close();
    frame();
    point_at(1);
    menu.open();
    field->focus();
    menu.close();
    frame();
    point_at(2);
    EXPECT_EQ(focused_in(menu), field);
}

} // namespace
