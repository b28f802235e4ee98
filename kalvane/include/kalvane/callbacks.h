#pragma once
// What the port and the runtime supply to the OS layer: the OS layer knows nothing of windows,
// audio or input devices or renderers and reaches them only through these groups. Every
// callback may be null except renderer.create_render_context; a null callback is skipped, with
// the fallback its caller documents.
//
// set_callbacks runs once, on the main thread, before any other thread of the OS layer exists;
// afterwards the groups are only read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace kalvane {

namespace renderer {
class RendererContext;
enum class GraphicsApi;
} // namespace renderer

// The native window and the thread that owns it, as the runtime start obtained them; handed to
// the renderer callback unchanged.
struct WindowHandle {
    void* window = nullptr;
    std::thread::id thread_id{};
};

// The runtime's own RSP pair (not the port's).
struct RspCallbacks {
    void (*init)() = nullptr;
    // `task`: host address of a 64-byte task record, words in RDRAM order.
    bool (*run_task)(std::uint8_t* rdram, const std::uint8_t* task) = nullptr;
};

struct RendererCallbacks {
    std::unique_ptr<renderer::RendererContext> (*create_render_context)(std::uint8_t* rdram, const WindowHandle& window,
                                                                        bool developer_mode) = nullptr;
    std::string (*get_graphics_api_name)(renderer::GraphicsApi api) = nullptr;
};

struct AudioCallbacks {
    // Interleaved 16-bit stereo samples in RDRAM byte order.
    void (*push_audio_samples)(const std::int16_t* samples, std::size_t count) = nullptr;
    std::uint32_t (*get_queued_frames)() = nullptr;
    void (*set_sample_rate)(std::uint32_t rate) = nullptr;
};

struct InputCallbacks {
    void (*poll_devices)() = nullptr;
    // True when it wrote a state: buttons in the console's bit layout, stick in the unit disc.
    bool (*read_controller)(int channel, std::uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble_state)(int channel, bool on) = nullptr;
    // Low word: 0 nothing, 1 standard controller, other a device that is not one. High word:
    // accessory (0 none, 1 rumble pak, other another accessory).
    std::uint64_t (*query_controller_info)(int channel) = nullptr;
};

// The runtime start's window callbacks; passed through set_callbacks but not kept here.
struct GfxCallbacks {
    void* (*init_video)() = nullptr; // opaque graphics data
    WindowHandle (*open_window)(void* graphics_data) = nullptr;
    void (*pump_events)(void* graphics_data) = nullptr;
};

struct EventsCallbacks {
    void (*on_retrace)() = nullptr;       // every retrace, on the VI Thread
    void (*on_graphics_init)() = nullptr; // once the renderer is set up, on the Gfx Thread
};

struct ErrorCallbacks {
    // Shows the text to the user (a message box); called from any thread.
    void (*show_message)(const std::string& message) = nullptr;
};

struct ThreadCallbacks {
    // Name of a game thread for its host thread; `thread` is the OSThread's game address.
    std::string (*get_game_thread_name)(std::uint8_t* rdram, std::uint32_t thread) = nullptr;
};

// Stores every group except gfx (the error group also becomes report_error's callback).
void set_callbacks(const RspCallbacks& rsp, const RendererCallbacks& renderer, const AudioCallbacks& audio,
                   const InputCallbacks& input, const GfxCallbacks& gfx, const EventsCallbacks& events,
                   const ErrorCallbacks& error, const ThreadCallbacks& threads);

// The stored groups (all null before set_callbacks).
const RspCallbacks& rsp_callbacks();
const RendererCallbacks& renderer_callbacks();
const AudioCallbacks& audio_callbacks();
const InputCallbacks& input_callbacks();
const EventsCallbacks& events_callbacks();
const ThreadCallbacks& thread_callbacks();

} // namespace kalvane
