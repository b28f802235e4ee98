/*
 * Turns a script's text into three event lists and plays them over the input layer's answers.
 * Loading splits the text into lines and adds the event of each good line; one malformed line
 * makes the whole load fail. Replay::apply then works out at every call, from the time since its
 * first one, what is due. Go events are used up in order through an index, while controller and
 * mouse events are searched afresh each time and hold until another line takes over.
 */
#include "replay.h"

#include "command_line.h"
#include "hooks/mouse_camera.h"
#include "number_text.h"
#include "quarn/printable.h"
#include "quarn/rdram.h"

#include "platform/read_file.h"

#include <algorithm>
#include <cstring>

namespace t2 {

namespace {

// The fields of a line, up to a "#" that starts a comment.
std::vector<std::string_view> fields_of(std::string_view line) {
    // The carriage return counts as a blank, so lines that end in CR LF parse like the others.
    constexpr std::string_view blanks = " \t\r\v\f\n";
    std::vector<std::string_view> fields;
    for (std::size_t start = line.find_first_not_of(blanks); start != std::string_view::npos;
         start = line.find_first_not_of(blanks, start)) {
        // The last field has no blank after it and the search gives npos; the minimum cuts that to
        // the line's end, where the next search finds nothing and the loop stops.
        const std::size_t end = std::min(line.find_first_of(blanks, start), line.size());
        const std::string_view field = line.substr(start, end - start);
        // Only a "#" that begins a field starts a comment: "go a#b" keeps the name "a#b".
        if (field.starts_with('#')) break;
        fields.push_back(field);
        start = end;
    }
    return fields;
}

// Controller buttons: hexadecimal from 0 to FFFF, with a leading digit ("8000", "0x8000").
std::optional<std::uint16_t> buttons_of(std::string_view field) {
    // The digit is checked before the prefix goes, so "0xFF" passes while "FF" and "add", both
    // readable as hexadecimal, are refused.
    if (field.empty() || field[0] < '0' || field[0] > '9') return std::nullopt;
    if (field.starts_with("0x") || field.starts_with("0X")) field.remove_prefix(2);
    // Read into 32 bits, so that a value such as 10000 (65536) is held whole and refused by the
    // range check.
    const std::optional<std::uint32_t> value = whole_number<std::uint32_t>(field, 16);
    if (!value || *value > 0xFFFFu) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::string found(const std::vector<std::string_view>& fields, std::size_t index) {
    return index < fields.size() ? ", found '" + quarn::printable(fields[index]) + "'" : ", found the end of the line";
}

} // namespace

std::optional<std::string> parse_replay_line(std::string_view line, ReplayScript& script) {
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.empty()) return std::nullopt;
    const std::optional<double> time = whole_seconds(fields[0]);
    if (!time) return "expected a time in seconds (a number, 0 or more) at the start of the line" + found(fields, 0);
    // The count is both the number of fields a form allows and the index of the first one too
    // many: "1 go a b" has count 3 and the message names "b".
    const auto end_after = [&](std::size_t count, const char* what) -> std::optional<std::string> {
        if (fields.size() <= count) return std::nullopt;
        return std::string("expected the end of the line after ") + what + found(fields, count);
    };

