// Modals in the UI started through its own init hook (hook_fixture.h): showing and closing, the
// footer prompts built from the input profiles, and the tabbed modal asking its tabs to be left.
#include "hook_fixture.h"

#include "quarnui/label_button.h"
#include "quarnui/modal.h"

#include "quarninput/game_inputs.h"
#include "quarninput/profiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace q = quarnui;
namespace qi = quarninput;
using qi::GameInput;

// Shared base for the tests: one keyboard and one controller profile with known bindings, in
// single-player mode, so the device used last decides which profile the prompts come from. The
// helpers either call the modal directly or read back what it built, and frame() from the base
// fixture runs the updates in between.
class Modals : public quarnui_testing::HookFixture {
protected:
    void SetUp() override {
        HookFixture::SetUp();
        fake.launcher = q::kNoContext;
        keyboard = qi::add_input_profile("kb", "Keyboard", qi::InputDevice::Keyboard, false);
        pad = qi::add_input_profile("pad", "Pad", qi::InputDevice::Controller, false);
        qi::set_sp_profile_indices(keyboard, pad);
        qi::set_player_profile_index(0, pad, int(qi::InputDevice::Controller));
        qi::set_single_player_mode(true);
        // Accept: Return and the virtual F17; Back: only virtual keys; Toggle: Escape.
        bind(keyboard, GameInput::ACCEPT_MENU, {1, SDL_SCANCODE_RETURN}, {1, SDL_SCANCODE_F17});
        bind(keyboard, GameInput::BACK_MENU, {1, SDL_SCANCODE_F15}, {1, SDL_SCANCODE_F16});
        // The empty second field leaves Toggle with one key, so its keyboard prompt carries a
        // single glyph, while the controller's Toggle below has two buttons and gets two.
        bind(keyboard, GameInput::TOGGLE_MENU, {1, SDL_SCANCODE_ESCAPE}, {});
        bind(pad, GameInput::ACCEPT_MENU, {3, SDL_CONTROLLER_BUTTON_A}, {});
        bind(pad, GameInput::BACK_MENU, {3, SDL_CONTROLLER_BUTTON_B}, {});
        bind(pad, GameInput::TOGGLE_MENU, {3, SDL_CONTROLLER_BUTTON_START}, {3, SDL_CONTROLLER_BUTTON_BACK});
    }
    // Writes both binding slots even when the second is empty, so a test can predict exactly which
    // glyphs an action may show.
    static void bind(int profile, GameInput input, qi::InputField a, qi::InputField b) {
        qi::set_binding(profile, int(input), 0, a);
        qi::set_binding(profile, int(input), 1, b);
    }
    // A press with no matching release. Only the type and the button are filled in; the zeroed
    // event leaves the device id at 0.
    static SDL_Event pad_button(int button) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = Uint8(button);
        return e;
    }
    // With the modal's context open, as UI-thread code runs.
    template <typename Body>
    void in(q::Modal* modal, Body&& body) {
        // The body may rely on get_current_context() being the modal's context, which is how the
        // tests create elements inside it. Results leave through captured references. An ASSERT
        // inside the body would return from the lambda only, so the context is still closed
        // afterwards.
        q::ContextId c = modal->get_context();
        c.open();
        body();
        c.close();
    }
    // Hands the action straight to the modal, past the event queue and the input bindings. Its
    // effects can therefore be checked at once, without a frame.
    void action(q::Modal* modal, q::MenuAction a) {
        in(modal, [&] { modal->handle_event({q::EventType::MenuAction, q::EventMenuAction{a}}); });
    }
    // Reads the first child only and casts it unchecked, so this suits labels whose first child is
    // a text node. An element with no children gives an empty string.
    static std::string text_of(q::Element* e) {
        quarndoc::Element* base = e->get_base();
        return base->GetNumChildren() > 0 ? static_cast<quarndoc::ElementText*>(base->GetChild(0))->GetText() : "";
    }
    // Each prompt as its label and glyph texts.
    static std::vector<std::vector<std::string>> prompts(q::Modal* modal) {
        // One inner list per prompt, label first: a Toggle prompt on the keyboard reads {"Close:",
        // Escape glyph}. A row not built yet and a row without prompts both give an empty list, so
        // a test that must tell them apart has to look at get_prompts_row().
        std::vector<std::vector<std::string>> out;
        if (modal->get_prompts_row() == nullptr) return out;
        for (q::Element* prompt : modal->get_prompts_row()->get_children()) {
            std::vector<std::string> texts;
            for (q::Element* label : prompt->get_children()) texts.push_back(text_of(label));
            out.push_back(texts);
        }
        return out;
    }
    static int display_of(q::Element* e) { return e->get_properties().at(quarndoc::PropertyId::Display).Get<int>(); }
    // Counts entries instead of asking is_context_shown(), because a context listed twice would
    // still answer yes there.
    int shown_count(q::ContextId id) {
        int n = 0;
        for (const q::ShownContext& s : shown()) n += s.id == id ? 1 : 0;
        return n;
    }
    // Expected glyphs go through the same to_string() as the binding itself, so the tests hold no
    // glyph characters of their own.
    static std::string glyph(qi::InputField f) { return f.to_string(); }

    int keyboard = -1;
    int pad = -1;
};

