// What every particle effect shares: the time base in seconds, the random routine, the reset at
// level start and end, spawning into and removal from the particle table, and the per-frame pass
// that clears out dead particles and then updates and draws the rest.

#include "particles.h"

#include "quarniled/fpu.h"

using namespace quarniled::effects::particles;

namespace {

void set_word(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
float real(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
void set_real(std::uint8_t* rdram, std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }

// The clock is a game call that answers in f0 and may change argument registers, so callers read
// their own arguments before using it.
float seconds(std::uint8_t* rdram, CpuContext* ctx) {
    func_800BBC44(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}
void call0(std::uint8_t* rdram, CpuContext* ctx, GameFunction f) { f(rdram, ctx); }

// Per-draw state of the render blocks, cleared around the particles.
void reset_draw_state(std::uint8_t* rdram) {
    set_word(rdram, draw_word, 0);
    quarn::store_u16(rdram, 0x800C8DA4u, 0);
    quarn::store_u8(rdram, 0x800C8DA3u, 0);
    quarn::store_u8(rdram, skip_sprite_load, 0);
}

// Later records slide down into slot i, so a record address or index at or beyond i refers to
// another particle after this returns.
std::uint32_t remove(std::uint8_t* rdram, CpuContext* ctx, std::int32_t i) {
    set_arg(ctx, 0, static_cast<std::uint32_t>(i));
    func_800BC218(rdram, ctx);
    return result(ctx);
}

} // namespace

// f0 = a random float from f12 to f14, both ends included.
void func_800BBB50_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Both bounds are taken out of the registers before the call, which is free to overwrite them.
    const float lo = quarn::fpr_f32(ctx, 12), hi = quarn::fpr_f32(ctx, 14);
    func_800165D0(rdram, ctx);
    const auto r = static_cast<float>(static_cast<std::int32_t>(result(ctx)));
    // The integer result is scaled over 32767. With bounds -3.5 and 3.5, a result of 0 gives -3.5
    // and 32767 gives 3.5.
    quarn::set_fpr_f32(ctx, 0, (r * (hi - lo)) / 32767.0f + lo);
}

// Copies the vector at a1 to a0.
void func_800BBBAC_body(std::uint8_t* rdram, CpuContext* ctx) { copy_vec3(rdram, arg(ctx, 0), arg(ctx, 1)); }

// f0 = the console time in seconds.
void func_800BBC44_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_8000D0A0(rdram, ctx); // osGetTime: v0 high word, v1 low word
    const std::uint64_t c =
        (static_cast<std::uint64_t>(quarn::gpr_u32(ctx, reg::v0)) << 32) | quarn::gpr_u32(ctx, reg::v1);
    // The counter runs at 46.875 MHz, so 64/3000 turns ticks into whole microseconds: 46,875,000
    // ticks become 1,000,000, which is 1.0 second. Multiplying before dividing keeps the fraction
    // from being lost early.
    const std::uint64_t micro = (c * 64) / 3000;
    quarn::set_fpr_f32(ctx, 0, static_cast<float>(micro) / 1000000.0f);
}

// Resets the particle effects, the overlay tables and the screen labels.
void func_800BBBC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, live_count, 0);
    quarn::store_u8(rdram, keep_on_mode_change, 0);
    // Zero marks that there is no earlier frame, so the next pass just records its start time and
    // uses a step of 0 instead of a huge one.
    set_word(rdram, previous_word, 0);
    set_word(rdram, limited_count, 0);
    // Holds back the throttled emitters until a per-frame pass has run to its end, which takes at
    // least one live particle.
    set_word(rdram, after_reset, 1);
    set_word(rdram, mark_model, 0);
    // This word is also the next-start time of command 7, and 0 there means due at once.
    set_word(rdram, particle_commands, 0);
    set_word(rdram, grid_level, 0);
    quarn::store_u8(rdram, particle_reset, 0);
    quarn::store_u8(rdram, 0x800C8DADu, 0);
    call0(rdram, ctx, func_800BC2EC);
    call0(rdram, ctx, func_800BC320);
    call0(rdram, ctx, func_800C24C0);
}

// The particle to give up for a new one in a full table: none.
void func_800BBD04_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0xFFFFFFFFu); }

