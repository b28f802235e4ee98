/*
 * Runs the game's object-drawing functions on hand-built memory and checks the display-list
 * commands and matrices they leave behind. The fixture lays out a view, its transform records and
 * an empty sorted area; object() plants an object, draw() runs the drawing function on it, and the
 * command helpers decode what lies between a list's start and its current pointer. Tests read the
 * main list after drawing with flags 8 and the secondary list after drawing with flags 0. Pointers
 * and lists persist between draws, so a case that must start from an empty list calls
 * reset_pointers() first.
 */
#include "../lights.h"
#include "graphics_test.h"
#include "quarniled/globals.h"

#include <algorithm>
#include <cmath>

using namespace quarniled::globals;

namespace {

using namespace graphics_test;
namespace lr = quarniled::graphics::light;
using Commands = std::vector<harness::f3dex::Command>;

constexpr std::uint32_t view_top = 0x800E5D20;
// area_end holds the address of the end command that closes the sorted area; the area grows from
// there towards lower addresses.
constexpr std::uint32_t area_end = 0x800E4FE8, placeholder = 0x800C8E24;
constexpr std::uint32_t sorting_enabled = 0x800C8DA9, placeholder_written = 0x800C8DA7;

// Starts each test with identity matrices, scales of 1 and a view top translated to z = -5, so
// that a test states just the values it is about.
class ObjectDrawing : public GraphicsTest {
protected:
    static constexpr std::uint32_t top = 0x80460000u, world = 0x80460100u, camera = 0x80460200u;
    static constexpr std::uint32_t objects = 0x80461000u; // 0x200 apart
    static constexpr std::uint32_t material = 0x80468000u;
    static constexpr std::uint32_t buffer_end = secondary_list + 0x4000;

    ObjectDrawing() {
        set_buffers();
        // Leaves room for the area's first four 8-byte commands (sync, list call, sync, end),
        // which fill the 32 bytes up to buffer_end.
        quarn::store_u32(rdram, g::secondary_backward, buffer_end - 32);
        quarn::store_u32(rdram, 0x800C8C30, secondary_list);
        quarn::store_u8(rdram, 0x800C8DBB, 1);
        quarn::store_f32(rdram, drawing_scale, 1.0f);
        quarn::store_f32(rdram, inverse_scale, 1.0f);
        quarn::store_u32(rdram, view_block(0) + 0x68, view_record);
        quarn::store_u32(rdram, view_record, camera);
        set_identity(view_record + 0x88, 4);
        set_record(top, {0, 0, -5});
        set_record(world, {0, 0, 0});
        set_record(camera + 0x0C, {0, 0, 0});
        quarn::store_u32(rdram, view_top, top);
        quarn::store_u32(rdram, world_top_record, world);
        call(func_80093A98, {.a0 = buffer_end});
        quarn::store_u8(rdram, sorting_enabled, 1);
    }
    // Row r, column c lands at `at` + stride * r + 4 * c. A stride of 0 means tightly packed rows,
    // so n = 4 gives 16 bytes per row.
    void set_identity(std::uint32_t at, std::uint32_t n, std::uint32_t stride = 0) {
        if (stride == 0) stride = 4 * n;
        for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t c = 0; c < n; ++c)
                quarn::store_f32(rdram, at + stride * r + 4 * c, r == c ? 1.0f : 0.0f);
    }
    // A transform record with the identity matrix and a translation.
    void set_record(std::uint32_t t, std::array<float, 3> translation) {
        // The translation takes bytes 4 to 15, then two 3x3 matrices of 36 bytes follow at 0x10
        // and 0x34.
        quarn::store_u32(rdram, t, 4);
        for (std::uint32_t k = 0; k < 3; ++k) quarn::store_f32(rdram, t + 4 + 4 * k, translation[k]);
        set_identity(t + 0x10, 3, 12);
        set_identity(t + 0x34, 3, 12);
    }
    // Object i with `count` prebuilt-list elements, each calling list 0x80600000 + 0x100 i + slot.
    std::uint32_t object(std::uint32_t i, std::uint16_t flags, std::uint32_t count = 1, std::uint32_t kind = 0x80) {
        // Kind words start at 0x80, element pointers at 0xA0 and 16-byte elements at 0x140. The
        // 0x20 bytes between the first two hold 8 words, so `count` must not exceed 8 or the kinds
        // run into the pointers.
        const std::uint32_t o = objects + 0x200 * i;
        quarn::store_u32(rdram, o + 0x00, o + 0x100);
        quarn::store_u32(rdram, o + 0x0C, o + 0x80);
        quarn::store_u32(rdram, o + 0x10, o + 0xA0);
        quarn::store_f32(rdram, o + 0x28, 1.0f);
        // With 0xFFFF here the elements are called once; the mirror test stores a row number
        // instead and sees them called twice.
        quarn::store_u16(rdram, o + 0x30, 0xFFFF);
        quarn::store_u16(rdram, o + 0x32, flags);
        quarn::store_u32(rdram, o + 0x38, count);
        for (std::uint32_t s = 0; s < count; ++s) {
            const std::uint32_t e = o + 0x140 + 16 * s;
            quarn::store_u32(rdram, o + 0x80 + 4 * s, kind);
            quarn::store_u32(rdram, o + 0xA0 + 4 * s, e);
            quarn::store_u32(rdram, e + 0, material);
            // The segment base for the element's vertices, which shows up in the list in physical
            // form, 0x00700000.
            quarn::store_u32(rdram, e + 4, 0x80700000u);
            quarn::store_u32(rdram, e + 8, list_of(i, s));
        }
        return o;
    }
    static std::uint32_t list_of(std::uint32_t i, std::uint32_t s) { return 0x80600000u + 0x100 * i + s; }
    void draw(std::uint32_t obj, std::uint32_t flags) {
        call(func_80093D18, {.a0 = view_block(0), .a1 = obj, .a2 = flags});
    }
    // Reads up to the current pointer rather than to an end command, because the list is still
    // open after a draw.
    Commands main_commands() const { return harness::f3dex::decode_range(rdram, main_list, word(g::main_pointer)); }
    Commands secondary_commands() const {
        return harness::f3dex::decode_range(rdram, secondary_list, word(g::secondary_pointer));
    }
    static long count(const Commands& c, std::uint8_t op) {
        return std::count_if(c.begin(), c.end(), [&](const auto& x) { return x.opcode() == op; });
    }
    // Keeps the element lists built by list_of(), by their physical addresses, in call order and
    // with repeats. Calls to the view record's list or to segment 1 fall outside the range and
    // drop out.
    static std::vector<std::uint32_t> calls_of(const Commands& c) {
        std::vector<std::uint32_t> out;
        for (const auto& x : c)
            if (x.opcode() == 0x06 && x.w1 >= 0x00600000 && x.w1 < 0x00700000) out.push_back(x.w1);
        return out;
    }
};

