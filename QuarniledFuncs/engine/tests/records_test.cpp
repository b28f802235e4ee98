/*
 * Runs small engine functions on hand-built records in emulated memory and checks the bytes they
 * leave behind. It covers allocation and field access, keyed lookups, linked lists and arrays of
 * state entries. The fakes in Records stand in for both heaps and the error reporter, and log
 * sizes, freed addresses and reports for the tests to compare. Lists builds on that fixture and
 * adds walkers that read list memory directly, so list links are checked apart from the engine's
 * own lookups.
 */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>

namespace {

// Zeroed blocks of the engine heap and of the utilities heap, one after another; frees recorded.
class Records : public harness::RdramTest {
protected:
    std::uint32_t next = 0x80300000u;
    std::vector<std::uint32_t> freed;
    std::vector<std::uint32_t> engine_sizes;
    // A bump allocator: it clears the block, returns its address and never reuses it, so addresses
    // in freed stay unique. Rounding keeps blocks 8-byte aligned with at least 8 spare bytes
    // between them: size 12 advances next by 24, size 8 by 16.
    void zeroed_block(CpuContext* c) {
        const std::uint32_t size = quarn::gpr_u32(c, reg::a0);
        quarn::fill_rdram(rdram, next, 0, size);
        quarn::set_gpr_u32(c, reg::v0, next);
        next += (size + 15) & ~7u;
    }
    harness::FakeFunction engine_alloc{0x8002F578u, [this](std::uint8_t*, CpuContext* c) {
                                           engine_sizes.push_back(quarn::gpr_u32(c, reg::a0));
                                           zeroed_block(c);
                                       }};
    harness::FakeFunction utility_alloc{0x80089308u, [this](std::uint8_t*, CpuContext* c) { zeroed_block(c); }};
    // The argument is the address of a word holding the block's address, not the block itself. The
    // fake logs the block and then zeroes that word.
    harness::FakeFunction utility_free{0x800893B8u, [this](std::uint8_t* r, CpuContext* c) {
                                           const std::uint32_t word = quarn::gpr_u32(c, reg::a0);
                                           freed.push_back(quarn::load_u32(r, word));
                                           quarn::store_u32(r, word, 0);
                                       }};
    std::vector<engine_test::Report> reports;
    // The report is stored before the fatal exit, so a test can still read it once expect_fatal
    // has returned.
    harness::FakeFunction reporter{0x80082C8Cu, [this](std::uint8_t*, CpuContext* c) {
                                       reports.push_back({quarn::gpr_u32(c, reg::a0), quarn::gpr_u32(c, reg::a1),
                                                          quarn::gpr_u32(c, reg::a2), quarn::gpr_u32(c, reg::a3)});
                                       kalvane::fatal_exit(kalvane::FatalStream::standard_error,
                                                           kalvane::ExitKind::quick, 1, "engine error");
                                   }};
    harness::FakeFunction clear_report{0x80082B24u};
};

TEST_F(Records, FixedSizeRecords) {
    // Dirties the area where the first block will land, so the zeros read below cannot be left
    // over from a fresh memory image.
    quarn::fill_rdram(rdram, 0x80300000u, 0x77, 0x100);
    const std::uint32_t twelve = call(func_8002DE2C).v0_u32();
    for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(quarn::load_u8(rdram, twelve + i), 0);
    call(func_8002DE48);
    call(func_8002DE64);
    call(func_8002B3C8);
    EXPECT_EQ(engine_sizes, (std::vector<std::uint32_t>{12, 8, 8, 4}));
    // These sizes agree with the layouts used further down: a definition whose last byte field
    // sits at 0x1F, keyed entries 12 bytes apart and accepted values 4 bytes apart.
    EXPECT_EQ(call(func_8002B3B0).v0_u32(), 32u);
    EXPECT_EQ(call(func_8002B3B8).v0_u32(), 12u);
    EXPECT_EQ(call(func_8002B3C0).v0_u32(), 4u);
}

TEST_F(Records, StateRecordHolder) {
    harness::FakeFunction create{0x8002F8D4u};
    create.returns(0x80350000u);
    harness::FakeFunction save_transform{0x8002FEACu};
    const std::uint32_t holder = 0x80200000u;
    call(func_8002F820, {.a0 = holder});
    EXPECT_EQ(quarn::load_u32(rdram, holder), 0x80350000u);
    ASSERT_EQ(save_transform.call_count(), 1u);
    EXPECT_EQ(save_transform.calls()[0].a0, quarn::sign_extend(0x80350000u));

    // This byte turns up as the second value of both reports. The last value tells the refusals
    // apart: 13 for a holder that already has a record from the call above, 14 for a null holder.
    quarn::store_u8(rdram, 0x800C6F00u, 9);
    harness::expect_fatal([&] { call(func_8002F820, {.a0 = holder}); });
    harness::expect_fatal([&] { call(func_8002F820, {.a0 = 0}); });
    EXPECT_EQ(reports, (std::vector<engine_test::Report>{{48, 9, 0, 13}, {48, 9, 0, 14}}));
    EXPECT_EQ(create.call_count(), 1u); // nothing created after a refusal
    EXPECT_EQ(clear_report.call_count(), 2u);
}

TEST_F(Records, StateDefinitionFields) {
    const std::uint32_t def = 0x80200000u;
    struct Field {
        GameFunction get, set;
        std::uint32_t offset, width;
    } fields[] = {{func_8002B3EC, func_8002B3F4, 0x00, 4},
                  {func_8002B3FC, func_8002B404, 0x14, 4},
                  {func_8002B41C, func_8002B424, 0x1D, 1},
                  {func_8002B434, func_8002B43C, 0x1F, 1}};
    for (const Field& f : fields) {
        // One word is given to both widths. Byte fields keep only its low eight bits, 0xC8. The
        // getter is compared on the full v0, so a sign-extended byte would fail to match 200.
        call(f.set, {.a0 = def, .a1 = 0x123456C8u});
        const std::uint32_t stored =
            f.width == 4 ? quarn::load_u32(rdram, def + f.offset) : quarn::load_u8(rdram, def + f.offset);
        EXPECT_EQ(stored, f.width == 4 ? 0x123456C8u : 0xC8u) << f.offset;
        EXPECT_EQ(call(f.get, {.a0 = def}).v0, stored) << f.offset; // bytes zero-extended: 200
    }
    call(func_8002B40C, {.a0 = def, .a1 = 0x101});
    call(func_8002B414, {.a0 = def, .a1 = 1});
    EXPECT_EQ(quarn::load_u8(rdram, def + 0x1C), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, def + 0x1E), 1u);
    quarn::store_u32(rdram, def + 0x18, 0x8040ABCDu);
    EXPECT_EQ(call(func_8002B42C, {.a0 = def}).v0_u32(), 0x8040ABCDu);
}