    if (fields.size() >= 2 && fields[1] == "go") {
        if (fields.size() < 3) return "expected a level name after 'go'" + found(fields, 2);
        // The 30 bytes in the game's memory include the closing zero, so 29 characters is the
        // longest name that keeps one.
        if (fields[2].size() >= go_name_size) {
            return "expected a level name of at most " + std::to_string(go_name_size - 1) + " characters after 'go'" +
                   found(fields, 2) + " (" + std::to_string(fields[2].size()) + " characters)";
        }
        if (auto error = end_after(3, "the level name")) return error;
        script.go.push_back({*time, std::string(fields[2])});
        return std::nullopt;
    }
    if (fields.size() >= 2 && fields[1] == "mouse") {
        // A missing field and an unreadable one take the same path; found() tells them apart in
        // the message.
        const std::optional<float> dx = fields.size() > 2 ? whole_number<float>(fields[2]) : std::nullopt;
        if (!dx) return "expected the motion's dx (a number) after 'mouse'" + found(fields, 2);
        const std::optional<float> dy = fields.size() > 3 ? whole_number<float>(fields[3]) : std::nullopt;
        if (!dy) return "expected the motion's dy (a number) after its dx" + found(fields, 3);
        if (auto error = end_after(4, "the motion's dy")) return error;
        script.mouse.push_back({*time, *dx, *dy});
        return std::nullopt;
    }
    const std::optional<std::uint16_t> buttons = fields.size() > 1 ? buttons_of(fields[1]) : std::nullopt;
    if (!buttons) {
        return "expected 'go', 'mouse' or controller buttons (hexadecimal from 0 to FFFF with a leading digit, "
               "such as 8000 or 0x8000) after the time" +
               found(fields, 1);
    }
    // Axes left out stay at 0: "2 8000" centres the stick, and "2 8000 0.5" sets only x.
    float stick[2] = {0, 0};
    for (std::size_t axis = 0; axis < 2 && 2 + axis < fields.size(); ++axis) {
        const std::optional<float> value = whole_number<float>(fields[2 + axis]);
        if (!value) {
            return std::string(axis == 0 ? "expected the stick's x (a number) or the end of the line after the buttons"
                                         : "expected the stick's y (a number) or the end of the line after its x") +
                   found(fields, 2 + axis);
        }
        stick[axis] = *value;
    }
    if (auto error = end_after(4, "the stick's y")) return error;
    script.controller.push_back({*time, *buttons, stick[0], stick[1]});
    return std::nullopt;
}

// A bad line does not stop the reading, so one run names them all. The good lines still land in
// the script, and it is up to the caller to drop it.
std::vector<std::string> read_replay_script(std::string_view text, const std::string& name, ReplayScript& script) {
    std::vector<std::string> errors;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        ++number;
        if (std::optional<std::string> error = parse_replay_line(text.substr(0, end), script)) {
            errors.push_back(quarn::printable(name) + ":" + std::to_string(number) + ": " + *error);
        }
        // Without a newline at the end of the text, end + 1 would pass its size: for "a" it is 2,
        // cut to 1.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return errors;
}

std::optional<ReplayScript> load_replay_script(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code form gives false for a missing file instead of throwing, which leaves the
    // message to the read below.
    if (std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "%s--input: %s is a folder, not a replay script\n", line_prefix().c_str(),
                     quarn::printable(path.string()).c_str());
        return std::nullopt;
    }
    int failure = 0;
    const std::optional<std::string> read = platform::read_text_file(path, &failure);
    if (!read) {
        std::fprintf(stderr, "%s--input: can't open %s: %s\n", line_prefix().c_str(),
                     quarn::printable(path.string()).c_str(), std::strerror(failure));
        return std::nullopt;
    }

    ReplayScript script;
    const std::vector<std::string> errors = read_replay_script(*read, path.string(), script);
    if (errors.empty()) return script;
    for (const std::string& line : errors) std::fprintf(stderr, "%s\n", line.c_str());
    std::fprintf(stderr, "%s--input: %zu malformed line%s in %s; the program does not start.\n", line_prefix().c_str(),
                 errors.size(), errors.size() == 1 ? "" : "s", quarn::printable(path.string()).c_str());
    return std::nullopt;
}

bool Replay::apply(int controller, std::chrono::steady_clock::time_point now_point, std::uint8_t* rdram,
                   std::uint16_t* buttons, float* x, float* y, bool result) {
    if (controller != 0 || script_.empty()) return result;
    // The clock starts even when rdram is still null; go events that fall due meanwhile wait, and
    // then run one per call.
    if (!started_) {
        started_ = true;
        origin_ = now_point;
    }
    const double now = std::chrono::duration<double>(now_point - origin_).count();

    // At most one go event per call; none before the game's memory is there.
    if (rdram != nullptr && next_go_ < script_.go.size() && now >= script_.go[next_go_].time) {
        // Go events run in script order, not time order: with lines at 5 and then 3 seconds, the
        // second waits behind the first.
        const ReplayScript::Go& go = script_.go[next_go_++];
        for (std::size_t i = 0; i < go_name_size; ++i) {
            // All 30 bytes are written, zeros after the name, so no tail of a longer earlier name
            // remains.
            const std::uint8_t byte = i < go.name.size() ? static_cast<std::uint8_t>(go.name[i]) : 0;
            quarn::store_u8(rdram, go_name_address + static_cast<std::uint32_t>(i), byte);
        }
        quarn::store_u8(rdram, engine_state_byte_address, 6);
        std::fprintf(stderr, "--input: go %s at %.1f s\n", go.name.c_str(), now);
    }

    for (const ReplayScript::Controller& event : script_.controller) {
        // The scan goes on past events not yet due, so times need not be sorted. The last due line
        // in the script wins: with lines at 2 and then 1 second, the one at 1 holds from 2 seconds
        // on as well.
        if (event.time > now) continue;
        *buttons = event.buttons;
        *x = event.x;
        *y = event.y;
        result = true;
    }

    // The chosen motion is sent again at every call, so the total turn grows with the number of
    // calls. A later "mouse 0 0" line ends it.
    const ReplayScript::Mouse* latest = nullptr;
    for (const ReplayScript::Mouse& event : script_.mouse) {
        if (event.time <= now) latest = &event;
    }
    if (latest != nullptr && (latest->dx != 0 || latest->dy != 0)) {
        (mouse_sink_ != nullptr ? mouse_sink_ : &patch_add_mouse_motion)(latest->dx, latest->dy);
    }
    return result;
}

namespace {
Replay g_replay;
}

// The whole object is replaced, so the clock, the go index and the mouse sink start over too.
void set_replay_script(ReplayScript script) { g_replay = Replay(std::move(script)); }
Replay& program_replay() { return g_replay; }

} // namespace t2
