// The text sets through the real resource loader, from an archive built for the test.

#include "../../boot/tests/boot_data.h"
#include "game_functions.h"
#include "harness/cartridge.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "kalvane/error_handling.h"
#include "quarn/rom.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using harness::ArchiveBuilder;

// Twelve words each and side by side: 0x800C718C + 12 * 4 is 0x800C71BC. Entry i of the buffers
// belongs to entry i of the ids.
constexpr std::uint32_t cache_buffers = 0x800C718Cu;
constexpr std::uint32_t cache_ids = 0x800C71BCu;
constexpr std::uint32_t text_base = 0x800E5000u;
constexpr int texts = 14; // language 1: "T0" to "T13" with "base" at 1, then a blank field of width 5

// Packs each value as a big-endian halfword. Higher bits are cut off, so 0xFFFF is the largest
// value that survives.
std::vector<std::uint8_t> halves(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : values)
        out.push_back(static_cast<std::uint8_t>(v >> 8)), out.push_back(static_cast<std::uint8_t>(v));
    return out;
}
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class TextSets : public harness::RdramTest {
protected:
    TextSets() {
        ArchiveBuilder archive;
        const int common = ArchiveBuilder::common_directory;
        // A descriptor is 28 bytes: five halfwords, then the "name:code" text with zeros to the
        // end. The resize would also cut a text longer than 18 bytes. An absent list B is 0xFFFF
        // with count 0.
        auto descriptor = [&](std::uint16_t k, std::uint32_t a_id, std::uint32_t a_count, std::uint32_t b_id,
                              std::uint32_t b_count, const std::string& text) {
            std::vector<std::uint8_t> d = halves({a_id, a_count, b_id, b_count, 0});
            const auto t = bytes_of(text);
            d.insert(d.end(), t.begin(), t.end());
            d.resize(28, 0);
            archive.add(common, 134, k, d);
        };
        // A text takes two records: the reference holds its length and text id, group 157 holds
        // the bytes. Even text ids pass true as the last argument, so the archive mixes both kinds
        // of entry.
        auto text = [&](std::uint16_t reference, std::uint16_t text_id, const std::string& s, int group = 133) {
            archive.add(common, static_cast<std::uint16_t>(group), reference,
                        halves({static_cast<std::uint32_t>(s.size()), text_id}));
            archive.add(common, 157, text_id, bytes_of(s), text_id % 2 == 0);
        };
        archive.add(common, 132, 0, halves({3}));
        descriptor(0, 1, 2, 0xFFFF, 0, "Common:--");
        descriptor(1, 2, texts, 3, 1, "English:EN");
        descriptor(2, 4, 1, 0xFFFF, 0, "Deutsch");
        archive.add(common, 135, 1, halves({100, 101}));
        text(100, 10, "Pak");
        text(101, 11, "Memory");
        std::vector<std::uint8_t> ids;
        for (int i = 0; i < texts; ++i) {
            const auto id = static_cast<std::uint16_t>(200 + i);
            ids.push_back(static_cast<std::uint8_t>(id >> 8)), ids.push_back(static_cast<std::uint8_t>(id));
            // Text 1 is stored as "BASE" while the key below is "base", so finding it needs a
            // comparison that ignores case.
            text(id, static_cast<std::uint16_t>(20 + i), i == 1 ? "BASE" : 'T' + std::to_string(i));
        }
        archive.add(common, 135, 2, ids);
        archive.add(common, 137, 3, halves({300}));
        // The single byte is the width of the blank field, not a character to show.
        text(300, 50, std::string(1, '\x05'), 136);
        archive.add(common, 135, 4, halves({400}));
        text(400, 60, "Start");
        harness::CartridgeImage image;
        archive.build(image);
        image.install();

        boot_test::prepare_boot_memory(rdram, &ctx);
        call(func_80001EC0);
        call(func_80001A70, {.a0 = 0xFFFF});
        // Both keys must be in memory before the two calls below, which pick the language and look
        // for the base text.
        quarn::write_string(rdram, 0x800CAE74u, "en");
        quarn::write_string(rdram, 0x800CAE7Cu, "base");
        call(func_8003EBB0);
        call(func_8003EC30);
    }
    // The loaded ROM is set outside the fixture, so it is taken back here for the next test.
    ~TextSets() override { quarn::set_loaded_rom({}); }

    std::string text(std::uint32_t id) { return quarn::read_string(rdram, call(func_8003F2C4, {.a0 = id}).v0_u32()); }
    // Gives the address and not the string, so a test can tell a cached buffer from a new one.
    std::uint32_t buffer(std::uint32_t id) { return call(func_8003F2C4, {.a0 = id}).v0_u32(); }
    // Entry 0 is the most recent id, entry 11 the next to be evicted. An empty entry holds
    // 0xFFFFFFFF.
    std::uint32_t cached_id(std::uint32_t i) const { return quarn::load_u32(rdram, cache_ids + 4 * i); }

    std::uint32_t next_block = 0x80200000u;
    std::vector<std::uint32_t> freed;
    // Moves on by size + 8 rounded up to a multiple of 8: a block of 5 bytes takes 16. Blocks stay
    // aligned, with at least 8 unused bytes between them.
    harness::FakeFunction script_alloc{0x800432A0u, [this](std::uint8_t* r, CpuContext* c) {
                                           const std::uint32_t size = quarn::gpr_u32(c, reg::a1);
                                           quarn::fill_rdram(r, next_block, 0, size);
                                           quarn::set_gpr_u32(c, reg::v0, next_block);
                                           next_block += (size + 15) & ~7u;
                                       }};
    harness::FakeFunction script_free{
        0x80043340u, [this](std::uint8_t*, CpuContext* c) { freed.push_back(quarn::gpr_u32(c, reg::a1)); }};
    // Every request gets this same block, which is why the tests find the language names at
    // 0x80100000.
    harness::FakeFunction engine_alloc{
        0x8002F578u, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x80100000u); }};
    harness::FakeFunction redirect_effects{0x800C2528u};
    harness::FakeFunction scheduler_idle{0x8008FAF8u};
    // Runs the real body and counts the calls, so a test can see whether a lookup read again.
    harness::FakeFunction packed_reads{0x80001758u, [](std::uint8_t* r, CpuContext* c) { func_80001758_body(r, c); }};
};