TEST_F(ObjectDrawing, NullOrEmptyObjectsDrawNothing) {
    quarn::store_u8(rdram, placeholder_written, 1);
    const std::uint32_t empty = object(0, 1, 0);
    for (std::uint32_t obj : {0u, empty}) {
        for (std::uint32_t flags : {0u, 8u}) {
            // The snapshot catches a write that leaves a pointer unmoved, and the pointer checks
            // below catch an advance that writes nothing.
            harness::RdramSnapshot before(rdram, {{main_list, 0x1000}, {secondary_list, 0x1000}, {matrices, 0x1000}});
            draw(obj, flags);
            EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
            EXPECT_EQ(word(g::main_pointer), main_list);
            EXPECT_EQ(word(g::secondary_pointer), secondary_list);
            EXPECT_EQ(word(g::matrix_pointer), matrices);
        }
    }
}

// An object without flag 1 takes two 64-byte matrix blocks and four G_MOVEMEM commands; with the
// flag it takes one block and none of those commands.
TEST_F(ObjectDrawing, MatricesByTheSortableFlag) {
    struct Case {
        std::uint16_t flags;
        long movemem;
        std::uint32_t advance;
    } cases[] = {{0, 4, 128}, {1, 0, 64}};
    for (const Case& c : cases) {
        reset_pointers();
        draw(object(0, c.flags), 8);
        const Commands m = main_commands();
        EXPECT_EQ(count(m, 0x01), 1) << c.flags;
        EXPECT_EQ(count(m, 0x03), c.movemem);
        EXPECT_EQ(word(g::matrix_pointer), matrices + c.advance);
        // G_MTX with the load parameter (02) and a length of 0x40, the 64 bytes of one matrix.
        EXPECT_EQ(m[0].w0, 0x01020040u);
        // The loaded matrix is the last block taken: matrices + 64 for flags 0, matrices itself
        // for flags 1.
        EXPECT_EQ(m[0].w1, matrices + c.advance - 64);
        EXPECT_EQ(calls_of(m), (std::vector<std::uint32_t>{0x00600000}));
        // The element: the segment of its vertices, then its list.
        EXPECT_EQ(
            std::find_if(m.begin(), m.end(), [](const auto& x) { return x.opcode() == 0xBC && (x.w0 & 0xFF) == 6; })
                ->w1,
            0x00700000u);
    }
}

