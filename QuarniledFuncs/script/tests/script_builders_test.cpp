/*
 * Exercises the routines that allocate and fill script data: node arrays, constants, variable
 * storage and runners. A fake allocator hands out blocks from a pool and records the requested
 * sizes, so a test can check both how much was asked for and what was written into the block. The
 * returned addresses are then followed by hand, word by word, to verify the layout. Setting refuse
 * makes the allocator return 0, and list headers use a separate heap function that is faked in its
 * own test.
 */
#include "script_test.h"

#include <string>

namespace {

using namespace script_test;
using harness::FakeFunction;

// The integer argument registers are consecutive, so n from 0 to 3 selects a0 to a3.
std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }

// The interpreter's memory module as a zero-filling bump allocator, and the SDK's text routines.
class Builders : public ScriptTest {
protected:
    Builders() {
        // The pool starts out as 0xCD, and a block is zeroed just for its requested size, so bytes
        // past that size do not pass for blank data.
        quarn::fill_rdram(rdram, pool, 0xCD, 0x10000);
        allocator.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t size = a(c, 0);
            // The size is recorded before the refusal, so a refused request is counted too.
            sizes.push_back(size);
            if (refuse) return quarn::set_gpr_u32(c, reg::v0, 0);
            quarn::fill_rdram(r, next, 0, size);
            quarn::set_gpr_u32(c, reg::v0, next);
            // Blocks start on 8-byte boundaries: a request of 36 bytes moves the pointer by 40.
            next += (size + 7) & ~7u;
        });
    }
    std::uint32_t last_block() const { return next_before_last; }

    static constexpr std::uint32_t pool = 0x80380000u;
    std::uint32_t next = pool, next_before_last = 0;
    bool refuse = false;
    std::vector<std::uint32_t> sizes;
    FakeFunction allocator{0x800435E4u};
    FakeFunction text_length{0x8000C068u, [](std::uint8_t* r, CpuContext* c) {
                                 quarn::set_gpr_u32(c, reg::v0,
                                                    static_cast<std::uint32_t>(quarn::read_string(r, a(c, 0)).size()));
                             }};
    // Returns the destination address, as strcpy does.
    FakeFunction text_copy{0x80003414u, [](std::uint8_t* r, CpuContext* c) {
                               quarn::write_string(r, a(c, 0), quarn::read_string(r, a(c, 1)));
                               quarn::set_gpr_u32(c, reg::v0, a(c, 0));
                           }};
};

TEST_F(Builders, ArrayBuildersWithCountZeroAllocateNothing) {
    for (GameFunction builder : {func_80045C44, func_80045B4C, func_80045BCC}) {
        EXPECT_EQ(call(builder, {.a0 = 0}).v0_u32(), 0u);
    }
    EXPECT_EQ(call(func_80045C44, {.a0 = 0x10000}).v0_u32(), 0u) << "the count is 16 bits";
    EXPECT_EQ(call(func_80045BCC, {.a0 = 0x100}).v0_u32(), 0u) << "the count is 8 bits";
    EXPECT_TRUE(sizes.empty());
}

TEST_F(Builders, NodeArraysAreBlankNodes) {
    const std::uint32_t s = call(func_80045C44, {.a0 = 3}).v0_u32();
    // Three nodes of 8 bytes in one block.
    EXPECT_EQ(sizes, std::vector<std::uint32_t>{24});
    for (std::uint32_t i = 0; i < 24; ++i) EXPECT_EQ(byte(s + i), 0u);
    // Fills the second node. The last two arguments are cut to a byte and stored in swapped order:
    // 0x203 becomes 3 at + 6, and 0x114 becomes 0x14 at + 7.
    call(func_80045AEC, {.a0 = s + 8, .a1 = 0x12345678, .a2 = 0x114, .a3 = 0x203});
    EXPECT_EQ(word(s + 8), 0x12345678u);
    EXPECT_EQ(quarn::load_u16(rdram, s + 12), 0u);
    EXPECT_EQ(byte(s + 14), 3u);
    EXPECT_EQ(byte(s + 15), 0x14u);

    const std::uint32_t words = call(func_80045BCC, {.a0 = 2}).v0_u32();
    // Two words of 4 bytes; the records below take 12 bytes each, 3 * 12 = 36.
    EXPECT_EQ(sizes.back(), 8u);
    const std::uint32_t records = call(func_80045B4C, {.a0 = 3}).v0_u32();
    EXPECT_EQ(sizes.back(), 36u);
    EXPECT_NE(words, records);
}

