// The clip player of an actor's behaviour state: the per-frame timing step against the game
// clock, the frame advance after each pose update, and the switches of the clip graph (through
// its transitions, to a random start frame, to a frame of the current clip, or outright).

#include "clip.h"
#include "quarniled/actor_records.h"

using quarniled::BehaviourStateRecord;

using namespace quarniled::data;
using namespace quarniled::data::clip;
using quarn::load_s16;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;

namespace {

// The frame the clock has reached: one past the current frame in step mode, else
// (clock - start) x rate / 1000 in 32-bit arithmetic.
std::uint32_t clock_frame(const std::uint8_t* rdram, std::uint32_t s) {
    if (load_u32(rdram, step_mode) != 0) return load_u16(rdram, s + BehaviourStateRecord::frame) + 1u;
    const std::uint32_t elapsed = clock(rdram) - load_u32(rdram, s + BehaviourStateRecord::start_time);
    return elapsed * load_u8(rdram, s + BehaviourStateRecord::rate) / 1000u;
}

// The clock frame u, cut to the frame count n with the overshoot recorded, or the overshoot
// cleared. `where` names the routine whose division a zero rate stops in.
std::uint32_t reached_frame(std::uint8_t* rdram, std::uint32_t s, std::uint32_t n, std::uint32_t u,
                            std::uint32_t where) {
    if (u > n) {
        const std::uint32_t end = load_u32(rdram, s + BehaviourStateRecord::start_time) +
                                  quotient(n * 1000u, load_u8(rdram, s + BehaviourStateRecord::rate), where);
        store_u32(rdram, s + BehaviourStateRecord::overshoot, clock(rdram) - end);
        return n;
    }
    store_u32(rdram, s + BehaviourStateRecord::overshoot, 0);
    return u;
}

// A one-frame clip that follows itself is held at frame 0 unless a switch was just applied.
std::uint32_t one_frame_rule(std::uint8_t* rdram, std::uint32_t s, std::uint32_t a, std::uint32_t n, std::uint32_t u) {
    if (n == 1 && load_u8(rdram, s + BehaviourStateRecord::switched) == 0 &&
        load_u32(rdram, a + node_clip::follow_up) == a) {
        store_u8(rdram, s + BehaviourStateRecord::held, 1);
        return 0;
    }
    return u;
}

// The ended flag: no repeats left, the frame at the end, and nothing to follow.
void mark_ended(std::uint8_t* rdram, std::uint32_t s, std::uint32_t a, std::uint32_t n) {
    if (load_u8(rdram, s + BehaviourStateRecord::repeats) == 0 &&
        load_u16(rdram, s + BehaviourStateRecord::frame) == n && load_u32(rdram, a + node_clip::follow_up) == 0)
        store_u8(rdram, s + BehaviourStateRecord::ended, 1);
}

void apply_switch(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scene, std::uint32_t options) {
    call_game(rdram, ctx, func_80037F28, scene, 0, options);
}

// What a switch records: the target clip, the request, the clip it was made from.
void record_switch(std::uint8_t* rdram, std::uint32_t s, std::uint32_t target, std::uint32_t request) {
    store_u16(rdram, s + BehaviourStateRecord::steps, 0xFFFF);
    store_u32(rdram, s + BehaviourStateRecord::target, target);
    store_u32(rdram, s + BehaviourStateRecord::request, request);
    store_u8(rdram, s + BehaviourStateRecord::pending, 1);
    store_u32(rdram, s + BehaviourStateRecord::previous_clip, load_u32(rdram, s + BehaviourStateRecord::current));
}

// The target clip's transition keyed `r`, or 0. A record that has never switched has no target
// clip, and so no transitions.
std::uint32_t transition_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t target, std::uint32_t r) {
    return target != 0 ? call_game(rdram, ctx, func_8002B45C, target, r) : 0;
}

