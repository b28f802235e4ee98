// The UI's life on the renderer thread through its hooks: start-up, the launcher shown when nothing
// is, the pixel ratio and the size pushed to the library, the shown list, device changes, and the
// image requests and releases other threads queue for the draw hook.
#include "hook_fixture.h"

#include "lumo/render_hooks.h"
#include "quarnui/notice.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using quarnui::ContextId;
using quarnui_testing::HookFixture;
namespace q = quarnui;

using UiLifecycle = HookFixture;

TEST_F(UiLifecycle, InitBuildsTheMenusInOrderAndTheFirstFrameShowsTheLauncher) {
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"init_launcher_menu", "init_prompt_context",
                                                    "init_assign_players_modal", "init_config_modal"}));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(quarndoc::GetRenderInterface(), &renderer->library);
    EXPECT_EQ(library()->GetName(), "main");
    EXPECT_FALSE(q::is_context_shown(fake.launcher));

    frame();
    EXPECT_TRUE(q::is_context_shown(fake.launcher));
    EXPECT_EQ(fake.launcher_updates, 1);
    EXPECT_EQ(renderer->calls, (std::vector<std::string>{"start 1920x1080", "end"}));

    // Hidden before a game starts: back on the next frame.
    q::hide_context(fake.launcher);
    frame();
    EXPECT_TRUE(q::is_context_shown(fake.launcher));
    EXPECT_EQ(fake.launcher_updates, 2);
}

TEST_F(UiLifecycle, TheHooksGoToTheRenderersRegistry) {
    q::set_render_hooks();
    EXPECT_EQ(Lumo::getInitHook(), &q::init_hook);
    EXPECT_EQ(Lumo::getDrawHook(), &q::draw_hook);
    EXPECT_EQ(Lumo::getDeinitHook(), &q::deinit_hook);
    EXPECT_EQ(Lumo::getDeviceChangeHook(), &q::set_render_device_hook);
    Lumo::setRenderHooks(nullptr, nullptr, nullptr);
    Lumo::setDeviceChangeHook(nullptr);
}

TEST_F(UiLifecycle, OnceTheGameRunsNothingShownMeansNothingUpdatedOrDrawn) {
    frame();
    fake.game_started = true;
    q::hide_all_contexts();
    renderer->calls.clear();
    library()->ResetStats();
    frame();
    frame();
    EXPECT_FALSE(q::is_context_shown(fake.launcher));
    EXPECT_TRUE(renderer->calls.empty());
    EXPECT_EQ(library()->GetStats(), quarndoc::Stats{});
    EXPECT_EQ(fake.launcher_updates, 1);
}

// The height over 1080, or in a window narrower than 4:3 the width over 1440.
TEST_F(UiLifecycle, PixelRatioIsTheHeightOver1080OrTheWidthOver1440AndAZeroHeightDrawsNothing) {
    const struct {
        uint32_t width, height;
        float ratio;
    } rows[] = {{1920, 1080, 1.0f},
                {3840, 2160, 2.0f},
                {1280, 720, 720.0f / 1080.0f},
                {100, 1, 1.0f / 1080.0f},
                {640, 480, 480.0f / 1080.0f},
                {700, 700, 700.0f / 1440.0f},
                {640, 1080, 640.0f / 1440.0f},
                {1440, 2160, 1.0f}};
    for (const auto& row : rows) {
        frame(row.width, row.height);
        EXPECT_FLOAT_EQ(library()->GetDensityIndependentPixelRatio(), row.ratio) << row.height;
    }
    frame(1920, 1080);
    renderer->calls.clear();
    frame(1920, 0);
    frame(0, 1080);
    EXPECT_FLOAT_EQ(library()->GetDensityIndependentPixelRatio(), 1.0f);
    EXPECT_TRUE(renderer->calls.empty());
}

TEST_F(UiLifecycle, DimensionsArePushedOnlyWhenTheFramebufferSizeChanges) {
    frame(800, 600);
    EXPECT_EQ(library()->GetDimensions(), (quarndoc::Vector2i{800, 600}));
    // Changed behind the hook's back: an unchanged framebuffer pushes nothing.
    library()->SetDimensions({5, 5});
    frame(800, 600);
    EXPECT_EQ(library()->GetDimensions(), (quarndoc::Vector2i{5, 5}));
    frame(1024, 768);
    EXPECT_EQ(library()->GetDimensions(), (quarndoc::Vector2i{1024, 768}));
}

