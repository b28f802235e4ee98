/*
 * Builds images, materials, lights and raw blocks from archive resources and reads the finished
 * records back field by field. A test puts its resources first, then calls start(), and only then
 * asks a builder for an id. Ids lead from group to group: a material (34) names a row of images
 * (156), each image (17) names a header (63), and the header names a palette (21). The fakes hand
 * out zeroed blocks and record their calls, while comparisons of top() show that temporary reads
 * have left the loader's heap.
 */
#include "builder_fixture.h"

namespace {

using boot_test::BuilderTest;
using boot_test::Bytes;

// As an id this means "nothing": an image without a header, a header without a palette, or a light
// without a transform.
constexpr std::uint32_t none = 0xFFFF;

// The drawing records' makers and accessors, reduced to their fields.
class DrawingResources : public BuilderTest {
protected:
    DrawingResources() {
        maker(0x800925C0u, 24);
        // The new record starts with flags 0xFFFF, which the builder changes rather than replaces
        // in some modes: mode 0x0007 below ends at 0xFBFF.
        fake(0x80091B80u, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t m = take(36);
            quarn::store_u32(rdram, m, 0xFFFF);
            quarn::store_u32(rdram, m + 4, 0xF0F0F0FFu);
            quarn::store_u32(rdram, arg0(c), m);
        });
        // Setter and getter of the record's first word; they must share that word, since flags
        // read back through one have to be those stored by the other.
        fake(0x80091C64u,
             [this](std::uint8_t*, CpuContext* c) { quarn::store_u32(rdram, arg0(c), quarniled::arg(c, 1)); });
        fake(0x80091C6Cu,
             [this](std::uint8_t*, CpuContext* c) { quarn::store_u32(rdram, quarniled::arg(c, 1), word(arg0(c))); });
        // The first four arguments come in registers and the fifth on the stack, hence the
        // separate read for +0x0C.
        fake(0x80092628u, [this](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t m = arg0(c);
            quarn::store_u32(rdram, m + 0x08, quarniled::arg(c, 3));
            quarn::store_u32(rdram, m + 0x0C, quarniled::stack_arg(r, c, 4));
            quarn::store_u32(rdram, m + 0x18, quarniled::arg(c, 2));
        });
        fake(0x8009A524u);
        fake(0x80091018u, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t l = take(0x84);
            quarn::store_u8(rdram, l + 2, static_cast<std::uint8_t>(quarniled::arg(c, 1)));
            quarn::store_u32(rdram, arg0(c), l);
        });
        for (const std::uint32_t f : {0x80091074u, 0x80091060u, 0x80091254u, 0x800910BCu, 0x80091104u}) fake(f);
        // The block comes from the game's own func_80002414 instead of take(), so that comparing
        // top() around a light says something about its release.
        fake(0x800FD67Cu, [this](std::uint8_t* r, CpuContext* c) {
            quarniled::set_result(c, quarniled::call_game(r, c, func_80002414, 88, 4));
        });
    }
    std::uint32_t image(std::uint32_t id) { return call(func_800FD7AC, {.a0 = id}).v0_u32(); }
    std::uint32_t material(std::uint32_t id) { return call(func_800FD9C4, {.a0 = id}).v0_u32(); }
    // An image header: first value, palette, texel entry, bytes +6/+7, flags, +10.
    void header(std::uint16_t id, std::uint16_t palette, std::uint16_t flags) {
        put(63, id, Bytes().halves({0x1111, palette, 0x2222}).u8(0x66).u8(0x77).halves({flags, 0x4444}));
    }
    // Lists the size of each request to 0x8008ADF4 so far, in order, so comparing with a
    // one-element list also proves that there was just one request.
    std::vector<std::uint32_t> alternate_sizes() const {
        std::vector<std::uint32_t> sizes;
        for (const auto& c : fakes.at(0x8008ADF4u)->calls()) sizes.push_back(static_cast<std::uint32_t>(c.a0));
        return sizes;
    }
};