TEST_F(Modals, OpenShowsTheContextOnceAndCloseHidesItAndRunsTheCallback) {
    q::Modal* modal = q::Modal::create(q::ModalType::Default);
    EXPECT_EQ(display_of(modal), int(q::Display::None)) << "built closed";
    EXPECT_FALSE(modal->is_open());
    EXPECT_FALSE(q::is_context_shown(modal->get_context()));
    EXPECT_EQ(modal->get_prompts_row(), nullptr);
    EXPECT_EQ(modal->get_overlay()->get_parent(), modal);

    int closes = 0;
    modal->set_on_close_callback([&] { ++closes; });
    in(modal, [&] { modal->open(); });
    // The second open must neither list the context again nor fail; the count below stays 1.
    in(modal, [&] { modal->open(); });
    EXPECT_EQ(shown_count(modal->get_context()), 1);
    EXPECT_TRUE(modal->is_open());
    EXPECT_EQ(display_of(modal), int(q::Display::Block));

    // Toggle is bound to close.
    action(modal, q::MenuAction::Toggle);
    EXPECT_FALSE(modal->is_open());
    EXPECT_FALSE(q::is_context_shown(modal->get_context()));
    EXPECT_EQ(display_of(modal), int(q::Display::None));
    EXPECT_EQ(closes, 1);
    // An unbound action is ignored.
    action(modal, q::MenuAction::Apply);

    // Binding Toggle again replaces behaviour and label.
    int toggles = 0;
    // After this, Toggle only counts and no longer closes, which is why the modal is still open
    // after the action below.
    in(modal, [&] {
        modal->set_menu_action_callback(
            q::MenuAction::Toggle, [&] { ++toggles; }, "Done");
    });
    in(modal, [&] { modal->open(); });
    action(modal, q::MenuAction::Toggle);
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(modal->is_open());
    // The prompts are rebuilt during an update, so the new label can be read only after a frame.
    // "Done" comes out as "Done:", since the row adds the colon.
    frame();
    EXPECT_EQ(prompts(modal), (std::vector<std::vector<std::string>>{{"Done:", glyph({1, SDL_SCANCODE_ESCAPE})}}));
}

using quarnui_testing::click_at;
using quarnui_testing::key_down;

