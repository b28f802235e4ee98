/*
 * Runs func_8009496C and func_80094834 on a planted memory image and compares the display list
 * commands they append, decoded to text. The fixture links a view to its camera and a level to its
 * entry, b and material, and fake functions answer the lookups of the level and the entry. A test
 * changes a link or value, draws, then reads the commands and the words left in memory. Texture
 * offsets and the list pointer carry over from one draw to the next, so the order of draws within
 * a test matters.
 */
#include "../rectangle.h"
#include "graphics_test.h"


#include <cmath>
#include <numbers>

namespace {

using namespace graphics_test;
namespace rc = quarniled::graphics::rectangle;
using Texts = std::vector<std::string>;

class Background : public GraphicsTest {
protected:
    static constexpr std::uint32_t level = 0x80460000u, entry = 0x80460020u, b = 0x80460100u, material = 0x80460200u,
                                   camera = 0x80460300u;

    Background() {
        set_buffers();
        quarn::store_u8(rdram, 0x800C8DBB, 1);
        const std::uint32_t view = view_block(0);
        quarn::store_u32(rdram, view + 0x10, 10);  // top
        quarn::store_u32(rdram, view + 0x14, 230); // bottom
        quarn::store_u32(rdram, view + 0x18, 20);  // left
        quarn::store_u32(rdram, view + 0x1C, 300); // right
        quarn::store_u32(rdram, view + 0x68, view_record);
        quarn::store_u32(rdram, view_record, camera);
        // The identity gives heading and pitch 0, so the offsets in the drift test come from drift
        // alone.
        set_matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        quarn::store_f64(rdram, 0x800CCCD0, 2 * std::numbers::pi);
        quarn::store_f64(rdram, 0x800CCCD8, 2 * std::numbers::pi);
        quarn::store_f64(rdram, 0x800CCCE0, 256.0);
        quarn::store_f64(rdram, 0x800CCCE8, 1.0);
        level_data.set_behaviour([](std::uint8_t*, CpuContext* c) { g::set_result(c, level); });
        quarn::store_u32(rdram, level + 0x04, 0x1234);
        // Answers with the entry just for 0x1234, the word planted at level + 0x04, so a draw that
        // passes on another value gets none. The "no entry" case relies on this by planting 0x999.
        entries.set_behaviour(
            [](std::uint8_t*, CpuContext* c) { g::set_result(c, g::arg(c, 0) == 0x1234 ? entry : 0); });
        quarn::store_u32(rdram, entry + 0x04, b);
        quarn::store_u32(rdram, b + 0x70, material);
        quarn::store_u8(rdram, b + 0x74, 0x66);
        // This byte picks the layer: 1 draws the textured one, 2 the procedural one and 0 nothing.
        quarn::store_u8(rdram, b + 0x75, 1);
        now.returns_float(0.0f);
    }
    // Rows are packed floats from camera + 0x40, 12 bytes apart with no padding word, so row 2's y
    // lands at camera + 0x5C.
    void set_matrix(std::array<float, 3> r0, std::array<float, 3> r1, std::array<float, 3> r2) {
        const std::array<float, 3>* rows[] = {&r0, &r1, &r2};
        for (std::uint32_t r = 0; r < 3; ++r)
            for (std::uint32_t k = 0; k < 3; ++k)
                quarn::store_f32(rdram, camera + 0x0C + 0x34 + 12 * r + 4 * k, (*rows[r])[k]);
    }
    // Takes the main list pointer before the call and decodes just what was added after it, so a
    // test can draw several times and see each draw's commands separately.
    Texts draw() {
        const std::uint32_t from = word(g::main_pointer);
        call(func_8009496C, {.a0 = view_block(0)});
        return harness::f3dex::texts(harness::f3dex::decode_range(rdram, from, word(g::main_pointer)));
    }
    static std::string find(const Texts& t, const std::string& prefix) {
        for (const std::string& s : t)
            if (s.rfind(prefix, 0) == 0) return s;
        return "";
    }

