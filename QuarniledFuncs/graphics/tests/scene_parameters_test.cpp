/*
 * Exercises the routines that hold the scene's drawing parameters and move vertex lists in waves.
 * The fixture resets the parameters first, so a test starts from known defaults and then plants
 * its own vertices, counters or objects in emulated memory. A wave call on a list it has not met
 * records the positions, and later calls work out moved positions from that record, the phase and
 * a 128-entry sine table. Other tests cover saving and restoring, the limit on records and the
 * reset of the secondary display list.
 */
#include "objects_test.h"
#include "quarniled/globals.h"

#include <cmath>

using namespace quarniled::globals;

namespace {

using namespace objects_test;

constexpr std::uint32_t wave_phase = 0x800C9370, wave_count = 0x800C9374, wave_records = 0x800EC44C,
                        amplitudes = 0x800E72CC;

class SceneParameters : public ObjectTest {
protected:
    static constexpr std::uint32_t vertices = 0x80470000u;

    SceneParameters() {
        quarn::store_f32(rdram, 0x800C8D90, 2.0f);
        call(func_800984A0);
    }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
    void set_vertex(std::uint32_t at, std::uint32_t i, std::int16_t x, std::int16_t y, std::int16_t z) {
        quarn::store_u16(rdram, at + 16 * i, static_cast<std::uint16_t>(x));
        quarn::store_u16(rdram, at + 16 * i + 2, static_cast<std::uint16_t>(y));
        quarn::store_u16(rdram, at + 16 * i + 4, static_cast<std::uint16_t>(z));
    }
    // Looks up the value a wave should use. The factor is 128 / (2 * pi), which turns radians into
    // table steps; the cast drops the fraction and the mask wraps the index. With phase 0.3 and
    // argument 7, 7.3 * 20.371832 is 148.7, so 148 & 127 picks entry 20.
    float entry(float argument) const {
        const auto i = static_cast<std::int32_t>((argument + f(wave_phase)) * 20.371832f);
        return f(wave_table + 4 * (static_cast<std::uint32_t>(i) & 127));
    }
};

TEST_F(SceneParameters, ResetValuesAndTable) {
    EXPECT_EQ(word(0x800E3DEC), 1u);
    EXPECT_EQ(f(amplitudes), 1.0f);
    EXPECT_EQ(f(0x800EA340), 3.0f);
    EXPECT_EQ(f(0x800EFEF8), 0.1f);
    EXPECT_EQ(f(wave_table), 0.0f);
    EXPECT_NEAR(f(wave_table + 4 * 32), 1.0f, 1e-6);
    EXPECT_NEAR(f(wave_table + 4 * 96), -1.0f, 1e-6);
    EXPECT_NEAR(f(wave_table + 4 * 16), std::sqrt(0.5f), 1e-6);
}

TEST_F(SceneParameters, SettersSaveAndRestore) {
    call(func_800985A0, {.a0 = 7, .a1 = 8, .a2 = 9});
    quarn::store_f32(rdram, scratch, 0.5f);
    quarn::store_f32(rdram, scratch + 4, 0.25f);
    quarn::store_f32(rdram, scratch + 8, 2.0f);
    call(func_800985BC, {.a0 = scratch});
    call(func_80098560, {.a0 = 1});
    call(func_80098578, {.a0 = 0xFF});
    EXPECT_EQ(call(func_80098584).v0_s32(), -1);
    EXPECT_EQ(call(func_80098590).v0_u32(), 1u);
    call(func_80099514);
    // The reset between save and restore wipes the values; without it the checks after the restore
    // would pass even if nothing had been restored.
    call(func_800984A0);
    EXPECT_EQ(call(func_8009856C).v0_u32(), 0u);
    call(func_80099590);
    EXPECT_EQ(word(0x800E3DF4), 9u);
    EXPECT_EQ(f(amplitudes + 8), 2.0f);
    EXPECT_EQ(call(func_8009856C).v0_u32(), 1u);
    EXPECT_EQ(call(func_80098584).v0_s32(), -1);

    // The third float argument travels as raw bits in a2, since the calling convention passes just
    // the first two in f12 and f14.
    call(func_80099470, {.a2 = bits(1.0f), .f12 = 0.5f, .f14 = 0.0f});
    EXPECT_EQ(f(0x800EFEF0), 0.5f * 255.0f * 1.3f);
    EXPECT_EQ(f(0x800EFEF8), 1.0f * 255.0f * 1.3f);
    call(func_800994D4, {.a2 = bits(0.2f), .f12 = 1.0f, .f14 = 0.0f});
    EXPECT_EQ(f(0x800EA338), 255.0f);
    EXPECT_EQ(f(0x800EA340), 0.2f * 255.0f);
}

TEST_F(SceneParameters, WaveRecordsThenMoves) {
    set_vertex(vertices, 0, 10, 20, 30);
    set_vertex(vertices, 1, -5, 0, 7);
    call(func_80098658, {.a0 = vertices, .a1 = 2});
    EXPECT_EQ(word(wave_count), 1u);
    EXPECT_EQ(word(wave_records), vertices);
    EXPECT_EQ(word(wave_records + 4), 2u);
    EXPECT_EQ((std::vector<std::uint32_t>(allocations.end() - 3, allocations.end())),
              (std::vector<std::uint32_t>{4, 4, 4}));
    EXPECT_EQ(half(word(wave_records + 12) + 2), 0); // saved y of vertex 1
    EXPECT_EQ(half(vertices), 10);                   // the first call moves nothing

    // Amplitudes (1, 0.5, 0) with drawing scale 2: x by 2.4, y by 1.0, z stays.
    quarn::store_f32(rdram, amplitudes + 4, 0.5f);
    quarn::store_f32(rdram, wave_phase, 0.3f);
    // Both passes must agree, because a move starts from the saved positions. For vertex 1,
    // entry(7) is about 0.83, so x becomes -5 + 2.4 * 0.8315 = -3.004, cut to -3; adding to the
    // moved value instead would give -1 in the second pass.
    for (int pass = 0; pass < 2; ++pass) {
        call(func_80098658, {.a0 = vertices, .a1 = 2});
        // The arguments are sums of the other two saved coordinates: 20 + 30 for x, 10 + 30 for y,
        // and 0 + 7 for x of vertex 1.
        EXPECT_EQ(half(vertices), static_cast<std::int16_t>(10.0f + 2.4f * entry(50.0f)));
        EXPECT_EQ(half(vertices + 2), static_cast<std::int16_t>(20.0f + 1.0f * entry(40.0f)));
        EXPECT_EQ(half(vertices + 4), 30);
        EXPECT_EQ(half(vertices + 16), static_cast<std::int16_t>(-5.0f + 2.4f * entry(7.0f)));
    }
    EXPECT_EQ(word(wave_count), 1u);
}

TEST_F(SceneParameters, NoRecordBeyondAHundred) {
    quarn::store_u32(rdram, wave_count, 100);
    set_vertex(vertices, 0, 10, 20, 30);
    harness::RdramSnapshot before(rdram);
    const std::size_t allocated = allocations.size();
    call(func_80098658, {.a0 = vertices, .a1 = 1});
    EXPECT_EQ(allocations.size(), allocated);
    EXPECT_TRUE(before.diff_outside({{0x807F0000u, 0x10000u}}).empty());
    // Clearing the records starts over.
    call(func_80099178);
    EXPECT_EQ(word(wave_count), 0u);
}

TEST_F(SceneParameters, ObjectWavesItsPrebuiltLists) {
    const std::uint32_t obj = make(1, 3);
    const std::uint32_t e0 = scratch + 0x100, e1 = scratch + 0x200;
    quarn::store_u32(rdram, word(obj + ob::types_array), 0x80);
    quarn::store_u32(rdram, word(obj + ob::elements_array), e0);
    quarn::store_u32(rdram, word(obj + ob::types_array) + 4, 0x80);
    quarn::store_u32(rdram, word(obj + ob::elements_array) + 4, e1);
    quarn::store_u32(rdram, e0 + 4, vertices);
    quarn::store_u32(rdram, e0 + 0x0C, 1);
    quarn::store_u32(rdram, e1 + 4, vertices + 0x100); // no vertex count: not waved
    quarn::store_u32(rdram, 0x800E5DAC, 10);
    call(func_80098984, {.a0 = obj});
    EXPECT_EQ(f(wave_phase), 10.0f * 0.05f * 1.6f);
    EXPECT_EQ(word(wave_count), 1u);
    EXPECT_EQ(word(wave_records), vertices);
}

TEST_F(SceneParameters, SecondaryListReset) {
    set_buffers();
    // Each of the 18 words gets its offset plus one, so they are distinct and not zero. The last
    // one, at 0x44, must arrive as 0x45, which shows that the copy reaches the end of the 72
    // bytes.
    for (std::uint32_t o = 0; o < 72; o += 4) quarn::store_u32(rdram, 0x800C8C48 + o, o + 1);
    call(func_8009840C);
    EXPECT_EQ(harness::f3dex::texts(harness::f3dex::decode_range(rdram, secondary_list, word(g::secondary_pointer))),
              (std::vector<std::string>{"G_RDPPIPESYNC", "G_DL call 0x800C92D8"}));
    EXPECT_EQ(word(0x800EFE18 + 0x44), 0x45u);
}

} // namespace
