/*
 * Builds scene nodes, collision bindings, shapes and sectors from resources made up in memory and
 * compares the resulting records word by word. A test first registers its transforms and
 * resources, calls start(), and then runs a builder by resource id; the finished records are
 * reached through the returned address or through resident(). Functions the builders call are
 * replaced by fakes that return addresses derived from their arguments, so an expected pointer
 * also shows which id was requested. The sector tests reuse the node fakes, because sector lists
 * refer to nodes.
 */
#include "builder_fixture.h"

#include <cmath>

namespace {

using boot_test::BuilderTest;
using boot_test::Bytes;

// Id of an absent reference. A child list skips it, a node's transform, content or box field
// leaves its pointer null, and a sector's box field selects the default box. A counted slot of
// sector list 54 is the exception: there it stops the builder.
constexpr std::uint32_t none = 0xFFFF;

// Node, transform and record makers of the scene tree, reduced to what the builder relies on.
class SceneTree : public BuilderTest {
protected:
    SceneTree() {
        // Box coordinates are expected as the resource halfwords divided by this 4.0, so 8 becomes
        // 2.0 and -8 becomes -2.0.
        quarn::store_f32(rdram, 0x800C8D90u, 4.0f);
        identity(identity_template);
        // The node starts with 1 in its first word and owns a fresh 88-byte world transform at
        // +0x24. Its address is also recorded, so that a test can tell whether the builder kept
        // that transform or put another in its place.
        fake(0x800AA36Cu, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t n = take(60);
            quarn::store_u32(rdram, n, 1);
            quarn::store_u32(rdram, n + 0x24, take(88));
            created_worlds.push_back(word(n + 0x24));
            quarniled::set_result(c, n);
        });
        fake(0x8008558Cu).returns(identity_template);
        // at() throws for an id that was never registered, so nodes with transform id 0 also prove
        // that the builder does not look that id up.
        fake(0x800FD558u,
             [this](std::uint8_t*, CpuContext* c) { quarniled::set_result(c, transforms.at(arg0(c) & 0xFFFF)); });
        allocator(0x800A8EE0u, 88);
        // Copies all 22 words of the local transform into the world transform the node already
        // points to. The pointer at +0x24 stays the same; only its contents change.
        fake(0x800AA5E4u, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t n = arg0(c), t = quarniled::arg(c, 1);
            for (std::uint32_t i = 0; i < 88; i += 4) quarn::store_u32(rdram, word(n + 0x24) + i, word(t + i));
            quarn::store_u32(rdram, n + 0x28, 0xFFFFFFFFu);
        });
        // Copies the translation, three words from +4 of the transform in the first argument, to
        // the address in the second.
        fake(0x80087D4Cu, [this](std::uint8_t*, CpuContext* c) {
            for (std::uint32_t i = 0; i < 12; i += 4)
                quarn::store_u32(rdram, quarniled::arg(c, 1) + i, word(arg0(c) + 4 + i));
        });
        // The shape id is carried in the address: id 3 gives 0x80610003, which lets a test see
        // which shape landed in which word.
        fake(0x800FE688u, [this](std::uint8_t*, CpuContext* c) { quarniled::set_result(c, 0x80610000u + arg0(c)); });
        fake(0x8006E1C4u);
        fake(0x80004700u);
        maker(0x800FD0A0u, 24);
    }

    // Writes the nine floats of a 3 by 3 matrix at +0x34. Indices 0, 4 and 8 are the diagonal,
    // hence the test i % 4 == 0.
    void identity(std::uint32_t t) {
        for (std::uint32_t i = 0; i < 9; ++i) quarn::store_f32(rdram, t + 0x34 + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    // A transform the level tables would give for `id`.
    std::uint32_t transform(std::uint16_t id, bool identity_matrix, float tx, float ty, float tz) {
        // The address goes into the map that the lookup fake reads, so this must run before a node
        // using the id is built. For the non-identity case a single 2.0 in the first matrix
        // element is enough to differ from the identity.
        const std::uint32_t t = take(88);
        if (identity_matrix)
            identity(t);
        else
            quarn::store_f32(rdram, t + 0x34, 2.0f);
        quarn::store_f32(rdram, t + 4, tx);
        quarn::store_f32(rdram, t + 8, ty);
        quarn::store_f32(rdram, t + 12, tz);
        transforms[id] = t;
        return t;
    }
    // A node resource: transform id, content id, child list, box, content group, child count,
    // value, flags.
    void node(std::uint16_t id, std::uint16_t transform_id, std::uint16_t content, std::uint16_t children,
              std::uint16_t box, std::uint16_t group, std::uint16_t count, std::int32_t value = 0,
              std::uint32_t flags = 0) {
        // Six halfwords fill +0 to +11, so the value word is at +12 and the flag word at +16.
        put(41, id, Bytes().halves({transform_id, content, children, box, group, count}).u32(value).u32(flags));
    }
    std::uint32_t build(std::uint32_t id) { return call(func_80100438, {.a0 = id}).v0_u32(); }

    std::map<std::uint16_t, std::uint32_t> transforms;
    // In order of creation, so back() belongs to the node made last.
    std::vector<std::uint32_t> created_worlds;
};

// Node 3 is listed under both node 1 and node 2. Building node 1 builds node 2 first, which takes
// node 3 as its child; node 1 then reaches 3 in its own list and takes it over. Node 1 ends with
// two children although its list has three slots, as the last slot is empty.
TEST_F(SceneTree, AChildWithAParentIsMovedNotDuplicated) {
    node(1, 0, none, 1, none, 0, 3);
    put(49, 1, Bytes().halves({2, 3, none}));
    node(2, 0, none, 2, none, 0, 1);
    put(49, 2, Bytes().halves({3}));
    node(3, 0, none, none, none, 0, 0);
    start();
    const std::uint32_t before = top();
    const std::uint32_t one = build(1);
    EXPECT_EQ(top(), before);
    const std::uint32_t two = resident(41, 2), three = resident(41, 3);
    EXPECT_EQ(word(one + 0x10), 2u);
    EXPECT_EQ(word(one + 0x08), two);
    EXPECT_EQ(word(one + 0x0C), three);
    EXPECT_EQ(word(two + 0x14), three);
    EXPECT_EQ(word(three + 0x18), two);
    EXPECT_EQ(word(three + 0x1C), one);
    EXPECT_EQ(word(three + 0x14), 0u);
    EXPECT_EQ(word(two + 0x10), 0u); // its old parent lost it
    EXPECT_EQ(word(two + 0x08), 0u);
    EXPECT_EQ(word(two + 0x0C), 0u);
    // A second build of the same id must return the resident node without another call of the node
    // maker.
    const std::size_t made = calls(0x800AA36Cu);
    EXPECT_EQ(build(1), one);
    EXPECT_EQ(calls(0x800AA36Cu), made);
    EXPECT_EQ(word(0x80100A40u), 1u);
}

TEST_F(SceneTree, TransformsAndFlags) {
    transform(5, true, 1, 2, 3);
    transform(6, false, 0, 0, 0);
    node(1, 0, none, none, none, 0, 0, 7, 0x100);
    node(2, 5, none, none, none, 0, 0);
    node(3, 6, none, none, none, 0, 0);
    node(4, none, none, none, none, 0, 0); // no local transform
    start();
    // Bit 0x10 is expected on every case, bit 0x04 only where the transform is known to be the
    // identity, and the resource's own flags are merged in: 0x100 becomes 0x114. Id 0 shares the
    // identity template as world transform, while node 2 keeps its own copy because it has a
    // translation.
    struct Case {
        std::uint32_t id, flags;
        bool fixed_identity;
    } cases[] = {{1, 0x114, true}, {2, 0x14, false}, {3, 0x10, false}, {4, 0x10, false}};
    for (const Case& c : cases) {
        const std::uint32_t n = build(c.id);
        EXPECT_EQ(word(n + 0x30), c.flags) << c.id;
        if (c.fixed_identity) {
            EXPECT_EQ(word(n + 0x24), identity_template);
            EXPECT_EQ(word(n + 0x28), 0xFFFFFFFFu);
        }
    }
    // The resource holds the integer 7; the node stores it as a float.
    EXPECT_EQ(f32(resident(41, 1) + 0x38), 7.0f);
    EXPECT_EQ(word(resident(41, 2) + 0x20), transforms[5]);
    EXPECT_EQ(f32(word(resident(41, 2) + 0x24) + 4), 1.0f); // the world copy of the local transform
    // Without a local transform the node keeps the world transform it was created with.
    EXPECT_EQ(word(resident(41, 4) + 0x20), 0u);
    // This holds because node 4 is the last case built.
    EXPECT_EQ(word(resident(41, 4) + 0x24), created_worlds.back());
}

TEST_F(SceneTree, BoundingBoxesAreRelativeToTheTranslation) {
    transform(5, true, 1, 2, 3);
    node(1, 5, none, none, 1, 0, 0);
    node(2, none, none, none, 1, 0, 0); // no local transform: about the origin
    node(3, 5, none, none, 1, 0, 0);
    // Scaled by 4 the corners are (2, 2, 2) and (4, 4, 4). Less the translation (1, 2, 3) they
    // become (1, 0, -1) and (3, 2, 1).
    put(50, 1, Bytes().halves({8, 8, 8, 16, 16, 16}));
    start();
    const std::uint32_t with = word(build(1) + 0x34);
    EXPECT_EQ(f32(with), 1.0f);
    EXPECT_EQ(f32(with + 4), 0.0f);
    EXPECT_EQ(f32(with + 8), -1.0f);
    EXPECT_EQ(f32(with + 12), 3.0f);
    EXPECT_EQ(f32(with + 20), 1.0f);
    const std::uint32_t without = word(build(2) + 0x34);
    EXPECT_EQ(f32(without), 2.0f);
    EXPECT_EQ(f32(without + 20), 4.0f);
    // A box that could not be allocated is reported and left out, not written through.
    fake(0x800FD0A0u);
    // Node 3 has the same transform and box as node 1, so the failed allocation is the only
    // difference between them.
    const std::uint32_t before = top();
    EXPECT_EQ(word(build(3) + 0x34), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x80004700u).a2), 221u);
    EXPECT_EQ(top(), before);
}

