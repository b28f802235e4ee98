#pragma once
// The fixture of the audio tests: the engine heaps and error reporter of the engine tests, the
// engine routines the audio memory calls besides (allocation slots per thread, reallocation, the
// release hook), a scriptable running thread (id and priority), and the audio module registered
// with its four heaps, over the engine's real heap routines.

#include "../../utilities/tests/engine_fakes.h"
#include "harness/fakes.h"
#include "harness/game_registration.h"

#include <cstdint>
#include <map>
#include <vector>

namespace audio_test {

// The game's function map for a test's lifetime, so that calls through game addresses (records'
// callbacks, deferred steps) reach the slots.
using GameCodeMap = harness::GameRegistration;

inline constexpr std::uint32_t audio_module_byte = 0x800CA470u;

// The kind-1 (sample cue) operations, in the order of the per-kind table: pause, resume, update,
// stop, query, poll.
inline constexpr std::uint32_t sample_ops[6] = {0x800B807Cu, 0x800B8098u, 0x800B7FBCu,
                                                0x800B804Cu, 0x800B80ECu, 0x800B8004u};

// A stand-in that runs a routine's own body and then returns with a0..a3 holding an address no
// test uses, as any call may leave them: a caller that reads its arguments after the call fails.
inline harness::FakeFunction::Behaviour then_arguments_changed(GameFunction body) {
    return [body](std::uint8_t* rdram, CpuContext* ctx) {
        body(rdram, ctx);
        harness::overwrite_arguments(ctx);
    };
}

class AudioTest : public engine_fakes::EngineTest {
protected:
    AudioTest();

    std::uint32_t audio_module() const { return quarn::load_u8(rdram, audio_module_byte); }
    // Writes a kind's six operations into the game's per-kind table.
    void plant_kind_ops(std::uint32_t kind, const std::uint32_t (&ops)[6]) {
        for (std::uint32_t slot = 0; slot < 6; ++slot)
            quarn::store_u32(rdram, 0x800CA1D0u + 24 * kind + 4 * slot, ops[slot]);
    }
    // Codes reported under the audio module, in order, as the engine reporter saw them.
    std::vector<std::uint32_t> audio_errors;
    // The detail bytes and message word of the last report (stack words 5, 6, 7).
    std::vector<std::uint32_t> last_report_tail;

    std::uint32_t running_thread_id = 7;
    std::uint32_t running_thread_priority = 20;
    std::map<std::uint32_t, std::uint32_t> slots_by_thread;

    harness::FakeFunction thread_id_;
    harness::FakeFunction thread_priority_;
    harness::FakeFunction slot_of_thread_;
    harness::FakeFunction reallocate_;
    harness::FakeFunction release_hook_;
    harness::FakeFunction reporter_;
};

// The children of a composite cue: kind-1 cues over a recording sample player. Each start is
// seen with its cue, its source's control value and volume byte and its group word (a2) and gets
// the next instance, or -1 while `refuse` is set; updates are seen likewise and go on.
struct ChildSeen {
    std::uint32_t cue, control, volume;
    bool operator==(const ChildSeen&) const = default;
};
class ChildCueTest : public AudioTest {
protected:
    ChildCueTest(std::uint32_t kind, const std::uint32_t (&ops)[6]);

    using Seen = ChildSeen;
    GameCodeMap game_code;
    bool refuse = false;
    std::uint32_t next_instance = 0x80700000u;
    std::vector<Seen> starts, updates;
    std::vector<std::uint32_t> start_groups;
    harness::FakeFunction sample_start_;
    harness::FakeFunction sample_update_;
    harness::FakeFunction sample_stop_;
};

} // namespace audio_test