TEST_F(Records, KeyedLookupsOfADefinition) {
    const std::uint32_t def = 0x80200000u, entries = 0x80201000u, accepted = 0x80202000u;
    // An entry is a key at +0, a word at +4 and a byte at +8. Key 10 appears twice to pin down
    // that the lookup returns the first match, entry 0 and not entry 2.
    for (std::uint32_t i = 0; i < 3; ++i) {
        quarn::store_u32(rdram, entries + 12 * i, 10 + i % 2); // keys 10, 11, 10
        quarn::store_u32(rdram, entries + 12 * i + 4, 100 + i);
        quarn::store_u8(rdram, entries + 12 * i + 8, static_cast<std::uint8_t>(i));
        quarn::store_u32(rdram, accepted + 4 * i, 20 + i);
    }
    quarn::store_u32(rdram, def + 0x04, entries);
    quarn::store_u32(rdram, def + 0x08, 3);
    EXPECT_EQ(call(func_8002B45C, {.a0 = def, .a1 = 10}).v0_u32(), entries);
    EXPECT_EQ(call(func_8002B45C, {.a0 = def, .a1 = 11}).v0_u32(), entries + 12);
    EXPECT_EQ(call(func_8002B45C, {.a0 = def, .a1 = 12}).v0_u32(), 0u);
    EXPECT_EQ(call(func_8002B44C, {.a0 = entries + 24}).v0_u32(), 102u);
    EXPECT_EQ(call(func_8002B444, {.a0 = entries + 24}).v0_u32(), 10u);
    EXPECT_EQ(call(func_8002B454, {.a0 = entries + 24}).v0_u32(), 2u);
    // The array pointer stays set, so a count of zero alone has to end the search.
    quarn::store_u32(rdram, def + 0x08, 0);
    EXPECT_EQ(call(func_8002B45C, {.a0 = def, .a1 = 10}).v0_u32(), 0u);

    EXPECT_EQ(call(func_8002B4D4, {.a0 = def, .a1 = 21}).v0_u32(), 0u); // null array
    quarn::store_u32(rdram, def + 0x0C, accepted);
    quarn::store_u32(rdram, def + 0x10, 3);
    EXPECT_EQ(call(func_8002B4D4, {.a0 = def, .a1 = 21}).v0_u32(), 1u);
    EXPECT_EQ(call(func_8002B4D4, {.a0 = def, .a1 = 23}).v0_u32(), 0u);
    // The count is taken as signed: 0xFFFFFFFF is -1, so nothing is searched although 21 is in the
    // array.
    quarn::store_u32(rdram, def + 0x10, 0xFFFFFFFFu);
    EXPECT_EQ(call(func_8002B4D4, {.a0 = def, .a1 = 21}).v0_u32(), 0u);
}

