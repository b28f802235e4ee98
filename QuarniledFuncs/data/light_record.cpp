// The light an actor carries (its ActorVisualRecord): the accessors of the record and the
// forwarding setters into its LightRecord.

#include "records.h"

#include <bit>
#include <cmath>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using quarniled::ActorData;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::data;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

// Byte offsets into the 64-byte record. offset (0x04) and angles (0x10) are three floats each,
// tint is three bytes at 0x38 to 0x3A, and percentage is a float that ends the record. light and
// draw_node hold addresses of separate objects, so copying the record's bytes copies the links and
// not what they lead to.
constexpr std::uint32_t enabled = 0x00, flag = 0x01, spin_on = 0x02, pulse_on = 0x03, offset = 0x04, angles = 0x10,
                        spin_rate = 0x1C, pulse_step = 0x20, pulse_bound = 0x24, spin_angle = 0x28, light = 0x2C,
                        draw_node = 0x34, tint = 0x38, percentage = 0x3C;

// The field helpers take the record in a0 and do not test it for null, so the accessors built on
// them need a valid record.
void get_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    set_result(ctx, load_u32(rdram, arg(ctx, 0) + field));
}
// The word is stored as it comes, so a float passed as its bits in a1 lands unchanged and one
// helper serves addresses and floats.
void set_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    store_u32(rdram, arg(ctx, 0) + field, arg(ctx, 1));
}
void get_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    set_result(ctx, load_u8(rdram, arg(ctx, 0) + field));
}
// Only the low byte of a1 is kept: 0x100 stores 0.
void set_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    store_u8(rdram, arg(ctx, 0) + field, static_cast<std::uint8_t>(arg(ctx, 1)));
}
// A float field read into f0.
void get_float(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    quarn::set_fpr_f32(ctx, 0, load_f32(rdram, arg(ctx, 0) + field));
}
// Three words from a1..a3 into consecutive fields.
void set_three(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    for (int i = 0; i < 3; ++i)
        store_u32(rdram, arg(ctx, 0) + field + 4 * static_cast<std::uint32_t>(i), arg(ctx, 1 + i));
}

} // namespace

void func_80033904_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, enabled); }
void func_8003390C_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, enabled); }
void func_80033914_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, flag); }
void func_8003391C_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, flag); }
// a1 is the switch and a2 the spin rate in radians per update (float bits). The current spin angle
// is left alone, so a spin switched on again goes on from where it stood.
void func_80033924_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_byte(rdram, ctx, spin_on);
    store_u32(rdram, arg(ctx, 0) + spin_rate, arg(ctx, 2));
}
void func_80033930_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, spin_on); }
// a1 is the switch, a2 the step added per update and a3 the upper bound. The lower bound is fixed
// at 0 in func_80033C34, and the pulsing value itself lives in the light, not here.
void func_80033950_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_byte(rdram, ctx, pulse_on);
    store_u32(rdram, arg(ctx, 0) + pulse_step, arg(ctx, 2));
    store_u32(rdram, arg(ctx, 0) + pulse_bound, arg(ctx, 3));
}
void func_80033960_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, pulse_on); }
void func_80033938_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, spin_rate); }
// The update negates the stored step when the pulse turns round, so the sign read here can differ
// from the one set.
void func_80033968_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, pulse_step); }
void func_80033978_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, pulse_bound); }
void func_80033948_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, spin_angle); }
void func_80033970_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, pulse_step); }
void func_80033940_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, spin_angle); }
void func_80033980_body(std::uint8_t* rdram, CpuContext* ctx) { set_three(rdram, ctx, offset); }
// Gives the address of the three floats, so a write through it changes the record.
void func_80033990_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + offset); }
void func_80033998_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, offset); }
void func_800339A0_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, offset + 4); }
void func_800339A8_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, offset + 8); }
void func_80033AD8_body(std::uint8_t* rdram, CpuContext* ctx) { set_three(rdram, ctx, angles); }
// a1 to a3 are three separate output addresses, and all three are written without a null test.
void func_80033AE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (int i = 0; i < 3; ++i)
        store_u32(rdram, arg(ctx, 1 + i), load_u32(rdram, arg(ctx, 0) + angles + 4 * static_cast<std::uint32_t>(i)));
}
void func_800338F4_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, light); }
// Replaces the link alone; the light that was there is not released. The restore entries are
// located through this link, so it has to be the same when they are entered and when they are
// dropped.
void func_800338FC_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, light); }
void func_800338EC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + light); }
void func_80033700_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, draw_node); }
void func_80033708_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, draw_node); }

