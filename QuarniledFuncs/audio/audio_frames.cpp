// The road from the synthesizer to the audio interface. Once per retrace the step hands the next
// output buffer to the audio interface, picks the next buffer's sample count, advances the
// sequencers and voices under the audio lock, and has the SDK's audio library write one command
// list of 160 samples per AudioFrame into a ring. Frames run as audio tasks in build order and
// go back to the free list when their task ends.

#include "audio.h"
#include "frames.h"

using namespace quarniled::audio;
using namespace quarniled::audio::frames;
using quarn::load_u32;
using quarn::store_u32;

namespace {

void unlink(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t element) {
    call_game(rdram, ctx, func_80004A8C, element);
    set(rdram, element + next, 0);
    set(rdram, element + previous, 0);
}

std::uint32_t buffer_record(std::uint32_t index) { return output_buffers + 8 * (index % output_buffer_count); }

// Words of the ring between two addresses, in units of 2^k bytes.
std::uint32_t units(const std::uint8_t* rdram, std::uint32_t r, std::uint32_t from, std::uint32_t to) {
    return ((to - from) / 4) >> (word(rdram, r + ring_shift) - 2);
}

} // namespace

// ---- the command ring ----

// Set-up: a0 ring, a1 area, a2 area size, a3 reserve in units, stack: k.
void func_800AF270_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), area = arg(ctx, 1), size = arg(ctx, 2), reserve = arg(ctx, 3);
    const std::uint32_t k = stack_arg(rdram, ctx, 4);
    const std::uint32_t start = (area + 3) & ~3u, end = (area + size) & ~3u;
    set(rdram, r + ring_shift, k);
    set(rdram, r + ring_write, start);
    set(rdram, r + ring_limit, end);
    set(rdram, r + ring_start, start);
    set(rdram, r + ring_end, end);
    set(rdram, r + ring_reserve, reserve << (k - 2));
}

// Reserve: a0 ring. Moves the write position to the area start when the space after it is short
// of the reserve and the free space goes on there; v0 = 1 when the reserve fits where writing goes on.
void func_800AF364_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t write = word(rdram, r + ring_write), limit = word(rdram, r + ring_limit);
    const std::uint32_t reserve = word(rdram, r + ring_reserve);
    if (limit >= write) return set_result(ctx, (limit - write) / 4 >= reserve ? 1 : 0);
    if ((word(rdram, r + ring_end) - write) / 4 >= reserve) return set_result(ctx, 1);
    const std::uint32_t start = word(rdram, r + ring_start);
    set(rdram, r + ring_write, start);
    set_result(ctx, (limit - start) / 4 >= reserve ? 1 : 0);
}

// Begin a block: a0 ring; v0 = the block, its start a multiple of 2^k with the header word before it.
void func_800AF2C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t align = 1u << word(rdram, r + ring_shift);
    const std::uint32_t block = (word(rdram, r + ring_write) + 4 + align - 1) & ~(align - 1);
    set(rdram, r + ring_write, block);
    set_result(ctx, block);
}

// Commit: a0 ring, a1 bytes written. The header holds the block's length in words.
void func_800AF300_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), words = (arg(ctx, 1) + 3) / 4;
    const std::uint32_t write = word(rdram, r + ring_write);
    set(rdram, write - 4, words);
    set(rdram, r + ring_write, write + 4 * words);
}

// Release the oldest block: a0 ring, a1 block. The last block out empties the ring.
void func_800AF334_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), block = arg(ctx, 1);
    const std::uint32_t end = block + 4 * word(rdram, block - 4);
    if (end == word(rdram, r + ring_write)) {
        set(rdram, r + ring_write, word(rdram, r + ring_start));
        set(rdram, r + ring_limit, word(rdram, r + ring_end));
    } else {
        set(rdram, r + ring_limit, end);
    }
}

