// Sound resources: the directory read from the cartridge at audio start, one entry per resource
// with a state and a mask of users, preparation (block, bank file and sequence header read and
// patched), loading (references resolved, cues converted) and release, and the packed ids by
// which descriptions and cues are named. Every cartridge read of the game's audio goes through
// the reader here, one transfer at a time.
//
// The directory and the blocks come from the cartridge or a mod's replacement: a range that
// leaves the cartridge image, a block whose arrays leave the block, or a negative sequence count
// is refused before anything is read or allocated for it.

#include "audio.h"

#include "quarn/rom.h"
#include "quarniled/globals.h"

using namespace quarniled::audio;
using quarn::load_u32;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t directory = 0x1EF3A0u;
constexpr std::uint32_t bounce = 0x800CA140u;
constexpr std::uint32_t index_block = 0x800DFE40u;
// Where the addresses of the directory's nine arrays are kept, by array number.
constexpr std::uint32_t array_words[9] = {0x800C96B4u, 0x800C96ACu, 0x800C96B0u, 0x800C969Cu, 0x800C96A0u,
                                          0x800C96A4u, 0x800C96A8u, 0x800C9694u, 0x800C9698u};
constexpr std::uint32_t io_message = 0x800DFE60u;
constexpr std::uint32_t read_queue = 0x800DFE7Cu, read_queue_buffer = 0x800DFE78u;

constexpr std::uint32_t text_directory = 0x800CD410u, text_tables = 0x800CD450u, text_kind = 0x800CD470u;
constexpr std::uint32_t error_bad_kind = 19;

// SoundResourceEntry.
constexpr std::uint32_t entry_size = 16, entry_number = 0x0, entry_mask = 0x4, entry_state = 0x8, entry_block = 0xC;
constexpr std::uint32_t not_loaded = 0, loaded = 1, prepared = 2, unwanted = 3;
// SoundResourceBlock.
constexpr std::uint32_t block_descriptions = 0x04, block_description_count = 0x08, block_cues = 0x0C,
                        block_cue_count = 0x10, block_header = 0x14;
constexpr std::uint32_t description_size = 32, cue_size = 56;

std::uint32_t count(const std::uint8_t* rdram) { return word(rdram, audio_resource_count); }
std::uint32_t entry(const std::uint8_t* rdram, std::uint32_t i) {
    return word(rdram, audio_resource_entries) + entry_size * i;
}
// Entry i of directory array k.
std::uint32_t array_at(const std::uint8_t* rdram, std::uint32_t k, std::uint32_t i) {
    return word(rdram, word(rdram, array_words[k]) + 4 * i);
}

// True when the cartridge bytes [start, end) lie in the loaded image.
bool in_cartridge(std::uint32_t start, std::uint32_t end) {
    const std::uint64_t size = quarn::get_rom().size();
    const std::uint32_t offset = start & 0x0FFFFFFFu;
    return end >= start && offset + std::uint64_t{end - start} <= size;
}

void read(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t start, std::uint32_t end, std::uint32_t destination) {
    call_game(rdram, ctx, func_800B071C, start, end, destination);
}

// Index of the entry whose number equals `number` (full compare), or -1.
std::int64_t index_of(const std::uint8_t* rdram, std::uint32_t number) {
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        if (word(rdram, entry(rdram, i) + entry_number) == number) return i;
    }
    return -1;
}

void release_block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    if (block != 0) release(rdram, ctx, heap_long_lived, block);
}

// The element `index` of a loaded resource's description or cue array, or 0.
std::uint32_t resolve(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t id, std::uint32_t array_field,
                      std::uint32_t count_field, std::uint32_t size) {
    if (id == 0xFFFFFFFFu) return 0;
    const std::uint32_t number =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(id >> 16)));
    const std::uint32_t e = call_game(rdram, ctx, func_800AFBA0, number);
    if (e == 0 || word(rdram, e + entry_state) == not_loaded) return 0;
    const std::uint32_t block = word(rdram, e + entry_block);
    if (block == 0) return 0;
    const std::uint32_t index = id & 0xFFFF;
    if (static_cast<std::int32_t>(index) >= static_cast<std::int32_t>(word(rdram, block + count_field))) return 0;
    return word(rdram, block + array_field) + size * index;
}

} // namespace

