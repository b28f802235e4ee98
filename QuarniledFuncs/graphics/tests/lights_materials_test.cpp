/*
 * Checks light records, the light list, the display-list commands made from them, and the
 * material, fog and counter helpers. A light is created, given a colour and vector, and put on the
 * list; emitting for a node and view then writes light records into the vertex buffer and the
 * commands that load them into the main list. The list and the buffer pointers live in game memory
 * and keep their state between calls, so a test that emits repeatedly has to reset them. Expected
 * bytes are read back through the addresses inside the decoded commands.
 */
#include "../lights.h"
#include "objects_test.h"

#include <cmath>
#include <limits>

namespace {

using namespace objects_test;
namespace lr = quarniled::graphics::light;

// Links one view to a camera and one node to a world placement, the two inputs that emitting needs
// besides the light list.
class Lights : public ObjectTest {
protected:
    static constexpr std::uint32_t node = 0x80460000u, world = 0x80460100u, camera = 0x80460200u;
    static constexpr std::uint32_t placement = camera + 0x0C;

    Lights() {
        set_buffers();
        quarn::store_u32(rdram, view_block(0) + 0x68, view_record);
        quarn::store_u32(rdram, view_record, camera);
        // A rigid camera placement with the identity rotation; the node at the origin.
        quarn::store_u32(rdram, placement, 3);
        // The rotation is three vectors of 12 bytes each, so a step of 16 bytes walks the
        // diagonal: +0x10, +0x20 and +0x30.
        for (std::uint32_t row = 0; row < 3; ++row) quarn::store_f32(rdram, placement + 0x10 + 16 * row, 1.0f);
        quarn::store_u32(rdram, world, 2);
        quarn::store_u32(rdram, node + 0x24, world);
    }

    // The creator stores the new record's address at scratch, and each call overwrites it, so the
    // address is read out at once and returned.
    std::uint32_t light(std::uint8_t kind, V colour) {
        call(func_80091018, {.a0 = scratch, .a1 = kind});
        const std::uint32_t l = word(scratch);
        quarn::store_f32(rdram, l + lr::colour, colour.x);
        quarn::store_f32(rdram, l + lr::colour + 4, colour.y);
        quarn::store_f32(rdram, l + lr::colour + 8, colour.z);
        return l;
    }
    void list(std::uint32_t l) { call(func_800912AC, {.a1 = l}); }
    void set_vec(std::uint32_t a, V v) {
        quarn::store_f32(rdram, a, v.x);
        quarn::store_f32(rdram, a + 4, v.y);
        quarn::store_f32(rdram, a + 8, v.z);
    }
    // Decodes from the start of the main list up to its current pointer. Commands of an earlier
    // emit are included unless reset_pointers() ran in between.
    std::vector<harness::f3dex::Command> emit() {
        call(func_80094004, {.a0 = node, .a1 = view_block(0)});
        return harness::f3dex::decode_range(rdram, main_list, word(g::main_pointer));
    }
    // Colour bytes +0..+2 and direction bytes +8..+10 of the record at a physical address.
    std::array<int, 6> record(std::uint32_t physical_address) const {
        // Commands carry physical addresses; adding 0x80000000 gives the cached address that the
        // memory helpers take.
        const std::uint32_t a = physical_address + 0x80000000u;
        // Direction bytes are signed, colour bytes are not: 0xC0 must read as -64 in a direction
        // but as 192 in a colour.
        auto s = [&](std::uint32_t o) {
            return static_cast<int>(static_cast<std::int8_t>(quarn::load_u8(rdram, a + o)));
        };
        auto u = [&](std::uint32_t o) { return static_cast<int>(quarn::load_u8(rdram, a + o)); };
        return {u(0), u(1), u(2), s(8), s(9), s(10)};
    }
};

TEST_F(Lights, NewRecordDefaults) {
    const std::uint32_t l = light(lr::point, {0.8f, 0.8f, 0.8f});
    EXPECT_EQ(allocations.back(), 132u);
    EXPECT_EQ(quarn::load_u8(rdram, l + 0), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, l + 2), lr::point);
    EXPECT_EQ(vec(l + 4), (V{0, 0, -1.0f}));
    EXPECT_EQ(quarn::load_f32(rdram, l + 0x1C), 0.8f);
    EXPECT_EQ(call(func_800912A4, {.a0 = l}).v0_u32(), lr::point);
    // Allocate only.
    call(func_80091018, {.a0 = 0, .a1 = 1});
    EXPECT_EQ(allocations.size(), 2u);
}

