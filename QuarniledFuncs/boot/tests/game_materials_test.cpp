/*
 * Checks how game materials are created, tested for flags and copied, by calling the game's own
 * routines over fixture memory. The constructor first installs the material handlers that creating
 * and copying go through, then fakes the routine that duplicates a drawing material. A material
 * refers to its flags by address, so a change to a flags record shows in the materials that point
 * at it, while a copy gets its own drawing material.
 */
#include "builder_fixture.h"

namespace {

using boot_test::BuilderTest;

class GameMaterials : public BuilderTest {
protected:
    GameMaterials() {
        call(func_8009E1F0);
        // The fake duplicates 36 bytes and stores the new address through its first argument, so a
        // copied material can be told from its source by address.
        fake(0x80091BFCu, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t copy = take(36);
            for (std::uint32_t i = 0; i < 36; i += 4) quarn::store_u32(rdram, copy + i, word(quarniled::arg(c, 1) + i));
            quarn::store_u32(rdram, arg0(c), copy);
        });
    }
    std::uint32_t create() { return call(func_8009E0C0).v0_u32(); }
    std::uint32_t bit(std::uint32_t m, std::uint32_t n) { return call(func_8009E14C, {.a0 = m, .a1 = n}).v0_u32(); }
    std::uint32_t mask(std::uint32_t m, std::uint32_t x) { return call(func_8009E18C, {.a0 = m, .a1 = x}).v0_u32(); }
};

// The mask test wants every given bit set: flags 5 pass mask 5 but fail mask 7, and an empty mask
// passes even without a flags record. Bit numbers wrap at 32, so bit 34 reads bit 2.
TEST_F(GameMaterials, FlagTests) {
    const std::uint32_t fresh = create();
    EXPECT_EQ(word(fresh), 0u);
    EXPECT_EQ(word(fresh + 8), 0xFFFFFFFFu);
    EXPECT_EQ(word(fresh + 0xC), 0xFFFFFFFFu);
    EXPECT_EQ(bit(fresh, 0), 0u);
    EXPECT_EQ(mask(fresh, 0), 1u);
    EXPECT_EQ(mask(fresh, 1), 0u);

    const std::uint32_t flags = call(func_8009E2F0).v0_u32();
    EXPECT_EQ(half(flags), 0xFFFFu);
    call(func_8009E334, {.a0 = flags, .a1 = 0x0005});
    const std::uint32_t m = create();
    call(func_8009E144, {.a0 = m, .a1 = flags});
    struct Case {
        std::uint32_t bit, expected;
    } bits[] = {{0, 1}, {1, 0}, {2, 1}, {34, 1}};
    for (const Case& c : bits) EXPECT_EQ(bit(m, c.bit), c.expected) << c.bit;
    EXPECT_EQ(mask(m, 0x0005), 1u);
    EXPECT_EQ(mask(m, 0x0007), 0u);
    EXPECT_EQ(call(func_8009E33C, {.a0 = flags, .a1 = 32}).v0_u32(), 1u);
    EXPECT_EQ(call(func_8009E370, {.a0 = flags, .a1 = 4}).v0_u32(), 1u);
    EXPECT_EQ(call(func_8009E370, {.a0 = flags, .a1 = 6}).v0_u32(), 0u);
    // A flags word of 0 means no record to both tests.
    call(func_8009E144, {.a0 = m, .a1 = 0});
    EXPECT_EQ(bit(m, 0), 0u);
    EXPECT_EQ(mask(m, 1), 0u);
}

// The drawing material is duplicated, so clearing a word in the copy leaves the source's
// 0x11223344 in place. The flags getter returns the same address for both materials.
TEST_F(GameMaterials, CopiesShareTheFlagsButNotTheDrawingMaterial) {
    const std::uint32_t source = create(), destination = create();
    const std::uint32_t drawing = take(36), flags = take(4);
    quarn::store_u32(rdram, drawing + 4, 0x11223344u);
    call(func_8009E114, {.a0 = source, .a1 = drawing});
    call(func_8009E124, {.a0 = source, .a1 = 5});
    call(func_8009E134, {.a0 = source, .a1 = 6});
    call(func_8009E144, {.a0 = source, .a1 = flags});
    call(func_8009E27C, {.a0 = destination, .a1 = source});
    const std::uint32_t copy = call(func_8009E10C, {.a0 = destination}).v0_u32();
    EXPECT_NE(copy, drawing);
    EXPECT_EQ(word(copy + 4), 0x11223344u);
    quarn::store_u32(rdram, copy + 4, 0);
    EXPECT_EQ(word(drawing + 4), 0x11223344u);
    EXPECT_EQ(call(func_8009E11C, {.a0 = destination}).v0_u32(), 5u);
    EXPECT_EQ(call(func_8009E12C, {.a0 = destination}).v0_u32(), 6u);
    EXPECT_EQ(call(func_8009E13C, {.a0 = destination}).v0_u32(), flags);
}

// Creation goes through the handler word at 0x800C9440. With 0 there it must return 0 and allocate
// nothing.
TEST_F(GameMaterials, AnEmptyCreateHandlerCallsNothing) {
    quarn::store_u32(rdram, 0x800C9440u, 0);
    const std::size_t allocations = calls(0x8008AD94u);
    // A nonzero value is left in v0 so that the expected 0 cannot be this leftover.
    ctx.gpr[reg::v0] = 0x1234;
    EXPECT_EQ(create(), 0u);
    EXPECT_EQ(calls(0x8008AD94u), allocations);
}

// Only 0 and 0xCDCDCDCD are refused here. Accepting 1 shows that neither alignment nor address
// range is tested.
TEST_F(GameMaterials, PointerValidity) {
    for (const auto& [pointer, valid] : {std::pair{0u, 0u}, {0xCDCDCDCDu, 0u}, {0x80100000u, 1u}, {1u, 1u}})
        EXPECT_EQ(call(func_8009E0F0, {.a0 = pointer}).v0_u32(), valid) << std::hex << pointer;
}

} // namespace
