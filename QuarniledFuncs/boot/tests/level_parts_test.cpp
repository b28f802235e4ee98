/*
 * Checks how level data from an archive becomes records in memory. Tests put numbered entries into
 * the archive, start the fixture, call the game's loaders and read the results back by address.
 * One group covers command streams and the sequence records and level table built from them; the
 * rest covers small records that stay loaded, an optional hook and the enabling of a controller.
 */
#include "builder_fixture.h"

namespace {

using boot_test::BuilderTest;
using boot_test::Bytes;

constexpr std::uint32_t none = 0xFFFF;

class LevelParts : public BuilderTest {};

// One command of a surface-sequence stream: the halfwords it takes and the entries it writes
// (value at +0x0C, bytes +0x11 and +0x12).
TEST_F(LevelParts, CommandStreamEntries) {
    put(7, 3, Bytes().halves({0, 0, 0}));
    start();
    const std::uint32_t record3 = take(52);
    // Registers record3 as entry 3 of table 7, so that commands referring to sequence 3 find it
    // already loaded and its address can be predicted.
    call(func_80001DE4, {.a0 = 7, .a1 = 3, .a2 = record3, .a3 = 6});
    // The defaults are what an entry holds when its command packs no extra bytes.
    struct Entry {
        std::uint32_t value;
        std::uint8_t b11 = 0, b12 = 0xFF;
    };
    // The consumed count includes the command itself. 0xF010 takes four values and writes five
    // entries, one for each halfword. 0xF014 consumes four halfwords but writes three entries,
    // because its last one, 0xABCD, is split into 0xAB and 0xCD on the entry before.
    struct Case {
        std::vector<std::uint32_t> stream;
        std::uint32_t consumed;
        std::vector<Entry> entries;
    } cases[] = {
        {{0x0005}, 1, {{0x0005}}},
        {{0xF010, 1, 2, 3, 4}, 5, {{0xF010}, {1}, {2}, {3}, {4}}},
        {{0xF011, 7, 8}, 3, {{0xF011}, {7}, {8}}},
        {{0xF014, 7, 8, 0xABCD}, 4, {{0xF014}, {7}, {8, 0xAB, 0xCD}}},
        {{0xF009, 3}, 2, {{0xF009}, {record3}}},
        {{0xF00A, 3, 0x1234}, 3, {{0xF00A}, {record3, 0x12, 0x34}}},
    };
    for (const Case& c : cases) {
        const std::uint32_t stream = take(32), entries = take(20 * 8), cursor = take(4);
        for (std::size_t i = 0; i < c.stream.size(); ++i)
            quarn::store_u16(rdram, stream + 2 * static_cast<std::uint32_t>(i),
                             static_cast<std::uint16_t>(c.stream[i]));
        // The cursor is a word in memory holding the next free entry; the call moves it on by 20
        // bytes for each entry written.
        quarn::store_u32(rdram, cursor, entries);
        const std::uint32_t consumed = call(func_800FEF5C, {.a0 = 0, .a1 = stream, .a2 = cursor}).v0_u32();
        EXPECT_EQ(consumed, c.consumed) << std::hex << c.stream[0];
        EXPECT_EQ(word(cursor), entries + 20 * c.entries.size()) << std::hex << c.stream[0];
        for (std::size_t k = 0; k < c.entries.size(); ++k) {
            const std::uint32_t e = entries + 20 * static_cast<std::uint32_t>(k);
            // An entry that refers to a sequence holds the record's full 32-bit address in place
            // of the number 3; the others hold a halfword.
            const bool reference = c.entries[k].value == record3;
            EXPECT_EQ(reference ? word(e + 0x0C) : half(e + 0x0C), c.entries[k].value)
                << std::hex << c.stream[0] << " " << k;
            EXPECT_EQ(byte(e + 0x11), c.entries[k].b11);
            EXPECT_EQ(byte(e + 0x12), c.entries[k].b12);
        }
    }
    const std::uint32_t stream = take(4), cursor = take(4);
    // This command must stop the call instead of being stored as a plain value, as 0x0005 is.
    quarn::store_u16(rdram, stream, 0xF019);
    quarn::store_u32(rdram, cursor, take(20));
    EXPECT_TRUE(stops([&] { call(func_800FEF5C, {.a0 = 0, .a1 = stream, .a2 = cursor}); }));
}

TEST_F(LevelParts, SequenceRecordsAndTheLevelTable) {
    archive.set_rom_table(7, {0, 0});
    put(7, 0, Bytes().halves({1, 4, 3}));
    // The first command takes 5 and 6 and fills entries 0 to 2, and 0x0002 becomes entry 3. That
    // is why entry 2 is expected to hold 6 and entry 3 to hold 2.
    put(120, 1, Bytes().halves({0xF011, 5, 6, 0x0002}));
    // The marker in the first halfword means no stream, so this record's entry pointer at +0x1C
    // stays zero.
    put(7, 1, Bytes().halves({none, 0, 0}));
    // The level table is reached by a chain: the 2 here selects entry 2 of table 118, whose 3
    // selects entry 3 of table 119. That one lists sequences 1 and 0, so the addresses appear in
    // that order, not in record order.
    archive.add(harness::ArchiveBuilder::main_directory, 0, 0, Bytes().halves({0, 0, 2}).pad(36).v);
    put(118, 2, Bytes().halves({3, 2}));
    put(119, 3, Bytes().halves({1, 0}));
    start();
    const std::uint32_t before = top();
    call(func_800FF188);
    EXPECT_EQ(top(), before);
    EXPECT_EQ(word(0x800E7010u), 2u);
    const std::uint32_t records = word(0x800E7014u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(word(records + 52 * i + 0x28), 0xFFFFFFFEu);
        EXPECT_EQ(byte(records + 52 * i + 0x30), 1);
        EXPECT_EQ(resident(7, i), records + 52 * i);
    }
    EXPECT_EQ(word(records + 0x18), 3u);
    const std::uint32_t entries = word(records + 0x1C);
    EXPECT_EQ(half(entries + 20 * 2 + 0x0C), 6u);
    EXPECT_EQ(half(entries + 20 * 3 + 0x0C), 2u);
    EXPECT_EQ(word(records + 52 + 0x1C), 0u); // no stream

    call(func_800FF2E8);
    EXPECT_EQ(top(), before);
    EXPECT_EQ(word(0x800EFF24u), records + 52);
    EXPECT_EQ(word(0x800EFF28u), records);
    // Argument 1 gives the address held in the table's first word, not its second.
    EXPECT_EQ(call(func_800FF3D8, {.a0 = 1}).v0_u32(), records + 52);
}

TEST_F(LevelParts, SmallRecordsAreResident) {
    put(37, 1, Bytes().u32(0x01020304u).u32(0x05060708u));
    put(33, 1, Bytes().halves({0x0005, 0x0042}));
    put(116, 0, Bytes().halves({0, 3}).pad(8));
    fake(0x80084E38u);
    start();
    const std::uint32_t copy = call(func_800FF450, {.a0 = 1}).v0_u32();
    EXPECT_EQ(word(copy + 4), 0x05060708u);
    // A second request must return the same address, so callers share one copy.
    EXPECT_EQ(call(func_800FF450, {.a0 = 1}).v0_u32(), copy);
    const std::uint32_t flags = call(func_800FEE70, {.a0 = 1}).v0_u32();
    // The two halfwords change places: 0x0005, 0x0042 in the archive becomes 0x42, then 5.
    EXPECT_EQ(half(flags), 0x42u);
    EXPECT_EQ(half(flags + 2), 0x05u);
    EXPECT_EQ(call(func_800FEE70, {.a0 = 1}).v0_u32(), flags);
    call(func_800FF3FC);
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x80084E38u).a0), 3u);
}