TEST_F(Lights, DerivedVectorsByKind) {
    const std::uint32_t t = 0x80460300u;
    quarn::store_u32(rdram, t, 3);
    set_vec(t + 4, {1, 2, 3});
    set_vec(t + 0x10, {1, 0, 0});
    set_vec(t + 0x1C, {0, 1, 0});
    set_vec(t + 0x28, {0, 0.6f, 0.8f});
    const std::uint32_t d = light(lr::directional, {}), p = light(lr::point, {}), s = light(lr::segment, {});
    // A directional light takes the placement's third axis negated, a point light its position
    // negated.
    call(func_80091104, {.a0 = d, .a1 = t});
    EXPECT_EQ(vec(d + 4), (V{-0.0f, -0.6f, -0.8f}));
    call(func_80091104, {.a0 = p, .a1 = t});
    EXPECT_EQ(vec(p + 4), (V{-1, -2, -3}));
    quarn::store_f32(rdram, s + 0x34, 2.0f);
    quarn::store_f32(rdram, s + 0x4C, 1.0f);
    call(func_80091104, {.a0 = s, .a1 = t});
    EXPECT_EQ(vec(s + 4), (V{0, 0, 1.0f}));
    // The segment's centre and half length.
    set_vec(s + 0x38, {0, 0, 0});
    set_vec(s + 0x50, {6, 8, 0});
    call(func_800919C8, {.a0 = s});
    // The ends (0, 0, 0) and (6, 8, 0) have their middle at (3, 4, 0) and lie 10 apart, which
    // gives a half length of 5.
    EXPECT_EQ(vec(s + 0x5C), (V{3, 4, 0}));
    EXPECT_EQ(quarn::load_f32(rdram, s + 0x68), 5.0f);
    // A null record has to be accepted; returning at all is the check.
    call(func_800919C8, {.a0 = 0});
}

TEST_F(Lights, EmptyListGivesTheBlackLight) {
    const auto commands = emit();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].text, "G_MOVEMEM LIGHT 1 0x00430000");
    EXPECT_EQ(commands[1].text, "G_RDPPIPESYNC");
    // Load of light 2, here the closing ambient record. It always takes the number after the last
    // real light.
    EXPECT_EQ(commands[2].w0, 0x03880010u);
    EXPECT_EQ(commands[2].w1, 0x00430010u);
    // The low part is 32 x (lights + 1), with the ambient record as the extra one: 0x40 for one
    // light, 0x60 for two, 0xE0 for six.
    EXPECT_EQ(commands[3].text, "G_MOVEWORD NUMLIGHT 0x80000040");
    EXPECT_EQ(record(commands[0].w1), (std::array<int, 6>{0, 0, 0, 50, -50, 50}));
    EXPECT_EQ(record(commands[2].w1), (std::array<int, 6>{63, 63, 63, 0, 0, 0}));
    EXPECT_EQ(word(lr::emitted_begin), main_list);
    EXPECT_EQ(word(lr::emitted_end), main_list + 32);
    // Two records of 16 bytes each were taken from the vertex buffer.
    EXPECT_EQ(word(g::vertex_pointer), vertices + 32);
}

TEST_F(Lights, DirectionalLightsAndAmbient) {
    const std::uint32_t a = light(lr::directional, {1.0f, 0.5f, 2.0f}), b = light(lr::directional, {0, 0, 0});
    set_vec(a + 4, {0, 0, 1.0f});
    set_vec(b + 4, {0.5f, -0.5f, 0});
    list(a);
    // Listed between the two directional lights on purpose: ambient light takes no number of its
    // own but goes into the closing record, so a and b still become lights 1 and 2.
    list(light(lr::ambient, {0.1f, 0.2f, 1.0f}));
    list(b);
    const auto commands = emit();
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[0].text, "G_MOVEMEM LIGHT 1 0x00430000");
    EXPECT_EQ(commands[2].text, "G_MOVEMEM LIGHT 2 0x00430010");
    EXPECT_EQ(commands[4].text, "G_MOVEMEM LIGHT 3 0x00430020");
    EXPECT_EQ(commands[5].text, "G_MOVEWORD NUMLIGHT 0x80000060");
    // Colours are scaled by 255, cut to whole numbers and capped: 0.5 gives 127 and 2.0 gives 255.
    // Directions are scaled by 64; with this camera x and z change sign while y keeps its own, so
    // (0.5, -0.5, 0) becomes (-32, -32, 0) below.
    EXPECT_EQ(record(commands[0].w1), (std::array<int, 6>{255, 127, 255, 0, 0, -64}));
    EXPECT_EQ(record(commands[2].w1), (std::array<int, 6>{0, 0, 0, -32, -32, 0}));
    EXPECT_EQ(record(commands[4].w1), (std::array<int, 6>{63, 89, 80, 0, 0, 0}));
}