// Compares the emitted matrix with the same product computed in double precision. The rotation is
// scaled by drawing scale over vertex scale, 2 / 4 = 0.5, but the translation by the drawing scale
// alone.
TEST_F(ObjectDrawing, FixedPointMatrixMatchesAReference) {
    // View top: a rotation with a scale, translated; drawing scale 2, vertex scale 4 (k = 0.5).
    const float m[3][3] = {{0.6f, 0.8f, 0.0f}, {-0.8f, 0.6f, 0.0f}, {0.0f, 0.0f, 1.5f}};
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 3; ++c) quarn::store_f32(rdram, top + 0x34 + 12 * r + 4 * c, m[r][c]);
    const float t[3] = {10.25f, -3.5f, 7.125f};
    for (std::uint32_t k = 0; k < 3; ++k) quarn::store_f32(rdram, top + 4 + 4 * k, t[k]);
    quarn::store_f32(rdram, drawing_scale, 2.0f);
    const std::uint32_t obj = object(0, 1);
    // Has to follow object(), which writes 1.0 to this field.
    quarn::store_f32(rdram, obj + 0x28, 4.0f);
    draw(obj, 8);
    const double k = 0.5, s = 2.0;
    double expected[4][4] = {};
    // Columns 0 and 2 change sign and column 1 keeps it, in the rotation rows as in the
    // translation row.
    for (int r = 0; r < 3; ++r) {
        expected[r][0] = -m[r][0] * k;
        expected[r][1] = m[r][1] * k;
        expected[r][2] = -m[r][2] * k;
    }
    expected[3][0] = -t[0] * s;
    expected[3][1] = t[1] * s;
    expected[3][2] = -t[2] * s;
    expected[3][3] = 1.0;
    // The matrix is stored as 16.16 fixed point with the sixteen integer halves first and the
    // fractions 0x20 bytes later, two elements to a word. Element 12 is -10.25 * 2 = -20.5, or
    // 0xFFEB8000: 0xFFEB in the high half of the word at 24 and 0x8000 in that at 0x38.
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint32_t ints = word(matrices + 4 * (i / 2)), fracs = word(matrices + 0x20 + 4 * (i / 2));
        const std::uint32_t hi = i % 2 == 0 ? ints >> 16 : ints & 0xFFFF,
                            lo = i % 2 == 0 ? fracs >> 16 : fracs & 0xFFFF;
        const std::int32_t value = static_cast<std::int32_t>(hi << 16 | lo);
        const double reference = std::trunc(expected[i / 4][i % 4] * 65536.0);
        // One unit is 1/65536, which leaves room for single-precision rounding on the game's side.
        EXPECT_LE(std::fabs(value - reference), 1.0) << "element " << i;
    }
}

// The limit applies to the scaled translation: 11500.5 * 2 = 23001 is refused with -7, while 11499
// * 2 = 22998 is accepted with 1. A refused draw must leave both the list and the matrix pointer
// where they were.
TEST_F(ObjectDrawing, TranslationOutOfRangeDrawsNothing) {
    quarn::store_f32(rdram, drawing_scale, 2.0f);
    quarn::store_f32(rdram, top + 4, 11500.5f); // beyond 23000 / 2
    EXPECT_EQ(call(func_80091E90, {.a0 = object(0, 1), .a1 = scratch}).v0_s32(), -7);
    draw(object(0, 1), 8);
    EXPECT_EQ(word(g::main_pointer), main_list);
    EXPECT_EQ(word(g::matrix_pointer), matrices);
    quarn::store_f32(rdram, top + 4, 11499.0f);
    EXPECT_EQ(call(func_80091E90, {.a0 = object(0, 1), .a1 = scratch}).v0_s32(), 1);
}