TEST_F(Builders, StringAndVectorConstants) {
    constexpr std::uint32_t text = 0x80390000u, n = 0x80390100u;
    for (const std::string s : {"", "stone"}) {
        SCOPED_TRACE("\"" + s + "\"");
        quarn::write_string(rdram, text, s);
        call(func_80046030, {.a0 = n, .a1 = text});
        // The text is copied into a block of its own, so "stone" asks for 6 bytes and the constant
        // holds the address of the copy. Byte 7 is the type, 20 for text and 15 for a vector.
        EXPECT_EQ(sizes.back(), s.size() + 1) << "the text and its terminator";
        EXPECT_EQ(quarn::read_string(rdram, word(n)), s);
        EXPECT_EQ(byte(n + 7), 20u);
    }
    call(func_80046088, {.a0 = n});
    // A vector is three floats, which start at zero.
    EXPECT_EQ(sizes.back(), 12u);
    EXPECT_EQ(byte(n + 7), 15u);
    EXPECT_EQ(quarn::load_f32(rdram, word(n) + 8), 0.0f);
}

TEST_F(Builders, VariableStorageOfAScriptOwner) {
    constexpr std::uint32_t owner = 0x803A0000u, model = 0x803A0100u;
    quarn::store_u32(rdram, owner, model);
    quarn::store_u16(rdram, 0x800C8730u, 0x0042);     // halfword of the default type 0
    quarn::store_u32(rdram, 0x800C8738u + 8, 0x5EED); // word of type 2

    // The count is kept to 8 bits, so 0x100 is a count of 0. The two pointers are set to
    // 0xFFFFFFFF beforehand, which proves that the routine clears them and does not just leave
    // them.
    for (auto [size, count] : {std::pair{0u, 3u}, std::pair{16u, 0u}, std::pair{16u, 0x100u}}) {
        SCOPED_TRACE(testing::Message() << "size " << size << " count " << count);
        quarn::store_u32(rdram, model + 8, 0xFFFFFFFFu);
        quarn::store_u32(rdram, owner + 0x0C, 0xFFFFFFFFu);
        call(func_80045FBC, {.a0 = owner, .a1 = size, .a2 = count});
        EXPECT_EQ(word(model + 8), 0u);
        EXPECT_EQ(word(owner + 0x0C), 0u);
    }

    call(func_80045FBC, {.a0 = owner, .a1 = 16, .a2 = 2});
    const std::uint32_t header = word(model + 8);
    EXPECT_EQ(word(header + 8), 16u);
    EXPECT_EQ(byte(header + 12), 2u);
    // Descriptors are 16 bytes each and take their defaults from the two table values stored at
    // the start of the test.
    const std::uint32_t descriptors = word(header + 4);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t d = descriptors + 16 * i;
        EXPECT_EQ(word(d), 0u);
        EXPECT_EQ(word(d + 4), 24u);
        EXPECT_EQ(quarn::load_u16(rdram, d + 8), 0x42u);
        EXPECT_EQ(word(d + 12), 0x5EEDu);
    }
    const std::uint32_t storage = word(owner + 0x0C);
    // The storage refers to the place in the model that holds the header's address, not to the
    // header itself.
    EXPECT_EQ(word(storage), model + 8);
    EXPECT_EQ(word(storage + 4), 0u);
    // The owner's values have a block separate from the one the header points to, so writing to
    // one does not change the other.
    EXPECT_NE(word(storage + 8), word(header));
}

