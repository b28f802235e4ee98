// The UI started through its own init hook, as the renderer application starts it, over the real
// document library: the fake font engine stands in for the font files (none are installed where
// tests run), a recording renderer stands in for the GPU drawing (built and tested on its own), the
// frontend hooks are recording fakes in place of the real menus the program installs (so the hooks
// and the routing are seen on their own; the menus' tests, menu_fixture.h, call the menus directly
// over this fixture), the clock of the routing and the game status are injected, message boxes are
// recorded and the runtime's fatal routine throws.
#pragma once

#include "ui_fixture.h"

#include "quarnui/animation_clock.h"
#include "quarnui/input_routing.h"
#include "quarnui/program_config.h"
#include "quarnui/render_interface.h"
#include "quarnui/ui_state.h"

#include "ostrel/render_interface.h"
#include "quarninput/profiles.h"
#include "quarninput/seams.h"

#include <quarndoc/font.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quarnui_testing {

class RecordingUiRenderer : public quarnui::UiRenderer {
public:
    quarndoc::RenderInterface* get_rml_interface() override { return &library; }
    void set_device(ostrel::RenderInterface*, ostrel::RenderDevice* device) override {
        calls.push_back(device != nullptr ? "set_device" : "set_device null");
    }
    void start(ostrel::RenderCommandList*, uint32_t width, uint32_t height) override {
        calls.push_back("start " + std::to_string(width) + "x" + std::to_string(height));
    }
    void end(ostrel::RenderCommandList*, ostrel::RenderFramebuffer*) override { calls.push_back("end"); }
    void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) override {
        images.push_back("file " + name + " " + std::to_string(bytes.size()));
    }
    void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, int width,
                                       int height) override {
        images.push_back("rgba " + name + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                         std::to_string(bytes.size()));
    }

    quarndoc_testing::RecordingRenderInterface library;
    std::vector<std::string> calls;
    std::vector<std::string> images;
};

class TestFramebuffer : public ostrel::RenderFramebuffer {
public:
    TestFramebuffer(uint32_t w, uint32_t h) : width(w), height(h) {}
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    uint32_t width;
    uint32_t height;
};

// What the fake frontend records and answers.
struct FakeFrontend {
    quarnui::ContextId launcher = quarnui::kNoContext;
    quarnui::ContextId config = quarnui::kNoContext;
    std::vector<std::string> calls;
    int launcher_updates = 0;
    int config_opens = 0;
    bool debug_mode = false;
    bool background_input = false;
    std::atomic<bool> game_started{false};
    std::chrono::nanoseconds now{0};
    RecordingUiRenderer* renderer = nullptr;
};
inline FakeFrontend* g_fake = nullptr;

// A person's window events, as SDL queues them.
inline SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    return e;
}
inline SDL_Event pointer_at(float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = int(x);
    e.motion.y = int(y);
    return e;
}
inline SDL_Event left_button(bool down, float x, float y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = int(x);
    e.button.y = int(y);
    return e;
}
// The pointer moved to a point, then the left button pressed and let go there.
inline std::vector<SDL_Event> click_at(float x, float y) {
    return {pointer_at(x, y), left_button(true, x, y), left_button(false, x, y)};
}
// Notches of the wheel: SDL's positive y turns it away from the person (up).
inline SDL_Event wheel_notches(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    return e;
}

class HookFixture : public ::testing::Test {
protected:
    static constexpr const char* kPrimaryFont = "Primary.ttf";