// Tint bytes a1..a3 and the percentage (low byte of the fifth argument) of record a0, when there is one.
void func_800344C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    if (record == 0) return;
    for (int i = 0; i < 3; ++i)
        store_u8(rdram, record + tint + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(arg(ctx, 1 + i)));
    // The low byte is stored as a float without a clamp to 100: 100 stays 100.0, while 300 becomes
    // 44.0.
    store_f32(rdram, record + percentage, static_cast<float>(quarniled::stack_arg(rdram, ctx, 4) & 0xFF));
}

// v0 = tint byte 0 of record a0; tint bytes 1 and 2 and the percentage / 100 go through a1..a3.
// A null record gives 0 and writes nothing.
void func_80034450_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    // The 0 returned here looks the same as a tint byte 0 of zero, and the outputs keep their old
    // contents, so a caller that must tell the cases apart has to test the record itself.
    if (record == 0) return set_result(ctx, 0);
    store_u8(rdram, arg(ctx, 1), load_u8(rdram, record + tint + 1));
    store_u8(rdram, arg(ctx, 2), load_u8(rdram, record + tint + 2));
    // The reader gets a fraction: a stored 50.0 comes out as 0.5.
    store_f32(rdram, arg(ctx, 3), load_f32(rdram, record + percentage) / 100.0f);
    set_result(ctx, load_u8(rdram, record + tint));
}

// The same for actor node a0; 0 for other nodes.
void func_80034488_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    // The kind is tested before the actor data is followed. The node itself must not be null,
    // since its kind word is read straight away.
    if (load_u32(rdram, scene + SceneNode::kind) != quarniled::scene_node::actor_kind) return set_result(ctx, 0);
    const std::uint32_t record = load_u32(rdram, actor_data_of(rdram, scene) + ActorData::visual);
    // An actor without a record passes 0 on, and the null test in func_80034450 turns that into a
    // result of 0.
    set_result(ctx, call_game(rdram, ctx, func_80034450, record, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)) & 0xFF);
}

// v0 = the LightRecord of actor node a0 while its light is handed out, else 0.
void func_800344F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    if (load_u32(rdram, scene + SceneNode::kind) != quarniled::scene_node::actor_kind) return set_result(ctx, 0);
    const std::uint32_t record = load_u32(rdram, actor_data_of(rdram, scene) + ActorData::visual);
    // The gate is the record's own enabled byte. The per-frame update goes by the light's on byte
    // instead, so the two can disagree.
    set_result(ctx, record != 0 && load_u8(rdram, record + enabled) != 0 ? load_u32(rdram, record + light) : 0);
}

// ---- the LightRecord behind the record ----

namespace {

constexpr std::uint32_t record_size = 64, marker = 0x30;
constexpr std::uint32_t marker_switch = 0x800C6F80u, angle_globals = 0x800C6F84u, spin_global = 0x800C6F88u;
// Given as bit patterns so that the values are exact to the last bit. two_pi and half_pi differ
// from pi only in the exponent and are exactly its double and half.
constexpr float pi = std::bit_cast<float>(0x40490FDBu), two_pi = std::bit_cast<float>(0x40C90FDBu),
                half_pi = std::bit_cast<float>(0x3FC90FDBu);

// Loads the link afresh on each use and tests neither the record nor the light for null.
std::uint32_t light_of(const std::uint8_t* rdram, std::uint32_t record) { return load_u32(rdram, record + light); }

// The angle travels as its float bits in an integer argument, not as a converted number.
void rotate(std::uint8_t* rdram, CpuContext* ctx, GameFunction about, std::uint32_t transform, float angle) {
    call_game(rdram, ctx, about, transform, std::bit_cast<std::uint32_t>(angle));
}

} // namespace

void func_80032FA0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, record_size); }

// v0 = a new record: no spin angle, no offset, a light of kind 1 and a draw node.
void func_8003305C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = allocate(rdram, ctx, record_size);
    store_f32(rdram, record + spin_angle, 0.0f);
    for (std::uint32_t i = 0; i < 12; i += 4) store_f32(rdram, record + offset + i, 0.0f);
    // The light has to be in place before the record is returned, because func_80032FA8 next
    // enters fields of the light in the restore list.
    call_game(rdram, ctx, func_8003379C, record, 1);
    store_u32(rdram, record + draw_node, call_game(rdram, ctx, func_800A64F8));
    set_result(ctx, record);
}

