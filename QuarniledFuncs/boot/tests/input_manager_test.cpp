// The input manager through its register contract; the engine heap, the error reporter, the
// accessory probe and the demo-aware sampler are fakes.

#include "boot_fixture.h"
#include "game_functions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Answers of the query functions: T for yes, F for no, and E for a call that failed and left its
// code in error_word.
constexpr std::uint32_t T = 0x7FFE, F = 0x7FFD, E = 0x7FFF;
constexpr std::uint32_t error_word = 0x800CF620u;
constexpr std::uint32_t raw = 0x80400000u; // the sampler's 6 bytes
constexpr std::uint32_t A = 0x8000, B = 0x4000;

class InputManager : public boot_test::BootTest {
protected:
    // The length is the number of samples each controller's ring keeps; two are enough to compare
    // a frame with the one before.
    std::uint32_t start(std::uint32_t length = 2) { return call(func_800A23F0, {.a0 = length}).v0_u32(); }
    std::uint32_t at(GameFunction f, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
        return call(f, {.a0 = a0, .a1 = a1, .a2 = a2}).v0_u32();
    }
    // A controller has to be opened before it can be enabled, and the manager started before both.
    // A failed ASSERT here leaves only this helper, so the calling test would still go on.
    void ready(std::uint32_t n = 0) {
        start();
        ASSERT_EQ(at(func_800A2AD0, n), 0u);
        ASSERT_EQ(at(func_800A3148, n), 0u);
    }
    // One frame with this sample.
    void frame(std::uint16_t buttons, std::int8_t x = 0, std::int8_t y = 0) {
        // The sample is laid out as a halfword of buttons, then signed x and y bytes. It must be
        // in place before the mode 1 pass, which fetches its address through the sampler fake.
        quarn::store_u16(rdram, raw, buttons);
        quarn::store_u8(rdram, raw + 2, static_cast<std::uint8_t>(x));
        quarn::store_u8(rdram, raw + 3, static_cast<std::uint8_t>(y));
        at(func_800A24B0, 1);
    }
    // One pointer per controller, four bytes apart: controller 3 has its state pointer at
    // 0x800CF670. Callers that go on to read through it need the controller to be open.
    std::uint32_t state(std::uint32_t n = 0) const { return quarn::load_u32(rdram, 0x800CF664u + 4 * n); }
    std::uint32_t device(std::uint32_t n = 0) const { return quarn::load_u32(rdram, 0x800CF624u + 4 * n); }
    std::uint32_t error() const { return quarn::load_u32(rdram, error_word); }

    std::uint32_t next_block = 0x80500000u;
    bool has_sample = true;
    harness::FakeFunction select{0x800A5304u};
    // A bump allocator that never reuses a block. Sizes round up to 16 bytes, so a request for 20
    // moves next_block by 32 and records cannot overlap.
    harness::FakeFunction allocate{0x800A4174u, [this](std::uint8_t*, CpuContext* ctx) {
                                       quarn::set_gpr_u32(ctx, reg::v0, next_block);
                                       next_block += (quarn::gpr_u32(ctx, reg::a0) + 15) & ~15u;
                                   }};
    harness::FakeFunction release{0x800A451Cu};
    harness::FakeFunction memory_errors{0x800829BCu};
    harness::FakeFunction probe{0x8009F898u};
    // The flag is read at call time, so a test can take the sample away between two frames; a zero
    // address means no sample.
    harness::FakeFunction sampler{0x8009FF70u, [this](std::uint8_t*, CpuContext* ctx) {
                                      quarn::set_gpr_u32(ctx, reg::v0, has_sample ? raw : 0);
                                  }};
    InputManager() {
        memory_errors.returns(0);
        probe.returns(T);
    }
};

