/*
 * Fits the game's 4:3 drawing to a wider picture by changing culling planes, horizontal positions
 * and display lists. A HUD pass starts when the aspect factor is fetched; rectangles drawn in it
 * are then tied to the left or right edge by commands put before and after them, and recorded.
 * Bounds groups measure later rectangles and get the same alignment when they lie near a recorded
 * one. Positions and oversized texture rectangles are handled apart from that HUD state, though
 * all share the widescreen factor.
 */
#include "hooks/widescreen.h"

#include "game_functions.h"
#include "hooks/extended_gbi.h"
#include "hooks/hook_support.h"
#include "quarn/rdram.h"
#include "quarniled/camera_record.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace t2 {

namespace {

constexpr std::uint32_t secondary_list_pointer = 0x800C8C2Cu;
constexpr std::uint32_t positions_table = 0x800E53B8u;
constexpr std::size_t position_count = 30;
constexpr std::size_t max_recorded = 32;
// The two sizes must match what the functions below write, since callers advance the list by them.
// Enable, push and scissor take 32 bytes and an alignment 16, making 48; the reset is an alignment
// and an 8-byte pop, making 24.
constexpr std::uint32_t prefix_size = 48;
constexpr std::uint32_t reset_size = 24;

// Edges in percent of the 4:3 screen, which lets rectangles be compared with the HUD anchor's
// values.
struct PercentRect {
    float x0, y0, x1, y1;
};

struct Recorded {
    PercentRect rect;
    std::uint32_t side;
};

// State carried between the hooks of a HUD pass. `widescreen` lasts for the pass, while
// `recording` may end sooner and leaves the recorded entries usable. A nonzero `group_slot` means
// a bounds group is open, and `reset_pending` that an alignment still has to be undone.
struct HudState {
    bool widescreen = false;
    bool recording = false;
    std::uint32_t anchor = 0;
    std::array<Recorded, max_recorded> recorded{};
    std::size_t recorded_count = 0;
    bool reset_pending = false;
    std::uint32_t group_slot = 0;
    PercentRect group{};

    // Inverted limits, so the first rectangle replaces them all; a group that measured nothing
    // still has x0 above x1.
    void reset_group() { group = {1e9f, 1e9f, -1e9f, -1e9f}; }
};

// The position the game chose and the widened one last put in memory. While memory still holds
// `written`, `game` is the true value.
struct Position {
    std::int16_t game = 0;
    std::int16_t written = 0;
    bool is_written = false;
};

HudState g_hud;
std::array<Position, position_count> g_positions{};

std::int32_t screen_width(const std::uint8_t* rdram) { return quarn::load_s32(rdram, screen_width_address); }
std::int32_t screen_height(const std::uint8_t* rdram) { return quarn::load_s32(rdram, screen_height_address); }

// enable; push; a scissor over the whole wide screen; alignment against `side`.
void write_alignment_prefix(std::uint8_t* rdram, std::uint32_t at, std::uint32_t side) {
    const std::int32_t w4 = 4 * screen_width(rdram);
    const std::int32_t h4 = 4 * screen_height(rdram);
    // For a 320-pixel screen at 16:9 the factor is 4/3, and the margin is 1280 / 3 / 2, rounded
    // down to 213 quarter pixels.
    const std::int32_t e = margin_quarter_pixels(screen_width(rdram), widescreen_factor());
    // Positions tied to the right edge are counted from it, so the screen width is taken off in
    // the upper halfword: -1280 gives 0xFB000000.
    const std::uint32_t offset = side == gbi::origin_right ? static_cast<std::uint32_t>(-w4) << 16 : 0;
    gbi::Writer(rdram, at).enable().push().scissor(-e, 0, w4 + e, h4).alignment(side, offset, offset);
}

void write_alignment_reset(std::uint8_t* rdram, std::uint32_t at) {
    gbi::Writer(rdram, at).alignment(gbi::origin_none, 0, 0).pop();
}

} // namespace

void patch_widen_side_planes(std::uint8_t* rdram, std::uint32_t camera) {
    const float f = widescreen_factor();
    if (f <= 1.0f) return;
    for (const std::uint32_t run : quarniled::CameraRecord::horizontal_planes) {
        const std::uint32_t plane = camera + run;
        float a = quarn::load_f32(rdram, plane);
        float c = quarn::load_f32(rdram, plane + 8);
        float d = quarn::load_f32(rdram, plane + 12);
        // Scaling c and d by the factor, then bringing a and c back to unit length, tilts the
        // plane outwards: a = 0.6 and c = 0.8 at 4/3 become about 0.49 and 0.87. Each call widens
        // again, so it must run once per freshly computed set of planes.
        const float cw = c * f;
        const float g = a * a + cw * cw;
        // A plane with neither component has no length to divide by and is left as it is.
        if (g == 0.0f) continue;
        const float length = std::sqrt(g);
        a = a / length;
        c = cw / length;
        d = d * f / length;
        quarn::store_f32(rdram, plane, a);
        quarn::store_f32(rdram, plane + 8, c);
        quarn::store_f32(rdram, plane + 12, d);
    }
}

