// Video modes: the register words of the two screen sizes on the three TV types, the size
// change that runs frame by frame while the screen is held black, the user's screen position
// offsets, and the view rectangle that opens the screen clears.

#include "graphics.h"

#include "quarniled/fpu.h"
#include "quarniled/globals.h"

using namespace quarniled::graphics;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t current_mode = 0x800E73E0;
constexpr std::uint32_t sequencer_state = 0x800C8DB4;
constexpr std::uint32_t mpal_marker = 0x800C8DB5;
constexpr std::uint32_t position_touched = 0x800C8DB6;
constexpr std::uint32_t position_running = 0x800C8DB7;
constexpr std::uint32_t offsets_large = 0x800C8DBE; // h, v of 400 x 300
constexpr std::uint32_t saved_offsets = 0x800C8E58;
constexpr std::uint32_t mode_record_size = 80;

enum class Tv { pal = 0, ntsc = 1, mpal = 2 };

Tv tv_of(const std::uint8_t* rdram) {
    const std::uint32_t t = quarn::load_u32(rdram, tv_type);
    return t == 0 ? Tv::pal : t == 1 ? Tv::ntsc : Tv::mpal;
}

std::uint32_t mode_record(Tv tv) {
    switch (tv) {
    case Tv::ntsc: return 0x8001A440;
    case Tv::pal: return 0x8001A8A0;
    case Tv::mpal: break;
    }
    return 0x8001AD00;
}

std::int32_t trunc_float(float v) { return quarniled::to_s32(v, quarniled::FloatRounding::toward_zero); }
std::int32_t trunc_double(double v) { return quarniled::to_s32(v, quarniled::FloatRounding::toward_zero); }

// The register words of one size on one TV type; the offsets h and v shift the starts.
struct ModeSpec {
    std::int32_t width, height;
    std::int32_t h_begin, h_end; // horizontal start = ((h_begin + h) << 16) | (h_end + h)
    bool h_mask25;               // the high half masked to 25 bits
    std::int32_t x_scale_add;    // x scale = (int)((width + add) / 640 x 1024)
    std::int32_t y_scale;        // fixed, or 0 to compute it from y_scale_add
    std::int32_t y_scale_add;    // y scale = (int)((height + add) / 240 x 1024)
    std::int32_t v_begin, v_end; // vertical start = ((v_begin + 2v) << 16) | (v_end + 2v)
    std::uint32_t offsets;       // address of the size's h and v bytes
};

constexpr ModeSpec large_ntsc{400, 300, 131, 740, true, 24, 0, 15, 45, 499, offsets_large};
constexpr ModeSpec large_pal{400, 300, 142, 751, true, 24, 0, -33, 53, 589, offsets_large};
constexpr ModeSpec small_ntsc{300, 224, 123, 744, false, 12, 994, 0, 43, 498, screen_position};
constexpr ModeSpec small_pal{300, 224, 135, 756, false, 12, 823, 0, 45, 594, screen_position};

void apply_mode(std::uint8_t* rdram, CpuContext* ctx, const ModeSpec& spec, Tv tv) {
    quarn::store_u32(rdram, frame_width, static_cast<std::uint32_t>(spec.width));
    quarn::store_u32(rdram, frame_height, static_cast<std::uint32_t>(spec.height));
    const std::uint32_t record = mode_record(tv);
    quarn::store_u32(rdram, current_mode, record);
    os().vi_set_mode(rdram, record);
    if (spec.width == 400) {
        os().vi_set_special_features(rdram, 170);
    } else {
        func_800962BC(rdram, ctx);
    }
    const std::int32_t h = quarn::load_s8(rdram, spec.offsets), v = quarn::load_s8(rdram, spec.offsets + 1);
    std::uint32_t high = static_cast<std::uint32_t>(spec.h_begin + h) << 16;
    if (spec.h_mask25) high &= 0x1FFFFFF;
    const std::uint32_t x_scale =
        static_cast<std::uint32_t>(trunc_float(static_cast<float>(spec.width + spec.x_scale_add) / 640.0f * 1024.0f));
    const std::uint32_t y_scale =
        spec.y_scale != 0 ? static_cast<std::uint32_t>(spec.y_scale)
                          : static_cast<std::uint32_t>(
                                trunc_float(static_cast<float>(spec.height + spec.y_scale_add) / 240.0f * 1024.0f));
    const std::uint32_t v_start = (static_cast<std::uint32_t>(spec.v_begin + 2 * v) << 16) |
                                  (static_cast<std::uint32_t>(spec.v_end + 2 * v) & 0xFFFF);
    quarn::store_u32(rdram, record + 0x08, static_cast<std::uint32_t>(spec.width));
    quarn::store_u32(rdram, record + 0x1C, high | (static_cast<std::uint32_t>(spec.h_end + h) & 0xFFFF));
    quarn::store_u32(rdram, record + 0x20, x_scale);
    for (std::uint32_t field : {0x28u, 0x3Cu}) {
        quarn::store_u32(rdram, record + field, static_cast<std::uint32_t>(spec.width * 2));
        quarn::store_u32(rdram, record + field + 4, y_scale);
        quarn::store_u32(rdram, record + field + 8, v_start);
    }
    quarn::store_u32(rdram, frame_pixels, static_cast<std::uint32_t>(spec.width * spec.height));
    os().vi_black(rdram, 0);
}

