#pragma once
// What the sound manager's files share: its globals, its records' layouts and the doubly linked
// lists (head, tail, count) its records are kept in.

#include "audio.h"

#include <cstdint>

#include "quarniled/globals.h"

namespace quarniled::audio::sound {

using namespace quarniled::globals;

// Sound groups.
inline constexpr std::uint32_t groups_word = 0x800CF914u, group_count = 0x800C95E8u;
inline constexpr std::uint32_t group_size = 72;
inline constexpr std::uint32_t group_query = 0x1C, group_callback8 = 0x20, group_listener_callback = 0x24,
                               group_volume_control = 0x28, group_emitter_test = 0x30, group_kept = 0x34,
                               group_level = 0x38, group_owners = 0x3C;
inline constexpr std::uint32_t default_callbacks = 0x800C9620u;
inline constexpr std::uint32_t full_level = 127;
// GroupOwnerLevel.
inline constexpr std::uint32_t owner_level_size = 20, owner_level = 0x00, owner_of_level = 0x04;
// Listeners.
inline constexpr std::uint32_t listeners = 0x800CF8FCu, listener_count = 0x800C95E0u, listener_callbacks = 0x800C95ECu;
inline constexpr std::uint32_t listener_size = 16, listener_handle = 0x00;
// Volume controls.
inline constexpr std::uint32_t controls = 0x800CF908u, controls_made = 0x800C95E4u, control_size = 16;
// Playing sounds.
inline constexpr std::uint32_t playing = 0x800CF8F0u, playing_size = 56, playing_limit = 65;
inline constexpr std::uint32_t play_owner = 0x00, play_group = 0x04, play_description = 0x08, play_parameter = 0x0C,
                               play_handle = 0x10, play_cue = 0x14, play_active = 0x18, play_pitch = 0x1C,
                               play_id = 0x20;
inline constexpr std::uint32_t play_id_counter = 0x800C9648u;
inline constexpr std::uint32_t audio_ready = 0x800C964Cu, output_mode = 0x800C9650u;
inline constexpr std::uint32_t text_sound_manager = 0x800CD3C0u;
inline constexpr std::uint32_t no_owner = 0xFFFFFFFFu;

inline std::uint32_t group(const std::uint8_t* rdram, std::uint32_t index) {
    return word(rdram, groups_word) + group_size * index;
}

// A list of records: its header (head, tail, count words) and where a record keeps its links
// (next, previous, header address).
struct List {
    std::uint32_t header;
    std::uint32_t next, previous, owner;

    std::uint32_t head(const std::uint8_t* rdram) const { return word(rdram, header); }
    std::uint32_t tail(const std::uint8_t* rdram) const { return word(rdram, header + 4); }
    std::uint32_t count(const std::uint8_t* rdram) const { return word(rdram, header + 8); }
    std::uint32_t after(const std::uint8_t* rdram, std::uint32_t r) const { return word(rdram, r + next); }

    void reset(std::uint8_t* rdram) const {
        set(rdram, header, 0);
        set(rdram, header + 4, 0);
        set(rdram, header + 8, 0);
    }
    void append(std::uint8_t* rdram, std::uint32_t r) const {
        const std::uint32_t t = tail(rdram);
        set(rdram, r + next, 0);
        set(rdram, r + previous, t);
        set(rdram, r + owner, header);
        if (t == 0) {
            set(rdram, header, r);
        } else {
            set(rdram, t + next, r);
        }
        set(rdram, header + 4, r);
        set(rdram, header + 8, count(rdram) + 1);
    }
    void insert_after(std::uint8_t* rdram, std::uint32_t r, std::uint32_t at) const {
        const std::uint32_t following = word(rdram, at + next);
        set(rdram, r + next, following);
        set(rdram, r + previous, at);
        set(rdram, r + owner, header);
        set(rdram, at + next, r);
        if (following == 0) {
            set(rdram, header + 4, r);
        } else {
            set(rdram, following + previous, r);
        }
        set(rdram, header + 8, count(rdram) + 1);
    }
    void unlink(std::uint8_t* rdram, std::uint32_t r) const {
        const std::uint32_t n = word(rdram, r + next), p = word(rdram, r + previous);
        if (p == 0) {
            set(rdram, header, n);
        } else {
            set(rdram, p + next, n);
        }
        if (n == 0) {
            set(rdram, header + 4, p);
        } else {
            set(rdram, n + previous, p);
        }
        set(rdram, r + next, 0);
        set(rdram, r + previous, 0);
        set(rdram, header + 8, count(rdram) - 1);
    }
};

// The voice code's four lists of voices (links at +0x48 next, +0x4C previous, +0x50 list): free
// voices, voices kept after they stopped, playing voices and voices entered this frame.
inline constexpr List free_voices{0x800EF6ACu, 0x48, 0x4C, 0x50};
inline constexpr List kept_voices{0x800E1288u, 0x48, 0x4C, 0x50};
inline constexpr List playing_voices{0x800F5BA4u, 0x48, 0x4C, 0x50};
inline constexpr List entered_voices{0x800F06D4u, 0x48, 0x4C, 0x50};

inline constexpr List listener_list{listeners, 0x04, 0x08, 0x0C};
inline constexpr List control_list{controls, 0x04, 0x08, 0x0C};
inline constexpr List playing_list{playing, 0x2C, 0x30, 0x34};
inline List owner_levels(const std::uint8_t* rdram, std::uint32_t g) {
    return {group(rdram, g) + group_owners, 0x08, 0x0C, 0x10};
}

// Calls the game function at `address` with up to four words; v0.
template <typename... Words>
std::uint32_t call_address(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, Words... words) {
    return call_game(rdram, ctx, get_function(address), words...);
}

} // namespace quarniled::audio::sound
