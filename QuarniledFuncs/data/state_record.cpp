// The actor state record: four groups of four words addressed by a selector, sixty-four two-bit
// fields in the last group, a restore-listed mode byte and flag byte, two vectors, two floats and
// a few state bytes.

#include "records.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;

using namespace quarniled::data;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t record_size = 104;
constexpr std::uint32_t copied_bytes = 68; // the four groups and the bytes +0x40 .. +0x43
constexpr std::uint32_t mode_byte = 0x40, state_41 = 0x41, flag_byte = 0x42, vectors = 0x44, floats = 0x5C,
                        state_64 = 0x64, state_65 = 0x65;
constexpr std::uint32_t restore_tag = 19;
constexpr std::uint32_t default_vector = 0x800CAB10u;

// Word offset of each group by selector; the selector does not follow the word order.
constexpr std::uint32_t group_offsets[4][4] = {
    {0x00, 0x08, 0x04, 0x0C},
    {0x10, 0x18, 0x14, 0x1C},
    {0x20, 0x2C, 0x24, 0x28},
    {0x30, 0x38, 0x34, 0x3C},
};

// Address of the selected word of group `group` (0 to 3), or 0 for a selector above 3.
std::uint32_t group_word(std::uint32_t record, int group, std::uint32_t selector) {
    const std::uint32_t s = selector & 0xFF;
    return s <= 3 ? record + group_offsets[group][s] : 0;
}
std::uint32_t read_group(const std::uint8_t* rdram, std::uint32_t record, int group, std::uint32_t selector) {
    const std::uint32_t address = group_word(record, group, selector);
    return address != 0 ? load_u32(rdram, address) : 0;
}
void write_group(std::uint8_t* rdram, std::uint32_t record, int group, std::uint32_t selector, std::uint32_t value) {
    const std::uint32_t address = group_word(record, group, selector);
    if (address != 0) store_u32(rdram, address, value);
}

std::uint32_t record_of_node(const std::uint8_t* rdram, std::uint32_t scene) {
    return load_u32(rdram, actor_data_of(rdram, scene) + ActorData::state);
}

// Vector and float entries: only index 0 and 1 (as a halfword) select one.
bool valid_index(std::uint32_t index) { return (index & 0xFFFF) <= 1; }

void read_flag(std::uint8_t* rdram, CpuContext* ctx, std::uint8_t bit) {
    set_result(ctx, load_u8(rdram, arg(ctx, 0) + flag_byte) & bit);
}
// Only the low byte of the value counts: 0x100 clears the bit.
void write_flag(std::uint8_t* rdram, CpuContext* ctx, std::uint8_t bit) {
    const std::uint32_t address = arg(ctx, 0) + flag_byte;
    const std::uint8_t old = load_u8(rdram, address);
    store_u8(rdram, address, (arg(ctx, 1) & 0xFF) != 0 ? (old | bit) : (old & ~bit));
}

} // namespace

// v0 = 104, the record size.
void func_80031C90_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, record_size); }

// v0 = a new state record: everything 0 but the mode byte, 1.
void func_80031D4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = allocate(rdram, ctx, record_size);
    for (std::uint32_t offset = 0x00; offset <= 0x1C; offset += 4) store_u32(rdram, record + offset, 0);
    for (std::uint32_t offset = 0x30; offset <= 0x3C; offset += 4) store_u32(rdram, record + offset, 0);
    store_u8(rdram, record + state_41, 0);
    store_u8(rdram, record + state_65, 0);
    store_u8(rdram, record + mode_byte, 1);
    set_result(ctx, record);
}

// Creates the state record of ActorData a0 and enters it into the restore list.
void func_80031C98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t record = create_component(rdram, ctx, actor_data, ActorData::state, func_80031D4C);
    call_game(rdram, ctx, func_8003272C, record);
}

// Destroys the state record of ActorData a0.
void func_80031DA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    destroy_component(rdram, ctx, arg(ctx, 0), ActorData::state, func_8003276C, 0x800CAAE0u, 392);
}

