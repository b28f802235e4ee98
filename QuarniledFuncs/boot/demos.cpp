// The attract-mode demos: the table of demo records in the cartridge, the choice of the next
// record, and the input playback that hands the input manager recorded samples while a demo
// plays and stops it as soon as a button is pressed on the real controller.

#include "boot.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t table = 0x1A45440u; // cartridge offset: count word, then the records
constexpr std::uint32_t record_size = 244;
constexpr std::uint32_t index_lists[] = {0x800C94ACu, 0x800C94BCu, 0x800C94CCu, 0x800C94DCu};
constexpr std::uint32_t list_in_use = 0x800CF600u;
constexpr std::uint32_t position = 0x800C94F0u;
constexpr std::uint32_t level_name = 0x800CF5E0u, level_name_size = 32;
constexpr std::uint32_t sample_count = 0x800CF604u, stream_offset = 0x800CF608u, start_floats = 0x800CF60Cu;
constexpr std::uint32_t playback = 0x800C94A0u;
constexpr std::uint32_t samples_read = 0x800C94A4u;
constexpr std::uint32_t recorded_sample = 0x800CF618u;
constexpr std::uint32_t time_step = 0x800C94A8u;

constexpr std::uint32_t live = 0, armed = 3, playing = 4;

std::uint32_t word(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }

void reseed(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t seed) {
    call_game(rdram, ctx, func_800A54F0, seed);
    call_game(rdram, ctx, func_800A566C);
}

} // namespace

// Loads the next demo record; v0 = its level name.
void func_8009FC18_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x120);
    const std::uint32_t count_buffer = frame.at(0x18);
    const std::uint32_t record = frame.at(0x20); // 244 bytes, 8-aligned
    boot::read_cartridge(rdram, ctx, table, 4, count_buffer);
    const std::uint32_t count = word(rdram, count_buffer);

    if (word(rdram, position) == 0) {
        const std::uint32_t current = word(rdram, list_in_use);
        std::uint32_t next = index_lists[0];
        for (std::size_t i = 0; i < 4; ++i) {
            if (current == index_lists[i]) next = index_lists[(i + 1) % 4];
        }
        quarn::store_u32(rdram, list_in_use, next);
    }
    const std::uint32_t k = quarn::load_u8(rdram, word(rdram, list_in_use) + word(rdram, position));
    std::uint32_t p = word(rdram, position) + 1;
    if (p >= count) p = 0;
    quarn::store_u32(rdram, position, p);

    boot::read_cartridge(rdram, ctx, table + 4 + record_size * k, record_size, record);
    // At most 31 characters, so that the terminator stays inside the 32 bytes of the name.
    call_game(rdram, ctx, func_800033B8, level_name, record, level_name_size - 1);
    quarn::store_u32(rdram, sample_count, word(rdram, record + 236));
    quarn::store_u32(rdram, stream_offset, word(rdram, record + 240));
    quarn::copy_within_rdram(rdram, start_floats, record + 224, 12);
    call_game(rdram, ctx, func_8003EAEC, record + 32);
    quarn::store_u8(rdram, checkpoint_save, 0);
    set_result(ctx, level_name);
}

// a0 = three words: the record's start position; arms the playback when input is live.
void func_8009FDC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::copy_within_rdram(rdram, arg(ctx, 0), start_floats, 12);
    if (word(rdram, playback) == live) quarn::store_u32(rdram, playback, armed);
}

// Prepares a demo unless one plays.
void func_8009FEFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (word(rdram, playback) != playing) call_game(rdram, ctx, func_8009FB30);
}

// From the start of the recording, with the random streams from seed 1.
void func_8009FB30_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, samples_read, 0);
    reseed(rdram, ctx, 1);
}

// a0 = channel: the sample for the input manager, live or recorded; v0 = 0 for none.
void func_8009FF70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFFFFu;
    const std::uint32_t sample = call_game(rdram, ctx, func_8009F38C, channel);
    switch (word(rdram, playback)) {
    case armed:
        quarn::store_u32(rdram, playback, playing);
        call_game(rdram, ctx, func_800A0034);
        return set_result(ctx, sample);
    case live: return set_result(ctx, sample);
    case playing:
        if (quarn::load_u16(rdram, sample) != 0) {
            call_game(rdram, ctx, func_8009FE08);
            call_game(rdram, ctx, func_80016220, sample, 0, 6);
            return set_result(ctx, sample);
        }
        return set_result(ctx, call_game(rdram, ctx, func_8009FF34, channel));
    default: return set_result(ctx, 0);
    }
}

// Reads the next recorded sample; v0 = its time step.
void func_800A0034_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8009FB5C);
    set_result(ctx, word(rdram, time_step));
}

// Reads recorded sample number (samples read) into the handed-out sample and the time step.
void func_8009FB5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = word(rdram, samples_read);
    quarn::store_u32(rdram, samples_read, n + 1);
    const std::uint32_t at = table + word(rdram, stream_offset) + 6 * n;
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t buffer = frame.at(0x18); // 16 bytes, 8-aligned
    boot::read_cartridge(rdram, ctx, at & ~1u, 16, buffer);
    const std::uint32_t first = buffer + (at & 1);
    quarn::copy_within_rdram(rdram, recorded_sample, first, 5);
    // The time step is the sample's sixth byte, at the same shift as the other five.
    quarn::store_u32(rdram, time_step, quarn::load_u8(rdram, first + 5));
}

// a0 = channel: v0 = the recorded sample; the demo stops once every sample was read.
void func_8009FF34_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (word(rdram, samples_read) >= word(rdram, sample_count)) call_game(rdram, ctx, func_8009FE08);
    set_result(ctx, recorded_sample);
}

// Stops the demo: the actors' script records go, input is live again, and the random streams
// take a fresh seed.
void func_8009FE08_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8009FE80, word(rdram, scene_root));
    quarn::store_u32(rdram, playback, live);
    quarn::store_u8(rdram, attract_flag, 0);
    if (quarn::load_u8(rdram, leave_to_title_on_stop) != 0) {
        quarn::store_u8(rdram, checkpoint_save, 0);
        call_game(rdram, ctx, func_80040908, 6);
        quarn::store_u8(rdram, leave_to_title, 1);
        call_game(rdram, ctx, func_800ADC48);
    }
    reseed(rdram, ctx, call_game(rdram, ctx, func_8000CD20));
}

// a0 = scene node: releases the script record of every actor below it.
void func_8009FE80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0);
    if (word(rdram, node + SceneNode::kind) == quarniled::scene_node::actor_kind) {
        const std::uint32_t record = word(rdram, word(rdram, node + SceneNode::linked_data) + ActorData::script);
        if (record != 0) call_game(rdram, ctx, func_80043D54, word(rdram, record), 0);
        return;
    }
    for (std::uint32_t child = word(rdram, node + SceneNode::first_child); child != 0;
         child = call_game(rdram, ctx, func_800AA4EC, child)) {
        call_game(rdram, ctx, func_8009FE80, child);
    }
}

// v0 = the playback state.
void func_8009FF28_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, playback)); }

// Called when the attract sequence starts from the title; nothing to do.
void func_8009FE00_body(std::uint8_t*, CpuContext*) {}
