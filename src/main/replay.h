#pragma once
// The input replay of "--input <file>": a timed text script that drives controller 0 (buttons,
// stick, mouse-camera motion) and can jump the game to a named level, for automated runs.
//
// Script lines, their fields separated by spaces or tabs: "<t> go <name>" a go event (a level
// name of at most 29 characters); "<t> mouse <dx> <dy>" a mouse event; "<t> <buttons> [<x> [<y>]]"
// a controller event, the buttons in hexadecimal from 0 to FFFF written with a leading digit
// ("8000", "0x8000"), so that a mistyped word is never read as buttons. Times are seconds (0 or
// more) since the replay's clock started. A blank line is skipped; "#" starts a comment, on a
// line of its own or after an event. Any other line is malformed.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace t2 {

struct ReplayScript {
    struct Go {
        double time;
        std::string name;
    };
    struct Mouse {
        double time;
        float dx, dy;
    };
    struct Controller {
        double time;
        std::uint16_t buttons;
        float x, y;
    };
    std::vector<Go> go;
    std::vector<Mouse> mouse;
    std::vector<Controller> controller;

    bool empty() const { return go.empty() && mouse.empty() && controller.empty(); }
};

// Adds what one line says to the script; for a malformed line, gives what was expected and what
// was found instead, and adds nothing.
std::optional<std::string> parse_replay_line(std::string_view line, ReplayScript& script);
// Reads every line of the text; each malformed line gives one message "<name>:<line>: <what>".
std::vector<std::string> read_replay_script(std::string_view text, const std::string& name, ReplayScript& script);
// The script in the file, or none after saying why on standard error: the file cannot be read
// (missing, a folder, unreadable), or it has malformed lines, each of them named. Either way the
// program must not start.
std::optional<ReplayScript> load_replay_script(const std::filesystem::path& path);

// Where a go event puts its name, and the engine state byte it sets to 6.
inline constexpr std::uint32_t go_name_address = 0x800E5D62u;
inline constexpr std::size_t go_name_size = 30;
inline constexpr std::uint32_t engine_state_byte_address = 0x800E5D43u;

class Replay {
public:
    Replay() = default;
    explicit Replay(ReplayScript script) : script_(std::move(script)) {}

    // Applies what is due by `now` to controller `controller`'s state, which the input layer gave
    // as `result` (with buttons, x and y). Only controller 0 is replayed, and only when the
    // script has events; the first such call starts the replay's clock. A go event writes into
    // `rdram`; mouse motion goes to the mouse camera. Returns whether a state was written.
    bool apply(int controller, std::chrono::steady_clock::time_point now, std::uint8_t* rdram, std::uint16_t* buttons,
               float* x, float* y, bool result);

    const ReplayScript& script() const { return script_; }
    // Where mouse motion goes: the mouse camera's gathered motion unless replaced (tests).
    using MouseSink = void (*)(float dx, float dy);
    void set_mouse_sink(MouseSink sink) { mouse_sink_ = sink; }

private:
    ReplayScript script_;
    MouseSink mouse_sink_ = nullptr;
    std::size_t next_go_ = 0;
    bool started_ = false;
    std::chrono::steady_clock::time_point origin_{};
};

// The program's replay, set by main before the runtime starts.
void set_replay_script(ReplayScript script);
Replay& program_replay();

} // namespace t2
