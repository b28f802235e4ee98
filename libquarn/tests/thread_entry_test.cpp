/*
 * Runs guest thread entries through quarn::run_thread_entry and checks what the stub functions
 * copied into g_seen. The fixture resets that record and the function registrations, then makes a
 * game with a start callback the started one. Each test then registers a function at the entry
 * address or leaves it empty.
 */
#include "quarn/game.h"
#include "quarn/overlays.h"
#include "harness/fatal.h"

#include <gtest/gtest.h>

namespace {

namespace ov = quarn::overlays;

struct Seen {
    int thread_starts = 0;
    std::uint64_t sp = 0, a0 = 0;
    bool odd_floats_at_high_word = false;
    std::uint64_t started_v1 = 0;
} g_seen;

void on_start(std::uint8_t*, CpuContext* ctx) {
    ++g_seen.thread_starts;
    ctx->gpr[reg::v1] = 0x77; // visible to the entry function
}

void entry(std::uint8_t*, CpuContext* ctx) {
    g_seen.sp = ctx->gpr[reg::sp];
    g_seen.a0 = ctx->gpr[reg::a0];
    // Compared here against this context's own register array, so only the outcome has to be kept.
    g_seen.odd_floats_at_high_word = ctx->odd_float_base == &ctx->fpr[0].words.hi && ctx->fr_mode == 0;
    g_seen.started_v1 = ctx->gpr[reg::v1];
}

class ThreadEntry : public ::testing::Test {
protected:
    ThreadEntry() {
        ov::clear_registrations();
        g_seen = {};
        game.on_thread_start = on_start;
        quarn::set_started_game(&game);
    }
    ~ThreadEntry() override {
        // The started game is a member of this fixture, so the pointer to it is dropped before the
        // member is destroyed.
        quarn::set_started_game(nullptr);
        ov::clear_registrations();
    }
    quarn::GameEntry game;
};

TEST_F(ThreadEntry, RunsTheEntryOnAFreshContext) {
    ov::add_loaded_function(0x80001000u, entry);
    quarn::run_thread_entry(nullptr, 0x80001000u, 0xFFFFFFFF80200000ull, 0x1234);
    EXPECT_EQ(g_seen.thread_starts, 1);
    EXPECT_EQ(g_seen.sp, 0xFFFFFFFF80200000ull);
    EXPECT_EQ(g_seen.a0, 0x1234u);
    EXPECT_TRUE(g_seen.odd_floats_at_high_word);
    // The 0x77 was written by on_start, so it shows the callback ran before the entry and on the
    // same register values.
    EXPECT_EQ(g_seen.started_v1, 0x77u);
}

TEST_F(ThreadEntry, AnEntryWithoutAFunctionStops) {
    harness::FatalError e = harness::expect_fatal([] { quarn::run_thread_entry(nullptr, 0x80002000u, 0, 0); });
    EXPECT_EQ(e.message, "Failed to find function at 0x80002000\n");
    EXPECT_EQ(g_seen.thread_starts, 1); // the start callback runs before the lookup
}

} // namespace
