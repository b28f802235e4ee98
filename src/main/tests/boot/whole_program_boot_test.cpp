// The whole program booted over a synthetic cartridge image: every game area the program links,
// the runtime start with the port's own callbacks (game threads of the OS layer, the VI, the SP
// task threads with the real audio microcode, the renderer context on lavapipe in a window of a
// private Xvfb display), the game's entry, its initialisation with the first picture from the
// image, the title and the level start, then frames of the small level. The renderer context,
// the audio microcode, the engine loop's frame and the game's debug halt are passed through
// wrappers that count or note what passes; each still does its own work.
//
// What the test changes, each for its reason:
// - the game clock runs a millisecond ahead at every reading, so the game's busy waits on it (the
//   first picture's two seconds, the title's wait) end at once while frames keep their pace;
// - controller 0 is the port's input replay (no controller is attached to the test machine):
//   Start pressed and released a few times, so the title goes on to the level;
// - the placeholders named in the list below return 0 when reached (each entry says why);
//   any other placeholder stops the program with its one message, and the test fails naming it;
// - a stop of the game (a placeholder's, a data stop) is written down with the measures before
//   the child ends, so that the parent can say where it stopped;
// - the renderer is told the synthetic image's graphics microcode (it knows a microcode by its
//   bytes, and the image carries none of the console's);
// - at the level's first frame the level's display gets a depth buffer, which the graphics
//   start-up step that no description covers would give it.
// The world view's rectangle, the camera's projection, its side planes and the views' own lists
// are the game's: at the frame the level's picture is read the test checks that the world
// camera's side planes and its view's list follow the projection the game built, and that the
// frame's main list draws the level's model (an object the game's own loaders built from the
// image) through the game's sector drawing. The guard's behaviour script (run by the game's
// interpreter from the image's resources and tables) places the guard as a screen element: the
// test checks that the game registered the guard's node as a drawing root, which the world view
// draws from, standing where the script's display action puts it. The world frame draws the
// sectors through display mode 0, the full-screen picture object's view: the test checks that
// view 0 covers the display, that the camera that follows the player (attached to view 0 each
// frame, at the camera width the player's motion asks for) has its projection, which view 0's own
// list loads, that each corner of the model, through the matrix its drawing loaded, lies inside
// that camera's view volume, and that the level's picture read back from the screen shows the
// model where those corners land (and the screen clear around it). The model's draw compares
// depth against the depth buffer the view's clear filled. The guard reaches no pixel: an actor is
// drawn only through the geometry nodes under it, which only its clip's channels give it, and the
// synthetic level's actors have no clip.
// The screen of the private display is read back while the boot runs, as a person would see it:
// the title's picture, and a picture of the level's frames once they have run a while, which
// shows the level's screen clear in the colour of its fog light and the model in it. What the program's sound device
// played is read back from the file SDL's disk driver plays into: the sine that the level's start
// plays, the image's one sound effect.
//
// The boot runs in a child process (a death test): a stop ends that process as it would end the
// program, and the parent reads what the child measured from a file.

#include "audio.h"
#include "callbacks.h"
#include "crash_reporter.h"
#include "game.h"
#include "input_hooks.h"
#include "program.h"
#include "program_identity.h"
#include "replay.h"

#include "boot_test_support.h"
#include "synthetic_cartridge.h"

#include "game_functions.h"
#include "harness/fakes.h"
#include "kalvane/error_handling.h"
#include "kalvane/message_queue.h"
#include "kalvane/renderer_context.h"
#include "kalvane/timer.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/gbi_manager.h"
#include "lumo/lumo_context.h"
#include "lumo/rsp.h"
#include "lumo/state.h"
#include "lumo/workload_queue.h"
#include "quarn/call_check.h"
#include "quarn/config_path.h"
#include "quarn/game_registry.h"
#include "quarn/rdram.h"
#include "quarn/runtime.h"
#include "quarniled/camera_record.h"
#include "quarniled/game_code.h"
#include "quarniled/globals.h"
#include "quarniled/placeholder.h"
#include "quarniled/viewport_block.h"
#include "quarnui/ui_state.h"
#include "hooks/fatal_stop.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

// The window system's headers last: their macros would rename the others' names.
#include "screen.h"

using namespace quarniled::globals;

