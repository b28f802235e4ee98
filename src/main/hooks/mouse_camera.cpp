/*
 * Input polls add motion to a total under a mutex, and the frame start takes that total, clears it
 * and turns the camera by it. Before writing anything, the frame hook checks the game state, waits
 * for a new camera to settle, and follows a chain of game pointers, checking each one. Yaw turns
 * the rows of the camera's matrix and, in the follow view, its position around the followed
 * object. Tilt applies in free look alone.
 */
#include "hooks/mouse_camera.h"

#include "hooks/hook_support.h"
#include "quarn/rdram.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace t2 {

namespace {

constexpr std::uint32_t camera_object_address = 0x800E5FF8u;
constexpr std::uint32_t game_state_address = 0x800E5D43u;
constexpr std::uint32_t camera_lock_address = 0x800C87D0u;
constexpr std::uint8_t state_playing = 9;
constexpr std::uint32_t settle_frames = 30;
// Mouse units to radians: 100 units turn the camera by -0.4 radians.
constexpr float radians_per_unit = -0.004f;
constexpr float tilt_limit = 1.25f;

std::mutex g_motion_mutex;
float g_motion_x = 0, g_motion_y = 0;
std::atomic<MouseMotionSource> g_source{nullptr};

// Touched only on the game thread that runs the frame start.
std::uint32_t g_last_camera = 0;
std::uint32_t g_frames_since_change = 0;

void add_motion(float x, float y) {
    std::lock_guard lock(g_motion_mutex);
    g_motion_x += x;
    g_motion_y += y;
}

} // namespace

void set_mouse_motion_source(MouseMotionSource source) { g_source.store(source); }

void patch_poll_mouse_motion() {
    const MouseMotionSource source = g_source.load();
    if (source == nullptr) return;
    const auto [x, y] = source();
    if (x != 0.0f || y != 0.0f) add_motion(x, y);
}

void patch_add_mouse_motion(float x, float y) { add_motion(x, y); }

void patch_mouse_camera(std::uint8_t* rdram) {
    float mx, my;
    {
        // The total is taken before any check, so motion made while the camera may not turn is
        // dropped instead of arriving later as one jump.
        std::lock_guard lock(g_motion_mutex);
        mx = g_motion_x;
        my = g_motion_y;
        g_motion_x = g_motion_y = 0;
    }

    const std::uint32_t camera = quarn::load_u32(rdram, camera_object_address);
    if (quarn::load_u8(rdram, game_state_address) != state_playing || camera != g_last_camera) {
        g_last_camera = camera;
        g_frames_since_change = 0;
        return;
    }
    // After the frame that saw the change, 29 more frames return here; the 30th, with the counter
    // at 29, goes on, and the counter then rests at 30.
    if (g_frames_since_change <= settle_frames - 1) {
        const bool settled = g_frames_since_change == settle_frames - 1;
        ++g_frames_since_change;
        if (!settled) return;
    }

    if ((mx == 0.0f && my == 0.0f) || quarn::load_u8(rdram, camera_lock_address) != 0) return;
    if (!valid_word_record(camera)) return;
    const std::uint32_t subject = quarn::load_u32(rdram, camera + 0x04);
    if (!valid_word_record(subject)) return;
    const std::uint32_t transform = quarn::load_u32(rdram, camera + 0x20);
    if (!valid_word_record(transform)) return;
    const std::uint32_t followed = quarn::load_u32(rdram, subject + 0x10);
    if (!valid_word_record(followed)) return;
    const std::uint32_t flag_record = quarn::load_u32(rdram, followed + 0x0C);
    if (!valid_word_record(flag_record)) return;

    const std::uint8_t flags = quarn::load_u8(rdram, flag_record + 0x73);
    // Bit 0x80 without 0x02 leaves the camera alone, so free look below means that both bits are
    // set.
    if ((flags & 0x82) == 0x80) return;
    const bool free_look = (flags & 0x80) != 0;
    // This is the third element of the matrix's first row; a camera rolled further than this is
    // not turned.
    if (std::fabs(quarn::load_f32(rdram, transform + 0x18)) > 0.2f) return;

    const float object_x = quarn::load_f32(rdram, followed + 0x12C);
    const float object_y = quarn::load_f32(rdram, followed + 0x130);
    const float dx = quarn::load_f32(rdram, transform + 0x04) - object_x;
    const float dy = quarn::load_f32(rdram, transform + 0x08) - object_y;
    // The sum is NaN or infinite if either term is, so one test covers both.
    if (!std::isfinite(dx + dy)) return;
    // The camera must be within 0.5 units of the object in free look, or 30 units in the follow
    // view.
    if (dx * dx + dy * dy > (free_look ? 0.25f : 900.0f)) return;

    // The three rows lie 12 bytes apart, three floats each.
    const std::uint32_t rows[3] = {transform + 0x10, transform + 0x1C, transform + 0x28};
    const float a = mx * radians_per_unit;
    if (a != 0.0f) {
        const float c = std::cos(a), s = std::sin(a);
        if (!free_look) {
            quarn::store_f32(rdram, transform + 0x04, c * dx - s * dy + object_x);
            quarn::store_f32(rdram, transform + 0x08, s * dx + c * dy + object_y);
        }
        for (const std::uint32_t row : rows) {
            const float x = quarn::load_f32(rdram, row), y = quarn::load_f32(rdram, row + 4);
            quarn::store_f32(rdram, row, c * x - s * y);
            quarn::store_f32(rdram, row + 4, s * x + c * y);
        }
    }

    if (free_look && my != 0.0f) {
        const float current = std::atan2(quarn::load_f32(rdram, rows[1] + 8), quarn::load_f32(rdram, rows[2] + 8));
        // A tilt already past 1.25 becomes the limit itself, so the camera does not snap back:
        // from 1.4, a wanted 1.5 gives no turn and a wanted 1.3 turns by -0.1.
        const float limit = std::max(std::fabs(current), tilt_limit);
        const float wanted = current + my * radians_per_unit;
        const float turn = std::clamp(wanted, -limit, limit) - current;
        const float c = std::cos(turn), s = std::sin(turn);
        // Rotating the second row against the third raises the angle measured above by exactly
        // `turn`; both old values are read before either is written.
        for (std::uint32_t i = 0; i < 3; ++i) {
            const float r1 = quarn::load_f32(rdram, rows[1] + 4 * i);
            const float r2 = quarn::load_f32(rdram, rows[2] + 4 * i);
            quarn::store_f32(rdram, rows[1] + 4 * i, c * r1 + s * r2);
            quarn::store_f32(rdram, rows[2] + 4 * i, c * r2 - s * r1);
        }
    }
}

void reset_mouse_camera() {
    std::lock_guard lock(g_motion_mutex);
    g_motion_x = g_motion_y = 0;
    g_last_camera = 0;
    g_frames_since_change = 0;
}

} // namespace t2
