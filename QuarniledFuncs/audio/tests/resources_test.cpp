// Sound resources from a synthetic cartridge image read through the runtime's cartridge DMA:
// the directory, the entries' state machine, preparation and loading, packed ids and the reader.

#include "audio_test.h"

#include "../audio.h"

#include "quarn/pi.h"
#include "quarn/rom.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

using namespace quarniled::globals;

namespace {

using audio_test::AudioTest;

constexpr std::uint32_t directory = 0x1EF3A0u;

struct Description {
    std::uint32_t key, kind, first, second;
};

// One resource as the image holds it.
struct Resource {
    // The number is what packed ids name. It is separate from the position in the directory: in
    // the set below, number 5 is entry 1.
    std::uint32_t number;
    std::vector<Description> descriptions;
    std::uint32_t cues;
    // Signed, as the count is read back from the sequence header as a signed half.
    std::int16_t sequences;
};

class Image {
public:
    Image() : bytes_(0x210000, 0) {}
    void put32(std::uint32_t at, std::uint32_t v) {
        // The cartridge is big-endian, so the most significant byte goes first.
        for (int b = 0; b < 4; ++b) bytes_[at + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
    }
    void put16(std::uint32_t at, std::uint16_t v) {
        bytes_[at] = static_cast<std::uint8_t>(v >> 8);
        bytes_[at + 1] = static_cast<std::uint8_t>(v);
    }
    // Lays the resources out after the directory; the ranges are offsets from the directory.
    void lay_out(const std::vector<Resource>& resources) {
        const std::uint32_t n = static_cast<std::uint32_t>(resources.size());
        put32(directory, n);
        // The directory is a count followed by nine arrays of n words, 4 + 36n bytes. With three
        // resources the first data block starts at offset 112.
        std::uint32_t at = 4 + 36 * n;
        // Address of element i of array k. Array 0 holds the numbers, and arrays 1 to 8 hold the
        // start and end of the data, bank, sequence and wave ranges.
        const auto array = [&](std::uint32_t k, std::uint32_t i) { return directory + 4 + 4 * n * k + 4 * i; };
        for (std::uint32_t i = 0; i < n; ++i) {
            const Resource& r = resources[i];
            put32(array(0, i), r.number);
            const std::uint32_t d = static_cast<std::uint32_t>(r.descriptions.size());
            // A block is a 0x14-byte header, 32 bytes per description, 56 per cue and 16 of
            // payload. Two descriptions and three cues make 20 + 64 + 168 + 16 = 268 bytes.
            const std::uint32_t data = at, data_size = 0x14 + 32 * d + 56 * r.cues + 16;
            // The header gives the places of descriptions and cues as offsets from the block's
            // start, which preparation later turns into addresses.
            put32(directory + data + 4, 0x14);
            put32(directory + data + 8, d);
            put32(directory + data + 0xC, 0x14 + 32 * d);
            put32(directory + data + 0x10, r.cues);
            for (std::uint32_t k = 0; k < d; ++k) {
                const Description& s = r.descriptions[k];
                const std::uint32_t a = directory + data + 0x14 + 32 * k;
                put32(a, s.key);
                put32(a + 4, s.kind);
                put32(a + 8, s.first);
                put32(a + 12, s.second);
            }
            for (std::uint32_t c = 0; c < r.cues; ++c) put32(directory + data + 0x14 + 32 * d + 56 * c + 4, 10 + c);
            const std::uint32_t bank = data + data_size, bank_size = 64;
            put16(directory + bank, 0x4231);
            // A negative count is stored as it is but takes no room beyond the 12-byte header.
            const std::uint32_t sequence = bank + bank_size, sequence_size = 12 + 8 * std::max<int>(r.sequences, 0);
            put16(directory + sequence + 2, static_cast<std::uint16_t>(r.sequences));
            // Offsets of 0x100, 0x200 and so on differ from each other, so a test can check which
            // sequence was rebased.
            for (int q = 0; q < r.sequences; ++q) put32(directory + sequence + 4 + 8 * q, 0x100 * (q + 1));
            const std::uint32_t waves = sequence + sequence_size + 4;
            const std::uint32_t ranges[8] = {data,     data + data_size,         bank,  bank + bank_size,
                                             sequence, sequence + sequence_size, waves, waves + 0x100};
            for (std::uint32_t k = 1; k < 9; ++k) put32(array(k, i), ranges[k - 1]);
            at = waves + 0x100;
        }
    }
    std::vector<std::uint8_t> bytes_;
};

class SoundResources : public AudioTest {
protected:
    SoundResources() { quarn::reset_dma_warnings(); }
    // Runs before the members are destroyed, so the runtime lets go of the ROM while image still
    // exists.
    ~SoundResources() override { quarn::set_loaded_rom({}); }