namespace {

using namespace std::chrono_literals;
using t2_test::ImageOptions;
using t2_test::SharedFolder;
using t2_test::synthetic_image;
using t2_test::use_private_display;

// ---- The placeholders the boot may reach ---------------------------------------------------------

struct Allowed {
    std::uint32_t address;
    const char* reason;
};

// Placeholders whose behaviour nothing documents; reached, they return 0.
const Allowed undocumented[] = {
    {0x80090EE0u, "graphics start-up step of the game initialisation; its behaviour is not documented"},
    {0x800A7568u, "where its ten objects are kept and how many element slots they get is not documented"},
    {0x800BC2ECu, "overlay table clear; the table's layout is not documented"},
    {0x800BC320u, "overlay table clear; the table's layout is not documented"},
    {0x80090F60u, "graphics step of the level start; its behaviour is not documented"},
    {0x800A7734u, "scene step of every level frame; its behaviour is not documented"},
    {0x800904BCu, "display size change of the video-change sequence; its behaviour is not documented"},
    {0x800BC460u, "second drawing step of the HUD pass; its behaviour is not documented"},
    {0x800959D8u, "screen sprite drawing; its behaviour is not documented"},
    {0x80094FD8u, "screen fade overlay; its drawing is not documented"},
    {0x800A6C90u, "the preparation it applies to each zone node at level start is not documented"},
};

// ---- What the child measures ----------------------------------------------------------------------

constexpr std::uint32_t level_running = 9;
constexpr int level_frames_wanted = 120;
// The level frame from which on the screen is read for the level's picture: past the video
// change that the level start begins, which holds the screen black for its first nine frames.
constexpr int level_picture_from = 90;
constexpr std::uint64_t counts_per_millisecond = 46875;
// The level's screen clear fills its view with the background colour that the world frame takes
// from the level's fog light: the light's colour as a person sees it (each channel of
// t2_test::fog_colour in eight bits; the frame buffer's five bits stay within the tolerance).
constexpr t2_test::Rgb fog_seen = {static_cast<int>(t2_test::fog_colour[0] * 255.0f),
                                   static_cast<int>(t2_test::fog_colour[1] * 255.0f),
                                   static_cast<int>(t2_test::fog_colour[2] * 255.0f)};
// The world view's display mode and view record, as the game's creation of the view leaves them:
// display 0's second view (the picture object's view took the first), named by its own record.
constexpr std::int32_t world_view_mode = 1;
constexpr std::uint32_t world_view_record = 0x800E5EF0u, world_camera = 0x800E5FC0u;

struct Measures {
    std::atomic<int> presented{0};
    std::atomic<int> presented_in_level{0};
    std::atomic<int> graphics_tasks{0};
    // The graphics tasks handed to the renderer in the level, and those its workload thread drew
    // there: the workloads it finished from the first screen update in the level on.
    std::atomic<int> level_graphics_tasks{0};
    std::atomic<std::int64_t> drawn_before_level{-1};
    std::atomic<std::int64_t> drawn_in_level{0};
    std::atomic<int> audio_tasks{0};
    std::atomic<bool> in_level{false};
    std::atomic<int> level_frames{0}; // written by game threads, one at a time
    int placed_actors = -1;           // counted at the level's first frame
    // The world view at the level's first frame: its mode, and whether its block names the world
    // view's record with the world camera in it.
    std::int32_t view_mode = -1;
    bool view_record_named = false, camera_attached = false;
    int frame_width = -1, frame_height = -1;
    // At the frame the level's picture is read from: whether the world camera's side planes and
    // its view's list are those of the projection the game built, and whether the frame's main
    // list drew the level's model (see model_drawn).
    bool planes_follow_projection = false;
    bool model_drawn = false;
    // At the same frame: whether view 0, the picture object's view that the sectors are drawn
    // through, covers the display; whether the camera attached to it has its projection and the
    // view's list loads it; and whether each corner of the level's model, through the matrix its
    // drawing loaded, lies in front of that camera inside the view (see model_in_view_zero).
    bool view_zero_whole = false, view_zero_projected = false, model_in_view_zero = false;
    // Where the game's projection puts the model: the box its corners land in, in pixels of the
    // display's frame buffer, the buffer's line length and the screen's size; set before
    // model_placed.
    float model_box[4] = {}; // left, top, right, bottom
    std::uint32_t buffer_line = 0, screen_width = 0, screen_height = 0;
    std::atomic<bool> model_placed{false};
    // At the same frame: whether the guard's script made its node a drawing root of the world view,
    // standing where its display action puts it (see guard_placed).
    bool guard_placed = false;
    std::uint32_t halted_in_state = 0, halted_in_level_frame = 0;
    bool halted = false;
    std::chrono::steady_clock::time_point level_start, level_end;
    std::uint64_t clock_skip = 0; // game threads only, one at a time
    // The screen as read back (by the watchdog thread alone): whether the title's picture was
    // seen, the level frame at which the level's picture was taken, and, in thousandths of its
    // pixels, how much of that picture differs from the title's and the larger share of a title
    // colour in it.
    std::atomic<bool> title_seen{false};
    std::atomic<int> level_picture_frame{-1};
    std::atomic<int> level_unlike_title{-1};
    std::atomic<int> level_title_colour{-1};
    // In thousandths of the level's picture: the share in the colour of the level's screen clear.
    std::atomic<int> level_clear_colour{-1};
    // The probes of the level's picture at the model's place (see look_at_screen): those inside it
    // that show something other than the screen clear, and those around it that show the clear.
    std::atomic<int> model_probes_drawn{-1}, clear_probes_around{-1};
};
Measures g_measures;

// The port's renderer context, counted on its way through.
class CountingContext final : public kalvane::renderer::RendererContext {
public:
    explicit CountingContext(std::unique_ptr<kalvane::renderer::RendererContext> inner) : inner_(std::move(inner)) {}
    bool valid() override { return inner_ != nullptr && inner_->valid(); }
    kalvane::renderer::SetupResult get_setup_result() const override { return inner_->get_setup_result(); }
    kalvane::renderer::GraphicsApi get_chosen_api() const override { return inner_->get_chosen_api(); }
    bool update_config(const kalvane::renderer::GraphicsConfig& a,
                       const kalvane::renderer::GraphicsConfig& b) override {
        return inner_->update_config(a, b);
    }
    void enable_instant_present() override { inner_->enable_instant_present(); }
    void send_dl(const kalvane::OSTask* task) override {
        if (task != nullptr) know_image_microcode(*task);
        ++g_measures.graphics_tasks;
        if (g_measures.in_level.load()) ++g_measures.level_graphics_tasks;
        inner_->send_dl(task);
    }
    void send_dummy_workload(std::uint32_t framebuffer) override { inner_->send_dummy_workload(framebuffer); }
    void update_screen() override {
        inner_->update_screen();
        ++g_measures.presented;
        if (!g_measures.in_level.load()) return;
        ++g_measures.presented_in_level;
        const std::int64_t drawn = workloads_drawn();
        if (g_measures.drawn_before_level.load() < 0) g_measures.drawn_before_level = drawn;
        g_measures.drawn_in_level = drawn - g_measures.drawn_before_level.load();
    }
    void shutdown() override { inner_->shutdown(); }
    std::uint32_t get_display_framerate() const override { return inner_->get_display_framerate(); }
    float get_resolution_scale() const override { return inner_->get_resolution_scale(); }
    void prepare_for_game() override { inner_->prepare_for_game(); }

private:
    // Fake: the renderer knows a graphics microcode by digests of its bytes, and the synthetic
    // image carries none of the console's; the bytes in its place are made known as an F3D build,
    // whose numbering the game's lists use. The lists are then interpreted as the program does.
    void know_image_microcode(const kalvane::OSTask& task) {
        auto* lumo = dynamic_cast<quarnui::renderer::LumoContext*>(inner_.get());
        Lumo::Application* app = lumo != nullptr ? lumo->application() : nullptr;
        Lumo::DisplayListInterpreter* interpreter = app != nullptr ? app->interpreter() : nullptr;
        Lumo::State* state = app != nullptr ? app->frameState() : nullptr;
        if (interpreter == nullptr || state == nullptr) return;
        const std::uint32_t text = task.ucode & 0xFFFFF8u, data = task.ucode_data & 0xFFFFF8u;
        if (microcode_ != nullptr && interpreter->lastTextAddress == text && interpreter->lastDataAddress == data)
            return;
        const Lumo::GBIDescription* build = Lumo::findGBIDescription("2.0D, 04-01-96 (F3D SDK 2.0F)");
        Lumo::GBIDatabase database;
        database.text = {{task.ucode_size, XXH3_64bits(state->rdram + text, task.ucode_size), {build}}};
        database.data = {{task.ucode_data_size, XXH3_64bits(state->rdram + data, task.ucode_data_size), {build}}};
        microcode_ = std::make_unique<Lumo::GBIManager>(std::move(database));
        Lumo::GBI* gbi = microcode_->getGBIForRDRAM(state->rdram, text, data);
        if (gbi == nullptr) return;
        interpreter->currentGBI = gbi;
        interpreter->lastTextAddress = text;
        interpreter->lastDataAddress = data;
        state->rsp->setGBI(*gbi);
    }

    // The workloads the renderer's workload thread has finished drawing.
    std::int64_t workloads_drawn() const {
        const auto* lumo = dynamic_cast<const quarnui::renderer::LumoContext*>(inner_.get());
        const Lumo::Application* app = lumo != nullptr ? lumo->application() : nullptr;
        const Lumo::WorkloadQueue* queue = app != nullptr ? app->workloads() : nullptr;
        return queue != nullptr ? static_cast<std::int64_t>(queue->processedWorkloadId()) : 0;
    }

