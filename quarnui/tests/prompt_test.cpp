// The prompt in the UI started through its own init hook (hook_fixture.h): replacing, closing,
// its buttons, the program's prompt requests, and the lock order on real threads.
#include "hook_fixture.h"

#include "quarnui/prompt.h"
#include "quarnui/theme.h"

#include <quarndoc/keys.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>

namespace {

using namespace std::chrono_literals;
namespace q = quarnui;

class Prompt : public quarnui_testing::HookFixture {
protected:
    void SetUp() override {
        HookFixture::SetUp();
        q::init_prompt_context();
        prompt = q::get_prompt_context();
    }
    void TearDown() override {
        q::set_prompt_opener(nullptr);
        HookFixture::TearDown();
    }
    // A press as the library delivers it: with the prompt's context open on the thread.
    void press(int index) {
        prompt.open();
        q::get_prompt_button(index)->handle_event({q::EventType::Click, q::EventClick{}});
        prompt.close();
    }
    bool shown() { return q::is_context_shown(prompt); }
    int shown_count() {
        int n = 0;
        for (const q::ShownContext& s : HookFixture::shown()) n += s.id == prompt ? 1 : 0;
        return n;
    }
    std::string text_of(q::Element* e) {
        prompt.open();
        prompt.process_updates();
        std::string text;
        if (e->get_base()->GetNumChildren() > 0) {
            text = static_cast<quarndoc::ElementText*>(e->get_base()->GetChild(0))->GetText();
        }
        prompt.close();
        return text;
    }
    int display_of(q::Element* e) { return e->get_properties().at(quarndoc::PropertyId::Display).Get<int>(); }