// Spawns a particle: a0 flags, a1 position, a2 second vector or 0, a3 parameter (bits), then
// size x, size y and the model on the stack; v0 = the particle, or 0.
void func_800BBDA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t flags = arg(ctx, 0), position = arg(ctx, 1), second = arg(ctx, 2), parameter = arg(ctx, 3);
    const std::uint32_t size_x = stack_arg(rdram, ctx, 4), size_y = stack_arg(rdram, ctx, 5);
    const std::uint32_t model = stack_arg(rdram, ctx, 6);
    // A full table asks func_800BBD04 which particle to drop. Its answer of -1 fails the range
    // check, so the spawn returns 0 and leaves the table unchanged.
    if (count(rdram) >= static_cast<std::int32_t>(capacity)) {
        func_800BBD04(rdram, ctx);
        const auto give_up = static_cast<std::int32_t>(result(ctx));
        if (give_up < 0 || give_up >= count(rdram)) return set_result(ctx, 0);
        remove(rdram, ctx, give_up);
    }
    // Limited particles have a quota inside the table's capacity. The count raised here is lowered
    // again by func_800BC218 when such a particle is removed, so the two tests must use the same
    // flag.
    if ((flags & flag_limited) != 0) {
        const std::uint32_t limited = quarn::load_u32(rdram, limited_count);
        if (limited >= limited_capacity) return set_result(ctx, 0);
        set_word(rdram, limited_count, limited + 1);
    }
    // The new record goes in the slot just past the last live one, so its address must be worked
    // out before the count goes up.
    const std::uint32_t p = particle(count(rdram));
    set_word(rdram, live_count, static_cast<std::uint32_t>(count(rdram) + 1));
    set_word(rdram, p + p_flags, flags);
    copy_vec3(rdram, p + p_position, position);
    copy_vec3(rdram, p + p_base, position);
    if (second != 0) copy_vec3(rdram, p + p_second, second);
    const float now = seconds(rdram, ctx);
    set_real(rdram, now_word, now);
    set_real(rdram, p + p_born, now);
    set_word(rdram, p + p_size_x, size_x);
    set_word(rdram, p + p_size_y, size_y);
    set_word(rdram, p + p_parameter, parameter);
    set_word(rdram, p + p_model, model);
    set_word(rdram, p + p_frame, quarn::load_u32(rdram, frame_stamp));
    // The scale is a global that a command sets before spawning; copying it here fixes it for this
    // particle when later commands change it.
    set_word(rdram, p + p_scale, quarn::load_u32(rdram, particle_scale));
    // Later lines override earlier ones: 255 is the default, then the flag tests, then the kind.
    // Flags 0x87007 match 0x7000 and end with 5, while 0x1008 is kind 8 and ends with 200.
    set_real(rdram, p + p_alpha, 255.0f);
    if (second != 0 && flags == 0x10003300u) set_real(rdram, p + p_alpha, real(rdram, second));
    if ((flags & 0xF000) == 0x7000) set_real(rdram, p + p_alpha, 5.0f);
    // The low byte picks the extra setup: 0x8700B is kind 11, while 0x4500 is kind 0 and keeps the
    // common values.
    const std::uint32_t kind = flags & 0xFF;
    auto set_base = [&](int axis, float v) { set_real(rdram, p + p_base + 4 * static_cast<std::uint32_t>(axis), v); };
    switch (kind) {
    case 6:
        for (int k = 0; k < 3; ++k) set_base(k, random_between(rdram, ctx, -3.5f, 3.5f));
        break;
    case 7:
    case 11:
        if ((flags & flag_limited) != 0) {
            set_base(0, random_between(rdram, ctx, -1.5f, 1.5f));
            set_base(2, random_between(rdram, ctx, 1.0f, 4.0f));
        } else {
            set_base(0, random_between(rdram, ctx, -0.5f, 0.5f));
            set_base(2, random_between(rdram, ctx, 1.0f, 2.0f));
        }
        break;
    case 8:
        set_base(0, random_between(rdram, ctx, 0.0f, 0.005f));
        set_base(1, random_between(rdram, ctx, -0.05f, 0.05f));
        set_base(2, random_between(rdram, ctx, 5.0f, 6.0f));
        set_real(rdram, p + p_alpha, 200.0f);
        break;
    // The base becomes a ninth of the way from the position to the second vector: from x = 0 to x
    // = 90 it is 10. The caller must therefore pass a target as the second vector.
    case 18: {
        set_real(rdram, p + p_parameter, 0.0f);
        const Vec3 d = load_vec3(rdram, p + p_second) - load_vec3(rdram, p + p_position);
        for (int k = 0; k < 3; ++k) set_base(k, d[k] / 9.0f);
        break;
    }
    // This kind reuses fields filled above: the scale field now holds the starting angle and the
    // frame field a random value from 0.5 to 1. The base stays at the centre while the position
    // moves out onto the circle.
    case 12: {
        if (second == 0) break; // no axis to circle
        copy_vec3(rdram, p + p_base, position);
        const Basis pair = perpendicular_pair(rdram, ctx, second);
        const float a = random_between(rdram, ctx, 0.0f, 7.0f);
        set_real(rdram, p + p_scale, a);
        set_real(rdram, p + p_frame, random_between(rdram, ctx, 0.5f, 1.0f));
        const std::int32_t i = angle_index(a);
        // The cosine is read 32 entries after the sine, a quarter turn further along the same
        // table.
        const float cs = sine_entry(rdram, i + 32), sn = sine_entry(rdram, i);
        // The parameter arrived as raw float bits in an integer register, so it is reinterpreted
        // and not converted.
        const float radius = std::bit_cast<float>(parameter);
        const Vec3 at = load_vec3(rdram, position);
        store_vec3(rdram, p + p_position, at + (radius * cs) * pair.first + (radius * sn) * pair.second);
        break;
    }
    default: break;
    }
    set_result(ctx, p);
}

