/*
 * Tests picture drawing, the loading picture, the start-up sequence and the full-screen picture
 * object against faked loaders, heap and video routines. For pictures, a test stores resources
 * under a group and id, calls the real function and compares the drawn pixels with a formula for
 * the source pixel at the same place. For the start-up, the fakes note the order of calls and a
 * list of prepared clock readings drives the wait. A resource that was not stored makes the loader
 * throw, so loading the wrong one fails the test.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace quarniled::globals;

namespace {

// Argument n (0 to 3) of a recorded call, cut to its low 32 bits so that it compares with a plain
// address.
std::uint32_t a(const harness::RecordedCall& c, int n) {
    const std::uint64_t r[] = {c.a0, c.a1, c.a2, c.a3};
    return static_cast<std::uint32_t>(r[n]);
}

// The resource loader and the boot heap as fakes: resources come from a map, blocks from a bump
// pointer, and frees are recorded.
class Pictures : public harness::RdramTest {
protected:
    using Key = std::pair<std::uint32_t, std::uint32_t>;

    void frame(std::uint32_t w, std::uint32_t h) {
        quarn::store_u32(rdram, frame_width, w);
        quarn::store_u32(rdram, frame_height, h);
    }
    void put(std::uint32_t group, std::uint32_t id, std::vector<std::uint8_t> bytes) {
        resources[{group, id}] = std::move(bytes);
    }
    // Builds a 24-byte picture header with three big-endian halfwords: the id of the pixels at 4,
    // the number of palettes at 6 and the id of the palette list at 8. The other bytes stay 0.
    static std::vector<std::uint8_t> header(std::uint16_t pixels, std::uint16_t count, std::uint16_t list) {
        std::vector<std::uint8_t> h(24, 0);
        const auto be = [&](int at, std::uint16_t v) {
            h[at] = static_cast<std::uint8_t>(v >> 8);
            h[at + 1] = static_cast<std::uint8_t>(v);
        };
        be(4, pixels);
        be(6, count);
        be(8, list);
        return h;
    }
    static std::vector<std::uint8_t> halves(const std::vector<std::uint16_t>& values) {
        std::vector<std::uint8_t> out;
        for (const std::uint16_t v : values) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
        return out;
    }
    // A palette whose entry p is (p << 1) + base, so a drawn colour names its index.
    static std::vector<std::uint8_t> palette(std::uint16_t base) {
        std::vector<std::uint16_t> v;
        for (std::uint16_t p = 0; p < 256; ++p) v.push_back(static_cast<std::uint16_t>((p << 1) + base));
        return halves(v);
    }
    // The value wraps at 256. Rows and columns have different weights, so a shift by one row or
    // one column changes the expected value.
    static std::uint8_t pixel_at(std::uint32_t r, std::uint32_t c) { return static_cast<std::uint8_t>(r * 7 + c * 3); }
    static std::vector<std::uint8_t> pixels(std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> out(w * h);
        for (std::uint32_t r = 0; r < h; ++r)
            for (std::uint32_t c = 0; c < w; ++c) out[r * w + c] = pixel_at(r, c);
        return out;
    }
    void copy(std::uint32_t group, std::uint32_t id, std::uint32_t dst, std::uint32_t size) {
        // Noted before the lookup, so the list also shows the request that failed.
        loads.push_back({group, id});
        const auto it = resources.find({group, id});
        if (it == resources.end())
            throw std::runtime_error("no resource " + std::to_string(group) + "/" + std::to_string(id));
        // Stops at the end of the resource when the caller asks for more than it holds; the rest
        // of the destination is left as it was.
        for (std::uint32_t i = 0; i < size && i < it->second.size(); ++i)
            quarn::store_u8(rdram, dst + i, it->second[i]);
    }
    std::uint32_t bump(std::uint32_t size) {
        const std::uint32_t block = next;
        // Rounds up to a multiple of 8, so a request for 24 bytes moves on by 24 and one for 30 by
        // 32.
        next += (size + 7) & ~7u;
        return block;
    }
    std::uint16_t half(std::uint32_t address) const { return quarn::load_u16(rdram, address); }

    std::map<Key, std::vector<std::uint8_t>> resources;
    std::vector<Key> loads;
    std::vector<std::uint32_t> freed;
    // Blocks handed out by `load_new` only, in order; those from `heap_allocate` are not listed.
    // Comparing this with `freed` shows which resource was given back when.
    std::vector<std::uint32_t> blocks;
    std::uint32_t next = 0x80200000u;
    harness::FakeFunction load_new{0x80001E48u, [this](std::uint8_t*, CpuContext* c) {
                                       const std::uint32_t block = bump(quarn::gpr_u32(c, reg::a2));
                                       copy(quarn::gpr_u32(c, reg::a0), quarn::gpr_u32(c, reg::a1), block,
                                            quarn::gpr_u32(c, reg::a2));
                                       blocks.push_back(block);
                                       quarn::set_gpr_u32(c, reg::v0, block);
                                   }};
    harness::FakeFunction load_into{0x80001D8Cu, [this](std::uint8_t*, CpuContext* c) {
                                        copy(quarn::gpr_u32(c, reg::a0), quarn::gpr_u32(c, reg::a1),
                                             quarn::gpr_u32(c, reg::a2), quarn::gpr_u32(c, reg::a3));
                                    }};
    harness::FakeFunction heap_allocate{0x80002414u, [this](std::uint8_t*, CpuContext* c) {
                                            quarn::set_gpr_u32(c, reg::v0, bump(quarn::gpr_u32(c, reg::a0)));
                                        }};
    harness::FakeFunction heap_free{
        0x80002578u, [this](std::uint8_t*, CpuContext* c) { freed.push_back(quarn::gpr_u32(c, reg::a0)); }};
    harness::FakeFunction swap{0x800082B0u};
    harness::FakeFunction writeback{0x80003D90u};
};

constexpr std::uint32_t dst = 0x80300000u;
constexpr std::uint32_t work = 0x80340000u;

TEST_F(Pictures, DrawCentresAndCropsALargerPictureAndShowsIt) {
    frame(300, 224);
    // The chain the draw follows: the header in group 161 names the pixels in group 159 and a list
    // in group 160, and the chosen list entry names a palette in group 21. Only palette 0x32 is
    // stored, so taking entry 0 would throw.
    put(161, 0x8000, header(0x10, 2, 0x20));
    put(160, 0x20, halves({0x31, 0x32}));
    put(21, 0x32, palette(0x100));
    put(159, 0x10, pixels(320, 240));
    call(func_80025F20, {.a0 = dst, .a1 = work, .a2 = 0x8000, .a3 = 0x101}); // index 1 (low 8 bits)

    EXPECT_EQ(quarn::load_u32(rdram, 0x800E4DC0u), 320u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800EA2F4u), 240u);
    for (const auto& [r, c] : {std::pair{0u, 0u}, {0u, 299u}, {223u, 0u}, {100u, 150u}, {223u, 299u}}) {
        // The crop is centred: (240 - 224) / 2 = 8 rows and (320 - 300) / 2 = 10 columns are
        // skipped. The top left pixel thus has index 8 * 7 + 10 * 3 = 86, and its colour is (172 +
        // 0x100) | 1 = 0x1AD. The test palettes leave bit 0 clear, so the check also shows that
        // drawing sets it.
        const std::uint32_t p = pixel_at(r + 8, c + 10);
        EXPECT_EQ(half(dst + 2 * (r * 300 + c)), ((p << 1) + 0x100) | 1) << r << "," << c;
    }
    ASSERT_EQ(swap.call_count(), 1u);
    EXPECT_EQ(a(swap.calls()[0], 0), dst);
    EXPECT_EQ(writeback.call_count(), 1u);
    // The list was freed after its entry was taken; then the palette, then the header.
    ASSERT_EQ(blocks.size(), 3u); // header, list, palette
    EXPECT_EQ(freed, (std::vector<std::uint32_t>{blocks[1], blocks[2], blocks[0]}));
}

TEST_F(Pictures, PaletteIndexPastTheListTakesTheFlatPalette) {
    frame(300, 224);
    put(161, 0x8001, header(0x11, 2, 0x20));
    put(160, 0x20, halves({0x31, 0x32}));
    put(21, 0x31, palette(0x200));
    put(159, 0x11, pixels(300, 224));
    struct Case {
        std::uint32_t index;
        bool flat;
    };
    // With two palettes in the list, index 2 is the first one past its end. From there on the list
    // is not even loaded, and every pixel checked is 0x00FF whatever its index.
    for (const Case k : {Case{0, false}, Case{2, true}, Case{3, true}}) {
        loads.clear();
        call(func_80025F20, {.a0 = dst, .a1 = work, .a2 = 0x8001, .a3 = k.index});
        const bool listed = std::find(loads.begin(), loads.end(), Key{160, 0x20}) != loads.end();
        EXPECT_EQ(listed, !k.flat) << k.index;
        // Row 5, column 6 has index 35 + 18 = 53, so with the listed palette the colour is (106 +
        // 0x200) | 1 = 0x26B.
        const std::uint32_t p = pixel_at(5, 6);
        EXPECT_EQ(half(dst + 2 * (5 * 300 + 6)), k.flat ? 0x00FFu : ((p << 1) + 0x200) | 1) << k.index;
    }
}

TEST_F(Pictures, LoadingPictureIsHalfWidthOrScaledByFrameWidth) {
    put(161, 0x8002, header(0x12, 0, 0));
    put(159, 0x12, pixels(300, 224));
    constexpr std::uint32_t buffer = 0x80380000u;

    frame(300, 224);
    call(func_800261D0, {.a0 = buffer, .a1 = 0x8002});
    for (const auto& [r, c] : {std::pair{0u, 0u}, {223u, 149u}, {17u, 33u}})
        EXPECT_EQ(quarn::load_u8(rdram, buffer + r * 150 + c), pixel_at(r, 2 * c) >> 1);
    // The source was read after the 150 x 224 result's room.
    EXPECT_EQ(a(load_into.calls().back(), 2), buffer + 300 * 224);

    frame(320, 240);
    call(func_800261D0, {.a0 = buffer, .a1 = 0x8002});
    for (const auto& [r, c] : {std::pair{0u, 0u}, {299u, 199u}, {150u, 101u}}) {
        // The result is now 200 wide and 300 high. The bit pattern is the float nearest 224 / 300,
        // and the column factor is 300 / 200. Both products are cut to whole numbers, so the last
        // row 299 reads source row 223 and the last column 199 reads 298, both inside the picture.
        const auto sr = static_cast<std::uint32_t>(static_cast<float>(r) * std::bit_cast<float>(0x3F3F258Cu));
        const auto sc = static_cast<std::uint32_t>(static_cast<float>(c) * 1.5f);
        EXPECT_EQ(quarn::load_u8(rdram, buffer + r * 200 + c), pixel_at(sr, sc) >> 1) << r << "," << c;
    }
    // 320 * 240 = 76800 bytes, which again lies past the result of 200 * 300 = 60000.
    EXPECT_EQ(a(load_into.calls().back(), 2), buffer + 320 * 240);
}

// The start-up with its callees faked: the order of the steps, the two-second wait and the
// module numbers. The frame-buffer fill is not faked: it is recorded and passed on to its real
// body, so that a boot that would stop in it, or fill the wrong memory, fails here.
class GameStart : public harness::RdramTest {
protected:
    GameStart() {
        for (const std::uint32_t f :
             {0x80008260u, 0x800085F0u, 0x800080A0u, 0x800080F0u, 0x80025F20u, 0x80002DA4u, 0x80004280u, 0x800A53BCu,
              0x800AD5B8u, 0x800026D8u, 0x8009E1F0u, 0x80029230u, 0x80026B08u, 0x80025D1Cu})
            fakes.emplace_back(std::make_unique<harness::FakeFunction>(
                f, [this, f](std::uint8_t*, CpuContext*) { order.push_back(f); }));
    }
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes;
    harness::FakeFunction fill{0x80094D1Cu, [this](std::uint8_t* r, CpuContext* c) {
                                   order.push_back(0x80094D1Cu);
                                   func_80094D1C_body(r, c);
                               }};
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> times;
    std::size_t readings = 0;
    harness::FakeFunction region{0x80002EDCu,
                                 [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x80200000u); }};
    harness::FakeFunction clock{0x8000D0A0u, [this](std::uint8_t*, CpuContext* c) {
                                    // Once the list runs out, the last reading repeats, while
                                    // `readings` goes on counting. A test must fill `times` before
                                    // the call, as an empty list has no last entry.
                                    const std::uint64_t t = times[std::min(readings++, times.size() - 1)];
                                    quarn::set_gpr_u32(c, reg::v0, static_cast<std::uint32_t>(t >> 32));
                                    quarn::set_gpr_u32(c, reg::v1, static_cast<std::uint32_t>(t));
                                }};
    harness::FakeFunction module_numbers{0x80082960u,
                                         [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 9); }};
    const harness::FakeFunction& fake(std::uint32_t f) const {
        // A linear search by address. It throws when there is none, so a mistyped address fails
        // the test.
        for (const auto& p : fakes)
            if (p->address() == f) return *p;
        throw std::runtime_error("no fake");
    }
};

TEST_F(GameStart, RunsTheStepsInOrderAndWaitsPastTwoSeconds) {
    // The wait ends at the first reading above 0x0596BC29. The first three readings do not exceed
    // it and the fourth does.
    times = {0, 0x0596BC28u, 0x0596BC29u, 0x0596BC2Au};
    quarn::store_u32(rdram, 0x80000300u, 0); // NTSC
    quarn::store_u32(rdram, 0x80000318u, 0x400000u);
    quarn::store_u32(rdram, 0x8001F5D4u, 0x80380000u);
    constexpr std::uint32_t fill_bytes = 2 * 300 * 224 * 2; // both 300 x 224 buffers
    // Everything is set to 0x77 first, so any pixel the fill misses shows up. The 4 bytes past the
    // buffers are a guard and must still hold 0x77 at the end.
    quarn::fill_rdram(rdram, 0x80380000u, 0x77, fill_bytes + 4);
    // One module number is still 0xFF and must be replaced by the 9 that the fake hands out; the
    // other already has a value and must keep it.
    quarn::store_u8(rdram, 0x800C89A0u, 0xFF);
    quarn::store_u8(rdram, 0x800C9540u, 3);
    call(func_80025D30);

    const std::vector<std::uint32_t> expected = {0x80008260u, 0x800085F0u, 0x80094D1Cu, 0x800080A0u, 0x800085F0u,
                                                 0x80094D1Cu, 0x800080F0u, 0x80025F20u, 0x800085F0u, 0x80002DA4u,
                                                 0x80004280u, 0x800A53BCu, 0x800AD5B8u, 0x800026D8u, 0x8009E1F0u,
                                                 0x80029230u, 0x80026B08u, 0x80025D1Cu};
    // The whole list is compared, so a missing, repeated or swapped step fails. The fill stands in
    // it twice, each time after 0x800085F0.
    EXPECT_EQ(order, expected);
    EXPECT_EQ(readings, 4u); // exactly 0x0596BC29 keeps waiting
    EXPECT_FLOAT_EQ(fake(0x80008260u).calls()[0].f12, 1.0f);
    EXPECT_EQ(a(fake(0x800080A0u).calls()[0], 0), 0x8001B180u);
    EXPECT_EQ(a(fake(0x800080F0u).calls()[0], 0), 0x56u);
    const auto& picture = fake(0x80025F20u).calls()[0];
    EXPECT_EQ(a(picture, 0), 0x80380000u);
    // The work area is the block that the faked region allocator returned, and the same address
    // must be released once the picture has been shown.
    EXPECT_EQ(a(picture, 1), 0x80200000u);
    EXPECT_EQ(a(picture, 2), 0x8000u);
    EXPECT_EQ(a(fake(0x80002DA4u).calls()[0], 0), 0x80200000u);
    EXPECT_EQ(a(fake(0x800A53BCu).calls()[0], 0), 2u);
    const auto& read = fake(0x800026D8u).calls()[0];
    EXPECT_EQ(a(read, 0), 0xD0A20u);
    EXPECT_EQ(a(read, 1), 0xD0B40u);
    EXPECT_EQ(a(read, 2), 0x801013C0u);
    // The address the data was read to is also kept in these two words.
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E6CB8u), 0x801013C0u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80021E98u), 0x801013C0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C89A0u), 9u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C9540u), 3u); // kept
    EXPECT_EQ(quarn::load_u32(rdram, frame_width), 300u);
    EXPECT_EQ(quarn::load_u32(rdram, frame_height), 224u);

    // The picture is faked, so both frame buffers are left as the fill made them: black.
    std::uint32_t not_black = 0;
    // Counts the wrong halfwords instead of checking each on its own, so a failure prints one
    // number and not up to 134400 messages.
    for (std::uint32_t i = 0; i < fill_bytes; i += 2) not_black += quarn::load_u16(rdram, 0x80380000u + i) != 0x0001;
    EXPECT_EQ(not_black, 0u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80380000u + fill_bytes), 0x77777777u);
}

TEST_F(GameStart, VideoModeFollowsTheTvType) {
    // A single reading that is already past the limit and repeats for every call. This works
    // because the wait looks at the reading itself; measured from a first reading, the time would
    // never advance.
    times = {0x10000000u};
    quarn::store_u32(rdram, 0x8001F5D4u, 0x80380000u);
    for (const auto& [type, mode] : {std::pair{1u, 0x8001B0E0u}, {0u, 0x8001B180u}, {2u, 0x8001B220u}}) {
        quarn::store_u32(rdram, 0x80000300u, type);
        call(func_80025D30);
        // The fakes keep their calls across the three runs, so the last call belongs to the type
        // being tested.
        EXPECT_EQ(a(fake(0x800080A0u).calls().back(), 0), mode) << type;
    }
}

} // namespace

namespace {

class PictureObject : public harness::RdramTest {};

// The full-screen picture object: three graphics-object steps, any of which may fail.
TEST_F(PictureObject, SucceedsOnlyWhenEveryStepDoes) {
    struct Case {
        std::uint32_t open, viewport, view, result;
    };
    // One case where all three steps succeed, then one for each step failing alone.
    for (const Case k : {Case{1, 1, 1, 1}, Case{0, 1, 1, 0}, Case{1, 0, 1, 0}, Case{1, 1, 0, 0}}) {
        std::uint32_t width_seen = 0, bpp_seen = 0;
        // The size is read inside the fake, while the description that a0 points to is certainly
        // still valid: the width is at 0 and the bits per pixel at 8. The fake also stores the
        // number 2, which must come back as the first argument of the view step.
        harness::FakeFunction open{0x8008DFB0u, [&](std::uint8_t* r, CpuContext* c) {
                                       const std::uint32_t d = quarn::gpr_u32(c, reg::a0);
                                       width_seen = quarn::load_u32(r, d);
                                       bpp_seen = quarn::load_u32(r, d + 8);
                                       quarn::store_u16(r, 0x800E5BACu, 2);
                                   }};
        open.returns(k.open);
        harness::FakeFunction colour{0x8008E7DCu};
        harness::FakeFunction viewport{0x8008E218u};
        viewport.returns(k.viewport);
        harness::FakeFunction view{0x8008E794u};
        view.returns(k.view);
        EXPECT_EQ(call(func_80025C50, {.a0 = 300, .a1 = 224}).v0_u32(), k.result) << k.open << k.viewport << k.view;
        EXPECT_EQ(width_seen, 300u);
        EXPECT_EQ(bpp_seen, 16u);
        // A failed open ends the sequence before the viewport step. The fakes are made anew for
        // each case, so these counts start at 0.
        EXPECT_EQ(viewport.call_count(), k.open ? 1u : 0u);
        // The arguments are checked only when the view step ran, which it cannot be assumed to do
        // after an earlier step has failed.
        if (view.call_count() == 1) {
            EXPECT_EQ(view.calls()[0].a0, 2u);
            EXPECT_EQ(static_cast<std::uint32_t>(view.calls()[0].a2), 0x800E72D8u);
        }
    }
}

} // namespace