// Content group 39 turns the node's first word into 8 and hangs a pair of shape pointers at +4;
// the empty second id leaves a null there. The pair is registered as resource (39, 7).
TEST_F(SceneTree, ContentOfANode) {
    node(1, 0, 7, none, none, 39, 0);
    put(39, 7, Bytes().halves({3, none}));
    node(2, 0, 8, none, none, 41, 0);
    start();
    const std::uint32_t n = build(1);
    EXPECT_EQ(word(n), 8u);
    const std::uint32_t pair = word(n + 4);
    EXPECT_EQ(word(pair), 0x80610003u);
    EXPECT_EQ(word(pair + 4), 0u);
    EXPECT_EQ(resident(39, 7), pair);
    // The two 41s in the message differ in meaning: the first is the content group node 2 asks
    // for, the second the group of the node resource itself.
    const auto error = harness::expect_fatal([&] { build(2); });
    EXPECT_NE(error.message.find("scene node content group 41 in resource (41, 2)"), std::string::npos)
        << error.message;
}

TEST_F(SceneTree, CollisionBindingKinds) {
    // Each binding names shape 20 + kind, so kind 2 asks for shape 22 and gets 0x80610016.
    for (std::uint16_t kind = 1; kind <= 5; ++kind) put(38, kind, Bytes().halves({20u + kind, kind}));
    start();
    for (std::uint32_t kind = 1; kind <= 4; ++kind) {
        const std::uint32_t b = call(func_800FF9B0, {.a0 = kind}).v0_u32();
        // The shape goes into word 4 - kind and the other three words stay zero: kind 1 fills word
        // 3, kind 4 fills word 0.
        for (std::uint32_t w = 0; w < 4; ++w)
            EXPECT_EQ(word(b + 4 * w), w == 4 - kind ? 0x80610014u + kind : 0u) << "kind " << kind;
        EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x800FE688u).a1), 1u);
    }
    EXPECT_EQ(calls(0x8006E1C4u), 1u); // only kind 1 builds the level's collision data
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x8006E1C4u).a1), 10u);
    const auto error = harness::expect_fatal([&] { call(func_800FF9B0, {.a0 = 5}); });
    EXPECT_NE(error.message.find("collision binding kind 5 in resource (38, 5)"), std::string::npos) << error.message;
}

