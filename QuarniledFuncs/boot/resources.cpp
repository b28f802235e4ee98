// The loader of the cartridge's resource archive. A resource is named by (group, id); the main
// directory and one group directory map pairs to location words in the packed data area, where
// a block is stored plainly or LZ-packed. While the loader is started its directories and
// scratch area sit on the boot heap.

#include "boot.h"

#include "quarniled/archive_codecs.h"
#include "quarniled/globals.h"

#include <bit>
#include <string>

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t directory_headers = 0x1A98DC4u; // header of directory n at + 8 n (n from -2)
constexpr std::uint32_t directory_lists = 0x1A98DB0u;   // item-list offsets count from here
constexpr std::int32_t main_directory = -2;

constexpr std::uint32_t main_ready = 0x8001A104u; // byte
constexpr std::uint32_t first_start = 0x8001A0F0u;
constexpr std::uint32_t main_locations = 0x8001A0F8u;
constexpr std::uint32_t main_keys = 0x8001A0FCu;
constexpr std::uint32_t main_count = 0x80021E94u;
constexpr std::uint32_t group_directory = 0x8001A0F4u;
constexpr std::uint32_t group_count = 0x800207B0u;
constexpr std::uint32_t chosen_list = 0x8001A100u;
constexpr std::uint32_t chosen_count = 0x800207B4u;
constexpr std::uint32_t rom_directory = 0x80021EA4u;
constexpr std::uint32_t rom_directory_size = 1320; // 165 entries of {packed offset, size}
constexpr std::uint32_t scratch_size = 0x800207B8u;
constexpr std::uint32_t scratch_end = 0x80024FA4u;
constexpr std::uint32_t fixup_pointer = 0x8001D0F0u;

constexpr std::uint32_t compressed_bit = 0x40000000u;
constexpr std::uint32_t resident_bit = 0x80000000u;
constexpr std::uint32_t text_group = 157;

// Tables named by the start record (group 0, id 0x8000).
struct TableSet {
    std::uint32_t group, entry_size, second_id_field, second_count_field, first_word, second_word;
};
constexpr TableSet group_127_tables{127, 12, 26, 30, 0x80021E38u, 0x80024ED8u};
constexpr TableSet group_128_tables{128, 6, 28, 32, 0x80021E4Cu, 0x800253F0u};

std::uint32_t word(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u32(rdram, address); }

// A cartridge read into any destination.
void read_any(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t destination, std::uint32_t offset,
              std::uint32_t size) {
    call_game(rdram, ctx, func_800016A4, destination, offset, size);
}

// One word of the cartridge, through an aligned buffer on the stack.
std::uint32_t read_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t buffer = frame.at(0x10);
    read_any(rdram, ctx, buffer, offset, 4);
    return word(rdram, buffer);
}

std::uint32_t load_resource(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id,
                            std::uint32_t size) {
    return call_game(rdram, ctx, func_80001E48, group, id, size);
}

std::uint32_t location_word_address(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id) {
    return call_game(rdram, ctx, func_80001A1C, group, id);
}

// The item's location word; a non-zero tag (the address its resident copy will have) replaces it.
std::uint32_t take_location(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id,
                            std::uint32_t tag) {
    const std::uint32_t address = location_word_address(rdram, ctx, group, id);
    const std::uint32_t location = word(rdram, address);
    if (tag != 0) quarn::store_u32(rdram, address, tag);
    return location;
}

void push_fixup(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint16_t group, std::uint16_t id) {
    const std::uint32_t record = word(rdram, fixup_pointer) - 8;
    quarn::store_u32(rdram, fixup_pointer, record);
    call_game(rdram, ctx, func_80002628, record);
    quarn::store_u32(rdram, record, address);
    quarn::store_u16(rdram, record + 4, id);
    quarn::store_u16(rdram, record + 6, group);
}

void load_tables(std::uint8_t* rdram, CpuContext* ctx, const TableSet& set, std::uint32_t id, std::uint32_t count) {
    quarn::store_u32(rdram, set.first_word, load_resource(rdram, ctx, set.group, id, count * set.entry_size));
    const std::uint32_t start = load_resource(rdram, ctx, 0, 0x8000, 36);
    const std::uint16_t second_id = quarn::load_u16(rdram, start + set.second_id_field);
    const std::uint16_t second_count = quarn::load_u16(rdram, start + set.second_count_field);
    boot::heap_free(rdram, ctx, start);
    quarn::store_u32(rdram, set.second_word,
                     second_id == 0xFFFF
                         ? 0
                         : load_resource(rdram, ctx, set.group, second_id | 0x8000u, second_count * set.entry_size));
}