TEST_F(DrawingResources, ImagesShareOnePaletteRead) {
    put(17, 1, Bytes().u16(1));
    put(17, 2, Bytes().u16(2));
    header(1, 5, 0x0003);
    header(2, 5, 0x0002);
    Bytes palette;
    for (std::uint32_t i = 0; i < 32; ++i) palette.u8(i);
    put(21, 5, palette);
    start();
    // Taken after start() so that the loader's own allocations do not count; the headers read
    // while building must be gone again by the comparison.
    const std::uint32_t before = top();
    const std::uint32_t a = image(1), b = image(2);
    EXPECT_EQ(top(), before);
    EXPECT_EQ(word(a), word(b));
    EXPECT_EQ(alternate_sizes(), std::vector<std::uint32_t>{32}); // bit 0 wins: the 32-byte palette, read once
    EXPECT_EQ(byte(word(a) + 31), 31);
    EXPECT_EQ(half(a + 4), 0x1111u);
    EXPECT_EQ(half(a + 6), 0x2222u);
    EXPECT_EQ(byte(a + 0x10), 0x77);
    EXPECT_EQ(byte(a + 0x11), 0x66);
    EXPECT_EQ(half(a + 0x12), 3u);
    EXPECT_EQ(half(a + 0x14), 0x4444u);
    EXPECT_EQ(image(1), a);
}

TEST_F(DrawingResources, ImageKinds) {
    put(17, 1, Bytes().u16(none));
    put(17, 2, Bytes().u16(2));
    // Headers 2 and 3 differ in bit 0x2000, not in the palette: with it set, a 128-byte texel
    // block is allocated and its address fills the word at +4.
    header(2, none, 0x2001);
    put(17, 3, Bytes().u16(3));
    header(3, none, 0x0001);
    start();
    const std::uint32_t empty = image(1);
    for (std::uint32_t i = 0; i < 24; i += 4) EXPECT_EQ(word(empty + i), 0u);
    const std::uint32_t inline_texels = image(2);
    // Checked before image(3) is built, because both the size list and the last call cover
    // everything requested so far.
    EXPECT_EQ(alternate_sizes(), std::vector<std::uint32_t>{128});
    EXPECT_EQ(word(inline_texels + 4), static_cast<std::uint32_t>(last_call(0x8009A524u).a0));
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x8009A524u).a1), 0x2222u);
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x8009A524u).a2), 18u);
    EXPECT_EQ(word(image(3)), 0u); // no palette id: no palette
}

TEST_F(DrawingResources, MaterialRenderFlags) {
    struct Case {
        std::uint16_t mode, images;
        std::uint32_t flags;
    } cases[] = {
        {0x0001, 0, 0x4DDC03FEu}, {0x0101, 1, 0x4DDC07FFu}, {0x0002, 0, 0x4DDC03FCu},
        {0x0103, 0, 0x49DC07F6u}, {0x0007, 0, 0xFBFFu},
    };
    std::uint16_t id = 1;
    for (const Case& c : cases) {
        // After the colour and two floats come the row id in group 156, the image count, a
        // halfword that ends up in the image table, and the mode.
        put(34, id++, Bytes().u32(0x10203040u).f32(2.0f).f32(-3.0f).halves({1, c.images, 0, c.mode}));
    }
    put(156, 1, Bytes().halves({1, 9}));
    put(17, 1, Bytes().u16(none));
    start();
    id = 1;
    for (const Case& c : cases) {
        const std::uint32_t m = material(id++);
        // In these cases flag 0x400 follows mode bit 0x0100: mode 0x0001 gives 0x4DDC03FE without
        // it, mode 0x0103 gives 0x49DC07F6 with it.
        EXPECT_EQ(word(m), c.flags) << std::hex << c.mode;
        EXPECT_EQ(word(m + 4), 0x10203040u);
        // The two floats arrive negated, 2.0 as -2.0 and -3.0 as 3.0, and are looked at only for
        // the material that has an image.
        if (c.images != 0) {
            EXPECT_EQ(f32(m + 8), -2.0f);
            EXPECT_EQ(f32(m + 0x0C), 3.0f);
            EXPECT_EQ(word(m + 0x18), 1u);
        }
    }
}

