/*
 * Runs the game's resource cache on a synthetic cartridge and checks the words it leaves in RDRAM.
 * A test plants slot classes and a cartridge image, then calls set_up() to lay out the tables and
 * slot rings. not_resident() has to follow before the first look_up(), because the slot halfwords
 * stored on the cartridge name no real slot. look_up() loads a missing resource into the tail slot
 * of its class's ring and moves that slot to the head under the current frame stamp. Data that
 * cannot be handled has to end in an engine stop with a known code.
 */
#include "resource_test.h"

#include <numeric>

namespace {

using namespace resource_test;
using harness::FakeFunction;
using quarn::load_u16;
using quarn::store_u16;
using quarn::store_u32;

// The data is a 36-byte header whatever size says; size goes only into the index entry, so the
// default of 1000 selects class 0, which takes up to 1024 bytes. The tag 0xA000 + i shows which
// resource a slot holds.
std::vector<CartResource> small_resources(std::uint32_t n, std::uint16_t size = 1000) {
    std::vector<CartResource> out;
    for (std::uint32_t i = 0; i < n; ++i)
        out.push_back({header_only(static_cast<std::uint16_t>(0xA000 + i)), false, size});
    return out;
}

class Cache : public CacheTest {
protected:
    // The tag of the resource in slot s's memory.
    std::uint16_t tag_in(std::uint32_t s) const { return half(word(slot_memory) + 1024 * half(slot(s) + 6)); }
    // A look-up stores this counter in its slot's first word, so set it before look_up() to
    // control the order of use.
    void stamp(std::uint32_t v) { store_u32(rdram, game_frame_counter, v); }
};

TEST_F(Cache, SlotCountsGrowOnlyWithMoreMemoryAndNeverInGameData) {
    cart.build(small_resources(2));
    set_up();
    EXPECT_EQ(word(total_slots), 9u);
    EXPECT_EQ(ring(0).size(), 3u);

    // With 8 MB the classes gain 200, 64, 80, 112 and 144 slots on top of the planted 9, which
    // makes 609. The second set-up has to give 609 again; additions written back into the stored
    // counts would pile up.
    memory_mb(8);
    set_up();
    EXPECT_EQ(word(total_slots), 9u + 200 + 64 + 80 + 112 + 144);
    EXPECT_EQ(ring(0).size(), 203u);
    EXPECT_EQ(ring(4).size(), 145u);
    EXPECT_EQ(half(0x800C6FB4u), 3u); // the stored counts are left as they were
    set_up();
    EXPECT_EQ(word(total_slots), 609u);
    EXPECT_EQ(memory.component_sizes[3], memory.component_sizes[5]); // the same block every level start
}

TEST_F(Cache, ClassesBySizeAt1024ByteBoundaries) {
    // A size goes to the smallest class that holds it: 1024 fits the 1 KB class 0, 1025 needs
    // class 1, and 12288 is the most that the 12 KB class 4 takes.
    const std::uint16_t sizes[] = {1, 1024, 1025, 2048, 2049, 4096, 4097, 8192, 8193, 12288};
    const std::uint16_t expected[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    std::vector<CartResource> res;
    for (std::uint16_t s : sizes) res.push_back({header_only(s), false, s});
    cart.build(res);
    set_up();
    for (std::uint32_t id = 0; id < std::size(sizes); ++id) EXPECT_EQ(class_of(id), expected[id]) << sizes[id];
    EXPECT_EQ(slot_of(0), 0x1234u); // the slot halfword stays as the cartridge stores it
    not_resident();
    for (std::uint32_t id = 0; id < std::size(sizes); ++id) EXPECT_EQ(slot_of(id), 0xFFFFu);

    // A cartridge count above the one the tables were laid out for would mark past them.
    cart.put_u32(index_base, static_cast<std::uint32_t>(std::size(sizes)) + 1);
    EXPECT_EQ(harness::expect_stop([&] { not_resident(); }).code, 22u);
}

TEST_F(Cache, SizesThatNoClassHoldsStopTheGame) {
    // 12289 is one byte more than the largest slot, 12 * 1024. The size is patched after build(),
    // where a stored_size of 0 would mean the length of the data.
    for (std::uint16_t size : {std::uint16_t{0}, std::uint16_t{12289}, std::uint16_t{65535}}) {
        cart.build({{header_only(1), false, 1}});
        cart.put_u16(cart_entries + 2, size);
        const harness::EngineStop stop = harness::expect_stop([&] { set_up(); });
        EXPECT_EQ(stop.code, 20u) << size;
        EXPECT_EQ(stop.threshold, 48u);
    }
    classes({3, 2, 2, 1, 1}, {1, 2, 4, 8, 16}); // past the room of the class-by-size table
    cart.build(small_resources(1));
    EXPECT_EQ(harness::expect_stop([&] { set_up(); }).code, 23u);
}

TEST_F(Cache, RingsOfEachClass) {
    classes({3, 2, 0, 1, 1}, {1, 2, 4, 8, 12});
    cart.build(small_resources(1));
    set_up();
    EXPECT_EQ(ring(0), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(half(slot(0) + 8), 2u);
    EXPECT_EQ(ring(1), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(half(ring_heads + 4), 0xFFFFu); // an empty class has no ring
    EXPECT_EQ(ring(3), std::vector<std::uint32_t>{5});
    EXPECT_EQ(half(slot(5) + 8), 5u); // a ring of one
    EXPECT_EQ(half(slot(5) + 10), 5u);
    EXPECT_EQ(ring(4), std::vector<std::uint32_t>{6});
    // Offsets count KB from the start of slot memory: the 1 KB slots sit at 0, 1 and 2, the 2 KB
    // slots at 3 and 5, the 8 KB slot at 7 and the 12 KB slot at 15.
    const std::uint16_t offsets[] = {0, 1, 2, 3, 5, 7, 15};
    for (std::uint32_t s = 0; s < 7; ++s) {
        EXPECT_EQ(half(slot(s) + 6), offsets[s]) << s;
        EXPECT_EQ(word(slot(s)), 0xFFFFF000u);
        EXPECT_EQ(half(slot(s) + 4), 0xFFFFu);
    }
}

TEST_F(Cache, TheSizingPassGivesTheRealLayout) {
    cart.build(small_resources(5));
    set_up();
    const std::uint32_t block = word(block_start);
    const std::uint32_t tables[] = {slot_table,    offset_table, unpacked_staging,
                                    index_entries, variant_map,  chain_table};
    // Block is 16-aligned, so every table sits where the sizing pass from 0 put it.
    std::uint32_t at = 0;
    // The offset table has one word more than there are resources, for the end offset. With each
    // start rounded up to 16, the tables begin at 0, 112, 144, 192, 224 and 240, and the last ends
    // at 300.
    const std::uint32_t sizes[] = {9 * 12, 4 + 4 * 5, 36, 4 * 5, 2 * 5, 12 * 5};
    for (std::uint32_t t = 0; t < 6; ++t) {
        at = (at + 15) & ~15u;
        EXPECT_EQ(word(tables[t]) - block, at) << t;
        at += sizes[t];
    }
    // Slot memory follows the chain table without rounding, so the request is 300 + 35 * 1024 + 16
    // = 36156 bytes.
    EXPECT_EQ(word(slot_memory) - block, at);
    const std::uint32_t slot_bytes = (3 * 1 + 2 * 2 + 2 * 4 + 8 + 12) * 1024;
    EXPECT_EQ(memory.component_sizes.back(), at + slot_bytes + 16);
    EXPECT_EQ(memory.component_sizes.front(), 0u + 16); // the packed staging buffer: no packed resource
    for (std::uint32_t id = 0; id < 5; ++id) EXPECT_EQ(half(word(variant_map) + 2 * id), id);
    EXPECT_EQ(memory.boot_frees.size(), 1u);
}

TEST_F(Cache, TheChainCopyIsBoundedByItsRoom) {
    cart.build(small_resources(3));
    cart.put_u32(cart_chains + 36, 0xEEEEEEEEu); // past the three entries
    set_up();
    ASSERT_EQ(cart.reads_at(cart_chains), 1u);
    for (const harness::RecordedCall& c : cart.dma.calls()) {
        if (u32(c.a0) == cart_chains) {
            EXPECT_EQ(u32(c.a1) - u32(c.a0), 36u);
        }
    }
    // Slot memory begins right behind the chain table, so a copy one word too long would land in
    // the first slot.
    EXPECT_NE(word(word(chain_table) + 36), 0xEEEEEEEEu);
}

TEST_F(Cache, AskingTwiceLoadsOnce) {
    cart.build(small_resources(2));
    set_up();
    not_resident();
    stamp(5);
    const std::uint32_t address = look_up(1);
    EXPECT_EQ(address, word(current_header));
    EXPECT_EQ(address, word(slot_memory) + 1024 * 2); // the least recently used slot of class 0
    EXPECT_EQ(half(address), 0xA001u);
    EXPECT_EQ(slot_of(1), 2u);
    EXPECT_EQ(half(slot(2) + 4), 1u);
    EXPECT_EQ(word(slot(2)), 5u);
    stamp(6);
    EXPECT_EQ(look_up(1), address);
    EXPECT_EQ(look_up(0x10001), address); // only the low 16 bits name the resource
    EXPECT_EQ(cart.reads_at(cart.resource_start(1)), 1u);
    EXPECT_EQ(word(slot(2)), 6u);
    EXPECT_EQ(word(0x800F6068u), address + 0x34); // the section pointers come back from the header
}

TEST_F(Cache, EvictionsFollowTheOrderOfUse) {
    cart.build(small_resources(5));
    set_up();
    not_resident();
    // Each load takes the tail slot and makes it the head, so ids 0, 1 and 2 land in slots 2, 1
    // and 0.
    for (std::uint32_t id = 0; id < 3; ++id) {
        stamp(id + 1);
        look_up(id);
    }
    stamp(4);
    look_up(0); // id 0 is now the most recent
    EXPECT_EQ(ring(0), (std::vector<std::uint32_t>{2, 0, 1}));
    stamp(5);
    // The tail is slot 1, holding id 1. That id's index entry has to return to 0xFFFF, or a later
    // look-up of id 1 would find id 3's data.
    look_up(3);
    EXPECT_EQ(slot_of(1), 0xFFFFu); // the least recently used went first
    EXPECT_EQ(slot_of(3), 1u);
    stamp(6);
    look_up(4);
    EXPECT_EQ(slot_of(2), 0xFFFFu);
    EXPECT_EQ(slot_of(0), 2u);
    EXPECT_EQ(tag_in(0), 0xA004u);
    EXPECT_EQ(ring(0), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST_F(Cache, AStampedSlotClimbsPastOlderStampsAndStopsBehindAnEqualOne) {
    classes({4, 2, 2, 1, 1}, {1, 2, 4, 8, 12});
    cart.build(small_resources(4));
    set_up();
    not_resident();
    for (std::uint32_t id = 0; id < 4; ++id) {
        stamp(id + 1);
        look_up(id);
    }
    ASSERT_EQ(ring(0), (std::vector<std::uint32_t>{0, 1, 2, 3})); // stamps 4, 3, 2, 1
    // The arguments are the resource id and the new stamp. A slot moves forward past strictly
    // smaller stamps, so a stamp of 3 leaves slot 2 behind slot 1.
    call(func_8003AF2C, {.a0 = 1, .a1 = 3});                      // id 1 in slot 2 ties with slot 1
    EXPECT_EQ(ring(0), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    call(func_8003AF2C, {.a0 = 1, .a1 = 4}); // past slot 1, behind slot 0's equal stamp
    EXPECT_EQ(ring(0), (std::vector<std::uint32_t>{0, 2, 1, 3}));
    call(func_8003AF2C, {.a0 = 1, .a1 = 5}); // past every older stamp: the new head
    EXPECT_EQ(ring(0), (std::vector<std::uint32_t>{2, 0, 1, 3}));
    EXPECT_EQ(half(slot(2) + 8), 3u); // the ring stays closed
}

TEST_F(Cache, PackedResourcesGoThroughTheDecoder) {
    std::vector<std::uint8_t> data = header_only(0xB0B0);
    std::vector<CartResource> res = {{data, true, 40}, {header_only(0xC0C0), false, 40}};
    cart.build(res);
    set_up();
    not_resident();
    EXPECT_EQ(half(look_up(0)), 0xB0B0u);
    EXPECT_EQ(cart.decoder.call_count(), 1u);
    EXPECT_EQ(u32(cart.decoder.calls()[0].a0), word(packed_staging));
    EXPECT_EQ(u32(cart.decoder.calls()[0].a1), word(unpacked_staging));
    EXPECT_EQ(half(look_up(1)), 0xC0C0u);
    EXPECT_EQ(cart.decoder.call_count(), 1u);
}

TEST_F(Cache, VariantsFollowTheChainAndAChainEndLeavesTheMap) {
    std::vector<CartResource> res = small_resources(3);
    res[0].chain = {10, 1};
    res[1].chain = {20, 2};
    res[2].chain = {30, 0xFFFF};
    cart.build(res);
    set_up();
    // An entry hands over to its next id once the value reaches its threshold: 5 is below 10 and
    // stays at id 0, while 0x10019 is cut to 25, which passes 10 and 20 but not 30 and ends at id
    // 2.
    const auto variant = [&](std::uint32_t id, std::uint32_t v) {
        return call(func_8003BC8C, {.a0 = id, .a1 = v}).v0_u32();
    };
    EXPECT_EQ(variant(0, 5), 0u);
    EXPECT_EQ(variant(0, 10), 1u);
    EXPECT_EQ(half(word(variant_map)), 1u);
    EXPECT_EQ(variant(0, 0x10019), 2u); // the value is a halfword
    EXPECT_EQ(variant(0, 30), 0xFFFFu);
    EXPECT_EQ(half(word(variant_map)), 2u);

    cart.put_u16(cart_chains + 12 * 2 + 6, 0); // a chain that runs in a circle
    // The walk uses the copy of the chains in RAM, so the edit needs a new set-up to count. 40
    // passes 10, 20 and 30, and without the stop the walk would never end.
    set_up();
    EXPECT_EQ(harness::expect_stop([&] { variant(0, 40); }).code, 22u);
}

TEST_F(Cache, ClipDataFromItsDescriptorRecord) {
    constexpr std::uint32_t clip = 0x80220000u;
    cart.build(small_resources(1));
    set_up();
    const std::uint32_t rec = cart_descriptors + 32 * 2;
    cart.put_u16(rec, 0x0102);
    cart.put_u16(rec + 2, 0x0A0B);
    cart.put_u16(rec + 4, 0x0C0D);
    cart.put_u16(rec + 6, 3);
    cart.put_u32(rec + 0x0C, 0x80000000u); // (−0, 0, 0)
    quarn::fill_rdram(rdram, clip, 0xEE, 28);
    store_u16(rdram, clip + 0x18, 2);
    call(func_8003BEE8, {.a0 = clip});
    EXPECT_EQ(half(clip), 0x0102u);
    EXPECT_EQ(byte(clip + 2), 0x0Bu);
    EXPECT_EQ(byte(clip + 3), 0x0Du);
    EXPECT_EQ(byte(clip + 0x1A), 3u);
    // A vector of (−0, 0, 0) counts as zero and comes out as plain zero words. The second record's
    // (−0, 1, 0) does not, and its −0 is copied bit for bit.
    for (std::uint32_t i = 0; i < 12; i += 4) EXPECT_EQ(word(clip + 8 + i), 0u);
    EXPECT_EQ(word(clip + 4), 0xCCCCCCCCu);
    EXPECT_EQ(word(clip + 0x14), 0u);

    cart.put_u16(rec + 6, 0);
    cart.put_u16(rec + 8, 1);
    cart.put_u32(rec + 0x10, 0x3F800000u);
    call(func_8003BEE8, {.a0 = clip});
    EXPECT_EQ(word(clip + 8), 0x80000000u);
    EXPECT_EQ(word(clip + 12), 0x3F800000u);
    EXPECT_EQ(word(clip + 4), 0u);
    EXPECT_EQ(word(clip + 0x14), 0xCCCCCCCCu);
}

TEST_F(Cache, DataThatCannotBePlacedStopsTheGame) {
    // A packed resource of 836 bytes (class 0) whose resident form takes 1,652.
    std::vector<std::uint8_t> wide = header_only(1);
    // This sets 100 entries that take 8 bytes each packed and 16 resident: 36 + 800 = 836 bytes
    // pass as class 0, but 52 + 1600 = 1652 exceed the 1 KB slot.
    wide[0x0C] = 0;
    wide[0x0D] = 100;
    wide.resize(36 + 8 * 100, 0);
    cart.build({{header_only(0), false, 0}, {wide, false, 0}});
    set_up();
    not_resident();
    const std::uint32_t next_slot = word(slot_memory) + 1024 * 3; // after the victim, slot 2
    store_u32(rdram, next_slot, 0x5A5A5A5Au);
    harness::EngineStop stop = harness::expect_stop([&] { look_up(1); });
    EXPECT_EQ(stop.code, 21u);
    EXPECT_EQ(word(next_slot), 0x5A5A5A5Au);

    EXPECT_EQ(harness::expect_stop([&] { look_up(2); }).code, 22u); // past the index
    store_u16(rdram, word(index_entries) + 2, 7);                   // a class that does not exist
    EXPECT_EQ(harness::expect_stop([&] { look_up(0); }).code, 22u);
}

TEST_F(Cache, StartUpBuildsTheCacheThenTheSineTable) {
    // The double counts calls in place of the real function, and a resource_count of 1 shows that
    // the planted cartridge was read.
    FakeFunction sine_table(0x80042510u);
    cart.build(small_resources(1));
    call(func_8003DC4C);
    EXPECT_EQ(sine_table.call_count(), 1u);
    EXPECT_EQ(word(resource_count), 1u);
}

} // namespace