// Reset by mode: a0 = ActorData, a1 = mode. Modes 0, 1 and 3 re-enter the record into the restore
// list; modes 0 to 4 clear byte +0x65 and the two-bit fields. A missing record stops the game
// before any mode is applied.
void func_80031E80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mode = arg(ctx, 1);
    const std::uint32_t record = checked_record(rdram, ctx, arg(ctx, 0), ActorData::state);
    if (mode > 4) return;
    if (mode == 1) call_game(rdram, ctx, func_80032764, record);
    if (mode == 0 || mode == 1 || mode == 3) call_game(rdram, ctx, func_8003272C, record);
    store_u8(rdram, record + state_65, 0);
    for (std::uint32_t offset = 0x30; offset <= 0x3C; offset += 4) store_u32(rdram, record + offset, 0);
}

// Check of ActorData a0: errors 14 and 15.
void func_80031F84_body(std::uint8_t* rdram, CpuContext* ctx) {
    checked_record(rdram, ctx, arg(ctx, 0), ActorData::state);
}

// Copies the groups and bytes +0x40 .. +0x43 of the record of ActorData a1 over that of a0.
void func_80032030_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = load_u32(rdram, arg(ctx, 0) + ActorData::state);
    const std::uint32_t source = load_u32(rdram, arg(ctx, 1) + ActorData::state);
    copy_bytes(rdram, ctx, dest, source, copied_bytes);
}

// The flag byte and then the mode byte of record a0 in the restore list (tag 19), and their removal.
void func_8003272C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    restore_byte(rdram, ctx, record + flag_byte, restore_tag);
    restore_byte(rdram, ctx, record + mode_byte, restore_tag);
}
void func_8003276C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    drop_restore(rdram, ctx, record + flag_byte, restore_tag);
    drop_restore(rdram, ctx, record + mode_byte, restore_tag);
}
void func_80032764_body(std::uint8_t*, CpuContext*) {}

// ---- word groups: a0 = selector ----

// Group 1 of the record of SceneNode a1; 0 without a record.
void func_800321C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = record_of_node(rdram, arg(ctx, 1));
    set_result(ctx, record != 0 ? read_group(rdram, record, 0, arg(ctx, 0)) : 0);
}
// Group 2 of the record of SceneNode a1; 0 for a null node or without a record.
void func_80032238_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t selector = arg(ctx, 0), scene = arg(ctx, 1);
    const std::uint32_t record = scene != 0 ? record_of_node(rdram, scene) : 0;
    set_result(ctx, record != 0 ? call_game(rdram, ctx, func_80032270, selector, record) : 0);
}
// Groups 2, 3 and 4 of record a1; writers take the value in a2.
void func_80032270_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, read_group(rdram, arg(ctx, 1), 1, arg(ctx, 0)));
}
void func_800324D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, read_group(rdram, arg(ctx, 1), 2, arg(ctx, 0)));
}
void func_8003247C_body(std::uint8_t* rdram, CpuContext* ctx) {
    write_group(rdram, arg(ctx, 1), 2, arg(ctx, 0), arg(ctx, 2));
}
void func_80032534_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, read_group(rdram, arg(ctx, 1), 3, arg(ctx, 0)));
}
void func_80032598_body(std::uint8_t* rdram, CpuContext* ctx) {
    write_group(rdram, arg(ctx, 1), 3, arg(ctx, 0), arg(ctx, 2));
}

// Two-bit field a2 of the group-4 word: a3 = 0, 1 or 2 is written, any other value leaves the word.
void func_800325EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t selector = arg(ctx, 0), record = arg(ctx, 1), field = arg(ctx, 2), value = arg(ctx, 3);
    std::uint32_t word = call_game(rdram, ctx, func_80032534, selector, record);
    const std::uint32_t shift = (2 * field) & 31;
    const std::uint32_t kept = word & ~(3u << shift);
    if (value <= 2) word = kept | (value << shift);
    call_game(rdram, ctx, func_80032598, selector, record, word);
}
void func_800326A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t field = arg(ctx, 2); // kept before the call, which may change a2
    const std::uint32_t word = call_game(rdram, ctx, func_80032534, arg(ctx, 0), arg(ctx, 1));
    set_result(ctx, word == 0 ? 0 : (word >> ((2 * field) & 31)) & 3);
}

// ---- bytes and flags: a0 = record ----