    // The ROM must be in place before func_800AFBF8, which reads the directory from it. A test
    // that changes the image afterwards has to load it again.
    void set_up(const std::vector<Resource>& resources) {
        image.lay_out(resources);
        quarn::set_loaded_rom(image.bytes_);
        call(func_800B0650);
        call(func_800AFBF8);
    }
    // An entry is 16 bytes: number, user mask, state and block address. The table's address is
    // read on every call, so it stays right if the directory is read again.
    std::uint32_t entry(std::uint32_t i) const { return quarn::load_u32(rdram, audio_resource_entries) + 16 * i; }
    // 0 means not in memory, 2 prepared, 1 loaded, and 3 loaded but wanted by no user, to be freed
    // by the next pending pass.
    std::uint32_t state(std::uint32_t i) const { return quarn::load_u32(rdram, entry(i) + 8); }
    std::uint32_t mask(std::uint32_t i) const { return quarn::load_u32(rdram, entry(i) + 4); }
    std::uint32_t block(std::uint32_t i) const { return quarn::load_u32(rdram, entry(i) + 12); }
    std::uint32_t request(std::uint32_t number, std::uint32_t user) {
        return call(func_800B03CC, {.a0 = number, .a1 = user}).v0_u32();
    }
    std::uint32_t pending_pass() { return call(func_800B0478).v0_u32(); }
    std::uint32_t description(std::uint32_t id) { return call(func_800AFD84, {.a0 = id}).v0_u32(); }
    std::uint32_t cue(std::uint32_t id) { return call(func_800AFE6C, {.a0 = id}).v0_u32(); }