TEST_F(SceneTree, KindOneShapeFlagBits) {
    // One bit per row, apart from the first, whose bits keep their places. Bits 0x20 and 0x40
    // change places, the others move to new positions, and the separate extra halfword yields
    // 0x20000.
    struct Case {
        std::uint16_t in, extra;
        std::uint32_t out;
    } cases[] = {
        {0x801F, 0, 0x801F}, {0x0020, 0, 0x0040}, {0x0040, 0, 0x0020}, {0x0080, 0, 0x0200}, {0x0100, 0, 0x0400},
        {0x0200, 0, 0x0800}, {0x1000, 0, 0x4000}, {0x2000, 0, 0x0080}, {0x4000, 0, 0x0100}, {0x0000, 1, 0x20000},
    };
    std::uint16_t id = 0;
    for (const Case& c : cases) {
        Bytes b;
        // Ascending words make each field recognisable after the copy: 1 and 4 turn up at +0x08
        // and +0x14, and 5 at +0x24, past the three words of the first vector.
        for (std::uint32_t i = 0; i < 7; ++i) b.u32(i + 1);
        put(35, id++, b.halves({none, 1, c.in, c.extra}));
    }
    // The builder finds the table through the pointer at 0x80024ED8. An entry is three words, so
    // entry 1 starts at word 3, which holds 0x103.
    const std::uint32_t vectors = 0x80620000u;
    for (std::uint32_t i = 0; i < 6; ++i) quarn::store_u32(rdram, vectors + 4 * i, 0x100 + i);
    quarn::store_u32(rdram, 0x80024ED8u, vectors);
    start();
    id = 0;
    for (const Case& c : cases) {
        const std::uint32_t s = call(func_800FF534, {.a0 = id}).v0_u32();
        EXPECT_EQ(word(s + 4), c.out) << std::hex << c.in;
        EXPECT_EQ(word(s), 1u);
        EXPECT_EQ(word(s + 0x08), 1u);
        EXPECT_EQ(word(s + 0x14), 4u);
        EXPECT_EQ(word(s + 0x24), 5u);
        EXPECT_EQ(word(s + 0x18), 0u);     // no vector
        EXPECT_EQ(word(s + 0x30), 0x103u); // entry 1 of the vector table
        EXPECT_EQ(resident(35, id++), s);
    }
}

