// The lock order UI mutex → prompt mutex → context lock, on real threads: a game thread building
// into a shown context while the renderer draws frames, the main thread queueing events and
// asking the queries meanwhile, and a prompt replaced from the main thread and from a handler on
// the renderer thread at once. Every wait is bounded; a deadlock ends the run with its name. Run
// under ThreadSanitizer as well.
#include "hook_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quarnui::ContextId;
namespace q = quarnui;

void wait_or_die(std::future<void>& done, const char* what) {
    if (done.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s did not finish\n", what);
        std::abort();
    }
    done.get();
}

using UiThreads = quarnui_testing::HookFixture;

TEST_F(UiThreads, AGameThreadBuildsIntoAShownContextWhileFramesAreDrawn) {
    ContextId ctx = q::create_context();
    q::show_context(ctx);
    constexpr int kRounds = 150;
    std::atomic<bool> game_done{false};
    std::atomic<int> frames{0};

    auto game = std::async(std::launch::async, [&] {
        std::vector<q::Element*> built;
        for (int i = 0; i < kRounds; ++i) {
            // Halfway, the game thread lets the renderer thread draw at least one frame, so the
            // two really overlap however the threads are scheduled (bounded: a stuck renderer
            // thread fails below instead of hanging here).
            if (i == kRounds / 2) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (frames.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            }
            ctx.open();
            auto* e = ctx.create_element<q::Element>(ctx.get_root_element(), 0u, "div", true);
            e->set_width(float(i % 50), q::Unit::Dp);
            e->set_text("row " + std::to_string(i));
            built.push_back(e);
            if (i % 3 == 2) {
                ctx.get_root_element()->remove_child(built.front()->get_resource_id(), true);
                built.erase(built.begin());
            }
            ctx.close();
            q::queue_image_from_bytes_rgba32("?/mod_api/" + std::to_string(i), std::vector<char>(4), 1, 1);
            q::release_image("?/mod_api/" + std::to_string(i));
        }
        game_done = true;
    });
    auto main_thread = std::async(std::launch::async, [&] {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        while (!game_done) {
            motion.motion.x = (motion.motion.x + 37) % 1000;
            q::queue_event(motion);
            (void)q::is_context_capturing_input();
            (void)q::is_mouse_input_active();
            std::this_thread::yield();
        }
    });
    auto drawing = std::async(std::launch::async, [&] {
        while (!game_done) {
            frame();
            ++frames;
        }
        frame();
    });
    wait_or_die(game, "the game thread");
    wait_or_die(main_thread, "the main thread");
    wait_or_die(drawing, "the renderer thread");

    EXPECT_GT(frames.load(), 0);
    ctx.open();
    EXPECT_EQ(ctx.get_root_element()->get_children().size(), size_t(kRounds - kRounds / 3));
    ctx.close();
    EXPECT_EQ(renderer->images.size(), size_t(kRounds));
}

// A prompt as the widgets build it: its own mutex guards its state and is held while its context
// is open, taken after the UI mutex on every thread.
struct FakePrompt {
    std::mutex mutex;
    ContextId ctx = q::kNoContext;
    int replaced = 0;

    void open(const std::string& text) {
        std::lock_guard ui(q::ui_mutex());
        std::lock_guard own(mutex);
        ctx.open();
        q::Element* root = ctx.get_root_element();
        root->clear_children();
        ctx.create_element<q::Element>(root, 0u, "div", true)->set_text(text);
        ctx.close();
        ++replaced;
        // Shows take the UI mutex again (recursive): no other order between the two exists.
        if (!q::is_context_shown(ctx)) q::show_context(ctx);
    }
};
FakePrompt* g_prompt = nullptr;

TEST_F(UiThreads, ThePromptOpenedOnTheMainThreadWhileAHandlerReplacesItOnTheRenderer) {
    FakePrompt prompt;
    g_prompt = &prompt;
    prompt.ctx = q::create_context();
    // The renderer's handler: it runs inside the draw hook, with the UI mutex held.
    fake.launcher = q::create_context();
    q::FrontendHooks hooks = q::get_frontend_hooks();
    hooks.update_launcher_menu = [] { g_prompt->open("from a handler"); };
    q::set_frontend_hooks(hooks);
    q::show_context(fake.launcher);

    std::atomic<bool> done{false};
    auto main_thread = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200; ++i) prompt.open("from the main thread");
        done = true;
    });
    auto drawing = std::async(std::launch::async, [&] {
        while (!done) frame();
    });
    wait_or_die(main_thread, "the main thread");
    wait_or_die(drawing, "the renderer thread");
    EXPECT_GE(prompt.replaced, 200);
    EXPECT_TRUE(q::is_context_shown(prompt.ctx));
    g_prompt = nullptr;
}

} // namespace