// A modal opened while the mouse drives the menus closes by Escape, by the controller's Back
// button (bound to the menu toggle), by a click on its "Close" prompt and by a click beside its
// window, whatever holds the focus; and opening it put the focus on its first focusable element.
TEST_F(Modals, AModalOpenedWithTheMouseClosesByAnyOfItsWaysWhateverHoldsTheFocus) {
    q::Modal* modal = q::Modal::create(q::ModalType::Default);
    q::Button* button = nullptr;
    // Created while the modal's context is open. It is the only focusable element put into the
    // body, so it is the one that opening should focus.
    in(modal, [&] {
        button = q::get_current_context().create_element<q::Button>(modal->get_body(), std::string("OK"),
                                                                    q::ButtonStyle::Primary, 48);
    });
    // A point inside the window but away from the button: the click takes the focus from the
    // button without closing the modal, as the end of this test checks.
    const auto empty_part_of_window = [] { return click_at(960, 900); };
    const struct {
        const char* way;
        // A function and not a ready list, because the Close prompt has a position only once the
        // modal is open and laid out.
        std::function<std::vector<SDL_Event>()> events;
    } ways[] = {
        {"Escape after a click took the focus",
         [&] {
             // The click and the key go into the same batch, in this order, so Escape arrives when
             // the button has already lost the focus.
             auto events = empty_part_of_window();
             events.push_back(key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
             return events;
         }},
        {"the controller's Back button after a click took the focus",
         [&] {
             auto events = empty_part_of_window();
             events.push_back(pad_button(SDL_CONTROLLER_BUTTON_BACK));
             return events;
         }},
        {"a click on the Close prompt",
         [&] {
             // Close is the last prompt in the row. The click aims at its middle: a prompt at left
             // 100 and 60 wide is clicked at x = 130.
             q::Element* close = modal->get_prompts_row()->get_children().back();
             return click_at(close->get_absolute_left() + close->get_client_width() / 2,
                             close->get_absolute_top() + close->get_client_height() / 2);
         }},
        {"a click beside the window", [] { return click_at(20, 20); }},
    };
    int closes = 0;
    modal->set_on_close_callback([&] { ++closes; });
    // The same modal is opened again for each way, so every pass also checks that the previous
    // close left it fit to reopen.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // The mouse drives the menus.
        for (const SDL_Event& e : click_at(900, 600)) q::queue_event(e);
        // The click has to be processed before the modal opens, so that the mouse is already the
        // device in use at that moment.
        frame();
        in(modal, [&] { modal->open(); });
        // Checked before any frame: open() itself moves the focus.
        EXPECT_EQ(library()->GetFocusElement(), button->get_base()) << "the first focusable element";
        frame();
        frame();
        // Fatal on failure, because the Close way goes on to take the last element of this row.
        ASSERT_EQ(prompts(modal), (std::vector<std::vector<std::string>>{{"Close:", glyph({1, SDL_SCANCODE_ESCAPE})}}));
        // Comparing with the count before the events shows that one way of closing runs the
        // callback exactly once, not once per event in the batch.
        const int before = closes;
        for (const SDL_Event& e : way.events()) q::queue_event(e);
        frame();
        EXPECT_FALSE(modal->is_open());
        EXPECT_EQ(closes, before + 1);
        EXPECT_FALSE(q::is_context_shown(modal->get_context()));
    }
    // A click inside the window is no close.
    for (const SDL_Event& e : click_at(900, 600)) q::queue_event(e);
    frame();
    in(modal, [&] { modal->open(); });
    frame();
    for (const SDL_Event& e : empty_part_of_window()) q::queue_event(e);
    frame();
    EXPECT_TRUE(modal->is_open());
    // The document holding the focus is the state from which the first two ways above have to
    // close the modal.
    EXPECT_EQ(library()->GetFocusElement(), modal->get_base()->GetOwnerDocument()) << "the click took the focus";
}