// ---- cartridge reads ----

// The reads' completion queue, one message deep.
void func_800B0650_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_queue(rdram, ctx, read_queue, read_queue_buffer, 1);
}

// One transfer: a0 start, a1 end, a2 destination, a3 no-wait flag. A range outside the image
// is not started (it would never complete).
void func_800B067C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t start = arg(ctx, 0), end = arg(ctx, 1), destination = arg(ctx, 2), no_wait = arg(ctx, 3);
    if (!in_cartridge(start, end)) {
        report(rdram, ctx, error_out_of_memory, text_directory);
        return;
    }
    call_game(rdram, ctx, func_80003C30, destination, end - start);
    {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, destination);
        frame.set_stack_arg(5, end - start);
        frame.set_stack_arg(6, read_queue);
        call_game(rdram, ctx, func_8000BB80, io_message, 0, 0, start);
    }
    receive_message(rdram, ctx, read_queue, 0, no_wait != 0 ? no_block : block);
}

// Reads [a0, a1) to a2. A destination off an 8-byte boundary takes its first 8 bytes through the
// bounce buffer and the rest from the next boundary on.
void func_800B071C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t start = arg(ctx, 0), end = arg(ctx, 1), destination = arg(ctx, 2);
    const std::uint32_t size = end - start, m = destination & 7;
    if (m == 0) {
        call_game(rdram, ctx, func_800B067C, start, end, destination, 0);
        return;
    }
    call_game(rdram, ctx, func_800B067C, start, start + 8, bounce, 0);
    if (size <= 8) {
        call_game(rdram, ctx, func_8000C08C, destination, bounce, size);
        return;
    }
    call_game(rdram, ctx, func_8000C08C, destination, bounce, 8);
    call_game(rdram, ctx, func_800B067C, start + 8 - m, end, destination + 8 - m, 0);
}

// ---- set-up ----

// Reads the directory: v0 = 1, or 0 when it could not be kept.
void func_800AF500_body(std::uint8_t* rdram, CpuContext* ctx) {
    read(rdram, ctx, directory, directory + 4, audio_resource_count);
    const std::uint32_t n = count(rdram);
    const std::uint64_t bytes = 36ull * n;
    if (bytes > 0xFFFFFFFFull - directory - 4 ||
        !in_cartridge(directory + 4, directory + 4 + static_cast<std::uint32_t>(bytes))) {
        store_u32(rdram, audio_resource_count, 0);
        report(rdram, ctx, error_out_of_memory, text_directory);
        return set_result(ctx, 0);
    }
    const std::uint32_t block = allocate(rdram, ctx, heap_long_lived, 36 * n);
    store_u32(rdram, index_block, block);
    if (block == 0) {
        report(rdram, ctx, error_out_of_memory, text_directory);
        return set_result(ctx, 0);
    }
    read(rdram, ctx, directory + 4, directory + 4 + 36 * n, block);
    for (std::uint32_t k = 0; k < 9; ++k) store_u32(rdram, array_words[k], block + 4 * n * k);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t k = 1; k < 9; ++k) {
            const std::uint32_t a = word(rdram, array_words[k]) + 4 * i;
            store_u32(rdram, a, word(rdram, a) + directory);
        }
    set_result(ctx, 1);
}

// Frees the entry, bank-file and sequence-file tables; the count becomes 0.
void func_800AFD0C_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t table : {audio_resource_entries, bank_table, sequence_table}) {
        const std::uint32_t block = word(rdram, table);
        if (block != 0) call_game(rdram, ctx, func_800BA3E8, block);
        store_u32(rdram, table, 0);
    }
    store_u32(rdram, audio_resource_count, 0);
}

