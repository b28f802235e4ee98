/*
 * Checks the structure hanging off word +8 of an actor's data: a 12-byte holder whose first word
 * points to a record, whose second points to a 28-byte companion block, and whose third is a word
 * that a copy carries over. The tests run the engine functions on emulated memory, then read the
 * result back from that memory, from the fake heaps' sizes, owners and free list, and from
 * recorded calls. Creation precedes allocation in the tests, because the helpers reach the record
 * through the holder pointer. The heap a record came from shows both in the block's owner and in a
 * bit of its flag word.
 */
#include "records_test.h"

namespace {

using namespace records_test;
using harness::FakeFunction;
using Heap = harness::FakeHeaps::Heap;
using Block = harness::FakeHeaps::Block;

constexpr std::uint32_t pooled_bit = 0x40000, extension_bit = 0x4000;

class DynamicsHolder : public RecordsTest {
protected:
    DynamicsHolder() {
        // The base record's flag byte +0x25 bit 4 is what the engine answers as "pooled".
        pooled_query.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            // The two answers are read when the fake is called, so a test switches the
            // destination's heap by assigning pooled_dest, without installing the fake again.
            const std::uint32_t data = quarn::gpr_u32(c, reg::a0);
            quarn::set_gpr_u32(c, reg::v0, data == actor_data ? pooled_dest : pooled_source);
        });
    }
    std::uint32_t holder(std::uint32_t data) const { return word(data + 8); }
    // Follows both pointers afresh on each call, so a value saved before an operation can be
    // compared with one read after it. The actor needs a holder first.
    std::uint32_t record(std::uint32_t data) const { return word(holder(data)); }
    void create(std::uint32_t data) { call(func_800327B8, {.a0 = data}); }
    // The heap is chosen here by argument: a pooled allocation lands in the utilities heap even
    // while pooled_dest is 0.
    void allocate(std::uint32_t data, std::uint32_t kind, bool extension, bool pooled) {
        call(func_800328C4, {.a0 = holder(data), .a1 = kind, .a2 = extension ? 1u : 0u, .a3 = pooled ? 1u : 0u});
    }

    std::uint32_t pooled_dest = 0, pooled_source = 0;
    FakeFunction pooled_query{0x8003FB74u};
    FakeFunction trace{0x8002F570u};
    // The object motion code's copy: it only has to be reached with the right records.
    FakeFunction motion_copy{0x80072808u};
};

TEST_F(DynamicsHolder, CreationGivesAKindZeroRecordAndACompanionBlock) {
    create(actor_data);
    const std::uint32_t h = holder(actor_data);
    EXPECT_EQ(heaps.size_of(h), 12u);
    EXPECT_EQ(heaps.size_of(word(h + 4)), 28u);
    EXPECT_EQ(heaps.size_of(record(actor_data)), 340u);
    EXPECT_EQ(word(record(actor_data) + 0x0C), 1u);
    EXPECT_EQ(word(record(actor_data) + 0x150), 0u);

    // The second round starts from an actor without a holder and with the pool answer on, so the
    // record must come from the utilities heap with flags 0x1 + 0x40000 = 0x40001.
    pooled_dest = 1;
    quarn::store_u32(rdram, actor_data + 8, 0);
    create(actor_data);
    EXPECT_TRUE(heaps.owns(Heap::utilities, record(actor_data)));
    EXPECT_EQ(word(record(actor_data) + 0x0C), 1u | pooled_bit);
}

// The low flag bits grow with the kind: 1, 3 and 7 for kinds 0, 1 and 2. Kind 1 with extension and
// pool gives 0x3 + 0x4000 + 0x40000 = 0x44003. The extension is a block of its own, so it leaves
// the record's size unchanged: kind 2 has 824 bytes with or without it.
TEST_F(DynamicsHolder, KindExtensionAndPoolSetTheFlagWord) {
    create(actor_data);
    struct Case {
        std::uint32_t kind;
        bool extension, pooled;
        std::uint32_t flags, size;
    } cases[] = {
        {0, false, false, 0x1, 340},    {1, true, false, 0x4003, 476}, {1, true, true, 0x44003, 476},
        {2, false, true, 0x40007, 824}, {2, true, false, 0x4007, 824},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.extension ? " extension" : "")
                                        << (c.pooled ? " pooled" : ""));
        allocate(actor_data, c.kind, c.extension, c.pooled);
        const std::uint32_t r = record(actor_data);
        EXPECT_EQ(word(r + 0x0C), c.flags);
        EXPECT_EQ(heaps.size_of(r), c.size);
        const Heap heap = c.pooled ? Heap::utilities : Heap::engine;
        EXPECT_TRUE(heaps.owns(heap, r));
        if (c.extension) {
            EXPECT_TRUE(heaps.owns(heap, word(r + 0x150)));
            EXPECT_EQ(heaps.size_of(word(r + 0x150)), 364u);
        } else {
            EXPECT_EQ(word(r + 0x150), 0u);
        }
    }
    // The last pass left a kind 2 record in the holder, so a zero here proves that the pointer was
    // cleared and not merely left unset.
    allocate(actor_data, 3, true, false);
    EXPECT_EQ(record(actor_data), 0u) << "an unknown kind leaves no record";
}