TEST_F(Modals, PromptsAreRebuiltOnAKeyboardToControllerSwitchWithoutTheVirtualMenuKeys) {
    q::Modal* modal = q::Modal::create(q::ModalType::Default);
    in(modal, [&] {
        modal->set_menu_action_callback(
            q::MenuAction::Accept, [] {}, "Select");
        modal->set_menu_action_callback(
            q::MenuAction::Back, [] {}, "Back");
        // Bound with no label: it works but shows nothing.
        modal->set_menu_action_callback(
            q::MenuAction::Apply, [] {}, "");
        modal->open();
    });
    frame();
    // Keyboard: Back has only F15/F16 and shows nothing; Accept drops F17.
    EXPECT_EQ(modal->get_prompt_input_kind(), 1);
    EXPECT_EQ(modal->get_prompt_profile_index(), keyboard);
    const std::vector<std::vector<std::string>> keyboard_prompts{{"Select:", glyph({1, SDL_SCANCODE_RETURN})},
                                                                 {"Close:", glyph({1, SDL_SCANCODE_ESCAPE})}};
    EXPECT_EQ(prompts(modal), keyboard_prompts);
    // Nothing changed: the next Update keeps the row (the same elements).
    q::Element* first = modal->get_prompts_row()->get_children().at(0);
    frame();
    EXPECT_EQ(modal->get_prompts_row()->get_children().at(0), first);

    // None of the actions bound in SetUp uses X, so this press changes the device without also
    // accepting, going back or closing.
    q::queue_event(pad_button(SDL_CONTROLLER_BUTTON_X));
    frame();
    EXPECT_EQ(modal->get_prompt_input_kind(), 0);
    EXPECT_EQ(modal->get_prompt_profile_index(), pad);
    // Back appears now because its controller binding is a real button. Toggle has both slots
    // filled, so its entry holds three texts: the label and two glyphs.
    EXPECT_EQ(prompts(modal),
              (std::vector<std::vector<std::string>>{
                  {"Select:", glyph({3, SDL_CONTROLLER_BUTTON_A})},
                  {"Back:", glyph({3, SDL_CONTROLLER_BUTTON_B})},
                  {"Close:", glyph({3, SDL_CONTROLLER_BUTTON_START}), glyph({3, SDL_CONTROLLER_BUTTON_BACK})},
              }));
    // The glyphs are drawn in the prompt font.
    q::Element* start = modal->get_prompts_row()->get_children().at(2)->get_children().at(1);
    // Child 0 of a prompt is its label, so at(1) of the third prompt is the Start glyph.
    EXPECT_EQ(start->get_properties().at(quarndoc::PropertyId::FontFamily).Get<std::string>(), "promptfont");
}

TEST_F(Modals, InMultiplayerTheRowWaitsForADeviceOnPlayerOne) {
    qi::set_single_player_mode(false);
    q::Modal* modal = q::Modal::create(q::ModalType::Default);
    in(modal, [&] { modal->open(); });
    frame();
    // The modal is open, but with no device for player one there is no profile to take glyphs
    // from; kind 2 and index -1 stand for that state.
    EXPECT_TRUE(prompts(modal).empty());
    EXPECT_EQ(modal->get_prompt_input_kind(), 2);
    EXPECT_EQ(modal->get_prompt_profile_index(), -1);

    // The keyboard joins as player 1: the next Update builds the row from its profile.
    qi::start_player_assignment();
    qi::add_keyboard_player();
    qi::commit_player_assignment();
    // Device kinds use the same numbers as the prompt kind, so 1 here must show up as prompt kind
    // 1 after the frame.
    ASSERT_EQ(qi::get_player_device_kind(0, false), 1);
    frame();
    EXPECT_EQ(modal->get_prompt_input_kind(), 1);
    EXPECT_EQ(modal->get_prompt_profile_index(), qi::get_player_profile_index(0, 1));
    // Another profile for the player: rebuilt again.
    qi::set_player_profile_index(0, keyboard, int(qi::InputDevice::Keyboard));
    // The device kind stays 1 here, so the changed profile index alone has to trigger the rebuild.
    frame();
    EXPECT_EQ(modal->get_prompt_profile_index(), keyboard);
    EXPECT_EQ(prompts(modal), (std::vector<std::vector<std::string>>{{"Close:", glyph({1, SDL_SCANCODE_ESCAPE})}}));
}

