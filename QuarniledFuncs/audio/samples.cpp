// Sample cues (kind 1): the front layer that the cue layer calls, the platform layer under it
// and the voice code they reach. The front keeps a SampleInstance per started cue and a
// SpatialListener per registered listener; the voice code starts a SampleVoice from the cue and
// the positional mix, applies later mixes, pauses and resumes it. Several platform routines are
// empty on this console, and stay so: bank registration, world scale and the frame hook have no
// effect on the voices.

#include "sound_manager.h"

#include <bit>
#include <cmath>

#include "quarniled/globals.h"

using namespace quarniled::audio;
using quarniled::audio::sound::List;
using quarniled::audio::sound::entered_voices;
using quarniled::audio::sound::free_voices;
using quarniled::audio::sound::kept_voices;
using quarniled::audio::sound::playing_voices;
using namespace quarniled::globals;

namespace {

// A SampleInstance fills its 28 bytes: four data words up to 0x10, then the list's words at 0x10,
// 0x14 and 0x18. A further data field needs a larger instance_size and must stay clear of these
// three offsets.
constexpr List instances{0x800E0D50u, 0x10, 0x14, 0x18};
constexpr std::uint32_t instance_size = 28, instance_cue = 0x00, instance_voice = 0x04, instance_type = 0x08,
                        instance_word = 0x0C;
// The twelve words copied from the caller take 48 bytes, so they end exactly where listener_blank
// (0x30) begins. The list's own words at 0x38 to 0x40 close the 68-byte record.
constexpr List listener_records{0x800E0D44u, 0x38, 0x3C, 0x40};
constexpr std::uint32_t listener_size = 68, listener_blank = 0x30;
constexpr std::uint32_t front_words_end = 0x800E0D5Cu;

// SampleVoice fields.
constexpr std::uint32_t v_state = 0x00, v_frames = 0x04, v_paused = 0x08, v_looping = 0x0C, v_flags = 0x10,
                        v_word = 0x14, v_id = 0x18, v_cue = 0x1C, v_block = 0x20, v_time = 0x30, v_factor = 0x34,
                        v_ratio = 0x38, v_start_level = 0x3C, v_level = 0x3E, v_pan = 0x40, v_effect = 0x41,
                        v_volume = 0x42, v_saved = 0x43, v_source_volume = 0x44;
// These are also the strides of the two arrays made in func_800B358C: voice i lies at voice_size *
// i and its block at block_size * i, so the pairing holds only while both are indexed alike.
constexpr std::uint32_t voice_size = 84, block_size = 56;
// States are bits, tested with & for waiting, has_voice and marked. Idle is the exception: it is
// compared as the whole word, so a voice counts as idle only when no other bit is set beside 0x10.
constexpr std::uint32_t idle = 0x10, waiting = 0x04, has_voice = 0x01, marked = 0x08;
constexpr std::uint32_t forever = 32000;

// Cue fields (runtime kind 1).
constexpr std::uint32_t c_volume = 0x0C, c_flags = 0x14, c_loop_start = 0x1C, c_loop_end = 0x20, c_factor = 0x24,
                        c_sample = 0x28;
constexpr std::uint32_t pitch_follows = 0x01, volume_follows = 0x02, pan_follows = 0x04, effect_follows = 0x10,
                        loops = 0x40;

// Voice code globals.
constexpr std::uint32_t started_flag = 0x800CA1B8u, starts_per_frame = 0x800DFEC4u, frame_rate_copy = 0x800DFEC8u,
                        voice_count = 0x800DFEC0u, blocks = 0x800CA1ACu, voices = 0x800CA1B0u,
                        frame_routine = 0x800CA1C0u, master_volume = 0x800CA1BFu, free_count = 0x800EF6B4u;
// Start-up resets the lists in this table before it appends any voice to the free list; a list
// added for voices belongs here too.
constexpr List voice_lists[] = {free_voices, kept_voices, playing_voices, entered_voices};
constexpr std::uint32_t frame_step = 0x800B3418u, volume_command = 0x800B2804u, pan_command = 0x800B2848u,
                        pitch_command = 0x800B2888u, effect_command = 0x800B28C8u;
// Doubles of the game's data.
constexpr std::uint32_t length_short = 0x800CD5A0u, length_long = 0x800CD5B0u, pitch_unit = 0x800CD5B8u,
                        frames_scale = 0x800CD5C0u, mix_pitch_unit = 0x800CD590u;

float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
double f64(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f64(rdram, a); }
std::uint32_t u8(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }
void set8(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) {
    quarn::store_u8(rdram, a, static_cast<std::uint8_t>(v));
}
// Only the low 16 bits are kept. Levels written here are read back with sign through s16, so a
// comparison with a stored level must narrow the new value in the same way.
void set16(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) {
    quarn::store_u16(rdram, a, static_cast<std::uint16_t>(v));
}
std::int32_t s16(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_s16(rdram, a); }

// A command is the game address of a routine, handed over together with the voice. Callers store
// the new value in the voice first and queue afterwards, so the command can find it there.
void queue(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t command, std::uint32_t v) {
    call_game(rdram, ctx, func_800B273C, command, v);
}
bool stereo(const std::uint8_t* rdram) { return word(rdram, stereo_word) != 0; }

// The positional mix of a source into a mix record on the caller's frame.
void mix(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t source, std::uint32_t m) {
    call_game(rdram, ctx, func_800B78E0, source, m);
}

// The record carries its own list links, so it has to leave the list before its memory is
// released. The voice is not touched, and the caller's handle is dead afterwards.
void free_instance(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r) {
    instances.unlink(rdram, r);
    release(rdram, ctx, heap_records, r);
}

std::uint32_t voice_of(const std::uint8_t* rdram, std::uint32_t instance) {
    return word(rdram, instance + instance_voice);
}

// Front operations that forward the instance's voice to a platform routine.
std::uint32_t forward(std::uint8_t* rdram, CpuContext* ctx, GameFunction platform) {
    // The voice is read from the instance before the call, because the platform routine takes its
    // own argument 0 from the same context.
    return call_game(rdram, ctx, platform, voice_of(rdram, arg(ctx, 0)));
}

// n counts words, not bytes: 12 copies 48 bytes. The copy runs upwards from the lowest address.
void copy_words(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) set(rdram, to + 4 * i, word(rdram, from + 4 * i));
}

} // namespace