std::uint32_t patch_set_widescreen_flag(std::uint32_t flags) { return widescreen_factor() > 1.0f ? flags | 1u : flags; }

// Starts a HUD pass: besides returning the factor, it sets the flags that the recording and bounds
// hooks test and empties the list of rectangles.
float patch_get_aspect_factor() {
    const float f = widescreen_factor();
    g_hud.widescreen = g_hud.recording = f > 1.0f;
    g_hud.recorded_count = 0;
    return f;
}

void patch_set_hud_anchor(std::uint32_t entry) { g_hud.anchor = g_hud.widescreen ? entry : 0; }
void patch_clear_hud_anchor() { g_hud.anchor = 0; }
void patch_clear_hud_recording() { g_hud.recording = false; }

// A pending reset is left in place, so a prefix already written can still be closed by
// patch_insert_pending_command.
void patch_reset_widescreen_state() {
    g_hud.recording = false;
    g_hud.widescreen = false;
    g_hud.anchor = 0;
    g_hud.recorded_count = 0;
}

std::uint32_t patch_record_rectangle(std::uint8_t* rdram, std::uint32_t display_list, std::uint32_t rectangle,
                                     std::uint32_t screen) {
    if (!g_hud.widescreen) return display_list;
    // Quarter pixels per percent: a 320-pixel width gives 12.8, so an edge at 640 is at 50
    // percent.
    const float ux = 4.0f * static_cast<float>(quarn::load_s32(rdram, screen + 0x1C)) / 100.0f;
    const float uy = 4.0f * static_cast<float>(quarn::load_s32(rdram, screen + 0x14)) / 100.0f;
    if (!(ux > 0.0f) || !(uy > 0.0f)) return display_list;

    const PercentRect own{static_cast<float>(quarn::load_s32(rdram, rectangle)) / ux,
                          static_cast<float>(quarn::load_s32(rdram, rectangle + 4)) / uy,
                          static_cast<float>(quarn::load_s32(rdram, rectangle + 8)) / ux,
                          static_cast<float>(quarn::load_s32(rdram, rectangle + 12)) / uy};
    // Inside a bounds group rectangles are just measured; the group's alignment is decided when it
    // closes.
    if (g_hud.group_slot != 0) {
        g_hud.group.x0 = std::min(g_hud.group.x0, own.x0);
        g_hud.group.y0 = std::min(g_hud.group.y0, own.y0);
        g_hud.group.x1 = std::max(g_hud.group.x1, own.x1);
        g_hud.group.y1 = std::max(g_hud.group.y1, own.y1);
        return display_list;
    }
    if (!g_hud.recording) return display_list;

    PercentRect deciding = own;
    // With an anchor set, the anchor's extent picks the side, so the parts of one HUD element move
    // together. The rectangle's own extent is what gets recorded.
    if (g_hud.anchor != 0) {
        deciding.x0 = quarn::load_f32(rdram, g_hud.anchor);
        deciding.x1 = quarn::load_f32(rdram, g_hud.anchor + 8);
        deciding.y1 = quarn::load_f32(rdram, g_hud.anchor + 12);
    }
    constexpr float third = 33.333332f;
    constexpr float two_thirds = 66.666664f;
    std::uint32_t side;
    // Left needs a bottom edge in the upper half of the screen; right has no such limit. A span of
    // 5 to 30 percent ending 20 percent down goes left, 70 to 95 goes right, and 10 to 90 stays
    // centred.
    if (deciding.x0 < third && deciding.x1 < two_thirds && deciding.y1 <= 50.0f) {
        side = gbi::origin_left;
    } else if (deciding.x1 > two_thirds && deciding.x0 > third) {
        side = gbi::origin_right;
    } else {
        return display_list;
    }
    // When the list is full the rectangle is still aligned, but bounds groups cannot match it.
    if (g_hud.recorded_count < max_recorded) g_hud.recorded[g_hud.recorded_count++] = {own, side};
    g_hud.reset_pending = true;
    write_alignment_prefix(rdram, display_list, side);
    return display_list + prefix_size;
}

// Closes the last alignment once, at the list position it is given. It must run after the aligned
// rectangle's commands, or what follows would be aligned too.
std::uint32_t patch_insert_pending_command(std::uint8_t* rdram, std::uint32_t display_list) {
    if (!g_hud.reset_pending) return display_list;
    g_hud.reset_pending = false;
    write_alignment_reset(rdram, display_list);
    return display_list + reset_size;
}