// Whether the target clip refuses request `r` that none of its transitions names.
bool refused(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t target, std::uint32_t r) {
    if (target == 0) return false;
    if (call_game(rdram, ctx, func_8002B4D4, target, r) != 0) return true;
    return load_u8(rdram, target + node_clip::refuses) == 1;
}

// A frame in [0, n - 1] drawn from the stream whose number the word at `random_stream` holds.
std::uint32_t random_frame(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    return call_game(rdram, ctx, func_800A581C, load_u32(rdram, random_stream), 0, n - 1);
}

void set_rate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t s, std::uint32_t rate) {
    call_game(rdram, ctx, func_8002FFA8, s, rate);
}

} // namespace

// a0 = node: the timing step; v0 = 0 when the pose must be updated this frame, 1 when not.
void func_80037CD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t s = state_of(rdram, scene);
    const std::uint32_t a = load_u32(rdram, s + BehaviourStateRecord::current);
    if (a == 0) return set_result(ctx, 1);
    const std::uint32_t d = clip_data_of(rdram, a);
    if (d == 0) return set_result(ctx, 0);
    if (load_u8(rdram, s + BehaviourStateRecord::rate) == 0) return set_result(ctx, 1);

    store_u8(rdram, s + BehaviourStateRecord::events, 0);
    if (load_u32(rdram, s + BehaviourStateRecord::stepped_at) == 0) {
        // The first step after the clock stood still: frame 0 moves on by the time it stood.
        const std::uint32_t stood = clock(rdram) - load_u32(rdram, stopped_clock);
        store_u32(rdram, s + BehaviourStateRecord::start_time,
                  load_u32(rdram, s + BehaviourStateRecord::start_time) + stood);
        store_u32(rdram, s + BehaviourStateRecord::advanced_at, clock(rdram));
    }
    store_u32(rdram, s + BehaviourStateRecord::stepped_at, load_u32(rdram, scene_stamp));
    const std::uint16_t steps = load_u16(rdram, s + BehaviourStateRecord::steps);
    if (steps != 0xFFFF) store_u16(rdram, s + BehaviourStateRecord::steps, static_cast<std::uint16_t>(steps + 1));

    const std::uint32_t n = load_u16(rdram, d + data::frame_count);
    if (load_u8(rdram, s + BehaviourStateRecord::held) != 0 && n >= 2 && clock_frame(rdram, s) >= n)
        store_u8(rdram, s + BehaviourStateRecord::held, 0);
    if (load_u8(rdram, s + BehaviourStateRecord::held) == 0) return set_result(ctx, 0);

    const std::uint32_t current = load_u16(rdram, s + BehaviourStateRecord::frame);
    if (call_game(rdram, ctx, func_8003C554, d, current) != 0) {
        const std::int32_t previous = load_s16(rdram, s + BehaviourStateRecord::previous_frame);
        call_game(rdram, ctx, func_80028888, scene, static_cast<std::uint32_t>(previous));
    }
    store_u8(rdram, s + BehaviourStateRecord::held, 0);

    std::uint32_t u = reached_frame(rdram, s, n, clock_frame(rdram, s), 0x80037CD0u);
    if (u == current && u != n) store_u8(rdram, s + BehaviourStateRecord::held, 1);
    u = one_frame_rule(rdram, s, a, n, u);
    store_u16(rdram, s + BehaviourStateRecord::frame, static_cast<std::uint16_t>(u));
    if (u == n) store_u8(rdram, s + BehaviourStateRecord::at_end, 1);
    mark_ended(rdram, s, a, n);
    set_result(ctx, 1);
}