// Adds a modal with three tabs whose callbacks write to a shared log, so tests can check which ran
// and in what order. The number in an entry is the close context: 0 when leaving a tab for
// another, 1 when closing the modal. Setting refuse makes all three tabs decline to be left.
class TabbedModals : public Modals {
protected:
    void SetUp() override {
        Modals::SetUp();
        modal = q::TabbedModal::create(q::ModalType::Default);
        in(modal, [&] {
            // The ids are string literals, so the callbacks can keep the bare pointer after the
            // loop has ended.
            for (const char* id : {"general", "controls", "sound"}) {
                modal->add_tab(
                    std::string(id) + " tab", id,
                    [this, id](q::ContextId, q::Element* body) {
                        log.push_back(std::string("build ") + id);
                        // Each build adds exactly one child to the body, which lets a test detect
                        // leftovers by counting children.
                        q::get_current_context().create_element<q::Element>(body, 0u, std::string("div"), false);
                    },
                    [this, id](q::TabCloseContext c) {
                        log.push_back(std::string("may ") + id + " " + std::to_string(int(c)));
                        return !refuse;
                    },
                    [this, id](q::TabCloseContext c) {
                        log.push_back(std::string("closed ") + id + " " + std::to_string(int(c)));
                    });
            }
        });
    }
    void open() {
        in(modal, [&] { modal->open(); });
        frame();
    }

    q::TabbedModal* modal = nullptr;
    std::vector<std::string> log;
    bool refuse = false;
};

