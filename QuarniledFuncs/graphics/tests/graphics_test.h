#pragma once
// The fixture of the graphics tests: synthetic buffers, displays and views at fixed game
// addresses, and a recording stand-in for the video output and the signal processor's task
// start behind the console-service table. Queues are the runtime's own rings; scenarios run on
// a host thread marked as game code, where sends and receives that need not wait act on the
// rings directly. A receive that would have to wait ends the scenario instead (WouldBlock), so
// a test sees where the game would have blocked.

#include "../graphics.h"

#include "game_functions.h"
#include "harness/f3dex.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "kalvane/message_queue.h"
#include "kalvane/threads.h"

#include <gtest/gtest.h>

#include <bit>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace graphics_test {

namespace g = quarniled::graphics;
namespace mq = kalvane::os_mesg_queue;

struct WouldBlock {
    std::uint32_t queue;
};
struct Parked {};

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class GraphicsTest : public harness::RdramTest {
protected:
    // Synthetic layout.
    static constexpr std::uint32_t framebuffers = 0x80300000u;
    static constexpr std::uint32_t main_list = 0x80400000u;
    static constexpr std::uint32_t secondary_list = 0x80410000u;
    static constexpr std::uint32_t matrices = 0x80420000u;
    static constexpr std::uint32_t vertices = 0x80430000u;
    static constexpr std::uint32_t display0 = 0x80440000u;
    static constexpr std::uint32_t display1 = 0x80440100u;
    static constexpr std::uint32_t view_blocks = 0x80440200u; // 0x80 apart
    static constexpr std::uint32_t view_record = 0x80440400u;
    static constexpr std::uint32_t scratch = 0x80450000u;
    static constexpr std::uint32_t main_cap = 100, secondary_cap = 100, matrix_cap = 10, vertex_cap = 20;

    GraphicsTest() : previous_(g::os()) {
        g::OsServices& o = g::os();
        o.vi_swap_buffer = [this](std::uint8_t*, std::uint32_t fb) {
            pending = fb;
            swaps.push_back(fb);
        };
        o.vi_current_framebuffer = [this](std::uint8_t*) { return shown; };
        o.vi_set_mode = [this](std::uint8_t*, std::uint32_t mode) { set_modes.push_back(mode); };
        o.vi_set_special_features = [this](std::uint8_t*, std::uint32_t f) { features.push_back(f); };
        o.vi_black = [this](std::uint8_t*, std::uint8_t black) { blacks.push_back(black); };
        o.sp_task_load = [](std::uint8_t*, std::uint32_t) {};
        o.sp_task_start_go = [this](std::uint8_t* r, std::uint32_t task) {
            const std::uint32_t list = quarn::load_u32(r, task + 0x30);
            started_lists.push_back(list >= 0x80000000u && list < 0x807F0000u
                                        ? harness::f3dex::texts(harness::f3dex::decode_list(r, list, 64))
                                        : std::vector<std::string>{});
        };
        o.receive = [](std::uint8_t* r, std::uint32_t queue, std::uint32_t destination, std::int32_t flags) {
            if (flags == g::os_block && quarn::load_u32(r, queue + mq::valid_count) == 0) throw WouldBlock{queue};
            return kalvane::osRecvMesg(r, queue, destination, flags);
        };
        o.yield = [this](std::uint8_t* r) {
            ++yields;
            if (on_yield) on_yield(r);
        };
        o.park = [](std::uint8_t*) { throw Parked{}; };
        o.create_thread = [this](std::uint8_t*, std::uint32_t t, std::int32_t, std::uint32_t entry, std::uint32_t,
                                 std::uint32_t, std::int32_t priority) {
            threads.push_back({t, entry, priority});
        };
        o.start_thread = [this](std::uint8_t*, std::uint32_t t) { started_threads.push_back(t); };
        o.vi_set_event = [](std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t) {};
        o.set_event_message = [](std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t) {};
        g::reset_frame_pacing();
    }
    ~GraphicsTest() override { g::os() = previous_; }

    // Runs `body` on a host thread marked as game code; exceptions come back to the test.
    void on_game_thread(const std::function<void()>& body) {
        std::exception_ptr error;
        std::thread worker([&] {
            kalvane::set_main_thread();
            try {
                body();
            } catch (...) {
                error = std::current_exception();
            }
        });
        worker.join();
        if (error) std::rethrow_exception(error);
    }
    // Runs `body`; true when it ended waiting on `queue`.
    bool blocks_on(std::uint32_t queue, const std::function<void()>& body) {
        try {
            on_game_thread(body);
        } catch (const WouldBlock& w) {
            return w.queue == queue;
        }
        return false;
    }

    // The video output's retrace: the pending frame buffer goes on screen and the current mode
    // record is read as the hardware reads it.
    void retrace() {
        if (pending != 0) shown = pending;
        const std::uint32_t mode = quarn::load_u32(rdram, 0x800E73E0);
        if (mode != 0) mode_at_retrace = {quarn::load_u32(rdram, mode + 0x08), quarn::load_u32(rdram, mode + 0x1C)};
    }

    void set_framebuffers(std::uint32_t pixels = 400 * 300) {
        quarn::store_u32(rdram, g::frame_base, framebuffers);
        quarn::store_u32(rdram, g::frame_pixels, pixels);
    }
    std::uint32_t fb(std::uint32_t i) const { return framebuffers + i * 2 * quarn::load_u32(rdram, g::frame_pixels); }

    // One buffer set at the synthetic addresses, the pointers at their starts.
    void set_buffers() {
        quarn::store_u32(rdram, g::main_capacity, main_cap);
        quarn::store_u32(rdram, g::secondary_capacity, secondary_cap);
        quarn::store_u32(rdram, g::matrix_capacity, matrix_cap);
        quarn::store_u32(rdram, g::vertex_capacity, vertex_cap);
        quarn::store_u32(rdram, g::main_starts, main_list);
        quarn::store_u32(rdram, g::secondary_starts, secondary_list);
        quarn::store_u32(rdram, g::matrix_starts, matrices);
        quarn::store_u32(rdram, g::vertex_starts, vertices);
        quarn::store_u32(rdram, g::secondary_backward, secondary_list + 8 * (secondary_cap + 200) - 8);
        reset_pointers();
    }
    void reset_pointers() {
        quarn::store_u32(rdram, g::main_pointer, main_list);
        quarn::store_u32(rdram, g::secondary_pointer, secondary_list);
        quarn::store_u32(rdram, g::matrix_pointer, matrices);
        quarn::store_u32(rdram, g::vertex_pointer, vertices);
    }

    // Display d at `record` with views in the slots named; view k's block at view_blocks + 0x80 k.
    std::uint32_t view_block(std::uint32_t k) const { return view_blocks + 0x80 * k; }
    void set_display(std::uint32_t d, std::uint32_t record, std::initializer_list<int> views,
                     std::uint32_t width = 400) {
        quarn::store_u32(rdram, g::display_table + 4 * d, record);
        quarn::store_u32(rdram, record + 0x04, width);
        quarn::store_u32(rdram, record + 0x18, 0x80380000u);
        quarn::store_u32(rdram, record + 0x24, 16);
        int slot = 0;
        for (int k : views) {
            quarn::store_u32(rdram, record + 0x74 + 4 * static_cast<std::uint32_t>(slot++),
                             k < 0 ? 0 : view_block(static_cast<std::uint32_t>(k)));
        }
    }
    // A view block's rectangle in the 640 x 480 frame, and its first line and pixel.
    void set_view(std::uint32_t k, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                  std::uint32_t line = 0, std::uint32_t pixel = 0) {
        const std::uint32_t b = view_block(k);
        quarn::store_u32(rdram, b + 0x10, line);
        quarn::store_u32(rdram, b + 0x18, pixel);
        quarn::store_u32(rdram, b + 0x20, static_cast<std::uint32_t>(left));
        quarn::store_u32(rdram, b + 0x24, static_cast<std::uint32_t>(top));
        quarn::store_u32(rdram, b + 0x28, static_cast<std::uint32_t>(right));
        quarn::store_u32(rdram, b + 0x2C, static_cast<std::uint32_t>(bottom));
        quarn::store_u32(rdram, b + 0x68, view_record);
    }
    void set_screen(std::uint32_t width, std::uint32_t height) {
        quarn::store_u32(rdram, g::frame_width, width);
        quarn::store_u32(rdram, g::frame_height, height);
    }

    std::vector<std::string> main_texts(std::uint32_t from = main_list) const {
        return harness::f3dex::texts(
            harness::f3dex::decode_range(rdram, from, quarn::load_u32(rdram, g::main_pointer)));
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    std::int16_t half(std::uint32_t a) const { return static_cast<std::int16_t>(quarn::load_u16(rdram, a)); }
    std::uint32_t valid(std::uint32_t queue) const { return word(queue + mq::valid_count); }

    struct Thread {
        std::uint32_t record, entry;
        std::int32_t priority;
    };

    std::uint32_t shown = 0, pending = 0;
    std::vector<std::uint32_t> swaps, set_modes, features;
    std::vector<std::uint8_t> blacks;
    std::vector<std::vector<std::string>> started_lists;
    std::vector<Thread> threads;
    std::vector<std::uint32_t> started_threads;
    std::pair<std::uint32_t, std::uint32_t> mode_at_retrace{0, 0};
    int yields = 0;
    std::function<void(std::uint8_t*)> on_yield;

private:
    g::OsServices previous_;
};

} // namespace graphics_test