void free_tables(std::uint8_t* rdram, CpuContext* ctx, const TableSet& set) {
    for (std::uint32_t address : {set.second_word, set.first_word}) {
        if (word(rdram, address) != 0) boot::heap_free(rdram, ctx, word(rdram, address));
        quarn::store_u32(rdram, address, 0);
    }
}

} // namespace

// Starts the loader: the main directory, the ROM-table directory and the scratch area; on the
// first start also the archive header's values and the records of ROM tables 18 to 20.
void func_80001EC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, loader_starts, static_cast<std::uint8_t>(quarn::load_u8(rdram, loader_starts) + 1));
    const bool first = word(rdram, first_start) != 0;
    if (!first) func_8008FAF8(rdram, ctx);
    call_game(rdram, ctx, func_80001A70, static_cast<std::uint32_t>(main_directory));
    const std::uint32_t directory = boot::heap_allocate(rdram, ctx, rom_directory_size, 4);
    quarn::store_u32(rdram, rom_directory, directory);
    if (first) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t header = frame.at(0x10);
        read_any(rdram, ctx, header, boot::packed_base, 12);
        const float scale = quarn::load_f32(rdram, header);
        quarn::store_f32(rdram, drawing_scale, scale);
        quarn::store_f32(rdram, inverse_scale, 1.0f / scale);
        quarn::store_u16(rdram, archive_level_count, quarn::load_u16(rdram, header + 8));
        quarn::store_u16(rdram, vertex_segment, quarn::load_u16(rdram, header + 10));
    }
    read_any(rdram, ctx, directory, boot::packed_base + 12, rom_directory_size);
    if (first) {
        std::uint32_t records = 0;
        for (std::uint32_t table = 18; table <= 20; ++table) {
            quarn::store_u16(rdram, first_records + 2 * (table - 18), static_cast<std::uint16_t>(records));
            const std::uint32_t offset = word(rdram, directory + 8 * table);
            const std::uint32_t size = word(rdram, directory + 8 * table + 4);
            const std::uint32_t block = boot::heap_allocate(rdram, ctx, size, 8);
            if (size != 0) read_any(rdram, ctx, block, boot::packed_base + offset, size);
            for (std::uint32_t i = 0; i < size / 4; ++i, ++records) {
                const std::uint32_t record = page_records + 8 * records;
                quarn::store_u32(rdram, record, word(rdram, block + 4 * i));
                quarn::store_u32(rdram, record + 4, 0xFFFFFFFFu);
            }
            boot::heap_free(rdram, ctx, block);
        }
    }
    call_game(rdram, ctx, func_80002600, first ? 0x3000u : 0xC00u);
    quarn::store_u32(rdram, first_start, 0);
}

// Stops the loader: frees what the start and the group directory's load took, latest first.
void func_80002388_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, loader_starts, static_cast<std::uint8_t>(quarn::load_u8(rdram, loader_starts) - 1));
    if (word(rdram, group_directory) != 0) {
        boot::heap_free(rdram, ctx, word(rdram, group_directory));
        quarn::store_u32(rdram, group_directory, 0);
    }
    func_8000266C(rdram, ctx);
    for (std::uint32_t address : {rom_directory, main_keys}) {
        boot::heap_free(rdram, ctx, word(rdram, address));
        quarn::store_u32(rdram, address, 0);
    }
}

// a0 = directory number (signed 16-bit): -2 the main directory, otherwise a group directory.
void func_80001A70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t n = static_cast<std::int16_t>(arg(ctx, 0));
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t header = frame.at(0x10);
    boot::read_cartridge(rdram, ctx, directory_headers + static_cast<std::uint32_t>(8 * n), 8, header);
    const std::uint32_t list = directory_lists + word(rdram, header);
    const std::uint32_t count = word(rdram, header + 4);
    if (n == main_directory) {
        const bool first_time = quarn::load_u8(rdram, main_ready) == 0;
        if (first_time) quarn::store_u32(rdram, main_locations, boot::heap_allocate(rdram, ctx, count * 4, 8));
        const std::uint32_t keys = boot::heap_allocate(rdram, ctx, count * 4, 8);
        quarn::store_u32(rdram, main_keys, keys);
        quarn::store_u32(rdram, main_count, count);
        const std::uint32_t items = boot::heap_allocate(rdram, ctx, count * 8, 8);
        read_any(rdram, ctx, items, list, count * 8);
        const std::uint32_t locations = word(rdram, main_locations);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (first_time) quarn::store_u32(rdram, locations + 4 * i, word(rdram, items + 8 * i));
            quarn::store_u32(rdram, keys + 4 * i, word(rdram, items + 8 * i + 4));
        }
        boot::heap_free(rdram, ctx, items);
    } else {
        const std::uint32_t items = boot::heap_allocate(rdram, ctx, count * 8, 8);
        quarn::store_u32(rdram, group_directory, items);
        quarn::store_u32(rdram, group_count, count);
        read_any(rdram, ctx, items, list, count * 8);
    }
    quarn::store_u8(rdram, main_ready, 1);
}