    Image image;
    // Every cartridge transfer, through the runtime's DMA.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads; // (cartridge address, length)
    // Records each transfer and then runs the real one, so the data still arrives. The cartridge
    // address is the fourth argument and the length the sixth, which is on the stack.
    harness::FakeFunction pi_dma{0x8000BB80u, [this](std::uint8_t* r, CpuContext* c) {
                                     reads.emplace_back(quarn::gpr_u32(c, reg::a3),
                                                        quarniled::audio::stack_arg(r, c, 5));
                                     quarn::osPiStartDma_quarn(r, c);
                                 }};
    harness::FakeFunction bank_patch{0x80004780u};
    // Does real work, unlike the bank fake: it adds the base in a1 to the offset of each sequence,
    // so the rebased header can be checked. With a count of zero or less the loop does nothing.
    harness::FakeFunction sequence_patch{0x80004740u, [](std::uint8_t* r, CpuContext* c) {
                                             const std::uint32_t header = quarn::gpr_u32(c, reg::a0);
                                             const std::int16_t n = quarn::load_s16(r, header + 2);
                                             for (int q = 0; q < n; ++q) {
                                                 const std::uint32_t a = header + 4 + 8 * static_cast<std::uint32_t>(q);
                                                 quarn::store_u32(r, a,
                                                                  quarn::load_u32(r, a) + quarn::gpr_u32(c, reg::a1));
                                             }
                                         }};
    harness::FakeFunction cue_convert{0x800B48FCu};
    harness::FakeFunction cue_release{0x800B49D4u};
};

// The packed references cross over: resource 0 points to cue 1 and description 0 of resource 5,
// and resource 5 points back to description 1 of resource 0. Kind 12 is there as an unknown one,
// and the gaps in the numbers keep number and position apart.
const std::vector<Resource> three = {
    {0, {{0xAA, 1, 0x00050001, 0}, {0xBB, 3, 0, 0}, {0xCC, 4, 0x00000000, 0x00050000}}, 2, 3},
    {5, {{0xDD, 2, 0x00000001, 0}, {0xEE, 12, 0x1234, 0}}, 3, 1},
    {7, {{0xFF, 9, 0, 0}}, 1, 0},
};

TEST_F(SoundResources, TheDirectoryBecomesOneEntryPerResource) {
    set_up(three);
    EXPECT_EQ(quarn::load_u32(rdram, audio_resource_count), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(quarn::load_u32(rdram, entry(i)), three[i].number);
        EXPECT_EQ(state(i), 0u);
        EXPECT_EQ(block(i), 0u);
    }
    // Arrays 1..8 hold cartridge addresses now.
    const std::uint32_t data_start = quarn::load_u32(rdram, quarn::load_u32(rdram, 0x800C96ACu));
    // The directory stores offsets from its own start, so the first data range of 112 must have
    // become directory + 112.
    EXPECT_EQ(data_start, directory + 4 + 36 * 3);
    EXPECT_EQ(reads.front(), std::make_pair(directory, 4u)); // the count through the bounce buffer is 8 bytes
}

TEST_F(SoundResources, TheStateMachineFollowsRequestsDropsAndPasses) {
    set_up(three);
    EXPECT_EQ(request(5, 3), 1u);
    EXPECT_EQ(state(1), 2u);
    EXPECT_EQ(mask(1), 1u << 3);
    // Drops user 3, the only one, from the mask.
    call(func_800B0174, {.a0 = 3});
    EXPECT_EQ(state(1), 2u) << "a prepared resource stays prepared with an empty mask";
    // The pass loads whatever is prepared, even with no user left, and converts each of the three
    // cues of resource 5.
    EXPECT_EQ(pending_pass(), 1u);
    EXPECT_EQ(state(1), 1u);
    EXPECT_EQ(cue_convert.call_count(), 3u);
    // Clears every user at once, which turns a loaded resource into state 3 but frees nothing
    // until the next pass.
    call(func_800B0158);
    EXPECT_EQ(state(1), 3u);
    const std::size_t reads_before = reads.size();
    // Users wrap at 32 bits: 35 sets bit 3, the same as user 3.
    EXPECT_EQ(request(5, 35), 1u);
    EXPECT_EQ(state(1), 1u) << "an unwanted resource comes back without a read";
    EXPECT_EQ(mask(1), 1u << 3);
    EXPECT_EQ(reads.size(), reads_before);
    call(func_800B0158);
    // Nobody took the resource back this time, so the pass frees it: the cues are released one by
    // one, and its block and its slot in the bank table are cleared.
    EXPECT_EQ(pending_pass(), 1u);
    EXPECT_EQ(state(1), 0u);
    EXPECT_EQ(block(1), 0u);
    EXPECT_EQ(cue_release.call_count(), 3u);
    EXPECT_EQ(quarn::load_u32(rdram, quarn::load_u32(rdram, bank_table) + 4), 0u);
    EXPECT_EQ(request(99, 0xFFFFFFFFu), 0u) << "a number no entry has";
}

TEST_F(SoundResources, PreparationReadsThePiecesAndSizesTheSequenceHeader) {
    set_up(three);
    // Forgets the directory reads, so that the indexes below count only the transfers of this
    // preparation.
    reads.clear();
    ASSERT_EQ(call(func_800B03B0, {.a0 = 0}).v0_u32(), 1u);
    // Prepared this way the resource belongs to all 32 users.
    EXPECT_EQ(mask(0), 0xFFFFFFFFu);
    // Block, bank file, the 12-byte probe and the header of 3 × 8 + 12 bytes.
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[2].second, 12u);
    EXPECT_EQ(reads[3].second, 36u);
    const std::uint32_t header = quarn::load_u32(rdram, quarn::load_u32(rdram, sequence_table));
    const std::uint32_t sequence_start = quarn::load_u32(rdram, quarn::load_u32(rdram, 0x800C96A4u));
    // The third sequence's offset of 0x300 has become a cartridge address. The 12-byte probe comes
    // first because the header's full size depends on the count inside it.
    EXPECT_EQ(quarn::load_u32(rdram, header + 4 + 8 * 2), 0x300 + sequence_start);
    ASSERT_EQ(bank_patch.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(bank_patch.calls()[0].a1),
              quarn::load_u32(rdram, quarn::load_u32(rdram, 0x800C9694u)));
    EXPECT_EQ(quarn::load_u32(rdram, block(0) + 4), block(0) + 0x14) << "offsets made addresses";
}

TEST_F(SoundResources, LoadingResolvesReferencesByKind) {
    set_up(three);
    request(5, 0);
    request(0, 0);
    pending_pass();
    const std::uint32_t first = block(0) + 0x14;
    const std::uint32_t other = block(1) + 0x14;
    const std::uint32_t cues_of_5 = quarn::load_u32(rdram, block(1) + 0xC);
    // Resource 0 loads before 5 is loaded, but 5 is prepared (state 2), so references resolve.
    EXPECT_EQ(quarn::load_u32(rdram, first + 8), cues_of_5 + 56);
    EXPECT_EQ(quarn::load_u32(rdram, first + 32 + 8), 0u) << "kind 3 is left";
    // Kind 4 has two references, both to descriptions: the first one of resource 0 itself and the
    // first one of resource 5.
    EXPECT_EQ(quarn::load_u32(rdram, first + 64 + 8), first);
    EXPECT_EQ(quarn::load_u32(rdram, first + 64 + 12), other);
    // Kind 2 refers to a description, here the second of resource 0, 32 bytes after the first.
    EXPECT_EQ(quarn::load_u32(rdram, other + 8), first + 32);
    EXPECT_EQ(quarn::load_u32(rdram, other + 32 + 8), 0u) << "an unknown kind's reference becomes 0";
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{19}));
    EXPECT_EQ(last_report_tail.at(2), 0x800CD470u);
    // Each cue is converted from a scratch copy, with the block's payload area.
    const harness::RecordedCall& convert = cue_convert.calls().at(1);
    EXPECT_EQ(static_cast<std::uint32_t>(convert.a1), quarn::load_u32(rdram, block(0) + 0xC) + 56);
    EXPECT_EQ(static_cast<std::uint32_t>(convert.a2), block(0) + 0x14 + 32 * 3 + 56 * 2);
    EXPECT_NE(convert.a0, convert.a1);
}