TEST_F(UiLifecycle, ShowingTwiceListsTwiceAndOneHideRemovesBoth) {
    const ContextId ctx = q::create_context();
    q::show_context(ctx);
    q::show_context(ctx);
    EXPECT_EQ(messages, std::vector<std::string>{"Attemped to show the same context twice"});
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_TRUE(ctx.get_document()->IsShown());

    q::hide_context(ctx);
    EXPECT_FALSE(q::is_context_shown(ctx));
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(ctx.get_document()->IsShown());

    // Not shown: reported, hidden all the same, the list unchanged.
    const ContextId other = q::create_context();
    q::show_context(other);
    ctx.get_document()->Show();
    q::hide_context(ctx);
    EXPECT_EQ(messages.back(), "Attemped to hide a context that isn't shown");
    EXPECT_FALSE(ctx.get_document()->IsShown());
    EXPECT_EQ(shown().size(), 1u);
}

// The box waits for the user; frames must not wait for the box.
TEST_F(UiLifecycle, ShowAndHideReportWithoutHoldingTheUiMutex) {
    std::vector<bool> free_elsewhere;
    q::set_message_sink([&](const std::string&) {
        std::thread other([&] {
            const bool got = q::ui_mutex().try_lock();
            if (got) q::ui_mutex().unlock();
            free_elsewhere.push_back(got);
        });
        other.join();
    });
    const ContextId ctx = q::create_context();
    q::show_context(ctx);
    q::show_context(ctx);
    q::hide_context(ctx);
    q::hide_context(ctx);
    EXPECT_EQ(free_elsewhere, (std::vector<bool>{true, true}));
}

TEST_F(UiLifecycle, ShowAndHideReopenTheCallersContext) {
    ContextId mine = q::create_context();
    const ContextId other = q::create_context();
    mine.open();
    q::show_context(other);
    EXPECT_EQ(q::get_current_context(), mine);
    q::hide_context(other);
    EXPECT_EQ(q::get_current_context(), mine);
    mine.close();
}

TEST_F(UiLifecycle, HidingTheTopmostContextReturnsFocusToTheOneBelow) {
    ContextId below = q::create_context();
    below.open();
    const uint32_t focus_events = q::event_bit(q::EventType::Focus);
    auto* first = below.create_element<quarnui_testing::Probe>(below.get_root_element(), focus_events);
    auto* second = below.create_element<quarnui_testing::Probe>(below.get_root_element(), focus_events);
    first->enable_focus();
    second->enable_focus();
    below.set_autofocus_element(first);
    below.close();
    q::show_context(below);
    frame();
    below.open();
    second->focus();
    below.close();
    frame(); // the root remembers the focused element on its Update

    const ContextId above = q::create_context();
    q::show_context(above);
    library()->GetFocusElement()->Blur();
    q::hide_context(above);
    EXPECT_EQ(library()->GetFocusElement(), second->get_base());

    // The remembered element cannot take focus any more: the autofocus element does.
    q::show_context(above);
    below.open();
    second->set_display(q::Display::None);
    below.close();
    q::hide_context(above);
    EXPECT_EQ(library()->GetFocusElement(), first->get_base());
}

TEST_F(UiLifecycle, NoPrimaryFontIsTheExactErrorAndInstallsNothing) {
    q::deinit_hook();
    q::register_primary_font("", "");
    try {
        q::init_hook(nullptr, nullptr);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No primary font was registered with quarnui::register_primary_font");
    }
    {
        std::lock_guard lock(q::ui_mutex());
        EXPECT_EQ(q::get_ui_state(), nullptr);
    }
    frame();
    EXPECT_FALSE(q::is_context_shown(fake.launcher));
    EXPECT_FALSE(q::release_image("x"));
    // With a font the UI starts again.
    q::register_primary_font(kPrimaryFont, quarndoc_testing::kFakeFamily);
    q::init_hook(nullptr, nullptr);
    renderer = fake.renderer;
    frame();
    EXPECT_TRUE(q::is_context_shown(fake.launcher));
}

