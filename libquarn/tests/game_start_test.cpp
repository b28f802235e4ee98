/*
 * Runs a synthetic game through quarn::wait_for_game_start and checks what the game sees, how
 * failed starts are reported and how quitting ends the wait. The fixture swaps in a scripted mod
 * system, an error recorder and a game stored in a temporary folder. A test adjusts and registers
 * that game, calls start_game, then makes an attempt on its own thread. The entry function copies
 * what it finds in RDRAM and the context into g_seen, which the test reads afterwards. State,
 * hooks and mod context are process-wide, so the fixture resets or restores them around each test.
 */
#include "quarn/game_start.h"
#include "quarn/heap.h"
#include "quarn/mods.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"
#include "quarn/runtime.h"
#include "quarn/save_memory.h"
#include "kalvane/error_handling.h"
#include "kalvane/events.h"
#include "kalvane/threads.h"
#include "harness/rdram_fixture.h"
#include "harness/temp_folder.h"
#include "synthetic_game.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using quarn::GameState;
using quarn::mods::ModLoadError;
using quarn::mods::ModLoadErrorDetails;
using quarn_test::TempFolder;

// What the entry function and the initialisation callback saw of RDRAM and the context.
struct Observed {
    int init_calls = 0;
    int entry_calls = 0;
    std::uint32_t boot_words[4] = {};
    std::uint32_t boot_first = 0, boot_last = 0, after_boot = 0;
    std::uint32_t patch_words[2] = {};
    bool fr0 = false;
    std::uint32_t heap_capacity = 0;
    // Starts at a value no test expects, so reading 3 later shows that the entry function really
    // fetched the save type.
    std::uint32_t save_type = 99;
    bool entry_saw_init = false;
    bool entry_mapped_at_boot = false;
};
Observed g_seen;
std::uint8_t* g_rdram = nullptr;

void init_callback(std::uint8_t*, CpuContext*) { ++g_seen.init_calls; }

// Everything is sampled while the game's entry runs, because the start must have finished its
// preparation by then. Checks made after the attempt could not tell work done before the entry
// from work done later.
void entry(std::uint8_t* rdram, CpuContext* ctx) {
    ++g_seen.entry_calls;
    g_seen.boot_words[0] = quarn::load_u32(rdram, 0x80000300u);
    g_seen.boot_words[1] = quarn::load_u32(rdram, 0x80000308u);
    g_seen.boot_words[2] = quarn::load_u32(rdram, 0x8000030Cu);
    g_seen.boot_words[3] = quarn::load_u32(rdram, 0x80000318u);
    g_seen.boot_first = quarn::load_u32(rdram, 0x80000400u);
    // The copied boot code begins at 0x80000400. Offset 0xFFFFC is the last whole word of one
    // megabyte, and offset 0x100000 below is the first word past it.
    g_seen.boot_last = quarn::load_u32(rdram, 0x80000400u + 0xFFFFCu);
    g_seen.after_boot = quarn::load_u32(rdram, 0x80000400u + 0x100000u);
    g_seen.patch_words[0] = quarn::load_u32(rdram, 0x80801000u);
    g_seen.patch_words[1] = quarn::load_u32(rdram, 0x80801004u);
    // Both halves matter: the mode must read 0, and the pointer must refer to the high word of
    // register 0 in this very context, not in a copy.
    g_seen.fr0 = ctx->fr_mode == 0 && ctx->odd_float_base == &ctx->fpr[0].words.hi;
    // A missing heap is recorded as capacity 0 instead of being dereferenced.
    g_seen.heap_capacity = quarn::guest_heap() ? quarn::guest_heap()->capacity : 0;
    g_seen.save_type = quarn::running_save_type();
    // True only when exactly one initialisation preceded this entry. After a failed attempt and a
    // retry the count is 2, so the retry test checks the counters instead.
    g_seen.entry_saw_init = g_seen.init_calls == 1;
    g_seen.entry_mapped_at_boot = get_function(0x80000500u) != nullptr;
}

// Records the same observations first, then leaves by exception, so a test can check both that the
// entry ran and that the exception stays inside the start.
void entry_ends_its_thread(std::uint8_t* rdram, CpuContext* ctx) {
    entry(rdram, ctx);
    throw kalvane::thread_terminated();
}

void second_function(std::uint8_t*, CpuContext*) {}

std::vector<std::string> g_shown;
void record_shown(const std::string& text) { g_shown.push_back(text); }