TEST_F(SoundResources, PackedIdsResolveOnlyIntoResourcesInUse) {
    set_up(three);
    // The high half of an id is the resource number and the low half the index, so this would be
    // the first description of resource 5 if it were in use.
    EXPECT_EQ(description(0x00050000), 0u) << "state 0";
    request(5, 0);
    EXPECT_EQ(description(0xFFFFFFFFu), 0u);
    // A prepared resource is enough for a lookup by id, while the lookup by key further down also
    // needs the loading pass.
    EXPECT_EQ(description(0x00050001), block(1) + 0x14 + 32);
    EXPECT_EQ(description(0x00050002), 0u) << "past the description count";
    // Index 2 is the last of the three cues, 2 x 56 = 112 bytes in; index 3 is refused.
    EXPECT_EQ(cue(0x00050002), quarn::load_u32(rdram, block(1) + 0xC) + 112);
    EXPECT_EQ(cue(0x00050003), 0u);
    EXPECT_EQ(description(0x00630000), 0u) << "no such resource";
    // Keys are found in loaded resources only.
    EXPECT_EQ(call(func_800AFDEC, {.a0 = 0xEE}).v0_u32(), 0u);
    pending_pass();
    EXPECT_EQ(call(func_800AFDEC, {.a0 = 0xEE}).v0_u32(), block(1) + 0x14 + 32);
    EXPECT_EQ(call(func_800AFDEC, {.a0 = 0x99}).v0_u32(), 0u);
    EXPECT_EQ(call(func_800AFBA0, {.a0 = 0xFFFF0005u}).v0_u32(), entry(1)) << "the low half names the resource";
}

