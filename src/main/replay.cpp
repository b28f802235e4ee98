#include "replay.h"

#include "hooks/mouse_camera.h"
#include "quarn/rdram.h"

#include <cstring>

namespace t2 {

void parse_replay_line(const char* line, ReplayScript& script) {
    if (line[0] == '#') return;
    double time = 0;
    char name[30] = {};
    if (std::sscanf(line, "%lf go %29s", &time, name) == 2) {
        script.go.push_back({time, name});
        return;
    }
    float dx = 0, dy = 0;
    if (std::sscanf(line, "%lf mouse %f %f", &time, &dx, &dy) == 3) {
        script.mouse.push_back({time, dx, dy});
        return;
    }
    unsigned int buttons = 0;
    float x = 0, y = 0;
    if (std::sscanf(line, "%lf %x %f %f", &time, &buttons, &x, &y) >= 2) {
        script.controller.push_back({time, buttons, x, y});
    }
}

void read_replay_script(std::FILE* file, ReplayScript& script) {
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) parse_replay_line(line, script);
}

bool Replay::apply(int controller, std::chrono::steady_clock::time_point now_point, std::uint8_t* rdram,
                   std::uint16_t* buttons, float* x, float* y, bool result) {
    if (controller != 0 || script_.empty()) return result;
    if (!started_) {
        started_ = true;
        origin_ = now_point;
    }
    const double now = std::chrono::duration<double>(now_point - origin_).count();

    // At most one go event per call; none before the game's memory is there.
    if (rdram != nullptr && next_go_ < script_.go.size() && now >= script_.go[next_go_].time) {
        const ReplayScript::Go& go = script_.go[next_go_++];
        for (std::size_t i = 0; i < go_name_size; ++i) {
            const std::uint8_t byte = i < go.name.size() ? static_cast<std::uint8_t>(go.name[i]) : 0;
            quarn::store_u8(rdram, go_name_address + static_cast<std::uint32_t>(i), byte);
        }
        quarn::store_u8(rdram, engine_state_byte_address, 6);
        std::fprintf(stderr, "--input: go %s at %.1f s\n", go.name.c_str(), now);
    }

    for (const ReplayScript::Controller& event : script_.controller) {
        if (event.time > now) continue;
        *buttons = static_cast<std::uint16_t>(event.buttons);
        *x = event.x;
        *y = event.y;
        result = true;
    }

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

void set_replay_script(ReplayScript script) { g_replay = Replay(std::move(script)); }
Replay& program_replay() { return g_replay; }

} // namespace t2