TEST_F(DynamicsHolder, ReleaseFreesEachBlockThroughItsOwnHeap) {
    create(actor_data);
    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pooled" : "engine heap");
        allocate(actor_data, 1, true, pooled);
        // Both addresses must be saved before the release, which zeroes the holder's pointer and
        // the record's link to its extension.
        const std::uint32_t r = record(actor_data), extension = word(r + 0x150);
        const std::size_t before = heaps.frees().size();
        call(func_80032A9C, {.a0 = holder(actor_data)});
        const Heap heap = pooled ? Heap::utilities : Heap::engine;
        const std::vector<Block> frees(heaps.frees().begin() + static_cast<std::ptrdiff_t>(before),
                                       heaps.frees().end());
        // The order counts: the extension goes first, then the record that points to it, both to
        // the heap they came from.
        EXPECT_EQ(frees, (std::vector<Block>{{heap, extension, 0}, {heap, r, 0}}));
        EXPECT_EQ(record(actor_data), 0u);
        EXPECT_EQ(word(r + 0x150), 0u);
    }
    const std::size_t before = heaps.frees().size();
    call(func_80032A9C, {.a0 = holder(actor_data)});
    EXPECT_EQ(heaps.frees().size(), before) << "a holder without record frees nothing";
}

// The destination record survives when both sides agree on the extension and its block is large
// enough for the source's kind. Otherwise the new record takes the source's size: kind 2 with
// extension, given a plain kind 0, shrinks from 824 to 340 bytes.
TEST_F(DynamicsHolder, CopyKeepsReallocatesOrReplacesTheDestinationRecord) {
    struct Case {
        const char* what;
        std::uint32_t dest_kind;
        bool dest_extension;
        std::uint32_t source_kind;
        bool source_extension;
        bool kept;
        std::uint32_t expect_size;
    } cases[] = {
        {"kind 0 into kind 2 keeps the record", 2, false, 0, false, true, 824},
        {"kind 2 into kind 0 reallocates", 0, false, 2, false, false, 824},
        {"kind 1 into kind 1 keeps the record", 1, true, 1, true, true, 476},
        {"an extension mismatch replaces the record", 2, true, 0, false, false, 340},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropping both holders gives each case fresh ones, so no record or companion content
        // carries over from the case before.
        quarn::store_u32(rdram, actor_data + 8, 0);
        quarn::store_u32(rdram, other_actor_data + 8, 0);
        create(actor_data);
        create(other_actor_data);
        allocate(actor_data, c.dest_kind, c.dest_extension, false);
        allocate(other_actor_data, c.source_kind, c.source_extension, false);
        const std::uint32_t old = record(actor_data), source = record(other_actor_data);
        const std::uint32_t source_companion = word(holder(other_actor_data) + 4);
        // Fills the companion with 1 to 28, so finding 28 in byte 27 shows that the copy reached
        // the last byte of the block.
        for (std::uint32_t i = 0; i < 28; ++i)
            quarn::store_u8(rdram, source_companion + i, static_cast<std::uint8_t>(i + 1));
        quarn::store_u32(rdram, holder(other_actor_data) + 8, 0x1234);
        const std::size_t frees = heaps.frees().size(), copies = motion_copy.call_count();

        call(func_80032D78, {.a0 = actor_data, .a1 = other_actor_data});

        const std::uint32_t now = record(actor_data);
        EXPECT_EQ(now == old, c.kept);
        EXPECT_EQ(heaps.size_of(now), c.expect_size);
        EXPECT_EQ(heaps.frees().size() > frees, !c.kept);
        ASSERT_EQ(motion_copy.call_count(), copies + 1);
        // The motion copy must receive the record the destination ends up with; the old address
        // would be wrong after a replacement.
        EXPECT_EQ(u32(motion_copy.calls().back().a0), now);
        EXPECT_EQ(u32(motion_copy.calls().back().a1), source);
        EXPECT_EQ(word(holder(actor_data) + 8), 0x1234u);
        EXPECT_EQ(byte(word(holder(actor_data) + 4) + 27), 28u);
    }
}