// A mirror row makes the whole element sequence run a second time under a second matrix, so two
// elements give the calls 0, 1, 0, 1.
TEST_F(ObjectDrawing, MirrorRowRepeatsTheElements) {
    const std::uint32_t obj = object(0, 1, 2);
    quarn::store_u16(rdram, obj + 0x30, 1);
    draw(obj, 8);
    const Commands m = main_commands();
    EXPECT_EQ(calls_of(m), (std::vector<std::uint32_t>{0x00600000, 0x00600001, 0x00600000, 0x00600001}));
    // Finds the call to the list at view_record + 8. Adding 0x80000000 wraps around 32 bits and so
    // strips the segment bit from the address; the mirrored matrix must be loaded by the very next
    // command.
    const auto view_list = std::find_if(
        m.begin(), m.end(), [](const auto& x) { return x.opcode() == 0x06 && x.w1 == view_record + 8 + 0x80000000u; });
    ASSERT_NE(view_list, m.end());
    EXPECT_EQ((view_list + 1)->w0, 0x01020040u);
    EXPECT_EQ((view_list + 1)->w1, matrices + 64);
    EXPECT_EQ(word(g::matrix_pointer), matrices + 128);
    // Row 1 of the mirrored matrix is negated: its integer halves of row 1 are -1 at [1][1].
    EXPECT_EQ(word(matrices + 64 + 8) >> 16, 0x0000u);
    // The word at byte 8 of a matrix packs the integer halves of [1][0] and [1][1]; -1.0 is
    // 0xFFFF0000, so its half reads 0xFFFF.
    EXPECT_EQ(word(matrices + 64 + 8) & 0xFFFF, 0xFFFFu);
}

TEST_F(ObjectDrawing, SortedObjectsReplayLastDrawnFirst) {
    for (std::uint32_t i = 0; i < 2; ++i) {
        // The draw consumes the request, so it has to be raised again before each object.
        quarn::store_u8(rdram, sorted_request, 1);
        draw(object(i, 1), 0);
        EXPECT_EQ(quarn::load_u8(rdram, sorted_request), 0u);
    }
    // Both were moved out of the list; only the placeholder remains.
    EXPECT_EQ(harness::f3dex::texts(secondary_commands()), (std::vector<std::string>{"G_NOOP"}));
    call(func_80091B18);
    const std::uint32_t low = word(secondary_backward);
    // Closing turns the placeholder at the head of the secondary list into a G_DL call to the
    // lowest address of the sorted area. Later objects lie lower, which is why they are replayed
    // first.
    EXPECT_EQ(word(secondary_list), 0x06000000u);
    EXPECT_EQ(word(secondary_list + 4), low);
    const Commands area = harness::f3dex::decode_list(rdram, low, 200);
    EXPECT_EQ(calls_of(area), (std::vector<std::uint32_t>{list_of(1, 0) - 0x80000000u, list_of(0, 0) - 0x80000000u}));
    // Each object is framed by pipe sync, segment 1's list, pipe sync.
    std::vector<std::string> frame;
    for (std::size_t i = 0; i < 3; ++i) frame.push_back(area[i].text);
    EXPECT_EQ(frame, (std::vector<std::string>{"G_RDPPIPESYNC", "G_DL call 0x01000000", "G_RDPPIPESYNC"}));
    EXPECT_EQ(area.back().address, word(area_end));
    // One frame from the area's start, one after each object, and the one the close put in front.
    const std::vector<std::string> texts = harness::f3dex::texts(area);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "G_DL call 0x01000000"), 4);
    // The main list calls the secondary list.
    EXPECT_EQ(main_commands().back().text, "G_DL call 0x80410000");
}

TEST_F(ObjectDrawing, NearlyFullSecondaryListKeepsThePlaceholder) {
    quarn::store_u8(rdram, sorted_request, 1);
    draw(object(0, 1), 0);
    // Set after the draw, so that an object is already waiting in the area when just 400 bytes
    // remain between the two ends of the buffer.
    quarn::store_u32(rdram, g::secondary_pointer, word(secondary_backward) - 400);
    EXPECT_EQ(call(func_80093B30).v0_u32(), 0u);
    EXPECT_EQ(word(secondary_list), 0xC0000000u);
    EXPECT_EQ(word(secondary_list + 4), 0u);
    // The area is emptied by moving its start back to its end command.
    EXPECT_EQ(word(secondary_backward), word(area_end));
    EXPECT_EQ(word(placeholder), 0u);
}

