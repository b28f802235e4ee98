#include "audio_test.h"

#include "../audio.h"

#include <algorithm>

namespace audio_test {

namespace {
using quarniled::audio::arg;
using quarniled::audio::call_game;
using quarniled::audio::set_result;
} // namespace

AudioTest::AudioTest()
    : thread_id_(0x80003EC0u, [this](std::uint8_t*, CpuContext* c) { set_result(c, running_thread_id); }),
      thread_priority_(0x8000D080u, [this](std::uint8_t*, CpuContext* c) { set_result(c, running_thread_priority); }),
      // One slot per thread id, handed out in order of first use.
      slot_of_thread_(0x800A5238u,
                      [this](std::uint8_t*, CpuContext* c) {
                          // The number is worked out before the insertion and ignored for a known
                          // id: thread 7 gets slot 1, thread 9 then slot 2, and 7 keeps 1.
                          const auto [it, added] = slots_by_thread.try_emplace(
                              arg(c, 0), static_cast<std::uint32_t>(slots_by_thread.size() + 1));
                          set_result(c, it->second);
                      }),
      // Reallocation on a free-list heap: a new block, the old contents up to the smaller size,
      // the old block freed; size 0 frees and yields 0.
      reallocate_(0x800A46F0u,
                  [](std::uint8_t* r, CpuContext* c) {
                      // Copied out first, because the game calls below go through the same context
                      // and may change its argument registers.
                      const std::uint32_t old = arg(c, 0), size = arg(c, 1), slot = arg(c, 2);
                      std::uint32_t moved = 0;
                      if (size != 0) {
                          moved = call_game(r, c, func_800A4174, size, slot);
                          if (moved != 0) {
                              // The word 8 bytes before a block counts its 8-byte header too: 24
                              // there means 16 bytes of contents.
                              const std::uint32_t have = quarn::load_u32(r, old - 8) - 8;
                              for (std::uint32_t i = 0; i < std::min(have, size); ++i)
                                  quarn::store_u8(r, moved + i, quarn::load_u8(r, old + i));
                          }
                      }
                      // A failed move skips this, so the caller's old block stays valid.
                      if (size == 0 || moved != 0) call_game(r, c, func_800A451C, old, slot);
                      set_result(c, moved);
                  }),
      release_hook_(0x800A5100u),
      // The real reporter, watched: codes of the audio module are noted before it runs.
      reporter_(0x80082C8Cu, [this](std::uint8_t* r, CpuContext* c) {
          // Until registration the module byte is 0xFF, and a report that carries 0xFF as its
          // module must not be taken for an audio one.
          if ((arg(c, 1) & 0xFF) == audio_module() && audio_module() != 0xFF) {
              audio_errors.push_back(arg(c, 3) & 0xFFFF);
              last_report_tail = {quarniled::audio::stack_arg(r, c, 5), quarniled::audio::stack_arg(r, c, 6),
                                  quarniled::audio::stack_arg(r, c, 7)};
          }
          func_80082C8C_body(r, c);
      }) {
    // Must come before the registration, which keeps a number that is already there.
    quarn::store_u8(rdram, audio_module_byte, 0xFF);
    call(func_800BA028);
    call(func_800BA0E8);
}

namespace {
// Copies the values at the time of the call, so later changes to the source record do not alter
// what was seen.
ChildSeen seen(std::uint8_t* r, CpuContext* c) {
    return {arg(c, 0), quarn::load_u32(r, arg(c, 1)), quarn::load_u8(r, arg(c, 1) + 4)};
}
} // namespace

ChildCueTest::ChildCueTest(std::uint32_t kind, const std::uint32_t (&ops)[6])
    : sample_start_(0x800B7F58u,
                    [this](std::uint8_t* r, CpuContext* c) {
                        starts.push_back(seen(r, c));
                        start_groups.push_back(arg(c, 2));
                        // Successive starts get distinct instances, 0x80700000, then 0x80700001; a
                        // refused start uses none up.
                        set_result(c, refuse ? 0xFFFFFFFFu : next_instance++);
                    }),
      sample_update_(sample_ops[2],
                     [this](std::uint8_t* r, CpuContext* c) {
                         updates.push_back(seen(r, c));
                         set_result(c, 1);
                     }),
      sample_stop_(sample_ops[3]) {
    plant_kind_ops(1, sample_ops);
    plant_kind_ops(kind, ops);
    call(func_800B4D2C);
}

} // namespace audio_test
