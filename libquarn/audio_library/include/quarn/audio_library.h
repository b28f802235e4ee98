#pragma once
// The console SDK's audio library, supplied natively: the library heap and list links, the bank
// and sequence-file patches, the synthesizer (physical voices, client players, the audio frame
// that writes command lists for the audio microcode, the main bus's effect handle) and the
// compact sequence player with its sequences. The game's audio code reaches each routine through
// its slot (a supplied row of the function list) with the routine's register contract.
//
// What the library keeps beyond the game's own records (voices, client players, the players'
// event queues) lives on the host, in one synthesizer per process that the synthesizer start
// begins afresh. Its state blocks for the microcode (decoder, resampler and envelope states) are
// taken from the library heap the game hands to the start, so they lie in game memory.

#include <cstdint>

struct CpuContext;

namespace quarn::audio_library {

// The SDK's list element: +0x00 next, +0x04 previous.
void link_after_quarn(std::uint8_t* rdram, CpuContext* ctx); // a0 element, a1 the element to follow
void unlink_quarn(std::uint8_t* rdram, CpuContext* ctx);     // a0 element (its own links are kept)

// The library heap record (16 bytes): +0 base (area rounded up to 16), +4 current position,
// +8 length as given, +0xC number of allocations.
void heap_init_quarn(std::uint8_t* rdram, CpuContext* ctx); // a0 heap record, a1 area, a2 size
// A zero-filled block of `size` bytes at a multiple of 16 from the heap, or 0 when it is used up.
std::uint32_t heap_allocate(std::uint8_t* rdram, std::uint32_t heap, std::uint32_t size);

// a0 bank file, a1 wave-table cartridge address: offsets become addresses (once).
void bank_file_patch_quarn(std::uint8_t* rdram, CpuContext* ctx);
// a0 sequence file, a1 base: the base is added to every sequence record's offset.
void sequence_file_patch_quarn(std::uint8_t* rdram, CpuContext* ctx);

// ---- synthesizer ----
void synth_start_quarn(std::uint8_t* rdram, CpuContext* ctx);          // a0 synthesizer, a1 configuration
void synth_add_player_quarn(std::uint8_t* rdram, CpuContext* ctx);     // a0 synthesizer, a1 client player
void synth_allocate_voice_quarn(std::uint8_t* rdram, CpuContext* ctx); // a0 synth, a1 voice, a2 parameters -> v0 1/0
void synth_free_voice_quarn(std::uint8_t* rdram, CpuContext* ctx);     // a0 synth, a1 voice
// a0 synth, a1 voice, a2 wave table, a3 pitch (f32 bits), stack: level, pan, effect send, time (us)
void synth_start_voice_quarn(std::uint8_t* rdram, CpuContext* ctx);
void synth_stop_voice_quarn(std::uint8_t* rdram, CpuContext* ctx);       // a0 synth, a1 voice
void synth_set_volume_quarn(std::uint8_t* rdram, CpuContext* ctx);       // a2 level, a3 time (us)
void synth_set_pan_quarn(std::uint8_t* rdram, CpuContext* ctx);          // a2 pan 0..127
void synth_set_pitch_quarn(std::uint8_t* rdram, CpuContext* ctx);        // a2 pitch ratio (f32 bits)
void synth_set_effect_mix_quarn(std::uint8_t* rdram, CpuContext* ctx);   // a2 effect send 0..127
void synth_find_effect_quarn(std::uint8_t* rdram, CpuContext* ctx);      // a0 synth, a1 bus, a2 index -> v0
void synth_set_effect_param_quarn(std::uint8_t* rdram, CpuContext* ctx); // a1 effect, a2 id (s16), a3 value address
// a0 command list, a1 address receiving the command count, a2 physical output address, a3 samples
// (160) -> v0 the address after the last command.
void audio_frame_quarn(std::uint8_t* rdram, CpuContext* ctx);

// ---- sequence player (each call posts an event, handled when the player is next called) ----
void player_new_quarn(std::uint8_t* rdram, CpuContext* ctx);          // a0 player, a1 configuration
void player_state_quarn(std::uint8_t* rdram, CpuContext* ctx);        // -> v0 0 stopped, 1 playing, 2 stopping
void player_set_bank_quarn(std::uint8_t* rdram, CpuContext* ctx);     // a1 bank
void player_set_volume_quarn(std::uint8_t* rdram, CpuContext* ctx);   // a1 volume (s16)
void player_set_sequence_quarn(std::uint8_t* rdram, CpuContext* ctx); // a1 sequence
void player_set_loop_quarn(std::uint8_t* rdram, CpuContext* ctx);     // a1 start marker, a2 end marker, a3 count
void player_play_quarn(std::uint8_t* rdram, CpuContext* ctx);
void player_stop_quarn(std::uint8_t* rdram, CpuContext* ctx);
void player_send_midi_quarn(std::uint8_t* rdram, CpuContext* ctx); // a1 ticks, a2 status, a3 data 1, stack data 2
void player_set_channel_volume_quarn(std::uint8_t* rdram, CpuContext* ctx); // a1 channel, a2 value: CC 7
void player_set_channel_pan_quarn(std::uint8_t* rdram, CpuContext* ctx);    // CC 10
void player_set_channel_effect_quarn(std::uint8_t* rdram, CpuContext* ctx); // CC 91
void player_set_program_quarn(std::uint8_t* rdram, CpuContext* ctx);        // a1 channel, a2 program
void player_set_channel_byte_quarn(std::uint8_t* rdram, CpuContext* ctx);   // a1 channel, a2 value: event 12

// ---- sequences over a standard MIDI file (format 0, one track) ----
void sequence_new_quarn(std::uint8_t* rdram, CpuContext* ctx);         // a0 sequence, a1 data, a2 length
void sequence_set_marker_quarn(std::uint8_t* rdram, CpuContext* ctx);  // a0 sequence, a1 marker, a2 ticks
void sequence_goto_marker_quarn(std::uint8_t* rdram, CpuContext* ctx); // a0 sequence, a1 marker

} // namespace quarn::audio_library

namespace quarn {
// The C library's pseudo-random generator over the seed word 0x8001F5C0 -> v0 0..32767.
void rand_quarn(std::uint8_t* rdram, CpuContext* ctx);
} // namespace quarn