// Set-up at audio start: the directory, then one entry per resource.
void func_800AFBF8_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (call_game(rdram, ctx, func_800AF500) == 0) {
        store_u32(rdram, audio_resource_count, 0);
        return;
    }
    const std::uint32_t n = count(rdram);
    store_u32(rdram, audio_resource_entries, allocate(rdram, ctx, heap_long_lived, entry_size * n));
    store_u32(rdram, bank_table, allocate(rdram, ctx, heap_long_lived, 4 * n));
    store_u32(rdram, sequence_table, allocate(rdram, ctx, heap_long_lived, 4 * n));
    if (word(rdram, audio_resource_entries) == 0 || word(rdram, bank_table) == 0 || word(rdram, sequence_table) == 0) {
        func_800AFD0C(rdram, ctx);
        report(rdram, ctx, error_out_of_memory, text_tables);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t e = entry(rdram, i);
        store_u32(rdram, e + entry_number, array_at(rdram, 0, i));
        store_u32(rdram, e + entry_mask, 0);
        store_u32(rdram, e + entry_state, not_loaded);
        store_u32(rdram, e + entry_block, 0);
        store_u32(rdram, word(rdram, bank_table) + 4 * i, 0);
        store_u32(rdram, word(rdram, sequence_table) + 4 * i, 0);
    }
}

// ---- requests and the pending pass ----

// The entry of number (low half, signed 16 bits), or 0.
void func_800AFBA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t number =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(arg(ctx, 0))));
    const std::int64_t i = index_of(rdram, number);
    set_result(ctx, i < 0 ? 0 : entry(rdram, static_cast<std::uint32_t>(i)));
}

// Requests a resource for every user.
void func_800B03B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800B03CC, arg(ctx, 0), 0xFFFFFFFFu));
}

// Request: a0 number, a1 user (0..31, -1 all); v0 1, or 0 when none has the number or the
// preparation failed.
void func_800B03CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t number = arg(ctx, 0), user = arg(ctx, 1);
    const std::uint32_t e = call_game(rdram, ctx, func_800AFBA0, number);
    if (e == 0) return set_result(ctx, 0);
    store_u32(rdram, e + entry_mask,
              user == 0xFFFFFFFFu ? 0xFFFFFFFFu : word(rdram, e + entry_mask) | 1u << (user & 31));
    const std::uint32_t state = word(rdram, e + entry_state);
    if (state == unwanted) {
        store_u32(rdram, e + entry_state, loaded);
        return set_result(ctx, 1);
    }
    if (state != not_loaded) return set_result(ctx, 1);
    if (call_game(rdram, ctx, func_800AFED8, word(rdram, e + entry_number)) == 0) return set_result(ctx, 0);
    store_u32(rdram, e + entry_state, prepared);
    set_result(ctx, 1);
}

// Drops every user.
void func_800B0158_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B0174, 0xFFFFFFFFu); }

// Drops a user (-1 all) from every resource; a loaded resource nobody wants is marked unwanted.
void func_800B0174_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t user = arg(ctx, 0);
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        const std::uint32_t e = entry(rdram, i);
        const std::uint32_t mask = user == 0xFFFFFFFFu ? 0 : word(rdram, e + entry_mask) & ~(1u << (user & 31));
        store_u32(rdram, e + entry_mask, mask);
        if (mask == 0 && word(rdram, e + entry_state) == loaded) store_u32(rdram, e + entry_state, unwanted);
    }
    set_result(ctx, 1);
}

// The pending pass: prepared resources load, unwanted ones are released. v0 = 0 at the first
// failed load.
void func_800B0478_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        const std::uint32_t e = entry(rdram, i);
        const std::uint32_t state = word(rdram, e + entry_state);
        if (state == prepared) {
            if (call_game(rdram, ctx, func_800B01F8, word(rdram, e + entry_number)) == 0) return set_result(ctx, 0);
            store_u32(rdram, entry(rdram, i) + entry_state, loaded);
        } else if (state == unwanted) {
            call_game(rdram, ctx, func_800B0544, word(rdram, e + entry_number));
            store_u32(rdram, entry(rdram, i) + entry_state, not_loaded);
        }
    }
    set_result(ctx, 1);
}

// ---- preparation, loading, release ----