// A mod system that has mods and answers loads with the errors it is given.
class ScriptedMods : public quarn::mods::ModContext {
public:
    // Returned by copy and not consumed, so the same errors come back on each load until a test
    // clears them.
    std::vector<ModLoadErrorDetails> errors;
    std::uint32_t ram_used = 0;
    int loads = 0;
    std::uint32_t load_address = 0;
    std::string mode;
    std::vector<ModLoadErrorDetails> load_mods(const quarn::GameEntry&, const std::string& game_mode_id, std::uint8_t*,
                                               std::uint32_t address, std::uint32_t& used) override {
        ++loads;
        load_address = address;
        mode = game_mode_id;
        // The size is reported even when errors are returned.
        used = ram_used;
        return errors;
    }
    // Only named_mod has details. Any other id gives nullopt, which lets the error test cover the
    // fallback to the plain id.
    std::optional<quarn::mods::ModDetails> get_details_for_mod(const std::string& mod_id) override {
        if (mod_id == "named_mod") return quarn::mods::ModDetails{.mod_id = "named_mod", .display_name = "A Named Mod"};
        return std::nullopt;
    }
};

class GameStart : public harness::RdramTest {
protected:
    GameStart() : synthetic(folder, entry, second_function) {
        g_seen = {};
        g_shown.clear();
        g_rdram = rdram;
        quarn::reset_game_state();
        quarn::install_os_layer_hooks();
        kalvane::set_error_callback(record_shown);
        auto owned = std::make_unique<ScriptedMods>();
        // A plain pointer kept for scripting and inspection. Ownership moves to the runtime on the
        // next line, so it is valid only while this context stays installed.
        mods = owned.get();
        previous_mods = quarn::mods::replace_mod_context(std::move(owned));
        // Set before a test registers the game. Tests likewise make their own changes to
        // synthetic.game before registering it.
        synthetic.game.init_callback = init_callback;
    }
    ~GameStart() override {
        quarn::quit(); // ends the saving thread a start began
        // Joined in the destructor body, before the members are destroyed, so the saving thread
        // has ended when the temporary folder goes away.
        quarn::join_saving_thread();
        quarn::set_started_game(nullptr);
        quarn::reset_game_state();
        quarn::set_loaded_rom({});
        kalvane::set_error_callback(nullptr);
        kalvane::set_runtime_hooks({});
        quarn::mods::replace_mod_context(std::move(previous_mods));
    }

    // One start attempt on this thread, with stderr kept out of the test's output.
    bool attempt() {
        ::testing::internal::CaptureStderr();
        const bool end = quarn::wait_for_game_start(rdram, &ctx);
        stderr_text = ::testing::internal::GetCapturedStderr();
        return end;
    }

    // Declared before synthetic, because members are built in declaration order and synthetic's
    // constructor takes the folder.
    TempFolder folder;
    quarn_test::SyntheticGame synthetic;
    ScriptedMods* mods = nullptr;
    std::unique_ptr<quarn::mods::ModContext> previous_mods;
    std::string stderr_text;
};

