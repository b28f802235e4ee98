#pragma once
// What the overlay's level-start builders share: the resident-record pattern over the resource
// archive (a record that was built once is the tag of its (group, id) and every later request
// returns it), temporary resource blocks on the boot heap, pending links that the loader fills
// when it resolves its fix-ups, and the stop for a resource the builders cannot use.

#include "boot.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "quarniled/globals.h"

namespace quarniled::boot {

using namespace quarniled::globals;

inline constexpr std::uint16_t no_id = 0xFFFF;

inline std::uint16_t half(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u16(rdram, address); }
inline std::int16_t signed_half(const std::uint8_t* rdram, std::uint32_t address) {
    return static_cast<std::int16_t>(quarn::load_u16(rdram, address));
}
inline std::uint32_t word(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u32(rdram, address); }

// The resident record of (group, id), or 0.
inline std::uint32_t resident(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id) {
    return call_game(rdram, ctx, func_80001CF4, group, id);
}
// A temporary block holding the resource.
inline std::uint32_t load(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id,
                          std::uint32_t size) {
    return call_game(rdram, ctx, func_80001E48, group, id, size);
}
// A temporary block holding the resource; `owner` becomes the resident record of (group, id).
inline std::uint32_t load_owned(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id,
                                std::uint32_t owner, std::uint32_t size) {
    return call_game(rdram, ctx, func_80001DE4, group, id, owner, size);
}
inline void make_resident(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id,
                          std::uint32_t record) {
    call_game(rdram, ctx, func_80002344, group, id, record);
}
// The word at `address` receives the resident record of (group, id) when the loader resolves its
// fix-ups, or 0 when that record never became resident.
inline void pending_link(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint32_t group,
                         std::uint32_t id) {
    call_game(rdram, ctx, func_800015B8, address, group, id);
}
// Stores `record` at `address`; a record that is not resident yet leaves 0 and a pending link.
inline void store_or_link(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint32_t record,
                          std::uint32_t group, std::uint32_t id) {
    quarn::store_u32(rdram, address, record);
    if (record == 0) pending_link(rdram, ctx, address, group, id);
}

// A record made by `maker`(address of a word, more...), which stores the record there; v0 of
// the maker is not used. 0 when the maker made nothing.
template <typename... More>
std::uint32_t made_through_word(std::uint8_t* rdram, CpuContext* ctx, GameFunction maker, More... more) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x18);
    quarn::store_u32(rdram, out, 0);
    call_game(rdram, ctx, maker, out, more...);
    return word(rdram, out);
}

// Ends the program for a resource whose contents no builder can use (a kind the game has no case
// for, a slot it has nothing to call for): the console would freeze or jump through nothing.
[[noreturn]] inline void resource_stop(std::string_view what, std::uint32_t group, std::uint32_t id,
                                       std::uint32_t value) {
    data_stop("level builder", std::string(what) + " " + std::to_string(value) + " in resource (" +
                                   std::to_string(group) + ", " + std::to_string(id) + ")");
}

} // namespace quarniled::boot