// ---- front: kind-1 operations ----

// Start: a0 = cue, a1 = source, a2, a3, sp+0x10 = play id. v0 = the SampleInstance, or -1.
void func_800B7F58_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0);
    // No frame is opened here, so the play id stays at the caller's sp+0x10, where func_800B8510
    // picks it up as its fifth argument.
    const std::uint32_t v = call_game(rdram, ctx, func_800B8510, cue, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
    // A refused start returns before any instance is made, so there is nothing to free on this
    // path.
    if (v == 0xFFFFFFFFu) return set_result(ctx, v);
    // Type 1 marks the instance as a sample cue. The cue's word at 0x18, which the conversion sets
    // to 0, becomes the instance's word and takes part in the duplicate search of func_800B7D28.
    set_result(ctx, call_game(rdram, ctx, func_800B7D28, v, 1, word(rdram, cue + 0x18), cue));
}
// The platform start: the mix of the source, then the voice start (sp+0x10 passed on).
void func_800B8510_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), source = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
    // The id must be read before the frame is opened: stack arguments are found relative to the
    // stack pointer, which the frame moves.
    const std::uint32_t id = stack_arg(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, 0x20);
    // The mix record takes the last 8 bytes of the 0x20-byte frame: a pitch word at 0, volume at
    // byte 4, pan at byte 5 and effect at byte 7. It sits above the outgoing stack argument at
    // 0x10 and lives only until this function returns, so the voice code copies what it needs.
    const std::uint32_t m = frame.at(0x18);
    mix(rdram, ctx, source, m);
    frame.set_stack_arg(4, id);
    set_result(ctx, call_game(rdram, ctx, func_800B388C, cue, m, a2, a3));
}

// Update: a0 = instance, a1 = source; v0 = 1 while the voice plays (the instance is freed on 0).
void func_800B7FBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Kept in a local because the call below puts its own arguments into the context.
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t going = call_game(rdram, ctx, func_800B8580, voice_of(rdram, r), arg(ctx, 1));
    // On a result of 0 the handle is no longer valid, so the caller must not update or stop it
    // again.
    if (going == 0) free_instance(rdram, ctx, r);
    set_result(ctx, going);
}
void func_800B8580_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0), source = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t m = frame.at(0x18);
    // The mix is computed even when the voice has already ended; func_800B3BDC then ignores it and
    // returns 0.
    mix(rdram, ctx, source, m);
    set_result(ctx, call_game(rdram, ctx, func_800B3BDC, v, m));
}