// a0 = node: the frame advance at the end of a pose update.
void func_800383CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = state_of(rdram, arg(ctx, 0));
    const std::uint32_t a = load_u32(rdram, s + BehaviourStateRecord::current);
    const std::uint32_t d = clip_data_of(rdram, a);
    if (a == 0 || d == 0) return;
    const std::uint32_t current = load_u16(rdram, s + BehaviourStateRecord::frame);
    store_u16(rdram, s + BehaviourStateRecord::previous_frame, static_cast<std::uint16_t>(current));

    const std::uint32_t n = load_u16(rdram, d + data::frame_count);
    std::uint32_t u = clock_frame(rdram, s);
    if (u > n && load_u8(rdram, s + BehaviourStateRecord::at_end) != 0) {
        // Past the end it had already reached: the clip starts over.
        store_u32(rdram, s + BehaviourStateRecord::overshoot, 0);
        store_u32(rdram, s + BehaviourStateRecord::start_time, clock(rdram));
        u = 0;
    } else {
        u = reached_frame(rdram, s, n, u, 0x800383CCu);
    }
    const bool at_end = u == n;
    if (u == current && load_u8(rdram, s + BehaviourStateRecord::switched) == 0 && u != n)
        store_u8(rdram, s + BehaviourStateRecord::held, 1);
    u = one_frame_rule(rdram, s, a, n, u);
    store_u16(rdram, s + BehaviourStateRecord::frame, static_cast<std::uint16_t>(u));
    store_u8(rdram, s + BehaviourStateRecord::at_end, at_end ? 1 : 0);
    mark_ended(rdram, s, a, n);
    store_u8(rdram, s + BehaviourStateRecord::switched, 0);
    store_u32(rdram, s + BehaviourStateRecord::advanced_at, clock(rdram));
}

// a0 = node, a1 = requested clip, a2 = force (byte), a3 = options (byte): the switch through the
// target clip's transitions. v0 = 1 when switched or already requested without force, 0 when refused.
void func_80039480_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t r = arg(ctx, 1);
    const std::uint32_t force = arg(ctx, 2) & 0xFF;
    const std::uint32_t options = arg(ctx, 3) & 0xFF;
    const std::uint32_t s = state_of(rdram, scene);
    if (r == load_u32(rdram, s + BehaviourStateRecord::request) && force == 0) return set_result(ctx, 1);

    const std::uint32_t target = load_u32(rdram, s + BehaviourStateRecord::target);
    const std::uint32_t transition = transition_of(rdram, ctx, target, r);
    std::uint32_t play = r;
    if (transition != 0) {
        play = load_u32(rdram, transition + node_clip::transition_clip);
    } else if (refused(rdram, ctx, target, r)) {
        return set_result(ctx, 0);
    }
    call_game(rdram, ctx, func_80037414, scene);

    const std::uint32_t now = clock(rdram);
    if (transition != 0 && load_u8(rdram, transition + node_clip::transition_keep_phase) == 1) {
        // The new clip starts at the same fraction of its length.
        const std::uint32_t f = load_u16(rdram, s + BehaviourStateRecord::frame);
        const std::uint32_t m = frame_count_of(rdram, play);
        const std::uint32_t n = frame_count_of(rdram, load_u32(rdram, s + BehaviourStateRecord::current));
        std::uint32_t t = quotient(f * m, n, 0x80039480u);
        if (t > m - 1) t = m - 1;
        store_u16(rdram, s + BehaviourStateRecord::start_frame, static_cast<std::uint16_t>(t));
        store_u16(rdram, s + BehaviourStateRecord::previous_frame, static_cast<std::uint16_t>(t));
        const std::uint32_t start =
            now - quotient(m * (now - load_u32(rdram, s + BehaviourStateRecord::start_time)), n, 0x80039480u);
        store_u32(rdram, s + BehaviourStateRecord::start_time, start);
        store_u8(rdram, s + BehaviourStateRecord::held, 0);
        store_u32(rdram, s + BehaviourStateRecord::advanced_at,
                  start + quotient(t * 1000u, load_u8(rdram, play + node_clip::rate), 0x80039480u));
    } else {
        store_u32(rdram, s + BehaviourStateRecord::overshoot, 0);
        store_u16(rdram, s + BehaviourStateRecord::frame, 0);
        store_u8(rdram, s + BehaviourStateRecord::held, 0);
        store_u32(rdram, s + BehaviourStateRecord::advanced_at, now);
    }
    record_switch(rdram, s, play, r);
    store_u8(rdram, s + BehaviourStateRecord::at_end,
             load_u16(rdram, s + BehaviourStateRecord::start_frame) == frame_count_of(rdram, play) ? 1 : 0);
    apply_switch(rdram, ctx, scene, options);
    set_result(ctx, 1);
}