// Free space: a0 ring; a1 receives the units after the write position, a2 those at the area start.
void func_800AF3C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), after_at = arg(ctx, 1), before_at = arg(ctx, 2);
    const std::uint32_t write = word(rdram, r + ring_write), limit = word(rdram, r + ring_limit);
    if (limit >= write) {
        set(rdram, after_at, units(rdram, r, write, limit));
        set(rdram, before_at, 0);
    } else {
        set(rdram, after_at, units(rdram, r, write, word(rdram, r + ring_end)));
        set(rdram, before_at, units(rdram, r, word(rdram, r + ring_start), limit));
    }
}

// ---- frames ----

// Takes the free list's head (links cleared), or 0.
void func_800AE8F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t f = word(rdram, free_head);
    if (f != 0) {
        set(rdram, free_head, word(rdram, f + next));
        unlink(rdram, ctx, f);
    }
    set_result(ctx, f);
}

// Appends a0 to the pending list.
void func_800AE94C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t f = arg(ctx, 0), tail = word(rdram, pending_tail);
    if (tail == 0) {
        set(rdram, pending_head, f);
    } else {
        link_after(rdram, ctx, f, tail);
    }
    set(rdram, pending_tail, f);
}

// The default audio configuration, written once.
void func_800AF440_body(std::uint8_t* rdram, CpuContext*) {
    if (word(rdram, defaults_pending) == 0) return;
    static constexpr std::uint32_t defaults[] = {160, 2, 54000, 48, 25, 40, 160, 22050, 1024, 64, 64, 1, 16, 0, 6};
    for (std::uint32_t i = 0; i < std::size(defaults); ++i) set(rdram, config_updates + 4 * i, defaults[i]);
    set(rdram, defaults_pending, 0);
}

// The synthesizer's global record.
void func_800AE4F0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, synthesizer); }

// Start: a0 = SynthConfig. Starts the synthesizer and sets up the buffers, frames, ring and task.
void func_800AE4FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t config = arg(ctx, 0);
    set(rdram, frame_counter, 0);
    set(rdram, dmas_started, 0);
    quarn::store_u8(rdram, dma_state + dma_initialised, 0);

    set(rdram, config + 0x10, 0x800AF120u);
    set(rdram, config + 0x18, word(rdram, audio_frequency));
    call_game(rdram, ctx, func_80004A10, synthesizer, config);
    set(rdram, config + 0x18, word(rdram, synthesizer_rate));

    const float video = word(rdram, tv_type) != 0 ? 60.0f : 50.0f;
    quarn::store_f32(rdram, video_rate, video);
    const float per_retrace = static_cast<float>(word(rdram, config + 0x18)) / video;
    const std::uint32_t size = (static_cast<std::uint32_t>(static_cast<std::int32_t>(per_retrace)) & ~15u) + 16;
    const std::uint32_t n = size / samples_per_list;
    set(rdram, frame_size, size);
    set(rdram, most_samples, (n + 1) * samples_per_list);
    set(rdram, fewest_samples, n * samples_per_list);

    const std::uint32_t dma_count = word(rdram, config_dma_buffers);
    for (std::uint32_t i = 0; i < dma_count; ++i) {
        const std::uint32_t b = dma_buffers + dma_buffer_record * i;
        set(rdram, b + dma_next, i + 1 < dma_count ? b + dma_buffer_record : 0);
        set(rdram, b + dma_previous, i > 0 ? b - dma_buffer_record : 0);
        set(rdram, b + dma_memory, allocate(rdram, ctx, heap_long_lived, word(rdram, config_dma_buffer_size)));
    }
    for (std::uint32_t i = 0; i < output_buffer_count; ++i) {
        set(rdram, buffer_record(i) + samples_address, allocate(rdram, ctx, heap_long_lived, (n + 1) * 640));
        set(rdram, buffer_record(i) + sample_count, 0);
    }
    for (std::uint32_t i = 0; i < frame_count_in_pool; ++i) {
        const std::uint32_t f = frame_pool + frame_record_size * i;
        set(rdram, f + next, i + 1 < frame_count_in_pool ? f + frame_record_size : 0);
        set(rdram, f + previous, i > 0 ? f - frame_record_size : 0);
    }
    set(rdram, free_head, frame_pool);
    set(rdram, pending_head, 0);
    set(rdram, pending_tail, 0);

    create_queue(rdram, ctx, dma_queue, dma_queue_buffer, word(rdram, config_dma_queue_slots));

    static constexpr std::uint32_t task_words[16] = {2, 0, 0x80017D90u, 0xD0, 0x80017E60u, 0x1000, 0x8001BBA0u, 0x800,
                                                     0, 0, 0,           0,    0,           0,      0,           0};
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (i < 10 || i >= 14) set(rdram, task + 4 * i, task_words[i]);
    }

    {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, 3);
        call_game(rdram, ctx, func_800AF270, ring, ring_area, ring_area_size, commands_per_list);
    }
    set(rdram, running, 1);
    set_result(ctx, 1);
}