TEST_F(InputManager, QueryEdges) {
    EXPECT_EQ(at(func_800A37C4, 0, A), E);
    EXPECT_EQ(error(), 4097u) << "not running";
    ready();
    // One stored sample is enough for the held query, but an edge needs a second one to compare
    // with, hence the F answers in the first rows.
    frame(A);
    struct Case {
        const char* what;
        GameFunction f;
        std::uint32_t a0, a1, result, code;
    };
    // The rows share one manager, with controller 0 open, enabled and holding A. Rows answering F
    // or E may still set different codes: 4108 for a controller never opened, 4098 for one not
    // enabled, 4101 for a number out of range and 4100 for a bad mask.
    const std::vector<Case> cases = {
        {"one sample: no edge yet", func_800A3878, 0, A, F, 0},
        {"one sample: no release", func_800A3978, 0, A, F, 0},
        {"one sample: no newly set flag", func_800A3454, 0, 0, F, 0},
        {"held", func_800A37C4, 0, A, T, 0},
        {"held, a mask past the 16 buttons", func_800A37C4, 0, 0x10000, E, 4100},
        {"pressed, a mask past the 16 buttons", func_800A3878, 0, 0x10000, E, 4100},
        {"a controller above 15", func_800A37C4, 16, A, E, 4101},
        {"bits 4-15 of the controller", func_800A37C4, 0x10, A, E, 4101},
        {"a controller not enabled", func_800A37C4, 1, A, E, 4098},
        {"enabling a controller never opened", func_800A3148, 5, 0, E, 4108},
        {"in use of a controller never opened", func_800A30CC, 5, 0, F, 4108},
        {"opening an open controller", func_800A2AD0, 0, 0, E, 4111},
        {"in use", func_800A30CC, 0, 0, T, 0},
        {"slots", func_800A309C, 0, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, since a code left by the row before could otherwise be taken for
        // this one's.
        quarn::store_u32(rdram, error_word, 0);
        EXPECT_EQ(at(c.f, c.a0, c.a1), c.result);
        EXPECT_EQ(error(), c.code);
    }
    EXPECT_EQ(at(func_800A31C8, 0), 0u);
    EXPECT_EQ(at(func_800A31C8, 0), E) << "disabling twice";
    EXPECT_EQ(error(), 4098u);
}

TEST_F(InputManager, PressAndReleaseAreSeenOnceWithTwoEntries) {
    ready();
    std::vector<std::uint32_t> pressed, released, held;
    // A goes down in the second frame and up in the fifth, so each edge is reported in that frame
    // alone. The held query asks for A and B together and answers T only in frames three and four,
    // where both bits are set.
    for (std::uint32_t buttons : {0u, A, A | B, A | B, B, 0u}) {
        frame(static_cast<std::uint16_t>(buttons));
        pressed.push_back(at(func_800A3878, 0, A));
        released.push_back(at(func_800A3978, 0, A));
        held.push_back(at(func_800A37C4, 0, A | B));
    }
    EXPECT_EQ(pressed, (std::vector<std::uint32_t>{F, T, F, F, F, F}));
    EXPECT_EQ(released, (std::vector<std::uint32_t>{F, F, F, F, T, F}));
    EXPECT_EQ(held, (std::vector<std::uint32_t>{F, F, T, T, F, F}));
    EXPECT_EQ(quarn::load_u16(rdram, state() + 0x0E), 2u) << "the ring holds its length at most";
}

TEST_F(InputManager, SticksAreClampedWithADeadZoneAndGiveFlags) {
    ready();
    struct Case {
        std::int8_t x, y;
        std::int32_t stored_x, stored_inverted_y;
        std::uint32_t flags;
    };
    // Values up to 4 in size become 0, larger ones are kept, and the limit is 100 either way. A
    // stored value need not raise a flag: 5 is kept without one, while -6 sets flag 1. The bits
    // are 1 and 2 for negative and positive x, 4 and 8 for positive and negative y, so (-120,
    // -120) gives 1 + 8 = 9.
    for (const Case& c : {Case{3, 0, 0, 0, 0}, Case{120, 0, 100, 0, 2}, Case{0, 120, 0, -100, 4},
                          Case{-120, -120, -100, 100, 9}, Case{5, -5, 5, 5, 0}, Case{-6, 4, -6, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << int{c.x} << "," << int{c.y});
        frame(0, c.x, c.y);
        EXPECT_EQ(static_cast<std::int32_t>(quarn::load_u32(rdram, state() + 0x18)), c.stored_x);
        // The vertical value is stored with its sign turned: 120 is limited to 100 and kept as
        // -100.
        EXPECT_EQ(static_cast<std::int32_t>(quarn::load_u32(rdram, state() + 0x14)), c.stored_inverted_y);
        EXPECT_EQ(quarn::load_u32(rdram, state()), c.flags);
        EXPECT_EQ(static_cast<std::int8_t>(quarn::load_u8(rdram, raw + 2)), c.stored_x) << "written back";
        EXPECT_EQ(at(func_800A32C8, 0), c.flags & 2 ? T : F);
        EXPECT_EQ(at(func_800A334C, 0), c.flags & 4 ? T : F);
    }
}

TEST_F(InputManager, FlagEdges) {
    ready();
    frame(0, 0, 0);
    // An x of 100 sets flag 2. The newly-set query sees it in this frame only, and the cleared
    // query answers T once the stick is back at the centre.
    frame(0, 100, 0);
    EXPECT_EQ(at(func_800A3530, 0), T);
    frame(0, 100, 0);
    EXPECT_EQ(at(func_800A3530, 0), F);
    EXPECT_EQ(at(func_800A3A78, 0, 2), F);
    frame(0, 0, 0);
    EXPECT_EQ(at(func_800A3A78, 0, 2), T);
}

TEST_F(InputManager, SecondStartIsIgnored) {
    start(2);
    ASSERT_EQ(at(func_800A2AD0, 0), 0u);
    // The second call reports success but changes nothing: the ring length stays 2 instead of 7,
    // and the open controller keeps its device record.
    EXPECT_EQ(start(7), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800C9534u), 2u);
    EXPECT_NE(device(), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800C9524u), 1u);
}

