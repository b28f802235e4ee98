// Script functions over byte-counted actor lists, script strings and the save slots. The actor
// lists belong to the script handlers and are reached through their routines; the save and load
// services belong to the game flow.
//
// Strings are edited in place and never grow past the bytes their layout is known to hold: the
// text, its terminator and the byte after it. A string constant's block is exactly its text and
// terminator, and no block size is kept with a text, so an edit that needs more room is refused
// and leaves the string as it was.

#include "function_calls.h"

#include <string>

#include "quarniled/globals.h"

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t actor_node_type = 2;
constexpr std::uint32_t name_size = 10; // slot s at + 10 s, s = 1..3
constexpr std::uint32_t checkpoint_tag = 4;

std::uint32_t entry(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t list, std::uint32_t i) {
    return call_game(rdram, ctx, func_800617B8, list, i);
}
// Follows a chain of words from `address`; 0 when a link on the way is 0.
std::uint32_t chain(const std::uint8_t* rdram, std::uint32_t address, std::initializer_list<std::uint32_t> offsets) {
    for (const std::uint32_t offset : offsets) {
        if (address == 0) return 0;
        address = load_u32(rdram, address + offset);
    }
    return address;
}

bool valid_slot(std::int32_t s) { return s >= 1 && s <= 3; }

std::uint32_t length_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t) {
    return call_game(rdram, ctx, func_8000C068, t);
}

} // namespace

// 43: the ActorData of entry i of an actor list (0 for none); 42: the list's count.
void func_800542C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t list = s.word();
    if (n == 43) {
        const std::uint32_t i = s.word() & 0xFF;
        const std::uint32_t e = list == 0 ? 0 : entry(rdram, ctx, list, i);
        const std::uint32_t data = e != 0 && load_u32(rdram, e) == actor_node_type ? load_u32(rdram, e + 4) : 0;
        store_result(rdram, s.v, data, type::actor);
    } else if (n == 42) {
        store_int(rdram, s.v, list == 0 ? 0 : load_u8(rdram, list));
    }
    set_result(ctx, s.next);
}

// 14, 15: refills an actor list for the current actor; 16: the filtered refill.
void func_80057018_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t list = s.word();
    if (n == 14 || n == 15) {
        const std::uint32_t v = s.word();
        call_game(rdram, ctx, func_80061678, list, s.actor, n == 14 ? 0 : 1, v);
    } else if (n == 16) {
        const std::uint32_t v = s.word(), w = s.word();
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, w & 0xFFFF);
        call_game(rdram, ctx, func_80061714, list, s.actor, 0, v);
    }
    set_result(ctx, s.next);
}

// 17: removes entry i; 18: the condition filter (its node is the next); 19, 20: collections;
// 21, 22: removes every entry of a behaviour value or of a script model.
void func_80057100_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t list = s.word();
    switch (n) {
    case 17: call_game(rdram, ctx, func_800613EC, list, s.word() & 0xFF); break;
    case 18: {
        const std::uint32_t a = s.word() & 0xFF;
        const auto b = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(s.word())));
        return set_result(ctx, call_game(rdram, ctx, func_80061810, list, a, b, s.next));
    }
    case 19: call_game(rdram, ctx, func_800614A0, list, s.word()); break;
    case 20: call_game(rdram, ctx, func_80061580, list, s.word()); break;
    case 21:
    case 22: {
        const std::uint32_t m = s.word();
        if (list == 0) break;
        // A removal moves the later entries down, so the same index is read again.
        for (std::uint32_t i = 0; i < load_u8(rdram, list);) {
            const std::uint32_t e = entry(rdram, ctx, list, i);
            bool match = false;
            if (e != 0 && n == 21) {
                match = chain(rdram, e, {0x04, 0x00}) != 0 && chain(rdram, e, {0x04, 0x00, 0x14}) == m;
            } else if (e != 0) {
                const std::uint32_t record = chain(rdram, e, {0x04, 0x0C});
                match = record != 0 && chain(rdram, record, {0x00}) != 0 && chain(rdram, record, {0x00, 0x00}) == m;
            }
            if (match) {
                call_game(rdram, ctx, func_800613EC, list, i);
            } else {
                ++i;
            }
        }
        break;
    }
    default: break;
    }
    set_result(ctx, s.next);
}