// The mode of a size (small = 300 x 224) on the console's TV type.
void apply_size(std::uint8_t* rdram, CpuContext* ctx, bool small) {
    const Tv tv = tv_of(rdram);
    if (small) {
        tv == Tv::ntsc  ? func_800962EC(rdram, ctx)
        : tv == Tv::pal ? func_800965BC(rdram, ctx)
                        : func_8009645C(rdram, ctx);
    } else {
        tv == Tv::ntsc  ? func_8009672C(rdram, ctx)
        : tv == Tv::pal ? func_80096C2C(rdram, ctx)
                        : func_800969AC(rdram, ctx);
    }
}

void fill_black(std::uint8_t* rdram, CpuContext* ctx) { func_80094D1C(rdram, ctx); }

std::int8_t clamp_offset(std::int32_t v, std::int32_t limit) {
    return static_cast<std::int8_t>(v < -limit ? -limit : v > limit ? limit : v);
}

} // namespace

// Copies the 80-byte mode template over the mode record of the TV type.
void func_8008FB3C_body(std::uint8_t* rdram, CpuContext*) {
    copy_bytes(rdram, mode_record(tv_of(rdram)), video_mode, mode_record_size);
}

// First display opening: the TV type's mode record becomes current (an unknown TV type leaves
// it as it was), then its 300 x 224 mode is applied.
void func_8008FC2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t t = quarn::load_u32(rdram, tv_type);
    if (t <= 2) quarn::store_u32(rdram, current_mode, mode_record(tv_of(rdram)));
    apply_size(rdram, ctx, true);
}

// Later display opening: rewrites the TV type's record from the current width and height;
// on PAL, a0 + 0x20 (240 or 360 lines) picks the y scale.
void func_8008FCE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Tv tv = tv_of(rdram);
    const std::uint32_t record = mode_record(tv);
    quarn::store_u32(rdram, current_mode, record);
    const std::int32_t width = load_s32(rdram, frame_width), height = load_s32(rdram, frame_height);
    quarn::store_u32(rdram, record + 0x08, static_cast<std::uint32_t>(width));
    quarn::store_u32(rdram, record + 0x20,
                     static_cast<std::uint32_t>(trunc_float(static_cast<float>(width) / 640.0f * 1024.0f)));
    quarn::store_u32(rdram, record + 0x28, static_cast<std::uint32_t>(width * 2));
    if (tv == Tv::pal) {
        quarn::store_u32(rdram, record + 0x30, 0x002D0261);
        const std::int32_t lines = load_s32(rdram, arg(ctx, 0) + 0x20);
        if (lines == 240) quarn::store_u32(rdram, record + 0x2C, 0x347);
        if (lines == 360) quarn::store_u32(rdram, record + 0x2C, 0x500);
    } else {
        quarn::store_u32(rdram, record + 0x2C,
                         static_cast<std::uint32_t>(trunc_float(static_cast<float>(height) / 240.0f * 1024.0f)));
    }
    os().vi_set_mode(rdram, record);
}