// The same check as the update but without a source: no mix is computed and the voice keeps its
// values. It too frees the instance once the voice is idle.
void func_800B8004_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t going = forward(rdram, ctx, func_800B85B8);
    if (going == 0) free_instance(rdram, ctx, r);
    set_result(ctx, going);
}
void func_800B85B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800B3C0C, arg(ctx, 0)));
}

void func_800B804C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    // The voice is stopped first, since its address is read from the instance that the next line
    // frees. The voice may go on fading after that; the per-frame step finds it through the voice
    // lists and needs no instance.
    forward(rdram, ctx, func_800B85D4);
    free_instance(rdram, ctx, r);
}
void func_800B85D4_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B3C1C, arg(ctx, 0)); }

// Pause, and the resume below, leave the instance in place, so the same handle serves both.
void func_800B807C_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B85F0); }
void func_800B85F0_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B3C6C, arg(ctx, 0)); }
void func_800B8098_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B860C); }
void func_800B860C_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B3CB0, arg(ctx, 0)); }

// Both this query and the next one end in a routine that returns -1 whatever the voice, so they
// carry no information about it.
void func_800B80EC_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, forward(rdram, ctx, func_800B869C)); }
void func_800B869C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800B3EE0, arg(ctx, 0)));
}
void func_800B8108_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, forward(rdram, ctx, func_800B86B8)); }
void func_800B86B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800B3EE8, arg(ctx, 0)));
}
void func_800B7FA0_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B8578); }
void func_800B8578_body(std::uint8_t*, CpuContext*) {}

// ---- front: cues, layer start, banks and hooks ----

// Convert: a0 = stored cue, a1 = runtime cue, a2 = data base; v0 = 1.
void func_800B80B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The three arguments pass unchanged through two more layers to func_800B3DC0, which does the
    // work and does not read the third one.
    set_result(ctx, call_game(rdram, ctx, func_800B8664, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)));
}
void func_800B8664_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800B3EC0, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)));
}
void func_800B3EC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800B3DC0, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)));
}
// The conversion proper and the sample look-up of the packed id (resource number, entry).
void func_800B3DC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1);
    set(rdram, t + 0x00, word(rdram, s + 0x00));
    set(rdram, t + 0x04, word(rdram, s + 0x04));
    // The stored and runtime layouts differ, so fields move: volume goes from 0x14 to 0x0C and the
    // flags from 0x18 to 0x14, losing bit 0x20 on the way.
    set8(rdram, t + c_volume, u8(rdram, s + 0x14));
    set(rdram, t + 0x10, 0);
    set(rdram, t + 0x18, 0);
    set(rdram, t + c_flags, word(rdram, s + 0x18) & ~0x20u);
    set(rdram, t + 0x2C, word(rdram, s + 0x30));
    set(rdram, t + c_loop_start, word(rdram, s + 0x20));
    set(rdram, t + c_loop_end, word(rdram, s + 0x24));
    // The factor is the cue's rate relative to the output rate: a stored rate of 11025 against an
    // output of 22050 gives 0.5. It is fixed here, so output_rate must be set before cues are
    // converted.
    const float factor = static_cast<float>(word(rdram, s + 0x28)) / static_cast<float>(word(rdram, output_rate));
    quarn::store_f32(rdram, t + c_factor, factor);
    const std::uint32_t packed = word(rdram, s + 0x2C);
    // The upper half selects the resource and the lower half the entry in its bank: 0x00030005
    // means resource number 3, entry 5.
    const std::uint32_t number = packed >> 16;
    const std::int32_t entry = static_cast<std::int16_t>(packed & 0xFFFF);
    // Zero stays in the cue when no resource has this number. The conversion still returns 1, and
    // it is the voice start that later refuses such a cue with -1.
    std::uint32_t sample = 0;
    const std::uint32_t n = word(rdram, audio_resource_count);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Resource entries are 16 bytes apart and start with their number. The index i, not the
        // number, then selects the bank, so bank_table must keep the same order as the entries.
        if (word(rdram, word(rdram, audio_resource_entries) + 16 * i) != number) continue;
        const std::uint32_t bank_file = word(rdram, word(rdram, bank_table) + 4 * i);
        const std::uint32_t bank = word(rdram, word(rdram, bank_file + 4) + 0x0C);
        if (entry <= quarn::load_s16(rdram, bank + 0x0E))
            sample = word(rdram, bank + 0x10 + 4 * static_cast<std::uint32_t>(entry));
        // The first resource with a matching number decides; a later one with the same number is
        // not looked at.
        break;
    }
    set(rdram, t + c_sample, sample);
    set_result(ctx, 1);
}

