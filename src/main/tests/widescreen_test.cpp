/*
 * Checks the widescreen patches against simulated RDRAM: a test writes game records there, sets
 * the aspect, calls the patch functions in the order the game would, then compares memory or
 * decoded display lists with expected values. HUD sprites are drawn between
 * patch_get_aspect_factor and patch_clear_hud_recording, and each anchored sprite leaves a reset
 * that patch_insert_pending_command writes after it. Groups drawn later, between
 * patch_begin_bounds and patch_end_bounds, are matched with the sprites recorded in that pass. The
 * remaining tests cover camera planes, the table of x positions and texture rectangles that reach
 * past the screen edge.
 */
#include "gbi_decoder.h"
#include "harness/fakes.h"
#include "hooks_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarniled::globals;

namespace {

using namespace t2_test;

constexpr std::uint32_t screen_record = 0x80200000u;
constexpr std::uint32_t sprite_record = 0x80200100u;
constexpr std::uint32_t display_list = 0x80300000u;
constexpr std::uint32_t positions = 0x800E53B8u;

// Sets up a 300x240 screen, both through set_screen and in the screen record the patches are
// handed. Horizontal limits in the expected commands follow from it in quarter pixels: the screen
// runs from 0 to 1200, and at 16:9 a margin of 200 on each side gives -200 to 1400.
class Widescreen : public HooksTest {
protected:
    Widescreen() {
        set_screen(300, 240);
        quarn::store_u32(rdram, screen_record + 0x1C, 300);
        quarn::store_u32(rdram, screen_record + 0x14, 240);
    }

    // A sprite in percent of the 300x240 screen.
    void sprite(float x0, float y0, float x1, float y1) {
        // Coordinates are stored in quarter pixels. One percent is 300 * 4 / 100 = 12 units across
        // and 240 * 4 / 100 = 9.6 down, so x 70 becomes 840 and y 5 becomes 48. Rounding keeps
        // float error from dropping a unit.
        quarn::store_u32(rdram, sprite_record, static_cast<std::uint32_t>(std::lround(x0 * 12.0f)));
        quarn::store_u32(rdram, sprite_record + 4, static_cast<std::uint32_t>(std::lround(y0 * 9.6f)));
        quarn::store_u32(rdram, sprite_record + 8, static_cast<std::uint32_t>(std::lround(x1 * 12.0f)));
        quarn::store_u32(rdram, sprite_record + 12, static_cast<std::uint32_t>(std::lround(y1 * 9.6f)));
    }