// Prepares resource a0: v0 = 1, or 0 with nothing left allocated.
void func_800AFED8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int64_t found = index_of(rdram, arg(ctx, 0));
    if (found < 0) return set_result(ctx, 0);
    const std::uint32_t i = static_cast<std::uint32_t>(found), e = entry(rdram, i);
    const std::uint32_t data_start = array_at(rdram, 1, i), data_end = array_at(rdram, 2, i);
    const std::uint32_t bank_start = array_at(rdram, 3, i), bank_end = array_at(rdram, 4, i);
    const std::uint32_t sequence_start = array_at(rdram, 5, i), waves = array_at(rdram, 7, i);
    if (!in_cartridge(data_start, data_end) || !in_cartridge(bank_start, bank_end) ||
        !in_cartridge(sequence_start, sequence_start + 12)) {
        report(rdram, ctx, error_out_of_memory, text_directory);
        return set_result(ctx, 0);
    }
    const std::uint32_t data_size = data_end - data_start;
    const std::uint32_t block = allocate(rdram, ctx, heap_long_lived, data_size);
    store_u32(rdram, e + entry_block, block);
    if (block == 0) return set_result(ctx, 0);
    read(rdram, ctx, data_start, data_end, block);

    std::uint32_t bank = 0, header = 0;
    const auto fail = [&] {
        release_block(rdram, ctx, header);
        release_block(rdram, ctx, bank);
        release_block(rdram, ctx, block);
        store_u32(rdram, entry(rdram, i) + entry_block, 0);
        store_u32(rdram, word(rdram, bank_table) + 4 * i, 0);
        store_u32(rdram, word(rdram, sequence_table) + 4 * i, 0);
        set_result(ctx, 0);
    };
    // The block's arrays must lie inside the block.
    const std::uint64_t descriptions = word(rdram, block + block_descriptions);
    const std::uint64_t cues = word(rdram, block + block_cues);
    const std::int32_t description_count = static_cast<std::int32_t>(word(rdram, block + block_description_count));
    const std::int32_t cue_count = static_cast<std::int32_t>(word(rdram, block + block_cue_count));
    if (data_size < block_header || description_count < 0 || cue_count < 0 ||
        descriptions + std::uint64_t{description_size} * static_cast<std::uint32_t>(description_count) > data_size ||
        cues + std::uint64_t{cue_size} * static_cast<std::uint32_t>(cue_count) > data_size) {
        report(rdram, ctx, error_out_of_memory, text_directory);
        return fail();
    }

    bank = allocate(rdram, ctx, heap_long_lived, bank_end - bank_start);
    if (bank == 0) return fail();
    read(rdram, ctx, bank_start, bank_end, bank);
    call_game(rdram, ctx, func_80004780, bank, waves);
    store_u32(rdram, word(rdram, bank_table) + 4 * i, bank);

    const std::uint32_t probe = allocate(rdram, ctx, heap_songs, 12);
    if (probe == 0) return fail();
    read(rdram, ctx, sequence_start, sequence_start + 12, probe);
    const std::int32_t sequences = quarn::load_s16(rdram, probe + 2);
    release(rdram, ctx, heap_songs, probe);
    const std::uint32_t header_size = 8 * static_cast<std::uint32_t>(sequences) + 12;
    if (sequences < 0 || !in_cartridge(sequence_start, sequence_start + header_size)) {
        report(rdram, ctx, error_out_of_memory, text_directory);
        return fail();
    }
    header = allocate(rdram, ctx, heap_long_lived, header_size);
    if (header == 0) return fail();
    read(rdram, ctx, sequence_start, sequence_start + header_size, header);
    call_game(rdram, ctx, func_80004740, header, sequence_start);
    store_u32(rdram, word(rdram, sequence_table) + 4 * i, header);

    store_u32(rdram, entry(rdram, i) + entry_state, prepared);
    store_u32(rdram, block + block_descriptions, word(rdram, block + block_descriptions) + block);
    store_u32(rdram, block + block_cues, word(rdram, block + block_cues) + block);
    set_result(ctx, 1);
}