TEST_F(InputManager, AxisValues) {
    ready();
    // With both doubles at 2.0, an x of 100 reads as 1.0 and a y of 50 as -0.5, the sign following
    // the inverted stored value.
    quarn::store_f64(rdram, 0x800CD250u, 2.0);
    quarn::store_f64(rdram, 0x800CD258u, 2.0);
    const std::uint32_t out = 0x80410000u;
    frame(0, 100, 50);
    EXPECT_EQ(at(func_800A2754, 0, 1, out), 0u);
    EXPECT_EQ(quarn::load_f64(rdram, out), 1.0);
    EXPECT_EQ(at(func_800A2754, 0, 2, out), 0u);
    EXPECT_EQ(quarn::load_f64(rdram, out), -0.5);
    EXPECT_EQ(quarn::load_u32(rdram, out), 0xBFE00000u) << "high word first";
    EXPECT_EQ(at(func_800A2754, 0, 16, out), 0u);
    EXPECT_EQ(quarn::load_f64(rdram, out), 0.0);
    // A marker value: selector 3 must fail without touching the output, whereas selector 16
    // succeeds and writes 0.0.
    quarn::store_f64(rdram, out, 3.0);
    EXPECT_EQ(at(func_800A2754, 0, 3, out), E);
    EXPECT_EQ(quarn::load_f64(rdram, out), 3.0);
}

// No sample from the sampler: the port counts as not in use, nothing is stored, and later
// passes of mode 1 end there.
TEST_F(InputManager, MissingSampleMarksThePortNotInUse) {
    start();
    for (std::uint32_t n : {0u, 1u}) {
        ASSERT_EQ(at(func_800A2AD0, n), 0u);
        ASSERT_EQ(at(func_800A3148, n), 0u);
    }
    frame(A);
    has_sample = false;
    frame(B);
    EXPECT_EQ(quarn::load_u16(rdram, device(0) + 0x0C), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, state(0) + 4), A);
    EXPECT_EQ(at(func_800A30CC, 0), F);
    // Samples are available again, so the next mode 1 pass making no sampler call must come from
    // the mark on controller 0, not from the sampler.
    has_sample = true;
    const std::size_t before = sampler.call_count();
    frame(B);
    EXPECT_EQ(sampler.call_count(), before) << "mode 1 ends at controller 0";
    // Mode 0 passes over the mark and asks for both controllers, hence two more calls.
    at(func_800A24B0, 0);
    EXPECT_EQ(sampler.call_count(), before + 2);
}

TEST_F(InputManager, StopFreesEveryRecordAndKeepsRunning) {
    ready(0);
    ASSERT_EQ(at(func_800A2AD0, 3), 0u);
    EXPECT_EQ(at(func_800A28C4), 0u);
    EXPECT_EQ(release.call_count(), 6u);
    EXPECT_EQ(device(0), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800C952Cu), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800C9520u), 1u);
    // Opening an open controller fails with E, so a zero here shows that the stop really closed
    // it, and no new start was needed.
    EXPECT_EQ(at(func_800A2AD0, 0), 0u) << "open again after the stop";
}

} // namespace
