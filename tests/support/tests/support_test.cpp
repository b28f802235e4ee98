/*
 * Checks the test harness itself: the guest call helper, byte-level RDRAM access and snapshots,
 * and the display list decoder and encoder. Expected values are literals, not results of the code
 * under test. Tests that touch memory take rdram from the shared fixture, while the command table
 * works on bare words. What the encoder writes is read back through game addresses and the
 * decoder.
 */
#include <gmock/gmock.h> // before the harness: its names must not collide with GoogleMock's

#include "quarn/rdram.h"
#include "harness/display_list_encoder.h"
#include "harness/f3dex.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

namespace {

class Support : public harness::RdramTest {};

void sum_args(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t sp = quarn::gpr_u32(ctx, reg::sp);
    // The word at sp + 0x14 is the sixth argument: the o32 convention reserves the first 16 bytes
    // for a0 to a3, so passed words begin at sp + 0x10.
    quarn::set_gpr_u32(ctx, reg::v0,
                       quarn::gpr_u32(ctx, reg::a0) + quarn::gpr_u32(ctx, reg::a3) + quarn::load_u32(rdram, sp + 0x14));
    quarn::set_gpr_u32(ctx, reg::v1, 0xFFFFFFFFu);
    quarn::set_fpr_f32(ctx, 0, quarn::fpr_f32(ctx, 12) * quarn::fpr_f32(ctx, 14));
}

TEST_F(Support, CallHelperFollowsTheCallingConvention) {
    // Stack element 1 lands at sp + 0x14, so v0 is 1 + 2 + 40 = 43. The product 3.0 * 0.5 is
    // exact, which allows a plain float comparison.
    harness::Result r = call(sum_args, {.a0 = 1, .a3 = 2, .f12 = 3.0f, .f14 = 0.5f, .stack = {0, 40}});
    EXPECT_EQ(r.v0, 43u);
    EXPECT_EQ(r.v1, 0xFFFFFFFFFFFFFFFFull); // 32-bit results are held sign-extended
    EXPECT_EQ(r.f0, 1.5f);
}

// Bytes, halfwords and words at game addresses land where the byte-swapped RDRAM puts them, and a
// string copied to an odd address reads back, as the records and sentinels of the motion tests
// rely on.
TEST_F(Support, GameAddressesKeepTheirBytesWhateverTheWidth) {
    quarn::store_u32(rdram, 0x80100000u, 0x11223344u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80100000u), 0x11u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80100003u), 0x44u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x80100002u), 0x3344u);
    // The halfword replaces 11 22 and the byte replaces 44, while 33 must survive both narrower
    // stores.
    quarn::store_u16(rdram, 0x80100000u, 0xAABBu);
    quarn::store_u8(rdram, 0x80100003u, 0xCC);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80100000u), 0xAABB33CCu);
    const char text[] = "odd place";
    // sizeof takes in the terminator, so ten bytes fill 0x11 to 0x1A, starting and ending inside a
    // word.
    quarn::copy_to_rdram(rdram, 0x80100011u, text, sizeof text);
    char back[sizeof text] = {};
    quarn::copy_from_rdram(back, rdram, 0x80100011u, sizeof back);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80100011u), static_cast<std::uint8_t>('o'));
}

TEST_F(Support, DiffNamesEveryChangedGameByte) {
    harness::RdramSnapshot snapshot(rdram);
    quarn::store_u8(rdram, 0x80000001u, 0x11);
    // A halfword counts as two changes, lower address first, hence three in all.
    quarn::store_u16(rdram, 0x80000100u, 0x2233);
    auto changes = snapshot.diff();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], (harness::RdramSnapshot::Change{0x80000001u, 0, 0x11}));
    EXPECT_EQ(changes[1], (harness::RdramSnapshot::Change{0x80000100u, 0, 0x22}));
    EXPECT_EQ(changes[2], (harness::RdramSnapshot::Change{0x80000101u, 0, 0x33}));
    EXPECT_TRUE(snapshot.diff_outside({{0x80000000u, 0x200}}).empty());
    // A range is a start and a length: two bytes from 0x80000100 cover the halfword and leave only
    // the change at 0x80000001.
    EXPECT_EQ(snapshot.diff_outside({{0x80000100u, 2}}).size(), 1u);
}

} // namespace