// Creates the record of ActorData a0 and enters it in the restore list.
void func_80032FA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = create_component(rdram, ctx, arg(ctx, 0), ActorData::visual, func_8003305C);
    call_game(rdram, ctx, func_80033378, record);
}

// Destroys the record of ActorData a0; its light, marker and draw node stay allocated.
void func_800330D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // func_80033494 is handed over as the clean-up step, so the restore entries made at creation
    // go along with the record.
    destroy_component(rdram, ctx, arg(ctx, 0), ActorData::visual, func_80033494, 0x800CAB70u, 280);
}

// Reset handler: a0 = ActorData, a1 = mode. A missing record stops the game before the mode is
// applied, so nothing is written through a null record.
void func_800331AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0), mode = arg(ctx, 1);
    const std::uint32_t record = checked_record(rdram, ctx, actor_data, ActorData::visual);
    // The mode is unsigned, so a negative value counts as large and leaves here too. Modes 2 to 5
    // skip the marker and go straight to the transform.
    if (mode >= 6) return;
    if (mode == 1) {
        call_game(rdram, ctx, func_80033378, record);
        call_game(rdram, ctx, func_8003348C, record);
    }
    if (mode <= 1) {
        StackFrame frame(rdram, ctx, 0x20);
        // Kind 3 gets the segment marker with size 1.0, and other kinds get the sphere with radius
        // 0.2. A new record starts with kind 1 and so gets the sphere.
        const bool segment = call_game(rdram, ctx, func_800912A4, light_of(rdram, record)) == 3; // v0 = the kind
        frame.set_stack_arg(4, std::bit_cast<std::uint32_t>(segment ? 1.0f : 0.2f));
        const std::uint32_t built =
            call_game(rdram, ctx, segment ? func_80034308 : func_800341F0, load_u32(rdram, record + offset),
                      load_u32(rdram, record + offset + 4), load_u32(rdram, record + offset + 8));
        store_u32(rdram, record + marker, built);
    }
    const std::uint32_t base = load_u32(rdram, actor_data + ActorData::base);
    const std::uint32_t scene = call_game(rdram, ctx, func_800372A0, base);
    // Without a scene node there is no transform to hand to the light, but the marker built above
    // is already stored.
    if (scene == 0) return;
    StackFrame frame(rdram, ctx, 0x78);
    const std::uint32_t scratch = frame.at(0x18);
    // The scratch (a0) receives the inverse; the node's local transform (a1) is only read.
    call_game(rdram, ctx, func_800858F0, scratch, load_u32(rdram, scene + SceneNode::local_transform));
    call_game(rdram, ctx, func_80085EBC, scratch);
    call_game(rdram, ctx, func_80091104, light_of(rdram, record), scratch);
}

void func_80033598_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Has no work of its own beyond the check for a missing record; the record it yields is
    // dropped.
    checked_record(rdram, ctx, arg(ctx, 0), ActorData::visual);
}

// Copies the record of ActorData a1 over that of a0; the destination keeps its own light (taking
// the source light's contents) and draw node, and shares the source's marker.
void func_80033644_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = load_u32(rdram, arg(ctx, 0) + ActorData::visual);
    const std::uint32_t source = load_u32(rdram, arg(ctx, 1) + ActorData::visual);
    // Both links are saved first, because the copy below overwrites the whole destination record.
    // Neither record is tested for null.
    const std::uint32_t own_light = light_of(rdram, dest), own_node = load_u32(rdram, dest + draw_node);
    copy_bytes(rdram, ctx, dest, source, record_size);
    // Putting the own link back before the light's contents are copied keeps the two lights
    // separate. It also keeps the destination's restore entries valid, since their addresses were
    // worked out from this link.
    store_u32(rdram, dest + light, own_light);
    call_game(rdram, ctx, func_80091878, own_light, light_of(rdram, source));
    store_u32(rdram, dest + draw_node, own_node);
}