// 146: inserts a character into a string at a position; 147: the language of the texts.
void func_80057F64_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n == 147) {
        store_u8(rdram, language, static_cast<std::uint8_t>(s.word()));
        call_game(rdram, ctx, func_80001EC0);
        call_game(rdram, ctx, func_80001A70, 0xFFFFFFFFu);
        call_game(rdram, ctx, func_8003EE60, load_u8(rdram, language));
        call_game(rdram, ctx, func_80002388);
        return set_result(ctx, s.next);
    }
    if (n != 146) return set_result(ctx, s.next);
    // The string and the position are evaluated. The insert would move the terminator and the
    // byte after it one further, past what the string is known to own: it is refused like a
    // position outside the text, so the character's node comes next, not evaluated.
    s.text();
    s.integer();
    set_result(ctx, s.next);
}

// Writes the decimal text of a number over a string, when it fits in the string's own bytes.
void func_800580B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t t = s.text();
    const std::int32_t v = s.integer();
    if (t != 0) {
        const std::string digits = std::to_string(v);
        const std::uint32_t length = length_of(rdram, ctx, t);
        if (digits.size() <= length) {
            const std::uint8_t extra = load_u8(rdram, t + length + 1);
            quarn::copy_to_rdram(rdram, t, digits.data(), digits.size());
            store_u8(rdram, t + static_cast<std::uint32_t>(digits.size()), 0);
            store_u8(rdram, t + static_cast<std::uint32_t>(digits.size()) + 1, extra);
        }
    }
    set_result(ctx, s.next);
}

// The slot whose name is the last part of a path: v = the slot (1 to 3), 0 for none.
void func_80054908_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t path = s.text();
    s.word(); // the count and the index of the outline's scan, not used to find the name
    s.word();
    std::int32_t found = 0;
    if (path != 0) {
        std::uint32_t last = path;
        for (std::uint32_t p = path; load_u8(rdram, p) != 0; ++p) {
            if (load_u8(rdram, p) == '/' || load_u8(rdram, p) == '\\') last = p + 1;
        }
        for (std::int32_t slot = 1; slot <= 3 && found == 0; ++slot) {
            const std::uint32_t name = save_slot_names + name_size * static_cast<std::uint32_t>(slot);
            // The name compared within its entry, whatever its bytes.
            std::uint32_t i = 0;
            while (i < name_size - 1 && load_u8(rdram, name + i) != 0 &&
                   load_u8(rdram, name + i) == load_u8(rdram, last + i))
                ++i;
            const bool name_ended = i == name_size - 1 || load_u8(rdram, name + i) == 0;
            if (i > 0 && name_ended && load_u8(rdram, last + i) == 0) found = slot;
        }
    }
    store_int(rdram, s.v, found);
    set_result(ctx, s.next);
}

// 58: saves the checkpoint into slot s; 59: loads slot s and restores the checkpoint values;
// 60: deletes slot s; 61: the current slot. Slots are 1 to 3; other slots change nothing.
void func_80054A7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    std::uint32_t r = 0;
    if (n == 61) {
        r = load_u32(rdram, slot_in_play) & 0xFF;
    } else if (n >= 58 && n <= 60) {
        const std::int32_t slot = s.integer();
        const auto u = static_cast<std::uint32_t>(slot);
        if (valid_slot(slot) && n == 58) {
            if (call_game(rdram, ctx, func_8003E28C) != 0 && call_game(rdram, ctx, func_8003E250) != 0) {
                r = call_game(rdram, ctx, func_8003E69C, u) & 0xFF;
                store_u32(rdram, slot_in_play, u);
            }
        } else if (valid_slot(slot) && n == 59) {
            r = call_game(rdram, ctx, func_8003E8E0, u) & 0xFF;
            store_u32(rdram, slot_in_play, u);
            if (call_game(rdram, ctx, func_8003E294) != 0 && r != 0)
                call_game(rdram, ctx, func_80088A80, checkpoint_tag);
        } else if (valid_slot(slot)) {
            call_game(rdram, ctx, func_8003EA28, u);
            quarn::fill_rdram(rdram, save_slot_names + name_size * u, 0, name_size - 1);
            if (load_u32(rdram, slot_in_play) == u) store_u32(rdram, slot_in_play, 0);
        }
    }
    store_int(rdram, s.v, static_cast<std::int32_t>(r));
    set_result(ctx, s.next);
}
