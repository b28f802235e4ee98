// The runtime functions mods import, called by the game's calling convention: the heap, the
// calling mod's configuration, the version, the save file and its path, and the hook results.

#include "mod_exports.h"
#include "mod_hooks_events.h"
#include "mod_config_fixture.h"
#include "quarn/heap.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/save_memory.h"
#include "quarn/version.h"

#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <future>
#include <mutex>
#include <thread>

namespace {

namespace mods = quarn::mods;
using quarn::config::ConfigValue;

// Mod index 0 is cool_mod; no other mod is loaded.
std::string loaded_ids(std::size_t index) { return index == 0 ? "cool_mod" : ""; }

// An extended export as the loader's trampoline makes it: the mod's index fixed.
template <quarn::overlays::ExtendedExportFunction F, std::size_t Index = 0>
void as_mod(std::uint8_t* rdram, CpuContext* ctx) {
    // The index is a template argument, so each instance is a plain function whose address fits a
    // GameFunction, with no state to carry along.
    F(rdram, ctx, Index);
}

GameFunction base_export(const char* name) {
    GameFunction f = quarn::overlays::get_base_export(name);
    // EXPECT is used because ASSERT returns without a value and so works only in void functions.
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// A free area of the test RDRAM for the strings mods pass.
constexpr std::uint32_t text_area = 0x80400000u;

// Joins the emulated memory, registers and call() of the RDRAM harness with the temporary mod
// context. No test here starts the configuration thread, so option changes are written at once.
class ModExports : public harness::RdramTest, public quarn_test::ModConfigFixture {
protected:
    ModExports() {
        // Export registrations are global, so they are emptied before the ones under test are
        // added.
        quarn::overlays::clear_registrations();
        quarn::register_heap_exports();
        quarn::register_config_exports();
        mods::register_hook_exports();
        mods::set_loaded_mod_id_source(loaded_ids);
        testing::internal::CaptureStdout();
        // The heap starts at 0x81000000, above text_area at 0x80400000, so strings placed by
        // text() do not overwrite heap blocks. What the heap prints while it starts is captured
        // and dropped.
        quarn::init_heap(rdram, 0x81000000u);
        testing::internal::GetCapturedStdout();
    }
    // Puts back the global state the constructor and the tests set. The tables are cleared here
    // too, so a test that installs hooks needs no cleanup of its own.
    ~ModExports() override {
        mods::set_loaded_mod_id_source(nullptr);
        mods::clear_hook_tables();
        quarn::overlays::clear_registrations();
    }

    // Returns the address so that the call can stand directly as an argument. Without a second
    // argument each string replaces the one before, so only the latest is valid.
    std::uint32_t text(const std::string& s, std::uint32_t at = text_area) {
        quarn::write_string(rdram, at, s);
        return at;
    }

    // The text printed on standard error by a call that must stop as a mod error.
    template <typename Body>
    std::string mod_error(Body&& body) {
        // The harness turns the fatal exit into an exception, which lets the test go on
        // afterwards. Capturing ends after the catch, so the message is complete whether or not
        // the body threw.
        testing::internal::CaptureStderr();
        bool stopped = false;
        try {
            body();
        } catch (const harness::FatalError& e) {
            stopped = true;
            EXPECT_EQ(e.status, 1);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(stopped) << "the call went on";
        // rfind with position 0 matches at the start only, so the prefix must come first and not
        // merely occur somewhere.
        EXPECT_EQ(err.rfind("Fatal error in mod - ", 0), 0u) << err;
        return err;
    }
};

// Checks alignment to 16 bytes, blocks that do not overlap, and the bookkeeping of the heap after
// everything is freed.
TEST_F(ModExports, AllocAndFreeByTheCallingConvention) {
    GameFunction alloc = base_export("quarn_alloc");
    GameFunction free = base_export("quarn_free");
    const std::uint32_t a = call(alloc, {.a0 = 100}).v0_u32();
    const std::uint32_t b = call(alloc, {.a0 = 1}).v0_u32();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(a % 16, 0u);
    EXPECT_GE(b, a + 100);
    EXPECT_EQ(call(alloc, {.a0 = 0x40000000u}).v0, 0u) << "a request larger than the heap gets 0";
    // Freeing address 0 is allowed and does nothing, as with the C function.
    call(free, {.a0 = 0});
    call(free, {.a0 = a});
    call(free, {.a0 = b});
    EXPECT_EQ(quarn::guest_heap()->allocated, 0u);
    // The block was freed just above, so freeing it again must stop as a mod error.
    mod_error([&] { call(free, {.a0 = b}); });
}

// One read of an option through one export. Which result field counts depends on the export: f0
// for "double", string for a "string" read that succeeds, v0 for the rest.
struct ConfigCase {
    const char* option;
    const char* export_name;
    std::uint64_t v0;
    double f0;
    const char* string; // for the string export
};

TEST_F(ModExports, ConfigExportsReadTheCallingModsOptions) {
    const std::map<std::string, GameFunction> exports = {
        {"u32", as_mod<mods::quarn_get_config_u32>},
        {"double", as_mod<mods::quarn_get_config_double>},
        {"string", as_mod<mods::quarn_get_config_string>},
        {"bool", as_mod<mods::quarn_get_config_bool>},
    };
    // The calls below go to the functions directly, through as_mod. This loop checks separately
    // that the names are registered for mods to import.
    for (const char* name : {"quarn_get_config_u32", "quarn_get_config_double", "quarn_get_config_string",
                             "quarn_get_config_bool", "quarn_change_save_file"}) {
        EXPECT_NE(quarn::overlays::get_ext_export(name), nullptr) << name;
    }
    // The manifest's default is "Slow", index 1, so this moves the option to index 0, "Fast".
    ASSERT_TRUE(context().set_mod_config_value("cool_mod", "mode", ConfigValue{std::uint32_t{0}}));
    const ConfigCase cases[] = {
        {"mode", "u32", 0, 0, nullptr},
        {"speed", "double", 0, 2.5, nullptr},
        {"title", "string", 1, 0, "Tovrin"},
        {"hard", "bool", 1, 0, nullptr},
        // Another kind or an unknown option reads as 0.
        {"speed", "u32", 0, 0, nullptr},
        {"mode", "bool", 0, 0, nullptr},
        {"nothing", "string", 0, 0, nullptr},
        {"nothing", "double", 0, 0.0, nullptr},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " as " + c.export_name);
        // Puts a value into f0 that no case expects, so a result of 0.0 must have been written by
        // the export and cannot be a leftover.
        ctx.fpr[0].d = -1;
        const harness::Result r = call(exports.at(c.export_name), {.a0 = text(c.option)});
        const std::string kind = c.export_name;
        if (kind == "double") {
            EXPECT_EQ(r.d0, c.f0);
        } else if (kind == "string" && c.string) {
            ASSERT_NE(r.v0_u32(), 0u);
            EXPECT_EQ(quarn::read_string(rdram, r.v0_u32()), c.string);
            EXPECT_TRUE(quarn::heap_is_allocated_block(quarn::guest_heap(), quarn::host_pointer(rdram, r.v0_u32())))
                << "the copy is the mod's to free";
        } else {
            EXPECT_EQ(r.v0, c.v0);
        }
    }
}

TEST_F(ModExports, AConfigStringDoesNotFitAFullHeap) {
    // Large blocks use up most of the heap quickly, and the 16-byte ones then fill the gaps, until
    // no room is left for the copy of the string. The export must answer 0 and not stop the mod.
    while (quarn::alloc(rdram, 1 << 20) != 0) {
    }
    while (quarn::alloc(rdram, 16) != 0) {
    }
    EXPECT_EQ(call(as_mod<mods::quarn_get_config_string>, {.a0 = text("title")}).v0, 0u);
}

TEST_F(ModExports, BadStringsAndUnknownCallersAreModErrors) {
    // A string running to the end of the committed RDRAM without a NUL.
    const std::uint32_t last = 0x80000000u + static_cast<std::uint32_t>(quarn::rdram_committed_size) - 8;
    quarn::fill_rdram(rdram, last, 'x', 8);
    struct Case {
        const char* name;
        GameFunction function;
        std::uint32_t a0;
        const char* says;
    };
    // The first three fail on the string's address, the last on the caller: loaded_ids knows index
    // 0 only, and the wrapper passes 3.
    const Case cases[] = {
        {"no end", as_mod<mods::quarn_get_config_u32>, last, "has no end"},
        {"outside RDRAM", as_mod<mods::quarn_get_config_bool>, 0x7FFFFFF0u, "lies outside"},
        {"past the committed RDRAM", as_mod<mods::quarn_get_config_bool>, 0xA0000000u, "lies outside"},
        {"unknown mod", as_mod<mods::quarn_get_config_u32, 3>, text_area, "mod index 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = mod_error([&] { call(c.function, {.a0 = c.a0}); });
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

// From inside a read: whether another thread could take the config lock, which every change of an
// option's value takes, at that moment.
std::mutex* g_config_lock = nullptr;
// The probe takes no arguments and returns nothing, so the lock to try and the answer pass through
// globals.
bool g_lock_free_inside_read = false;
void try_the_lock_from_another_thread() {
    // A second thread is needed because calling try_lock on a std::mutex the same thread already
    // holds is undefined. get() waits for the answer, so the read is still in progress while the
    // lock is tried.
    g_lock_free_inside_read = std::async(std::launch::async, [] {
                                  const bool took = g_config_lock->try_lock();
                                  if (took) g_config_lock->unlock();
                                  return took;
                              }).get();
}

// The first half races reads against 200 rising values, 11 to 210. The second half tests the lock
// itself, with a probe that runs in the middle of a read.
TEST_F(ModExports, AConfigExportReadsWhatAnotherThreadSetsUnderTheLock) {
    GameFunction read_speed = as_mod<mods::quarn_get_config_double>;
    const std::uint32_t option = text("speed");
    constexpr int changes = 200;
    std::atomic<bool> done{false};
    std::thread menu([&] {
        for (int i = 1; i <= changes; ++i) context().set_mod_config_value("cool_mod", "speed", ConfigValue{10.0 + i});
        done = true;
    });
    double last = 2.5; // the default; every change is larger
    bool went_back = false;
    while (!done.load()) {
        const double seen = call(read_speed, {.a0 = option}).d0;
        // The values only grow, so a smaller one than the last seen means a stale read. The result
        // is collected and checked after the join, since leaving the test early with a joinable
        // thread would end the process.
        went_back = went_back || seen < last;
        last = seen;
    }
    menu.join();
    EXPECT_FALSE(went_back) << "a read saw an older value after a newer one";
    // After the join the last change must be visible: 10 + 200 = 210.
    EXPECT_EQ(call(read_speed, {.a0 = option}).d0, 10.0 + changes);

    // The loop above passes whenever the reads happen to fall between changes; this shows the
    // lock itself: a change cannot come in while a read is inside.
    g_config_lock = &context().config_mutex();
    // Starts as true, the failing answer, so the test also fails if the probe is never called.
    g_lock_free_inside_read = true;
    // Removes the probe when the scope ends, so later reads do not run it.
    struct Probe {
        Probe() { mods::set_config_read_probe(&try_the_lock_from_another_thread); }
        ~Probe() { mods::set_config_read_probe(nullptr); }
    };
    {
        const Probe probe;
        EXPECT_EQ(call(read_speed, {.a0 = option}).d0, 10.0 + changes);
    }
    EXPECT_FALSE(g_lock_free_inside_read) << "another thread took the config lock while a read was inside";
}

// Each argument is the address for one number of the version: a0 gets 1, a1 is null and drops the
// 2, a2 gets 3. The "-beta" suffix is not passed on.
TEST_F(ModExports, TheVersionExportWritesThreeWords) {
    const quarn::Version previous = quarn::get_project_version();
    quarn::set_project_version({1, 2, 3, "-beta"});
    call(base_export("quarn_get_version"), {.a0 = 0x80001000u, .a1 = 0, .a2 = 0x80001008u});
    EXPECT_EQ(quarn::load_u32(rdram, 0x80001000u), 1u);
    // This word lies between the two targets, so it also shows that neither write spilled over.
    EXPECT_EQ(quarn::load_u32(rdram, 0x80001004u), 0u) << "a null address is skipped";
    EXPECT_EQ(quarn::load_u32(rdram, 0x80001008u), 3u);
    // 0x80001002 is not a multiple of 4, so a word cannot be stored there.
    mod_error([&] { call(base_export("quarn_get_version"), {.a0 = 0x80001002u}); });
    // The project version is global and not covered by the fixture, so the test restores it.
    quarn::set_project_version(previous);
}

TEST_F(ModExports, TheSaveFileGoesIntoTheModsFolderAndItsPathIsAGuestString) {
    call(as_mod<mods::quarn_change_save_file>, {.a0 = text("slot 1")});
    const std::uint32_t path = call(base_export("quarn_get_save_file_path")).v0_u32();
    ASSERT_NE(path, 0u);
    const std::string expected = (folder / "saves" / "cool_mod" / "slot 1.bin").string();
    // The path of a temporary folder can be long, so the read is given a limit of 65536 bytes.
    EXPECT_EQ(quarn::read_string(rdram, path, 1 << 16), expected);
    // The length comes from the expected path, so this finds the terminating NUL exactly after the
    // last character.
    EXPECT_EQ(quarn::load_u8(rdram, path + expected.size()), 0u);
    call(base_export("quarn_free"), {.a0 = path});

    // Names with a separator of either kind, the parent folder and the empty name are refused,
    // which keeps the file inside the mod's own folder.
    for (const char* bad : {"../x", "a/b", "..", "", "x\\y"}) {
        SCOPED_TRACE(bad);
        mod_error([&] { call(as_mod<mods::quarn_change_save_file>, {.a0 = text(bad)}); });
    }
    EXPECT_EQ(quarn::get_save_file_path(), folder / "saves" / "cool_mod" / "slot 1.bin") << "a refusal changes nothing";
}

// The hook return-value exports, from callbacks of hook slots the test installs.
std::uint64_t g_seen_v0;
float g_seen_f0;

// With 21 in v0 at the hook, the getter returns 21, a0 becomes 42 and the setter makes 42 the new
// result.
void double_the_result(std::uint8_t* rdram, CpuContext* ctx) {
    ctx->gpr[reg::v0] = 0x5555; // the callback's own registers do not reach the caller
    mods::quarnhook_get_return_value(rdram, ctx);
    g_seen_v0 = ctx->gpr[reg::v0];
    ctx->gpr[reg::a0] = ctx->gpr[reg::v0] * 2;
    mods::quarnhook_set_return_value(rdram, ctx);
}

// The float version of the same round trip: the result is read in f0 and the new one passed in
// f12, the first float argument register. 3.0 becomes 1.5.
void halve_the_float(std::uint8_t* rdram, CpuContext* ctx) {
    mods::quarnhook_get_return_value_float(rdram, ctx);
    g_seen_f0 = quarn::fpr_f32(ctx, 0);
    quarn::set_fpr_f32(ctx, 12, g_seen_f0 / 2);
    mods::quarnhook_set_return_value_float(rdram, ctx);
}

void only_looks(std::uint8_t* rdram, CpuContext* ctx) {
    mods::quarnhook_get_return_value(rdram, ctx);
    g_seen_v0 = ctx->gpr[reg::v0];
}

// Installed below as an entry hook and as an event callback; in both places setting a result must
// be refused.
void sets_at_entry(std::uint8_t* rdram, CpuContext* ctx) {
    ctx->gpr[reg::a0] = 1;
    mods::quarnhook_set_return_value(rdram, ctx);
}

TEST_F(ModExports, AReturnHookReplacesTheResultThroughTheExports) {
    for (const mods::NamedExport& e : mods::hook_exports) EXPECT_EQ(base_export(e.name), e.function);
    mods::HookTables t;
    // Slot 0 has two callbacks, the other slots one each. Slots 0 and 1 are return hooks and slot
    // 2 is an entry hook; both vectors go by the same slot index.
    t.hook_slots = {{double_the_result, only_looks}, {halve_the_float}, {sets_at_entry}};
    t.slot_is_return_hook = {true, true, false};
    t.event_callbacks = {{sets_at_entry}};
    mods::install_hook_tables(std::move(t));

    ctx.gpr[reg::v0] = 21;
    ctx.gpr[reg::s0] = 9;
    mods::run_hook(rdram, &ctx, 0);
    // The 42 set by the first callback survives the second, which sets nothing, and the 0x5555
    // written to v0 directly is gone.
    EXPECT_EQ(ctx.gpr[reg::v0], 42u);
    EXPECT_EQ(ctx.gpr[reg::s0], 9u);
    EXPECT_EQ(g_seen_v0, 21u) << "the second callback reads the hooked function's own result";

    quarn::set_fpr_f32(&ctx, 0, 3.0f);
    mods::run_hook(rdram, &ctx, 1);
    EXPECT_EQ(g_seen_f0, 3.0f);
    EXPECT_EQ(quarn::fpr_f32(&ctx, 0), 1.5f);

    // A result is only the return hook's to set.
    const std::string entry = mod_error([&] { mods::run_hook(rdram, &ctx, 2); });
    EXPECT_NE(entry.find("entry hook"), std::string::npos) << entry;
    mod_error([&] { quarn_trigger_event(rdram, &ctx, 0); });
    // No hook is running at this point, so there is no result to read.
    mod_error([&] { mods::quarnhook_get_return_value(rdram, &ctx); });
}

} // namespace