void func_80032424_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, arg(ctx, 0) + mode_byte, static_cast<std::uint8_t>(arg(ctx, 1)));
}
// The mode byte, 1 for a null record.
void func_8003242C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    set_result(ctx, record != 0 ? load_u8(rdram, record + mode_byte) : 1);
}
// The mode byte of SceneNode a0, 1 for a null node or without a record.
void func_80032440_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t record = scene != 0 ? record_of_node(rdram, scene) : 0;
    set_result(ctx, record != 0 ? load_u8(rdram, record + mode_byte) : 1);
}
void func_800322D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u8(rdram, arg(ctx, 0) + state_41));
}
void func_800322DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, arg(ctx, 0) + state_41, static_cast<std::uint8_t>(arg(ctx, 1)));
}
void func_800322E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, arg(ctx, 0) + flag_byte, static_cast<std::uint8_t>(arg(ctx, 1)));
}

void func_800322EC_body(std::uint8_t* rdram, CpuContext* ctx) { read_flag(rdram, ctx, 0x01); }
void func_800322F8_body(std::uint8_t* rdram, CpuContext* ctx) { read_flag(rdram, ctx, 0x02); }
void func_80032304_body(std::uint8_t* rdram, CpuContext* ctx) { read_flag(rdram, ctx, 0x04); }
void func_80032310_body(std::uint8_t* rdram, CpuContext* ctx) { read_flag(rdram, ctx, 0x08); }
void func_8003231C_body(std::uint8_t* rdram, CpuContext* ctx) { read_flag(rdram, ctx, 0x20); }
void func_80032328_body(std::uint8_t* rdram, CpuContext* ctx) { read_flag(rdram, ctx, 0x40); }
void func_80032334_body(std::uint8_t* rdram, CpuContext* ctx) { write_flag(rdram, ctx, 0x01); }
void func_8003235C_body(std::uint8_t* rdram, CpuContext* ctx) { write_flag(rdram, ctx, 0x04); }
void func_80032384_body(std::uint8_t* rdram, CpuContext* ctx) { write_flag(rdram, ctx, 0x08); }
void func_800323AC_body(std::uint8_t* rdram, CpuContext* ctx) { write_flag(rdram, ctx, 0x20); }
void func_800323D4_body(std::uint8_t* rdram, CpuContext* ctx) { write_flag(rdram, ctx, 0x40); }

// Bit 0x10 of the flag byte of SceneNode a0; 0 for a null node or without a record.
void func_800323FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t record = scene != 0 ? record_of_node(rdram, scene) : 0;
    set_result(ctx, record != 0 ? load_u8(rdram, record + flag_byte) & 0x10 : 0);
}

void func_80032078_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u8(rdram, arg(ctx, 0) + state_64));
}
void func_80032148_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, arg(ctx, 0) + state_64, static_cast<std::uint8_t>(arg(ctx, 1)));
}
void func_80032070_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u8(rdram, arg(ctx, 0) + state_65));
}
void func_80032140_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, arg(ctx, 0) + state_65, static_cast<std::uint8_t>(arg(ctx, 1)));
}

// ---- vectors and floats ----

// a0 = out vector, a1 = record, a2 = index; another index copies the default vector of the game's data.
void func_80032080_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), record = arg(ctx, 1), index = arg(ctx, 2);
    const std::uint32_t source = valid_index(index) ? record + vectors + 12 * (index & 0xFFFF) : default_vector;
    quarniled::geometry::copy_vec3(rdram, out, source);
}
// a0 = record, a1 = index, a2 = address of three words.
void func_80032150_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), index = arg(ctx, 1);
    if (valid_index(index))
        quarniled::geometry::copy_vec3(rdram, record + vectors + 12 * (index & 0xFFFF), arg(ctx, 2));
}
// f0 = value a1 of record a0, 0.0 for another index.
void func_80032114_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), index = arg(ctx, 1);
    quarn::set_fpr_f32(ctx, 0,
                       valid_index(index) ? quarn::load_f32(rdram, record + floats + 4 * (index & 0xFFFF)) : 0.0f);
}
// a0 = record, a1 = index, a2 = the float's bits.
void func_80032198_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), index = arg(ctx, 1);
    if (valid_index(index)) store_u32(rdram, record + floats + 4 * (index & 0xFFFF), arg(ctx, 2));
}
