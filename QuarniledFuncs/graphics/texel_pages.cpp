// The texel page cache: the texels and palettes that load blocks point texture memory at live in
// page slots, loaded from the cartridge when a page is drawn and kept while it is drawn.
//
// Pages are the words of ROM tables 18 (4-bit texels), 19 (8-bit) and 20 (16-bit): each word is
// the packed-data location of one page. The archive loader's first start copied every word into
// an 8-byte page record at 0x800E7414 ({u32 location, u16 slot, u16 0xFFFF}; the records of table
// c start at the index in halfword 0x800E3DE0 + 2 (c - 18)), so pages can be read after the loader
// has stopped and its copy of the ROM-table directory is gone.
//
// Where the slots live is this port's choice, since the game's own pool is not known: the slots
// sit in the runtime's guest heap (above the console's 8 MiB, where the mods' memory ends), so no
// game heap is disturbed and no level memory is ever laid over a page that a display list of the
// frame still names. Each slot holds 4096 bytes, all of texture memory, which is the most one
// load can place. A record's first halfword holds its page's slot index (0xFFFF: not resident);
// the second is left as the loader wrote it. Each slot knows the record it holds, so a record
// left over from an earlier pool (a new heap, a new start) is seen as not resident instead of
// being trusted. A slot is stamped with the frame counter (word 0x800C8C40) at every request.
// When every slot is taken, the page stamped longest ago gives up its slot, but never a page
// stamped in the current frame, since this frame's display lists still read it; then the pool
// grows by a chunk of slots, and past its largest size the game stops with a message.
//
// Game data that the console would have loaded into garbage (a page past its table, a size of 0
// or more than a slot holds, a class other than 18-20) stops the game with what was wrong.
//
// The pool is touched only from the game's graphics thread, like every caller of the loader.

#include "graphics.h"

#include "quarn/heap.h"
#include "quarniled/calls.h"
#include "quarniled/stops.h"
#include "quarniled/globals.h"

#include <string>

using namespace quarniled::graphics;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t first_class = 18, last_class = 20;
constexpr std::uint16_t not_resident = 0xFFFF;

// The ROM-table directory at packed offset 12: {u32 offset, u32 size in bytes} for table k at 8 k.
constexpr std::uint32_t rom_directory_location = 12;

constexpr std::uint32_t slot_bytes = 4096;
// A chunk is one 1 MiB block of the runtime's heap, whose blocks are powers of two counting their
// 16-byte header: 255 slots fill it.
constexpr std::uint32_t slots_per_chunk = 255;
constexpr std::uint32_t max_chunks = 16;
constexpr std::uint32_t max_slots = slots_per_chunk * max_chunks;

// The pool's root block in the guest heap:
//   +0x00 magic, +0x04 chunks in use, +0x08 .. +0x1F the directory entries of tables 18-20 as
//   read at creation, +0x20 the chunk addresses, then one 12-byte entry per slot:
//   {u32 stamp, u32 record index (0xFFFFFFFF free), u32 bytes loaded}.
constexpr std::uint32_t pool_magic = 0x54585047u; // "TXPG"
constexpr std::uint32_t root_magic = 0x00, root_chunks = 0x04, root_directory = 0x08, root_chunk_addresses = 0x20;
constexpr std::uint32_t root_slots = root_chunk_addresses + 4 * max_chunks;
constexpr std::uint32_t slot_entry_size = 12, slot_stamp = 0, slot_owner = 4, slot_loaded = 8;
constexpr std::uint32_t root_size = root_slots + slot_entry_size * max_slots;
constexpr std::uint32_t free_slot = 0xFFFFFFFFu;

constexpr const char* source = "texel page cache";

std::uint32_t g_root = 0;
const quarn::GuestHeap* g_root_heap = nullptr;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }

std::uint32_t slot_entry(std::uint32_t slot) { return g_root + root_slots + slot_entry_size * slot; }
std::uint32_t slot_count(const std::uint8_t* rdram) { return u32(rdram, g_root + root_chunks) * slots_per_chunk; }
std::uint32_t slot_texels(const std::uint8_t* rdram, std::uint32_t slot) {
    return u32(rdram, g_root + root_chunk_addresses + 4 * (slot / slots_per_chunk)) +
           slot_bytes * (slot % slots_per_chunk);
}

// Whether the remembered root is still a live block of the current heap holding a pool.
bool root_valid(std::uint8_t* rdram) {
    quarn::GuestHeap* heap = quarn::guest_heap();
    return g_root != 0 && heap != nullptr && heap == g_root_heap &&
           quarn::heap_is_allocated_block(heap, quarn::host_pointer(rdram, g_root)) &&
           u32(rdram, g_root + root_magic) == pool_magic;
}

bool add_chunk(std::uint8_t* rdram) {
    const std::uint32_t chunks = u32(rdram, g_root + root_chunks);
    if (chunks == max_chunks) return false;
    const std::uint32_t chunk = quarn::alloc(rdram, slots_per_chunk * slot_bytes);
    if (chunk == 0) return false;
    quarn::store_u32(rdram, g_root + root_chunk_addresses + 4 * chunks, chunk);
    quarn::store_u32(rdram, g_root + root_chunks, chunks + 1);
    return true;
}

