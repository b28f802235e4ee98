// The mod texture exports over the UI's own hooks: requests and releases reach the renderer only
// inside the draw hook, ids are never reused, and sizes and ranges are checked before an id is
// taken.
#include "api_calls.h"
#include "hook_fixture.h"

#include "quarnui/ui_api.h"

#include "harness/rdram_fixture.h"
#include "kalvane/error_handling.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace quarnui_testing;
using harness::Args;

class ModImageExports : public HookFixture, public GuestCalls {
protected:
    static void SetUpTestSuite() { quarnui::register_ui_exports(); }
    void SetUp() override {
        HookFixture::SetUp();
        ASSERT_TRUE(block);
    }
    template <typename Body>
    std::string fatal_of(Body&& body) {
        return fatal_message(messages, body);
    }
    int32_t rgba(uint32_t width, uint32_t height, uint32_t address = kPixels) {
        return call("quarnui_create_texture_rgba32", {.a0 = address, .a1 = width, .a2 = height}).v0_s32();
    }
    std::string src_of(uint32_t id) {
        const quarndoc::Variant* src = quarnui::ResourceId{id}.as_element()->get_base()->GetAttribute("src");
        return src != nullptr ? src->Get<quarndoc::String>() : std::string();
    }

    static constexpr uint32_t kPixels = 0x80100000u;
    static constexpr uint32_t kEnd = 0x80000000u + uint32_t(quarn::rdram_committed_size);
};

TEST_F(ModImageExports, TexturesAreQueuedByNameAndIdsAreNeverReused) {
    const int32_t first = rgba(2, 3);
    const int32_t file = call("quarnui_create_texture_image_bytes", {.a0 = kPixels, .a1 = 7}).v0_s32();
    EXPECT_EQ(file, first + 1);
    frame();
    EXPECT_EQ(renderer->images, (std::vector<std::string>{"rgba " + quarnui::mod_texture_name(first) + " 2x3 24",
                                                          "file " + quarnui::mod_texture_name(file) + " 7"}));
    call("quarnui_destroy_texture", {.a0 = uint32_t(first)});
    EXPECT_EQ(rgba(1, 1), file + 1) << "a destroyed id is not given out again";
    // Zero sizes are accepted, with any address.
    EXPECT_EQ(rgba(0, 5, 0), file + 2);
    EXPECT_EQ(call("quarnui_create_texture_image_bytes", {.a0 = 0, .a1 = 0}).v0_s32(), file + 3);
}

TEST_F(ModImageExports, TextureNamesAreUnsigned) {
    EXPECT_EQ(quarnui::mod_texture_name(0), "?/mod_api/0");
    EXPECT_EQ(quarnui::mod_texture_name(-1), "?/mod_api/4294967295");
}

// The release is applied by the draw hook on the renderer's thread, never by the game thread.
TEST_F(ModImageExports, ADestroyIsReleasedInTheNextFrame) {
    const int32_t id = rgba(1, 1);
    // Shown in an image view, so the library has loaded it when the destroy comes.
    quarnui::ContextId ctx = quarnui::create_context();
    ctx.open();
    call("quarnui_create_imageview", {.a0 = ctx.value, .a1 = 0xFFFFFFFEu, .a2 = uint32_t(id)});
    ctx.close();
    quarnui::show_context(ctx);
    frame();
    ASSERT_EQ(renderer->library.loaded_sources, std::vector<quarndoc::String>{quarnui::mod_texture_name(id)});
    std::thread game([&] {
        CpuContext game_cpu{};
        harness::call(quarn::overlays::get_base_export("quarnui_destroy_texture"), rdram, game_cpu,
                      {.a0 = uint32_t(id)});
    });
    game.join();
    EXPECT_TRUE(renderer->library.released.empty());
    frame();
    EXPECT_EQ(renderer->library.released.size(), 1u);
}

TEST_F(ModImageExports, ADoubleDestroyAndAnUnknownIdAreFatal) {
    const int32_t id = rgba(1, 1);
    call("quarnui_destroy_texture", {.a0 = uint32_t(id)});
    const std::string message = "Fatal error in mod - attempted to destroy texture that doesn't exist!";
    EXPECT_EQ(fatal_of([&] { call("quarnui_destroy_texture", {.a0 = uint32_t(id)}); }), message);
    EXPECT_EQ(fatal_of([&] { call("quarnui_destroy_texture", {.a0 = uint32_t(id + 1000)}); }), message);
    // The images lock is free again for the next mod call.
    EXPECT_EQ(rgba(1, 1), id + 1);
}