TEST_F(TabbedModals, TheFirstOpenBuildsTheFirstTabAndASwitchBuildsTheNextAtTheNextUpdate) {
    ASSERT_NE(modal->get_tab_set(), nullptr);
    EXPECT_EQ(modal->get_tab_set()->get_parent(), modal->get_header()->get_left());
    open();
    // No "may" or "closed" entry: on the first open there is no earlier tab to ask.
    EXPECT_EQ(log, (std::vector<std::string>{"build general"}));
    EXPECT_EQ(modal->get_current_tab(), 0);
    EXPECT_EQ(modal->get_displayed_tab(), 0);
    log.clear();

    in(modal, [&] { modal->set_selected_tab(std::string("sound")); });
    // The tab being left is asked first and told second, both during the call. Only building the
    // new contents waits for the update.
    EXPECT_EQ(log, (std::vector<std::string>{"may general 0", "closed general 0"}));
    EXPECT_EQ(modal->get_displayed_tab(), 0) << "the contents follow at the next Update";
    frame();
    EXPECT_EQ(modal->get_displayed_tab(), 2);
    // Had the contents of "general" stayed, the body would hold two children.
    EXPECT_EQ(modal->get_body()->get_children().size(), 1u) << "the earlier contents were destroyed";
    EXPECT_EQ(log.back(), "build sound");
    log.clear();

    // An id no tab has does nothing.
    in(modal, [&] { modal->set_selected_tab(std::string("nope")); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(modal->get_tab_set()->get_active_tab(), 2);

    // TabRight wraps to the first tab; TabLeft back to the last.
    action(modal, q::MenuAction::TabRight);
    // With three tabs, right from index 2 gives 0 and left from 0 gives 2. The current tab changes
    // at once; only the displayed one would need a frame.
    EXPECT_EQ(modal->get_current_tab(), 0);
    action(modal, q::MenuAction::TabLeft);
    EXPECT_EQ(modal->get_current_tab(), 2);
}

TEST_F(TabbedModals, ARefusedSwitchRestoresTheBarAndKeepsTheContents) {
    open();
    // Kept to compare by address at the end: a rebuilt page would be a different element.
    q::Element* contents = modal->get_body()->get_children().at(0);
    refuse = true;
    log.clear();
    in(modal, [&] { modal->set_selected_tab(1); });
    EXPECT_EQ(log, (std::vector<std::string>{"may general 0"})) << "no on-close after a refusal";
    EXPECT_EQ(modal->get_tab_set()->get_active_tab(), 0);
    EXPECT_TRUE(modal->get_tab_set()->get_tabs()[0]->is_selected());
    EXPECT_FALSE(modal->get_tab_set()->get_tabs()[1]->is_selected());
    EXPECT_EQ(modal->get_current_tab(), 0);
    action(modal, q::MenuAction::TabRight);
    EXPECT_EQ(modal->get_tab_set()->get_active_tab(), 0);
    // The frame gives a switch left pending by mistake the chance to replace the contents.
    frame();
    EXPECT_EQ(modal->get_body()->get_children().at(0), contents);
}

TEST_F(TabbedModals, ARefusedCloseReturnsFalseAndLeavesEverythingAsItWas) {
    int closes = 0;
    modal->set_on_close_callback([&] { ++closes; });
    open();
    refuse = true;
    log.clear();
    // Starts as true so that the false below can only come from close().
    bool closed = true;
    in(modal, [&] { closed = modal->close(); });
    EXPECT_FALSE(closed);
    EXPECT_EQ(log, (std::vector<std::string>{"may general 1"}));
    EXPECT_TRUE(modal->is_open());
    EXPECT_TRUE(q::is_context_shown(modal->get_context()));
    EXPECT_EQ(display_of(modal), int(q::Display::Block));
    EXPECT_EQ(closes, 0);

    refuse = false;
    log.clear();
    // The menu action goes through the same question as close(): now that the tab agrees, it is
    // asked, then told, and the close callback runs once.
    action(modal, q::MenuAction::Toggle);
    EXPECT_EQ(log, (std::vector<std::string>{"may general 1", "closed general 1"}));
    EXPECT_FALSE(q::is_context_shown(modal->get_context()));
    EXPECT_EQ(closes, 1);

    // Opening again asks the current tab with context 0 and does not rebuild it.
    log.clear();
    open();
    EXPECT_EQ(log, (std::vector<std::string>{"may general 0", "closed general 0"}));
    EXPECT_EQ(modal->get_displayed_tab(), 0);
}

TEST_F(TabbedModals, APageTallerThanTheWindowLeavesTheHeaderItsHeight) {
    // Becomes the fourth tab, index 3. It passes no callbacks for leaving, and its page is far
    // taller than the window.
    in(modal, [&] {
        modal->add_tab(
            "Tall", "tall",
            [](q::ContextId, q::Element* body) {
                auto* page = q::get_current_context().create_element<q::Element>(body, 0u, std::string("div"), false);
                page->set_display(q::Display::Block);
                page->set_height(5000, q::Unit::Dp);
            },
            nullptr, nullptr);
    });
    const auto header_height = [&] {
        return modal->get_header()->get_base()->GetBox().GetSize(quarndoc::BoxArea::Border).y;
    };
    open();
    const float short_page = header_height();
    // Without this, a header collapsed to zero on both pages would pass the comparison at the end.
    ASSERT_GT(short_page, 0.0f);
    in(modal, [&] { modal->set_selected_tab(std::string("tall")); });
    // The first frame swaps in the tall page, since contents follow a switch at the next update;
    // the header is measured after a further one.
    frame();
    frame();
    ASSERT_EQ(modal->get_displayed_tab(), 3);
    EXPECT_FLOAT_EQ(header_height(), short_page);
}

TEST_F(TabbedModals, DisablingTheCurrentTabByIdMovesToTheNext) {
    open();
    in(modal, [&] { modal->set_tab_enabled("general", false); });
    // "general" was current at index 0, so disabling it selects index 1. An id that no tab has,
    // tried next, leaves the selection alone.
    EXPECT_EQ(modal->get_current_tab(), 1);
    in(modal, [&] { modal->set_tab_enabled("nope", false); });
    EXPECT_EQ(modal->get_current_tab(), 1);
}

} // namespace