// The sample count of the next buffer, from the samples still queued and the pacing counter.
void func_800AEB60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t q = word(rdram, queued_samples);
    std::uint32_t k = word(rdram, pacing_counter);
    const std::uint32_t most = word(rdram, most_samples), fewest = word(rdram, fewest_samples);
    std::uint32_t count;
    if (static_cast<double>(quarn::load_f32(rdram, video_rate)) == quarn::load_f64(rdram, sixty_hertz_constant)) {
        if (q <= 179) {
            count = k == 0 ? most : fewest;
            k = k == 0 ? 2 : k - 1;
        } else {
            if (k > 0) --k;
            count = fewest;
        }
    } else if (q < 61) {
        if (k > 0) --k;
        count = most;
    } else {
        count = k == 0 ? fewest : most;
        k = k == 0 ? 3 : k - 1;
    }
    set(rdram, pacing_counter, k);
    set_result(ctx, count);
}

// Feed: a0 receives the next sample count; the next output buffer goes to the audio interface.
// v0 = 1 when the pending head renders into the buffer the next retrace hands over.
void func_800AEE00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count_at = arg(ctx, 0);
    set(rdram, queued_samples, call_game(rdram, ctx, func_80007840) >> 2);
    set(rdram, count_at, call_game(rdram, ctx, func_800AEB60));
    const std::uint32_t index = word(rdram, feed_index) + 1;
    set(rdram, feed_index, index);
    const std::uint32_t b = buffer_record(index);
    call_game(rdram, ctx, func_80007980, word(rdram, b + samples_address), word(rdram, b + sample_count) * 4);
    set(rdram, frame_counter, word(rdram, frame_counter) + 1);
    const std::uint32_t head = word(rdram, pending_head);
    if (head == 0) return set_result(ctx, 0);
    const std::uint32_t upcoming = buffer_record(word(rdram, feed_index) + 1);
    set_result(ctx, word(rdram, upcoming + samples_address) == word(rdram, word(rdram, head + buffer) + samples_address)
                        ? 1
                        : 0);
}

// The output buffer to build next (v0); the build index moves on.
void func_800AEC48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t index = word(rdram, audio_build_index);
    set(rdram, audio_build_index, index + 1);
    set_result(ctx, buffer_record(index));
}

// Build: a0 = sample count. One frame per 160 samples; v0 = 1 while the ring has room for three
// more lists.
void func_800AEC88_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::int32_t samples = static_cast<std::int32_t>(arg(ctx, 0));
    const std::uint32_t b = call_game(rdram, ctx, func_800AEC48);
    set(rdram, b + sample_count, static_cast<std::uint32_t>(samples));
    std::uint32_t p = to_physical(rdram, ctx, word(rdram, b + samples_address));
    func_800AF15C(rdram, ctx);

    StackFrame frame(rdram, ctx, 0x20);
    std::uint32_t f = 0;
    while (samples > 0) {
        call_game(rdram, ctx, func_800AF364, ring);
        f = call_game(rdram, ctx, func_800AE8F4);
        if (f == 0) {
            f = word(rdram, pending_tail);
            break;
        }
        set(rdram, f + buffer, b);
        set(rdram, f + list, call_game(rdram, ctx, func_800AF2C4, ring));
        set(rdram, f + last_of_batch, 0);
        set(rdram, f + built_at, word(rdram, frame_counter));
        call_game(rdram, ctx, func_80006B5C, word(rdram, f + list), f + commands, p, samples_per_list);
        p += 640;
        const std::uint32_t bytes = word(rdram, f + commands) * 8;
        call_game(rdram, ctx, func_8000CED0, word(rdram, f + list), bytes);
        samples -= static_cast<std::int32_t>(samples_per_list);
        call_game(rdram, ctx, func_800AF300, ring, bytes);
        call_game(rdram, ctx, func_800AE94C, f);
    }
    if (f != 0) set(rdram, f + last_of_batch, 1);

    const std::uint32_t after_at = frame.at(0x10), before_at = frame.at(0x14);
    call_game(rdram, ctx, func_800AF3C0, ring, after_at, before_at);
    const std::uint32_t after = word(rdram, after_at), before = word(rdram, before_at);
    const bool room =
        before == 0 ? after >= 3 * commands_per_list : after / commands_per_list + before / commands_per_list >= 3;
    set_result(ctx, room ? 1 : 0);
}