    // The commands expected ahead of an anchored sprite, 48 bytes in all. Right-hand alignment
    // (1024) carries an offset of -1200, the full screen width in quarter pixels, so x is then
    // counted from the right edge; left-hand alignment (0) needs none.
    std::vector<Command> prefix(std::uint32_t side) {
        return {op(Op::enable), op(Op::push), scissor(-200, 0, 1400, 960), alignment(side, side == 1024 ? -1200 : 0)};
    }
};

TEST_F(Widescreen, AspectFactorFollowsTheGraphicsSetting) {
    set_aspect(aspect_original);
    EXPECT_EQ(t2::widescreen_factor(), 1.0f);
    set_aspect(aspect_16_9);
    EXPECT_EQ(t2::widescreen_factor(), 1.3333334f);
    // The 1200 quarter pixels grow by a third to 1600, and the extra 400 are split between two
    // sides.
    EXPECT_EQ(t2::margin_quarter_pixels(300, t2::widescreen_factor()), 200);

    set_aspect(aspect_window);
    EXPECT_EQ(t2::widescreen_factor(), 1.0f) << "no window size known";
    t2::set_window_size_source([] { return std::pair{2400, 1200}; });
    // The window is 2:1, and 2 / (4/3) = 1.5.
    EXPECT_EQ(t2::widescreen_factor(), 1.5f);
    // A height of 0 must give the neutral factor instead of a division by zero.
    t2::set_window_size_source([] { return std::pair{800, 0}; });
    EXPECT_EQ(t2::widescreen_factor(), 1.0f);
}

TEST_F(Widescreen, SidePlanesOpenByTheFactorAndStayUnitLength) {
    const std::uint32_t camera = 0x80210000u;
    const float plane[4] = {0.8f, 0.1f, -0.6f, 2.0f};
    for (std::uint32_t p : {camera + 0x98u, camera + 0xA8u})
        for (int i = 0; i < 4; ++i) quarn::store_f32(rdram, p + 4 * i, plane[i]);

    set_aspect(aspect_original);
    harness::RdramSnapshot before(rdram);
    t2::patch_widen_side_planes(rdram, camera);
    EXPECT_TRUE(before.diff().empty());

    set_aspect(aspect_16_9);
    t2::patch_widen_side_planes(rdram, camera);
    // The plane's z part and distance are scaled by the factor, then x, z and distance are divided
    // by the new x-z length. Here z goes from -0.6 to -0.8, g is about 1.131, and the normal ends
    // near 0.707, -0.707 with distance about 2.357. The small y part is expected to stay as it
    // was.
    const float f = 1.3333334f, c = -0.6f * f, g = std::sqrt(0.8f * 0.8f + c * c);
    for (std::uint32_t p : {camera + 0x98u, camera + 0xA8u}) {
        EXPECT_FLOAT_EQ(quarn::load_f32(rdram, p), 0.8f / g);
        EXPECT_FLOAT_EQ(quarn::load_f32(rdram, p + 4), 0.1f);
        EXPECT_FLOAT_EQ(quarn::load_f32(rdram, p + 8), c / g);
        EXPECT_FLOAT_EQ(quarn::load_f32(rdram, p + 12), 2.0f * f / g);
    }
    // At 16:9 bit 0 is added and the other bits are kept, so 2 becomes 3; at 4:3 the value passes
    // through.
    EXPECT_EQ(t2::patch_set_widescreen_flag(2), 3u);
    set_aspect(aspect_original);
    EXPECT_EQ(t2::patch_set_widescreen_flag(2), 2u);
}

struct SpriteCase {
    const char* name;
    float x0, y0, x1, y1;
    // Otherwise the alignment value expected in the prefix: 0 for the left edge, 1024 for the
    // right.
    int side; // -1: left alone
};

class SpriteAnchoring : public Widescreen, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(SpriteAnchoring, ChoosesTheScreenEdge) {
    const SpriteCase& c = GetParam();
    set_aspect(aspect_16_9);
    sprite(c.x0, c.y0, c.x1, c.y1);
    // Sprites are anchored only after this call and until patch_clear_hud_recording, so it must
    // come before the rectangle is recorded.
    t2::patch_get_aspect_factor();
    harness::RdramSnapshot before(rdram);
    const std::uint32_t after = t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record);
    if (c.side < 0) {
        EXPECT_EQ(after, display_list);
        EXPECT_TRUE(before.diff().empty());
        // A sprite left alone must not leave a reset pending either, or a pop would follow without
        // its push.
        EXPECT_EQ(t2::patch_insert_pending_command(rdram, display_list), display_list);
        return;
    }
    ASSERT_EQ(after, display_list + 48);
    EXPECT_EQ(decode(rdram, display_list, after), prefix(static_cast<std::uint32_t>(c.side)));
    // The reset has to come after the sprite's own drawing, so it is held back until this call. It
    // undoes the alignment and pops the state that the prefix pushed.
    const std::uint32_t end = t2::patch_insert_pending_command(rdram, after);
    ASSERT_EQ(end, after + 24);
    EXPECT_EQ(decode(rdram, after, end), (std::vector<Command>{alignment(2048, 0), op(Op::pop)}));
    EXPECT_EQ(t2::patch_insert_pending_command(rdram, end), end) << "the reset is written once";
}

// The right-hand sprite is anchored although it lies in the lower half, while the lower left one
// is not. The middle sprite reaches from 20 to 80 percent and belongs to neither edge.
INSTANTIATE_TEST_SUITE_P(Cases, SpriteAnchoring,
                         ::testing::Values(SpriteCase{"top_left", 10, 5, 30, 20, 0},
                                           SpriteCase{"right", 70, 60, 90, 80, 1024},
                                           SpriteCase{"middle", 20, 5, 80, 20, -1},
                                           SpriteCase{"lower_left", 10, 60, 30, 80, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Widescreen, NothingIsAnchoredAt4By3OrAfterRecordingStops) {
    sprite(10, 5, 30, 20);
    set_aspect(aspect_original);
    t2::patch_get_aspect_factor();
    EXPECT_EQ(t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record), display_list);

    set_aspect(aspect_16_9);
    t2::patch_get_aspect_factor();
    t2::patch_clear_hud_recording();
    EXPECT_EQ(t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record), display_list);
}

