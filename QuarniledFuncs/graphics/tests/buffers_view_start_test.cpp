/*
 * Checks how the display list buffers are sized, bounded and used at the start of a view.
 * func_8008E800 asks for the blocks and records their starts and capacities, func_8008EEA4 tests
 * four pointers against the limits, and func_8008E46C finds a view from a mode number and opens
 * its command list. The tests drive them separately on memory they plant themselves, and snapshots
 * show which words a view start may write.
 */
#include "graphics_test.h"

namespace {

using namespace graphics_test;

class Buffers : public GraphicsTest {};

TEST_F(Buffers, SetUpSizesEachBufferWithItsSpareRoom) {
    struct Case {
        const char* what;
        std::uint32_t memory, output_kib, output_size;
    } cases[] = {
        {"8 MiB: the RDP output is 0x40000 whatever the argument", 0x800000, 16, 0x40000},
        {"4 MiB: the argument in KiB", 0x400000, 16, 16 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarn::store_u32(rdram, 0x80000318, c.memory);
        std::vector<std::uint32_t> sizes;
        std::uint32_t next = 0x80500004u; // an unaligned block: the output start is rounded up to 16
        // Hands out blocks 0x10000 apart whatever the size, so the start words checked below also
        // fix the order of the five requests.
        harness::FakeFunction allocate(0x8008ADF4u, [&](std::uint8_t*, CpuContext* cx) {
            sizes.push_back(g::arg(cx, 0));
            g::set_result(cx, next);
            next += 0x10000;
        });
        call(func_8008E800, {.a0 = 300, .a1 = 50, .a2 = 12, .a3 = 40, .stack = {c.output_kib}});
        // Each of the first four blocks has spare room beyond the count asked for: 200 commands of
        // 8 bytes for both lists, 8 matrices of 64 and 64 vertices of 16, so 300 becomes 500 and
        // 40 becomes 104. The capacity words below keep the count without the spare.
        EXPECT_EQ(sizes, (std::vector<std::uint32_t>{500 * 8, 250 * 8, 20 * 64, 104 * 16, c.output_size + 8}));
        EXPECT_EQ(word(g::rdp_output_size), c.output_size);
        EXPECT_EQ(word(g::main_capacity), 300u);
        EXPECT_EQ(word(g::secondary_capacity), 50u);
        EXPECT_EQ(word(g::matrix_capacity), 12u);
        EXPECT_EQ(word(g::vertex_capacity), 40u);
        EXPECT_EQ(word(g::main_starts), 0x80500004u);
        EXPECT_EQ(word(g::secondary_starts), 0x80510004u);
        EXPECT_EQ(word(g::matrix_starts), 0x80520004u);
        EXPECT_EQ(word(g::vertex_starts), 0x80530004u);
        EXPECT_EQ(word(g::rdp_output), 0x80540010u);
    }
}

TEST_F(Buffers, RoomCheckBoundsEveryPointer) {
    set_buffers();
    const std::uint32_t main_end = main_list + 8 * main_cap, secondary_end = secondary_list + 8 * secondary_cap;
    const std::uint32_t matrix_end = matrices + 64 * matrix_cap, vertex_end = vertices + 16 * vertex_cap;
    const std::uint32_t far_back = secondary_list + 0x10000;
    struct Case {
        const char* what;
        std::uint32_t main, secondary, matrix, vertex, backward, room;
    } cases[] = {
        {"all at their starts", main_list, secondary_list, matrices, vertices, far_back, 1},
        {"all exactly at their ends", main_end, secondary_end, matrix_end, vertex_end, far_back, 1},
        {"main one byte further", main_end + 1, secondary_list, matrices, vertices, far_back, 0},
        {"secondary one byte further", main_list, secondary_end + 1, matrices, vertices, far_back, 0},
        {"matrices one byte further", main_list, secondary_list, matrix_end + 1, vertices, far_back, 0},
        {"vertices one byte further", main_list, secondary_list, matrices, vertex_end + 1, far_back, 0},
        {"secondary 1600 below the backward pointer", main_list, secondary_list + 64, matrices, vertices,
         secondary_list + 64 + 1600, 1},
        {"secondary within 1600 of the backward pointer", main_list, secondary_list + 65, matrices, vertices,
         secondary_list + 64 + 1600, 0},
    };
    for (const Case& c : cases) {
        // The backward pointer is read from memory rather than passed, so it is stored before each
        // call. The secondary pointer must stay 1600 bytes below it, which is 200 commands: at an
        // offset of 64 this just holds, at 65 it fails.
        quarn::store_u32(rdram, g::secondary_backward, c.backward);
        EXPECT_EQ(call(func_8008EEA4, {.a0 = c.main, .a1 = c.secondary, .a2 = c.matrix, .a3 = c.vertex}).v0, c.room)
            << c.what;
    }
}

class ViewStart : public GraphicsTest {
protected:
    static constexpr std::uint32_t copy = scratch, flag = scratch + 0x100;

    ViewStart() {
        set_framebuffers();
        set_buffers();
        set_display(0, display0, {0});
        set_display(1, display1, {1, 2}, 320);
        set_view(2, 0, 0, 640, 480, 10, 20);
        quarn::store_u16(rdram, g::build_index, 1);
        // Each template word differs, so a word copied to the wrong place shows.
        for (std::uint32_t i = 0; i < 72; i += 4) quarn::store_u32(rdram, g::state_template + i, 0xA0000000u + i);
    }
    harness::FakeFunction sequencer{0x80097614u};
};

TEST_F(ViewStart, ModeThreeAddressesTheSecondViewOfTheSecondDisplay) {
    harness::RdramSnapshot before(rdram);
    // The mode splits into display 3 / 2 = 1 and slot 3 % 2 = 1, which holds view 2.
    EXPECT_EQ(call(func_8008E46C, {.a1 = 3, .a2 = copy, .a3 = flag}).v0, 1u);
    const std::uint32_t v = view_block(2);
    // Row 10 of a 320-pixel line plus column 20, at 2 bytes a pixel: 6400 + 40 = 6440 bytes into
    // the buffer.
    EXPECT_EQ(word(v + 0x60), fb(1) + 320 * 10 * 2 + 20 * 2); // origin pixel of the buffer being built
    EXPECT_EQ(word(v + 0x64), 640u);                          // 320 pixels of 2 bytes
    for (std::uint32_t i = 0; i < g::viewport_size; i += 4) EXPECT_EQ(word(copy + i), word(v + i)) << i;
    EXPECT_EQ(word(flag), 1u);
    EXPECT_EQ(sequencer.call_count(), 1u);

    static constexpr std::uint32_t defaults[20][2] = {
        {0xE7000000, 0x00000000}, {0xB6000000, 0x001F3204}, {0xBA000602, 0x00000040}, {0xBA000402, 0x00000000},
        {0xBA001001, 0x00000000}, {0xBA001301, 0x00080000}, {0xBA000C02, 0x00002000}, {0xBA000E02, 0x00000000},
        {0xFCFFFFFF, 0xFFFE793C}, {0xB900031D, 0x0F0A4000}, {0xB9000201, 0x00000000}, {0xEE000000, 0x00000000},
        {0xBC000002, 0x80000020}, {0xFB000000, 0x00000000}, {0xFA000000, 0x00000000}, {0xF8000000, 0x00000000},
        {0xBC000008, 0x64009D00}, {0xE7000000, 0x00000000}, {0xBA001402, 0x00000000}, {0xBB000000, 0xFFFFFFFF},
    };
    for (std::uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(word(secondary_list + 8 * i), defaults[i][0]) << i;
        EXPECT_EQ(word(secondary_list + 8 * i + 4), defaults[i][1]) << i;
    }
    EXPECT_EQ(word(g::secondary_pointer), secondary_list + 160);
    EXPECT_EQ(word(g::view_state_block), secondary_list);
    // The main list calls the view's own list by physical address, 0x80440408 without its top bit.
    EXPECT_EQ(main_texts(), (std::vector<std::string>{"G_DL call 0x00440408"}));
    for (std::uint32_t i = 0; i < 72; i += 4) {
        EXPECT_EQ(word(0x800EFDD0 + i), 0xA0000000u + i);
        EXPECT_EQ(word(0x800EFE18 + i), 0xA0000000u + i);
    }
    // Lists the regions the call may write; a change anywhere else fails the test. A new store in
    // the view start needs its region added here.
    EXPECT_TRUE(before
                    .diff_outside({{v + 0x60, 8},
                                   {copy, g::viewport_size},
                                   {flag, 4},
                                   {secondary_list, 160},
                                   {main_list, 8},
                                   {g::main_pointer, 4},
                                   {g::secondary_pointer, 4},
                                   {g::view_state_block, 4},
                                   {0x800EFDD0, 72},
                                   {0x800EFE18, 72}})
                    .empty());
}

TEST_F(ViewStart, APendingVideoChangeEndsTheMainListBeforeTheViewIsCalled) {
    quarn::store_u8(rdram, g::video_change_pending, 1);
    call(func_8008E46C, {.a1 = 3, .a2 = copy, .a3 = flag});
    // main_texts goes on past the G_ENDDL to the later command, while decode_list below follows
    // the list as the microcode does and stops there.
    EXPECT_EQ(main_texts(), (std::vector<std::string>{"G_RDPFULLSYNC", "G_ENDDL", "G_DL call 0x00440408"}));
    // The microcode stops at the end: the view's own list is never reached.
    EXPECT_EQ(harness::f3dex::decode_list(rdram, main_list).back().text, "G_ENDDL");
}

TEST_F(ViewStart, AModeWithoutAViewStartsNothing) {
    harness::RdramSnapshot before(rdram);
    // 1 is slot 1 of display 0, 4 is slot 0 of display 2, and 0xFFFF is -1 as a signed 16-bit
    // number. The call returns 0 and leaves the copy and the flag as they were.
    for (std::uint32_t mode : {1u, 4u, 0xFFFFu}) { // empty slot, empty display, negative
        EXPECT_EQ(call(func_8008E46C, {.a1 = mode, .a2 = copy, .a3 = flag}).v0, 0u) << mode;
    }
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    EXPECT_EQ(sequencer.call_count(), 0u);
}

} // namespace