TEST_F(ObjectDrawing, LightBlockIsCopiedOncePerNode) {
    // Two light commands in the main list, bracketed as the light emission leaves them.
    g::append_command(rdram, g::main_pointer, 0x03860010, 0x00430000);
    g::append_command(rdram, g::main_pointer, 0xBC000002, 0x80000040);
    // The two 8-byte commands occupy main_list up to main_list + 16, with the end exclusive.
    quarn::store_u32(rdram, lr::emitted_begin, main_list);
    quarn::store_u32(rdram, lr::emitted_end, main_list + 16);
    draw(object(0, 0), 0);
    draw(object(1, 0), 0);
    const Commands s = secondary_commands();
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[0].text, "G_NOOP");
    EXPECT_EQ(s[1].text, "G_MOVEMEM LIGHT 1 0x00430000");
    EXPECT_EQ(s[2].text, "G_MOVEWORD NUMLIGHT 0x80000040");
    // One light command plus four matrix commands for each of the two objects makes 9; a second
    // copy of the light block would make 10.
    EXPECT_EQ(count(s, 0x03), 1 + 2 * 4);
    EXPECT_EQ(calls_of(s).size(), 2u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DAE), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DB9), 0u);
}

TEST_F(ObjectDrawing, SpriteDepthDecidesTheRectangle) {
    harness::FakeFunction rectangle{0x800976E0u, [](std::uint8_t*, CpuContext* c) { g::set_result(c, g::arg(c, 0)); }};
    // Byte 60 is element [3][3] of the 4x4 matrix at 0x88.
    quarn::store_f32(rdram, view_record + 0x88 + 60, 2.0f); // w = 2: the sprite lies before the camera
    quarn::store_f32(rdram, 0x800F5C44, 1.0f);
    struct Case {
        float b;
        bool drawn;
    } cases[] = {{-1.0f, false}, {1.01f, false}, {0.5f, true}};
    for (const Case& c : cases) {
        reset_pointers();
        quarn::store_f32(rdram, 0x800EFEA4, c.b);
        const std::uint32_t obj = object(0, 1, 1, 3);
        // A kind 3 element has floats where object() stored a segment and a list address, so they
        // are overwritten after it returns.
        quarn::store_f32(rdram, obj + 0x140 + 4, 8.0f);
        quarn::store_f32(rdram, obj + 0x140 + 8, 8.0f);
        const std::size_t before = rectangle.call_count();
        draw(obj, 8);
        const Commands m = main_commands();
        const bool dithered =
            std::any_of(m.begin(), m.end(), [](const auto& x) { return x.w0 == 0xBA000402u && x.w1 == 0x30u; });
        EXPECT_EQ(dithered, c.drawn) << c.b;
        EXPECT_EQ(rectangle.call_count(), before + (c.drawn ? 1 : 0));
        // The texture load is there in every case.
        EXPECT_EQ(count(m, 0xBB), 1);
    }
    // Relies on the last case being the one that draws; the call looked at is that of b = 0.5.
    const auto& drawn = rectangle.calls().back();
    // The fifth argument of a MIPS O32 call lies at sp + 0x10. It is read from memory now, before
    // another game call can reuse that stack space.
    const std::uint32_t flags = quarn::load_u32(rdram, static_cast<std::uint32_t>(drawn.sp) + 0x10);
    EXPECT_EQ(flags, 0x80000000u | 0x40000000u | 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(drawn.a2), material);
}

TEST_F(ObjectDrawing, ReverseCopyAndAreaStart) {
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u32(rdram, scratch + 4 * i, i + 1);
    // Source and destination overlap by three words. A copy from the front would overwrite each
    // word before reading it and leave 1, 1, 1, 1; copying from the back keeps 1, 2, 3, 4.
    call(func_80093A60, {.a0 = scratch + 4, .a1 = scratch, .a2 = 16});
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(word(scratch + 4 + 4 * i), i + 1);
    EXPECT_EQ(harness::f3dex::texts(harness::f3dex::decode_list(rdram, word(secondary_backward))),
              (std::vector<std::string>{"G_RDPPIPESYNC", "G_DL call 0x01000000", "G_RDPPIPESYNC", "G_ENDDL"}));
    // The end command is the last 8 bytes of the buffer.
    EXPECT_EQ(word(area_end), buffer_end - 8);
}

} // namespace
