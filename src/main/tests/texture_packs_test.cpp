// The texture-pack content as the port registers it: which mods are packs, what the renderer is
// told of their switch option, and that enabling one with the mod-context lock held (as every
// content callback runs) finishes without taking that lock again.

#include "texture_packs.h"

#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using quarn::mods::ModContext;
using quarnui::renderer::ModOptionType;

namespace {

// Puts a fresh ModContext in place of the process-wide one for each test, backed by a temporary
// folder. Tests write their mods first and then call scan, which reads them from disk.
class TexturePacks : public ::testing::Test {
protected:
    TexturePacks() {
        fs::create_directories(folder.path() / "mods");
        fs::create_directories(folder.path() / "mod_config");
        auto owned = std::make_unique<ModContext>();
        context = owned.get();
        // The raw pointer is taken before the move, as the unique_ptr is empty afterwards. The
        // swap also comes before register_texture_pack_content, which is given no context and so
        // has to find this one installed.
        previous = quarn::mods::replace_mod_context(std::move(owned));
        context->register_game("skelmoor");
        context->set_mods_json_path(folder.path() / "mods.json");
        context->set_mod_config_folder(folder.path() / "mod_config");
        pack_type = t2::register_texture_pack_content();
    }
    ~TexturePacks() override {
        // The hooks go first: a test may have installed one that refers to its own local
        // variables, which are gone by now. Putting the previous context back then drops the
        // test's context, while the folder still exists.
        quarnui::renderer::set_context_hooks({});
        quarn::mods::replace_mod_context(std::move(previous));
    }

    // A folder mod; `option` is the JSON of its config schema's one option, empty for none.
    void write_mod(const std::string& id, bool pack, const std::string& option = {}, bool toggleable = false) {
        const fs::path root = folder.path() / "mods" / id;
        fs::create_directories(root);
        // The manifest is left open here, each optional field adds its own leading comma, and the
        // closing brace is written with the file. The id goes into the JSON unescaped, so it must
        // hold no quotes or backslashes.
        std::string manifest = R"({"id": ")" + id + R"(", "game": "skelmoor", "display_name": ")" + id +
                               R"(", "version": "1.0.0")";
        if (toggleable) manifest += R"(, "runtime_toggleable": true)";
        if (!option.empty()) manifest += R"(, "config_schema": {"options": [)" + option + "]}";
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before scan reads it.
        std::ofstream(root / "mod.json") << manifest << "}";
        if (pack) std::ofstream(root / "lumo.json") << "{}";
    }
    // Captures standard output only to keep the scan's messages out of the test log; the captured
    // text is dropped.
    void scan() {
        testing::internal::CaptureStdout();
        context->scan_mods(folder.path() / "mods");
        testing::internal::GetCapturedStdout();
    }

    harness::TempFolder folder;
    std::unique_ptr<ModContext> previous;
    // Not owned: it points into the context installed by the constructor and is valid until the
    // destructor swaps that out.
    ModContext* context = nullptr;
    quarn::mods::ModContentTypeId pack_type = 0;
};

TEST_F(TexturePacks, AModWithLumoJsonIsAPackThatMaySwitchWhileTheGamePlays) {
    write_mod("hd_pack", true, {}, true);
    write_mod("plain", false);
    scan();
    EXPECT_TRUE(context->mod_has_content("hd_pack", pack_type));
    EXPECT_FALSE(context->mod_has_content("plain", pack_type));
    EXPECT_EQ(context->container_types().count("lmz"), 1u);
    EXPECT_FALSE(context->container_types().at("lmz")); // no manifest needed

    // While a game runs, only a runtime-toggleable mod may still be switched.
    context->set_game_running(true);
    EXPECT_TRUE(context->enable_mod("hd_pack", true));
    EXPECT_FALSE(context->enable_mod("plain", true));
}