    // Members are constructed before the constructor's body runs, so the fakes are in place when
    // it sets their behaviour, though they are declared below it.
    harness::FakeFunction level_data{0x8002D4D4u};
    harness::FakeFunction entries{0x80036720u};
    harness::FakeFunction now{0x800BBC44u};
};

TEST_F(Background, TexturedLayerDriftsAndUsesTheFixedFog) {
    quarn::store_f32(rdram, b + 0x64, 0.5f);
    quarn::store_f32(rdram, b + 0x68, 0.25f);
    const Texts first = draw();
    EXPECT_EQ(word(0x800C8DC0), material);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DB8), 0x66u);
    EXPECT_EQ(find(first, "G_DL call 0x800C8F"), "G_DL call 0x800C8F78");
    EXPECT_EQ(find(first, "G_SETFOGCOLOR"), "G_SETFOGCOLOR 0x00000066");
    // Corners x 4: (20, 10) to (300, 230); s = drift 512 >> 1, t = drift 128 >> 3.
    EXPECT_EQ(find(first, "G_TEXRECT"), "G_TEXRECT 0xE44B0398 0x00050028");
    EXPECT_EQ(find(first, "G_RDPHALF_1"), "G_RDPHALF_1 0xB4000000 0x01000010");
    EXPECT_EQ(find(first, "G_RDPHALF_2"), "G_RDPHALF_2 0xB3000000 0x01000100");
    // The drift adds up in memory: a second draw doubles 0x0100 and 0x0010 to 0x0200 and 0x0020.
    EXPECT_EQ(find(draw(), "G_RDPHALF_1"), "G_RDPHALF_1 0xB4000000 0x02000020");
    EXPECT_EQ(quarn::load_u16(rdram, g::drawing_level), 255u);
    // Without drift the offset stays while the camera does not turn.
    quarn::store_f32(rdram, b + 0x64, 0.0f);
    quarn::store_f32(rdram, b + 0x68, 0.0f);
    EXPECT_EQ(find(draw(), "G_RDPHALF_1"), "G_RDPHALF_1 0xB4000000 0x02000020");
    EXPECT_EQ(find(draw(), "G_RDPHALF_1"), "G_RDPHALF_1 0xB4000000 0x02000020");
}

TEST_F(Background, HeadingAndPitchOffsets) {
    // Row 1 z = 1, row 0 z = 0: heading -pi/2, made positive by a full turn, 3/4 of 256.
    set_matrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    const double heading = -std::atan2(1.0, 0.0) + 2 * std::numbers::pi;
    double pitch = std::atan2(-1.0, 0.0) + 2 * std::numbers::pi;
    const std::int32_t h = static_cast<std::int32_t>(heading / (2 * std::numbers::pi) * 256.0);
    const std::int32_t p = static_cast<std::int32_t>(pitch / (2 * std::numbers::pi) * 256.0);
    EXPECT_EQ(h, 192);
    char expected[64];
    // Both angles are -pi/2 plus a full turn, so p is 192 as well; 8 x 192 = 1536 puts 0x0600 in
    // each half. The masks keep each offset within its 16 bits.
    std::snprintf(expected, sizeof expected, "G_RDPHALF_1 0xB4000000 0x%04X%04X", (8 * h) & 0xFFFF, (8 * p) & 0xFFFF);
    EXPECT_EQ(find(draw(), "G_RDPHALF_1"), expected);
}

TEST_F(Background, NoBackgroundGoesToTheProceduralLayer) {
    quarn::store_u8(rdram, 0x800C87D0, 1);
    quarn::store_u32(rdram, 0x800C8DC0, material);
    harness::RdramSnapshot sine(rdram, {{0x800E0EC4, 0x400}});
    const Texts t = draw();
    EXPECT_EQ(word(0x800C8DC0), 0u);
    EXPECT_EQ(level_data.call_count(), 0u);
    EXPECT_EQ(t, (Texts{"G_SETGEOMETRYMODE 0x00000204", "G_CLEARGEOMETRYMODE 0x00000001", "G_DL call 0x800E1368",
                        "G_DL call 0x800C92D8"}));
    EXPECT_EQ(word(0x800C9400), 1u);
    EXPECT_TRUE(sine.diff().empty());
    // The layer's columns slide one unit a frame.
    const std::int16_t x = half(0x800E53B8);
    draw();
    EXPECT_EQ(half(0x800E53B8), x + 1);
    // Kind 2 of the level's background is the procedural layer too.
    quarn::store_u8(rdram, 0x800C87D0, 0);
    quarn::store_u8(rdram, b + 0x75, 2);
    EXPECT_EQ(draw().front(), "G_SETGEOMETRYMODE 0x00000204");
    // The material is stored here, unlike with the byte at 0x800C87D0 set, which shows that the
    // level's records were followed before the layer was chosen.
    EXPECT_EQ(word(0x800C8DC0), material);
}