// a0 = node, a1 = requested clip: the switch to a random start frame of the requested clip itself
// (transitions never redirect it). v0 = 1 when switched or already requested, 0 when refused.
void func_800396A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t r = arg(ctx, 1);
    const std::uint32_t s = state_of(rdram, scene);
    if (r == load_u32(rdram, s + BehaviourStateRecord::request)) return set_result(ctx, 1);
    const std::uint32_t target = load_u32(rdram, s + BehaviourStateRecord::target);
    // The transition lookup is made, but a transition keyed r neither redirects nor exempts it.
    transition_of(rdram, ctx, target, r);
    if (refused(rdram, ctx, target, r)) return set_result(ctx, 0);

    record_switch(rdram, s, r, r);
    store_u32(rdram, s + BehaviourStateRecord::start_time, 0);
    const std::uint32_t frame = random_frame(rdram, ctx, frame_count_of(rdram, r)) & 0xFF;
    store_u16(rdram, s + BehaviourStateRecord::start_frame, static_cast<std::uint16_t>(frame));
    store_u16(rdram, s + BehaviourStateRecord::previous_frame, static_cast<std::uint16_t>(frame - 1));
    store_u32(rdram, s + BehaviourStateRecord::overshoot, 0);
    store_u32(rdram, s + BehaviourStateRecord::advanced_at, clock(rdram));
    apply_switch(rdram, ctx, scene, 0);
    set_result(ctx, 1);
}

// a0 = node, a1 = frame (signed halfword; -32768 draws one): restarts the current clip there.
void func_800397A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    std::int32_t f = static_cast<std::int16_t>(arg(ctx, 1));
    const std::uint32_t s = state_of(rdram, scene);
    const std::uint32_t a = load_u32(rdram, s + BehaviourStateRecord::current);
    const std::int32_t n = static_cast<std::int32_t>(frame_count_of(rdram, a));
    if (f == -32768) f = static_cast<std::int32_t>(random_frame(rdram, ctx, static_cast<std::uint32_t>(n)));
    if (f < 0) f = 0;
    if (f >= n) f = n - 1;
    store_u16(rdram, s + BehaviourStateRecord::previous_frame, static_cast<std::uint16_t>(f - 1));
    store_u16(rdram, s + BehaviourStateRecord::start_frame, static_cast<std::uint16_t>(f));
    store_u8(rdram, s + BehaviourStateRecord::pending, 1);
    store_u8(rdram, s + BehaviourStateRecord::at_end, 0);
    store_u8(rdram, s + BehaviourStateRecord::ended, 0);
    store_u32(rdram, s + BehaviourStateRecord::target, a);

    const std::uint32_t entry_rate = load_u8(rdram, s + BehaviourStateRecord::rate);
    if (entry_rate == 0) set_rate(rdram, ctx, s, load_u8(rdram, a + node_clip::rate));
    const std::uint32_t rate = load_u8(rdram, s + BehaviourStateRecord::rate);
    const std::uint32_t now = clock(rdram);
    store_u32(rdram, s + BehaviourStateRecord::start_time,
              now - quotient(static_cast<std::uint32_t>(f) * 1000u, rate, 0x800397A0u));
    store_u32(rdram, s + BehaviourStateRecord::advanced_at, now - quotient(1000u, rate, 0x800397A0u));
    apply_switch(rdram, ctx, scene, 0);
    set_rate(rdram, ctx, s, entry_rate);
}