TEST_F(SceneTree, ShapesByGroup) {
    // The angle is given in degrees and stored in radians: 180 becomes pi at +8.
    put(36, 1, Bytes().f32(180.0f).u32(7).u32(9));
    start();
    const std::uint32_t s = call(func_800FF4E8, {.a0 = 1, .a1 = 36}).v0_u32();
    EXPECT_EQ(word(s), 0u);
    EXPECT_NEAR(f32(s + 8), 3.14159265f, 1e-5f);
    EXPECT_EQ(word(s + 4), 7u);
    EXPECT_EQ(word(s + 0x0C), 9u);
    const auto error = harness::expect_fatal([&] { call(func_800FF4E8, {.a0 = 1, .a1 = 37}); });
    EXPECT_NE(error.message.find("collision shape group 37"), std::string::npos) << error.message;
}

// Adds what sector lists need: the default box bounds, a light maker, and nodes 1 and 2 as
// targets.
class Sectors : public SceneTree {
protected:
    Sectors() {
        quarn::store_f32(rdram, 0x801012A0u, -50.0f);
        quarn::store_f32(rdram, 0x801012A4u, 50.0f);
        // Odd ids give a light and even ids give null, so one list can exercise both outcomes.
        fake(0x800FD168u, [this](std::uint8_t*, CpuContext* c) {
            quarniled::set_result(c, arg0(c) % 2 == 0 ? 0 : 0x80630000u + arg0(c));
        });
        fake(0x800AFD84u, [this](std::uint8_t*, CpuContext* c) { quarniled::set_result(c, arg0(c) + 1); });
        node(1, 0, none, none, none, 0, 0);
        node(2, 0, none, none, none, 0, 0);
    }
    // A sector resource; `fields` are its halfwords from +0 to +42.
    void sector(std::uint16_t id, std::vector<std::uint32_t> fields) {
        // Index i stands for byte offset 2 * i, and fields not given are zero.
        fields.resize(22, 0);
        Bytes b;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i == 10 || i == 12) {
                b.u32(fields[i]); // +20 and +24 are words
                continue;
            }
            // These indices are the second halves of the words at +20 and +24, already written by
            // the step before.
            if (i == 11 || i == 13) continue;
            b.u16(fields[i]);
        }
        // These tail values come back in the sector at +0x6C, +0x6D, +0x60 (-8 scaled to -2.0) and
        // +0x6F.
        b.pad(44).u8(1).u8(0x45).s16(-8).u8(0x48).pad(52);
        put(40, id, b);
    }
};