void func_800962EC_body(std::uint8_t* rdram, CpuContext* ctx) { apply_mode(rdram, ctx, small_ntsc, Tv::ntsc); }
void func_800965BC_body(std::uint8_t* rdram, CpuContext* ctx) { apply_mode(rdram, ctx, small_pal, Tv::pal); }
void func_8009645C_body(std::uint8_t* rdram, CpuContext* ctx) {
    apply_mode(rdram, ctx, small_ntsc, Tv::mpal);
    if (quarn::load_u8(rdram, 0x800C8DAB) == 0) quarn::store_u8(rdram, exact_mode, 0);
    if (quarn::load_u8(rdram, position_running) == 0) quarn::store_u8(rdram, mpal_marker, 10);
}
void func_8009672C_body(std::uint8_t* rdram, CpuContext* ctx) { apply_mode(rdram, ctx, large_ntsc, Tv::ntsc); }
void func_80096C2C_body(std::uint8_t* rdram, CpuContext* ctx) { apply_mode(rdram, ctx, large_pal, Tv::pal); }
void func_800969AC_body(std::uint8_t* rdram, CpuContext* ctx) { apply_mode(rdram, ctx, large_ntsc, Tv::mpal); }

// Special features of the 300 x 224 modes: 170 with anti-aliasing chosen, else 106.
void func_800962BC_body(std::uint8_t* rdram, CpuContext*) {
    os().vi_set_special_features(rdram, quarn::load_u8(rdram, picture_filter) != 0 ? 170 : 106);
}

// a0 = requested size (1 = 300 x 224, other = 400 x 300): arms the size change.
void func_800974B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, video_change_pending, 1);
    quarn::store_u8(rdram, sequencer_state, 1);
    quarn::store_u8(rdram, requested_size, static_cast<std::uint8_t>(arg(ctx, 0)));
}

// The change's second step: the template over the mode record, the screen black, and the new
// size handed to the buffers.
void func_800974D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_8008FB3C(rdram, ctx);
    os().vi_black(rdram, 1);
    fill_black(rdram, ctx);
    const bool small = quarn::load_u8(rdram, requested_size) == 1;
    const std::uint32_t width = small ? 300 : 400, height = small ? 224 : 300;
    quarn::store_u32(rdram, frame_width, width);
    quarn::store_u32(rdram, frame_height, height);
    call(rdram, ctx, func_800904BC, width, height);
}

// Applies the mode of the requested size.
void func_80097554_body(std::uint8_t* rdram, CpuContext* ctx) {
    apply_size(rdram, ctx, quarn::load_u8(rdram, requested_size) == 1);
}

void func_80097600_body(std::uint8_t* rdram, CpuContext*) {
    quarn::store_u8(rdram, video_change_pending, 0);
    quarn::store_u8(rdram, requested_size, 0);
}

// The size change, one step per view start; every step but the idle one fills both frame
// buffers black.
void func_80097614_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint8_t state = quarn::load_u8(rdram, sequencer_state);
    if (state == 0) return;
    fill_black(rdram, ctx);
    switch (state) {
    case 2: func_800974D8(rdram, ctx); break;
    case 3: func_80097554(rdram, ctx); break;
    case 7: quarn::store_u8(rdram, video_change_pending, 0); break;
    case 8: func_80097600(rdram, ctx); break;
    default: break;
    }
    quarn::store_u8(rdram, sequencer_state, static_cast<std::uint8_t>(state == 8 ? 0 : state + 1));
}

void func_80095BA4_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t i = 0; i < 4; ++i)
        quarn::store_u8(rdram, saved_offsets + i, quarn::load_u8(rdram, screen_position + i));
}
void func_80095BE8_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t i = 0; i < 4; ++i)
        quarn::store_u8(rdram, screen_position + i, quarn::load_u8(rdram, saved_offsets + i));
}