// Unloading a cue only clears its word at 0x10; the sample pointer and the other fields stay as
// converted.
void func_800B80D0_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B8680, arg(ctx, 0)); }
void func_800B8680_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B3D18, arg(ctx, 0)); }
void func_800B3D18_body(std::uint8_t* rdram, CpuContext* ctx) { set(rdram, arg(ctx, 0) + 0x10, 0); }

// The sample layer start: a0 = settings; v0 = 3, or 2 when the voices could not be made.
void func_800B8124_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The end address is exclusive, so the last word cleared is the one at 0x800E0D58. This runs
    // before the voices are made, and leaves the front without instances.
    for (std::uint32_t a = listeners_live; a < front_words_end; a += 4) set(rdram, a, 0);
    set_result(ctx, call_game(rdram, ctx, func_800B8628, arg(ctx, 0)));
}
void func_800B8628_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, call_game(rdram, ctx, func_800B358C)); }

// Bank registration keeps a SpatialListener with the block's twelve words (or blank without one).
void func_800B81AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t b = arg(ctx, 0);
    call_game(rdram, ctx, func_800B864C, b);
    // The record is a separate copy, so later changes to the caller's block reach it only through
    // func_800B8354.
    const std::uint32_t r = allocate(rdram, ctx, heap_records, listener_size);
    if (r == 0) return set_result(ctx, 0); // out of audio memory: error 8 was reported
    listener_records.append(rdram, r);
    if (b == 0) {
        set(rdram, r + listener_blank, 1);
    } else {
        copy_words(rdram, r, b, 12);
    }
    set(rdram, listeners_live, word(rdram, listeners_live) + 1);
    // The record's address is the handle that the update and removal functions expect.
    set_result(ctx, r);
}
void func_800B8354_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), b = arg(ctx, 1);
    call_game(rdram, ctx, func_800B8654, r, b);
    // The list is searched so that only a registered record is written; an unknown or null handle
    // changes nothing. A record registered blank loses that mark here, as it now has real words.
    for (std::uint32_t e = listener_records.head(rdram); e != 0; e = listener_records.after(rdram, e)) {
        if (e != r) continue;
        set(rdram, r + listener_blank, 0);
        copy_words(rdram, r, b, 12);
        return;
    }
}
void func_800B8408_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    call_game(rdram, ctx, func_800B865C, r);
    // Null is accepted, which covers the handle of a failed registration. For any other value
    // there is no look-up, so it must be a record still on the list, and it can be removed only
    // once.
    if (r == 0) return;
    listener_records.unlink(rdram, r);
    release(rdram, ctx, heap_records, r);
    set(rdram, listeners_live, word(rdram, listeners_live) - 1);
}

// The cue layer's one-line entries into the sample layer.
void func_800B53E8_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B8174, arg(ctx, 0)); }
void func_800B5404_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800B81AC, arg(ctx, 0)));
}
void func_800B5420_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B8408, arg(ctx, 0)); }
void func_800B543C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800B8354, arg(ctx, 0), arg(ctx, 1));
}
void func_800B589C_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B84CC); }

void func_800B8174_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B86D4, arg(ctx, 0)); }
void func_800B86D4_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B3D10, arg(ctx, 0)); }
void func_800B84CC_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B86F0); }
void func_800B86F0_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B3EF0); }
void func_800B8190_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B8644, arg(ctx, 0)); }
void func_800B84E8_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B870C, arg(ctx, 0)); }
// Empty on this console.
void func_800B3D10_body(std::uint8_t*, CpuContext*) {}
void func_800B3EF0_body(std::uint8_t*, CpuContext*) {}
void func_800B8644_body(std::uint8_t*, CpuContext*) {}
void func_800B864C_body(std::uint8_t*, CpuContext*) {}
void func_800B8654_body(std::uint8_t*, CpuContext*) {}
void func_800B865C_body(std::uint8_t*, CpuContext*) {}
void func_800B870C_body(std::uint8_t*, CpuContext*) {}