// a0 = group, a1 = id, a2 = size: a new block (alignment 8) holding the resource.
void func_80001E48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 2);
    const std::uint32_t location = call_game(rdram, ctx, func_80001C54, arg(ctx, 0), arg(ctx, 1));
    const std::uint32_t block = boot::heap_allocate(rdram, ctx, size, 8);
    call_game(rdram, ctx, func_80001758, block, location, size);
    set_result(ctx, block);
}

// a0 = group, a1 = id, a2 = destination, a3 = size: the resource into the caller's buffer.
void func_80001D8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 2);
    const std::uint32_t size = arg(ctx, 3);
    const std::uint32_t location = call_game(rdram, ctx, func_80001C54, arg(ctx, 0), arg(ctx, 1));
    call_game(rdram, ctx, func_80001758, destination, location, size);
}

// a0 = group, a1 = id, a2 = tag, a3 = size: a new block holding the resource; a non-zero tag
// (the address the resident copy will have) replaces the item's location word.
void func_80001DE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 3);
    const std::uint32_t location = take_location(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2));
    const std::uint32_t block = boot::heap_allocate(rdram, ctx, size, 8);
    call_game(rdram, ctx, func_80001758, block, location, size);
    set_result(ctx, block);
}

// a0 = group, a1 = id, a2 = tag, a3 = destination, fifth argument = size: the resource into the
// destination, the tag (when non-zero) into the location word; v0 = the destination.
void func_80001D38_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 3);
    const std::uint32_t size = stack_arg(rdram, ctx, 4);
    const std::uint32_t location = take_location(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2));
    call_game(rdram, ctx, func_80001758, destination, location, size);
    set_result(ctx, destination);
}

// a0 = group, a1 = id: the resident copy's address stored as a tag, or 0.
void func_80001CF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t location = call_game(rdram, ctx, func_80001C54, arg(ctx, 0), arg(ctx, 1));
    set_result(ctx, (location & resident_bit) != 0 ? location : 0);
}

// a0 = group, a1 = id, a2 = value: stored into the item's location word.
void func_80002344_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t value = arg(ctx, 2);
    quarn::store_u32(rdram, location_word_address(rdram, ctx, arg(ctx, 0), arg(ctx, 1)), value);
}

// a0 = group, a1 = id: the item's location word.
void func_80001C78_body(std::uint8_t* rdram, CpuContext* ctx) { func_80001C54(rdram, ctx); }

void func_80001C54_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, word(rdram, location_word_address(rdram, ctx, arg(ctx, 0), arg(ctx, 1))));
}

// a0 = address of the group halfword, a1 = address of the id halfword: chooses the directory
// for the pair. Group 7 is looked up in the main directory first; bit 15 of the id names the
// main directory (and is cleared in place); everything else is in the group directory.
void func_8000193C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t group_address = arg(ctx, 0);
    const std::uint32_t id_address = arg(ctx, 1);
    const std::uint16_t group = quarn::load_u16(rdram, group_address);
    const std::uint16_t id = quarn::load_u16(rdram, id_address);
    bool main = false;
    if ((id & 0x8000) != 0) {
        quarn::store_u16(rdram, id_address, id & 0x7FFF);
        main = true;
    } else if (group == 7) {
        main = static_cast<std::int32_t>(call_game(rdram, ctx, func_8000184C, word(rdram, main_locations),
                                                   word(rdram, main_count), 7, id)) >= 0;
    }
    quarn::store_u32(rdram, chosen_list, word(rdram, main ? main_locations : group_directory));
    quarn::store_u32(rdram, chosen_count, word(rdram, main ? main_count : group_count));
}