// A new pool with one chunk of free slots, and the sizes of the page tables read from the
// cartridge's ROM-table directory.
void create_pool(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t root = quarn::alloc(rdram, root_size);
    if (root == 0) quarniled::limit_stop(source, "the runtime's heap has no room for the page slots");
    g_root = root;
    g_root_heap = quarn::guest_heap();
    quarn::store_u32(rdram, root + root_magic, 0);
    quarn::store_u32(rdram, root + root_chunks, 0);
    for (std::uint32_t slot = 0; slot < max_slots; ++slot) {
        quarn::store_u32(rdram, slot_entry(slot) + slot_stamp, 0);
        quarn::store_u32(rdram, slot_entry(slot) + slot_owner, free_slot);
        quarn::store_u32(rdram, slot_entry(slot) + slot_loaded, 0);
    }
    if (!add_chunk(rdram)) quarniled::limit_stop(source, "the runtime's heap has no room for the page slots");
    quarniled::call_game(rdram, ctx, func_80001758, root + root_directory, rom_directory_location + 8 * first_class,
                         8 * (last_class - first_class + 1));
    quarn::store_u32(rdram, root + root_magic, pool_magic);
}

std::uint32_t table_words(const std::uint8_t* rdram, std::uint32_t page_class) {
    return u32(rdram, g_root + root_directory + 8 * (page_class - first_class) + 4) / 4;
}

// The slot for a page that is not resident: a free one, else the one stamped longest ago but not
// in this frame (its record is told that its page is gone), else one of a new chunk.
std::uint32_t take_slot(std::uint8_t* rdram, std::uint32_t frame) {
    const std::uint32_t count = slot_count(rdram);
    std::uint32_t oldest = free_slot, oldest_age = 0;
    for (std::uint32_t slot = 0; slot < count; ++slot) {
        const std::uint32_t entry = slot_entry(slot);
        if (u32(rdram, entry + slot_owner) == free_slot) return slot;
        const std::uint32_t age = frame - u32(rdram, entry + slot_stamp);
        if (age != 0 && (oldest == free_slot || age > oldest_age)) {
            oldest = slot;
            oldest_age = age;
        }
    }
    if (oldest != free_slot) {
        const std::uint32_t record = page_records + 8 * u32(rdram, slot_entry(oldest) + slot_owner);
        if (quarn::load_u16(rdram, record + 4) == oldest) quarn::store_u16(rdram, record + 4, not_resident);
        quarn::store_u32(rdram, slot_entry(oldest) + slot_owner, free_slot);
        return oldest;
    }
    if (!add_chunk(rdram)) {
        quarniled::limit_stop(source, "all " + std::to_string(count) +
                                          " page slots hold pages drawn in this frame and no more can be made");
    }
    return count;
}

} // namespace

// a0 = image record (not read), a1 = page id, a2 = page class (18, 19 or 20), a3 = size in
// bytes: v0 = the RDRAM address of the page's texels or palette, loaded into a slot when the page
// is not resident (or was loaded shorter); the slot is stamped with the frame counter.
void func_8009A574_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t page = arg(ctx, 1) & 0xFFFF, page_class = arg(ctx, 2), size = arg(ctx, 3);
    if (page_class < first_class || page_class > last_class) {
        quarniled::data_stop(source, "page class " + std::to_string(page_class) + " is not 18, 19 or 20");
    }
    const std::string page_name = "page " + std::to_string(page) + " of ROM table " + std::to_string(page_class);
    if (size == 0 || size > slot_bytes) {
        quarniled::data_stop(source, page_name + " is asked for " + std::to_string(size) +
                                         " bytes; a page holds 1 to " + std::to_string(slot_bytes));
    }
    if (!root_valid(rdram)) create_pool(rdram, ctx);
    const std::uint32_t words = table_words(rdram, page_class);
    if (page >= words) {
        quarniled::data_stop(source, page_name + " is past the table's " + std::to_string(words) + " pages");
    }

    const std::uint32_t index = quarn::load_u16(rdram, first_records + 2 * (page_class - first_class)) + page;
    const std::uint32_t record = page_records + 8 * index;
    const std::uint32_t frame = u32(rdram, frame_stamp);
    std::uint32_t slot = quarn::load_u16(rdram, record + 4);
    const bool resident = slot < slot_count(rdram) && u32(rdram, slot_entry(slot) + slot_owner) == index;
    if (!resident) slot = take_slot(rdram, frame);
    const std::uint32_t entry = slot_entry(slot);
    const std::uint32_t texels = slot_texels(rdram, slot);
    if (!resident || u32(rdram, entry + slot_loaded) < size) {
        quarniled::call_game(rdram, ctx, func_80001758, texels, u32(rdram, record), size);
        quarn::store_u32(rdram, entry + slot_owner, index);
        quarn::store_u32(rdram, entry + slot_loaded, size);
        quarn::store_u16(rdram, record + 4, static_cast<std::uint16_t>(slot));
    }
    quarn::store_u32(rdram, entry + slot_stamp, frame);
    set_result(ctx, texels);
}