TEST_F(GameStart, TheEntryObservesTheBootWordsThePatchAndTheBootCode) {
    synthetic.game.save_type = 3;
    synthetic.register_and_store();
    // Deliberately not a multiple of 16: the mods end at 0x1001234 from the start of RDRAM, which
    // rounds up to 0x1001240, the figure in the heap check below.
    mods->ram_used = 0x1234;
    // The odd-float base left in another mode is put back to FR = 0.
    ctx.fr_mode = 1;
    ctx.odd_float_base = ctx.odd_float_position();
    quarn::start_game(synthetic.game.game_id, "a_mode");

    EXPECT_TRUE(attempt());
    EXPECT_EQ(g_seen.entry_calls, 1);
    EXPECT_TRUE(g_seen.entry_saw_init);
    EXPECT_EQ(g_seen.boot_words[0], 1u);
    EXPECT_EQ(g_seen.boot_words[1], 0xB0000000u);
    EXPECT_EQ(g_seen.boot_words[2], 0u);
    EXPECT_EQ(g_seen.boot_words[3], 0x800000u);
    EXPECT_EQ(g_seen.boot_first, quarn_test::boot_first_word);
    EXPECT_EQ(g_seen.boot_last, quarn_test::boot_last_word);
    EXPECT_EQ(g_seen.after_boot, 0u); // exactly one megabyte is copied
    EXPECT_EQ(g_seen.patch_words[0], 0x03E00008u);
    EXPECT_EQ(g_seen.patch_words[1], 0x24020001u);
    EXPECT_TRUE(g_seen.fr0);
    EXPECT_TRUE(g_seen.entry_mapped_at_boot);
    EXPECT_EQ(g_seen.save_type, 3u);
    EXPECT_EQ(mods->loads, 1);
    EXPECT_EQ(mods->load_address, 0x81000000u);
    EXPECT_EQ(mods->mode, "a_mode");
    EXPECT_EQ(mods->latest_game_mode_id(), "a_mode");
    EXPECT_TRUE(mods->game_running());
    // The heap begins at the 16-byte-aligned end of the mods and reaches to 512 MiB.
    EXPECT_EQ(g_seen.heap_capacity, 0x20000000u - 0x1001240u - quarn::heap_header_size);
    EXPECT_EQ(quarn::get_save_file_path(), folder.path() / "saves" / "synthetic.n64.test.bin");
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(GameStart, AGameWithoutModsLoadsNone) {
    synthetic.game.mod_game_id.clear();
    synthetic.register_and_store();
    quarn::start_game(synthetic.game.game_id, "");
    EXPECT_TRUE(attempt());
    EXPECT_EQ(mods->loads, 0);
    // With no mods loaded the heap starts right at offset 0x01000000, the place where mods would
    // otherwise go.
    EXPECT_EQ(g_seen.heap_capacity, 0x20000000u - 0x01000000u - quarn::heap_header_size);
}

TEST_F(GameStart, AThreadEndedInsideTheEntryEndsTheStart) {
    synthetic.game.entrypoint = entry_ends_its_thread;
    synthetic.register_and_store();
    quarn::start_game(synthetic.game.game_id, "");
    // The exception must not escape: the attempt returns true, just as it does when the entry
    // returns normally.
    EXPECT_TRUE(attempt());
    EXPECT_EQ(g_seen.entry_calls, 1);
}

TEST_F(GameStart, ModErrorsAreShownAndTheLauncherMayRetry) {
    synthetic.register_and_store();
    mods->errors = {{"named_mod", ModLoadError::MissingDependency, "other_mod"},
                    {"plain_mod", ModLoadError::FailedToLoadCode, ""}};
    quarn::start_game(synthetic.game.game_id, "");
    EXPECT_FALSE(attempt());

    const std::string message = "Error loading mods:\n\n"
                                "A Named Mod: Missing dependency (other_mod)\n"
                                "plain_mod: Failed to load mod code\n";
    EXPECT_EQ(g_shown, std::vector<std::string>{message});
    EXPECT_EQ(stderr_text, message + "\n");
    EXPECT_EQ(quarn::game_state.load(), GameState::Waiting);
    EXPECT_FALSE(quarn::is_game_started());
    // The initialisation callback runs before mods are loaded, so a start that fails on mods has
    // already called it once.
    EXPECT_EQ(g_seen.init_calls, 1);
    EXPECT_FALSE(mods->game_running()); // mods may still be changed before the next attempt
    EXPECT_EQ(g_seen.entry_calls, 0);

    // The user fixes the mods and starts again: every step runs anew.
    mods->errors.clear();
    // The failed attempt put the state back to Waiting, so a new start request is needed before
    // the next attempt.
    quarn::start_game(synthetic.game.game_id, "");
    EXPECT_TRUE(attempt());
    EXPECT_EQ(g_seen.init_calls, 2);
    EXPECT_EQ(g_seen.entry_calls, 1);
    EXPECT_EQ(mods->loads, 2);
}

TEST_F(GameStart, AStoredImageThatNoLongerLoadsAbandonsTheStart) {
    quarn::register_game(synthetic.game);
    std::vector<std::uint8_t> damaged = synthetic.image;
    // Flips a single bit and leaves the size alone, so the image can be refused only for its
    // content.
    damaged[0x3000] ^= 0x40;
    quarn::write_image_file(quarn::stored_image_path(synthetic.game.game_id), damaged);
    quarn::start_game(synthetic.game.game_id, "");

    // Taken before the attempt, so the later diff shows whether a refused image left any trace in
    // guest memory.
    const harness::RdramSnapshot before(rdram);
    EXPECT_FALSE(attempt());
    EXPECT_EQ(g_shown, std::vector<std::string>{"Error opening stored ROM! Please restart this program."});
    EXPECT_EQ(quarn::game_state.load(), GameState::Waiting);
    EXPECT_EQ(g_seen.init_calls, 0);
    EXPECT_EQ(g_seen.entry_calls, 0);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    EXPECT_FALSE(std::filesystem::exists(quarn::stored_image_path(synthetic.game.game_id)));
}

// An image too small for the boot code is no image of the game, whatever its hash: the start-up
// check sets it aside (the next free name, an earlier one kept), Load ROM refuses it, and one put
// there by hand after the check is refused by the start's own check of it, before anything of it is
// copied, and set aside in turn.
TEST_F(GameStart, AnImageTooSmallForTheBootCodeIsNeverStarted) {
    // A game whose declared image is short: its hash matches but it holds no full megabyte.
    std::vector<std::uint8_t> small = harness::make_rom_image(0x8000, "SYNTHETIC");
    // Makes the short image match the game's hash, which leaves its size as the only ground for
    // refusing it.
    synthetic.game.rom_hash = quarn::image_hash(small);
    quarn::register_game(synthetic.game);
    const std::filesystem::path stored = quarn::stored_image_path(synthetic.game.game_id);
    quarn::write_image_file(stored, small);
    // Number 0 gives the plain ".invalid" name and higher numbers add a suffix, so aside(2) ends
    // in ".invalid.2".
    const auto aside = [&](int number) {
        std::filesystem::path path = stored;
        path += ".invalid";
        if (number > 0) path += "." + std::to_string(number);
        return path;
    };
    // Occupies the first name, so the start-up check must move the image to aside(1) and the later
    // start must use aside(2).
    harness::write_text(aside(0), "earlier");
    // 32768 is the 0x8000 bytes made above. 1052672 is 0x101000: one megabyte of boot code plus
    // the 0x1000 bytes before it.
    const std::string reason =
        " is not valid (it is 32768 bytes, too small to hold the game's boot code (1052672 bytes at least)); it "
        "was moved to ";

    ::testing::internal::CaptureStdout();
    quarn::check_all_stored_images();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(stored.string() + reason + aside(1).string()), std::string::npos) << out;
    EXPECT_FALSE(quarn::is_rom_valid(synthetic.game.game_id));
    EXPECT_EQ(harness::read_text(aside(1)), std::string(small.begin(), small.end()));
    EXPECT_EQ(harness::read_text(aside(0)), "earlier");

    const std::filesystem::path chosen = folder.path() / "chosen.z64";
    quarn::write_image_file(chosen, small);
    EXPECT_EQ(quarn::select_rom(chosen, synthetic.game.game_id), quarn::SelectRomResult::NotValidRom);
    EXPECT_FALSE(std::filesystem::exists(stored));

    // Put back after the start-up check has run, so only the check made by the start itself can
    // catch it.
    quarn::write_image_file(stored, small);
    quarn::start_game(synthetic.game.game_id, "");
    const harness::RdramSnapshot before(rdram);
    ::testing::internal::CaptureStdout();
    // attempt() captures stderr on its own, which works inside this stdout capture because the two
    // streams are captured separately.
    EXPECT_FALSE(attempt());
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_shown, std::vector<std::string>{"Error opening stored ROM! Please restart this program."});
    EXPECT_EQ(quarn::game_state.load(), GameState::Waiting);
    EXPECT_EQ(g_seen.init_calls, 0);
    EXPECT_EQ(g_seen.entry_calls, 0);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    EXPECT_NE(out.find(stored.string() + reason + aside(2).string()), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_EQ(quarn::set_aside_image(synthetic.game.game_id), aside(2));
}

