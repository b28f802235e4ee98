/*
 * Checks small reader functions that turn an index into a table entry, one of its bytes, or its
 * address. Recognisable patterns are written over the tables, so an expected value such as 0x1010
 * also tells the offset that was read.
 */
#include "script_test.h"

namespace {

using namespace script_test;

class FunctionTables : public ScriptTest {};

TEST_F(FunctionTables, ReadersTakeTheirEntryWithoutABoundCheck) {
    for (std::uint32_t i = 0; i < 0x200; i += 4) quarn::store_u32(rdram, 0x800C7300u + i, 0x1000 + i);
    for (std::uint32_t i = 0; i < 0x100; i += 4) quarn::store_u32(rdram, 0x800C7B00u + i, 0x2000 + i);
    for (std::uint32_t i = 0; i < 0x100; i += 4) quarn::store_u32(rdram, 0x800C8610u + i, 0x3000 + i);
    // These bytes have to be written after the fill loops, which would otherwise overwrite the
    // first and third of them.
    quarn::store_u8(rdram, 0x800C7340u + 8 * 3 + 4, 0xC3);
    quarn::store_u8(rdram, 0x800C7590u + 8 * 2 + 4, 0xC2);
    quarn::store_u8(rdram, 0x800C7BC0u + 8 * 1 + 4, 0xC1);
    quarn::store_u16(rdram, 0x800C8730u + 4, 0xBEEF);
    quarn::store_u32(rdram, 0x800C8738u + 8, 0xCAFE);
    struct Case {
        GameFunction reader;
        std::uint32_t index, expect;
    } cases[] = {
        {func_8004C8D4, 1, 0x1010},
        {func_8004C8E8, 1, 0x1014},
        {func_8004C8C0, 2, 0x800C7328u},
        {func_8004C8D4, 4, 0x1040}, // past the latent table: the first condition entry
        {func_8004C914, 0, 0x1040},
        {func_8004C900, 3, 0xC3},
        {func_8004C944, 0, quarn::load_u32(rdram, 0x800C7590u)},
        {func_8004C930, 2, 0xC2},
        {func_8004C960, 3, 0x200C},
        {func_8004C980, 0, 0x2050},
        {func_8004C9B4, 1, quarn::load_u32(rdram, 0x800C7BC8u)},
        {func_8004C9A0, 1, 0xC1},
        {func_8004CA08, 1, 0x300C},
        {func_8004C9D0, 1, 0x3010},
        {func_8004C9EC, 1, 0x3014},
        {func_8004CA2C, 0x102, 0xBEEF}, // only the low byte of the index counts
        {func_8004CA4C, 0x302, 0xCAFE},
        {func_8004CA24, 0, 0},
        {func_8004CA44, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.reader, {.a0 = c.index}).v0_u32(), c.expect) << "index " << c.index;
    }
}

} // namespace