// Register instance: a0 = voice, a1 = type, a2 = word, a3 = cue; v0 = the SampleInstance.
void func_800B7D28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0), type = arg(ctx, 1), w = arg(ctx, 2), cue = arg(ctx, 3);
    for (std::uint32_t r = instances.head(rdram); r != 0; r = instances.after(rdram, r)) {
        // One voice and type share a single record. For type 1 the word must match as well; other
        // types match on voice and type alone. A match only gets the new cue, so a voice started
        // again does not collect a second instance.
        if (word(rdram, r + instance_voice) != v || word(rdram, r + instance_type) != type) continue;
        if (word(rdram, r + instance_word) != w && type == 1) continue;
        set(rdram, r + instance_cue, cue);
        return set_result(ctx, r);
    }
    // Out of audio memory (error 8 reported): the start fails, and the voice, already under way,
    // is given back when its lifetime runs out.
    const std::uint32_t r = allocate(rdram, ctx, heap_records, instance_size);
    if (r == 0) return set_result(ctx, 0xFFFFFFFFu);
    instances.append(rdram, r);
    set(rdram, r + instance_cue, cue);
    set(rdram, r + instance_voice, v);
    set(rdram, r + instance_type, type);
    set(rdram, r + instance_word, w);
    set_result(ctx, r);
}
void func_800B7EC0_body(std::uint8_t* rdram, CpuContext* ctx) { free_instance(rdram, ctx, arg(ctx, 0)); }

// ---- the voice code ----

// Voice start-up: the synthesizer, the voices and their synthesizer blocks; v0 = 3, or 2.
void func_800B358C_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (call_game(rdram, ctx, func_800B8720) == 0) return set_result(ctx, 2);
    set(rdram, started_flag, 1);
    set(rdram, starts_per_frame, 8);
    // The lists must be empty before the loop below appends the voices, as the game's memory may
    // still hold old links.
    for (const List& list : voice_lists) list.reset(rdram);
    set(rdram, frame_rate_copy, word(rdram, video_rate));
    // The configured count fixes the size of both arrays for good; no voice is added later, so a
    // start beyond it finds the free list empty.
    const std::uint32_t n = word(rdram, voices_config);
    set(rdram, voice_count, n);
    set(rdram, blocks, allocate(rdram, ctx, heap_long_lived, n * block_size));
    set(rdram, voices, allocate(rdram, ctx, heap_long_lived, n * voice_size));
    for (std::uint32_t i = 0; i < n; ++i) {
        // Each voice is tied to the block of the same index for its whole life, and a start reuses
        // that block without allocating.
        const std::uint32_t v = word(rdram, voices) + voice_size * i, b = word(rdram, blocks) + block_size * i;
        free_voices.append(rdram, v);
        set(rdram, v + v_state, idle);
        call_game(rdram, ctx, func_800B30C4, v);
        set(rdram, v + v_block, b);
        for (std::uint32_t f : {0u, 4u, 8u}) set(rdram, b + f, 0);
        for (std::uint32_t f : {0x24u, 0x28u, 0x2Cu}) set(rdram, v + f, 0);
        set(rdram, b + 0, allocate(rdram, ctx, heap_long_lived, 28));
        set(rdram, b + 4, allocate(rdram, ctx, heap_long_lived, 6));
        // One failed small allocation ends the start-up with 2, before frame_routine is set by
        // this call.
        if (word(rdram, b) == 0 || word(rdram, b + 4) == 0) return set_result(ctx, 2);
    }
    if (call_game(rdram, ctx, func_800B3044) == 0) return set_result(ctx, 2);
    set(rdram, frame_routine, frame_step);
    set_result(ctx, 3);
}

