// Behaviour state records: an actor's slot-0 record of its behaviour timing (state, step, rate,
// script period, creation number), its creation, its slot routines and its small accessors.

#include "actors.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

// One counter serves all records; the mode handler sets it back to 0, which makes 1 the next
// number handed out.
constexpr std::uint32_t creation_number = 0x800C6F70u; // half

std::uint32_t clock(const std::uint8_t* rdram) { return word(rdram, game_clock); }

// Numbers run from 1 to 16 and start again: a stored 15 gives 16, and a stored 16 masks to 0 and
// gives 1. The result is never 0, but it repeats, so it can't serve as a unique id.
void next_creation_number(std::uint8_t* rdram, std::uint32_t record) {
    const std::uint32_t n = (half(rdram, creation_number) & 15) + 1;
    set_half(rdram, creation_number, n);
    set_half(rdram, record + BehaviourStateRecord::phase, n);
}

// Keeps the counter below the new period: a counter of 5 stays for period 8 and goes to 0 for
// period 4.
void set_period(std::uint8_t* rdram, std::uint32_t record, std::uint32_t period) {
    set_byte(rdram, record + BehaviourStateRecord::period, period);
    if (byte(rdram, record + BehaviourStateRecord::tick) >= (period & 0xFF))
        set_byte(rdram, record + BehaviourStateRecord::tick, 0);
}

// Moves the start time so that the step index derived from the clock stays the same at the new rate.
void change_rate(std::uint8_t* rdram, std::uint32_t record, std::uint32_t new_rate) {
    // Keeps elapsed time times rate constant. With the clock at 1000, a start of 900 and rate 2,
    // the product is 200; a new rate of 4 gives a start of 1000 - 200 / 4 = 950, and 50 * 4 is 200
    // again. An old rate of 0 makes the start the present clock. Rates 0 and 1 leave the start
    // time alone, which also keeps 0 out of the division.
    if (new_rate >= 2) {
        const std::uint32_t now = clock(rdram);
        const std::uint32_t elapsed = now - word(rdram, record + BehaviourStateRecord::start_time);
        const std::uint32_t old_rate = byte(rdram, record + BehaviourStateRecord::rate);
        set_word(rdram, record + BehaviourStateRecord::start_time, now - (elapsed * old_rate) / new_rate);
    }
    set_byte(rdram, record + BehaviourStateRecord::rate, new_rate);
}

// The validation of the slot routines: a null ActorData (14) or an empty slot 0 (15) stops the game.
std::uint32_t validated(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor) {
    if (actor == 0) {
        flow_error(rdram, ctx, no_actor);
        return 0;
    }
    // Slot 0 is the first word of the ActorData. The slot routines use the result without testing
    // it, so they depend on the error report stopping the game.
    const std::uint32_t record = word(rdram, actor);
    if (record == 0) flow_error(rdram, ctx, slot_empty);
    return record;
}

std::uint32_t actor_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor) {
    return call_game(rdram, ctx, func_800372A0, word(rdram, actor + ActorData::base));
}

void refresh_state_records(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t actor) {
    call_game(rdram, ctx, func_80039138, n, actor);
}

} // namespace