TEST_F(Lights, PointLightFadesInSquaredDistance) {
    // Outer radius 10, inner 5: full inside 5, (100 - d2) / 75 of full up to 10, nothing beyond.
    struct Case {
        float distance;
        int red; // of colour 0.4 x 1.5 x intensity
    } cases[] = {{3.0f, 153}, {5.0f, 153}, {7.0f, 104}, {9.0f, 38}, {10.0f, -1}, {12.0f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        reset_pointers();
        // Empties the light list, so that each case emits its own light and not those of earlier
        // cases.
        call(func_8009135C);
        const std::uint32_t l = light(lr::point, {0.4f, 0.0f, 0.0f});
        quarn::store_f32(rdram, l + lr::outer, 10.0f);
        quarn::store_f32(rdram, l + lr::inner, 5.0f);
        set_vec(l + 4, {-c.distance, 0, 0}); // the light at (distance, 0, 0)
        list(l);
        const auto commands = emit();
        // A negative red marks a light that adds nothing. The outer radius itself already counts
        // as outside, and with no other light the black one is emitted.
        if (c.red < 0) {
            EXPECT_EQ(record(commands[0].w1), (std::array<int, 6>{0, 0, 0, 50, -50, 50}));
            continue;
        }
        // From the light toward the node, along -x.
        EXPECT_EQ(record(commands[0].w1), (std::array<int, 6>{c.red, 0, 0, -64, 0, 0}));
        const float d2 = c.distance * c.distance;
        const float intensity = d2 <= 25.0f ? 255.0f : (100.0f - d2) * 255.0f / 75.0f;
        // Ties the table to the formula. At distance 7 the intensity is (100 - 49) x 255 / 75 =
        // 173.4, and 0.6 of that is 104.04, cut to 104.
        EXPECT_EQ(c.red, static_cast<int>(1.5f * 0.4f * intensity));
    }
}

TEST_F(Lights, AtMostSixLightsAndIgnoredRecords) {
    const std::uint32_t off = light(lr::directional, {1, 1, 1});
    quarn::store_u8(rdram, off, 0);
    list(off);
    list(light(9, {1, 1, 1}));
    // Two more than can be emitted. Each light takes two commands, and the ambient load and the
    // light count follow, so six lights give 6 x 2 + 2 = 14.
    for (int i = 0; i < 8; ++i) list(light(lr::directional, {0.5f, 0.5f, 0.5f}));
    const auto commands = emit();
    ASSERT_EQ(commands.size(), 14u);
    EXPECT_EQ(commands[10].text, "G_MOVEMEM LIGHT 6 0x00430050");
    EXPECT_EQ(commands[12].w0, 0x03920010u);
    EXPECT_EQ(commands[13].text, "G_MOVEWORD NUMLIGHT 0x800000E0");
}

TEST_F(Lights, UnlitNodeAndFullListEmitNothing) {
    // A registered root (0x21) is lit; the unlit flag is 0x20000.
    quarn::store_u32(rdram, node + 0x30, 0x21);
    EXPECT_EQ(emit().size(), 4u);
    reset_pointers();
    quarn::store_u32(rdram, node + 0x30, 0x20000);
    emit();
    EXPECT_EQ(word(g::main_pointer), main_list);
    // A begin of 0 tells that nothing was emitted, while the end still receives the current list
    // pointer.
    EXPECT_EQ(word(lr::emitted_begin), 0u);
    EXPECT_EQ(word(lr::emitted_end), main_list);

    // The node is lit again, so only the full list can now stop the commands.
    quarn::store_u32(rdram, node + 0x30, 0);
    // One command of 8 bytes past the capacity of 100.
    const std::uint32_t full = main_list + 8 * main_cap + 8;
    quarn::store_u32(rdram, g::main_pointer, full);
    harness::RdramSnapshot before(rdram, {{main_list, 0x1000}, {vertices, 0x400}});
    // Called directly because emit() would decode everything up to the pointer, which was moved
    // here without writing commands.
    call(func_80094004, {.a0 = node, .a1 = view_block(0)});
    EXPECT_EQ(word(g::main_pointer), full);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
}

TEST_F(Lights, ListOverflowIsRemovedFirst) {
    struct Step {
        int add, remove;
        // The list holds 20 entries and further additions are only counted. Removing 3 from 20
        // plus 1 overflow uses up the overflow first and then takes 2 entries, leaving 18;
        // removing more than there is stops at 0.
        std::uint32_t count, overflow;
    } steps[] = {{22, 0, 20, 2}, {0, 1, 20, 1}, {0, 3, 18, 0}, {0, 30, 0, 0}, {3, 0, 3, 0}};
    const std::uint32_t l = light(lr::directional, {});
    for (const Step& s : steps) {
        // The same record is added again and again; duplicates each take an entry.
        for (int i = 0; i < s.add; ++i) list(l);
        if (s.remove != 0) call(func_800912F8, {.a1 = static_cast<std::uint32_t>(s.remove)});
        EXPECT_EQ(word(lr::list_count), s.count);
        EXPECT_EQ(word(lr::list_overflow), s.overflow);
    }
    call(func_80091978, {.a0 = 7});
    EXPECT_EQ(quarn::load_u8(rdram, l + 1), 7u);
    call(func_8009135C);
    EXPECT_EQ(word(lr::list_count), 0u);
}

// The stored values fit a conversion to an integer, a cut to 16 bits and then a cap at 255, in
// that order. So -0.5 becomes 0, -1 becomes 0xFFFF and is capped to 255, and 65536.5 loses its
// upper bits and becomes 0.
TEST_F(Lights, DrawingLevelFromFloat) {
    struct Case {
        float level;
        std::uint16_t stored;
    } cases[] = {{300.0f, 255}, {254.9f, 254},  {255.0f, 255},
                 {0.0f, 0},     {-0.5f, 0},     {-1.0f, 255},
                 {3.0e9f, 255}, {2.0e10f, 255}, {std::numeric_limits<float>::quiet_NaN(), 255},
                 {65536.5f, 0}};
    for (const Case& c : cases) {
        call(func_800918BC, {.f12 = c.level});
        EXPECT_EQ(quarn::load_u16(rdram, g::drawing_level), c.stored) << c.level;
        EXPECT_EQ(call(func_80091960).f0, static_cast<float>(c.stored));
    }
}

TEST_F(Lights, MaterialsFogAndCounters) {
    call(func_80091B80, {.a0 = scratch});
    const std::uint32_t m = word(scratch);
    EXPECT_EQ(allocations.back(), 36u);
    EXPECT_EQ(word(m), 0xFFFFu);
    EXPECT_EQ(word(m + 4), 0xF0F0F0FFu);
    quarn::store_u32(rdram, m + 0x1C, 0x1234);
    call(func_80091C64, {.a0 = m, .a1 = 0x400});
    call(func_80091BFC, {.a0 = scratch + 4, .a1 = m});
    const std::uint32_t copy = word(scratch + 4);
    EXPECT_NE(copy, m);
    // Reading from the copy checks both the setter and that the value was carried over to the new
    // record.
    call(func_80091C6C, {.a0 = copy, .a1 = scratch + 8});
    EXPECT_EQ(word(scratch + 8), 0x400u);
    EXPECT_EQ(word(copy + 0x1C), 0x1234u);

    call(func_80091370);
    EXPECT_EQ(word(g::fog_switch), 1u);
    call(func_80091380);
    EXPECT_EQ(word(g::fog_switch), 0u);
    call(func_80091C78, {.f12 = 1.5f});
    call(func_80091C78, {.f12 = 2.0f});
    // The calls add up, 1.5 + 2.0 = 3.5, with the number of calls in the next word and the latest
    // value kept separately.
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D80), 3.5f);
    EXPECT_EQ(word(0x800C8D84), 2u);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F4B78), 2.0f);
    // Starting from all ones shows that only bit 0x00400000 is cleared.
    quarn::store_u32(rdram, scratch + 12, 0xFFFFFFFF);
    call(func_80091CAC, {.a0 = scratch + 12});
    EXPECT_EQ(word(scratch + 12), 0xFFBFFFFFu);
    call(func_80091CC4, {.a1 = 0});
    EXPECT_EQ(quarn::load_u8(rdram, g::animation_frame), 0xFFu);
}

} // namespace
