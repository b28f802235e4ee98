#pragma once
// The fixture of the audio tests: the engine heaps and error reporter of the engine tests, the
// engine routines the audio memory calls besides (allocation slots per thread, reallocation, the
// release hook), a scriptable running thread (id and priority), and the audio module registered
// with its four heaps, over the engine's real heap routines.

#include "../../utilities/tests/engine_fakes.h"
#include "harness/fakes.h"

#include <cstdint>
#include <map>
#include <vector>

namespace audio_test {

// The game's function map for a test's lifetime, so that calls through game addresses (records'
// callbacks, deferred steps) reach the slots.
class GameCodeMap {
public:
    GameCodeMap();
    ~GameCodeMap();
    GameCodeMap(const GameCodeMap&) = delete;
    GameCodeMap& operator=(const GameCodeMap&) = delete;
};

inline constexpr std::uint32_t audio_module_byte = 0x800CA470u;

class AudioTest : public engine_fakes::EngineTest {
protected:
    AudioTest();

    std::uint32_t audio_module() const { return quarn::load_u8(rdram, audio_module_byte); }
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

} // namespace audio_test