TEST_F(Records, TextLayoutDefaults) {
    struct Case {
        float height, size;
        float height_after, size_after;
    } cases[] = {{-1.0f, 2.0f, 5.0f, 2.0f},
                 {3.0f, -1.0f, 3.0f, 6.0f},
                 {3.0f, 4.0f, 3.0f, 4.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 2.0f, 5.0f, 2.0f}};
    for (const Case& c : cases) {
        // Set again for each case because the call overwrites these words; the NaN case would
        // otherwise start from the 3.0 left by the case before it.
        quarn::store_f32(rdram, 0x800C6F58u, 9.0f);
        quarn::store_f32(rdram, 0x800C6F5Cu, 5.0f);
        quarn::store_f32(rdram, 0x800C6F60u, 6.0f);
        // The third float travels as raw bits in a2, since the calling convention has only f12 and
        // f14 for leading float arguments. A negative or NaN height or size leaves the stored 5.0
        // or 6.0 alone, while the first word is reset to 0 in each case.
        call(func_8002B520, {.a2 = std::bit_cast<std::uint32_t>(c.size), .f12 = 7.5f, .f14 = c.height});
        EXPECT_EQ(quarn::load_f32(rdram, 0x800C6F58u), 0.0f);
        EXPECT_EQ(quarn::load_f32(rdram, 0x800C6F5Cu), c.height_after);
        EXPECT_EQ(quarn::load_f32(rdram, 0x800C6F60u), c.size_after);
    }
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F5C50u), 7.5f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F604Cu), 7.5f);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800F6050u), 0u);
}

// The slot word holds the address of a list header: first node at +0, last at +4, count at +8. A
// keyed node has next at +0, previous at +4, its header at +8 and a 16-bit key at +12.
class Lists : public Records {
protected:
    static constexpr std::uint32_t slot = 0x80200000u;
    std::uint32_t header() const { return quarn::load_u32(rdram, slot); }
    void set_key(std::uint32_t key, std::uint32_t value) {
        call(func_8004187C, {.a0 = header(), .a1 = key, .a2 = value});
    }
    std::int32_t get(std::uint32_t key) { return call(func_80041BA4, {.a0 = header(), .a1 = key}).v0_s32(); }
    std::vector<std::uint32_t> keys_forward() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t n = quarn::load_u32(rdram, header()); n != 0; n = quarn::load_u32(rdram, n)) {
            out.push_back(quarn::load_u16(rdram, n + 12));
            EXPECT_EQ(quarn::load_u32(rdram, n + 8), header());
        }
        return out;
    }
    // Follows the previous links from the tail and inserts each key at the front, so the result
    // equals keys_forward only if both chains agree.
    std::vector<std::uint32_t> keys_backward() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t n = quarn::load_u32(rdram, header() + 4); n != 0; n = quarn::load_u32(rdram, n + 4)) {
            out.insert(out.begin(), quarn::load_u16(rdram, n + 12));
        }
        return out;
    }
    std::uint32_t count() const { return quarn::load_u32(rdram, header() + 8); }
};