TEST_F(SoundResources, WithNoResourcesEveryLookupFindsNothing) {
    // The directory is then only a count of 0, with no arrays behind it.
    set_up({});
    EXPECT_EQ(pending_pass(), 1u);
    EXPECT_EQ(description(0), 0u);
    EXPECT_EQ(cue(0), 0u);
    EXPECT_EQ(request(0, 0), 0u);
    EXPECT_EQ(call(func_800B0544, {.a0 = 0}).v0_u32(), 0u);
}

TEST_F(SoundResources, ARangeLeavingTheCartridgeIsRefusedNotRead) {
    // Not done through set_up(), because the image has to be damaged between laying it out and
    // loading it.
    image.lay_out(three);
    image.put32(directory + 4 + 4 * 3 * 2 + 4, 0x00FFFFF0u); // data end of resource 5, far past the image
    quarn::set_loaded_rom(image.bytes_);
    call(func_800B0650);
    call(func_800AFBF8);
    reads.clear();
    // The range is checked before any transfer, so the entry keeps state 0 and no block, nothing
    // is read, and error 8 is reported.
    EXPECT_EQ(request(5, 0), 0u);
    EXPECT_EQ(state(1), 0u);
    EXPECT_EQ(block(1), 0u);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{8}));
    // A directory whose count runs past the image keeps no resources.
    image.put32(directory, 0x10000000u);
    quarn::set_loaded_rom(image.bytes_);
    call(func_800AFBF8);
    EXPECT_EQ(quarn::load_u32(rdram, audio_resource_count), 0u);
}

struct BounceCase {
    std::uint32_t size;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads; // (offset from start, length)
};

TEST_F(SoundResources, UnalignedDestinationsGoThroughTheBounceBuffer) {
    set_up({});
    // The values run from 0x40 to 0x7F, so no copied byte can be mistaken for the 0xEE that fills
    // the destination.
    for (std::uint32_t i = 0; i < 64; ++i) image.bytes_[0x1000 + i] = static_cast<std::uint8_t>(0x40 + i);
    quarn::set_loaded_rom(image.bytes_);
    // Four bytes past an 8-byte boundary, where cartridge DMA cannot write directly.
    constexpr std::uint32_t destination = 0x80680004u;
    // For 20 bytes the first transfer brings 8 into the bounce buffer, of which 4 reach the
    // destination. That makes it aligned, and the other 16 are read directly from offset 4. Up to
    // 8 bytes need one transfer.
    const BounceCase cases[] = {{20, {{0, 8}, {4, 16}}}, {5, {{0, 8}}}, {8, {{0, 8}}}};
    for (const BounceCase& c : cases) {
        SCOPED_TRACE(c.size);
        // Fills from 4 bytes before the destination to past its end, so the byte behind each copy
        // has a known value to compare.
        quarn::fill_rdram(rdram, destination - 4, 0xEE, 40);
        reads.clear();
        call(func_800B071C, {.a0 = 0x1000, .a1 = 0x1000 + c.size, .a2 = destination});
        std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
        // The mask drops the high address bits that select the cartridge, which leaves plain
        // offsets into the image.
        for (const auto& [address, length] : reads) seen.emplace_back((address & 0x0FFFFFFF) - 0x1000, length);
        EXPECT_EQ(seen, c.reads);
        for (std::uint32_t i = 0; i < c.size; ++i) EXPECT_EQ(quarn::load_u8(rdram, destination + i), 0x40 + i) << i;
        EXPECT_EQ(quarn::load_u8(rdram, destination + c.size), 0xEE) << "nothing past the asked bytes";
    }
}

} // namespace