TEST_F(Widescreen, AnchorEntryDecidesTheSide) {
    // The entry holds its bounds as floats in percent, unlike the sprite record's integer quarter
    // pixels. With x from 75 to 95 it lies at the right, and that decides the side for a sprite in
    // the middle of the screen.
    const std::uint32_t entry = 0x800EF6BCu;
    quarn::store_f32(rdram, entry, 75.0f);      // x0
    quarn::store_f32(rdram, entry + 8, 95.0f);  // x1
    quarn::store_f32(rdram, entry + 12, 10.0f); // y1
    set_aspect(aspect_16_9);
    t2::patch_get_aspect_factor();
    t2::patch_set_hud_anchor(entry);
    sprite(40, 40, 60, 60); // would be left alone on its own
    const std::uint32_t after = t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record);
    EXPECT_EQ(decode(rdram, display_list, after), prefix(1024));
}

// The 33rd sprite of a pass is anchored but not recorded, so no group can match it.
TEST_F(Widescreen, ThirtyThirdRectangleIsAnchoredButNotRecorded) {
    set_aspect(aspect_16_9);
    t2::patch_get_aspect_factor();
    std::uint32_t dl = display_list;
    sprite(70, 60, 90, 80); // right side, lower half
    // Fills the 32 recorded places with sprites well away from the one tested next. Each round
    // also writes the pending reset, so the list address moves past both the prefix and the reset.
    for (int i = 0; i < 32; ++i)
        dl = t2::patch_insert_pending_command(rdram,
                                              t2::patch_record_rectangle(rdram, dl, sprite_record, screen_record));
    sprite(10, 5, 30, 20); // the 33rd: top left
    const std::uint32_t before33 = dl;
    dl = t2::patch_record_rectangle(rdram, dl, sprite_record, screen_record);
    EXPECT_EQ(decode(rdram, before33, dl), prefix(0));
    t2::patch_insert_pending_command(rdram, dl);
    t2::patch_clear_hud_recording();

    // A group drawn over the top-left sprite finds no recorded rectangle to follow.
    quarn::store_u32(rdram, secondary_pointer, 0x80310000u);
    t2::patch_begin_bounds(rdram);
    // Lies wholly inside the 33rd sprite and clear of the 32 others, so a match could only come
    // from the 33rd having been recorded.
    sprite(12, 6, 28, 18);
    t2::patch_record_rectangle(rdram, 0x80320000u, sprite_record, screen_record);
    t2::patch_end_bounds(rdram);
    // The 48 bytes reserved at the start stay as no-ops, and with no match no 24-byte reset is
    // added at the end.
    EXPECT_EQ(quarn::load_u32(rdram, secondary_pointer), 0x80310000u + 48);
    for (const Command& c : decode(rdram, 0x80310000u, 0x80310030u)) EXPECT_EQ(c.op, Op::noop);
}

TEST_F(Widescreen, GroupFollowsTheRecordedRectangleItOverlaps) {
    set_aspect(aspect_16_9);
    t2::patch_get_aspect_factor();
    sprite(70, 60, 90, 80);
    t2::patch_insert_pending_command(rdram,
                                     t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record));
    t2::patch_clear_hud_recording();

    const std::uint32_t list = 0x80310000u;
    quarn::store_u32(rdram, list, 0xDEADBEEFu); // what was there is cleared to no-ops
    quarn::store_u32(rdram, secondary_pointer, list);
    t2::patch_begin_bounds(rdram);
    // The side is not known until the group's bounds are complete, so room for a prefix is set
    // aside first and filled in by patch_end_bounds.
    ASSERT_EQ(quarn::load_u32(rdram, secondary_pointer), list + 48);
    // The group's own commands, then two sprites whose bounds overlap the recorded one.
    quarn::store_u32(rdram, list + 48, 0xE7000000u);
    quarn::store_u32(rdram, secondary_pointer, list + 56);
    sprite(72, 62, 80, 70);
    // While bounds are being gathered a rectangle only widens them; no command is written and the
    // list address comes back unchanged.
    EXPECT_EQ(t2::patch_record_rectangle(rdram, 0x80320000u, sprite_record, screen_record), 0x80320000u);
    sprite(80, 70, 88, 78);
    t2::patch_record_rectangle(rdram, 0x80320000u, sprite_record, screen_record);
    t2::patch_end_bounds(rdram);

    // The two sprites together cover x 72 to 88 and y 62 to 78, inside the recorded sprite, so the
    // group takes its right-hand side.
    EXPECT_EQ(decode(rdram, list, list + 48), prefix(1024));
    EXPECT_EQ(quarn::load_u32(rdram, secondary_pointer), list + 56 + 24);
    EXPECT_EQ(decode(rdram, list + 56, list + 80), (std::vector<Command>{alignment(2048, 0), op(Op::pop)}));
}