// a0 = item list, a1 = count, a2 = group, a3 = id: binary search by (group, id); v0 = the index,
// or -1. The main directory's list holds only location words: its keys are in the key table.
void func_8000184C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0);
    const std::uint32_t key = ((arg(ctx, 2) & 0xFFFF) << 16) | (arg(ctx, 3) & 0xFFFF);
    const bool main = list == word(rdram, main_locations);
    const std::uint32_t keys = word(rdram, main_keys);
    std::int32_t low = 0, high = static_cast<std::int32_t>(arg(ctx, 1)) - 1;
    while (low <= high) {
        const std::int32_t middle = low + (high - low) / 2;
        const auto m = static_cast<std::uint32_t>(middle);
        const std::uint32_t k = main ? word(rdram, keys + 4 * m) : word(rdram, list + 8 * m + 4);
        if (k == key) return quarn::set_gpr_s32(ctx, reg::v0, middle);
        if (k < key) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    quarn::set_gpr_s32(ctx, reg::v0, -1);
}

// a0 = group, a1 = id: the address of the item's location word. A pair that neither directory
// holds has no word to give: the game would read before the list and load from a garbage
// offset, so this stops with the pair named.
void func_80001A1C_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t group_address = frame.at(0x18);
    const std::uint32_t id_address = frame.at(0x1A);
    const auto group = static_cast<std::uint16_t>(arg(ctx, 0));
    const auto id = static_cast<std::uint16_t>(arg(ctx, 1));
    quarn::store_u16(rdram, group_address, group);
    quarn::store_u16(rdram, id_address, id);
    call_game(rdram, ctx, func_8000193C, group_address, id_address);
    const std::uint32_t list = word(rdram, chosen_list);
    const auto index = static_cast<std::int32_t>(call_game(rdram, ctx, func_8000184C, list, word(rdram, chosen_count),
                                                           group, quarn::load_u16(rdram, id_address)));
    if (index < 0) {
        boot::data_stop("resource archive", "resource (" + std::to_string(group) + ", " + std::to_string(id) +
                                                ") is in neither the main nor the current group directory");
    }
    const bool main = list == word(rdram, main_locations);
    set_result(ctx, list + (main ? 4u : 8u) * static_cast<std::uint32_t>(index));
}

// a0 = destination, a1 = location word, a2 = size: a plain block is read as it is; a packed one
// (bit 30) is read into a temporary block and decoded into the destination.
void func_80001758_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    const std::uint32_t location = arg(ctx, 1);
    const std::uint32_t size = arg(ctx, 2);
    if ((location & compressed_bit) == 0) return read_any(rdram, ctx, destination, boot::packed_base + location, size);
    const std::uint32_t offset = boot::packed_base + (location & ~compressed_bit);
    const std::uint32_t length = read_word(rdram, ctx, offset);
    const std::uint32_t packed = boot::heap_allocate(rdram, ctx, length, 4);
    read_any(rdram, ctx, packed, offset + 4, length);
    call_game(rdram, ctx, func_80001538, packed, destination, length, size);
    boot::heap_free(rdram, ctx, packed);
}

// a0 = destination, a1 = cartridge offset, a2 = size. The transfer needs an 8-aligned
// destination: the bytes up to the next boundary go through a buffer on the stack.
void func_800016A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t destination = arg(ctx, 0);
    std::uint32_t offset = arg(ctx, 1);
    std::uint32_t size = arg(ctx, 2);
    if ((destination & 7) != 0) {
        const std::uint32_t head = std::min(size, 8 - (destination & 7));
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t buffer = frame.at(0x10);
        boot::read_cartridge(rdram, ctx, offset, head, buffer);
        for (std::uint32_t i = 0; i < head; ++i)
            quarn::store_u8(rdram, destination + i, quarn::load_u8(rdram, buffer + i));
        destination += head;
        offset += head;
        size -= head;
    }
    boot::read_cartridge(rdram, ctx, offset, size, destination);
}

// a0 = packed bytes, a1 = destination, a2 = packed length, a3 = expected size: LZ decode,
// bounded by the expected size; v0 = the bytes written.
void func_80001538_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, lz_decode(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 1), arg(ctx, 3)));
}

// a0 = ROM table number, a1 = word index: that word of the table.
void func_80001CAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t entry = word(rdram, rom_directory) + 8 * arg(ctx, 0);
    set_result(ctx, read_word(rdram, ctx, boot::packed_base + word(rdram, entry) + 4 * arg(ctx, 1)));
}