TEST_F(Lists, KeyedListStaysInKeyOrder) {
    call(func_80041758, {.a0 = slot});
    const std::uint32_t made = header();
    // A slot that already holds a header is left as it is, so a repeated call does not drop the
    // list.
    call(func_80041758, {.a0 = slot});
    EXPECT_EQ(header(), made);

    // The three inserts cover an empty list, a new first node and a new last node.
    set_key(5, 50);
    set_key(2, 20);
    set_key(9, 90);
    set_key(0x10005, 55); // the low 16 bits: key 5 again, only its value changes
    EXPECT_EQ(keys_forward(), (std::vector<std::uint32_t>{2, 5, 9}));
    EXPECT_EQ(keys_backward(), keys_forward());
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(get(5), 55);
    EXPECT_EQ(get(7), -1);
    EXPECT_EQ(call(func_80041BA4, {.a0 = 0, .a1 = 5}).v0_s32(), -1);

    // Returns its argument plus one, so 91 shows that the value 90 stored under key 9 was passed
    // on.
    harness::FakeFunction parameters{0x800BB364u, [](std::uint8_t*, CpuContext* c) {
                                         quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0) + 1);
                                     }};
    EXPECT_EQ(call(func_80041BF4, {.a0 = header(), .a1 = 9}).v0_u32(), 91u);
    EXPECT_EQ(call(func_80041BF4, {.a0 = header(), .a1 = 8}).v0_u32(), 0u);

    // Removing the first, the last and the only node.
    struct Step {
        std::uint32_t key;
        std::vector<std::uint32_t> left;
    } steps[] = {{2, {5, 9}}, {7, {5, 9}}, {9, {5}}, {5, {}}, {5, {}}};
    // Key 7 was never in the list and the second 5 meets an empty one; both must change nothing.
    // That leaves three frees, for the nodes 2, 9 and 5.
    for (const Step& s : steps) {
        call(func_80041AC8, {.a0 = header(), .a1 = s.key});
        EXPECT_EQ(keys_forward(), s.left) << s.key;
        EXPECT_EQ(keys_backward(), s.left) << s.key;
        EXPECT_EQ(count(), s.left.size());
    }
    EXPECT_EQ(freed.size(), 3u);
}

TEST_F(Lists, ReleasingAListFreesEveryNode) {
    call(func_80041758, {.a0 = slot});
    const std::uint32_t made = header();
    for (std::uint32_t k : {3u, 1u, 2u}) set_key(k, k);
    call(func_800417A4, {.a0 = slot});
    EXPECT_EQ(header(), 0u);
    // Three nodes and the header. The header is freed last, because the nodes are reached through
    // it.
    ASSERT_EQ(freed.size(), 4u);
    EXPECT_EQ(freed.back(), made);
    call(func_800417A4, {.a0 = slot}); // nothing left: nothing happens
    EXPECT_EQ(freed.size(), 4u);
}

TEST_F(Lists, SceneNodeLinkList) {
    // Builds the two pointer hops the engine follows from a scene node to the flag byte at +0x25
    // of its base record.
    auto scene_node = [&](std::uint32_t at) {
        quarn::store_u32(rdram, at + 4, at + 0x40);        // ActorData
        quarn::store_u32(rdram, at + 0x40 + 4, at + 0x80); // ActorBaseRecord
        quarn::store_u8(rdram, at + 0x80 + 0x25, 0x81);
        return at;
    };
    const std::uint32_t a = scene_node(0x80210000u), b = scene_node(0x80211000u);
    EXPECT_EQ(call(func_8003F684, {.a0 = a}).v0_u32(), 0u);
    call(func_8003F550, {.a0 = a});
    call(func_8003F550, {.a0 = b});
    // Adding a node sets bit 0x40 and keeps the rest: 0x81 becomes 0xC1. The membership query
    // returns the masked bit, so a linked node gives 0x40 and not 1.
    EXPECT_EQ(quarn::load_u8(rdram, a + 0x80 + 0x25), 0xC1u);
    EXPECT_EQ(call(func_8003F684, {.a0 = b}).v0_u32(), 0x40u);
    const std::uint32_t first = call(func_8003F69C).v0_u32();
    EXPECT_EQ(call(func_8003F548, {.a0 = first}).v0_u32(), a);
    const std::uint32_t second = call(func_8003F6A8, {.a0 = first}).v0_u32();
    EXPECT_EQ(call(func_8003F548, {.a0 = second}).v0_u32(), b);
    EXPECT_EQ(call(func_8003F6A8, {.a0 = second}).v0_u32(), 0u);
    // The list header is static at 0x800E5FEC, with last at +4 and count at +8. These nodes differ
    // from the keyed ones: the linked scene node is at +0, previous at +8 and the header at +12.
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E5FF0u), second);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E5FF4u), 2u);
    EXPECT_EQ(quarn::load_u32(rdram, second + 8), first);
    EXPECT_EQ(quarn::load_u32(rdram, second + 12), 0x800E5FECu);
    call(func_8003F540, {.a0 = second, .a1 = 0x1234});
    EXPECT_EQ(quarn::load_u32(rdram, second), 0x1234u);
}