TEST_F(GameStart, QuitWhileWaitingEndsTheThread) {
    synthetic.register_and_store();
    bool ended = false;
    // The quit may come before or after this thread begins to wait, and both orders must end it.
    // The flag is read only after the join, so the threads do not race on it.
    std::thread waiting([&] { ended = quarn::wait_for_game_start(rdram, &ctx); });
    quarn::quit();
    waiting.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(quarn::game_state.load(), GameState::Quitting);
    EXPECT_TRUE(quarn::is_exit_requested());
    EXPECT_TRUE(quarn::is_game_started()); // not Waiting any more
    EXPECT_EQ(g_seen.init_calls, 0);
}

TEST_F(GameStart, QuitRacingAStartEndsWithoutLoading) {
    synthetic.register_and_store();
    quarn::start_game(synthetic.game.game_id, "");
    quarn::quit();
    EXPECT_EQ(quarn::game_state.load(), GameState::Started); // a started game keeps its state
    // Quitting drops the recorded game id even though the state stays Started, and the attempt
    // below then ends without loading anything.
    EXPECT_THROW(quarn::get_started_game_id(), std::bad_optional_access);
    EXPECT_TRUE(attempt());
    EXPECT_EQ(g_seen.init_calls, 0);
    EXPECT_EQ(g_seen.entry_calls, 0);
    // Holds because no image was loaded here and the fixture empties the loaded ROM after each
    // test.
    EXPECT_TRUE(quarn::get_rom().empty());
}

TEST_F(GameStart, StartRecordsTheGameAndWakesTheWaiter) {
    EXPECT_THROW(quarn::get_started_game_id(), std::bad_optional_access);
    EXPECT_FALSE(quarn::is_game_started());
    // No game with this id is registered in this test: the request only records the id and mode,
    // and no attempt follows.
    quarn::start_game("some.game", "mode");
    EXPECT_EQ(quarn::get_started_game_id(), "some.game");
    EXPECT_TRUE(quarn::is_game_started());
    EXPECT_EQ(mods->latest_game_mode_id(), "mode");
}

} // namespace