TEST_F(UiLifecycle, ADeviceChangeKeepsTheDocumentsAndTheShownList) {
    frame();
    q::set_render_device_hook(nullptr, nullptr);
    q::set_render_device_hook(nullptr, reinterpret_cast<ostrel::RenderDevice*>(&fake));
    EXPECT_EQ(renderer->calls, (std::vector<std::string>{"start 1920x1080", "end", "set_device null", "set_device"}));
    EXPECT_TRUE(q::is_context_shown(fake.launcher));
    frame();
    EXPECT_EQ(renderer->calls.back(), "end");
}

TEST_F(UiLifecycle, BackgroundInputHintIsSetOnceOnTheFrameAfterAChange) {
    frame();
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");
    // Frames without a change leave the hint alone.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "untouched");
    frame();
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "untouched");
    fake.background_input = true;
    frame();
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
}

TEST_F(UiLifecycle, EventAttributesGetNoListenersWithoutARegisteredCallback) {
    q::UiEventListenerInstancer instancer;
    EXPECT_EQ(instancer.InstanceEventListener("open:settings", nullptr), nullptr);
    static std::vector<std::string> arguments;
    instancer.register_callback("open",
                                [](const std::string& argument, quarndoc::Event&) { arguments.push_back(argument); });
    quarndoc::EventListener* listener = instancer.InstanceEventListener("open:settings", nullptr);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(instancer.InstanceEventListener("open:settings", nullptr), listener);
    EXPECT_NE(instancer.InstanceEventListener("open", nullptr), listener);
}

// Releases from game threads reach the library only inside the draw hook.
TEST_F(UiLifecycle, ImageRequestsAndReleasesAreAppliedInTheDrawHook) {
    ContextId ctx = q::create_context();
    ctx.open();
    auto* image = ctx.create_element<q::Element>(ctx.get_root_element(), 0u, "img", false);
    image->set_src("?/mod_api/0");
    ctx.close();
    q::show_context(ctx);
    frame();
    ASSERT_EQ(renderer->library.loaded_sources, std::vector<quarndoc::String>{"?/mod_api/0"});

    std::thread game([] {
        q::queue_image_from_bytes_rgba32("?/mod_api/1", std::vector<char>(2 * 3 * 4), 2, 3);
        q::queue_image_from_bytes_file("?/mod_api/2", std::vector<char>(7));
        EXPECT_TRUE(q::release_image("?/mod_api/0"));
    });
    game.join();
    EXPECT_TRUE(renderer->library.released.empty());
    EXPECT_TRUE(renderer->images.empty());

    frame();
    EXPECT_EQ(renderer->library.released.size(), 1u);
    EXPECT_EQ(renderer->images, (std::vector<std::string>{"rgba ?/mod_api/1 2x3 24", "file ?/mod_api/2 7"}));
    // Its users load it again at their next render.
    EXPECT_EQ(renderer->library.loaded_sources.size(), 2u);
}

TEST_F(UiLifecycle, PixelRequestsWhoseSizeDoesNotMatchTheirBytesAreRefused) {
    const struct {
        int width, height;
        size_t bytes;
        bool kept;
    } rows[] = {
        {2, 2, 16, true},
        {0, 5, 0, true},
        {2, 2, 15, false},
        {-1, -4, 16, false},
        {16385, 1, 65540, false},
        // 65536 × 65536 × 4 wraps to 0 in 32 bits.
        {65536, 65536, 0, false},
    };
    for (const auto& row : rows)
        q::queue_image_from_bytes_rgba32("img", std::vector<char>(row.bytes), row.width, row.height);
    frame();
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        if (row.kept) {
            expected.push_back("rgba img " + std::to_string(row.width) + "x" + std::to_string(row.height) + " " +
                               std::to_string(row.bytes));
        }
    }
    EXPECT_EQ(renderer->images, expected);
}

