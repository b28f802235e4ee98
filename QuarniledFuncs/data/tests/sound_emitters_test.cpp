// The emitter list and the audio callbacks, with the audio manager's calls faked.

#include "records_test.h"

#include "harness/fakes.h"

#include <cmath>
#include <vector>

namespace {

using namespace records_test;
using harness::FakeFunction;

// The list header: first entry, last entry and number of entries.
constexpr std::uint32_t first = 0x800EA324u, last = 0x800EA328u, count = 0x800EA32Cu;
// Records reached from the first actor: its base and sound records, the sound record's transform,
// and the chain from holder to dynamics to extension that the speed test links up itself.
constexpr std::uint32_t base = 0x80200500u, sound = 0x80200600u, sound_transform = 0x80200700u, holder = 0x80200800u,
                        dynamics = 0x80200900u, extension = 0x80200A00u;
constexpr std::uint32_t other_base = 0x80210500u, other_sound = 0x80210600u;

// Gives two actors a base record (+0x04) that leads to their node and a sound record (+0x24), then
// starts the emitter system. Only the first actor's sound record has a transform.
class Emitters : public RecordsTest {
protected:
    Emitters() {
        quarn::store_u32(rdram, actor_data + 0x04, base);
        quarn::store_u32(rdram, base + 0x08, node);
        quarn::store_u32(rdram, actor_data + 0x24, sound);
        quarn::store_u32(rdram, sound, sound_transform);
        quarn::store_u32(rdram, other_actor_data + 0x04, other_base);
        quarn::store_u32(rdram, other_base + 0x08, other_node);
        quarn::store_u32(rdram, other_actor_data + 0x24, other_sound);
        // The fakes below are members, so they are already in place when this body runs; the
        // start-up call therefore reaches hand_over and its callback block is recorded.
        call(func_80035F4C);
    }
    // Handles count up from 100, so a test's first registration gets 100 and the second 101. A
    // test may change the value before registering to choose the next handle.
    std::uint32_t next_handle = 100;
    FakeFunction handle_source{
        0x800ADD1Cu, [this](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, next_handle++); }};
    FakeFunction release_handle{0x800ADE78u};
    std::vector<std::uint32_t> block;
    // Copies the 13 words a0 points at while the call is running, so the check does not depend on
    // what that memory holds afterwards.
    FakeFunction hand_over{0x800ADF44u, [this](std::uint8_t* r, CpuContext* ctx) {
                               for (std::uint32_t i = 0; i < 13; ++i)
                                   block.push_back(quarn::load_u32(r, quarn::gpr_u32(ctx, reg::a0) + 4 * i));
                           }};
    // The callbacks answer in signed 16.16 fixed point, so the raw register is reinterpreted as
    // signed.
    std::int32_t ask(GameFunction callback, std::uint32_t handle) {
        return static_cast<std::int32_t>(call(callback, {.a0 = handle}).v0_u32());
    }
    void set_translation(float x, float y, float z) {
        quarn::store_f32(rdram, transform + 4, x);
        quarn::store_f32(rdram, transform + 8, y);
        quarn::store_f32(rdram, transform + 12, z);
    }
    // Rotation rows of a TransformRecord (rows at +0x10, +0x1C, +0x28).
    void set_rows(std::uint32_t record, const float (&m)[9]) {
        for (std::uint32_t i = 0; i < 9; ++i) quarn::store_f32(rdram, record + 0x10 + 4 * i, m[i]);
    }
};

TEST_F(Emitters, GameStartHandsOverTheCallbacksInOrder) {
    ASSERT_EQ(hand_over.call_count(), 1u);
    const std::vector<std::uint32_t> want{0x80035578u, 0x800355C4u, 0x80035610u, 0x8003565Cu, 0x80035760u,
                                          0x80035864u, 0x80035968u, 0x80035A0Cu, 0x80035AB0u, 0x80035B54u,
                                          0x80035BF8u, 0x80035C9Cu, 0x80035D40u};
    // The position in the block is what tells the callbacks apart: words 0-2 answer position, 3-5
    // speed and 6-11 orientation, as the tests below ask them.
    EXPECT_EQ(block, want);
    EXPECT_EQ(word(first), 0u);
    EXPECT_EQ(call(func_8003602C).v0_u32(), 0u);
}