TEST_F(DynamicsHolder, CopySetsThePoolBitFromTheDestinationActor) {
    create(actor_data);
    create(other_actor_data);
    // The motion code's copy brings the source's flags; the pool bit is the destination's again.
    motion_copy.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t dest = quarn::gpr_u32(c, reg::a0), source = quarn::gpr_u32(c, reg::a1);
        quarn::store_u32(r, dest + 0x0C, quarn::load_u32(r, source + 0x0C));
    });
    // The source's flags become 0x40001 while the destination's pool answer stays 0. The fake copy
    // brings the bit across, so the check passes only if the bit is set again after the copy.
    allocate(other_actor_data, 0, false, true);
    call(func_80032D78, {.a0 = actor_data, .a1 = other_actor_data});
    EXPECT_EQ(word(record(actor_data) + 0x0C) & pooled_bit, 0u);
}

TEST_F(DynamicsHolder, ModesResetReleaseAndDestroy) {
    create(actor_data);
    FakeFunction reset(0x800723F8u);
    const std::uint32_t companion = word(holder(actor_data) + 4);
    // Modes 0 and 4 reset, mode 5 does not. The 0x77 mark is written again in each pass, so a zero
    // can only come from that pass, and the reset function ends up with two calls.
    for (std::uint32_t mode : {0u, 4u, 5u}) {
        quarn::store_u8(rdram, companion + 3, 0x77);
        call(func_80032C48, {.a0 = actor_data, .a1 = mode});
        EXPECT_EQ(byte(companion + 3), mode <= 4 ? 0u : 0x77u) << "mode " << mode;
    }
    EXPECT_EQ(reset.call_count(), 2u);
    EXPECT_EQ(u32(reset.calls()[0].a0), record(actor_data));

    // Mode 1 gives back pooled records only.
    const std::uint32_t engine_record = record(actor_data);
    call(func_80032C90, {.a0 = actor_data, .a1 = 1});
    EXPECT_EQ(record(actor_data), engine_record);
    // The same pooled record is tried with mode 2, which leaves it, and then with mode 1, which
    // releases it. The holder outlives its record and can take a new one afterwards.
    allocate(actor_data, 0, false, true);
    call(func_80032C90, {.a0 = actor_data, .a1 = 2});
    EXPECT_NE(record(actor_data), 0u);
    call(func_80032C90, {.a0 = actor_data, .a1 = 1});
    EXPECT_EQ(record(actor_data), 0u);

    // Saved now because destroying the holder clears the actor's pointer to it, and the expected
    // frees need the address.
    const std::uint32_t h = holder(actor_data);
    allocate(actor_data, 0, false, false);
    const std::uint32_t r = record(actor_data);
    const std::size_t before = heaps.frees().size();
    call(func_80032B70, {.a0 = actor_data});
    const std::vector<Block> frees(heaps.frees().begin() + static_cast<std::ptrdiff_t>(before), heaps.frees().end());
    EXPECT_EQ(frees, (std::vector<Block>{{Heap::engine, r, 0}, {Heap::engine, h, 0}})) << "the companion stays";
    EXPECT_EQ(word(actor_data + 8), 0u);
}

TEST_F(DynamicsHolder, SmallAccessors) {
    create(actor_data);
    const std::uint32_t h = holder(actor_data);
    EXPECT_EQ(call(func_80032F6C, {.a0 = node}).v0_u32(), record(actor_data));
    EXPECT_EQ(call(func_80032F44, {.a0 = h}).v0_u32(), record(actor_data));
    call(func_80032F64, {.a0 = h, .a1 = 9});
    EXPECT_EQ(word(h + 8), 9u);
    call(func_80032F5C, {.a0 = h, .a1 = 0x80270000u});
    EXPECT_EQ(call(func_80032F54, {.a0 = h}).v0_u32(), 0x80270000u);
    EXPECT_EQ(call(func_800327B0).v0_u32(), 12u);
    // Without a holder the lookup by node must answer 0 instead of reading through the null
    // pointer.
    quarn::store_u32(rdram, actor_data + 8, 0);
    EXPECT_EQ(call(func_80032F6C, {.a0 = node}).v0_u32(), 0u);
}

} // namespace
