// The game's texts: an index of the text sets (one common set, one per language), the common and
// the selected language's string tables, and a twelve-entry cache of loaded texts, most recently
// used first, so that only the texts in use occupy memory.

#include "memory.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t group_set_count = 132, group_descriptor = 134, group_list_a = 135, group_list_b = 137,
                        group_text_reference = 133, group_blank_reference = 136, group_text = 157;
constexpr std::uint32_t descriptor_bytes = 28;

constexpr std::uint32_t set_count_byte = 0x800E6A21u; // byte
constexpr std::uint32_t set_index = 0x800E5FFCu;      // 40-byte entries: name, code
constexpr std::uint32_t index_entry = 40;
constexpr std::uint32_t selected_set = 0x800C7180u; // halfword: descriptor number
constexpr std::uint32_t table_header = 0x800E4FF8u;
constexpr std::uint32_t common_table = 0x800C7184u;
constexpr std::uint32_t language_table = 0x800C7188u;
constexpr std::uint32_t common_texts = 0x800E7046u;   // halfword: count A of the common set
constexpr std::uint32_t language_texts = 0x800E7038u; // halfword: count A of the language set
constexpr std::uint32_t text_base = 0x800E5000u;
constexpr std::uint32_t cache_buffers = 0x800C718Cu;
constexpr std::uint32_t cache_ids = 0x800C71BCu;
constexpr std::uint32_t cache_size = 12;
constexpr std::uint32_t screen_sprite = 0x800C70A0u;
constexpr std::uint32_t pictures = 0x800E72B8u;
constexpr std::uint32_t language_code = 0x800CAE74u;
constexpr std::uint32_t base_marker = 0x800CAE7Cu;

constexpr std::uint32_t empty_id = 0xFFFF;
constexpr std::uint32_t empty_width = 18;

std::uint32_t word(const std::uint8_t* r, std::uint32_t a) { return quarn::load_u32(r, a); }
std::uint16_t half(const std::uint8_t* r, std::uint32_t a) { return quarn::load_u16(r, a); }

std::uint32_t load(std::uint8_t* r, CpuContext* ctx, std::uint32_t group, std::uint32_t id, std::uint32_t size) {
    return call_game(r, ctx, func_80001E48, group, id, size);
}
void unload(std::uint8_t* r, CpuContext* ctx, std::uint32_t block) { call_game(r, ctx, func_80002578, block); }

// Memory block 0 of the script interpreter's allocator (zeroed blocks).
std::uint32_t script_block(std::uint8_t* r, CpuContext* ctx, std::uint32_t size) {
    return call_game(r, ctx, func_800432A0, 0, size);
}
void free_script_block(std::uint8_t* r, CpuContext* ctx, std::uint32_t block) {
    call_game(r, ctx, func_80043340, 0, block);
}

bool same_text_ignoring_case(std::uint8_t* r, CpuContext* ctx, std::uint32_t a, std::uint32_t b) {
    return call_game(r, ctx, func_80016CA0, a, b) == 0;
}

// Moves cache entry i to the front; the entries before it move one place back.
void to_front(std::uint8_t* r, std::uint32_t i) {
    const std::uint32_t buffer = word(r, cache_buffers + 4 * i);
    const std::uint32_t id = word(r, cache_ids + 4 * i);
    for (std::uint32_t k = i; k > 0; --k) {
        quarn::store_u32(r, cache_buffers + 4 * k, word(r, cache_buffers + 4 * (k - 1)));
        quarn::store_u32(r, cache_ids + 4 * k, word(r, cache_ids + 4 * (k - 1)));
    }
    quarn::store_u32(r, cache_buffers, buffer);
    quarn::store_u32(r, cache_ids, id);
}

} // namespace

// The number of text sets and room for their index.
void func_8003EBB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t resource = load(rdram, ctx, group_set_count, 0, 2);
    const std::uint16_t n = half(rdram, resource);
    quarn::store_u16(rdram, text_set_count, n);
    quarn::store_u8(rdram, set_count_byte, static_cast<std::uint8_t>(n));
    quarn::store_u32(rdram, table_header, 0);
    quarn::store_u32(rdram, set_index, call_game(rdram, ctx, func_8002F578, n * index_entry));
    quarn::store_u32(rdram, text_base, 0xFFFFFFFFu);
    unload(rdram, ctx, resource);
}