// Removes particle a0, the later ones moving down in order; v0 = the new count. An index outside
// the live particles removes nothing.
void func_800BC218_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto i = static_cast<std::int32_t>(arg(ctx, 0));
    const std::int32_t n = count(rdram);
    if (i < 0 || i >= n) return set_result(ctx, static_cast<std::uint32_t>(n));
    // The flags must be read before the shift below overwrites this record.
    if ((quarn::load_u32(rdram, particle(i) + p_flags) & flag_limited) != 0) {
        set_word(rdram, limited_count, quarn::load_u32(rdram, limited_count) - 1);
    }
    // Copying upwards reads each word before it is overwritten. With five particles and i = 2,
    // records 3 and 4 move to 2 and 3; removing the last one copies nothing.
    for (std::uint32_t a = particle(i); a + record_size < particle(n); a += 4) {
        set_word(rdram, a, quarn::load_u32(rdram, a + record_size));
    }
    set_word(rdram, live_count, static_cast<std::uint32_t>(n - 1));
    set_result(ctx, static_cast<std::uint32_t>(n - 1));
}

// The per-frame particle pass for view a0.
void func_800BC844_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0);
    const float now = seconds(rdram, ctx);
    set_real(rdram, now_word, now);
    const float previous = real(rdram, previous_word);
    if (previous == 0.0f) {
        set_real(rdram, dt_word, 0.0f);
        set_real(rdram, previous_word, now);
        return;
    }
    set_real(rdram, dt_word, now - previous);
    set_real(rdram, previous_word, now);
    const std::uint32_t mode = quarn::load_u8(rdram, no_background) != 0 ? 1 : 0;
    // A mode change drops all particles by zeroing both counts together. While the keep byte is
    // set, the seen mode is not updated either, so the change stays pending until the byte is
    // cleared.
    if (mode != quarn::load_u32(rdram, seen_mode) && quarn::load_u8(rdram, keep_on_mode_change) == 0) {
        set_word(rdram, seen_mode, mode);
        set_word(rdram, live_count, 0);
        set_word(rdram, limited_count, 0);
    }
    const std::uint8_t flash = quarn::load_u8(rdram, fog_flash);
    // A started flash steps from 1 to 2 and then back to 0. This sits before the empty-table
    // return so that it also advances with no particles alive.
    if (flash != 0) quarn::store_u8(rdram, fog_flash, flash + 1 >= 3 ? 0 : static_cast<std::uint8_t>(flash + 1));
    if (count(rdram) == 0) return;

    reset_draw_state(rdram);
    set_word(rdram, 0x800C8E20u, 0);
    set_word(rdram, frame_parity, quarn::load_u32(rdram, frame_parity) == 0 ? 1 : 0);
    call0(rdram, ctx, func_800977D0);
    func_80091960(rdram, ctx);
    // The level is saved here and handed back to func_800918BC after the particles are drawn.
    const float level = quarn::fpr_f32(ctx, 0);

    // The index advances just for survivors, because a removal moves the next particle into slot
    // i.
    for (std::int32_t i = 0; i < count(rdram);) {
        const std::uint32_t p = particle(i);
        const std::uint32_t flags = quarn::load_u32(rdram, p + p_flags);
        const float parameter = real(rdram, p + p_parameter);
        // The parameter has two meanings: a lifetime in seconds for timed particles, and a ceiling
        // on the third position component for height-limited ones. A timed particle with 2.0 goes
        // once its age exceeds 2 seconds.
        const bool expired = ((flags & flag_timed) != 0 && now - real(rdram, p + p_born) > parameter) ||
                             ((flags & flag_height_limit) != 0 && parameter < real(rdram, p + p_position + 8));
        if (!expired && !(real(rdram, p + p_alpha) <= 0.0f) && (flags & flag_dead) == 0) {
            ++i;
            continue;
        }
        // The draw from -6 to 1 is above 0 about one time in seven. Command 68 copies its vectors
        // before spawning and new particles are appended, so index i still names the dying one.
        if ((flags & flag_burst_on_death) != 0 && (flags & flag_limited) != 0 &&
            random_between(rdram, ctx, -6.0f, 1.0f) > 0.0f) {
            StackFrame frame(rdram, ctx, 0x18);
            set_arg(ctx, 0, 68);
            set_arg(ctx, 1, p + p_position);
            set_arg(ctx, 2, p + p_second);
            set_arg(ctx, 3, quarn::load_u32(rdram, p + p_model));
            frame.set_stack_float_arg(4, 1.0f);
            func_800BFD88(rdram, ctx);
        }
        remove(rdram, ctx, i);
    }
    // The count is read again on each turn, so a change made during the update call is respected.
    for (std::int32_t i = 0; i < count(rdram); ++i) {
        set_arg(ctx, 0, static_cast<std::uint32_t>(i));
        set_arg(ctx, 1, view);
        func_800BD548(rdram, ctx);
    }
    reset_draw_state(rdram);
    call0(rdram, ctx, func_800977D0);
    quarn::set_fpr_f32(ctx, 12, level);
    func_800918BC(rdram, ctx);
    set_word(rdram, after_reset, 0);
}