    void SetUp() override {
        g_fake = &fake;
        if (program_fonts) {
#ifdef QUARN_ASSETS_DIR
            // The UI finds its assets beside the program, as the program runs from its folder.
            working_folder = std::filesystem::current_path();
            std::filesystem::current_path(std::filesystem::path(QUARN_ASSETS_DIR).parent_path());
#endif
            quarndoc::SetFontEngine(nullptr);
            quarnui::register_primary_font("VelmiroNormal.otf", "Velmiro");
            const std::vector<std::string>& extra = quarnui::get_extra_font_files();
            if (std::find(extra.begin(), extra.end(), "VelmiroBold.otf") == extra.end())
                quarnui::register_extra_font("VelmiroBold.otf");
        } else {
            quarndoc::SetFontEngine(&fonts);
            for (const char* file : {kPrimaryFont, "NotoEmoji-Regular.ttf", "promptfont/promptfont.ttf"}) {
                fonts.Declare(quarnui::get_asset_path(file).string(), {quarndoc_testing::kFakeFamily, 400, false, {}});
            }
            quarnui::register_primary_font(kPrimaryFont, quarndoc_testing::kFakeFamily);
        }
        quarnui::set_ui_renderer_factory([](ostrel::RenderInterface*, ostrel::RenderDevice*) {
            auto renderer = std::make_unique<RecordingUiRenderer>();
            g_fake->renderer = renderer.get();
            return std::unique_ptr<quarnui::UiRenderer>(std::move(renderer));
        });
        quarnui::FrontendHooks hooks;
        hooks.init_launcher_menu = [] {
            g_fake->calls.push_back("init_launcher_menu");
            g_fake->launcher = quarnui::create_context();
        };
        hooks.get_launcher_context = [] { return g_fake->launcher; };
        hooks.update_launcher_menu = [] { ++g_fake->launcher_updates; };
        hooks.init_prompt_context = [] { g_fake->calls.push_back("init_prompt_context"); };
        hooks.init_assign_players_modal = [] { g_fake->calls.push_back("init_assign_players_modal"); };
        hooks.init_config_modal = [] {
            g_fake->calls.push_back("init_config_modal");
            g_fake->config = quarnui::create_context();
        };
        hooks.get_config_modal_context = [] { return g_fake->config; };
        hooks.open_config = [] { ++g_fake->config_opens; };
        hooks.get_background_input_mode = [] { return g_fake->background_input; };
        hooks.get_debug_mode = [] { return g_fake->debug_mode; };
        quarnui::set_frontend_hooks(hooks);
        quarninput::set_runtime_hooks({[] { return g_fake->game_started.load(); }, nullptr});
        quarnui::set_routing_clock([] { return g_fake->now; });
        quarnui::set_message_sink([this](const std::string& text) { messages.push_back(text); });
        quarnui::init_hook(nullptr, nullptr);
        renderer = fake.renderer;
    }

    void TearDown() override {
        quarnui::try_close_current_context();
        quarnui::deinit_hook();
        quarnui::set_frontend_hooks({});
        quarnui::set_ui_renderer_factory(&quarnui::make_lumo_ui_renderer); // the program's default again
        quarnui::set_routing_clock(nullptr);
        quarnui::set_message_sink(nullptr);
        quarnui::set_redraw_requester(nullptr);
        quarnui::set_widget_clock(nullptr);
        quarninput::set_runtime_hooks({});
        quarninput::reset_input_tables();
        quarndoc::SetFontEngine(nullptr);
        g_fake = nullptr;
        if (!working_folder.empty()) std::filesystem::current_path(working_folder);
    }

    // The widgets' clock from here on reads `now_ns`, set to 0 with the animations awake; the
    // fixture's teardown gives the runtime's clock back.
    static void fake_widget_clock(uint64_t* now_ns) {
        static std::atomic<uint64_t*> clock_now{nullptr};
        clock_now.store(now_ns);
        *now_ns = 0;
        quarnui::set_widget_clock([] { return *clock_now.load(); });
        quarnui::note_ui_activity();
    }

    // One presented frame.
    void frame(uint32_t width = 1920, uint32_t height = 1080) {
        TestFramebuffer target(width, height);
        quarnui::draw_hook(nullptr, &target);
    }
    quarndoc::Context* library() {
        std::lock_guard lock(quarnui::ui_mutex());
        return quarnui::get_ui_state()->context;
    }
    std::vector<quarnui::ShownContext> shown() {
        std::lock_guard lock(quarnui::ui_mutex());
        return quarnui::get_ui_state()->shown;
    }

    // Set before SetUp: the program's own fonts drawn by FreeType in place of the fake engine,
    // for what depends on the real glyphs' widths (whether a page fits a window).
    bool program_fonts = false;
    std::filesystem::path working_folder;
    FakeFrontend fake;
    quarndoc_testing::FakeFontEngine fonts;
    RecordingUiRenderer* renderer = nullptr;
    std::vector<std::string> messages;
    harness::ThrowOnFatal throw_on_fatal;
};

} // namespace quarnui_testing