namespace {

// Entries are made and dropped with this same tag.
constexpr std::uint32_t restore_tag = 50;
// The kind settles two things: whether the field is counted from the record or from its light, and
// which call enters it.
enum class Kept { vector, byte, word, light_block, light_word };
// The light, marker and draw node links, the tint and the percentage are not among the kept
// fields, so a restore through this list does not bring them back.
struct KeptField {
    Kept kind;
    std::uint32_t field;
};
// What the restore list keeps of a record and its light, in the order it is entered.
constexpr KeptField kept_fields[] = {
    {Kept::vector, offset},    {Kept::vector, angles},    {Kept::byte, pulse_on},    {Kept::word, pulse_step},
    {Kept::word, pulse_bound}, {Kept::byte, enabled},     {Kept::byte, flag},        {Kept::byte, spin_on},
    {Kept::word, spin_rate},   {Kept::word, spin_angle},  {Kept::light_block, 0x2C}, {Kept::light_block, 0x44},
    {Kept::light_block, 0x38}, {Kept::light_block, 0x50}, {Kept::light_word, 0x6C},  {Kept::light_word, 0x70},
};

// Turns an entry into an address. pulse_step gives record + 0x20, while a light_word of 0x6C gives
// the light's address + 0x6C. Entering and dropping both come through here, so they agree as long
// as the record's light link has not changed in between.
std::uint32_t kept_address(const std::uint8_t* rdram, std::uint32_t record, const KeptField& k) {
    const bool of_light = k.kind == Kept::light_block || k.kind == Kept::light_word;
    return (of_light ? load_u32(rdram, record + light) : record) + k.field;
}

} // namespace

// Enters record a0 and its light in the restore list.
void func_80033378_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    call_game(rdram, ctx, func_8009185C, load_u32(rdram, record + light), restore_tag);
    for (const KeptField& k : kept_fields) {
        const std::uint32_t address = kept_address(rdram, record, k);
        switch (k.kind) {
        case Kept::vector: call_game(rdram, ctx, func_8008891C, address, restore_tag); break;
        case Kept::byte: restore_byte(rdram, ctx, address, restore_tag); break;
        case Kept::word:
        case Kept::light_word: call_game(rdram, ctx, func_800888FC, address, restore_tag); break;
        // Each block is 12 bytes, so the four blocks at 0x2C, 0x38, 0x44 and 0x50 join up to cover
        // the light's bytes 0x2C to 0x5B.
        case Kept::light_block: call_game(rdram, ctx, func_80088A40, address, 12, restore_tag); break;
        }
    }
}

// Removes the entries func_80033378 made.
void func_80033494_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Mirrors func_80033378 with the same light and the same table, so a field added to
    // kept_fields is entered and dropped without further edits. The light must still exist here.
    const std::uint32_t record = arg(ctx, 0);
    call_game(rdram, ctx, func_80091864, load_u32(rdram, record + light), restore_tag);
    for (const KeptField& k : kept_fields) drop_restore(rdram, ctx, kept_address(rdram, record, k), restore_tag);
}

// Does nothing, so the call in the reset handler's mode 1 has no effect.
void func_8003348C_body(std::uint8_t*, CpuContext*) {}

// Passes the address of the record's light slot, not the light, because the slot is what gets
// filled. a1 is the kind.
void func_8003379C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80091018, arg(ctx, 0) + light, arg(ctx, 1));
}
void func_80033710_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80091854, light_of(rdram, arg(ctx, 0)), arg(ctx, 1));
}
void func_8003376C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80091060, light_of(rdram, arg(ctx, 0)), arg(ctx, 1) & 0xFF);
}
// v0 = the light's on byte.
void func_80033740_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x18);
    // Cleared first, so that a callee writing less than the full word leaves no stale stack bits
    // in the result.
    store_u32(rdram, out, 0);
    call_game(rdram, ctx, func_80091068, light_of(rdram, arg(ctx, 0)), out);
    set_result(ctx, load_u32(rdram, out));
}
void func_800337FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80091234, light_of(rdram, arg(ctx, 0)), arg(ctx, 1), arg(ctx, 2));
}
// f0 = the light's value (its word +0x20).
void func_800337CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The call takes two output slots and only the second is returned. It matches the second value
    // that func_800337FC and the pulse pass to func_80091234.
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x18);
    call_game(rdram, ctx, func_80091240, light_of(rdram, arg(ctx, 0)), out, out + 4);
    quarn::set_fpr_f32(ctx, 0, load_f32(rdram, out + 4));
}
void func_8003388C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80091074, light_of(rdram, arg(ctx, 0)), arg(ctx, 1));
}
void func_800338BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    // All four words are taken before the frame opens, because the fourth is found relative to the
    // caller's stack pointer.
    const std::uint32_t c[4] = {arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), quarniled::stack_arg(rdram, ctx, 4)};
    StackFrame frame(rdram, ctx, 0x28);
    // The four words fill 0x18 to 0x27, exactly the rest of the 0x28-byte frame.
    const std::uint32_t colour = frame.at(0x18);
    for (std::uint32_t i = 0; i < 4; ++i) store_u32(rdram, colour + 4 * i, c[i]);
    call_game(rdram, ctx, func_8003388C, record, colour);
}
void func_80033A90_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80091254, light_of(rdram, arg(ctx, 0)), arg(ctx, 1), arg(ctx, 2));
}
namespace {
// Shared by the four entry points below, which behave identically.
void set_light_vector(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80091260, light_of(rdram, arg(ctx, 0)), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}
} // namespace
void func_800339B0_body(std::uint8_t* rdram, CpuContext* ctx) { set_light_vector(rdram, ctx); }
void func_800339E8_body(std::uint8_t* rdram, CpuContext* ctx) { set_light_vector(rdram, ctx); }
void func_80033A20_body(std::uint8_t* rdram, CpuContext* ctx) { set_light_vector(rdram, ctx); }
void func_80033A58_body(std::uint8_t* rdram, CpuContext* ctx) { set_light_vector(rdram, ctx); }
void func_80033844_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8009129C, light_of(rdram, arg(ctx, 0)), arg(ctx, 1), arg(ctx, 2));
}

