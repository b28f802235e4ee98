#include "hooks/fatal_stop.h"

#include "error_messages.h"

#include "kalvane/error_handling.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarniled/game_code.h"
#include "quarnui/ui_state.h"

#include <cstdio>
#include <string>

namespace t2 {

namespace {

constexpr std::uint32_t level_name_address = 0x800E5D44u;
constexpr std::size_t level_name_length = 16;
constexpr std::size_t message_size = 320;
constexpr std::size_t check_text_size = 24;

// Shared by the thread routines that warn, so only the first unexpected call among them is
// printed.
bool g_guard_printed = false;

void guard_line(const char* routine) {
    if (g_guard_printed) return;
    g_guard_printed = true;
    std::fprintf(stderr, "Tovrin 2: unexpected call to %s\n", routine);
}

} // namespace

std::uint32_t patch_find_game_function(const void* address) { return quarn::game_code::find_game_function(address); }

// Builds the text from game memory and the check's return address; either part has a fallback, so
// the report appears even when both are unusable.
void patch_report_game_check(std::uint8_t* rdram, const void* return_address) {
    std::string level;
    for (std::size_t i = 0; i < level_name_length; ++i) {
        const std::uint8_t c = quarn::load_u8(rdram, level_name_address + i);
        // Ends the name at the first byte that is not printable ASCII, a terminating zero
        // included; a name filling all 16 bytes needs no terminator.
        if (c < 32 || c > 126) break;
        level.push_back(static_cast<char>(c));
    }
    if (level.empty()) level = "(none)";

    char check[check_text_size] = "(unknown)";
    if (return_address != nullptr) {
        // A result of 0 means that no game function was found and keeps "(unknown)". Otherwise the
        // address is printed as eight hex digits, such as func_80000400.
        if (const std::uint32_t function = patch_find_game_function(return_address); function != 0) {
            std::snprintf(check, sizeof check, "func_%08X", function);
        }
    }

    char message[message_size];
    std::snprintf(message, sizeof message,
                  "The game stopped at one of its own checks, so it has to close.\n\nCheck: %s\nLevel: %s\n\n"
                  "Please report it with these two lines and what you were doing.",
                  check, level.c_str());
    begin_stop();
    kalvane::report_error(message);
}

std::string unbuilt_function_message(std::uint32_t address) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "The game reached a part that this port does not run yet, so it has to stop.\n\n"
                  "Game function: 0x%08X\n\n"
                  "The README (README.md, \"What it does not do\") lists the parts still missing and where the game "
                  "reaches them.",
                  address);
    return text;
}

void patch_report_unbuilt_function(std::uint32_t address) {
    begin_stop();
    quarnui::message_box(unbuilt_function_message(address));
}

// Returns a null thread in v0, so the caller gets a defined value after the warning.
void __osPopThread_quarn(std::uint8_t*, CpuContext* ctx) {
    guard_line("__osPopThread");
    quarn::set_gpr_u32(ctx, reg::v0, 0);
}

void __osEnqueueThread_quarn(std::uint8_t*, CpuContext*) { guard_line("__osEnqueueThread"); }

// These three report status 1 without doing any transfer; libultra's own routines return 0 on
// success, so callers see a failure.
void __osPfsSelectBank_quarn(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); }
void __osContRamRead_quarn(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); }
void __osContRamWrite_quarn(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); }

void reset_guard_flag() { g_guard_printed = false; }

} // namespace t2
