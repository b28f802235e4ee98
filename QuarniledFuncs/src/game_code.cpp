#include "quarniled/game_code.h"
#include "quarniled/placeholder.h"
#include "quarniled/port_hooks.h"

#include "kalvane/error_handling.h"

#include <algorithm>
#include <cstdio>

namespace quarn::game_code {

void not_built(std::uint32_t address) {
    // The person hears of it in the program's window first; the terminal's line follows.
    quarniled::port::report_unbuilt_function(address);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "game function 0x%08X is not built\n", address);
    // A quick exit: the stop comes on a game thread while the runtime's threads run, and a normal
    // exit's static destructors would wait for threads that never end (the save memory's writer).
    kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1,
                        std::string_view(buffer, static_cast<std::size_t>(n)));
}

void register_game_code() {
    std::span<overlays::SectionTableEntry> sections = game_sections();
    overlays::register_overlays(sections.data(), sections.size(), game_section_count(), nullptr, 0);
    overlays::register_slot_table(&game_slot_table());
}

std::uint32_t find_game_function(const void* address) {
    // The three sections of the game's own code, as the section table registers them.
    constexpr std::size_t code_sections = 3;
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    const overlays::SlotTable& slots = game_slot_table();
    std::uintptr_t best = 0;
    std::uint32_t found = 0;
    const std::size_t sections = std::min(overlays::num_sections(), code_sections);
    for (std::size_t s = 0; s < sections; ++s) {
        const overlays::SectionTableEntry& section = overlays::section(s);
        for (std::size_t i = 0; i < section.num_funcs; ++i) {
            const overlays::FuncEntry& entry = section.funcs[i];
            const std::uint32_t game_address = section.ram + entry.offset;
            // A translated function's native code is its built body; the table entry of a
            // translated function holds the call through its slot, a natively supplied routine
            // its own code.
            GameFunction native = entry.func;
            if (const GameFunction* slot = overlays::find_slot_in(slots, game_address)) {
                native = slots.built[slot - slots.slots];
            }
            const auto code = reinterpret_cast<std::uintptr_t>(native);
            if (native == nullptr || code > target) continue;
            if (found == 0 || code > best) {
                best = code;
                found = game_address;
            }
        }
    }
    return found;
}

} // namespace quarn::game_code