    std::unique_ptr<kalvane::renderer::RendererContext> inner_;
    // The synthetic image's microcode as a known build (the graphics thread's alone).
    std::unique_ptr<Lumo::GBIManager> microcode_;
};

std::unique_ptr<kalvane::renderer::RendererContext>
counted_context(std::uint8_t* rdram, const quarn::HostWindow& window, bool developer_mode) {
    return std::make_unique<CountingContext>(t2::create_render_context(rdram, window, developer_mode));
}

std::atomic<kalvane::rsp::UcodeFunction> g_audio_microcode{nullptr};
int counted_audio_microcode(std::uint8_t* rdram, std::uint32_t ucode_address) {
    ++g_measures.audio_tasks;
    return g_audio_microcode.load()(rdram, ucode_address);
}
kalvane::rsp::UcodeFunction counted_microcode(const kalvane::OSTask& task) {
    const kalvane::rsp::UcodeFunction real = t2::select_rsp_microcode(task);
    if (real == nullptr) return nullptr;
    g_audio_microcode.store(real);
    return &counted_audio_microcode;
}

void pump_and_boot(void* graphics_data) {
    t2::pump_events(graphics_data);
    t2::update_boot(std::chrono::steady_clock::now());
}

// The game clock a millisecond ahead at every reading.
void skipping_clock(std::uint8_t* rdram, CpuContext* ctx) {
    kalvane::osGetTime_quarn(rdram, ctx);
    g_measures.clock_skip += counts_per_millisecond;
    const std::uint64_t now =
        ((static_cast<std::uint64_t>(quarn::gpr_u32(ctx, reg::v0)) << 32) | quarn::gpr_u32(ctx, reg::v1)) +
        g_measures.clock_skip;
    quarn::set_gpr_u32(ctx, reg::v0, static_cast<std::uint32_t>(now >> 32));
    quarn::set_gpr_u32(ctx, reg::v1, static_cast<std::uint32_t>(now));
}

// The actors the level load placed: the active root's list.
int placed_actors(const std::uint8_t* rdram) {
    int count = 0;
    const std::uint32_t active = quarn::load_u32(rdram, 0x800F5C40u);
    for (std::uint32_t c = quarn::load_u32(rdram, active + 0x08); c != 0 && count < 100;
         c = quarn::load_u32(rdram, c + 0x14))
        ++count;
    return count;
}

// The view rectangle the level's frames are drawn in (in the 640 x 480 frame every reader of a
// view block scales from): 200 x 90 pixels of the level's 300-pixel lines (rows 30 to 119). The
// display has no depth buffer (nothing built gives it one: the undocumented graphics start-up
// step stands in as nothing), so the view's depth clear writes from address 0, over the same
// rows of 600 bytes: they stay within the boot segment's code (to 0x80011940), whose bytes the
// port never reads, below its data.
constexpr std::int32_t level_view[4] = {64, 48, 384, 192}; // left, top, right, bottom

// Whether the world camera's side planes are those its view's projection implies: through the
// eye, across at the projection's x scale and up at its y scale (a point of the camera's space is
// inside while |x| <= z / M[0][0] and |y| <= z / M[1][1]), and whether the view's own list loads
// the camera's viewport and the projection before its end.
bool planes_follow_projection(const std::uint8_t* rdram) {
    using quarniled::CameraRecord;
    using quarniled::ViewRecord;
    const std::uint32_t camera = quarn::load_u32(rdram, world_camera);
    if (camera == 0) return false;
    const float across = 1.0f / quarn::load_f32(rdram, world_view_record + ViewRecord::projection),
                up = 1.0f / quarn::load_f32(rdram, world_view_record + ViewRecord::projection + 20);
    if (!(across > 0.0f) || !(up > 0.0f) || !std::isfinite(across) || !std::isfinite(up)) return false;
    const float lx = std::sqrt(1.0f + across * across), ly = std::sqrt(1.0f + up * up);
    const float expected[4][4] = {{1 / lx, 0, -across / lx, 0},
                                  {-1 / lx, 0, -across / lx, 0},
                                  {0, 1 / ly, -up / ly, 0},
                                  {0, -1 / ly, -up / ly, 0}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const CameraRecord::SidePlane& plane = CameraRecord::side_planes[i];
        for (std::uint32_t k = 0; k < 3; ++k)
            if (std::abs(quarn::load_f32(rdram, camera + plane.normal + 4 * k) - expected[i][k]) > 1e-5f) return false;
        if (quarn::load_f32(rdram, camera + plane.distance) != expected[i][3]) return false;
    }
    const std::uint32_t list = world_view_record + ViewRecord::display_list;
    if (quarn::load_u32(rdram, list) != 0x03800010u ||
        (quarn::load_u32(rdram, list + 4) | 0x80000000u) != camera + CameraRecord::viewport ||
        quarn::load_u32(rdram, list + 8) != 0x01030040u ||
        (quarn::load_u32(rdram, list + 12) | 0x80000000u) != world_view_record + ViewRecord::fixed_projection)
        return false;
    for (std::uint32_t at = list + 16; at < world_view_record + ViewRecord::display_list_end; at += 8)
        if (quarn::load_u32(rdram, at) == 0xB8000000u) return true;
    return false;
}

// Whether the frame's main list (from the start of its buffer to its write pointer) draws the
// level's model as the game's loaders built it from the image: the zone tree's sector node's one
// child, a model node whose pair names the geometric object, whose one element is the prebuilt
// list of a vertex block. Its drawing loads the object's model-view and forced matrices, then
// points the archive's vertex segment at the block and calls the block's list.
bool model_drawn(const std::uint8_t* rdram) {
    constexpr std::uint32_t main_list_start = 0x800F5C1Cu, model_node = 8, prebuilt_list = 0x80;
    const auto word = [rdram](std::uint32_t a) { return quarn::load_u32(rdram, a); };
    const std::uint32_t tree = word(zone_root), sector = tree != 0 ? word(tree + 0x08) : 0;
    const std::uint32_t node = sector != 0 ? word(sector + 0x08) : 0;
    if (node == 0 || word(node) != model_node || word(node + 0x04) == 0) return false;
    const std::uint32_t object = word(word(node + 0x04));
    if (object == 0 || word(object + 0x38) != 1 || word(word(object + 0x0C)) != prebuilt_list) return false;
    const std::uint32_t element = word(word(object + 0x10));
    const std::uint32_t block = word(element + 4) & 0x1FFFFFFFu, list = word(element + 8) & 0x1FFFFFFFu;
    bool matrices = false;
    for (std::uint32_t at = word(main_list_start); at + 16 <= word(main_pointer); at += 8) {
        if (word(at) == 0x01020040u) matrices = false; // a model-view matrix loaded
        if (word(at) == 0x039C0010u) matrices = true;  // the forced matrix's last quarter
        if (matrices && word(at) == (0xBC000006u | t2_test::vertex_segment << 10) && word(at + 4) == block &&
            word(at + 8) == 0x06000000u && word(at + 12) == list)
            return true;
    }
    return false;
}

// View 0: display 0's first view, which the picture object made.
constexpr std::uint32_t view_zero_record = 0x800E72D8u;
std::uint32_t view_zero(const std::uint8_t* rdram) {
    const std::uint32_t display = quarn::load_u32(rdram, 0x800EFE84u);
    return display == 0 ? 0 : quarn::load_u32(rdram, display + 0x74);
}

// Whether view 0 covers its display: from the first pixel of the first line to the display's line
// length and height, as the picture object opened it.
bool view_zero_whole(const std::uint8_t* rdram) {
    using quarniled::ViewportBlock;
    const std::uint32_t display = quarn::load_u32(rdram, 0x800EFE84u), block = view_zero(rdram);
    if (block == 0) return false;
    const auto word = [rdram](std::uint32_t a) { return quarn::load_u32(rdram, a); };
    return word(block + ViewportBlock::top) == 0 && word(block + ViewportBlock::left) == 0 &&
           word(block + ViewportBlock::right) == word(display + 0x04) &&
           word(block + ViewportBlock::bottom) == word(display + 0x08) && word(display + 0x04) != 0 &&
           word(block + ViewportBlock::view_record) == view_zero_record;
}

// Whether the camera attached to view 0 has a projection, and view 0's own list loads that
// camera's viewport and the projection before its end.
bool view_zero_projected(const std::uint8_t* rdram) {
    using quarniled::CameraRecord;
    using quarniled::ViewRecord;
    const auto word = [rdram](std::uint32_t a) { return quarn::load_u32(rdram, a); };
    const std::uint32_t camera = word(view_zero_record + ViewRecord::camera);
    if (camera == 0 || word(camera + CameraRecord::projection_kind) == 0) return false;
    const std::uint32_t list = view_zero_record + ViewRecord::display_list;
    return word(list) == 0x03800010u && (word(list + 4) | 0x80000000u) == camera + CameraRecord::viewport &&
           word(list + 8) == 0x01030040u &&
           (word(list + 12) | 0x80000000u) == view_zero_record + ViewRecord::fixed_projection;
}

// Whether every corner of the level's model, taken through the matrix its drawing in the frame's
// main list loaded (the forced matrix that the drawing made of the model-view and view 0's
// projection), lies in front of the camera and inside the view's volume: |x|, |y| and |z| within
// w, and w above 0. The corners' places in the frame buffer, through the viewport view 0's list
// loads, are kept in the measures.
bool model_in_view_zero(const std::uint8_t* rdram) {
    constexpr std::uint32_t main_list_start = 0x800F5C1Cu;
    const auto word = [rdram](std::uint32_t a) { return quarn::load_u32(rdram, a); };
    std::uint32_t forced = 0;
    for (std::uint32_t at = word(main_list_start); at + 8 <= word(main_pointer); at += 8) {
        if (word(at) == 0x039E0010u) forced = word(at + 4) | 0x80000000u; // the forced matrix's first quarter
        if (word(at) != (0xBC000006u | t2_test::vertex_segment << 10) || forced == 0) continue;
        float m[4][4];
        for (std::uint32_t e = 0; e < 16; ++e) {
            const std::uint32_t shift = e % 2 == 0 ? 16 : 0;
            const auto whole = static_cast<std::int16_t>(word(forced + 4 * (e / 2)) >> shift);
            const auto part = static_cast<std::uint16_t>(word(forced + 0x20 + 4 * (e / 2)) >> shift);
            m[e / 4][e % 4] = static_cast<float>(static_cast<std::int32_t>(whole) * 65536 + part) / 65536.0f;
        }
        const std::uint32_t vertices = word(at + 4) | 0x80000000u;
        const std::uint32_t viewport = word(view_zero_record + quarniled::ViewRecord::display_list + 4) | 0x80000000u;
        const auto quarter = [&](std::uint32_t i) {
            return static_cast<float>(static_cast<std::int16_t>(quarn::load_u16(rdram, viewport + 2 * i))) / 4.0f;
        };
        float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
        for (std::uint32_t v = 0; v < 4; ++v) {
            const float p[3] = {static_cast<float>(quarn::load_s16(rdram, vertices + 16 * v)),
                                static_cast<float>(quarn::load_s16(rdram, vertices + 16 * v + 2)),
                                static_cast<float>(quarn::load_s16(rdram, vertices + 16 * v + 4))};
            float clip[4];
            for (int k = 0; k < 4; ++k) clip[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
            if (!(clip[3] > 0.0f)) return false;
            for (int k = 0; k < 3; ++k)
                if (!(std::abs(clip[k]) <= clip[3])) return false;
            // As the microcode maps it: the viewport's scale and translation, y down the screen.
            const float x = clip[0] / clip[3] * quarter(0) + quarter(4),
                        y = -clip[1] / clip[3] * quarter(1) + quarter(5);
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
        if (!g_measures.model_placed) {
            std::copy(std::begin(box), std::end(box), g_measures.model_box);
            g_measures.buffer_line = word(word(0x800EFE84u) + 0x04);
            g_measures.screen_width = word(0x8001A110u);
            g_measures.screen_height = word(0x8001A114u);
            g_measures.model_placed = true;
        }
        return true;
    }
    return false;
}

// The view block of a display mode: the display table's display of that mode, its view slot there.
std::uint32_t view_block(const std::uint8_t* rdram, std::int32_t mode) {
    constexpr std::uint32_t display_table = 0x800EFE84u;
    if (mode < 0 || mode / 2 > 3) return 0;
    const std::uint32_t display = quarn::load_u32(rdram, display_table + 4 * static_cast<std::uint32_t>(mode / 2));
    return display == 0 ? 0 : quarn::load_u32(rdram, display + 0x74 + 4 * static_cast<std::uint32_t>(mode % 2));
}

// Whether the guard's node is a registered drawing root (in the registry, with the root bits of its
// flag word), placed by the guard's script: its world transform stands at the point the script's
// display action gives, at the scale of the world view's width in the 640-wide frame.
bool guard_placed(const std::uint8_t* rdram) {
    constexpr std::uint32_t roots = 0x800EA410u, root_count = 0x800C9580u, root_bits = 0x21, scaled = 4;
    const auto word = [rdram](std::uint32_t a) { return quarn::load_u32(rdram, a); };
    const std::uint32_t count = word(root_count);
    for (std::uint32_t i = 0; i < count && i < 32; ++i) {
        const std::uint32_t node = word(roots + 4 * i), data = word(node + 0x04);
        if (word(node) != 2 || data == 0 || word(word(data + 0x04) + 0x04) != actor_test::guard_id) continue;
        if ((word(node + 0x30) & root_bits) != root_bits) return false;
        const std::uint32_t world = word(node + 0x24);
        const float scale =
            static_cast<float>(word(view_block(rdram, world_view_mode) + quarniled::ViewportBlock::frame_width)) /
            640.0f;
        if (word(world) != scaled || quarn::load_f32(rdram, world + 0x34) != scale ||
            quarn::load_f32(rdram, world + 0x54) != scale)
            return false;
        for (std::uint32_t k = 0; k < 3; ++k)
            if (quarn::load_f32(rdram, world + 4 + 4 * k) != t2_test::guard_point[k]) return false;
        return true;
    }
    return false;
}

// The engine loop's frame, counted while the level runs; the scenario ends after enough frames.
void counted_frame(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u32(rdram, engine_state) == level_running) {
        if (g_measures.level_frames == 0) {
            g_measures.level_start = std::chrono::steady_clock::now();
            g_measures.placed_actors = placed_actors(rdram);
            g_measures.in_level = true;
            using quarniled::ViewportBlock;
            // The world view's mode, which the level's screen clear and its world view frame use.
            const std::int32_t mode = static_cast<std::int16_t>(quarn::load_u16(rdram, view_mode_half));
            g_measures.view_mode = mode;
            if (const std::uint32_t block = view_block(rdram, mode); block != 0) {
                const std::uint32_t record = quarn::load_u32(rdram, block + ViewportBlock::view_record);
                g_measures.view_record_named = record == world_view_record;
                g_measures.camera_attached =
                    record != 0 && quarn::load_u32(rdram, record + quarniled::ViewRecord::camera) ==
                                       quarn::load_u32(rdram, world_camera);
            }
            // Fake: no description exists of the graphics start-up step that would give the
            // display its depth buffer (it stands in as nothing), so the test gives display 0 one
            // past the console's 8 MiB, in memory the port has and the game never uses: the
            // world view's depth clear fills the whole view.
            if (const std::uint32_t display = quarn::load_u32(rdram, 0x800EFE84u); display != 0)
                quarn::store_u32(rdram, display + 0x18, t2_test::depth_buffer);
        }
        g_measures.frame_width = static_cast<int>(quarn::load_u32(rdram, 0x8001A110u));
        g_measures.frame_height = static_cast<int>(quarn::load_u32(rdram, 0x8001A114u));
        if (g_measures.level_frames == level_picture_from) {
            g_measures.planes_follow_projection = planes_follow_projection(rdram);
            g_measures.model_drawn = model_drawn(rdram);
            g_measures.view_zero_whole = view_zero_whole(rdram);
            g_measures.view_zero_projected = view_zero_projected(rdram);
            g_measures.model_in_view_zero = model_in_view_zero(rdram);
            g_measures.guard_placed = guard_placed(rdram);
        }
        if (g_measures.level_frames == level_frames_wanted) {
            g_measures.level_end = std::chrono::steady_clock::now();
            quarn::quit();
            kalvane::idle_forever(rdram);
        }
        ++g_measures.level_frames;
    }
    func_80026A8C_body(rdram, ctx);
}

// The game's debug halt, which parks the thread for good after one of the game's own checks
// failed: the scenario ends there, with where it stopped.
void observed_halt(std::uint8_t* rdram, CpuContext* ctx) {
    g_measures.halted = true;
    g_measures.halted_in_state = quarn::load_u32(rdram, engine_state);
    g_measures.halted_in_level_frame = static_cast<std::uint32_t>(g_measures.level_frames.load());
    g_measures.level_end = std::chrono::steady_clock::now();
    quarn::quit();
    func_80004710_body(rdram, ctx);
}

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", v);
    return buffer;
}

// The listed placeholders that are still placeholders, each made a fake that returns 0.
std::vector<std::unique_ptr<harness::FakeFunction>> stand_in_listed() {
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes;
    for (const Allowed& entry : undocumented)
        if (entry.address != 0 && quarn::game_code::is_placeholder(entry.address))
            fakes.push_back(std::make_unique<harness::FakeFunction>(
                entry.address, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0); }));
    return fakes;
}

