// The input layer's hot paths. The controller read (poll_inputs and four get_n64_input with four
// virtual controllers) runs on the game's controller thread once per game frame, in single-player
// and multiplayer mode; "lock_hold_ns" is one locked device read (the longest the device lock is
// held by a reader). The event pump drains 10k queued events through handle_events with
// forwarding on, beside a bare SDL_PollEvent drain of the same events as the floor;
// "allocs/event" comes from a counting global operator new and must stay 0.
#include <benchmark/benchmark.h>

#include "quarninput/controller_state.h"
#include "quarninput/event_pump.h"
#include "quarninput/profiles.h"
#include "quarninput/profiles_file.h"
#include "quarninput/seams.h"
#include "virtual_pad.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "counting_allocator.h"

namespace {

constexpr int event_count = 10000;

std::uint64_t g_forwarded = 0;
void count_event(const SDL_Event&) { ++g_forwarded; }
double deadzone() { return 5.0; }

struct Pads {
    std::vector<SDL_JoystickID> ids;
    std::vector<SDL_GameController*> controllers;
};

// SDL, four registered virtual controllers with held inputs, and the single-player profiles.
Pads& setup() {
    static Pads pads = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
            throw std::runtime_error(SDL_GetError());
        }
        quarninput::UiHooks ui;
        ui.queue_event = count_event;
        quarninput::set_ui_hooks(ui);
        quarninput::MenuSettings menu;
        menu.get_joystick_deadzone = deadzone;
        quarninput::set_menu_settings(menu);
        quarninput::set_single_player_mode(true);
        quarninput::create_default_single_player_profiles();
        Pads p;
        for (int i = 0; i < 4; ++i) {
            const int index = input_test::attach_virtual_pad(0x1000, static_cast<Uint16>(i + 1), "Bench Pad");
            SDL_Event added{};
            added.type = SDL_CONTROLLERDEVICEADDED;
            added.cdevice.which = index;
            quarninput::handle_event(added);
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
            SDL_GameController* c = quarninput::find_controller_by_instance_id(id);
            SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
            SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
            SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 20000);
            p.ids.push_back(id);
            p.controllers.push_back(c);
        }
        SDL_GameControllerUpdate();
        quarninput::refresh_controller_snapshots();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The committed slots for multiplayer mode, one controller each.
        quarninput::set_single_player_mode(false);
        quarninput::start_player_assignment();
        for (SDL_JoystickID id : p.ids) {
            SDL_Event press{};
            press.type = SDL_CONTROLLERBUTTONDOWN;
            press.cbutton.which = id;
            quarninput::handle_assignment_event(press);
        }
        quarninput::commit_player_assignment();
        SDL_Event any{};
        any.type = SDL_USEREVENT;
        quarninput::handle_assignment_event(any); // takes the players-changed request
        quarninput::set_single_player_mode(true);
        return p;
    }();
    return pads;
}

void BM_ControllerRead(benchmark::State& state) {
    setup();
    const bool single = state.range(0) != 0;
    quarninput::set_single_player_mode(single);
    std::uint16_t buttons = 0;
    float x = 0, y = 0;
    for (auto _ : state) {
        quarninput::poll_inputs();
        for (int channel = 0; channel < 4; ++channel) {
            quarninput::get_n64_input(channel, &buttons, &x, &y);
            benchmark::DoNotOptimize(buttons);
        }
    }
    // One locked read: the longest single hold of the device lock by a reader.
    constexpr int reads = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i) benchmark::DoNotOptimize(quarninput::get_controller_axis(0, 1));
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["lock_hold_ns"] = ns / reads;
    state.SetLabel(single ? "single-player" : "multiplayer");
    quarninput::set_single_player_mode(true);
}
BENCHMARK(BM_ControllerRead)->Arg(1)->Arg(0);

void push_events(const Pads& pads) {
    for (int i = 0; i < event_count; ++i) {
        SDL_Event e{};
        switch (i % 5) {
        case 0:
            e.type = SDL_KEYDOWN;
            e.key.keysym.scancode = SDL_SCANCODE_G;
            break;
        case 1:
            e.type = SDL_MOUSEMOTION;
            e.motion.xrel = 1;
            break;
        case 2:
            e.type = SDL_CONTROLLERAXISMOTION;
            e.caxis.which = pads.ids[0];
            e.caxis.value = 1000;
            break;
        case 3:
            e.type = SDL_CONTROLLERBUTTONDOWN;
            e.cbutton.which = pads.ids[1];
            break;
        default:
            e.type = SDL_CONTROLLERBUTTONUP;
            e.cbutton.which = pads.ids[1];
            break;
        }
        SDL_PushEvent(&e);
    }
}

void BM_EventPump(benchmark::State& state) {
    Pads& pads = setup();
    std::uint64_t allocs = 0;
    g_forwarded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        push_events(pads);
        const std::uint64_t before = bench::allocationCount();
        state.ResumeTiming();
        quarninput::handle_events();
        state.PauseTiming();
        allocs += bench::allocationCount() - before;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * event_count);
    state.counters["allocs/event"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations() * event_count);
    state.counters["forwarded/event"] =
        static_cast<double>(g_forwarded) / static_cast<double>(state.iterations() * event_count);
}
BENCHMARK(BM_EventPump)->Unit(benchmark::kMicrosecond);

void BM_PollEventFloor(benchmark::State& state) {
    Pads& pads = setup();
    for (auto _ : state) {
        state.PauseTiming();
        push_events(pads);
        state.ResumeTiming();
        SDL_Event e;
        while (SDL_PollEvent(&e)) benchmark::DoNotOptimize(e.type);
    }
    state.SetItemsProcessed(state.iterations() * event_count);
}
BENCHMARK(BM_PollEventFloor)->Unit(benchmark::kMicrosecond);

} // namespace