// a0 = node, a1 = clip: sets the clip outright, without a pose update. v0 = 1, or 0 while the
// record at +0x14 has a zero word +0x10.
void func_80039960_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t k = arg(ctx, 1);
    const std::uint32_t s = state_of(rdram, scene);
    const std::uint32_t gate = load_u32(rdram, s + BehaviourStateRecord::model);
    if (gate == 0 || load_u32(rdram, gate + 0x10) == 0) return set_result(ctx, 0);
    store_u8(rdram, s + BehaviourStateRecord::ended, 0);
    store_u8(rdram, s + BehaviourStateRecord::pending, 1);
    store_u16(rdram, s + BehaviourStateRecord::frame, 0);
    store_u16(rdram, s + BehaviourStateRecord::previous_frame, 0);
    store_u32(rdram, s + BehaviourStateRecord::target, k);
    const std::uint32_t d = clip_data_of(rdram, k);
    if (d != 0)
        call_game(rdram, ctx, func_800301BC, s, load_u8(rdram, d + data::channel_count));
    else
        call_game(rdram, ctx, func_80030228, s);
    store_u32(rdram, s + BehaviourStateRecord::current, k);
    call_game(rdram, ctx, func_8002DCA0, scene);
    store_u32(rdram, s + BehaviourStateRecord::request, k);
    set_rate(rdram, ctx, s, load_u8(rdram, k + node_clip::rate));
    if (d != 0) call_game(rdram, ctx, func_80039F80, scene, 0);
    set_result(ctx, 1);
}

// a0 = node, a1 = requested clip: 1 when a switch to it would be accepted or it is the last
// request, 0 when it would be refused. Changes nothing.
void func_80039A2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 1);
    const std::uint32_t s = state_of(rdram, arg(ctx, 0));
    if (r == load_u32(rdram, s + BehaviourStateRecord::request)) return set_result(ctx, 1);
    const std::uint32_t target = load_u32(rdram, s + BehaviourStateRecord::target);
    if (transition_of(rdram, ctx, target, r) != 0) return set_result(ctx, 1);
    set_result(ctx, refused(rdram, ctx, target, r) ? 0 : 1);
}

// a0 = node, a1 = clip: 1 when the last request is that clip.
void func_80039AA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = state_of(rdram, arg(ctx, 0));
    set_result(ctx, load_u32(rdram, s + BehaviourStateRecord::request) == arg(ctx, 1) ? 1 : 0);
}

// a0 = node: 1 when the clip ended and no other clip has been requested.
void func_80039F40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = state_of(rdram, arg(ctx, 0));
    set_result(ctx, load_u8(rdram, s + BehaviourStateRecord::ended) != 0 &&
                            load_u32(rdram, s + BehaviourStateRecord::current) ==
                                load_u32(rdram, s + BehaviourStateRecord::target)
                        ? 1
                        : 0);
}

// a0 = node: 1 when the current frame is the frame count.
void func_80039F6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u8(rdram, state_of(rdram, arg(ctx, 0)) + BehaviourStateRecord::at_end) != 0 ? 1 : 0);
}

// a0 = node: the frame count of the current clip's clip data; 0 without clip or clip data.
void func_80039948_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = state_of(rdram, arg(ctx, 0));
    set_result(ctx, frame_count_of(rdram, load_u32(rdram, s + BehaviourStateRecord::current)));
}

// a0 = node: stops the actor's effects 0 to 255 when its clip has effect channels.
void func_80037414_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t s = state_of(rdram, scene);
    const std::uint32_t d = clip_data_of(rdram, load_u32(rdram, s + BehaviourStateRecord::current));
    if (d == 0 || load_u32(rdram, d + data::effects) == 0 || load_u32(rdram, s + BehaviourStateRecord::channels) == 0)
        return;
    for (std::uint32_t effect = 0; effect < 256; ++effect) {
        // The key argument is whatever a2 holds from the call before.
        quarn::set_gpr_u32(ctx, reg::a0, scene);
        quarn::set_gpr_u32(ctx, reg::a1, effect);
        func_800BA674(rdram, ctx);
    }
}
