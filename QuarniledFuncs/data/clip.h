#pragma once
// What the clip player and the clip markers share: the behaviour state record's fields, the clip
// graph's node and clip data fields, the game clock and the checked division of the translated
// code.

#include "records.h"

#include "quarn/traps.h"

#include <cstdint>

#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

namespace quarniled::data::clip {

using namespace quarniled::globals;

// The step mode.
inline constexpr std::uint32_t step_mode = 0x800C6FA0u;

// BehaviourStateRecord.
namespace state {} // namespace state

// AnimationClip, a node of the clip graph.
namespace node_clip {
inline constexpr std::uint32_t data = 0x00, follow_up = 0x14, repeats = 0x1C, rate = 0x1D, refuses = 0x1E;
inline constexpr std::uint32_t transition_clip = 0x04, transition_keep_phase = 0x08;
} // namespace node_clip

// ClipData.
namespace data {
inline constexpr std::uint32_t frame_count = 0x00, channel_count = 0x03, markers = 0x04, effects = 0x14,
                               resource = 0x18, marker_count = 0x1A;
} // namespace data

// The behaviour state record of a SceneNode.
inline std::uint32_t state_of(const std::uint8_t* rdram, std::uint32_t scene_node) {
    return quarn::load_u32(rdram, actor_data_of(rdram, scene_node) + ActorData::behaviour_state);
}
inline std::uint32_t clip_data_of(const std::uint8_t* rdram, std::uint32_t clip) {
    return clip != 0 ? quarn::load_u32(rdram, clip + node_clip::data) : 0;
}
inline std::uint32_t frame_count_of(const std::uint8_t* rdram, std::uint32_t clip) {
    const std::uint32_t d = clip_data_of(rdram, clip);
    return d != 0 ? quarn::load_u16(rdram, d + data::frame_count) : 0;
}
inline std::uint32_t clock(const std::uint8_t* rdram) { return quarn::load_u32(rdram, game_clock); }

// Unsigned division as the translated code does it: a zero divisor reaches the break placed after
// the divide instruction of the routine at `where`, which ends the program.
inline std::uint32_t quotient(std::uint32_t dividend, std::uint32_t divisor, std::uint32_t where) {
    if (divisor == 0) do_break(where);
    return dividend / divisor;
}
inline std::uint32_t remainder(std::uint32_t dividend, std::uint32_t divisor, std::uint32_t where) {
    if (divisor == 0) do_break(where);
    return dividend % divisor;
}

} // namespace quarniled::data::clip