// Creates a record: identity transform, clock start, scale 1.0, period 1, the next creation number.
void func_8002F8D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = call_game(rdram, ctx, func_8002F578, BehaviourStateRecord::size);
    call_game(rdram, ctx, func_80085598, r + BehaviourStateRecord::transform);
    for (const std::uint32_t b :
         {0x8Eu, 0x8Fu, BehaviourStateRecord::pending, BehaviourStateRecord::held, 0xC2u, BehaviourStateRecord::rate})
        set_byte(rdram, r + b, 0);
    set_half(rdram, r + BehaviourStateRecord::start_frame, 0);
    set_half(rdram, r + BehaviourStateRecord::channel_count, 0);
    for (const std::uint32_t w : {BehaviourStateRecord::channels, BehaviourStateRecord::effects, 0x84u, 0x88u,
                                  BehaviourStateRecord::current, 0x10u, 0x0Cu, BehaviourStateRecord::overshoot})
        set_word(rdram, r + w, 0);
    set_half(rdram, r + BehaviourStateRecord::previous_frame, 0xFFFF);
    set_half(rdram, r + BehaviourStateRecord::steps, 0xFFFF);
    set_word(rdram, r + BehaviourStateRecord::draw_reset, 0xFFFFFFFFu);
    set_word(rdram, r + BehaviourStateRecord::draw_flags, 0xFFFFFFFFu);
    set_word(rdram, r + BehaviourStateRecord::start_time, clock(rdram));
    quarn::store_f32(rdram, r + BehaviourStateRecord::scale_0, 1.0f);
    quarn::store_f32(rdram, r + BehaviourStateRecord::scale_1, 1.0f);
    set_period(rdram, r, 1);
    // Has to follow set_period, which would turn 255 into 0. The first script tick wraps 255 to 0,
    // so func_80030110 answers 0 before that tick and 1 after it.
    set_byte(rdram, r + BehaviourStateRecord::tick, 255);
    next_creation_number(rdram, r);
    set_byte(rdram, r + BehaviourStateRecord::opacity, 255);
    set_result(ctx, r);
}

void func_8002FEA4_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, BehaviourStateRecord::size); }

// The restore list finds the transform by its address and the tag, the same pair that the mode
// handler looks up later, so the record must not move while the entry is in use.
void func_8002FEAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80088A40, arg(ctx, 0) + BehaviourStateRecord::transform, TransformRecord::size,
              restore_tag);
}
void func_8002FED8_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80088940, arg(ctx, 0) + BehaviourStateRecord::transform, restore_tag);
}
void func_8002FED0_body(std::uint8_t*, CpuContext*) {}

void func_800300AC_body(std::uint8_t* rdram, CpuContext* ctx) { set_period(rdram, arg(ctx, 0), arg(ctx, 1)); }

// Script tick of a node's actor: the counter runs 0 .. period-1.
void func_800300CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = record_of(rdram, actor_of(rdram, arg(ctx, 0)));
    if (r == 0) return;
    // As a signed byte, 255 counts as -1 and steps to 0. With period 3 the counter then goes 0, 1,
    // 2, 0; with period 1 it stays at 0.
    const auto tick = static_cast<std::int8_t>(byte(rdram, r + BehaviourStateRecord::tick) + 1);
    set_byte(rdram, r + BehaviourStateRecord::tick, static_cast<std::uint8_t>(tick));
    if (tick >= static_cast<std::int32_t>(byte(rdram, r + BehaviourStateRecord::period)))
        set_byte(rdram, r + BehaviourStateRecord::tick, 0);
}

// Answers 1 on ticks where the counter is 0, one in three for period 3. An actor without a record
// gets 1 on every call.
void func_80030110_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = record_of(rdram, actor_of(rdram, arg(ctx, 0)));
    set_result(ctx, r == 0 || byte(rdram, r + BehaviourStateRecord::tick) == 0 ? 1 : 0);
}

void func_8002FFA8_body(std::uint8_t* rdram, CpuContext* ctx) { change_rate(rdram, arg(ctx, 0), arg(ctx, 1) & 0xFF); }

// The rate as a percentage of the running state's base rate; a result below 2 changes nothing.
void func_80030000_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    // The current state must be set, as its byte is read without a test. A base rate of 30 at 150
    // percent gives 45; a base rate of 3 at 50 percent gives 1, so the old rate stays.
    const auto base_rate = static_cast<std::int8_t>(byte(rdram, word(rdram, r + BehaviourStateRecord::current) + 0x1D));
    const std::uint32_t rate = ((static_cast<std::uint32_t>(base_rate) * arg(ctx, 1)) / 100) & 0xFF;
    if (rate >= 2) change_rate(rdram, r, rate);
}

// The answer is the masked bit, not 1: with event bits 0x0A, asking for bit 3 gives 8. The vector
// is copied out whether or not the bit is set.
void func_80030138_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), n = arg(ctx, 1), out = arg(ctx, 2);
    if (out != 0) copy_block(rdram, out, r + BehaviourStateRecord::vector, 12);
    set_result(ctx, (1u << (n & 31)) & byte(rdram, r + BehaviourStateRecord::events));
}

