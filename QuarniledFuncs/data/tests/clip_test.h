#pragma once
// A test of the clip player and the clip markers: an actor with a behaviour state record, clips
// of the clip graph built in RDRAM, the game clock driven by the test, and fakes in the slots of
// the pose update, the effect stop, the random stream and the rate setter.

#include "records_test.h"
#include "quarniled/globals.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace clip_test {

using namespace records_test;
using harness::FakeFunction;

using quarniled::globals::game_clock;
using quarniled::globals::scene_stamp;
using quarniled::globals::stopped_clock;
inline constexpr std::uint32_t step_mode = 0x800C6FA0u;
inline constexpr std::uint32_t s = behaviour_state;

struct ClipSpec {
    std::uint16_t frames = 10;
    std::uint8_t rate = 20;
    std::uint32_t follow_up = 0; // the clip's own address with `loops`
    bool loops = false;
    std::uint8_t refuses = 0, repeats = 0;
    bool has_data = true;
};
struct Transition {
    std::uint32_t key, play;
    std::uint8_t keep_phase;
};

class ClipTest : public RecordsTest {
protected:
    ClipTest() {
        quarn::store_u32(rdram, s + 0xD8, 1); // stepped before
        quarn::store_u32(rdram, scene_stamp, 1);
        quarn::store_u16(rdram, s + 0xCC, 0xFFFF);
        quarn::store_u16(rdram, s + 0xC0, 0xFFFF);
    }

    // Clip number i of the test (0x100 bytes each: node, clip data, transitions, ignored keys).
    static std::uint32_t clip_at(std::uint32_t i) { return 0x80300000u + 0x100u * i; }
    std::uint32_t make_clip(std::uint32_t i, const ClipSpec& spec, std::vector<Transition> transitions = {},
                            std::vector<std::uint32_t> ignored = {}) {
        const std::uint32_t a = clip_at(i), d = a + 0x40, t = a + 0x80, k = a + 0xE0;
        quarn::store_u32(rdram, a, spec.has_data ? d : 0);
        quarn::store_u16(rdram, d, spec.frames);
        quarn::store_u16(rdram, d + 0x18, 0xFFFF); // no resource: no markers
        quarn::store_u32(rdram, a + 0x04, t);
        quarn::store_u32(rdram, a + 0x08, static_cast<std::uint32_t>(transitions.size()));
        for (std::size_t n = 0; n < transitions.size(); ++n) {
            quarn::store_u32(rdram, t + 12 * n, transitions[n].key);
            quarn::store_u32(rdram, t + 12 * n + 4, transitions[n].play);
            quarn::store_u8(rdram, t + 12 * n + 8, transitions[n].keep_phase);
        }
        quarn::store_u32(rdram, a + 0x0C, k);
        quarn::store_u32(rdram, a + 0x10, static_cast<std::uint32_t>(ignored.size()));
        for (std::size_t n = 0; n < ignored.size(); ++n) quarn::store_u32(rdram, k + 4 * n, ignored[n]);
        quarn::store_u32(rdram, a + 0x14, spec.loops ? a : spec.follow_up);
        quarn::store_u8(rdram, a + 0x1C, spec.repeats);
        quarn::store_u8(rdram, a + 0x1D, spec.rate);
        quarn::store_u8(rdram, a + 0x1E, spec.refuses);
        return a;
    }
    static std::uint32_t data_of(std::uint32_t clip) { return clip + 0x40; }

    // The record plays `clip` (also the target and the last request) from `start` at `rate`.
    void play(std::uint32_t clip, std::uint32_t start, std::uint8_t rate) {
        quarn::store_u32(rdram, s + 0x04, clip);
        quarn::store_u32(rdram, s + 0x08, clip);
        quarn::store_u32(rdram, s + 0x88, clip);
        quarn::store_u32(rdram, s + 0xB4, start);
        quarn::store_u8(rdram, s + 0xCE, rate);
    }
    void set_clock(std::uint32_t ms) { quarn::store_u32(rdram, game_clock, ms); }

    // One frame of the per-actor update: the timing step, then the pose update (whose end is the
    // frame advance) when the step asks for one.
    void frame_at(std::uint32_t ms) {
        set_clock(ms);
        if (call(func_80037CD0, {.a0 = node}).v0_u32() == 0) call(func_800383CC, {.a0 = node});
    }

    std::uint32_t frame() const { return quarn::load_u16(rdram, s + 0x74); }
    std::uint32_t half(std::uint32_t address) const { return quarn::load_u16(rdram, address); }

    FakeFunction pose_update{0x80037F28u};
    FakeFunction effect_stop{0x800BA674u};
    FakeFunction random{0x800A581Cu};
    FakeFunction set_rate{0x8002FFA8u, [](std::uint8_t* rdram, CpuContext* ctx) {
                              quarn::store_u8(rdram, quarn::gpr_u32(ctx, reg::a0) + 0xCE,
                                              static_cast<std::uint8_t>(quarn::gpr_u32(ctx, reg::a1)));
                          }};
};

} // namespace clip_test
