#include "error_messages.h"

#include "program_identity.h"

#include "kalvane/error_handling.h"
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>

namespace t2 {

namespace {
std::atomic<bool> g_verbose{false};
} // namespace

void set_verbose(bool on) { g_verbose.store(on); }
bool verbose() { return g_verbose.load(); }

void exit_error() { kalvane::error_exit("src\\main\\main", 73, "exit_error", 1); }

void message_box(const std::string& text) {
    std::printf("[ERROR] %s\n", text.c_str());
    std::fflush(stdout);
    platform::show_error_message_box(program_title(), text);
}

} // namespace t2