// Fault: sizes whose byte count wraps in 32 bits, oversized sides and ranges outside RDRAM stop
// the program before an id is taken or a byte is queued.
TEST_F(ModImageExports, BadSizesAndRangesAreRefusedBeforeAnIdIsTaken) {
    const int32_t before = rgba(1, 1);
    struct Row {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    const std::string p = "Fatal error in mod - ";
    const Row rows[] = {
        {"wrapping size", [&] { rgba(65536, 65536); }, p + "attempted to create a texture of 65536 x 65536 pixels"},
        {"wide", [&] { rgba(16385, 1); }, p + "attempted to create a texture of 16385 x 1 pixels"},
        {"tall", [&] { rgba(1, 0xFFFFFFFFu); }, p + "attempted to create a texture of 1 x 4294967295 pixels"},
        {"pixels past RDRAM", [&] { rgba(2, 2, kEnd - 8); },
         p + "the image bytes at 0x9FFFFFF8 (16 bytes) is outside RDRAM"},
        {"pixels at 0", [&] { rgba(1, 1, 0); }, p + "the image bytes at 0x00000000 (4 bytes) is outside RDRAM"},
        {"file past RDRAM", [&] { call("quarnui_create_texture_image_bytes", {.a0 = kPixels, .a1 = 0xFFFFFFFFu}); },
         p + "the image bytes at 0x80100000 (4294967295 bytes) is outside RDRAM"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(fatal_of(row.call), row.message);
    }
    EXPECT_EQ(rgba(1, 1), before + 1);
    frame();
    EXPECT_EQ(renderer->images.size(), 2u) << "nothing of the refused calls was queued";
    // The largest side is accepted.
    EXPECT_GE(rgba(16384, 1), 0);
}

TEST_F(ModImageExports, ImageViewsShowATextureByName) {
    quarnui::ContextId ctx = quarnui::create_context();
    ctx.open();
    const uint32_t view = call("quarnui_create_imageview", {.a0 = ctx.value, .a1 = 0xFFFFFFFEu, .a2 = 5}).v0_u32();
    EXPECT_EQ(quarnui::ResourceId{view}.as_element()->get_parent(), ctx.get_root_element());
    EXPECT_EQ(src_of(view), "?/mod_api/5");
    call("quarnui_set_imageview_texture", {.a0 = view, .a1 = 0xFFFFFFFFu});
    EXPECT_EQ(src_of(view), "?/mod_api/4294967295");
    EXPECT_EQ(fatal_of([&] { call("quarnui_set_imageview_texture", {.a0 = 0xFFFFFFFFu, .a1 = 1}); }),
              "Fatal error in mod - attempted to set texture of non-element");
    ctx.close();
}

using ModImageExportsDeathTest = ModImageExports;

TEST_F(ModImageExportsDeathTest, ADoubleDestroyEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int32_t id = rgba(1, 1);
    EXPECT_EXIT(die_with([&] {
                    call("quarnui_destroy_texture", {.a0 = uint32_t(id)});
                    call("quarnui_destroy_texture", {.a0 = uint32_t(id)});
                }),
                ::testing::ExitedWithCode(1),
                "Fatal error in mod - attempted to destroy texture that doesn't exist!\nExiting with exit status "
                "'1'\\. Function release_texture, at file quarnui\\\\src\\\\api\\\\ui_api_images:[0-9]+");
}

} // namespace

namespace {

// A mod on a real game thread builds its UI through the exports while the renderer thread (here
// the test's) draws frames; the context's lock keeps the two apart.
TEST_F(ModImageExports, AGameThreadBuildsThroughTheExportsWhileFramesAreDrawn) {
    constexpr uint32_t kText = 0x80200000u;
    quarn::write_string(rdram, kText, "from the mod");
    std::atomic<bool> done{false};
    std::atomic<uint32_t> context_id{0xFFFFFFFFu};
    std::atomic<int> frames{0};
    std::vector<uint32_t> labels;
    std::thread game([&] {
        // Starts once a frame has been drawn, so building and drawing overlap.
        const auto start_limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames.load() == 0 && std::chrono::steady_clock::now() < start_limit) std::this_thread::yield();
        CpuContext game_cpu{};
        auto run = [&](const char* name, const Args& args) {
            return harness::call(quarn::overlays::get_base_export(name), rdram, game_cpu, args);
        };
        const uint32_t context = run("quarnui_create_context", {}).v0_u32();
        run("quarnui_show_context", {.a0 = context});
        for (int i = 0; i < 50; ++i) {
            run("quarnui_open_context", {.a0 = context});
            labels.push_back(
                run("quarnui_create_label", {.a0 = context, .a1 = 0xFFFFFFFEu, .a2 = kText, .a3 = 1}).v0_u32());
            run("quarnui_set_width", {.a0 = labels.back(), .a1 = std::bit_cast<uint32_t>(10.0f + i), .a2 = 1});
            const int32_t texture = run("quarnui_create_texture_rgba32", {.a0 = kText, .a1 = 1, .a2 = 1}).v0_s32();
            run("quarnui_create_imageview", {.a0 = context, .a1 = 0xFFFFFFFEu, .a2 = uint32_t(texture)});
            run("quarnui_destroy_texture", {.a0 = uint32_t(texture)});
            run("quarnui_close_context", {.a0 = context});
        }
        context_id = context;
        done = true;
    });
    // Frames until the game thread is through, bounded so a deadlock fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        frame();
        ++frames;
    }
    game.join();
    ASSERT_TRUE(done) << "the game thread did not finish within 30 s";
    frame();
    quarnui::ContextId ctx{context_id.load()};
    EXPECT_TRUE(quarnui::is_context_shown(ctx));
    ctx.open();
    EXPECT_EQ(ctx.get_root_element()->get_children().size(), 100u);
    ctx.close();
}

} // namespace