TEST_F(LevelParts, HooksAndControllerOne) {
    auto& hook = fake(0x8003E250u);
    call(func_800FED50);
    EXPECT_EQ(hook.call_count(), 0u);
    // The hook is called through this word; while it was zero, the same call had to skip it.
    quarn::store_u32(rdram, 0x800C9448u, 0x8003E250u);
    call(func_800FED50);
    EXPECT_EQ(hook.call_count(), 1u);
    EXPECT_EQ(call(func_800FFBC0).v0_u32(), 1u);

    auto& enable = fake(0x800A3148u);
    // Only state 1 leads to the enable call, after which the state becomes 4 and the other byte 2.
    // States 2 and 0 leave both bytes as they were.
    for (const auto& [state, enabled] : {std::pair{1u, true}, {2u, false}, {0u, false}}) {
        quarn::store_u8(rdram, 0x800E6CBFu, static_cast<std::uint8_t>(state));
        quarn::store_u8(rdram, 0x800E6CBCu, 0);
        // The fake keeps counting over the whole loop, so each state is judged by the increase.
        const std::size_t before = enable.call_count();
        call(func_800FEF00, {.a0 = 0});
        EXPECT_EQ(enable.call_count(), before + (enabled ? 1 : 0)) << state;
        EXPECT_EQ(byte(0x800E6CBFu), enabled ? 4u : state);
        EXPECT_EQ(byte(0x800E6CBCu), enabled ? 2u : 0u);
    }
}

} // namespace