// Screen position from controller 0: button 0x4000 restores the saved offsets, 0x2000 resets
// the current size's, otherwise the stick moves them; h stays within +-24 and v within +-12.
void func_80095C2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, position_running, 1);
    const bool large = load_s32(rdram, frame_width) == 400;
    const std::uint32_t offsets = large ? offsets_large : screen_position;
    double step1 = 0, step2 = 0;
    if (call(rdram, ctx, func_800A37C4, 0, 0x4000) != 0) {
        func_80095BE8(rdram, ctx);
    } else if (call(rdram, ctx, func_800A37C4, 0, 0x2000) != 0) {
        quarn::store_u8(rdram, offsets, 0);
        quarn::store_u8(rdram, offsets + 1, 0);
    } else {
        // The axis query writes the value as a double at a2; a failed query writes nothing and
        // leaves the stick centred.
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t out = frame.at(0x18);
        auto step = [&](std::uint32_t axis, std::uint32_t bounds, std::uint32_t divisor) {
            quarn::store_f64(rdram, out, 0.0);
            call(rdram, ctx, func_800A2754, 0, axis, out);
            double value = quarn::load_f64(rdram, out);
            const double lower = quarn::load_f64(rdram, bounds), upper = quarn::load_f64(rdram, bounds + 8);
            if (value < lower) value = lower;
            if (value > upper) value = upper;
            return (value + upper) * 2 / quarn::load_f64(rdram, divisor) - quarn::load_f64(rdram, 0x800CCD20);
        };
        step1 = step(1, 0x800CCCF0, 0x800CCD10);
        step2 = step(2, 0x800CCD00, 0x800CCD18);
    }
    quarn::store_u8(rdram, position_touched, 1);
    const std::int64_t h = quarn::load_s8(rdram, offsets) + static_cast<std::int64_t>(trunc_double(step1 * 2));
    const std::int64_t v = quarn::load_s8(rdram, offsets + 1) + static_cast<std::int64_t>(trunc_double(step2 * 2));
    quarn::store_u8(rdram, offsets, static_cast<std::uint8_t>(clamp_offset(static_cast<std::int32_t>(h), 24)));
    quarn::store_u8(rdram, offsets + 1, static_cast<std::uint8_t>(clamp_offset(static_cast<std::int32_t>(v), 12)));
    apply_size(rdram, ctx, !large);
    quarn::store_u8(rdram, position_running, 0);
}

// a0 non-zero: projection factors 2.0 and 1024.0, else 1.0 and 256.0; f0 = the second.
void func_80095B54_body(std::uint8_t* rdram, CpuContext* ctx) {
    const bool high = arg(ctx, 0) != 0;
    const float second = high ? 1024.0f : 256.0f;
    quarn::store_f32(rdram, 0x800C8D50, high ? 2.0f : 1.0f);
    quarn::store_f32(rdram, 0x800C8D54, second);
    quarn::store_u32(rdram, 0x800C8E54, 1);
    quarn::set_fpr_f32(ctx, 0, second);
}

namespace {

// The view's screen mapping for the screen sprites (graphics.h), from its pixels and the
// projection its camera was last built with (the depth terms only once there is one).
void store_sprite_mapping(std::uint8_t* rdram, std::uint32_t block, const ViewPixels& r) {
    namespace m = sprite_mapping;
    const float half_w = 0.5f * (static_cast<float>(r.right) - static_cast<float>(r.left)),
                half_h = 0.5f * (static_cast<float>(r.bottom) - static_cast<float>(r.top));
    quarn::store_f32(rdram, m::centre_x, static_cast<float>(r.left) + half_w);
    quarn::store_f32(rdram, m::half_width, half_w);
    quarn::store_f32(rdram, m::centre_from_bottom,
                     static_cast<float>(quarn::load_u32(rdram, block + ViewportBlock::bottom)) -
                         (static_cast<float>(r.top) + half_h));
    quarn::store_f32(rdram, m::half_height, half_h);
    quarn::store_u32(rdram, m::y_offset, 0);
    const std::uint32_t record = quarn::load_u32(rdram, block + ViewportBlock::view_record);
    if (record == 0) return;
    const auto projection = [&](std::uint32_t row, std::uint32_t column) {
        return quarn::load_f32(rdram, record + quarniled::ViewRecord::projection + 16 * row + 4 * column);
    };
    quarn::store_f32(rdram, m::depth_a, projection(3, 2));
    quarn::store_f32(rdram, m::depth_b, projection(2, 2));
    quarn::store_f32(rdram, m::depth_c, projection(2, 3));
}

} // namespace

// The view rectangle of the screen clears: a0 = display mode, a1 = main write pointer. Appends
// a scissor over the view's pixels (10.2 fixed point) and stores the view's screen mapping for
// the screen sprites; v0 = the advanced pointer, unchanged when the mode has no display or view.
void func_800900A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t mode = static_cast<std::int16_t>(arg(ctx, 0));
    const std::uint32_t pointer = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x90);
    const std::uint32_t copy = frame.at(0x18);
    if (display_of_mode(rdram, mode) == 0 ||
        call(rdram, ctx, func_8008E3E8, 0, static_cast<std::uint32_t>(mode), copy) == 0) {
        return set_result(ctx, pointer);
    }
    const ViewPixels r = view_pixels(rdram, copy);
    quarn::store_u32(rdram, pointer, 0xED000000 | ((r.left * 4) << 12) | (r.top * 4));
    quarn::store_u32(rdram, pointer + 4, ((r.right * 4) << 12) | (r.bottom * 4));
    store_sprite_mapping(rdram, copy, r);
    set_result(ctx, pointer + 8);
}