    q::ContextId prompt;
    std::vector<std::string> runs;
};

TEST_F(Prompt, ReplacingRunsTheEarlierCancelOnceAndShowsTheNewQuestion) {
    EXPECT_FALSE(shown()) << "never shown at start";
    q::open_info_prompt("Error Installing Mods", "bad <zip>", "OK", [&] { runs.push_back("info action"); });
    EXPECT_TRUE(shown());
    EXPECT_EQ(display_of(q::get_prompt_button(0)), 0);
    EXPECT_EQ(display_of(q::get_prompt_button(1)), 5);
    EXPECT_EQ(prompt.get_autofocus_element(), q::get_prompt_button(1));
    EXPECT_EQ(text_of(q::get_prompt_body()), "bad <zip>");

    q::open_prompt(
        "Overwrite?", "Two mods", "Yes", "No", [&] { runs.push_back("confirm"); }, [&] { runs.push_back("cancel"); },
        q::ButtonStyle::Success, q::ButtonStyle::Danger, true);
    EXPECT_EQ(runs, std::vector<std::string>{"info action"});
    EXPECT_TRUE(shown());
    EXPECT_EQ(shown_count(), 1) << "replaced in place, not shown twice";
    EXPECT_EQ(text_of(q::get_prompt_header()), "Overwrite?");
    EXPECT_EQ(text_of(q::get_prompt_button(0)->get_label()), "Yes");
    EXPECT_EQ(display_of(q::get_prompt_button(0)), 5);
    EXPECT_EQ(prompt.get_autofocus_element(), q::get_prompt_button(1)) << "focus on cancel";
    EXPECT_EQ(q::get_prompt_button(1)->get_style(), q::ButtonStyle::Danger);

    // Confirm runs only the confirm action and hides; a later close does nothing.
    press(0);
    EXPECT_EQ(runs, (std::vector<std::string>{"info action", "confirm"}));
    EXPECT_FALSE(shown());
    q::close_prompt();
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_TRUE(messages.empty()) << "no hide of a context not shown";
}

// The prompt's window hides what it covers: over a red launcher its margins show its own
// background, with nothing of the red through it.
TEST_F(Prompt, ThePromptIsOpaqueOverWhatItCovers) {
    frame(); // the launcher is shown while nothing else is
    ASSERT_TRUE(q::is_context_shown(fake.launcher));
    q::Element* red = nullptr;
    fake.launcher.open();
    red = fake.launcher.create_element<q::Element>(fake.launcher.get_root_element(), 0u, std::string("div"), false);
    red->set_position(q::Position::Absolute);
    red->set_inset(0, q::Unit::Dp);
    red->set_background_color(q::Color{255, 0, 0, 255});
    fake.launcher.close();
    q::open_info_prompt("Error Loading ROM", "The file is not a cartridge image.", "OK", [] {});
    frame();
    renderer->library.geometry.clear();
    frame();
    const quarndoc_testing::RasterImage picture(renderer->library, {1920, 1080});
    q::Label* header = q::get_prompt_header();
    q::Element* window = header->get_parent();
    // In the window's left margin beside the header, and beside the button row.
    const int x = int(window->get_absolute_left() + 12);
    for (const int y : {int(header->get_absolute_top() + header->get_client_height() / 2),
                        int(q::get_prompt_button_row()->get_absolute_top() + 12)}) {
        const quarndoc::Colourb pixel = picture.At(x, y);
        const quarnui::ThemeRGBA& background = *quarnui::get_theme_color(quarnui::ThemeColor::ModalOverlay);
        EXPECT_NEAR(pixel.red, background.r, 1) << "at " << x << ", " << y;
        EXPECT_NEAR(pixel.green, background.g, 1);
        EXPECT_NEAR(pixel.blue, background.b, 1);
        EXPECT_EQ(pixel.alpha, 255);
    }
    // Outside the window the launcher shows under the dimming.
    EXPECT_GT(picture.At(4, 4).red, 200);
}

TEST_F(Prompt, NotificationThenCloseRunsNothingAndShowingAfreshDropsTheStaleCancel) {
    q::open_prompt(
        "Q", "", "Yes", "No", [&] { runs.push_back("confirm"); }, [&] { runs.push_back("cancel"); });
    press(1);
    EXPECT_EQ(runs, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(shown());
    q::open_notification("Installing Mods", "Please Wait");
    EXPECT_TRUE(shown());
    EXPECT_EQ(display_of(q::get_prompt_button_row()), 0);
    EXPECT_EQ(prompt.get_autofocus_element(), q::get_prompt_button(0));
    q::close_prompt();
    EXPECT_FALSE(shown());
    EXPECT_EQ(runs, std::vector<std::string>{"cancel"});

    // The info button runs its action once; it is gone afterwards.
    q::open_info_prompt("E", "x", "OK", [&] { runs.push_back("ok"); });
    press(1);
    EXPECT_FALSE(shown());
    q::show_context(prompt);
    press(1);
    EXPECT_EQ(runs, (std::vector<std::string>{"cancel", "ok"}));

    // close_prompt keeps the cancel action stored.
    q::open_prompt("Q", "", "Yes", "No", nullptr, [&] { runs.push_back("kept"); });
    q::close_prompt();
    q::show_context(prompt);
    q::close_prompt();
    EXPECT_EQ(runs, (std::vector<std::string>{"cancel", "ok", "kept", "kept"}));
}

TEST_F(Prompt, AnActionMayOpenThePromptAgainAndACallerKeepsItsOpenContext) {
    q::open_prompt(
        "First", "", "Next", "No",
        [&] {
            runs.push_back("confirm");
            q::open_info_prompt("Second", "", "OK", [&] { runs.push_back("second"); });
        },
        nullptr);
    press(0);
    // The confirm handler hides the prompt after its action, which had shown the second one.
    EXPECT_EQ(runs, std::vector<std::string>{"confirm"});
    // A caller with its own context open gets it back.
    q::ContextId mine = q::create_context();
    mine.open();
    q::open_notification("N", "");
    EXPECT_EQ(q::get_current_context(), mine);
    mine.close();
    EXPECT_TRUE(shown());
}

TEST_F(Prompt, TheProgramsPromptRequestsReachIt) {
    q::open_quit_game_prompt();
    EXPECT_TRUE(shown());
    EXPECT_EQ(text_of(q::get_prompt_header()), "Are you sure you want to quit?");
    EXPECT_EQ(q::get_prompt_button(0)->get_style(), q::ButtonStyle::Danger);
    EXPECT_EQ(q::get_prompt_button(1)->get_style(), q::ButtonStyle::Elevated);
    EXPECT_EQ(prompt.get_autofocus_element(), q::get_prompt_button(1));
    // Cancel through the library on the renderer's side: Return on the focused button.
    frame();
    {
        std::lock_guard lock(q::ui_mutex());
        q::get_prompt_button(1)->get_base()->Focus();
        library()->ProcessKeyDown(quarndoc::KI_RETURN, 0);
    }
    EXPECT_FALSE(shown());
}

void wait_or_die(std::future<void>& done, const char* what) {
    if (done.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s did not finish\n", what);
        std::abort();
    }
    done.get();
}

std::atomic<int>* g_handler_runs = nullptr;

TEST_F(Prompt, MainThreadOpensWhileARendererHandlerReplacesIt) {
    std::atomic<int> cancels{0};
    std::atomic<int> handler_runs{0};
    g_handler_runs = &handler_runs;
    // A handler on the renderer thread: it runs inside the draw hook with the UI mutex held, and
    // answers the prompt or replaces it, as a settings page's button would.
    fake.launcher = q::create_context();
    q::FrontendHooks hooks = q::get_frontend_hooks();
    hooks.update_launcher_menu = [] {
        const int n = g_handler_runs->fetch_add(1);
        if (n % 3 == 0) {
            q::get_prompt_button(1)->get_base()->Focus();
            // The library delivers the press with the prompt's context open.
            q::ContextId p = q::get_prompt_context();
            p.open();
            q::get_prompt_button(1)->handle_event({q::EventType::Click, q::EventClick{}});
            p.close();
        } else {
            q::open_info_prompt("From a handler", "", "OK", [] {});
        }
    };
    q::set_frontend_hooks(hooks);
    q::show_context(fake.launcher);

    std::atomic<bool> done{false};
    auto main_thread = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200; ++i) {
            q::open_prompt(
                "From the main thread", std::to_string(i), "Yes", "No", [] {}, [&] { ++cancels; });
            if (i % 7 == 0) q::close_prompt();
        }
        done = true;
    });
    auto drawing = std::async(std::launch::async, [&] {
        while (!done || handler_runs < 3) frame();
    });
    wait_or_die(main_thread, "the main thread");
    wait_or_die(drawing, "the renderer thread");
    EXPECT_GT(handler_runs.load(), 0);
    EXPECT_GT(cancels.load(), 0);
    g_handler_runs = nullptr;
}

} // namespace