TEST_F(TexturePacks, TheSwitchOptionIsReportedByItsKindAndValue) {
    // The value is 0 or 1 for a Bool and the index of the chosen entry for an Enum, so "On" in
    // ["Off", "On"] gives 1. A Number is reported as Other with value 0, although its default is
    // 1.
    struct Case {
        const char* label;
        std::string option; // empty: no option
        bool reported;
        ModOptionType type;
        size_t enum_values;
        uint32_t value;
    };
    const std::vector<Case> cases = {
        {"no option", "", false, ModOptionType::Other, 0, 0},
        {"bool on", R"({"id": "_quarn_texture_pack_enabled", "name": "On", "type": "Bool", "default": true})", true,
         ModOptionType::Bool, 0, 1},
        {"bool off", R"({"id": "_quarn_texture_pack_enabled", "name": "On", "type": "Bool", "default": false})",
         true, ModOptionType::Bool, 0, 0},
        {"enum second of two",
         R"({"id": "_quarn_texture_pack_enabled", "name": "On", "type": "Enum", "options": ["Off", "On"], "default": "On"})",
         true, ModOptionType::Enum, 2, 1},
        {"enum of three",
         R"({"id": "_quarn_texture_pack_enabled", "name": "On", "type": "Enum", "options": ["A", "B", "C"], "default": "A"})",
         true, ModOptionType::Enum, 3, 0},
        {"number", R"({"id": "_quarn_texture_pack_enabled", "name": "On", "type": "Number", "min": 0, "max": 1, "step": 1, "precision": 0, "percent": false, "default": 1})",
         true, ModOptionType::Other, 0, 0},
        {"other id", R"({"id": "pack_enabled", "name": "On", "type": "Bool", "default": true})", false,
         ModOptionType::Other, 0, 0},
    };
    // The index makes the mod id, so the loop after the scan finds the mod of each case again.
    for (size_t i = 0; i < cases.size(); ++i) write_mod("mod_" + std::to_string(i), true, cases[i].option);
    scan();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const auto state = t2::texture_pack_switch(*context, "mod_" + std::to_string(i));
        // Stops the test on a mismatch, so that the lines below read a state only where one was
        // expected and returned.
        ASSERT_EQ(state.has_value(), cases[i].reported);
        if (!state) continue;
        EXPECT_EQ(state->type, cases[i].type);
        EXPECT_EQ(state->enumValueCount, cases[i].enum_values);
        EXPECT_EQ(state->value, cases[i].value);
    }
}

TEST_F(TexturePacks, EnablingAPackUnderTheModLockAsksTheSameContextWithoutRelocking) {
    write_mod("hd_pack", true, R"({"id": "_quarn_texture_pack_enabled", "name": "On", "type": "Bool", "default": true})");
    scan();

    quarnui::renderer::ContextHooks hooks;
    t2::fill_texture_pack_hooks(hooks);
    std::optional<quarnui::renderer::TexturePackSwitch> seen;
    // The original hook is copied out before the wrapper replaces it; the wrapper would otherwise
    // call itself. The wrapper notes each answer in `seen` and passes it on.
    auto ask = hooks.texturePackSwitch;
    hooks.texturePackSwitch = [&](const std::string& id) { return seen = ask(id); };
    quarnui::renderer::set_context_hooks(hooks);

    // Taking the lock again would hang this thread: it runs apart, with a bounded wait.
    auto done = std::async(std::launch::async, [&] {
        // The lock is held by the same thread that enables the mod, as in a content callback. It
        // is released when the lambda ends, so the calls at the end of the test can take it.
        std::lock_guard lock(quarn::mods::mod_context_mutex());
        return context->enable_mod("hd_pack", true);
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the lock was taken twice";
    EXPECT_TRUE(done.get());
    // An empty value would mean that enabling the pack never asked for its switch, and the wait
    // above would have proved nothing.
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->type, ModOptionType::Bool);
    EXPECT_EQ(seen->value, 1u);

    // Outside a content callback the renderer's questions take the lock themselves.
    EXPECT_EQ(hooks.modFilename("hd_pack"), (folder.path() / "mods" / "hd_pack").string());
    EXPECT_TRUE(hooks.texturePackSwitch("hd_pack").has_value());
}

} // namespace
