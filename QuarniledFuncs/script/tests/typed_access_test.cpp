/*
 * Checks how script variables are read and written through two tables, and how single values are
 * converted between integer and float. A storage type's entry names its value class, a reader and
 * a writer; the class entry names a normaliser and a converter. A read clears the value, calls the
 * reader and then, on success, the normaliser; a write converts the value in place and calls the
 * writer. The fixture fills one entry of each table with fakes whose effects the tests can
 * recognise.
 */
#include "game_functions.h"
#include "harness/game_doubles.h"
#include "harness/rdram_fixture.h"

#include <bit>
#include <memory>
#include <vector>

namespace {

using harness::FakeFunction;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_f32;
using quarn::store_u32;

constexpr std::uint32_t storage_types = 0x800C87F0u, value_classes = 0x800C8878u;
constexpr std::uint32_t integer_code = 6, float_code = 8;

// Storage type 3 of value class 2; the reader, writer, normaliser and converter are fakes at
// listed addresses the function lookup finds.
class TypedAccess : public harness::RdramTest {
protected:
    static constexpr std::uint32_t variable = 0x80300000u, v = 0x80300100u;

    TypedAccess() {
        // Entries are 12 bytes, so type 3 lies at + 36 and class 2 at + 24. The fakes already
        // exist here, since members are initialised before the constructor body.
        plant(storage_types + 3 * 12, 2, reader, writer);
        plant(value_classes + 2 * 12, normaliser, converter, 0);
    }
    FakeFunction& fake(FakeFunction::Behaviour b = {}) {
        // Each fake lives on the heap, so references to it stay valid while the vector grows.
        fakes.push_back(std::make_unique<FakeFunction>(tables.unused_function(), std::move(b)));
        return *fakes.back();
    }
    void plant(std::uint32_t at, std::uint32_t w0, const FakeFunction& f1, const FakeFunction& f2) {
        store_u32(rdram, at, w0);
        store_u32(rdram, at + 4, f1.address());
        store_u32(rdram, at + 8, f2.address());
    }
    void plant(std::uint32_t at, const FakeFunction& f0, const FakeFunction& f1, std::uint32_t w2) {
        store_u32(rdram, at, f0.address());
        store_u32(rdram, at + 4, f1.address());
        store_u32(rdram, at + 8, w2);
    }
    void set_value(std::uint32_t word, std::uint32_t type) {
        store_u32(rdram, v, word);
        // Marks the two middle words, so that clearing them is visible.
        store_u32(rdram, v + 4, 0x11);
        store_u32(rdram, v + 8, 0x22);
        store_u32(rdram, v + 12, type);
    }

    // Declaration order matters: fake() uses tables and fakes, so both must come before the
    // references that call it.
    harness::ScriptTables tables{rdram};
    std::vector<std::unique_ptr<FakeFunction>> fakes;
    std::uint32_t reader_result = 1, writer_result = 1;
    std::uint32_t seen_type = 0xFFFFFFFFu;
    FakeFunction& reader = fake([this](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t out = quarn::gpr_u32(c, reg::a1);
        seen_type = load_u32(r, out + 12);
        EXPECT_EQ(load_u32(r, out + 4), 0u);
        store_u32(r, out, 0x40);
        store_u32(r, out + 12, integer_code);
        // The extra 0x300 shows that just the low byte of the reader's answer counts.
        quarn::set_gpr_u32(c, reg::v0, 0x300 | reader_result);
    });
    FakeFunction& writer =
        fake([this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, writer_result); });
    FakeFunction& normaliser = fake();
    FakeFunction& converter = fake([](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t value = quarn::gpr_u32(c, reg::a0);
        store_u32(r, value, load_u32(r, value) + 1);
    });
};