TEST_F(DrawingResources, OneImageInPlaceSeveralInATable) {
    put(34, 1, Bytes().u32(0).f32(1).f32(1).halves({1, 1, 0, 1}));
    put(34, 2, Bytes().u32(0).f32(1).f32(1).halves({2, 2, 0x5A, 1}));
    put(156, 1, Bytes().halves({1, 0}));
    put(156, 2, Bytes().halves({1, 0x31, 2, 0x32}));
    put(17, 1, Bytes().u16(none));
    put(17, 2, Bytes().u16(none));
    start();
    // A single image is linked directly at +0x1C. With two, that word stays zero and +0x20 points
    // to a table instead.
    const std::uint32_t one = material(1);
    EXPECT_EQ(word(one + 0x1C), resident(17, 1));
    EXPECT_EQ(word(one + 0x20), 0u);
    const std::uint32_t two = material(2);
    EXPECT_EQ(word(two + 0x1C), 0u);
    const std::uint32_t table = word(two + 0x20);
    ASSERT_NE(table, 0u);
    EXPECT_EQ(half(table + 8), 2u);
    EXPECT_EQ(half(table + 0x0A), 0x5Au);
    // The table starts with two pointers: one to the array of images, one to the array of
    // halfwords paired with them in group 156, here 0x31 and 0x32.
    EXPECT_EQ(word(word(table)), resident(17, 1));
    EXPECT_EQ(word(word(table) + 4), resident(17, 2));
    EXPECT_EQ(half(word(table + 4) + 2), 0x32u);
    EXPECT_EQ(material(2), two);
}

TEST_F(DrawingResources, LightKinds) {
    // The kind is not the raw bits: 0x8007 and 0x0000 both give kind 1, while 0x0003 gives 3. Bit
    // 15 is passed on separately.
    for (const auto& [id, bits] : {std::pair{1, 0x8007}, {2, 0x0003}, {3, 0x0000}}) {
        Bytes b;
        // pad() sets the total size, so the twelve floats begin at byte 52 and the two closing
        // halfwords at byte 100.
        b.f32(5.0f).f32(6.0f).u32(0x77).pad(52);
        for (std::uint32_t i = 0; i < 12; ++i) b.f32(static_cast<float>(i + 1));
        b.halves({none, static_cast<std::uint32_t>(bits)});
        put(16, static_cast<std::uint16_t>(id), b);
    }
    start();
    struct Case {
        std::uint32_t id, kind, bit15;
    } cases[] = {{1, 1, 1}, {2, 3, 0}, {3, 1, 0}};
    for (const Case& c : cases) {
        const std::uint32_t l = call(func_800FD168, {.a0 = c.id}).v0_u32();
        EXPECT_EQ(byte(l + 2), c.kind) << c.id;
        EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x80091060u).a1), c.bit15);
        EXPECT_EQ(f32(l + 0x24), 5.0f);
        EXPECT_EQ(f32(l + 0x20), 6.0f);
        // The vectors are negated and their order changes: the one starting with 4 goes to +0x44,
        // behind the one starting with 7 at +0x38.
        EXPECT_EQ(f32(l + 0x2C), -1.0f);
        EXPECT_EQ(f32(l + 0x44), -4.0f);
        EXPECT_EQ(f32(l + 0x38), -7.0f);
        EXPECT_EQ(f32(l + 0x58), -12.0f);
    }
    EXPECT_EQ(calls(0x800FD67Cu), 0u);
}

TEST_F(DrawingResources, ALightWithATransformFreesIt) {
    // The same layout with zeros up to byte 100, then transform id 4 in place of the absent one.
    put(16, 1, Bytes().pad(100).halves({4, 1}));
    start();
    const std::uint32_t before = top();
    const std::uint32_t l = call(func_800FD168, {.a0 = 1}).v0_u32();
    EXPECT_EQ(top(), before);
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x80091104u).a0), l);
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x800FD67Cu).a0), 4u);
}

TEST_F(DrawingResources, RawBlocksAreResident) {
    put(22, 3, Bytes().u32(0xDEADBEEFu).u32(1));
    start();
    const std::uint32_t b = call(func_800FDD74, {.a0 = 8, .a1 = 3}).v0_u32();
    EXPECT_EQ(word(b), 0xDEADBEEFu);
    // The second request returns the same block without another allocation, as the single size of
    // 8 confirms.
    EXPECT_EQ(call(func_800FDD74, {.a0 = 8, .a1 = 3}).v0_u32(), b);
    EXPECT_EQ(alternate_sizes(), std::vector<std::uint32_t>{8});
}

} // namespace