// Voice start: a0 = cue, a1 = VoiceMix, a3 = word, sp+0x10 = play id. v0 = the voice, or -1.
void func_800B388C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t q = arg(ctx, 0), m = arg(ctx, 1), a3 = arg(ctx, 3), id = stack_arg(rdram, ctx, 4);
    const std::uint32_t sample = word(rdram, q + c_sample);
    // Three reasons to refuse: the voice code has not started, the cue has no sample, or no voice
    // is free. The last check also guarantees that the head read below is not null.
    if (word(rdram, started_flag) == 0 || sample == 0 || word(rdram, free_count) == 0)
        return set_result(ctx, 0xFFFFFFFFu);
    // The head is only read here, not unlinked. Nothing may return early past this point, since
    // the fields of a free voice are being overwritten.
    const std::uint32_t v = free_voices.head(rdram);
    const std::uint32_t b = word(rdram, v + v_block);
    const std::uint32_t wave = word(rdram, sample + 8);
    set(rdram, b + 8, wave);
    // The wave's type byte selects which of two constants turns its length into playing time.
    const double constant = f64(rdram, u8(rdram, wave + 8) == 0 ? length_short : length_long);
    // This is the length in frames before the playing ratio is applied: the wave's length word
    // scaled by frame rate over output rate. The frame rate copy holds the bits of a float, hence
    // f32.
    const double d =
        constant * (static_cast<double>(f32(rdram, frame_rate_copy)) / static_cast<double>(word(rdram, output_rate))) *
        static_cast<double>(word(rdram, wave + 4));
    const std::uint32_t flags = word(rdram, q + c_flags);
    set(rdram, v + v_cue, q);
    set(rdram, v + v_paused, 0);
    // The loop record lives in the voice's block from 0x0C: start, end, a count of all ones and 16
    // zeroed halfwords, ending at 0x38, the block's size. The wave then points to it. Since the
    // wave belongs to the sample and not to the voice, the other branch has to clear the pointer
    // left by an earlier looping start.
    if ((flags & loops) != 0) {
        set(rdram, v + v_looping, 1);
        set(rdram, b + 0x0C, word(rdram, q + c_loop_start));
        set(rdram, b + 0x10, word(rdram, q + c_loop_end));
        set(rdram, b + 0x14, 0xFFFFFFFFu);
        for (std::uint32_t i = 0; i < 16; ++i) set16(rdram, b + 0x18 + 2 * i, 0);
        set(rdram, v + v_frames, forever);
        set(rdram, wave + 0x0C, b + 0x0C);
    } else {
        set(rdram, wave + 0x0C, 0);
    }
    set(rdram, v + v_flags, flags);
    set(rdram, v + v_factor, word(rdram, q + c_factor));
    const std::uint32_t small = word(rdram, b + 4);
    set16(rdram, small + 2, 0);
    set8(rdram, small + 4, 0);
    set16(rdram, v + v_start_level, 0x7F);
    set(rdram, v + v_time, 0);
    // The cue volume is scaled by the master volume, where 128 would mean unchanged: 100 with a
    // master of 127 gives 12700 >> 7 = 99. The master is read only here, so a later change does
    // not reach this voice.
    set8(rdram, v + v_volume, (u8(rdram, q + c_volume) * u8(rdram, master_volume)) >> 7);
    set8(rdram, v + v_source_volume, u8(rdram, m + 4));
    // A mix word equal to the pitch_unit double gives 1.0 and leaves the cue's own factor; half of
    // it halves the ratio. Cues that do not follow pitch use 1.0 whatever the mix says.
    const double pitch =
        (flags & pitch_follows) != 0 ? static_cast<double>(word(rdram, m)) / f64(rdram, pitch_unit) : 1.0;
    const float ratio = static_cast<float>(pitch * static_cast<double>(f32(rdram, v + v_factor)));
    quarn::store_f32(rdram, v + v_ratio, ratio);
    if ((flags & loops) == 0) {
        // A higher ratio shortens the life: twice the ratio, half the frames. Truncating and
        // adding 1 keeps the last partial frame, so 41.3 becomes 42. Looping voices skip this and
        // keep the 32000 set above.
        const auto frames = static_cast<std::int32_t>(std::trunc(f64(rdram, frames_scale) / ratio * d)) + 1;
        set(rdram, v + v_frames, static_cast<std::uint32_t>(frames));
    }
    // A cue that ignores the source's volume counts as if it were at 0x7F. With the voice volume
    // of 99 from the example the level is 127 * 99 * 2 = 25146; 127 for both gives 32258, still
    // within a signed 16-bit value.
    const std::uint32_t level_source = (flags & volume_follows) != 0 ? u8(rdram, v + v_source_volume) : 0x7F;
    set16(rdram, v + v_level, level_source * u8(rdram, v + v_volume) * 2);
    // Pan comes from the mix only in stereo and only if the cue follows it; otherwise it is fixed
    // at 0x40.
    set8(rdram, v + v_pan, (flags & pan_follows) != 0 && stereo(rdram) ? u8(rdram, m + 5) : 0x40);
    set8(rdram, v + v_effect, (flags & effect_follows) != 0 ? u8(rdram, m + 7) : 0);
    set(rdram, v + v_word, a3);
    set(rdram, v + v_id, id);
    // All fields are filled in before either call, as the voice may begin to sound from here on.
    // With 8 voices engaged the next one is put in the waiting state instead. It is still returned
    // as a valid voice, and since it is not idle, updates report it as playing.
    if (word(rdram, voices_engaged) < word(rdram, starts_per_frame)) {
        call_game(rdram, ctx, func_800B2D44, v, has_voice);
    } else {
        set(rdram, v + v_state, waiting);
        call_game(rdram, ctx, func_800B2B40, v);
    }
    set_result(ctx, v);
}