namespace {

using quarnui_testing::click_at;
using quarnui_testing::key_down;

enum class Kind { Question, QuestionEscapeDismisses, Info, Notification };

struct EscapeCase {
    const char* name;
    Kind kind;
    SDL_Keycode key; // F15 is the key the controller's back button becomes in the menus
    SDL_Scancode scancode;
    bool game_running;
    std::vector<std::string> runs;
    bool still_shown;
};

// Escape and the controller's back button answer a prompt as its cancel button, or as a message's
// only button, or close a question that asks so and run neither of its actions; a notification (no buttons) stays until
// its caller closes it. Over a running game the key is the prompt's: it opens no settings.
TEST_F(Prompt, EscapeAndTheBackButtonAnswerAsTheCancelButton) {
    const EscapeCase cases[] = {
        {"question, Escape", Kind::Question, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false, {"cancel"}, false},
        {"question, back button", Kind::Question, SDLK_F15, SDL_SCANCODE_F15, false, {"cancel"}, false},
        {"question Escape dismisses, Escape",
         Kind::QuestionEscapeDismisses,
         SDLK_ESCAPE,
         SDL_SCANCODE_ESCAPE,
         false,
         {},
         false},
        {"question Escape dismisses, back button",
         Kind::QuestionEscapeDismisses,
         SDLK_F15,
         SDL_SCANCODE_F15,
         false,
         {},
         false},
        {"message, Escape", Kind::Info, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false, {"ok"}, false},
        {"question over the game, Escape", Kind::Question, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true, {"cancel"}, false},
        {"notification, Escape", Kind::Notification, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false, {}, true},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        runs.clear();
        fake.config_opens = 0;
        fake.game_started = c.game_running;
        switch (c.kind) {
        case Kind::Question:
            q::open_prompt(
                "Quit?", "Unsaved progress is lost.", "Quit", "Cancel", [&] { runs.push_back("confirm"); },
                [&] { runs.push_back("cancel"); });
            break;
        case Kind::QuestionEscapeDismisses:
            q::open_prompt(
                "Unapplied changes", "Apply or discard?", "Apply", "Discard", [&] { runs.push_back("confirm"); },
                [&] { runs.push_back("cancel"); }, q::ButtonStyle::Success, q::ButtonStyle::Danger, false,
                q::PromptEscape::Dismiss);
            break;
        case Kind::Info:
            q::open_info_prompt("Error", "Not a cartridge image.", "OK", [&] { runs.push_back("ok"); });
            break;
        case Kind::Notification: q::open_notification("Installing", "One moment."); break;
        }
        frame();
        q::queue_event(key_down(c.scancode, c.key));
        frame();
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(shown(), c.still_shown);
        EXPECT_EQ(fake.config_opens, 0) << "the settings opened over the prompt";
        if (shown()) q::close_prompt();
        frame();
    }
}

// A press beside the buttons (on the dimmed screen around the prompt's window) leaves the focus on
// the button that had it, so Return still answers; the prompt stays.
TEST_F(Prompt, APressBesideThePromptLeavesTheFocusOnItsButton) {
    q::open_prompt(
        "Overwrite?", "Two mods", "Yes", "No", [&] { runs.push_back("confirm"); }, [&] { runs.push_back("cancel"); });
    frame();
    const auto focus = [&] {
        std::lock_guard lock(q::ui_mutex());
        return library()->GetFocusElement();
    };
    ASSERT_EQ(focus(), q::get_prompt_button(0)->get_base());
    for (const SDL_Event& e : click_at(4, 4)) {
        q::queue_event(e);
        frame();
    }
    EXPECT_TRUE(shown());
    EXPECT_EQ(focus(), q::get_prompt_button(0)->get_base());
    q::queue_event(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN));
    frame();
    EXPECT_EQ(runs, std::vector<std::string>{"confirm"});
}

} // namespace
