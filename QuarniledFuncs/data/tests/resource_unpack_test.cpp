#include "resource_test.h"

#include <bit>
#include <cmath>

namespace {

using namespace resource_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::load_u16;

constexpr std::uint32_t dest = 0x80400000u, src = 0x80500000u, room = 2048;

// A packed resource written front to back in big-endian order.
class Packed {
public:
    Packed& h(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Packed& w(std::uint32_t v) { return h(static_cast<std::uint16_t>(v >> 16)).h(static_cast<std::uint16_t>(v)); }
    Packed& f(float x) { return w(std::bit_cast<std::uint32_t>(x)); }
    Packed& vec(float x, float y, float z) { return f(x).f(y).f(z); }
    Packed& align() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

// The worked resource: four vectors, three rotations, two tracks of two keys over frames 10 to 14.
std::vector<std::uint8_t> worked_resource() {
    Packed p;
    p.h(0xAAAA).h(4).h(3).h(1).h(2).h(2).h(2).h(0x1234).h(4).h(1).h(2).h(10).h(14).h(0x0102).h(0x0304).h(1).h(2).h(1);
    p.vec(0, 0, 0).vec(1, 0, 0).vec(3, 0, 4).vec(0, 2, 0);                     // S1: v0 still, v1 moving, v2, v3
    p.h(0).h(0).h(0).h(32767).h(0).h(32767).h(0).h(0).h(32767).h(0).h(0).h(0); // S2: identity, half turns about y and x
    p.w(0x11223344u);                                                          // S3
    p.w(0x55667788u).w(0x99AABBCCu);                                           // S4
    p.h(0xFFFF).h(0).h(5).h(0xFFFF).h(6).h(0xEEEE);                            // S5, frame 0
    p.h(1).h(0xFFFF).h(7).h(0).h(8).h(0xEEEE);
    for (int i = 0; i < 2; ++i) p.h(2).h(3).h(9).h(0).h(10).h(0xEEEE);
    p.h(2).h(7).h(0).h(0xEEEE).h(2).h(8).h(1).h(0xEEEE); // S6
    p.h(0xFFFF).h(1).h(0).h(0xFFFF);                     // S7
    p.h(10).h(0).h(0).h(0).h(3).h(3).h(0x99);            // S9: track 0, still
    p.h(12).h(2).h(1).h(0).h(3).h(2).h(0x98);
    p.h(10).h(0).h(2).h(0).h(2).h(3).h(0x97);    // track 1, moving
    p.h(20).h(1).h(0).h(2).h(2).h(3).h(0x96);    // past the end frame
    p.align().h(0x55).h(0x66).h(0x77).h(0xEEEE); // S10
    p.align().w(0x01020304u).w(0x05060708u);     // S11
    return p.bytes;
}

class Unpack : public CacheTest {
protected:
    Unpack() {
        const std::uint32_t firsts[12] = {0, 1, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0};
        for (std::uint32_t k = 0; k < 12; ++k) quarn::store_u32(rdram, 0x800C6FD0u + 16 * k + 12, firsts[k]);
        quarn::store_u32(rdram, 0x800E7298u, 4096); // the unpacked staging buffer's size
    }
    harness::Result unpack(const std::vector<std::uint8_t>& packed, std::uint32_t size = room) {
        quarn::copy_to_rdram(rdram, src, packed.data(), packed.size());
        return call(func_8003D968, {.a0 = dest, .a1 = src, .a2 = size});
    }
    std::uint16_t half(std::uint32_t address) const { return load_u16(rdram, address); }
    float fl(std::uint32_t address) const { return load_f32(rdram, address); }

    FakeFunction arc_cosine{0x80015958u, [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }};
};

TEST_F(Unpack, TheWorkedResourceGivesItsResidentImage) {
    quarn::fill_rdram(rdram, dest, 0, 0x1000);
    harness::RdramSnapshot before(rdram, {{dest - 0x100, 0x1100}});
    unpack(worked_resource());

    // Section pointers: each section after the last, S6, S10 and S11 aligned to 4.
    const std::uint32_t sections[12] = {0,          dest + 52,  dest + 112, dest + 152, dest + 160, dest + 180,
                                        dest + 220, dest + 252, dest + 260, dest + 276, dest + 420, dest + 432};
    const std::uint32_t globals[12] = {0x800F5C48u, 0x800F6068u, 0x800E3DFCu, 0x800EFCE8u, 0x800F634Cu, 0x800E3E48u,
                                       0x800EF6A8u, 0x800F5C00u, 0x800F46E0u, 0x800F4B98u, 0x800E3DF8u, 0x800E73C0u};
    EXPECT_EQ(word(globals[0]), dest);
    for (int k = 1; k < 12; ++k) EXPECT_EQ(word(globals[k]), sections[k]) << "S" << k;
    for (const auto& c : before.diff()) EXPECT_LT(c.address, dest + 440) << "written past the resource";

    // The header: copied, its indexes rebased, the starts recorded.
    const std::uint16_t header[26] = {0xAAAA, 4,      3, 1, 2, 2, 2, 0x1234, 4, 1, 3, 10, 14,
                                      0x0102, 0x0304, 2, 4, 1, 1, 2, 1,      3, 0, 0, 0,  0};
    for (std::uint32_t i = 0; i < 26; ++i) EXPECT_EQ(half(dest + 2 * i), header[i]) << "header +" << 2 * i;

    // S1 from index 1, the direction vectors (indexes 3 and 4) normalised.
    const float s1[] = {0, 0, 0, 1, 0, 0, 3 * (1 / 5.0f), 0, 4 * (1 / 5.0f), 0, 1, 0};
    for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(fl(sections[1] + 12 + 4 * i), s1[i]) << i;
    EXPECT_EQ(half(sections[2] + 16 + 8 * 1 + 2), 32767u); // S2 from index 2
    EXPECT_EQ(word(sections[3] + 4), 0x11223344u);         // S3 from index 1
    EXPECT_EQ(word(sections[4] + 16), 0x99AABBCCu);        // S4 from index 3

    // S5: 0xFFFF kept in the S2 and S1 indexes, the S3 index always rebased.
    const std::uint16_t s5[4][5] = {{0xFFFF, 1, 5, 0, 6}, {3, 0xFFFF, 7, 1, 8}, {4, 4, 9, 1, 10}, {4, 4, 9, 1, 10}};
    for (std::uint32_t f = 0; f < 4; ++f)
        for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(half(sections[5] + 10 * f + 2 * i), s5[f][i]) << f << " " << i;

    // S6 tracks and S7 entries (S4 indexes rebased by 3).
    const std::uint16_t tracks[2][5] = {{2, 7, 1, 0, 0}, {2, 8, 2, 2, 2}};
    for (std::uint32_t t = 0; t < 2; ++t) {
        const std::uint32_t track = sections[6] + 16 * t;
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(half(track + 2 * i), tracks[t][i]) << t << " " << i;
        EXPECT_EQ(word(track + 8), 4 * t);
        EXPECT_EQ(half(track + 12), tracks[t][4]);
    }
    const std::uint16_t s7[] = {0xFFFF, 4, 3, 0xFFFF};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(half(sections[7] + 2 * i), s7[i]);

    // S8: the key in force per frame; the second track's last key lies past the end frame.
    const std::uint16_t s8[] = {0, 0, 1, 1, 2, 2, 2, 2};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(half(sections[8] + 2 * i), s8[i]) << i;

    // S9 keys: positions (a still track gives its second vector), lengths, rebased indexes, and
    // the angles to the next key, the last of a track to its first.
    const float r13 = std::sqrt(13.0f);
    const struct {
        float position[3], length;
        std::uint16_t fields[8];
        std::uint16_t extra;
    } keys[] = {
        {{0, 2, 0}, 2, {10, 0, 2, 2, 4, 4, 2048, 0}, 0x99},
        {{3, 0, 4}, 5, {12, 2, 3, 2, 4, 3, 2048, 0}, 0x98},
        {{3, 2, 0}, r13, {10, 0, 4, 2, 3, 4, 2048, 2048}, 0x97},
        {{3, 2, 0}, r13, {20, 1, 2, 4, 3, 4, 0, 2048}, 0x96},
    };
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t key = sections[9] + 36 * k;
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(fl(key + 4 * i), keys[k].position[i]) << k << " " << i;
        EXPECT_EQ(fl(key + 12), keys[k].length) << k;
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(half(key + 0x10 + 2 * i), keys[k].fields[i]) << k << " +" << 0x10 + 2 * i;
        EXPECT_EQ(half(key + 0x20), 0u);
        EXPECT_EQ(half(key + 0x22), keys[k].extra);
    }

    // S10 and S11.
    EXPECT_EQ(word(sections[10]), 0u);
    const std::uint16_t step[] = {0x55, 0x66, 0x77, 0};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(half(sections[10] + 4 + 2 * i), step[i]);
    EXPECT_EQ(word(sections[11]), 0x01020304u);
    EXPECT_EQ(word(sections[11] + 4), 0x05060708u);
}

TEST_F(Unpack, EmptySectionsStillGetTheirPointers) {
    const std::uint32_t firsts[12] = {};
    for (std::uint32_t k = 0; k < 12; ++k) quarn::store_u32(rdram, 0x800C6FD0u + 16 * k + 12, firsts[k]);
    Packed p;
    p.h(0).h(1).h(0).h(0).h(1).h(0).h(0).h(0).h(0).h(0).h(0).h(5).h(5).h(0).h(0).h(0).h(0).h(1);
    p.vec(1, 2, 3).h(0).h(0).align().w(7).w(8);
    unpack(p.bytes);
    const std::uint32_t s4_end = dest + 52 + 12 + 4; // one vector and one S4 word
    EXPECT_EQ(word(0x800E3E48u), s4_end);            // S5 (no frames)
    EXPECT_EQ(word(0x800EF6A8u), s4_end);            // S6
    EXPECT_EQ(word(0x800F4B98u), s4_end);            // S9
    EXPECT_EQ(word(0x800E73C0u), s4_end);            // S11
    EXPECT_EQ(word(s4_end), 7u);
}

TEST_F(Unpack, AResidentFormLargerThanItsSlotStops) {
    const std::vector<std::uint8_t> packed = worked_resource();
    quarn::fill_rdram(rdram, dest, 0x5A, 0x800);
    EXPECT_EQ(harness::expect_stop([&] { unpack(packed, 439); }).code, 21u);
    EXPECT_EQ(word(dest), 0x5A5A5A5Au); // nothing written
    unpack(packed, 440);
    EXPECT_EQ(half(dest), 0xAAAAu);

    std::vector<std::uint8_t> lying = packed;
    lying[0x11] = 3; // fewer keys in the header than the tracks hold
    EXPECT_EQ(harness::expect_stop([&] { unpack(lying); }).code, 24u);
    std::vector<std::uint8_t> backwards = packed;
    backwards[0x19] = 9; // an end frame before the first
    EXPECT_EQ(harness::expect_stop([&] { unpack(backwards); }).code, 24u);
}

TEST_F(Unpack, ArenasHandOutConsecutiveIndexes) {
    const std::uint32_t arena = 0x800C6FD0u + 16 * 7;
    quarn::store_u32(rdram, arena + 4, 10);
    EXPECT_EQ(call(func_8003DC10, {.a0 = 0x10007, .a1 = 0x10003}).v0, 10u);
    EXPECT_EQ(word(arena + 4), 13u);
    EXPECT_EQ(word(arena), 10u);
    EXPECT_EQ(call(func_8003DC10, {.a0 = 7, .a1 = 2}).v0, 13u);
    EXPECT_EQ(word(arena + 4), 15u);
}

} // namespace