// Fills the set index from the descriptors' "name:code" texts, finds the language whose code the
// game data names, and loads the common set and that language.
void func_8003EC30_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = half(rdram, text_set_count);
    const std::uint32_t index = word(rdram, set_index);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t descriptor = load(rdram, ctx, group_descriptor, k, descriptor_bytes);
        const std::uint32_t text = descriptor + 10;
        const std::uint32_t entry = index + index_entry * k;
        std::uint32_t colon = call_game(rdram, ctx, func_8000C030, text, ':');
        // A text without its colon is all name: the code is empty (the game would copy from
        // address 1 on).
        if (colon == 0) colon = call_game(rdram, ctx, func_8000C030, text, 0);
        call_game(rdram, ctx, func_800033B8, entry, text, colon - text);
        const std::uint32_t code = quarn::load_u8(rdram, colon) == 0 ? colon : colon + 1;
        call_game(rdram, ctx, func_80003414, entry + 20, code);
        if (same_text_ignoring_case(rdram, ctx, code, language_code)) {
            quarn::store_u16(rdram, selected_set, static_cast<std::uint16_t>(k));
        }
        unload(rdram, ctx, descriptor);
    }
    call_game(rdram, ctx, func_8003EE60, empty_id);
    call_game(rdram, ctx, func_8003EE60, static_cast<std::uint16_t>(half(rdram, selected_set) - 1));
}

// a0 = set: 0xFFFF the common set, otherwise language set a0 (descriptor a0 + 1). A language
// past the descriptors (a damaged or foreign save names it) is ignored: the current language
// stays.
void func_8003EE60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t set = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t d = set == empty_id ? 0 : set + 1;
    if (d >= half(rdram, text_set_count)) return;

    if (word(rdram, table_header) != 0) free_script_block(rdram, ctx, word(rdram, table_header));
    const std::uint32_t header = script_block(rdram, ctx, 8);
    quarn::store_u32(rdram, table_header, header);

    const std::uint32_t descriptor = load(rdram, ctx, group_descriptor, d, descriptor_bytes);
    const std::uint16_t list_a_id = half(rdram, descriptor), count_a = half(rdram, descriptor + 2);
    const std::uint16_t list_b_id = half(rdram, descriptor + 4), count_b = half(rdram, descriptor + 6);
    const std::uint32_t list_a = list_a_id != empty_id ? load(rdram, ctx, group_list_a, list_a_id, 2u * count_a) : 0;
    const std::uint32_t list_b = list_b_id != empty_id ? load(rdram, ctx, group_list_b, list_b_id, 2u * count_b) : 0;
    const auto total = static_cast<std::uint16_t>(count_a + count_b);
    quarn::store_u16(rdram, header + 4, total);
    quarn::store_u16(rdram, header + 6, total);

    const std::uint32_t table_word = d == 0 ? common_table : language_table;
    if (word(rdram, table_word) != 0) free_script_block(rdram, ctx, word(rdram, table_word));
    const std::uint32_t table = script_block(rdram, ctx, 8u * total);
    quarn::store_u32(rdram, table_word, table);
    quarn::store_u16(rdram, d == 0 ? common_texts : language_texts, count_a);

    std::uint32_t entry = table;
    for (std::uint32_t i = 0; list_a != 0 && i < count_a; ++i, entry += 8) {
        const std::uint32_t reference = load(rdram, ctx, group_text_reference, half(rdram, list_a + 2 * i), 4);
        const std::uint16_t length = half(rdram, reference);
        const std::uint16_t text_id = half(rdram, reference + 2);
        if (half(rdram, selected_set) == d && word(rdram, text_base) == 0xFFFFFFFFu) {
            const std::uint32_t text = call_game(rdram, ctx, func_80003470, reference);
            if (same_text_ignoring_case(rdram, ctx, text, base_marker)) quarn::store_u32(rdram, text_base, i);
            unload(rdram, ctx, text);
        }
        quarn::store_u32(rdram, entry, call_game(rdram, ctx, func_80001C78, group_text, text_id));
        quarn::store_u16(rdram, entry + 4, text_id);
        quarn::store_u16(rdram, entry + 6, length);
        unload(rdram, ctx, reference);
    }
    for (std::uint32_t i = 0; list_b != 0 && i < count_b; ++i, entry += 8) {
        const std::uint32_t reference = load(rdram, ctx, group_blank_reference, half(rdram, list_b + 2 * i), 4);
        const std::uint32_t text = call_game(rdram, ctx, func_80003470, reference);
        quarn::store_u32(rdram, entry, 0xFFFFFFFFu);
        quarn::store_u16(rdram, entry + 4, 0xFFFF);
        quarn::store_u16(rdram, entry + 6, quarn::load_u8(rdram, text));
        unload(rdram, ctx, text);
        unload(rdram, ctx, reference);
    }
    if (list_b != 0) unload(rdram, ctx, list_b);
    if (list_a != 0) unload(rdram, ctx, list_a);
    unload(rdram, ctx, descriptor);

    if (d == 0) return;
    if (word(rdram, screen_sprite) != 0) {
        quarn::store_u32(rdram, word(rdram, screen_sprite) + 0x1C, word(rdram, pictures - 4 + 4 * d));
    }
    for (std::uint32_t i = 0; i < cache_size; ++i) {
        const std::uint32_t buffer = word(rdram, cache_buffers + 4 * i);
        if (buffer != 0) free_script_block(rdram, ctx, buffer);
        quarn::store_u32(rdram, cache_buffers + 4 * i, 0);
        quarn::store_u32(rdram, cache_ids + 4 * i, 0xFFFFFFFFu);
    }
}

