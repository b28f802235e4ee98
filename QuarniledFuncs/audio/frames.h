/*
 * Gives the audio frames' state as fixed game memory addresses and byte offsets, which code adds
 * together before each load or store. The sample DMA cache reaches its used and free lists through
 * dma_state and dates each use with frame_counter, which its housekeeping moves on.
 */
#pragma once
// The audio frames' globals and records, shared by the frame road and the sample DMA cache.

#include <cstdint>

#include "quarniled/globals.h"

namespace quarniled::audio::frames {

using namespace quarniled::globals;

inline constexpr std::uint32_t running = 0x800C9660u;
inline constexpr std::uint32_t frame_size = 0x800C9664u;
inline constexpr std::uint32_t most_samples = 0x800C9668u;
inline constexpr std::uint32_t fewest_samples = 0x800C966Cu;
inline constexpr std::uint32_t queued_samples = 0x800C9674u;
inline constexpr std::uint32_t pacing_counter = 0x800C967Cu;
inline constexpr std::uint32_t audio_build_index = 0x800C9680u;
inline constexpr std::uint32_t feed_index = 0x800C9684u;
inline constexpr std::uint32_t chosen_count = 0x800C9688u;
inline constexpr std::uint32_t sixty_hertz_constant = 0x800CD400u; // double

inline constexpr std::uint32_t task = 0x800CF920u;
inline constexpr std::uint32_t frame_pool = 0x800CF960u;
inline constexpr std::uint32_t frame_count_in_pool = 11;
// Ends just past last_of_batch (0x18 + 4 = 28); 11 records fill 308 bytes, 4 short of ring_area.
inline constexpr std::uint32_t frame_record_size = 28;
inline constexpr std::uint32_t ring_area = 0x800CFA98u;
// In bytes: 0x800CFA98 + 63200 = 0x800DF178, which is output_buffers, so the area cannot grow in
// place.
inline constexpr std::uint32_t ring_area_size = 63200;
inline constexpr std::uint32_t output_buffers = 0x800DF178u;
inline constexpr std::uint32_t output_buffer_count = 4;
inline constexpr std::uint32_t synthesizer = 0x800DF198u;
inline constexpr std::uint32_t synthesizer_rate = 0x800DF1DCu;
inline constexpr std::uint32_t pending_head = 0x800DF1E4u;
inline constexpr std::uint32_t free_head = 0x800DF1E8u;
inline constexpr std::uint32_t pending_tail = 0x800DF1ECu;
inline constexpr std::uint32_t frame_counter = 0x800DF1F0u;
// Index of the next message record to use; housekeeping polls for that many completions, then sets
// it back to 0.
inline constexpr std::uint32_t dmas_started = 0x800DF1F4u;
inline constexpr std::uint32_t ring = 0x800DFE24u;
inline constexpr std::uint32_t defaults_pending = 0x800C9690u;

// AudioFrame fields.
inline constexpr std::uint32_t next = 0x00, previous = 0x04, list = 0x08, commands = 0x0C, buffer = 0x10,
                               built_at = 0x14, last_of_batch = 0x18;
// AudioOutputBuffer fields.
inline constexpr std::uint32_t samples_address = 0x0, sample_count = 0x4;
// CommandRing fields.
inline constexpr std::uint32_t ring_shift = 0x00, ring_write = 0x04, ring_limit = 0x08, ring_start = 0x0C,
                               ring_end = 0x10, ring_reserve = 0x14;
inline constexpr std::uint32_t commands_per_list = 1300;
inline constexpr std::uint32_t samples_per_list = 160;

// AudioConfig words.
inline constexpr std::uint32_t config_updates = 0x800E5C84u, config_heap_size = 0x800E5C8Cu,
                               config_voices = 0x800E5C90u, config_dma_buffer_size = 0x800E5CA4u,
                               config_dma_buffers = 0x800E5CA8u, config_dma_queue_slots = 0x800E5CACu,
                               config_dma_lag = 0x800E5CB0u, config_effect = 0x800E5CBCu;

// Sample DMA cache.
inline constexpr std::uint32_t dma_state = 0x800DF200u;
// The flag is a single byte; the other two are list head words, 0 when the list is empty.
inline constexpr std::uint32_t dma_initialised = 0x0, dma_used = 0x4, dma_free = 0x8;
inline constexpr std::uint32_t dma_buffers = 0x800DF20Cu;
inline constexpr std::uint32_t dma_buffer_record = 20;
// dma_cart is kept even, an odd request being answered one byte further in. With a lag of 2, a
// buffer last used at count 10 is freed once the count reaches 16, since 10 + 2 + 3 < 16.
inline constexpr std::uint32_t dma_next = 0x00, dma_previous = 0x04, dma_cart = 0x08, dma_used_at = 0x0C,
                               dma_memory = 0x10;
// Room for 64 messages of 24 bytes before dma_queue_buffer, matching the 64 records of 20 bytes
// that fit from dma_buffers up to here.
inline constexpr std::uint32_t dma_messages = 0x800DF70Cu;
inline constexpr std::uint32_t dma_queue = 0x800DFE0Cu, dma_queue_buffer = 0x800DFD0Cu;

} // namespace quarniled::audio::frames