TEST_F(Lists, StateEntryArrays) {
    const std::uint32_t record = 0x80220000u;
    const std::uint32_t actor = 0x80221000u, scene_node = 0x80222000u;
    quarn::store_u32(rdram, actor, record);
    quarn::store_u32(rdram, scene_node + 4, actor);

    // No array yet: nothing happens.
    harness::RdramSnapshot before(rdram, {{0x80200000u, 0x200000u}});
    call(func_800415B8, {.a0 = actor, .a1 = 0xFFFF, .a2 = 7});
    EXPECT_TRUE(before.diff().empty());

    // Creates three 20-byte entries whose byte at +17 starts as 1. The test writes the count at
    // +0x94 itself, and the calls below use it to find their range.
    call(func_80041520, {.a0 = record + 0x90, .a1 = 3});
    quarn::store_u32(rdram, record + 0x94, 3);
    const std::uint32_t entries = quarn::load_u32(rdram, record + 0x90);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(quarn::load_u8(rdram, entries + 20 * i + 17), 1u);
    call(func_800415B8, {.a0 = actor, .a1 = 1, .a2 = 7});
    EXPECT_EQ(quarn::load_u8(rdram, entries + 20 + 16), 7u);
    EXPECT_EQ(quarn::load_u8(rdram, entries + 16), 0u);
    // Index 0xFFFF means every entry; any other index used here touches just that one.
    call(func_800415B8, {.a0 = actor, .a1 = 0xFFFF, .a2 = 9});
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(quarn::load_u8(rdram, entries + 20 * i + 16), 9u);

    const std::uint32_t flagged = 0x80223000u;
    quarn::store_u32(rdram, entries + 20 * 2 + 4, flagged);
    quarn::store_u32(rdram, flagged + 0x30, 0x1100u);
    // A last argument of 0 clears the byte at +17 and sets the bits 0x83 in the flag word of the
    // object the entry points to: 0x1100 becomes 0x1183. An argument of 1 clears those bits again.
    call(func_80041648, {.a0 = scene_node, .a1 = 0xFFFF, .a2 = 0});
    EXPECT_EQ(quarn::load_u32(rdram, flagged + 0x30), 0x1183u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(quarn::load_u8(rdram, entries + 20 * i + 17), 0u);
    call(func_80041648, {.a0 = scene_node, .a1 = 2, .a2 = 1});
    EXPECT_EQ(quarn::load_u32(rdram, flagged + 0x30), 0x1100u);
    // Starting from all ones shows that exactly the bits 0x83 are cleared and no others.
    quarn::store_u32(rdram, flagged + 0x30, 0xFFFFFFFFu);
    call(func_8004161C, {.a0 = flagged, .a1 = 1});
    EXPECT_EQ(quarn::load_u32(rdram, flagged + 0x30), ~0x83u);

    // The fake zeroes the word it is handed, so the release must pass the address of a copy and
    // not record + 0x90 itself. The old pointer therefore remains in the record.
    call(func_8004158C, {.a0 = record + 0x90});
    EXPECT_EQ(freed, (std::vector<std::uint32_t>{entries}));
    EXPECT_EQ(quarn::load_u32(rdram, record + 0x90), entries); // the word keeps its value
}

} // namespace