// Apply mix: a0 = voice, a1 = VoiceMix; each changed value queues its command.
void func_800B3434_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0), m = arg(ctx, 1);
    const std::uint32_t flags = word(rdram, v + v_flags);
    if ((flags & pitch_follows) != 0) {
        // This is the same product as at the start, so an unchanged mix should give the same
        // float. The exact comparison below then keeps a still source from queueing a command on
        // each update.
        const auto p = static_cast<float>(static_cast<double>(f32(rdram, v + v_factor)) *
                                          static_cast<double>(word(rdram, m)) / f64(rdram, mix_pitch_unit));
        if (p != f32(rdram, v + v_ratio)) {
            quarn::store_f32(rdram, v + v_ratio, p);
            queue(rdram, ctx, pitch_command, v);
        }
    }
    // A marked voice is fading and the per-frame step owns its level; a mix applied now would
    // raise it again and undo the fade. Pitch, pan and effect still follow.
    if ((word(rdram, v + v_state) & marked) == 0 && (flags & volume_follows) != 0) {
        // The product is narrowed to 16 bits with sign, as s16 reads the stored level, so equal
        // levels compare equal.
        const std::int32_t level = static_cast<std::int16_t>(u8(rdram, v + v_volume) * u8(rdram, m + 4) * 2);
        if (level != s16(rdram, v + v_level)) {
            set8(rdram, v + v_source_volume, u8(rdram, m + 4));
            set16(rdram, v + v_level, static_cast<std::uint32_t>(level));
            queue(rdram, ctx, volume_command, v);
        }
    }
    // In mono the pan is left alone: a voice that started in stereo keeps its last pan until
    // stereo is on again.
    if ((flags & pan_follows) != 0 && stereo(rdram) && u8(rdram, m + 5) != u8(rdram, v + v_pan)) {
        set8(rdram, v + v_pan, u8(rdram, m + 5));
        queue(rdram, ctx, pan_command, v);
    }
    if ((flags & effect_follows) != 0 && u8(rdram, m + 7) != u8(rdram, v + v_effect)) {
        set8(rdram, v + v_effect, u8(rdram, m + 7));
        queue(rdram, ctx, effect_command, v);
    }
}

// Update with a mix: 1 while the voice plays (the mix applied), 0 once it is idle.
void func_800B3BDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    // The idle check comes first so that a mix meant for a finished sound does not write into a
    // free voice.
    if (word(rdram, v + v_state) == idle) return set_result(ctx, 0);
    call_game(rdram, ctx, func_800B3434, v, arg(ctx, 1));
    set_result(ctx, 1);
}
void func_800B3C0C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, word(rdram, arg(ctx, 0) + v_state) != idle ? 1 : 0);
}

// Stop: no more keeping or looping; a voice without a synthesizer voice goes back at once,
// one with a synthesizer voice is marked for the fade of the per-frame step.
void func_800B3C1C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    // Clearing the waiting bit and the looping word ends both reasons for holding the voice. The
    // has_voice bit survives the mask, and the choice below depends on it.
    const std::uint32_t state = word(rdram, v + v_state) & ~waiting;
    set(rdram, v + v_state, state);
    set(rdram, v + v_looping, 0);
    call_game(rdram, ctx, (state & has_voice) == 0 ? func_800B2908 : func_800B2D34, v);
}

void func_800B3C6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    // A second pause must not run: it would save the volume of 0 over the real one, and the resume
    // would stay silent.
    if (word(rdram, v + v_paused) != 0) return;
    set(rdram, v + v_paused, 1);
    set8(rdram, v + v_saved, u8(rdram, v + v_volume));
    // With the volume at 0, any mix that arrives during the pause gives a level of 0 again, so
    // updates cannot make the voice audible. Its lifetime is not changed here.
    set8(rdram, v + v_volume, 0);
    set16(rdram, v + v_level, 0);
    queue(rdram, ctx, volume_command, v);
}
void func_800B3CB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    // Without a pause the saved volume is not meaningful, so resuming a voice that is not paused
    // must do nothing.
    if (word(rdram, v + v_paused) == 0) return;
    set8(rdram, v + v_volume, u8(rdram, v + v_saved));
    set16(rdram, v + v_level, u8(rdram, v + v_source_volume) * u8(rdram, v + v_volume) * 2);
    set8(rdram, v + v_saved, 0);
    queue(rdram, ctx, volume_command, v);
    set(rdram, v + v_paused, 0);
}

void func_800B3EE0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0xFFFFFFFFu); }
void func_800B3EE8_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0xFFFFFFFFu); }

// ---- the per-frame voice step ----