TEST_F(Builders, RunnersAndTheirBehaviours) {
    constexpr std::uint32_t model = 0x803B0000u, descriptor = 0x803B0100u, initial = 0x803B0200u;
    constexpr std::uint32_t main_record = 0x803B0300u, first_node = 0x803B0400u;
    quarn::store_u32(rdram, model, descriptor);
    quarn::store_u32(rdram, descriptor + 4, 0);
    EXPECT_EQ(call(func_80045DAC, {.a0 = model, .a1 = 1}).v0_u32(), 0u) << "a list without behaviours";

    // One behaviour, reached through descriptor + 8. Its + 4 leads to the main record, whose first
    // word is the first node.
    quarn::store_u32(rdram, descriptor + 4, 1);
    quarn::store_u32(rdram, descriptor + 8, initial);
    quarn::store_u32(rdram, initial + 4, main_record);
    quarn::store_u32(rdram, main_record, first_node);
    quarn::store_u8(rdram, pending_flags, 0x08); // a posted flag is kept in the new block
    quarn::store_u8(rdram, pass_once, 1);
    // The count is the low byte, so 0x101 asks for one runner, which the 1 at block + 0x4E
    // confirms. The same cut makes 0x100 in the call below a request for none.
    const std::uint32_t r = call(func_80045DAC, {.a0 = model, .a1 = 0x101}).v0_u32();
    EXPECT_EQ(word(r), model);
    EXPECT_EQ(word(r + 0x14), initial);
    const std::uint32_t block = word(r + 0x10);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(byte(block + 0x4E), 1u);
    EXPECT_EQ(byte(block + 0x4F), 0x08u);
    EXPECT_EQ(call(func_80045CC8, {.a0 = 0x100}).v0_u32(), 0u);

    // Starting the runner sets the current node at + 4 from the main script, and both + 8 and +
    // 0x0C to the initial behaviour.
    EXPECT_EQ(call(func_800459A8, {.a0 = r}).v0_u32(), 1u);
    EXPECT_EQ(word(r + 4), first_node);
    EXPECT_EQ(word(r + 8), initial);
    EXPECT_EQ(word(r + 0x0C), initial);

    // A behaviour without main script leaves the runner without a current node.
    constexpr std::uint32_t bare = 0x803B0500u;
    EXPECT_EQ(call(func_800459D8, {.a0 = r, .a1 = bare}).v0_u32(), 1u);
    EXPECT_EQ(word(r + 4), 0u);
    // After the switch + 8 holds the new behaviour and + 0x0C the one that ran before it.
    EXPECT_EQ(word(r + 0x0C), initial);
    EXPECT_EQ(word(r + 8), bare);
}

TEST_F(Builders, ARefusedAllocationWritesNothing) {
    refuse = true;
    // Taken after the setup, so the diff covers the builders alone. The 0x1000 bytes below the
    // stack pointer are left out because the calls may use them as stack.
    harness::RdramSnapshot before(rdram);
    constexpr std::uint32_t n = 0x80390100u;
    EXPECT_EQ(call(func_80045C44, {.a0 = 4}).v0_u32(), 0u);
    EXPECT_EQ(call(func_80045D20).v0_u32(), 0u);
    EXPECT_EQ(call(func_80045ECC, {.a0 = 8, .a1 = 2}).v0_u32(), 0u);
    EXPECT_EQ(call(func_80043428).v0_u32(), 0u);
    call(func_80046088, {.a0 = n});
    EXPECT_EQ(before.diff_outside({{harness::test_stack_pointer - 0x1000, 0x1000}}),
              std::vector<harness::RdramSnapshot::Change>{});
}

TEST_F(Builders, NodeCounters) {
    const std::uint32_t s = script(0x803C0000u, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 8}});
    // From the second node, the two that follow, with second numbers 2 and 1, are counted before
    // it falls to 0. From the fifth node the closing node comes next, so the count is 0.
    EXPECT_EQ(call(func_80045A34, {.a0 = s + 8}).v0_u32(), 2u);
    EXPECT_EQ(call(func_80045A34, {.a0 = s + 32}).v0_u32(), 0u);
    constexpr std::uint32_t holder = 0x803C0100u;
    quarn::store_u32(rdram, holder, s);
    // The whole-script count includes the closing node, hence 6; a holder without a script gives
    // 0.
    EXPECT_EQ(call(func_80045A8C, {.a0 = holder}).v0_u32(), 6u);
    quarn::store_u32(rdram, holder, 0);
    EXPECT_EQ(call(func_80045A8C, {.a0 = holder}).v0_u32(), 0u);
}

TEST_F(Builders, ListHeadersComeFromTheUtilitiesHeap) {
    FakeFunction heap(0x80089308u, [](std::uint8_t* r, CpuContext* c) {
        // The block is filled with 0xEE because this heap does not clear memory: the zeros
        // expected below must be written by the routine.
        quarn::fill_rdram(r, 0x803D0000u, 0xEE, 12);
        quarn::set_gpr_u32(c, reg::v0, 0x803D0000u);
    });
    EXPECT_EQ(call(func_800460E0).v0_u32(), 0x803D0000u);
    EXPECT_EQ(u32(heap.calls()[0].a0), 12u);
    for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(byte(0x803D0000u + i), 0u);
    // When the heap returns 0, the routine passes that on as its result.
    heap.returns(0);
    EXPECT_EQ(call(func_800460E0).v0_u32(), 0u);
}

} // namespace