// Loads prepared resource a0: references resolved by kind, cues converted. v0 = 1 or 0.
void func_800B01F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = call_game(rdram, ctx, func_800AFBA0, arg(ctx, 0));
    if (e == 0) return set_result(ctx, 0);
    const std::uint32_t block = word(rdram, e + entry_block);
    if (block == 0) return set_result(ctx, 0);
    const std::uint32_t descriptions = word(rdram, block + block_descriptions);
    const std::int32_t description_count = static_cast<std::int32_t>(word(rdram, block + block_description_count));
    for (std::int32_t d = 0; d < description_count; ++d) {
        const std::uint32_t s = descriptions + description_size * static_cast<std::uint32_t>(d);
        switch (word(rdram, s + 0x04)) {
        case 1:
        case 6:
        case 7:
        case 8: store_u32(rdram, s + 0x08, call_game(rdram, ctx, func_800AFE6C, word(rdram, s + 0x08))); break;
        case 2: store_u32(rdram, s + 0x08, call_game(rdram, ctx, func_800AFD84, word(rdram, s + 0x08))); break;
        case 3:
        case 9: break;
        case 4:
        case 5:
            store_u32(rdram, s + 0x08, call_game(rdram, ctx, func_800AFD84, word(rdram, s + 0x08)));
            store_u32(rdram, s + 0x0C, call_game(rdram, ctx, func_800AFD84, word(rdram, s + 0x0C)));
            break;
        default:
            store_u32(rdram, s + 0x08, 0);
            report(rdram, ctx, error_bad_kind, text_kind);
            break;
        }
    }
    const std::uint32_t cues = word(rdram, block + block_cues);
    const std::uint32_t cue_count = word(rdram, block + block_cue_count);
    const std::uint32_t payload =
        block + block_header + description_size * static_cast<std::uint32_t>(description_count) + cue_size * cue_count;
    StackFrame frame(rdram, ctx, 0x50);
    const std::uint32_t copy = frame.at(0x10);
    for (std::uint32_t c = 0; c < cue_count && static_cast<std::int32_t>(c) >= 0; ++c) {
        const std::uint32_t cue = cues + cue_size * c;
        for (std::uint32_t b = 0; b < cue_size; b += 4) store_u32(rdram, copy + b, word(rdram, cue + b));
        call_game(rdram, ctx, func_800B48FC, copy, cue, payload);
    }
    set_result(ctx, 1);
}

// Releases resource a0: cues released, block, bank file and header freed. v0 = 1, or 0 when no
// entry has the number.
void func_800B0544_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int64_t found = index_of(rdram, arg(ctx, 0));
    if (found < 0) return set_result(ctx, 0);
    const std::uint32_t i = static_cast<std::uint32_t>(found);
    const std::uint32_t block = word(rdram, entry(rdram, i) + entry_block);
    if (block != 0) {
        const std::uint32_t cues = word(rdram, block + block_cues);
        const std::int32_t cue_count = static_cast<std::int32_t>(word(rdram, block + block_cue_count));
        for (std::int32_t c = 0; c < cue_count; ++c)
            call_game(rdram, ctx, func_800B49D4, cues + cue_size * static_cast<std::uint32_t>(c));
        release(rdram, ctx, heap_long_lived, block);
        release_block(rdram, ctx, word(rdram, word(rdram, bank_table) + 4 * i));
        release_block(rdram, ctx, word(rdram, word(rdram, sequence_table) + 4 * i));
        store_u32(rdram, entry(rdram, i) + entry_block, 0);
        store_u32(rdram, word(rdram, bank_table) + 4 * i, 0);
        store_u32(rdram, word(rdram, sequence_table) + 4 * i, 0);
    }
    store_u32(rdram, entry(rdram, i) + entry_state, not_loaded);
    set_result(ctx, 1);
}

// ---- lookups ----

// The SoundDescription of packed id a0, or 0.
void func_800AFD84_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, resolve(rdram, ctx, arg(ctx, 0), block_descriptions, block_description_count, description_size));
}

// The SoundCue of packed id a0, or 0.
void func_800AFE6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, resolve(rdram, ctx, arg(ctx, 0), block_cues, block_cue_count, cue_size));
}

// The first description of a loaded resource whose key word is a0, or 0.
void func_800AFDEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t key = arg(ctx, 0);
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        const std::uint32_t e = entry(rdram, i);
        if (word(rdram, e + entry_state) != loaded) continue;
        const std::uint32_t block = word(rdram, e + entry_block);
        if (block == 0) continue;
        const std::uint32_t descriptions = word(rdram, block + block_descriptions);
        const std::int32_t n = static_cast<std::int32_t>(word(rdram, block + block_description_count));
        for (std::int32_t d = 0; d < n; ++d) {
            const std::uint32_t s = descriptions + description_size * static_cast<std::uint32_t>(d);
            if (word(rdram, s) == key) return set_result(ctx, s);
        }
    }
    set_result(ctx, 0);
}
