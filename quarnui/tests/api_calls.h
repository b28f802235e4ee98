// A mod's side of the exports: a fresh RDRAM block and a caller's registers, with each export
// looked up by name in the runtime's base-export table and entered through the register contract.
#pragma once

#include "quarnui/ui_api.h"
#include "quarnui/ui_state.h"

#include "harness/fatal.h"
#include "harness/rdram_fixture.h"
#include "kalvane/error_handling.h"
#include "quarn/overlays.h"
#include "quarn/rdram_block.h"

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnui_testing {

struct GuestCalls {
    harness::Result call(const char* name, const harness::Args& args = {}) {
        GameFunction function = quarn::overlays::get_base_export(name);
        if (function == nullptr) throw std::logic_error(std::string("no base export ") + name);
        return harness::call(function, rdram, cpu, args);
    }

    platform::Reservation block = quarn::reserve_rdram();
    uint8_t* rdram = block.data();
    CpuContext cpu{};
};

// The message box text of the fatal stop `body` ran into.
template <typename Body>
std::string fatal_message(std::vector<std::string>& messages, Body&& body) {
    messages.clear();
    harness::FatalError error = harness::expect_fatal(body);
    EXPECT_EQ(error.status, 1);
    return messages.empty() ? std::string() : messages.back();
}

// For death tests: the real exit, with the message on standard error where the test reads it.
inline void die_with(const std::function<void()>& body) {
    kalvane::set_fatal_handler(nullptr);
    quarnui::set_message_sink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    body();
}

} // namespace quarnui_testing