TEST_F(TextSets, IndexAndTables) {
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E4FF4u), 3u);
    // A descriptor takes 40 bytes in this table, the name at 0 and the code at 20: descriptor 1
    // has "English" at 40 and "EN" at 60.
    EXPECT_EQ(quarn::read_string(rdram, 0x80100000u), "Common");
    EXPECT_EQ(quarn::read_string(rdram, 0x80100000u + 20), "--");
    EXPECT_EQ(quarn::read_string(rdram, 0x80100000u + 40), "English");
    EXPECT_EQ(quarn::read_string(rdram, 0x80100000u + 60), "EN");
    EXPECT_EQ(quarn::read_string(rdram, 0x80100000u + 80), "Deutsch"); // no colon: no code
    EXPECT_EQ(quarn::read_string(rdram, 0x80100000u + 100), "");
    EXPECT_EQ(quarn::load_u16(rdram, 0x800C7180u), 1u); // "en" matches "EN"
    EXPECT_EQ(quarn::load_u32(rdram, text_base), 1u);
    const std::uint32_t header = quarn::load_u32(rdram, 0x800E4FF8u);
    // The 14 texts of list A plus the one blank field of list B.
    EXPECT_EQ(quarn::load_u16(rdram, header + 4), texts + 1u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E7038u), static_cast<std::uint32_t>(texts));
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E7046u), 2u);

    EXPECT_EQ(text(0), "T0");
    EXPECT_EQ(text(13), "T13");
    // Ids run through list A (0 to 13), list B (14) and then the common set, so 15 is "Pak" and 16
    // is "Memory".
    EXPECT_EQ(text(texts + 1), "Pak"); // past the language table: the common one
    EXPECT_EQ(text(texts + 2), "Memory");
    // The low half 2 plus the base 1 gives text 3.
    EXPECT_EQ(quarn::read_string(rdram, call(func_8003EDD4, {.a0 = 0x10002}).v0_u32()), "T3"); // + text base
}

