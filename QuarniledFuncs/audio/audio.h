#pragma once
// What the audio routines share: the call helpers of the game's convention, the console routines
// they reach through their slots, and the audio module's memory and error routines.

#include "../utilities/engine.h"

#include "quarn/overlays.h"
#include "quarniled/calls.h"
#include "quarniled/globals.h"

#include <cstdint>

namespace quarniled::audio {

using namespace quarniled::globals;

using engine::arg;
using engine::result;
using engine::set_arg;
using engine::set_result;
using engine::StackFrame;
using geometry::stack_arg;
using quarniled::call_game;

inline constexpr std::uint32_t audio_module_byte = 0x800CA470u;
inline constexpr std::uint32_t audio_threshold = 7;
inline constexpr std::uint32_t error_out_of_memory = 8;
inline constexpr std::uint32_t text_out_of_memory = 0x800CD7E0u;

// Heaps of the audio module.
inline constexpr std::uint32_t heap_records = 0, heap_spare = 1, heap_long_lived = 2, heap_songs = 3;
// Creation flags of the heaps: bit 0 makes a linear heap, whose blocks the engine takes back only
// by a reset of the whole heap (a single free into it is the engine's fatal error 28).
inline constexpr std::uint32_t heap_flags = 12, heap_flags_linear = 13;
inline constexpr bool linear_heap(std::uint32_t heap) { return heap == heap_long_lived; }

inline std::uint32_t word(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
inline void set(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

inline std::uint32_t audio_module(const std::uint8_t* rdram) { return quarn::load_u8(rdram, audio_module_byte); }

// ---- console routines, through their slots ----

inline std::uint32_t thread_id(std::uint8_t* rdram, CpuContext* ctx) { return call_game(rdram, ctx, func_80003EC0, 0); }
inline std::uint32_t thread_priority(std::uint8_t* rdram, CpuContext* ctx) {
    return call_game(rdram, ctx, func_8000D080, 0);
}
inline void create_queue(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue, std::uint32_t buffer,
                         std::uint32_t count) {
    call_game(rdram, ctx, func_80003DC0, queue, buffer, count);
}
inline constexpr std::uint32_t no_block = 0, block = 1;
inline std::int32_t send_message(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue, std::uint32_t message,
                                 std::uint32_t flags) {
    return static_cast<std::int32_t>(call_game(rdram, ctx, func_8000D2C0, queue, message, flags));
}
inline std::int32_t receive_message(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue,
                                    std::uint32_t destination, std::uint32_t flags) {
    return static_cast<std::int32_t>(call_game(rdram, ctx, func_800040F0, queue, destination, flags));
}
inline std::uint32_t to_physical(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address) {
    return call_game(rdram, ctx, func_8000D5A0, address);
}

// ---- audio memory and errors ----

// A zero-filled block of `size` bytes from audio heap `heap`, or 0 (error 8 reported).
inline std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t size) {
    return call_game(rdram, ctx, func_800BA26C, heap, size);
}
inline void release(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t address) {
    call_game(rdram, ctx, func_800BA484, heap, address);
}
// Reports audio error `code` (8 or more: recorded and cleared, the game goes on).
inline void report(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code, std::uint32_t message) {
    call_game(rdram, ctx, func_800B9F90, code, message);
}

// The SDK's list element: insert a0 after a1.
inline void link_after(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t element, std::uint32_t after) {
    call_game(rdram, ctx, func_80004A6C, element, after);
}

// The audio lock, taken and released around every sound-manager entry point.
inline void lock(std::uint8_t* rdram, CpuContext* ctx) { func_800B2688(rdram, ctx); }
inline void unlock(std::uint8_t* rdram, CpuContext* ctx) { func_800B26B0(rdram, ctx); }

} // namespace quarniled::audio