// f0 = the heading of node a0 in 0 .. 2pi, from the first row of its local rotation.
void func_80033B04_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x40);
    // Three rows of 12 bytes take 0x18 to 0x3B of the frame. All three are fetched, though only
    // the first is used.
    const std::uint32_t rows = frame.at(0x18);
    call_game(rdram, ctx, func_80087614, load_u32(rdram, arg(ctx, 0) + SceneNode::local_transform), rows, rows + 12,
              rows + 24);
    const float x = load_f32(rdram, rows), y = load_f32(rdram, rows + 4);
    float a = 0;
    // An x of 0 goes to the other branch, so y / x does not divide by zero.
    if (x != 0.0f) {
        a = static_cast<float>(std::atan(static_cast<double>(y / x)));
        // atan alone covers only the half circle where x is positive, so a negative x needs
        // another half turn. The row (-1, -1) gives 0.785 + 3.142 = 3.927, and (1, -1) gives
        // -0.785, which the next test lifts to 5.498.
        if (x < 0.0f) a += pi;
        if (a < 0.0f)
            a += two_pi;
        else if (a >= two_pi)
            a -= two_pi;
    } else {
        a = y >= 0.0f ? half_pi : -half_pi;
    }
    quarn::set_fpr_f32(ctx, 0, a);
}