TEST_F(TextSets, SameIdSameBufferWithoutASecondRead) {
    const std::uint32_t first = buffer(4);
    const std::size_t reads = packed_reads.call_count();
    EXPECT_EQ(buffer(4), first);
    EXPECT_EQ(packed_reads.call_count(), reads);
}

TEST_F(TextSets, ThirteenthIdEvictsTheLeastRecentlyUsed) {
    const std::uint32_t oldest = buffer(0);
    // Id 1 is left out: 0 and 2 to 12 fill the twelve entries exactly, without evicting yet.
    for (std::uint32_t id = 2; id < 13; ++id) buffer(id); // twelve entries: 0 is the last
    EXPECT_EQ(cached_id(11), 0u);
    EXPECT_EQ(call(func_8003F21C, {.a0 = oldest}).v0_u32(), 1u); // shown on screen: to the front
    EXPECT_EQ(cached_id(0), 0u);
    EXPECT_EQ(cached_id(11), 2u);
    // Entry 11 (44 / 4) has to be read before the next lookup replaces it.
    const std::uint32_t evicted = quarn::load_u32(rdram, cache_buffers + 44);
    freed.clear();
    buffer(13);
    ASSERT_EQ(redirect_effects.call_count(), 1u);
    // Registers are compared at full width, so the address needs its sign extension.
    EXPECT_EQ(redirect_effects.calls()[0].a0, quarn::sign_extend(evicted));
    EXPECT_EQ(freed, (std::vector<std::uint32_t>{evicted}));
    for (std::uint32_t i = 0; i < 12; ++i) EXPECT_NE(cached_id(i), 2u);
    EXPECT_EQ(call(func_8003F21C, {.a0 = evicted}).v0_u32(), 0u);
}

TEST_F(TextSets, BlankFieldsAndTheEmptyField) {
    const std::uint32_t blank = buffer(texts); // the language set's list B entry
    // Five spaces, the end mark, then the width itself at byte width + 1.
    const std::vector<std::uint8_t> five{' ', ' ', ' ', ' ', ' ', 0, 5};
    std::vector<std::uint8_t> got(7);
    quarn::copy_from_rdram(got.data(), rdram, blank, 7);
    EXPECT_EQ(got, five);

    const std::uint32_t empty = buffer(0xFFFF);
    EXPECT_EQ(quarn::read_string(rdram, empty), "");
    // The same layout with width 18 puts the width at byte 19, although the string itself ends at
    // once.
    EXPECT_EQ(quarn::load_u8(rdram, empty + 19), 18u);
}

TEST_F(TextSets, LanguageLoadEmptiesTheCacheAndABadSetIsIgnored) {
    buffer(0);
    buffer(3);
    call(func_8003EE60, {.a0 = 0xFFFF}); // the common set: the cache stays
    EXPECT_EQ(cached_id(0), 3u);

    // A language past the descriptors (from a damaged save) changes nothing.
    const std::uint32_t table = quarn::load_u32(rdram, 0x800C7188u);
    // The argument is one below the descriptor: 0xFFFF gives the common set, 1 gives "Deutsch"
    // (descriptor 2), and 2 would need descriptor 3 of 3.
    call(func_8003EE60, {.a0 = 2});
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C7188u), table);
    EXPECT_EQ(cached_id(0), 3u);

    call(func_8003EE60, {.a0 = 1});
    for (std::uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(cached_id(i), 0xFFFFFFFFu);
        EXPECT_EQ(quarn::load_u32(rdram, cache_buffers + 4 * i), 0u);
    }
    EXPECT_EQ(text(0), "Start");
    // "Deutsch" has no "base" text, and the base found in English stays in force.
    EXPECT_EQ(quarn::load_u32(rdram, text_base), 1u); // kept from the first load
}

} // namespace