namespace {

constexpr std::uint32_t stop_command = 0x800B2C90u;

// The limit is compared with the voices engaged now, so it bounds how many sound together. Both
// words are read afresh, because each start can change the count.
bool room_to_start(const std::uint8_t* rdram) { return word(rdram, voices_engaged) < word(rdram, starts_per_frame); }
bool looping(const std::uint8_t* rdram, std::uint32_t v) { return word(rdram, v + v_looping) != 0; }

} // namespace

// The audio step's voice hook: a0 = the frame count; the per-frame routine when there is one.
void func_800B3E98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t routine = word(rdram, frame_routine);
    // func_800B358C sets this word as its last step, so the voice step begins only once the
    // start-up has succeeded.
    if (routine != 0) call_game(rdram, ctx, get_function(routine), arg(ctx, 0));
}
void func_800B3418_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B3338); }

// Lifetimes and fades of the playing voices, then the starts of entered and waiting voices.
void func_800B3338_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t v = playing_voices.head(rdram); v != 0;) {
        // The next voice is taken before the calls below, which may move this one to another list
        // and change its links.
        const std::uint32_t following = playing_voices.after(rdram, v);
        // A result of 0 means that the voice's life is over: it is marked and stopped at once,
        // without the fade of the branch below.
        if (call_game(rdram, ctx, func_800B3100, v) == 0) {
            call_game(rdram, ctx, func_800B2D34, v);
            queue(rdram, ctx, stop_command, v);
        } else if ((word(rdram, v + v_state) & marked) != 0) {
            // Each step leaves an eighth of the level: 25146, 3143, 392, 49, 6, 0. The stop
            // command is queued on the step that reaches 0, so even a loud voice fades out within
            // five steps.
            const std::int32_t level = s16(rdram, v + v_level) >> 3;
            set16(rdram, v + v_level, static_cast<std::uint32_t>(level));
            queue(rdram, ctx, level != 0 ? volume_command : stop_command, v);
        }
        v = following;
    }
    // Entered voices get the free places before the waiting ones do. The loop reads the head again
    // each time, so it relies on each start taking the voice off this list or using up the room.
    while (room_to_start(rdram) && entered_voices.head(rdram) != 0)
        call_game(rdram, ctx, func_800B2D44, entered_voices.head(rdram), has_voice);
    call_game(rdram, ctx, func_800B323C);
}

// Waiting voices start while there is room; a louder waiting voice (or, at an equal level, a
// looping one) takes the place of the quietest playing one; the waiting voices that do not
// loop are given back.
void func_800B323C_body(std::uint8_t* rdram, CpuContext* ctx) {
    while (room_to_start(rdram) && kept_voices.head(rdram) != 0)
        call_game(rdram, ctx, func_800B2D44, kept_voices.head(rdram), has_voice);
    // This pass has work only when the limit was reached above. Replacing a voice moves the
    // waiting one off its list, hence the link read in advance.
    for (std::uint32_t k = kept_voices.head(rdram); k != 0;) {
        const std::uint32_t following = kept_voices.after(rdram, k);
        // The quietest voice is looked up again for each candidate, since a replacement just made
        // changes the answer. Zero means there is none to give up.
        const std::uint32_t low = call_game(rdram, ctx, func_800B317C);
        if (low != 0) {
            const std::int32_t lower = s16(rdram, low + v_level), level = s16(rdram, k + v_level);
            // A waiting level of 5000 displaces a playing 3000. At 3000 each, only a looping voice
            // against a playing one that does not loop wins; all other ties leave the playing
            // voice alone, so equal voices do not keep displacing each other.
            if (lower < level || (lower == level && !looping(rdram, low) && looping(rdram, k)))
                call_game(rdram, ctx, func_800B31DC, low, k);
        }
        k = following;
    }
    // The walk starts again from the head because the replacements changed the list. Looping
    // voices stay and try again on the next step; a one-shot sound would only come too late.
    for (std::uint32_t k = kept_voices.head(rdram); k != 0;) {
        const std::uint32_t following = kept_voices.after(rdram, k);
        if (!looping(rdram, k)) call_game(rdram, ctx, func_800B2908, k);
        k = following;
    }
}

// Replace: a0 = the playing voice to give up (marked for its fade-out), a1 = the waiting voice
// that starts in its place.
void func_800B31DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t playing = arg(ctx, 0), waiting = arg(ctx, 1);
    // The old voice is only marked here. It goes on fading in later steps of func_800B3338 while
    // the new one is already starting, so the two can overlap briefly.
    call_game(rdram, ctx, func_800B2D34, playing);
    call_game(rdram, ctx, func_800B2D44, waiting, has_voice);
}