void patch_begin_bounds(std::uint8_t* rdram) {
    g_hud.group_slot = 0;
    if (!g_hud.widescreen || g_hud.recorded_count == 0) return;
    const std::uint32_t slot = quarn::load_u32(rdram, secondary_list_pointer);
    // Room for a prefix is kept ahead of the group, because its extent is known only afterwards.
    // Zero commands do nothing, so an unused slot has no effect.
    quarn::fill_rdram(rdram, slot, 0, prefix_size);
    g_hud.group_slot = slot;
    quarn::store_u32(rdram, secondary_list_pointer, slot + prefix_size);
    g_hud.reset_group();
}

void patch_end_bounds(std::uint8_t* rdram) {
    const std::uint32_t slot = g_hud.group_slot;
    g_hud.group_slot = 0;
    const PercentRect& b = g_hud.group;
    if (slot == 0 || b.x0 > b.x1 || g_hud.recorded_count == 0) return;
    for (std::size_t i = 0; i < g_hud.recorded_count; ++i) {
        // The first recorded rectangle that matches decides, and the return keeps the group to one
        // prefix and one reset.
        const Recorded& r = g_hud.recorded[i];
        // The group must lie wholly in the half of the screen the rectangle was tied to, and
        // within 6 percent across and 3 percent down of it.
        const bool on_its_side =
            (r.side == gbi::origin_right && b.x0 > 50.0f) || (r.side == gbi::origin_left && b.x1 < 50.0f);
        const bool near =
            b.x0 - 6.0f < r.rect.x1 && b.x1 + 6.0f > r.rect.x0 && b.y0 - 3.0f < r.rect.y1 && b.y1 + 3.0f > r.rect.y0;
        if (!on_its_side || !near) continue;
        write_alignment_prefix(rdram, slot, r.side);
        const std::uint32_t end = quarn::load_u32(rdram, secondary_list_pointer);
        write_alignment_reset(rdram, end);
        quarn::store_u32(rdram, secondary_list_pointer, end + reset_size);
        return;
    }
}

std::int32_t patch_get_unwidened_x(std::uint8_t* rdram, std::uint32_t entry, std::int32_t value) {
    // Only the exact start of a 16-byte entry in the table has a remembered position.
    if (entry < positions_table || entry >= positions_table + 16 * position_count || (entry - positions_table) % 16)
        return value;
    const Position& p = g_positions[(entry - positions_table) / 16];
    if (p.is_written && quarn::load_s16(rdram, entry) == p.written) return p.game;
    return value;
}

void patch_widen_x_positions(std::uint8_t* rdram) {
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
    std::int32_t highest = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < position_count; ++i) {
        Position& p = g_positions[i];
        const std::int16_t x = quarn::load_s16(rdram, positions_table + 16 * i);
        // Memory that no longer holds the widened value was changed by the game. Starting from
        // `game` each time keeps repeated calls from widening an already widened position.
        if (!(p.is_written && x == p.written)) p.game = x; // the game set a new position
        lowest = std::min<std::int32_t>(lowest, p.game);
        highest = std::max<std::int32_t>(highest, p.game);
    }
    const float f = std::max(widescreen_factor(), 1.0f);
    const float centre = static_cast<float>(lowest + highest) / 2.0f;
    for (std::size_t i = 0; i < position_count; ++i) {
        Position& p = g_positions[i];
        if (f <= 1.0f) {
            // Back at 4:3, the game's own positions are restored.
            p.written = p.game;
        } else {
            // Spreads positions about the middle of their range: 100 and 300 at 4/3 have centre
            // 200 and become 67 and 333. The clamp comes before the cast so a far position cannot
            // wrap to the other side.
            const double widened = nearest((static_cast<float>(p.game) - centre) * f + centre);
            p.written = static_cast<std::int16_t>(std::clamp(widened, -32768.0, 32767.0));
        }
        p.is_written = true;
        quarn::store_u16(rdram, positions_table + 16 * i, static_cast<std::uint16_t>(p.written));
    }
}

