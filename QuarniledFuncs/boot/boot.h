#pragma once
// What the boot code's files share: the boot heap and cartridge reads as calls, the game's fatal
// stop, and the port's own stop for input the game never checked.

#include "game_functions.h"
#include "quarniled/calls.h"
#include "quarniled/stops.h"
#include "quarniled/globals.h"

#include "kalvane/message_queue.h"

#include <cstdint>
#include <initializer_list>

namespace quarniled::boot {

using namespace quarniled::globals;

inline constexpr std::uint32_t packed_base = 0x7882A0u; // cartridge offset of the packed data

// Boot LIFO heap.
inline std::uint32_t heap_allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size, std::uint32_t alignment) {
    return call_game(rdram, ctx, func_80002414, size, alignment);
}
inline void heap_free(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    call_game(rdram, ctx, func_80002578, block);
}

// Blocking cartridge read into an 8-aligned destination.
inline void read_cartridge(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t start, std::uint32_t size,
                           std::uint32_t destination) {
    call_game(rdram, ctx, func_800026D8, start, start + size, destination, 0);
}

// One 16 x 16 cell of the boot-time overlay's glyph table (at `table`) drawn at `pixel`, rows
// `pitch` bytes apart, with its shadow one row down and one column right. Codes outside 15..65
// are drawn as code 59.
void draw_glyph_cell(std::uint8_t* rdram, std::uint32_t table, std::uint32_t code, std::uint32_t pixel,
                     std::uint32_t pitch, std::uint16_t colour, std::uint16_t shadow);

// The game's own fatal stop; it does not come back.
inline void game_stop(std::uint8_t* rdram, CpuContext* ctx) { func_8008F86C(rdram, ctx); }

using quarniled::data_stop;

// Holds the controller lock (a message in its queue means free) for one serial-interface
// sequence: a blocking receive takes it, a no-block send gives it back.
class ControllerLock {
public:
    ControllerLock(std::uint8_t* rdram, CpuContext* ctx) : rdram_(rdram), ctx_(ctx) {
        call_game(rdram, ctx, func_800040F0, lock_queue, 0, kalvane::mesg_block);
    }
    ~ControllerLock() { call_game(rdram_, ctx_, func_8000D2C0, lock_queue, 0, kalvane::mesg_noblock); }
    ControllerLock(const ControllerLock&) = delete;
    ControllerLock& operator=(const ControllerLock&) = delete;

private:
    std::uint8_t* rdram_;
    CpuContext* ctx_;
};

// A line of a message screen: text `text` of the current text table drawn from pixel row `y`.
struct MessageLine {
    std::uint32_t y, text;
};
// Switches the display to the message mode (`later` = 0 for the first screen of a visit, 1
// afterwards) and draws the lines.
void message_screen(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t later,
                    std::initializer_list<MessageLine> lines);
// The sound that confirms a choice on the pak screens (and follows a failed save or load).
void play_confirmation(std::uint8_t* rdram, CpuContext* ctx);

} // namespace quarniled::boot