TEST_F(Widescreen, PositionsSpreadAboutTheirCentreAndComeBack) {
    for (int i = 0; i < 30; ++i) quarn::store_u16(rdram, positions + 16 * i, static_cast<std::uint16_t>(100 + 10 * i));
    // Kept doubled so that the midpoint, 245, stays a whole number until it is halved. Entry 0 at
    // 100 then goes to (100 - 245) * 4/3 + 245, about 51.67, stored as 52; entry 29 at 390 goes to
    // 438.
    const std::int32_t centre2 = 100 + 390; // min + max
    set_aspect(aspect_16_9);
    t2::patch_widen_x_positions(rdram);
    for (int i = 0; i < 30; ++i) {
        const float game = 100.0f + 10.0f * i;
        const auto expect =
            static_cast<std::int16_t>(std::round((game - centre2 / 2.0f) * 1.3333334f + centre2 / 2.0f));
        EXPECT_EQ(quarn::load_s16(rdram, positions + 16 * i), expect) << i;
        EXPECT_EQ(t2::patch_get_unwidened_x(rdram, positions + 16 * i, expect), 100 + 10 * i);
    }
    // The game moves entry 3; its new value is kept and widened with the others.
    quarn::store_u16(rdram, positions + 16 * 3, 500);
    // 500 is not the widened value stored for this entry (92, from 130), so it counts as the
    // game's own and is returned as it is.
    EXPECT_EQ(t2::patch_get_unwidened_x(rdram, positions + 16 * 3, 500), 500);
    // Widening again must start from the kept game values, or every pass would spread the entries
    // further. The 500 is now the largest x and moves the midpoint from 245 to 300, so the next
    // check reads the widened value back from memory.
    t2::patch_widen_x_positions(rdram);
    EXPECT_EQ(t2::patch_get_unwidened_x(rdram, positions + 16 * 3, quarn::load_s16(rdram, positions + 48)), 500);

    // Back at 4:3 the game's own values return.
    set_aspect(aspect_original);
    t2::patch_widen_x_positions(rdram);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(quarn::load_s16(rdram, positions + 16 * i), i == 3 ? 500 : 100 + 10 * i) << i;
    EXPECT_EQ(t2::patch_get_unwidened_x(rdram, 0x80000000u, 7), 7) << "outside the table";
}

// The game's emitter: render set-up, then the texture rectangle from the draw record.
void fake_emitter(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t at = quarn::gpr_u32(ctx, reg::a0);
    const std::uint32_t r = quarn::gpr_u32(ctx, reg::a1);
    auto put = [&](std::uint32_t w0, std::uint32_t w1) {
        quarn::store_u32(rdram, at, w0);
        quarn::store_u32(rdram, at + 4, w1);
        at += 8;
    };
    // Coordinates are cut to 12 bits as in the real command, so -40 goes in as 0xFD8, yet the test
    // expects -40 in the final wide command.
    auto field = [&](std::uint32_t o) { return quarn::load_u32(rdram, r + o) & 0xFFF; };
    put(0xE7000000u, 0);
    // The first word holds the lower right corner and the second the upper left with tile 2, which
    // is the tile expected later.
    put(0xE4000000u | field(8) << 12 | field(12), 2u << 24 | field(0) << 12 | field(4));
    put(0xB4000000u, quarn::load_u32(rdram, r + 0x14) << 16 | (quarn::load_u32(rdram, r + 0x18) & 0xFFFF));
    put(0xB3000000u, quarn::load_u32(rdram, r + 0x1C) << 16 | (quarn::load_u32(rdram, r + 0x20) & 0xFFFF));
    quarn::set_gpr_u32(ctx, reg::v0, at);
}