namespace {

TEST(F3dexDecoder, CommandsReadAsTheirMeaning) {
    // Fields are packed in scaled form. Triangle indices are stored doubled, so 02 04 06 reads as
    // 1 2 3; rectangle corners are in quarter pixels, so (5 << 2) | 1 = 21 reads as 5.25; an image
    // width is stored less one, so 0x18F = 399 reads as 400.
    const struct {
        std::uint32_t w0, w1;
        const char* text;
    } cases[] = {
        {0x06000000, 0x00123458, "G_DL call 0x00123458"},
        {0x06010000, 0x00123458, "G_DL branch 0x00123458"},
        {0xB8000000, 0, "G_ENDDL"},
        {0xE9000000, 0, "G_RDPFULLSYNC"},
        {0xBC000806, 0x00100000, "G_MOVEWORD SEGMENT 2 = 0x00100000"},
        {0xBC000002, 0x80000020, "G_MOVEWORD NUMLIGHT 0x80000020"},
        {0xBC000008, 0x64009D00, "G_MOVEWORD FOG 0x64009D00"},
        {0xBA001402, 0x00300000, "G_SETOTHERMODE_H shift 20 len 2 = 0x00300000"},
        {0xB900031D, 0x0F0A4000, "G_SETOTHERMODE_L shift 3 len 29 = 0x0F0A4000"},
        {0xF6000000 | (399u << 14) | (299u << 2), 0, "G_FILLRECT 0,0 399,299"},
        {0xED000000 | (10u << 14) | (5u << 2) | 1, (400u << 14) | (300u << 2), "G_SETSCISSOR 10,5.25 400,300"},
        {0xFF10018F, 0x00100000, "G_SETCIMG fmt 0 siz 2 width 400 0x00100000"},
        {0xBF000000, 0x00020406, "G_TRI1 1 2 3"},
        {0x04041410, 0x06000000, "G_VTX 5 at 2 0x06000000"},
        {0x01030040, 0x06000100, "G_MTX projection load nopush 0x06000100"},
        {0xF7000000, 0xFFFCFFFC, "G_SETFILLCOLOR 0xFFFCFFFC"},
        {0xFCFFFFFF, 0xFFFE793C, "G_SETCOMBINE 0xFCFFFFFF 0xFFFE793C"},
        {0x03880010, 0x00430010, "G_MOVEMEM LIGHT 2 0x00430010"},
        {0x03800010, 0x00430010, "G_MOVEMEM 0x03800010 0x00430010"},
        {0x12345678, 0x9ABCDEF0, "unknown 0x12345678 0x9ABCDEF0"},
    };
    for (const auto& c : cases) EXPECT_EQ(harness::f3dex::describe(c.w0, c.w1), c.text);
}

TEST_F(Support, DecoderStopsAtTheEndOfTheList) {
    const std::uint32_t list = 0x80100000u;
    const std::uint32_t words[] = {0xE7000000, 0, 0xB8000000, 0, 0xE9000000, 0};
    for (std::uint32_t i = 0; i < 6; ++i) quarn::store_u32(rdram, list + 4 * i, words[i]);
    const auto listed = harness::f3dex::decode_list(rdram, list);
    EXPECT_EQ(harness::f3dex::texts(listed), (std::vector<std::string>{"G_RDPPIPESYNC", "G_ENDDL"}));
    EXPECT_EQ(listed[1].address, list + 8);
    EXPECT_EQ(harness::f3dex::decode_range(rdram, list, list + 24).size(), 3u);
    // Decoding starts past the G_ENDDL here, at the full sync, so only the limit of 2 can end it.
    EXPECT_EQ(harness::f3dex::decode_list(rdram, list + 16, 2).size(), 2u); // the limit holds without an end
}

} // namespace

namespace {

// The encoder writes what the decoder reads: one listing through both.
TEST_F(Support, EncodedListsDecodeAsWritten) {
    namespace g = harness::gbi;
    g::ListWriter list(rdram, 0x100000);
    // Rectangle corners are given in quarter pixels: 10, 5, 400, 300 must come back as 2.5, 1.25,
    // 100, 75. A false second argument to dl makes it a branch.
    list.add({g::f3d::segment(6, 0x00200000), g::f3dex::vtx(0x06000000, 5, 2), g::f3dex::tri1(1, 2, 3),
              g::f3d::mtx(0x06000100, 3), g::f3d::dl(0x00123458), g::f3d::dl(0x00123460, false),
              g::rdp::setColorImage(0, 2, 400, 0x00100000), g::rdp::fillRect(10, 5, 400, 300),
              g::rdp::setFillColor(0xFFFCFFFC), g::f3d::enddl()});
    EXPECT_EQ(list.cursor(), 0x100000u + 10 * 8);
    // The writer works with physical addresses; setting the top bit gives the game address the
    // decoder loads from.
    const auto listed = harness::f3dex::decode_list(rdram, 0x80000000u | list.start());
    EXPECT_EQ(harness::f3dex::texts(listed),
              (std::vector<std::string>{"G_MOVEWORD SEGMENT 6 = 0x00200000", "G_VTX 5 at 2 0x06000000", "G_TRI1 1 2 3",
                                        "G_MTX projection load nopush 0x06000100", "G_DL call 0x00123458",
                                        "G_DL branch 0x00123460", "G_SETCIMG fmt 0 siz 2 width 400 0x00100000",
                                        "G_FILLRECT 2.5,1.25 100,75", "G_SETFILLCOLOR 0xFFFCFFFC", "G_ENDDL"}));
}

TEST_F(Support, EncodedMatricesAreSplitIntoIntegerAndFractionHalves) {
    // All sixteen integer halves come first and the fractions follow 0x20 bytes later. 1.5 is
    // 0x00018000, split into 1 and 0x8000; -1.0 is 0xFFFF0000. Element (1, 1) is the sixth
    // halfword, at offset 5 * 2 = 0x0A.
    harness::gbi::write_matrix_s15_16(rdram, 0x2000, {{{1.5f, 0, 0, 0}, {0, -1.0f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    EXPECT_EQ(quarn::load_u16(rdram, 0x80002000u), 1u);      // integer part of 1.5
    EXPECT_EQ(quarn::load_u16(rdram, 0x80002020u), 0x8000u); // its fraction
    EXPECT_EQ(quarn::load_u16(rdram, 0x8000200Au), 0xFFFFu); // -1.0, element (1, 1)
    EXPECT_EQ(quarn::load_u16(rdram, 0x8000202Au), 0u);
}

} // namespace
