// Replay scripts ("--input <file>"): whatever the text, every line either adds what it says, with
// times of 0 or more seconds, level names that fit their place and finite stick and mouse values,
// or gives one message naming its file and line on one line of plain text, and adds nothing.

#include "replay.h"

#include "fuzz_support.h"

#include <cmath>
#include <string>

namespace {

bool plain(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    t2::ReplayScript script;
    const std::vector<std::string> errors = t2::read_replay_script(text, "script\n.txt", script);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    if (errors.size() > lines) fuzz::fail("more messages than lines");
    for (const std::string& error : errors) {
        if (!plain(error)) fuzz::fail("a message is not one line of plain text");
        if (!error.starts_with("script\\x0A.txt:")) fuzz::fail("a message does not name its file");
    }
    if (script.go.size() + script.mouse.size() + script.controller.size() + errors.size() > lines)
        fuzz::fail("a line gave more than one event or message");
    for (const auto& go : script.go) {
        if (!(go.time >= 0) || !std::isfinite(go.time)) fuzz::fail("a go event's time is no time");
        if (go.name.empty() || go.name.size() >= t2::go_name_size) fuzz::fail("a level name that does not fit");
    }
    for (const auto& mouse : script.mouse) {
        if (!(mouse.time >= 0) || !std::isfinite(mouse.time)) fuzz::fail("a mouse event's time is no time");
        if (!std::isfinite(mouse.dx) || !std::isfinite(mouse.dy)) fuzz::fail("a mouse motion that is no number");
    }
    for (const auto& controller : script.controller) {
        if (!(controller.time >= 0) || !std::isfinite(controller.time))
            fuzz::fail("a controller event's time is no time");
        if (!std::isfinite(controller.x) || !std::isfinite(controller.y)) fuzz::fail("a stick value that is no number");
    }
    return 0;
}