// The child's fakes of listed placeholders (alive while it runs) and its results file.
std::vector<std::unique_ptr<harness::FakeFunction>>* g_fakes = nullptr;
std::filesystem::path g_results;

// The measures, the first line of a stop's message (empty without a stop) and the listed
// placeholders the boot reached ("reached ADDRESS ...").
void write_results(const std::filesystem::path& results, std::string_view stop) {
    std::ofstream out(results);
    out << "presented " << g_measures.presented.load() << "\n";
    out << "presented_in_level " << g_measures.presented_in_level.load() << "\n";
    out << "graphics_tasks " << g_measures.graphics_tasks.load() << "\n";
    out << "audio_tasks " << g_measures.audio_tasks.load() << "\n";
    out << "output_frames " << t2::queued_output_bytes() / 8 << "\n";
    out << "level_frames " << g_measures.level_frames.load() << "\n";
    out << "placed_actors " << g_measures.placed_actors << "\n";
    out << "view_mode " << g_measures.view_mode << "\n";
    out << "view_record_named " << (g_measures.view_record_named ? 1 : 0) << "\n";
    out << "camera_attached " << (g_measures.camera_attached ? 1 : 0) << "\n";
    out << "planes_follow_projection " << (g_measures.planes_follow_projection ? 1 : 0) << "\n";
    out << "model_drawn " << (g_measures.model_drawn ? 1 : 0) << "\n";
    out << "view_zero_whole " << (g_measures.view_zero_whole ? 1 : 0) << "\n";
    out << "view_zero_projected " << (g_measures.view_zero_projected ? 1 : 0) << "\n";
    out << "model_in_view_zero " << (g_measures.model_in_view_zero ? 1 : 0) << "\n";
    out << "guard_placed " << (g_measures.guard_placed ? 1 : 0) << "\n";
    out << "frame_size " << g_measures.frame_width << " " << g_measures.frame_height << "\n";
    out << "halted " << (g_measures.halted ? 1 : 0) << "\n";
    out << "halted_in_state " << g_measures.halted_in_state << "\n";
    out << "halted_in_level_frame " << g_measures.halted_in_level_frame << "\n";
    out << "title_seen " << (g_measures.title_seen ? 1 : 0) << "\n";
    out << "level_picture_frame " << g_measures.level_picture_frame.load() << "\n";
    out << "level_unlike_title " << g_measures.level_unlike_title.load() << "\n";
    out << "level_title_colour " << g_measures.level_title_colour.load() << "\n";
    out << "level_clear_colour " << g_measures.level_clear_colour.load() << "\n";
    out << "model_probes_drawn " << g_measures.model_probes_drawn.load() << "\n";
    out << "clear_probes_around " << g_measures.clear_probes_around.load() << "\n";
    out << "level_graphics_tasks " << g_measures.level_graphics_tasks.load() << "\n";
    out << "drawn_in_level " << g_measures.drawn_in_level.load() << "\n";
    out << "level_seconds " << std::chrono::duration<double>(g_measures.level_end - g_measures.level_start).count()
        << "\n";
    std::string line(stop.substr(0, stop.find('\n')));
    out << "stopped " << line << "\n";
    // What the call check found while the whole game ran (a build with it compiled in).
    out << "call_check";
    for (const std::string& fault : quarn::call_check::faults()) out << " [" << fault << "]";
    out << "\n";
    out << "reached";
    if (g_fakes != nullptr)
        for (const auto& fake : *g_fakes)
            if (fake->call_count() > 0) out << " " << hex(fake->address());
    out << "\n";
}