// The record has one vector for all event bits, so a new one replaces that of an earlier event; a
// null a3 keeps the old one.
void func_8003016C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), bit = 1u << (arg(ctx, 1) & 31), vector = arg(ctx, 3);
    const std::uint32_t bits = byte(rdram, r + BehaviourStateRecord::events);
    set_byte(rdram, r + BehaviourStateRecord::events, arg(ctx, 2) != 0 ? bits | bit : bits & ~bit);
    if (vector != 0) copy_block(rdram, r + BehaviourStateRecord::vector, vector, 12);
}

// Makes room for `count` 8-byte entries; a capacity already large enough is kept.
void func_800301BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Entries aren't carried over to the new array, so a caller has to fill it again after growth.
    // With capacity 4, a request for 6 asks for 48 bytes, while a request for 3 returns at once.
    const std::uint32_t r = arg(ctx, 0), count = arg(ctx, 1) & 0xFFFF;
    if (half(rdram, r + BehaviourStateRecord::channel_count) >= count) return;
    if (word(rdram, r + BehaviourStateRecord::channels) != 0)
        call_game(rdram, ctx, func_800893B8, r + BehaviourStateRecord::channels);
    set_word(rdram, r + BehaviourStateRecord::channels, call_game(rdram, ctx, func_80089308, count * 8));
    set_half(rdram, r + BehaviourStateRecord::channel_count, count);
}

// Pointer and capacity are zeroed together, because func_800301BC goes by the capacity alone and
// would otherwise return without an array.
void func_80030228_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (word(rdram, r + BehaviourStateRecord::channels) != 0)
        call_game(rdram, ctx, func_800893B8, r + BehaviourStateRecord::channels);
    set_word(rdram, r + BehaviourStateRecord::channels, 0);
    set_half(rdram, r + BehaviourStateRecord::channel_count, 0);
}

// Slot 0 mode handler.
void func_8002FAAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Modes 1 to 4 reset the record, mode 5 runs only the effects, number and period steps, and
    // mode 0 or a mode above 5 does neither. In every mode an existing node gets its opacity,
    // state word and draw flags from the record.
    const std::uint32_t actor = arg(ctx, 0), mode = arg(ctx, 1);
    const std::uint32_t r = validated(rdram, ctx, actor);
    const std::uint32_t n = actor_node(rdram, ctx, actor);
    if (mode == 3 || mode == 4) {
        // The local transform is put back first because it is an input to the world transform call
        // below. Without a saved copy the record's present transform is used.
        const std::uint32_t saved =
            call_game(rdram, ctx, func_80088970, r + BehaviourStateRecord::transform, restore_tag);
        if (saved != 0) copy_block(rdram, r + BehaviourStateRecord::transform, saved, TransformRecord::size);
        const std::uint32_t parent = n ? word(rdram, n + SceneNode::parent) : 0;
        if (parent != 0)
            call_game(rdram, ctx, func_80086144, word(rdram, r + BehaviourStateRecord::world_transform),
                      word(rdram, parent + SceneNode::world_transform), r + BehaviourStateRecord::transform);
    }
    if (n != 0)
        quarn::store_f32(rdram, n + SceneNode::opacity,
                         static_cast<float>(byte(rdram, r + BehaviourStateRecord::opacity)));
    if (mode <= 5) {
        if (mode == 1) {
            // Mode 1 makes the restore entry that modes 3 and 4 read back. The zeroed channel
            // table makes func_8002E6AC answer 0 for part lookups until a table is set.
            call_game(rdram, ctx, func_8002FEAC, r);
            set_word(rdram, r + BehaviourStateRecord::channel_table, 0);
            set_word(rdram, r + BehaviourStateRecord::descriptor_count,
                     word(rdram, word(rdram, r + BehaviourStateRecord::model) + 0x28));
        }
        if (mode >= 1 && mode <= 4) {
            set_byte(rdram, r + BehaviourStateRecord::edited, 1);
            call_game(rdram, ctx, func_800415B8, actor, 0xFFFF, 0);
            set_word(rdram, r + BehaviourStateRecord::start_time, 0);
            set_word(rdram, r + BehaviourStateRecord::overshoot, 0);
            set_word(rdram, r + BehaviourStateRecord::advanced_at, 0);
            refresh_state_records(rdram, ctx, n, actor);
            // The next_creation_number call below then gives this record number 1; mode 5 skips
            // this and continues the sequence.
            set_half(rdram, creation_number, 0);
            clear_block(rdram, r + BehaviourStateRecord::channels, 20);
            set_word(rdram, r + 0x7C, 0);
            set_half(rdram, r + 0x80, 0);
            set_half(rdram, r + BehaviourStateRecord::channel_count, 0);
            set_word(rdram, r + BehaviourStateRecord::stepped_at, 0);
            set_byte(rdram, r + BehaviourStateRecord::switched, 0);
            change_rate(rdram, r, 0);
            set_word(rdram, r + BehaviourStateRecord::current, 0);
            set_word(rdram, r + BehaviourStateRecord::channels, 0);
            set_word(rdram, r + BehaviourStateRecord::blend, 0);
            // Must come before the end of the handler, where the draw flags are copied to the
            // node.
            set_word(rdram, r + BehaviourStateRecord::draw_flags, word(rdram, r + BehaviourStateRecord::draw_reset));
            set_byte(rdram, r + BehaviourStateRecord::tick, 255);
            set_byte(rdram, r + BehaviourStateRecord::held, 0);
        }
        if (mode >= 1) {
            call_game(rdram, ctx, func_80041758, r + BehaviourStateRecord::effects);
            next_creation_number(rdram, r);
            // After a reset the counter is 255, so this call sets it to 0 and func_80030110
            // answers 1 straight away.
            set_period(rdram, r, 1);
        }
    }
    if (n != 0) {
        call_game(rdram, ctx, func_80039960, n, word(rdram, r + BehaviourStateRecord::state_word));
        set_word(rdram, n + SceneNode::draw_flags, word(rdram, r + BehaviourStateRecord::draw_flags));
    }
}