TEST_F(Sectors, ListsOfASector) {
    // lists: 53 +0, 97 +2, 54 +4, 55 +6, 56 +8, 57 +10, 58 +12, 59 +14, 60 +16; box +18;
    // counts from +32.
    std::vector<std::uint32_t> f(22, none);
    f[10] = 0x11111111u;
    f[12] = 0x22222222u;
    f[14] = none; // model
    f[15] = 0x3031;
    // Counts in order: list 53 (with 97), 54, 55, 56, 57 (with 58) and 59 (with 60).
    f[16] = 2, f[17] = 1, f[18] = 1, f[19] = 4, f[20] = 1, f[21] = 1;
    f[0] = 1, f[1] = 1, f[2] = 2, f[3] = 3, f[4] = 4, f[5] = 5, f[6] = 5, f[7] = 6, f[8] = 6, f[9] = 1;
    sector(1, f);
    put(53, 1, Bytes().halves({2, none}));
    put(97, 1, Bytes().u16(0x77).u8(0).u8(0x99).u32(0));
    put(54, 2, Bytes().halves({1}));
    put(55, 3, Bytes().halves({2}));
    put(56, 4, Bytes().halves({1, 2, 3, 4})); // even ids give no light
    put(57, 5, Bytes().halves({1}));
    put(58, 5, Bytes().u32(0xABCD));
    put(59, 6, Bytes().halves({2}));
    put(60, 6, Bytes().u32(0x500));
    put(50, 1, Bytes().halves({4, 8, 12, 16, 20, 24}));
    start();
    const std::uint32_t s = call(func_800FFD98, {.a0 = 1}).v0_u32();
    const std::uint32_t one = resident(41, 1), two = resident(41, 2);
    // Ids 1, 2, 3, 4 give light, null, light, null, so the array closes up to the lights of 1 and
    // 3.
    EXPECT_EQ(word(s + 0x10), 2u); // only the non-zero lights are kept
    EXPECT_EQ(word(word(s + 0x0C)), 0x80630001u);
    EXPECT_EQ(word(word(s + 0x0C) + 4), 0x80630003u);
    EXPECT_EQ(word(s + 0x24), 2u);
    const std::uint32_t entries = word(s + 0x20);
    EXPECT_EQ(half(entries), 0x77u);
    EXPECT_EQ(byte(entries + 2), 0x99u);
    EXPECT_EQ(word(entries + 4), two);
    EXPECT_EQ(word(entries + 12), 0u); // an empty id leaves its entry empty
    EXPECT_EQ(word(word(s + 0x30)), one);
    EXPECT_EQ(word(word(s + 0x28)), two);
    EXPECT_EQ(word(word(s + 0x38)), one);
    EXPECT_EQ(word(word(s + 0x38) + 4), 0xABCDu);
    EXPECT_EQ(word(word(s + 0x40)), two);
    // Word 0x500 passes through the fake that adds one, which shows that the call's result is
    // stored and not the raw word.
    EXPECT_EQ(word(word(s + 0x40) + 4), 0x501u);
    EXPECT_EQ(f32(s + 0x48), 1.0f);
    EXPECT_EQ(f32(s + 0x5C), 6.0f);
    EXPECT_EQ(f32(s + 0x60), -2.0f);
    EXPECT_EQ(word(s + 0x64), 0x11111111u);
    EXPECT_EQ(word(s + 0x68), 0x22222222u);
    EXPECT_EQ(byte(s + 0x6C), 1);
    EXPECT_EQ(byte(s + 0x6D), 0x45);
    EXPECT_EQ(byte(s + 0x6F), 0x48);
    EXPECT_EQ(word(s + 0x70), 0u);
    // The halfword 0x3031 is split into its high and low byte.
    EXPECT_EQ(byte(s + 0x74), 0x30);
    EXPECT_EQ(byte(s + 0x75), 0x31);
    EXPECT_EQ(call(func_800FFD98, {.a0 = 1}).v0_u32(), s);
}

TEST_F(Sectors, DefaultBoxAndARequiredNodeThatIsMissing) {
    // Both sectors have no box and differ only in the count of list 54, whose single slot is
    // empty. With count 0 the list pointer stays null and the build succeeds; with count 1 the
    // missing node stops it, unlike list 53, where an empty id is accepted.
    std::vector<std::uint32_t> f(22, none);
    f[16] = 0, f[17] = 1, f[18] = 0, f[19] = 0, f[20] = 0, f[21] = 0;
    f[2] = 2;
    std::vector<std::uint32_t> g = f;
    g[17] = 0;
    sector(1, f);
    sector(2, g);
    put(54, 2, Bytes().halves({none}));
    start();
    const std::uint32_t s = call(func_800FFD98, {.a0 = 2}).v0_u32();
    EXPECT_EQ(f32(s + 0x48), -50.0f);
    EXPECT_EQ(f32(s + 0x5C), 50.0f);
    EXPECT_EQ(word(s + 0x30), 0u);
    EXPECT_TRUE(stops([&] { call(func_800FFD98, {.a0 = 1}); }));
}

} // namespace