TEST_F(UiLifecycle, WithoutAStateImageRequestsAreDroppedAndEventsWait) {
    q::deinit_hook();
    q::queue_image_from_bytes_file("early", {1, 2});
    EXPECT_FALSE(q::release_image("early"));
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    key.key.keysym.sym = SDLK_a;
    q::queue_event(key);
    q::init_hook(nullptr, nullptr);
    renderer = fake.renderer;
    frame();
    EXPECT_TRUE(renderer->images.empty());
    // The queued key reached the first frame: keyboard navigation, so not in mouse mode.
    EXPECT_FALSE(q::is_mouse_input_active());
}

// A second line while the first still shows (a key pressed twice) renews the notice: its one
// context stays shown once, with the new text, and nothing is reported.
TEST_F(UiLifecycle, ANoticeWhileOneShowsRenewsItAndReportsNothing) {
    q::show_notice("first");
    frame();
    const ContextId notice = q::get_notice_context();
    ASSERT_NE(notice, q::kNoContext);
    q::show_notice("second");
    frame();
    EXPECT_TRUE(messages.empty()) << messages.front();
    const std::vector<q::ShownContext> listed = shown();
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [&](const q::ShownContext& s) { return s.id == notice; }), 1);
    auto* text = dynamic_cast<quarndoc::ElementText*>(notice.get_document()->GetChild(0)->GetChild(0)->GetChild(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "second");
}

// A line hidden with every context before its time is over (Start Game while it shows) is not
// hidden again when its time is over, which would report a context that is not shown; the next line
// shows again.
TEST_F(UiLifecycle, ANoticeHiddenWithEveryContextIsNotHiddenAgainAndTheNextOneShows) {
    q::show_notice("first");
    frame();
    const ContextId notice = q::get_notice_context();
    ASSERT_TRUE(q::is_context_shown(notice));
    q::hide_all_contexts();
    std::this_thread::sleep_for(q::notice_duration + std::chrono::milliseconds(100));
    frame();
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_FALSE(q::is_context_shown(notice));
    q::show_notice("second");
    frame();
    EXPECT_TRUE(q::is_context_shown(notice));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The last menu closed while the notice's line shows: the next frame shows the launcher under the
// line (which takes no input), and the line stays drawn over it.
TEST_F(UiLifecycle, TheLastMenuClosedUnderTheNoticeShowsTheLauncherUnderTheLine) {
    frame();
    q::hide_all_contexts();
    q::show_context(fake.config);
    q::show_notice("a line");
    frame();
    const ContextId notice = q::get_notice_context();
    ASSERT_TRUE(q::is_context_shown(notice));
    EXPECT_FALSE(q::is_context_shown(fake.launcher));
    q::hide_context(fake.config);
    frame();
    EXPECT_TRUE(q::is_context_shown(fake.launcher)) << "no launcher under the line";
    EXPECT_TRUE(q::is_context_shown(notice));
    int launcher_at = -1, notice_at = -1;
    for (int i = 0; i < library()->GetNumDocuments(); ++i) {
        if (library()->GetDocument(i) == fake.launcher.get_document()) launcher_at = i;
        if (library()->GetDocument(i) == notice.get_document()) notice_at = i;
    }
    EXPECT_GT(notice_at, launcher_at) << "the launcher is drawn over the line";
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A report made while the draw hook runs (the renderer's present thread) is told apart from one
// made elsewhere, so that the program's sink never has the frames wait for its box.
TEST_F(UiLifecycle, AReportKnowsWhetherItComesFromTheDrawHook) {
    std::vector<bool> from_draw_hook;
    q::set_message_sink([&](const std::string&) { from_draw_hook.push_back(q::in_draw_hook()); });
    q::FrontendHooks hooks = q::get_frontend_hooks();
    const q::FrontendHooks kept = hooks;
    hooks.update_launcher_menu = [] { q::message_box("in the frame"); };
    q::set_frontend_hooks(hooks);
    q::message_box("before");
    frame();
    q::set_frontend_hooks(kept);
    q::message_box("after");
    q::set_message_sink([this](const std::string& text) { messages.push_back(text); });
    EXPECT_EQ(from_draw_hook, (std::vector<bool>{false, true, false}));
}

} // namespace