// Slot 0 second handler.
void func_8002FDBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), mode = arg(ctx, 1);
    const std::uint32_t r = validated(rdram, ctx, actor);
    if (mode != 1) return;
    refresh_state_records(rdram, ctx, actor_node(rdram, ctx, actor), actor);
    call_game(rdram, ctx, func_800417A4, r + BehaviourStateRecord::effects);
}

void func_8002F9BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    const std::uint32_t r = validated(rdram, ctx, actor);
    // The steps that need the record run before func_8002F6A4 receives it. The slot is cleared
    // last, so a later slot routine on this actor reports slot_empty instead of using the old
    // pointer.
    call_game(rdram, ctx, func_8002FED8, r);
    refresh_state_records(rdram, ctx, 0, actor);
    call_game(rdram, ctx, func_800417A4, r + BehaviourStateRecord::effects);
    func_8002F570(rdram, ctx);
    call_game(rdram, ctx, func_8002F6A4, r);
    set_word(rdram, actor, 0);
}

// Copies the source record over the destination's, which keeps its own arrays and effect entries.
void func_8002FEF8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = word(rdram, arg(ctx, 0)), src = word(rdram, arg(ctx, 1));
    // The block copy overwrites these five fields; without saving them both records would point at
    // the source's arrays. The capacity must stay with its array, or func_800301BC would judge the
    // room by the wrong size. The creation number is copied, so both records share it afterwards.
    // Both slots must be filled, as neither pointer is tested.
    const std::uint32_t entries = word(rdram, dest + BehaviourStateRecord::channel_table),
                        kept = word(rdram, dest + BehaviourStateRecord::channel_chain),
                        pairs = word(rdram, dest + BehaviourStateRecord::channels),
                        effects = word(rdram, dest + BehaviourStateRecord::effects),
                        capacity = half(rdram, dest + BehaviourStateRecord::channel_count);
    copy_block(rdram, dest, src, BehaviourStateRecord::size);
    set_word(rdram, dest + BehaviourStateRecord::channel_table, entries);
    set_word(rdram, dest + BehaviourStateRecord::channel_chain, kept);
    set_word(rdram, dest + BehaviourStateRecord::channels, pairs);
    set_word(rdram, dest + BehaviourStateRecord::effects, effects);
    set_half(rdram, dest + BehaviourStateRecord::channel_count, capacity);
}