// A stop of the game (from any thread): its message on standard error as the program prints it,
// and what the child measured up to it; the child then ends at once.
void record_stop(kalvane::FatalStream, kalvane::ExitKind, int, std::string_view message) {
    g_measures.level_end = std::chrono::steady_clock::now();
    std::fwrite(message.data(), 1, message.size(), stderr);
    write_results(g_results, message);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

// The title's picture: both of its colours, each over a tenth of the screen at least.
bool shows_title(const t2_test::ScreenShot& screen) {
    for (const std::uint16_t colour : t2_test::title_colours)
        if (screen.share_near(t2_test::shown(colour)) < 0.10) return false;
    return true;
}

int thousandths(double share) { return static_cast<int>(share * 1000.0); }

// The level's picture at the model's place, as the game's projection puts it (model_in_view_zero):
// five probes inside the box its corners land in, each a fifth of the box from the next and from
// its edges, must show the model (anything but the screen clear's colour), and one probe beyond
// each edge, a third of the box's size outside it, must show the screen clear. The screen shows
// the display's frame buffer as the video interface reads it: lines of the screen's width from
// the buffer's start, while the display draws lines of its own length (the display size change
// the README names leaves them 300 pixels long on a 400-pixel screen), so a buffer pixel lies on
// the screen where its offset in the buffer falls, scaled from the screen's size to the window's.
void probe_model(const t2_test::ScreenShot& level) {
    const float* box = g_measures.model_box;
    const float w = box[2] - box[0], h = box[3] - box[1];
    const auto seen = [&](float x, float y) -> const t2_test::Rgb* {
        if (x < 0 || y < 0 || x >= static_cast<float>(g_measures.buffer_line)) return nullptr;
        const std::uint64_t offset =
            static_cast<std::uint64_t>(y) * g_measures.buffer_line + static_cast<std::uint64_t>(x);
        const double line = static_cast<double>(offset / g_measures.screen_width),
                     column = static_cast<double>(offset % g_measures.screen_width);
        const int wx = static_cast<int>((column + 0.5) * level.width / g_measures.screen_width);
        const int wy = static_cast<int>((line + 0.5) * level.height / g_measures.screen_height);
        if (wx >= level.width || wy >= level.height) return nullptr;
        return &level.at(wx, wy);
    };
    const auto clear = [](const t2_test::Rgb& p) {
        return std::abs(p.r - fog_seen.r) <= 24 && std::abs(p.g - fog_seen.g) <= 24 && std::abs(p.b - fog_seen.b) <= 24;
    };
    int drawn = 0, around = 0;
    for (const auto& [fx, fy] : {std::pair{0.5f, 0.5f}, {0.3f, 0.3f}, {0.7f, 0.3f}, {0.3f, 0.7f}, {0.7f, 0.7f}}) {
        const t2_test::Rgb* p = seen(box[0] + fx * w, box[1] + fy * h);
        if (p != nullptr && !clear(*p)) ++drawn;
    }
    for (const auto& [fx, fy] : {std::pair{-0.33f, 0.5f}, {1.33f, 0.5f}, {0.5f, -0.33f}, {0.5f, 1.33f}}) {
        const t2_test::Rgb* p = seen(box[0] + fx * w, box[1] + fy * h);
        if (p != nullptr && clear(*p)) ++around;
    }
    g_measures.model_probes_drawn = drawn;
    g_measures.clear_probes_around = around;
}

// The watchdog's look at the screen: the title's picture while the boot has not reached the
// level, then one picture of the level's frames, compared with the title's. Both are kept in
// the folder that T2_BOOT_SCREENSHOTS names, when it is set.
void look_at_screen(std::optional<t2_test::ScreenShot>& title) {
    const int frames = g_measures.level_frames.load();
    if (frames == 0 && !g_measures.title_seen) {
        std::optional<t2_test::ScreenShot> screen = t2_test::read_screen();
        if (screen && shows_title(*screen)) {
            title = std::move(screen);
            g_measures.title_seen = true;
        }
        return;
    }
    // The picture is taken once the model's place is known, or, where it never is, some frames on.
    if (frames < level_picture_from || !title || g_measures.level_picture_frame >= 0 ||
        (!g_measures.model_placed && frames < level_picture_from + 10))
        return;
    const std::optional<t2_test::ScreenShot> level = t2_test::read_screen();
    if (!level || level->pixels.size() != title->pixels.size()) return;
    g_measures.level_unlike_title = thousandths(level->share_unlike(*title));
    double title_colour = 0;
    for (const std::uint16_t colour : t2_test::title_colours)
        title_colour = std::max(title_colour, level->share_near(t2_test::shown(colour)));
    g_measures.level_title_colour = thousandths(title_colour);
    g_measures.level_clear_colour = thousandths(level->share_near(fog_seen));
    if (g_measures.model_placed) probe_model(*level);
    g_measures.level_picture_frame = frames;
    if (const char* keep = std::getenv("T2_BOOT_SCREENSHOTS")) {
        title->write_ppm(std::filesystem::path(keep) / "title.ppm");
        level->write_ppm(std::filesystem::path(keep) / "level.ppm");
    }
}

// The boot itself, in the child: writes what it measured to `results` and ends the process with
// status 0, or ends it as the program would at a stop.
[[noreturn]] void boot_and_measure(const std::filesystem::path& folder, const std::filesystem::path& results,
                                   const ImageOptions& image_options) {
    const auto started = std::chrono::steady_clock::now();
    const std::filesystem::path app_folder = folder / t2::program_id;
    std::filesystem::create_directories(app_folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    // The stops are what a test about a stop looks at; the other boots are measured.
    const bool measured = !image_options.game_initialisation_unbuilt && !image_options.without_first_picture &&
                          !image_options.wild_free_memory;
    // No sound device on the test machine: a measured boot's device is SDL's disk driver, which
    // plays it into a file that the parent reads, at the pace a device would (and says so on
    // standard error, which a test about a stop reads: there the dummy driver plays it).
    setenv("SDL_AUDIODRIVER", measured ? "disk" : "dummy", 1);
    setenv("SDL_DISKAUDIOFILE", (folder / "audio.raw").c_str(), 1);
    quarn::set_config_path(app_folder);

    const std::vector<std::uint8_t> image = synthetic_image(image_options);
    quarn::GameEntry game = t2::port_games().front();
    game.rom_hash = quarn::image_hash(image);
    quarn::register_game(game);
    quarn::write_image_file(quarn::stored_image_path(game.game_id), image);

    // The crash reporter as the program installs it (without its message box).
    t2::install_crash_reporter(app_folder, t2::program_name, false);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    t2::open_audio_device(48000);
    t2::prepare_game(app_folder);
    // The error box would wait for a person under the private display: its texts go to a file the
    // parent reads.
    quarnui::set_message_sink(
        [folder](const std::string& text) { std::ofstream(folder / "boxes.txt", std::ios::app) << text << "\n"; });
    t2::set_window_size(640, 480);
    t2::set_single_player_mode(true);
    t2::ReplayScript script;
    for (int press = 0; press < 8; ++press) {
        script.controller.push_back({0.5 + press * 0.5, 0x1000, 0, 0});
        script.controller.push_back({0.75 + press * 0.5, 0x0000, 0, 0});
    }
    t2::set_replay_script(std::move(script));
    t2::set_boot_request({true, 0.0});

    harness::ScopedSlot clock(0x8000D0A0u, &skipping_clock);
    harness::ScopedSlot frame(0x80026A8Cu, &counted_frame);
    harness::ScopedSlot halt(0x80004710u, &observed_halt);
    auto fakes = stand_in_listed();
    g_fakes = &fakes;
    g_results = results;
    // A stop is recorded with the measures, except where the test is about the stop itself.
    if (measured) kalvane::set_fatal_handler(&record_stop);
    std::unique_ptr<harness::ScopedSlot> unbuilt;
    if (image_options.game_initialisation_unbuilt)
        unbuilt = std::make_unique<harness::ScopedSlot>(
            0x80025D30u, [](std::uint8_t*, CpuContext*) { quarn::game_code::not_built(0x80025D30u); });

    quarn::Version version;
    quarn::Version::from_string(t2::version_text, version);
    quarn::Configuration config = t2::program_configuration(version);
    config.rsp_microcode_lookup = &counted_microcode;
    config.renderer_callbacks.create_render_context = &counted_context;
    config.gfx_callbacks.pump_events = &pump_and_boot;

    // A level whose frames stop coming while the program runs on (the retraces are still shown)
    // has stalled: the child writes that down and ends. Should the level never come, it says how
    // far the boot got and ends. Both limits leave room for the sanitizer builds, in which a
    // level frame during the level start's video change has taken three and a half seconds.
    std::thread([started] {
        int seen = -1;
        auto since = std::chrono::steady_clock::now();
        std::optional<t2_test::ScreenShot> title;
        for (;;) {
            std::this_thread::sleep_for(50ms);
            look_at_screen(title);
            const auto now = std::chrono::steady_clock::now();
            const int frames = g_measures.level_frames.load();
            if (frames != seen) {
                seen = frames;
                since = now;
            } else if (frames > 0 && now - since > 20s) {
                g_measures.level_end = since;
                char stall[128];
                std::snprintf(stall, sizeof stall, "the level's frames stalled after frame %d", frames);
                write_results(g_results, stall);
                std::_Exit(0);
            }
            if (now - started > 180s) {
                std::fprintf(stderr, "the boot did not reach the level: %d presents\n", g_measures.presented.load());
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }).detach();

    quarn::start(config);

    write_results(results, "");
    std::_Exit(0);
}

std::map<std::string, std::string> read_results(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return values;
}

int number(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto it = values.find(key);
    return it == values.end() ? -1 : std::stoi(it->second);
}

// What the device played, as SDL's disk driver wrote it: float stereo frames at the device's rate,
// those of them that are not silent, the left channel's peak, and its lowest pitch over the
// windows of 20 ms that sound throughout (from the first rising zero crossing in the window to the
// last). The lowest: where the device has fallen behind, the output keeps every second frame of a
// piece, which doubles its pitch; where the device ran ahead of the game, a window has silence.
constexpr double device_rate = 48000;
struct Played {
    std::size_t frames = 0, sounding = 0;
    double peak = 0, lowest_pitch = 0;
};
Played played(const std::filesystem::path& file) {
    constexpr std::size_t window = 960;
    Played p;
    std::ifstream in(file, std::ios::binary);
    float frame[2];
    float before = 0;
    std::size_t in_window = 0, rises = 0, first_rise = 0, last_rise = 0;
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        const bool sounding = frame[0] != 0.0f || frame[1] != 0.0f;
        if (!sounding) {
            in_window = rises = 0;
        } else {
            ++p.sounding;
            p.peak = std::max(p.peak, static_cast<double>(std::abs(frame[0])));
            if (in_window > 0 && before < 0.0f && frame[0] >= 0.0f) {
                if (rises++ == 0) first_rise = p.frames;
                last_rise = p.frames;
            }
            if (++in_window == window) {
                if (rises > 1) {
                    const double pitch =
                        static_cast<double>(rises - 1) * device_rate / static_cast<double>(last_rise - first_rise);
                    p.lowest_pitch = p.lowest_pitch == 0 ? pitch : std::min(p.lowest_pitch, pitch);
                }
                in_window = rises = 0;
            }
        }
        before = frame[0];
        ++p.frames;
    }
    return p;
}

TEST(WholeProgramBootDeathTest, BootsThroughTheTitleIntoFramesOfTheLevel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    use_private_display();
    SharedFolder folder;
    const std::filesystem::path results = folder / "results.txt";
    std::filesystem::remove(folder / "audio.raw");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(boot_and_measure(folder.path(), results, {}), ::testing::ExitedWithCode(0), "");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const auto values = read_results(results);
    ASSERT_FALSE(values.empty()) << "the child wrote no results";
    const Played device = played(folder / "audio.raw");
    const int level_frames = number(values, "level_frames");
    const double level_seconds = std::stod(values.at("level_seconds"));
    std::printf(
        "whole-program boot: %.1f s wall; %d level frames in %.2f s (%.1f frames per second); %d presents "
        "(%d in the level), %d graphics tasks (%d in the level, %d of them drawn), %d audio tasks; the level's "
        "picture at frame %d, %d/1000 unlike the title's, %d/1000 in its clear colour, the model seen at %d of 5 "
        "probes and the clear around it at %d of 4; %d frames of the game's sound "
        "queued on the device, which played %zu frames (%zu not silent, peak %.3f, at %.0f Hz); placeholders reached: "
        "%s; the frame %s\n",
        wall, level_frames, level_seconds, level_frames > 1 && level_seconds > 0 ? level_frames / level_seconds : 0.0,
        number(values, "presented"), number(values, "presented_in_level"), number(values, "graphics_tasks"),
        number(values, "level_graphics_tasks"), number(values, "drawn_in_level"), number(values, "audio_tasks"),
        number(values, "level_picture_frame"), number(values, "level_unlike_title"),
        number(values, "level_clear_colour"), number(values, "model_probes_drawn"),
        number(values, "clear_probes_around"), number(values, "output_frames"), device.frames, device.sounding,
        device.peak, device.lowest_pitch, values.at("reached").c_str(), values.at("frame_size").c_str());

    // Through the game initialisation (its first picture shown), the title and the level load.
    // The pictures before the level are drawn by the CPU into the frame buffers; the sound
    // manager's audio tasks run from the game initialisation on.
    EXPECT_GT(number(values, "presented"), 0);
    EXPECT_GT(number(values, "audio_tasks"), 0);
    // The sound manager's output, handed by the audio interface to the program's output, reached
    // the device: it kept the device fed for much of the run (nine tenths here; a slower build
    // falls behind), while the device played the whole run.
    EXPECT_GE(device.frames, 48000u) << "the device played less than a second";
    EXPECT_GE(static_cast<std::size_t>(number(values, "output_frames")), device.frames / 4)
        << "frames of the game's sound queued on the device, which played " << device.frames;
    ASSERT_GE(level_frames, 1) << "the level did not start; " << values.at("stopped")
                               << (number(values, "halted")
                                       ? "; the game halted at one of its checks in engine state " +
                                             values.at("halted_in_state")
                                       : "");
    EXPECT_EQ(number(values, "placed_actors"), 2) << "the level's two actors";
    // The world view as the game created it: a view of its own, named by the world view's record,
    // which holds the world camera.
    EXPECT_EQ(number(values, "view_mode"), world_view_mode) << "the world view's display mode";
    EXPECT_EQ(number(values, "view_record_named"), 1) << "the world view's block names its own view record";
    EXPECT_EQ(number(values, "camera_attached"), 1) << "the world camera is attached to the world view";
    EXPECT_EQ(number(values, "planes_follow_projection"), 1)
        << "the world camera's side planes and its view's list follow the projection the game built";
    // The level's model, which the game's loaders built from the image into the level's one
    // sector, is drawn by the world frame's sector drawing: its matrices, its vertex block and its
    // list in the frame's main list.
    EXPECT_EQ(number(values, "model_drawn"), 1) << "the frame's main list draws the level's model";
    // Through view 0, the picture object's view: the whole display, with the projection of the
    // camera that follows the player, in whose view volume each corner of the model lies.
    EXPECT_EQ(number(values, "view_zero_whole"), 1) << "view 0 covers the display";
    EXPECT_EQ(number(values, "view_zero_projected"), 1)
        << "the camera attached to view 0 has its projection, which view 0's list loads";
    EXPECT_EQ(number(values, "model_in_view_zero"), 1)
        << "each corner of the level's model lies inside view 0's volume, through the matrix its drawing loaded";
    EXPECT_EQ(number(values, "guard_placed"), 1)
        << "the guard's script made its node a drawing root of the world view, where its display action puts it";
    // The level's start played the image's sound effect through the game's sound manager, its
    // sample voices, the synthesizer and the audio microcode: the device played the sine for half
    // a second at least of the level's two (about all of them here), at no less than half the
    // sine's own peak (the voice is centred, each channel gets cos 45 degrees of it), and at the
    // sine's pitch where the output kept pace.
    EXPECT_GE(device.sounding, static_cast<std::size_t>(device_rate / 2)) << "frames of the level's sound played";
    EXPECT_GE(device.peak, t2_test::sine_peak / 32768.0 / 2) << "the peak of the level's sound on the device";
    EXPECT_NEAR(device.lowest_pitch, t2_test::sine_periods * t2_test::sound_output_rate / t2_test::sine_samples, 30.0)
        << "the pitch of the level's sound on the device (the image's sine, in Hz)";

    // The level's frames, each a graphics task handed to the renderer and drawn by its workload
    // thread: all but the last few, which the frame close had not waited for, or the renderer not
    // drawn yet, when the scenario ended.
    EXPECT_EQ(values.at("stopped"), "");
    EXPECT_EQ(values.at("call_check"), "") << "game code read an argument its caller did not give it";
    EXPECT_EQ(number(values, "halted"), 0) << "halted in level frame " << values.at("halted_in_level_frame");
    EXPECT_GE(level_frames, level_frames_wanted);
    EXPECT_GE(number(values, "level_graphics_tasks"), level_frames_wanted - 2);
    EXPECT_GE(number(values, "drawn_in_level"), level_frames_wanted - 4) << "the level's tasks the renderer drew";
    EXPECT_GE(number(values, "presented_in_level"), level_frames_wanted / 2) << "the level's frames were shown";

    // What the screen showed: the title's picture, then, from the level's frames, a picture that
    // is no longer the title's and shows the level's screen clear in its view.
    EXPECT_EQ(number(values, "title_seen"), 1) << "the title's picture was never on the screen";
    ASSERT_GE(number(values, "level_picture_frame"), level_picture_from) << "no picture of the level was read";
    EXPECT_GE(number(values, "level_unlike_title"), 900) << "thousandths of the level's picture unlike the title's";
    EXPECT_LT(number(values, "level_title_colour"), 100) << "thousandths of the level's picture in a title colour";
    EXPECT_GE(number(values, "level_clear_colour"), 50)
        << "thousandths of the level's picture in its clear colour, the fog light's yellow";
    // The level's model on the screen, where the game's projection puts it, and the clear around it.
    EXPECT_EQ(number(values, "model_probes_drawn"), 5) << "probes of the picture at the model's place showing it";
    EXPECT_EQ(number(values, "clear_probes_around"), 4) << "probes of the picture around the model showing the clear";
}

// A resource the boot needs missing from the image: the resource loader's stop names it.
TEST(WholeProgramBootDeathTest, AMissingResourceStopsWithItsGroupAndId) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    use_private_display();
    SharedFolder folder;
    EXPECT_EXIT(boot_and_measure(folder.path(), folder / "results.txt", {.without_first_picture = true}),
                ::testing::ExitedWithCode(1),
                "The game data cannot be used \\(resource archive\\): resource \\(161, 32768\\) is in neither the "
                "main nor the current group directory\\.\n");
}

std::vector<std::string> crash_reports(const std::filesystem::path& folder) {
    std::vector<std::string> reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("crash-")) reports.push_back(entry.path().string());
    return reports;
}

// A placeholder reached on a game thread while every runtime thread runs: the person is told in
// the error box, then its one message on standard error and a prompt exit with status 1, which is
// no crash (no report is written).
TEST(WholeProgramBootDeathTest, APlaceholderReachedOnAGameThreadEndsTheProgramWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    use_private_display();
    SharedFolder folder;
    std::filesystem::remove(folder / "boxes.txt");
    EXPECT_EXIT(boot_and_measure(folder.path(), folder / "results.txt", {.game_initialisation_unbuilt = true}),
                ::testing::ExitedWithCode(1), "^game function 0x80025D30 is not built\n$");
    EXPECT_EQ(harness::read_text(folder / "boxes.txt").value_or(""), t2::unbuilt_function_message(0x80025D30u) + "\n");
    const std::vector<std::string> reports = crash_reports(folder / t2::program_id);
    EXPECT_TRUE(reports.empty()) << testing::PrintToString(reports);
}

// A damaged image whose boot writes through a wild pointer (the debug fill of its free memory, from
// an address where the console has no memory): the game ends with the address and the game
// function that wrote there, status 1 and no crash report, while every runtime thread runs.
TEST(WholeProgramBootDeathTest, AWildPointerOfADamagedImageEndsTheGameWithItsAddressAndFunction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    use_private_display();
    SharedFolder folder;
    EXPECT_EXIT(boot_and_measure(folder.path(), folder / "results.txt", {.wild_free_memory = true}),
                ::testing::ExitedWithCode(1),
                "^The game wrote to address 0x20000000, where the console has no memory, in game function "
                "0x80016220, so it has to stop\\.\n\nA damaged cartridge image does this\\. To use another image, drop "
                "its file on the launcher's window when the program starts again: it takes the stored image's "
                "place, and the stored one is kept beside it, with \\.invalid \\(or \\.invalid\\.1, "
                "\\.invalid\\.2, \\.\\.\\.\\) added to its name\\. If yours is the right one, please report the "
                "address and the function\\.\n$");
    const std::vector<std::string> reports = crash_reports(folder / t2::program_id);
    EXPECT_TRUE(reports.empty()) << testing::PrintToString(reports);
}

} // namespace