// The per-frame update of actor node a0: places and turns the light, advances the spin and the
// pulse, and lets the light derive its direction; the debug switch also moves and draws the marker.
void func_80033C34_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    if (load_u32(rdram, scene + SceneNode::kind) != quarniled::scene_node::actor_kind) return;
    const std::uint32_t record = load_u32(rdram, actor_data_of(rdram, scene) + ActorData::visual);
    // The null test must come first, since func_80033740 follows the record to its light.
    if (record == 0 || call_game(rdram, ctx, func_80033740, record) == 0) return;

    call_game(rdram, ctx, func_80033B04, scene);
    // Read at once, because a later game call may overwrite f0.
    const float heading = quarn::fpr_f32(ctx, 0);
    StackFrame frame(rdram, ctx, 0x1A0);
    // The three transforms lie 0x58 bytes apart and the three vectors 16 apart. A transform that
    // grew past 0x58 bytes would run into its neighbour.
    const std::uint32_t world = frame.at(0x18), turned = frame.at(0x70), shown = frame.at(0xC8), p = frame.at(0x120),
                        q = frame.at(0x130), d = frame.at(0x140);
    // The turns below work on this copy, so the node's own world transform stays as it was.
    copy_bytes(rdram, ctx, world, load_u32(rdram, scene + SceneNode::world_transform), TransformRecord::size);

    // Turns the offset by the actor's heading: it is set as the position of a scratch transform,
    // the transform is rotated, and the position is read back into p. Adding the node's world
    // position then gives q, where the light sits.
    call_game(rdram, ctx, func_80085598, turned);
    call_game(rdram, ctx, func_80087D18, turned, record + offset);
    rotate(rdram, ctx, func_800423E4, turned, heading);
    call_game(rdram, ctx, func_80087D4C, turned, p);
    call_game(rdram, ctx, func_80087D4C, load_u32(rdram, scene + SceneNode::world_transform), q);
    for (std::uint32_t i = 0; i < 12; i += 4) store_f32(rdram, q + i, load_f32(rdram, q + i) + load_f32(rdram, p + i));

    call_game(rdram, ctx, func_80033AE8, record, angle_globals, angle_globals + 4, angle_globals + 8);
    const float a1 = load_f32(rdram, record + angles), a2 = load_f32(rdram, record + angles + 4),
                a3 = load_f32(rdram, record + angles + 8);
    // Rotations do not commute, so the order third, first, second angle is part of the result.
    rotate(rdram, ctx, func_800423E4, world, a3);
    rotate(rdram, ctx, func_80042190, world, a1);
    if (a2 != 0.0f) rotate(rdram, ctx, func_800422BC, world, a2);
    // The position goes in last because the rotations turn it as well, the very effect used on the
    // offset above. The spin below sets it again for the same reason.
    call_game(rdram, ctx, func_80087D18, world, q);

    // Read once, so the later marker steps agree with each other even if the switch changes during
    // the update.
    const bool show_marker = load_u8(rdram, marker_switch) != 0;
    if (show_marker) {
        call_game(rdram, ctx, func_80085598, shown);
        // Starts as a unit arm along negative x. The same angles as the light's, and the spin if
        // it is on, swing it round to show where the light points.
        store_f32(rdram, p, -1.0f);
        store_f32(rdram, p + 4, 0.0f);
        store_f32(rdram, p + 8, 0.0f);
        call_game(rdram, ctx, func_80087D18, shown, p);
        rotate(rdram, ctx, func_80042190, shown, a1);
        rotate(rdram, ctx, func_800422BC, shown, a2);
        rotate(rdram, ctx, func_800423E4, shown, a3);
    }

    if (load_u8(rdram, record + spin_on) != 0) {
        // This update turns by the stored angle and only then advances it, so a new rate first
        // shows in the following update.
        const float s = load_f32(rdram, record + spin_angle);
        store_f32(rdram, spin_global, s);
        rotate(rdram, ctx, func_800423E4, world, s);
        if (show_marker) rotate(rdram, ctx, func_800423E4, shown, s);
        call_game(rdram, ctx, func_80087D18, world, q);
        float next = s + load_f32(rdram, record + spin_rate);
        // Past a full turn the angle restarts at 0 and the excess is dropped: 6.0 + 0.5 = 6.5 is
        // over 6.283 and becomes 0.
        if (next > two_pi) next = 0.0f;
        store_f32(rdram, record + spin_angle, next);
        store_f32(rdram, spin_global, next);
    }

    if (load_u8(rdram, record + pulse_on) != 0) {
        call_game(rdram, ctx, func_800337CC, record);
        const float v = quarn::fpr_f32(ctx, 0);
        float step = load_f32(rdram, record + pulse_step);
        float next = v + step;
        // The value bounces between 0 and the bound. With bound 1.0, value 0.9 and step 0.2, the
        // sum 1.1 is too high, so the step becomes -0.2 and the value 0.7. The reversed value is
        // not tested again; a step of at most half the bound keeps a value that started inside the
        // range there.
        if (next > load_f32(rdram, record + pulse_bound) || next < 0.0f) {
            step = -step;
            next = v + step;
        }
        // The sign has to be stored, or the next update would head for the same end again.
        store_f32(rdram, record + pulse_step, step);
        call_game(rdram, ctx, func_80091234, light_of(rdram, record), std::bit_cast<std::uint32_t>(0.0f),
                  std::bit_cast<std::uint32_t>(next));
    }

    // Comes after the spin, so the light gets the finished transform.
    call_game(rdram, ctx, func_80091104, light_of(rdram, record), world);

    if (show_marker) {
        call_game(rdram, ctx, func_80087D4C, shown, d);
        // The arm's end is taken relative to the light's offset. With zero angles and offset (2,
        // 0, 0), point 1 of the marker goes to (1, 0, 0).
        for (std::uint32_t i = 0; i < 12; i += 4)
            store_f32(rdram, d + i, load_f32(rdram, d + i) + load_f32(rdram, record + offset + i));
        call_game(rdram, ctx, func_8008B9E4, load_u32(rdram, record + marker), d, 1);
        // (view, draw flags, light, object): the marker lit by the level's light alone.
        call_game(rdram, ctx, func_80092510, overlay_context, static_cast<std::uint32_t>(-65),
                  load_u32(rdram, level_light), load_u32(rdram, record + marker));
    }
}