TEST_F(Background, MissingRecordsDrawNothing) {
    struct Case {
        const char* name;
        std::function<void()> set;
        // Tells how far a draw got before it stopped: only the entry without a material replaces
        // the stored word, with 0.
        std::uint32_t material_after;
    } cases[] = {
        {"no level", [&] { level_data.set_behaviour([](std::uint8_t*, CpuContext* c) { g::set_result(c, 0); }); },
         material},
        {"no entry", [&] { quarn::store_u32(rdram, level + 0x04, 0x999); }, material},
        {"kind 0", [&] { quarn::store_u8(rdram, b + 0x75, 0); }, material},
        {"no material", [&] { quarn::store_u32(rdram, b + 0x70, 0); }, 0},
        {"no room", [&] { quarn::store_u32(rdram, g::main_pointer, main_list + 8 * main_cap + 8); }, material},
    };
    for (const Case& c : cases) {
        quarn::store_u32(rdram, 0x800C8DC0, material);
        c.set();
        // Read after the case is set up, because "no room" moves the pointer itself.
        const std::uint32_t before = word(g::main_pointer);
        call(func_8009496C, {.a0 = view_block(0)});
        EXPECT_EQ(word(g::main_pointer), before) << c.name;
        EXPECT_EQ(word(0x800C8DC0), c.material_after) << c.name;
        // Put the links back for the next case.
        level_data.set_behaviour([](std::uint8_t*, CpuContext* cx) { g::set_result(cx, level); });
        quarn::store_u32(rdram, level + 0x04, 0x1234);
        quarn::store_u8(rdram, b + 0x75, 1);
        quarn::store_u32(rdram, b + 0x70, material);
        reset_pointers();
    }
}

TEST_F(Background, EffectRectangleInPercent) {
    const std::uint32_t corners = 0x80460400u, screen = 0x80460500u;
    quarn::store_f32(rdram, corners, 0.0f);
    quarn::store_f32(rdram, corners + 4, 0.0f);
    quarn::store_f32(rdram, corners + 8, 100.0f);
    quarn::store_f32(rdram, corners + 12, 100.0f);
    quarn::store_u32(rdram, screen + 0x1C, 320);
    quarn::store_u32(rdram, screen + 0x14, 240);
    quarn::store_u32(rdram, g::fog_switch, 1);
    // 0 and 100 percent of 320 x 240 give (0, 0) to (320, 240), times four 0x500 and 0x3C0. The
    // 255.0 comes out as the environment colour's alpha 0xFF, and the commands go to the secondary
    // list.
    call(func_80094834, {.a0 = corners, .a1 = corners + 8, .a2 = bits(255.0f), .a3 = screen});
    EXPECT_EQ(harness::f3dex::texts(harness::f3dex::decode_range(rdram, secondary_list, word(g::secondary_pointer))),
              (Texts{"G_DL call 0x800C8E70", "G_DL call 0x800C9258", "G_SETENVCOLOR 0x000000FF",
                     "G_TEXRECT 0xE45003C0 0x00000000", "G_RDPHALF_1 0xB4000000 0x00000000",
                     "G_RDPHALF_2 0xB3000000 0x00010001", "G_RDPPIPESYNC", "G_DL call 0x800C92D8"}));
    EXPECT_EQ(word(g::fog_switch), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DA0), 1u);
}

} // namespace