TEST_F(Emitters, RegistrationAppendsAndLookUpFindsByHandle) {
    call(func_80035D48, {.a0 = actor_data});
    call(func_80035D48, {.a0 = other_actor_data});
    EXPECT_EQ(word(count), 2u);
    EXPECT_EQ(word(word(first) + 0x10), actor_data);
    EXPECT_EQ(word(word(last) + 0x10), other_actor_data);
    // An entry holds the next entry at +0, the previous one at +4 and the actor data at +0x10, so
    // these two lines check the link in both directions.
    EXPECT_EQ(word(word(first)), word(last));
    EXPECT_EQ(word(word(last) + 4), word(first));
    EXPECT_EQ(call(func_80035540, {.a0 = 100}).v0_u32(), actor_data);
    EXPECT_EQ(call(func_80035540, {.a0 = 101}).v0_u32(), other_actor_data);
    // Handle 7 was not given out, and an unknown handle yields 0 rather than some entry.
    EXPECT_EQ(call(func_80035540, {.a0 = 7}).v0_u32(), 0u);
    EXPECT_EQ(byte(sound + 4), 1u);
    EXPECT_EQ(call(func_8003602C).v0_u32(), actor_data);
}

TEST_F(Emitters, EmptyingReleasesHandlesFirstToLast) {
    // Registering the same actor three times makes three entries with handles 100, 101 and 102;
    // duplicates are not merged.
    for (int i = 0; i < 3; ++i) call(func_80035D48, {.a0 = actor_data});
    // The entry's address is kept because emptying clears the header, and its own words are
    // checked afterwards.
    const std::uint32_t entry = word(first);
    call(func_80035E70);
    ASSERT_EQ(release_handle.call_count(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(u32(release_handle.calls()[i].a0), 100 + i);
    EXPECT_EQ(word(first), 0u);
    EXPECT_EQ(word(last), 0u);
    EXPECT_EQ(word(count), 0u);
    EXPECT_EQ(word(entry), 0u);
    EXPECT_EQ(word(entry + 8), 0u);
}

TEST_F(Emitters, RefusedHandleIsNeitherFoundNorReleased) {
    // 0xFFFFFFFF is the source's refusal. The entry is still listed and counted, but that value
    // must not match in a look-up and must not be released.
    next_handle = 0xFFFFFFFFu;
    call(func_80035D48, {.a0 = actor_data});
    EXPECT_EQ(word(count), 1u);
    EXPECT_EQ(call(func_80035540, {.a0 = 0xFFFFFFFFu}).v0_u32(), 0u);
    EXPECT_EQ(ask(func_80035578, 0xFFFFFFFFu), 0);
    call(func_80035E70);
    EXPECT_EQ(release_handle.call_count(), 0u);
}

TEST_F(Emitters, PositionIn16_16) {
    call(func_80035D48, {.a0 = actor_data});
    set_translation(-1.5f, 2.25f, 40000.0f);
    // -1.5 x 65536 = -98304 and 2.25 x 65536 = 147456. The third coordinate would be 40000 x 65536
    // = 2621440000, beyond a signed word, so it stops at the maximum.
    EXPECT_EQ(ask(func_80035578, 100), -98304);
    EXPECT_EQ(ask(func_800355C4, 100), 147456);
    EXPECT_EQ(ask(func_80035610, 100), 0x7FFFFFFF) << "saturated";
}

TEST_F(Emitters, SpeedFromTheRecordOrTheExtensionClamped) {
    call(func_80035D48, {.a0 = actor_data});
    EXPECT_EQ(ask(func_8003565C, 100), 0) << "no dynamics holder";
    quarn::store_u32(rdram, actor_data + 0x08, holder);
    EXPECT_EQ(ask(func_8003565C, 100), 0) << "no dynamics record";
    quarn::store_u32(rdram, holder, dynamics);
    // A nonzero first word makes the speed come from the record's own floats at +0x3C, +0x40 and
    // +0x44.
    quarn::store_u32(rdram, dynamics, 1);
    quarn::store_f32(rdram, dynamics + 0x3C, 0.5f);
    quarn::store_f32(rdram, dynamics + 0x40, 50000.0f);
    quarn::store_f32(rdram, dynamics + 0x44, -50000.0f);
    EXPECT_EQ(ask(func_8003565C, 100), 32768);
    // Speeds are limited to 32000 either way before scaling: 32000 x 65536 = 2097152000.
    EXPECT_EQ(ask(func_80035760, 100), 2097152000);
    EXPECT_EQ(ask(func_80035864, 100), -2097152000);
    // With the first word zero the speed comes from the extension and is scaled by 1000 over the
    // word at 0x800E5DFC: 0.1 x (1000 / 20) = 5, about 327680 in 16.16.
    quarn::store_u32(rdram, dynamics, 0);
    quarn::store_u32(rdram, dynamics + 0x150, extension);
    quarn::store_u32(rdram, 0x800E5DFCu, 20);
    quarn::store_f32(rdram, extension + 0xF8, 0.1f);
    EXPECT_EQ(ask(func_8003565C, 100), static_cast<std::int32_t>(0.1f * (1000.0f / 20.0f) * 65536.0f));
    EXPECT_EQ(ask(func_8003565C, 55), 0) << "unknown handle";
}

TEST_F(Emitters, OrientationIsTheSoundRotationTimesTheNodeRotation) {
    call(func_80035D48, {.a0 = actor_data});
    // Two quarter turns about different axes do not commute, so the order of the product shows:
    // sound times node has first row (0, 1, 0), while node times sound would have (0, 0, 1).
    const float n[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const float s[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    set_rows(transform, n);
    set_rows(sound_transform, s);
    const GameFunction entries[6] = {func_80035968, func_80035A0C, func_80035AB0,
                                     func_80035B54, func_80035BF8, func_80035C9C};
    // Six callbacks cover the first two rows of the product, one element each.
    for (std::uint32_t i = 0; i < 2; ++i)
        for (std::uint32_t j = 0; j < 3; ++j) {
            float want = 0;
            for (std::uint32_t k = 0; k < 3; ++k) want += s[3 * i + k] * n[3 * k + j];
            EXPECT_EQ(ask(entries[3 * i + j], 100), static_cast<std::int32_t>(want * 65536.0f)) << i << j;
        }
    // The last callback of the block answers 0 even for a known handle.
    EXPECT_EQ(ask(func_80035D40, 100), 0);
}

TEST_F(Emitters, UnknownHandleOrLostRecordsAnswerZero) {
    call(func_80035D48, {.a0 = actor_data});
    set_translation(1, 1, 1);
    const float n[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    set_rows(transform, n);
    set_rows(sound_transform, n);
    EXPECT_EQ(ask(func_80035578, 9), 0);
    EXPECT_EQ(ask(func_80035968, 9), 0);
    // With both rotations the identity, the first element is 1.0, which is 65536; this shows the
    // later 0 comes from the lost record.
    EXPECT_EQ(ask(func_80035968, 100), 65536);
    harness::FakeFunction trace(0x8002F570u);
    // Releasing the sound record clears the actor's pointer but does not unlist the emitter, so
    // callbacks can still arrive for it and must check each record on their way.
    call(func_800352AC, {.a0 = actor_data});
    EXPECT_EQ(word(actor_data + 0x24), 0u);
    EXPECT_EQ(word(count), 1u) << "the entry stays listed";
    EXPECT_EQ(ask(func_80035968, 100), 0) << "sound record released";
    EXPECT_EQ(ask(func_80035578, 100), 65536) << "the position needs no sound record";
    quarn::store_u32(rdram, actor_data + 0x04, 0);
    EXPECT_EQ(ask(func_80035578, 100), 0) << "base record lost";
}

TEST_F(Emitters, ResetModeOneRegistersAgain) {
    // Registration leaves this byte at 1, so it is set by hand here while the list is still empty.
    // Mode 2 adds no entry and mode 1 adds one.
    quarn::store_u8(rdram, sound + 4, 1);
    call(func_80035378, {.a0 = actor_data, .a1 = 2});
    EXPECT_EQ(word(count), 0u);
    call(func_80035378, {.a0 = actor_data, .a1 = 1});
    EXPECT_EQ(word(count), 1u);
}

} // namespace
