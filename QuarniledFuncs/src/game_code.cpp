#include "quarniled/game_code.h"
#include "quarniled/placeholder.h"

#include "kalvane/error_handling.h"

#include <cstdio>

namespace quarn::game_code {

void not_built(std::uint32_t address) {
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

} // namespace quarn::game_code