// With handled 0 the patch leaves the rectangle to the game and touches nothing. With handled 1
// but drawn false it drops the rectangle and returns the list address it was given.
struct RectCase {
    const char* name;
    std::int32_t x0, x1;
    std::uint32_t handled;
    bool drawn;
    std::int32_t drawn_x0, drawn_x1, s;
};

class TextureRectangles : public Widescreen, public ::testing::WithParamInterface<RectCase> {};

TEST_P(TextureRectangles, ExtendIntoTheMargins) {
    const RectCase& c = GetParam();
    set_aspect(aspect_16_9);
    const std::uint32_t record = 0x80200200u;
    quarn::store_u32(rdram, record, static_cast<std::uint32_t>(c.x0));
    quarn::store_u32(rdram, record + 4, 40);
    quarn::store_u32(rdram, record + 8, static_cast<std::uint32_t>(c.x1));
    quarn::store_u32(rdram, record + 12, 400);
    quarn::store_u32(rdram, record + 0x14, 64);
    quarn::store_u32(rdram, record + 0x18, 32);
    quarn::store_u32(rdram, record + 0x1C, 512);
    quarn::store_u32(rdram, record + 0x20, 1024);
    harness::FakeFunction emitter(0x8009784Cu, fake_emitter);

    ctx.gpr[reg::a0] = quarn::sign_extend(display_list);
    ctx.gpr[reg::a1] = quarn::sign_extend(record);
    ctx.gpr[reg::a3] = quarn::sign_extend(screen_record);
    // Cleared so that a list address found here afterwards must have been put there by the patch.
    ctx.gpr[reg::v0] = 0;
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(t2::patch_widen_texture_rectangle(rdram, &ctx), c.handled);
    if (!c.handled) {
        EXPECT_TRUE(before.diff().empty());
        EXPECT_EQ(emitter.call_count(), 0u);
        return;
    }
    const std::uint32_t end = quarn::gpr_u32(&ctx, reg::v0);
    if (!c.drawn) {
        EXPECT_EQ(end, display_list);
        EXPECT_EQ(emitter.call_count(), 0u);
        EXPECT_TRUE(before.diff_outside({}).empty());
        return;
    }
    ASSERT_EQ(emitter.call_count(), 1u);
    // Enable, push and scissor take the first 32 bytes; the game's emitter then continues right
    // behind them.
    EXPECT_EQ(emitter.calls()[0].a0, quarn::sign_extend(display_list + 32));
    const Command wide{.op = Op::wide_texrect,
                       .x0 = c.drawn_x0,
                       .y0 = 40,
                       .x1 = c.drawn_x1,
                       .y1 = 400,
                       .tile = 2,
                       .s = c.s,
                       .t = 32,
                       .dsdx = 512,
                       .dtdy = 1024};
    // The emitter's first command passes through, and its three rectangle commands come out as one
    // wide rectangle.
    EXPECT_EQ(decode(rdram, display_list, end), (std::vector<Command>{op(Op::enable),
                                                                      op(Op::push),
                                                                      scissor(-200, 0, 1400, 960),
                                                                      {.op = Op::other, .w0 = 0xE7000000u},
                                                                      wide,
                                                                      op(Op::pop)}));
}

// The first case fills the screen exactly and needs no margin. The last ends at -200, where the
// left margin begins, so nothing of it would show.
INSTANTIATE_TEST_SUITE_P(Cases, TextureRectangles,
                         ::testing::Values(RectCase{"inside", 0, 1200, 0, false, 0, 0, 0},
                                           RectCase{"into_the_margins", -40, 1300, 1, true, -40, 1300, 64},
                                           // s advances by 200 × dsdx >> 7 = 800 for the 200 quarter pixels cut off.
                                           RectCase{"clipped", -400, 1600, 1, true, -200, 1400, 64 + 800},
                                           RectCase{"wholly_left", -600, -200, 1, false, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Even a rectangle that starts far to the left of the screen is left to the game when there are no
// margins.
TEST_F(Widescreen, TextureRectanglesAreTheGamesAt4By3) {
    set_aspect(aspect_original);
    quarn::store_u32(rdram, 0x80200200u, static_cast<std::uint32_t>(-400));
    ctx.gpr[reg::a1] = quarn::sign_extend(0x80200200u);
    ctx.gpr[reg::a3] = quarn::sign_extend(screen_record);
    EXPECT_EQ(t2::patch_widen_texture_rectangle(rdram, &ctx), 0u);
}

} // namespace