// Returns 0, with nothing changed, when the game should draw the rectangle itself. Returns 1 when
// it has been dealt with here, with v0 holding the end of the display list as the emitter would
// leave it.
std::uint32_t patch_widen_texture_rectangle(std::uint8_t* rdram, CpuContext* ctx) {
    const float f = std::max(widescreen_factor(), 1.0f);
    if (f <= 1.0f) return 0;
    const std::uint32_t display_list = quarn::gpr_u32(ctx, reg::a0);
    const std::uint32_t record = quarn::gpr_u32(ctx, reg::a1);
    const std::uint32_t screen = quarn::gpr_u32(ctx, reg::a3);

    std::int32_t x0 = quarn::load_s32(rdram, record);
    std::int32_t y0 = quarn::load_s32(rdram, record + 4);
    std::int32_t x1 = quarn::load_s32(rdram, record + 8);
    std::int32_t y1 = quarn::load_s32(rdram, record + 0x0C);
    const std::int32_t w4 = 4 * quarn::load_s32(rdram, screen + 0x1C);
    const std::int32_t h4 = 4 * quarn::load_s32(rdram, screen + 0x14);
    if (x0 >= 0 && x1 <= w4) return 0; // inside the 4:3 area: the game draws it

    const std::int32_t e = static_cast<std::int32_t>(std::floor(static_cast<float>(w4) * (f - 1.0f) * 0.5f));
    if (!(-e < x1 && y1 > 0 && x0 <= w4 + e && y0 <= h4)) {
        quarn::set_gpr_u32(ctx, reg::v0, display_list); // wholly off the wide screen: not drawn
        return 1;
    }

    // Texture coordinates and steps are the low halfwords of their words.
    std::int32_t s = quarn::load_s16(rdram, record + 0x16);
    std::int32_t t = quarn::load_s16(rdram, record + 0x1A);
    const std::int32_t dsdx = quarn::load_s16(rdram, record + 0x1E);
    const std::int32_t dtdy = quarn::load_s16(rdram, record + 0x22);
    if (x0 < -e) {
        // Quarter pixels times a step with 10 fraction bits give 12 fraction bits; dropping 7
        // leaves the coordinate's 5. Cutting 40 quarter pixels at step 1024 adds 320, which is 10
        // texels.
        s += ((-e - x0) * dsdx) >> 7;
        x0 = -e;
    }
    if (y0 < 0) {
        t += (-y0 * dtdy) >> 7;
        y0 = 0;
    }
    x1 = std::min(x1, w4 + e);
    y1 = std::min(y1, h4);
    // The emitter takes its texture coordinates from the record; the coordinates themselves go
    // into the wide rectangle below, since its own command cannot hold negative ones.
    quarn::store_u32(rdram, record, static_cast<std::uint32_t>(x0));
    quarn::store_u32(rdram, record + 4, static_cast<std::uint32_t>(y0));
    quarn::store_u32(rdram, record + 8, static_cast<std::uint32_t>(x1));
    quarn::store_u32(rdram, record + 0x0C, static_cast<std::uint32_t>(y1));
    quarn::store_u16(rdram, record + 0x16, static_cast<std::uint16_t>(s));
    quarn::store_u16(rdram, record + 0x1A, static_cast<std::uint16_t>(t));

    gbi::Writer(rdram, display_list).enable().push().scissor(-e, 0, w4 + e, h4 & 0xFFFC);
    const std::uint32_t appended = display_list + 32;
    quarn::set_gpr_u32(ctx, reg::a0, appended);
    // The game's emitter runs with its list pointer moved past the 32 bytes just written, and
    // returns the new end in v0.
    func_8009784C(rdram, ctx);
    const std::uint32_t end = quarn::gpr_u32(ctx, reg::v0);

    // Looks for the emitted texture rectangle and its two following halves, and turns those 24
    // bytes into the wide form in place, so the list keeps its length.
    for (std::uint32_t at = appended; at + 24 <= end; at += 8) {
        if (quarn::load_u8(rdram, at) != 0xE4 || quarn::load_u8(rdram, at + 8) != 0xB4 ||
            quarn::load_u8(rdram, at + 16) != 0xB3)
            continue;
        const std::uint32_t tile = (quarn::load_u32(rdram, at + 4) >> 24) & 7;
        // Read before its word is overwritten by a corner; it moves to the fifth word, while the
        // steps in the sixth stay where they are.
        const std::uint32_t st = quarn::load_u32(rdram, at + 12);
        quarn::store_u32(rdram, at, gbi::wide_texrect_word0);
        quarn::store_u32(rdram, at + 4, gbi::wide_texrect_word1 | tile);
        quarn::store_u32(rdram, at + 8, gbi::pack_xy(x0, y0));
        quarn::store_u32(rdram, at + 12, gbi::pack_xy(x1, y1));
        quarn::store_u32(rdram, at + 16, st);
        break;
    }
    // The pop ends the wide scissor, so later commands get the earlier one back.
    const std::uint32_t after = gbi::Writer(rdram, end).pop().position();
    quarn::set_gpr_u32(ctx, reg::v0, after);
    return 1;
}

void reset_widescreen_hooks() {
    g_hud = HudState{};
    g_positions = {};
}

} // namespace t2