// a0 = index (unsigned halfword): the text of string index + text base.
void func_8003EDD4_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8003F2C4, (arg(ctx, 0) & 0xFFFF) + word(rdram, text_base));
}

// a0 = string id: v0 = the buffer holding its text, through the cache.
void func_8003F2C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0);
    for (std::uint32_t i = 0; i < cache_size; ++i) {
        if (word(rdram, cache_ids + 4 * i) != id) continue;
        to_front(rdram, i);
        return set_result(ctx, word(rdram, cache_buffers));
    }
    const std::uint32_t last = word(rdram, cache_buffers + 4 * (cache_size - 1));
    if (last != 0) {
        call_game(rdram, ctx, func_800C2528, last);
        free_script_block(rdram, ctx, last);
    }
    to_front(rdram, cache_size - 1);
    std::uint32_t buffer;
    if (id == empty_id) {
        buffer = script_block(rdram, ctx, empty_width + 2);
        quarn::fill_rdram(rdram, buffer, 0, empty_width + 2);
        quarn::store_u8(rdram, buffer + empty_width + 1, empty_width);
    } else {
        const std::uint32_t header = word(rdram, table_header);
        const std::uint32_t total = half(rdram, header + 4);
        const bool language = id < total;
        const std::uint32_t index = language ? id : id - total;
        const std::uint32_t entry = word(rdram, language ? language_table : common_table) + 8 * index;
        const std::uint32_t texts = half(rdram, language ? language_texts : common_texts);
        const std::uint16_t length = half(rdram, entry + 6);
        if (index < texts) {
            buffer = script_block(rdram, ctx, length + 1u);
            call_game(rdram, ctx, func_8003EDFC, entry, buffer);
        } else {
            buffer = script_block(rdram, ctx, length + 2u);
            quarn::fill_rdram(rdram, buffer, ' ', length);
            quarn::store_u8(rdram, buffer + length, 0);
            quarn::store_u8(rdram, buffer + length + 1, static_cast<std::uint8_t>(length));
        }
    }
    quarn::store_u32(rdram, cache_buffers, buffer);
    quarn::store_u32(rdram, cache_ids, id);
    set_result(ctx, buffer);
}

// a0 = string table entry, a1 = buffer: the entry's text and a NUL.
void func_8003EDFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t entry = arg(ctx, 0);
    const std::uint32_t buffer = arg(ctx, 1);
    const std::uint16_t length = half(rdram, entry + 6);
    call_game(rdram, ctx, func_80001758, buffer, word(rdram, entry), (length + 1u) & ~1u);
    quarn::store_u8(rdram, buffer + length, 0);
}

// a0 = buffer: v0 = 1 when it is cached (its entry moves to the front), else 0.
void func_8003F21C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t buffer = arg(ctx, 0);
    for (std::uint32_t i = 0; i < cache_size; ++i) {
        if (word(rdram, cache_buffers + 4 * i) != buffer) continue;
        to_front(rdram, i);
        return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// The screen sprite and the five common pictures of the text sets.
void func_8003DD88_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t start = load(rdram, ctx, 0, 0x8000, 36);
    quarn::store_u32(rdram, screen_sprite, call_game(rdram, ctx, func_800FD9C4, half(rdram, start)));
    const std::uint32_t list = load(rdram, ctx, 91, half(rdram, start + 18), 10);
    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::uint16_t id = half(rdram, list + 2 * i);
        quarn::store_u32(rdram, pictures + 4 * i, id == empty_id ? 0 : call_game(rdram, ctx, func_800FD7AC, id));
    }
    unload(rdram, ctx, list);
    unload(rdram, ctx, start);
}