TEST_F(TypedAccess, TableAccessorsReadTheirWords) {
    EXPECT_EQ(call(func_80067568, {.a0 = 3}).v0, 2u);
    EXPECT_EQ(call(func_80067584, {.a0 = 3}).v0_u32(), reader.address());
    EXPECT_EQ(call(func_800675A0, {.a0 = 3}).v0_u32(), writer.address());
    EXPECT_EQ(call(func_80067530, {.a0 = 2}).v0_u32(), normaliser.address());
    EXPECT_EQ(call(func_8006754C, {.a0 = 2}).v0_u32(), converter.address());
}

TEST_F(TypedAccess, ReadClearsTheValueAndNormalisesOnlyAfterSuccess) {
    struct Case {
        std::uint32_t reader_byte, result, normalised;
    };
    // Of these answers, 1 alone leads to normalising. 2 is handed back as it is without it, and 0
    // is failure.
    for (const Case c : {Case{1, 1, 1}, Case{2, 2, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.reader_byte);
        reader_result = c.reader_byte;
        set_value(0x99, float_code);
        const std::size_t before = normaliser.call_count();
        EXPECT_EQ(call(func_80061294, {.a0 = 3, .a1 = variable, .a2 = v}).v0, c.result);
        EXPECT_EQ(seen_type, 0u);
        EXPECT_EQ(static_cast<std::uint32_t>(reader.calls().back().a0), variable);
        EXPECT_EQ(normaliser.call_count() - before, c.normalised);
        EXPECT_EQ(load_u32(rdram, v), 0x40u);
        EXPECT_EQ(load_u32(rdram, v + 8), 0u);
    }
}

TEST_F(TypedAccess, WriteConvertsInPlaceEvenWhenTheWriterFails) {
    for (const std::uint32_t w : {1u, 0u}) {
        // With w = 0 the word is 0x100, not zero, but its low byte is, so the result must be 0.
        writer_result = 0x100 | w;
        set_value(7, integer_code);
        EXPECT_EQ(call(func_800611A0, {.a0 = 3, .a1 = variable, .a2 = v}).v0, w);
        // 7 becomes 8 on both passes: a failed write doesn't undo the conversion.
        EXPECT_EQ(load_u32(rdram, v), 8u);
        EXPECT_EQ(static_cast<std::uint32_t>(writer.calls().back().a0), variable);
        EXPECT_EQ(static_cast<std::uint32_t>(writer.calls().back().a1), v);
    }
}

TEST_F(TypedAccess, Conversions) {
    struct Case {
        GameFunction f;
        std::uint32_t word, type, want_word, want_type;
    };
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    // Float to integer drops the fraction toward zero, 2.9 to 2 and -2.9 to -2, and 3e10 is held
    // at the largest integer. A float stays as it is when a float is wanted, as does a type 9
    // value when an integer is wanted. The four functions given type 2 change nothing.
    const std::vector<Case> cases = {
        {func_80061140, static_cast<std::uint32_t>(-3), integer_code, bits(-3.0f), float_code},
        {func_8006121C, 5, 9, bits(5.0f), float_code}, // a handle's word converts as an integer
        {func_80061140, bits(1.5f), float_code, bits(1.5f), float_code},
        {func_80061244, bits(2.9f), float_code, 2, integer_code},
        {func_8006126C, bits(-2.9f), float_code, static_cast<std::uint32_t>(-2), integer_code},
        {func_80061244, 17, 9, 17, 9},
        {func_80061130, 1, 2, 1, 2},
        {func_80061138, 1, 2, 1, 2},
        {func_8006120C, 1, 2, 1, 2},
        {func_80061214, 1, 2, 1, 2},
        {func_80061168, bits(3e10f), float_code, 0x7FFFFFFFu, integer_code},
        {func_80061184, bits(-7.5f), float_code, static_cast<std::uint32_t>(-7), integer_code},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        set_value(cases[i].word, cases[i].type);
        call(cases[i].f, {.a0 = v});
        EXPECT_EQ(load_u32(rdram, v), cases[i].want_word);
        EXPECT_EQ(load_u32(rdram, v + 12), cases[i].want_type);
    }
}

} // namespace