// a0 = ROM table number: the number of words in it.
void func_80001828_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, word(rdram, word(rdram, rom_directory) + 8 * arg(ctx, 0) + 4) / 4);
}

// a0 = address of {u16 length, u16 id}: the text resource (157, id) in a new block of length + 1
// bytes, terminated.
void func_80003470_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t pair = arg(ctx, 0);
    const std::uint16_t length = quarn::load_u16(rdram, pair);
    const std::uint16_t id = quarn::load_u16(rdram, pair + 2);
    const std::uint32_t location = call_game(rdram, ctx, func_80001C54, text_group, id);
    const std::uint32_t block = boot::heap_allocate(rdram, ctx, length + 1u, 4);
    call_game(rdram, ctx, func_80001758, block, location, (length + 1u) & ~1u);
    quarn::store_u8(rdram, block + length, 0);
    set_result(ctx, block);
}

// a0 = Yay0 block, a1 = destination.
void func_80003500_body(std::uint8_t* rdram, CpuContext* ctx) { yay0_decode(rdram, arg(ctx, 0), arg(ctx, 1)); }

// a0 = id, a1 = count: the group-127 tables of the start record.
void func_8000223C_body(std::uint8_t* rdram, CpuContext* ctx) {
    load_tables(rdram, ctx, group_127_tables, arg(ctx, 0), arg(ctx, 1));
}

// a0 = id, a1 = count: the group-128 tables of the start record.
void func_8000227C_body(std::uint8_t* rdram, CpuContext* ctx) {
    load_tables(rdram, ctx, group_128_tables, arg(ctx, 0), arg(ctx, 1));
}

void func_800022BC_body(std::uint8_t* rdram, CpuContext* ctx) { free_tables(rdram, ctx, group_127_tables); }
void func_80002300_body(std::uint8_t* rdram, CpuContext* ctx) { free_tables(rdram, ctx, group_128_tables); }

// a0 = size: reserves the scratch area on top of the boot heap (without a mark).
void func_80002600_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    quarn::store_u32(rdram, scratch_size, size);
    const std::uint32_t top = word(rdram, heap_top) + size;
    quarn::store_u32(rdram, heap_top, top);
    quarn::store_u32(rdram, scratch_end, top);
}

// Releases the scratch area.
void func_8000266C_body(std::uint8_t* rdram, CpuContext*) {
    quarn::store_u32(rdram, heap_top, word(rdram, heap_top) - word(rdram, scratch_size));
}

// a0 = address: stops the game when it lies below the scratch area.
void func_80002628_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (arg(ctx, 0) < word(rdram, scratch_end) - word(rdram, scratch_size)) boot::game_stop(rdram, ctx);
}

// Empties the fix-up stack.
void func_80001560_body(std::uint8_t* rdram, CpuContext*) {
    quarn::store_u32(rdram, fixup_pointer, word(rdram, scratch_end));
}

// Pushes a terminator record.
void func_80001574_body(std::uint8_t* rdram, CpuContext* ctx) { push_fixup(rdram, ctx, 0, 0xFFFF, 0xFFFF); }

// a0 = address of a word to fill, a1 = group, a2 = id.
void func_800015B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    push_fixup(rdram, ctx, arg(ctx, 0), static_cast<std::uint16_t>(arg(ctx, 1)),
               static_cast<std::uint16_t>(arg(ctx, 2)));
}

// Pops a record: v0 = its address, or 0 when the stack is empty.
void func_8000161C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = word(rdram, fixup_pointer);
    if (record == word(rdram, scratch_end)) return set_result(ctx, 0);
    quarn::store_u32(rdram, fixup_pointer, record + 8);
    set_result(ctx, record);
}

// Resolves fix-ups down to the next terminator (or the stack's bottom): each named word gets the
// resident address of its pair, 0 when the resource is not resident.
void func_80001650_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (;;) {
        func_8000161C(rdram, ctx);
        const std::uint32_t record = result(ctx);
        if (record == 0) return;
        const std::uint32_t target = word(rdram, record);
        if (target == 0) return;
        const std::uint32_t resident = call_game(rdram, ctx, func_80001CF4, quarn::load_u16(rdram, record + 6),
                                                 quarn::load_u16(rdram, record + 4));
        quarn::store_u32(rdram, target, resident);
    }
}