// The per-retrace step: v0 = 1 when an audio task should run soon.
void func_800AEEF8_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (word(rdram, running) == 0) return set_result(ctx, 0);
    const std::uint32_t due = call_game(rdram, ctx, func_800AEE00, chosen_count);
    lock(rdram, ctx);
    call_game(rdram, ctx, func_800B2184, word(rdram, chosen_count));
    call_game(rdram, ctx, func_800B3E98, word(rdram, chosen_count));
    func_800AFB4C(rdram, ctx);
    unlock(rdram, ctx);
    const std::uint32_t room = call_game(rdram, ctx, func_800AEC88, word(rdram, chosen_count));
    set_result(ctx, room == 0 || due != 0 ? 1 : 0);
}

// Ready: the pending head exists and was built before this retrace's count.
void func_800AE9A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t head = word(rdram, pending_head);
    set_result(ctx, word(rdram, running) != 0 && head != 0 && word(rdram, head + built_at) != word(rdram, frame_counter)
                        ? 1
                        : 0);
}

// Submit the pending head as the audio task.
void func_800AEB04_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t head = word(rdram, pending_head);
    set(rdram, task + 0x30, word(rdram, head + list));
    set(rdram, task + 0x34, word(rdram, head + commands) * 8);
    call_game(rdram, ctx, func_80003D90);
    call_game(rdram, ctx, func_80007A20, task);
    call_game(rdram, ctx, func_80007C2C, task);
}

// End of a task: the head's last-of-batch flag; a head of the current count never ran its task
// in time, and the game stops.
void func_800AE9DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t head = word(rdram, pending_head);
    if (word(rdram, head + built_at) == word(rdram, frame_counter)) {
        func_8008F86C(rdram, ctx);
        return;
    }
    set_result(ctx, word(rdram, head + last_of_batch));
}

// Retire the pending head: its list leaves the ring, it goes back to the free list, and the last
// frame of a batch doubles its buffer's samples (wrapping, as the game does).
void func_800AEA20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t f = word(rdram, pending_head);
    call_game(rdram, ctx, func_800AF334, ring, word(rdram, f + list));
    const std::uint32_t following = word(rdram, f + next);
    unlink(rdram, ctx, f);
    const std::uint32_t free = word(rdram, free_head);
    if (free == 0) {
        set(rdram, free_head, f);
    } else {
        link_after(rdram, ctx, f, free);
    }
    set(rdram, pending_head, following);
    if (word(rdram, pending_tail) == f) set(rdram, pending_tail, 0);
    if (word(rdram, f + last_of_batch) == 0) return;
    const std::uint32_t b = word(rdram, f + buffer);
    const std::uint32_t samples = word(rdram, b + samples_address), halfwords = word(rdram, b + sample_count) * 2;
    for (std::uint32_t i = 0; i < halfwords; ++i) {
        const std::uint32_t a = samples + 2 * i;
        quarn::store_u16(rdram, a, static_cast<std::uint16_t>(quarn::load_u16(rdram, a) << 1));
    }
}
