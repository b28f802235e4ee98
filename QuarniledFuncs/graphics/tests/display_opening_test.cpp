/*
 * Checks func_8008DFB0, which opens a display, against a faked allocator and faked set-up
 * routines. The fakes log their addresses in one shared list, so a test can compare the sequence
 * of calls as well as the memory left behind. The fixture sets both first-time words to 1, so a
 * test's first opening takes the one-time path and later ones skip it. Results come back in v0, in
 * the four-word display table and in the halfword at a1.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t table = 0x800EFE84u, first_call = 0x800C8C10u, first_opening = 0x800C8C14u;
constexpr std::uint32_t description = 0x80200000u, number = 0x800E5BACu;

// An address with its top bit set may sit sign-extended in a 64-bit register, so comparisons use
// the low half.
std::uint32_t w(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

// Zeroed 128-byte records from a bump pointer; the set-up routines recorded in order.
class DisplayOpening : public harness::RdramTest {
protected:
    DisplayOpening() {
        quarn::store_u32(rdram, first_call, 1);
        quarn::store_u32(rdram, first_opening, 1);
        // The 16 bytes are the table's four words; being non-zero, they let the later checks for 0
        // prove that the opening cleared them.
        quarn::fill_rdram(rdram, table, 0x55, 16); // whatever the image holds before the first call
        const std::uint32_t words[] = {300, 224, 16, 1, 1};
        for (std::uint32_t i = 0; i < 5; ++i) quarn::store_u32(rdram, description + 4 * i, words[i]);
        // A value none of the tests expect back: a 0, 1 or 0xFFFF found here later was written by
        // the call.
        quarn::store_u16(rdram, number, 0x1234);
    }
    // The address the allocator hands out next; 0 makes it fail.
    std::uint32_t next = 0x80300000u;
    std::vector<std::uint32_t> order;
    harness::FakeFunction allocate{0x80089308u, [this](std::uint8_t* r, CpuContext* c) {
                                       // Logged before the failure check, so a refused request
                                       // counts as a call too.
                                       order.push_back(0x80089308u);
                                       if (next == 0) return quarn::set_gpr_u32(c, reg::v0, 0);
                                       quarn::fill_rdram(r, next, 0, quarn::gpr_u32(c, reg::a0));
                                       quarn::set_gpr_u32(c, reg::v0, next);
                                       // The step equals the 128 bytes the opening asks for, so
                                       // the second record lies at 0x80300080.
                                       next += 0x80;
                                   }};
    harness::FakeFunction flags{0x8008FB30u, [this](std::uint8_t*, CpuContext*) { order.push_back(0x8008FB30u); }};
    harness::FakeFunction timers{0x800AADCCu, [this](std::uint8_t*, CpuContext*) { order.push_back(0x800AADCCu); }};
    harness::FakeFunction video_setup{0x8008FE90u,
                                      [this](std::uint8_t*, CpuContext*) { order.push_back(0x8008FE90u); }};
    harness::FakeFunction video_again{0x8008FFFCu,
                                      [this](std::uint8_t*, CpuContext*) { order.push_back(0x8008FFFCu); }};
    std::uint32_t open() { return call(func_8008DFB0, {.a0 = description, .a1 = number, .a2 = 300}).v0_u32(); }
};

TEST_F(DisplayOpening, FirstOpeningSetsUpTaskModeTimersTableAndVideo) {
    EXPECT_EQ(open(), 1u);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x8008FB30u, 0x800AADCCu, 0x80089308u, 0x8008FE90u}));
    EXPECT_EQ(w(flags.calls()[0].a0), 0x10u);
    EXPECT_EQ(w(allocate.calls()[0].a0), 128u);
    const std::uint32_t record = 0x80300000u;
    EXPECT_EQ(quarn::load_u32(rdram, table), record);
    for (std::uint32_t d = 1; d < 4; ++d) EXPECT_EQ(quarn::load_u32(rdram, table + 4 * d), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, number), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, record + 0x04), 300u);
    EXPECT_EQ(quarn::load_u32(rdram, record + 0x08), 224u);
    EXPECT_EQ(quarn::load_u32(rdram, record + 0x24), 16u);
    EXPECT_EQ(w(video_setup.calls()[0].a0), record);
    EXPECT_EQ(quarn::load_u32(rdram, first_call), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, first_opening), 0u);
}

TEST_F(DisplayOpening, LaterOpeningsKeepTheTableAndTakeTheNextEntry) {
    ASSERT_EQ(open(), 1u);
    // Drops the first opening's calls; what remains shows that flags, timers and 0x8008FE90 do not
    // run again.
    order.clear();
    EXPECT_EQ(open(), 1u);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x80089308u, 0x8008FFFCu}));
    EXPECT_EQ(quarn::load_u32(rdram, table), 0x80300000u);
    EXPECT_EQ(quarn::load_u32(rdram, table + 4), 0x80300080u);
    EXPECT_EQ(quarn::load_u16(rdram, number), 1u);
}

TEST_F(DisplayOpening, FailedAllocationOrFullTableGivesMinusOne) {
    // The allocation fails on the very first opening, yet the table must still end up cleared.
    next = 0;
    EXPECT_EQ(open(), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, number), 0xFFFFu);
    EXPECT_EQ(video_setup.call_count(), 0u);
    for (std::uint32_t d = 0; d < 4; ++d) EXPECT_EQ(quarn::load_u32(rdram, table + 4 * d), 0u);

    next = 0x80300000u;
    // Four successes in a row also show that the failed opening used up no entry.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(open(), 1u);
    const std::size_t allocations = allocate.call_count();
    const harness::RdramSnapshot before(rdram);
    EXPECT_EQ(open(), 0u);
    EXPECT_EQ(allocate.call_count(), allocations);
    EXPECT_EQ(quarn::load_u16(rdram, number), 0xFFFFu);
    // Apart from the halfword that receives 0xFFFF, a refused opening must leave memory as it was.
    const auto changes = before.diff_outside({{number, 2}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
}

} // namespace
