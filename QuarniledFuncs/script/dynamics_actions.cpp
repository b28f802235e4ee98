// Dynamics parameter actions: flag bits, speeds, limits and target components written into the
// acting actor's dynamics record, which the object motion code reads. The values are stored as
// given; their meaning belongs to the motion code.
//
// Fields from +0x154 on exist only in records of the larger kinds: they are written only when the
// record's kind word says it has them (bit 0x2; bit 0x4 for the kind-7 height), so a script cannot
// write past a smaller record.

#include "actions.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using quarniled::ActorData;
using quarniled::DynamicsRecord;
using quarniled::TransformRecord;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_u32;
using quarn::store_u32;

namespace {

// Both masks are tested against the record's kind word. Vector_e, at +0x190, lies in the extended
// part, so storing it needs the 0x2 bit, while vector_a and vector_b need no kind test.
constexpr std::uint32_t has_extended_fields = 0x2, has_support_fields = 0x4;
constexpr std::uint32_t vector_a = 0x24, vector_b = 0x30, vector_e = 0x190;
// Bits of the flags word: storing into vector A or B either clears its companion (112 to 117, 122
// to 125) or sets it (118 to 121, 126 to 128).
constexpr std::uint32_t a_companion = 0x4000, b_companion = 0x8000;

// The acting actor's dynamics record, or 0 when it has no holder or the holder no record.
std::uint32_t record_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t acting) {
    return dynamics_of(rdram, ctx, holder_of(rdram, acting));
}

// The record must not be 0, so callers test it first. With several bits in the mask, one match is
// enough.
bool has(const std::uint8_t* rdram, std::uint32_t record, std::uint32_t kind_bits) {
    return (load_u32(rdram, record + DynamicsRecord::kind) & kind_bits) != 0;
}

// Clearing comes before setting, so a bit in both masks ends up set, and bits in neither keep
// their value. Action 113 on flags 0x84000 clears 0x4000 and sets 0x20000, giving 0xA0000: the
// 0x80000 of an earlier action stays.
void update(std::uint8_t* rdram, std::uint32_t record, std::uint32_t field, std::uint32_t clear, std::uint32_t set) {
    store_u32(rdram, record + field, (load_u32(rdram, record + field) & ~clear) | set);
}

void store_words(std::uint8_t* rdram, std::uint32_t at, const std::uint32_t* words, int n) {
    for (int k = 0; k < n; ++k) store_u32(rdram, at + 4 * static_cast<std::uint32_t>(k), words[k]);
}

// Evaluates `count` operands from a1 into words[], one word each or three for a vector.
struct Read {
    std::uint32_t words[3];
    // The position after the last operand read, which the actions hand back as their result.
    std::uint32_t next;
};
// Each operand starts where the one before ended, so they must be read in order. The count may not
// exceed 3, the size of the array; words not read stay 0.
Read read_words(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t current, std::uint32_t n, int count) {
    Read r{{0, 0, 0}, n};
    for (int k = 0; k < count; ++k) {
        const Operand o = operand(rdram, ctx, current, r.next);
        r.words[k] = o.w[0];
        r.next = o.next;
    }
    return r;
}
// One operand supplies all three words here, whereas read_words evaluates a separate operand for
// each.
Read read_vector(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t current, std::uint32_t n) {
    const Operand o = operand(rdram, ctx, current, n);
    return {{o.w[0], o.w[1], o.w[2]}, o.next};
}

struct Context {
    std::uint32_t current, a1, acting;
    std::int32_t number;
};
// Operands are read from a1, the same position that yields the function number. Nothing is
// consumed here, so an action without operands returns a1 unchanged.
Context begin(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    return {current, a1, acting_actor(rdram, ctx, number, current), number};
}

struct FlagSwitch {
    std::uint32_t field, bit;
};
// Indexed by function number minus 149, so the order of the rows is part of the script interface:
// 152 takes row 3, bit 0x200 of the kind word.
constexpr FlagSwitch switches[] = {
    {DynamicsRecord::flags, 0x2},      {DynamicsRecord::flags, 0x4},     {DynamicsRecord::flags, 0x20},
    {DynamicsRecord::kind, 0x200},     {DynamicsRecord::kind, 0x100000}, {DynamicsRecord::kind, 0x200000},
    {DynamicsRecord::kind, 0x4000000}, {DynamicsRecord::flags, 0x80},    {DynamicsRecord::flags, 0x200},
    {DynamicsRecord::flags, 0x400},    {DynamicsRecord::flags, 0x800},   {DynamicsRecord::flags, 0x1000},
    {DynamicsRecord::flags, 0x2000},
};

} // namespace

// Flag switches, 149-161: one integer operand, the bit set when its word is not 0.
void func_8005ACF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Context c = begin(rdram, ctx);
    // The operand is evaluated before the record is looked up, so the script moves past it even
    // when there is no record to change.
    const Operand v = operand(rdram, ctx, c.current, c.a1);
    const std::uint32_t record = record_of(rdram, ctx, c.acting);
    // The range test also keeps the table index within its 13 rows.
    if (record != 0 && c.number >= 149 && c.number <= 161) {
        const FlagSwitch s = switches[c.number - 149];
        const bool on = v.w[0] != 0;
        update(rdram, record, s.field, s.bit, on ? s.bit : 0);
        // Switching the first flag on also copies the three translation words of the current
        // transform into last_pass. Switching it off leaves last_pass as it was.
        if (c.number == 149 && on && has(rdram, record, has_extended_fields))
            for (std::uint32_t i = 0; i < 12; i += 4)
                store_u32(
                    rdram, record + DynamicsRecord::last_pass + i,
                    load_u32(rdram, record + DynamicsRecord::current_transform + TransformRecord::translation + i));
    }
    set_result(ctx, v.next);
}

// Single floats, 162-178: the operand's word is stored as it is.
void func_8005AFAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Context c = begin(rdram, ctx);
    const Operand x = operand(rdram, ctx, c.current, c.a1);
    const std::uint32_t record = record_of(rdram, ctx, c.acting);
    if (record == 0) return set_result(ctx, x.next);
    const bool extended = has(rdram, record, has_extended_fields);
    // On a record without the extended part the store is skipped, but the operand still counts as
    // read.
    const auto extended_field = [&](std::uint32_t field) {
        if (extended) store_u32(rdram, record + field, x.w[0]);
    };
    switch (c.number) {
    case 162: store_u32(rdram, record + DynamicsRecord::gravity, x.w[0]); break;
    case 163: store_u32(rdram, record + 0x1C, x.w[0]); break;
    case 164: store_u32(rdram, record + 0x20, x.w[0]); break;
    // The operand is an angle in degrees; what gets stored is the quotient of the two float
    // results for that angle in radians, not the angle itself.
    case 165: {
        const float a = std::bit_cast<float>(x.w[0]) * calls::degrees_to_radians;
        const float s = float_call(rdram, ctx, func_80003A90, a), co = float_call(rdram, ctx, func_800035C0, a);
        quarn::store_f32(rdram, record + DynamicsRecord::factor, s / co);
        break;
    }
    case 166: extended_field(0x154); break;
    case 167: extended_field(0x158); break;
    case 168: extended_field(0x15C); break;
    case 171: extended_field(0x160); break;
    case 173: extended_field(0x164); break;
    // This sets several fields at once: it overwrites what 163 and 164 store at +0x1C and +0x20,
    // and its flag mask 0x182 includes 0x2 and 0x80, the bits that 149 and 156 switch. The operand
    // is used only if the record has the support fields. Action 179 later clears the 0x400000 kind
    // bit but restores none of the rest.
    case 178:
        quarn::store_f32(rdram, record + 0x20, 0.0f);
        update(rdram, record, DynamicsRecord::kind, 0, 0x400000);
        update(rdram, record, DynamicsRecord::flags, 0, 0x182);
        quarn::store_f32(rdram, record + 0x1C, 1.0f);
        if (has(rdram, record, has_support_fields)) call_game(rdram, ctx, func_800755F0, record, x.w[0]);
        break;
    default: break;
    }
    set_result(ctx, x.next);
}

// 169: three floats into +0x154.
void func_8005B114_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Context c = begin(rdram, ctx);
    // Three separate operands are consumed whatever the number or record. The words go to the
    // fields that 166, 167 and 168 write singly.
    const Read r = read_words(rdram, ctx, c.current, c.a1, 3);
    const std::uint32_t record = record_of(rdram, ctx, c.acting);
    if (record != 0 && c.number == 169 && has(rdram, record, has_extended_fields))
        store_words(rdram, record + 0x154, r.words, 3);
    set_result(ctx, r.next);
}

// 170: the positive components of a vector into +0x178; 172: a vector into +0x184.
void func_8005B1F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Context c = begin(rdram, ctx);
    const Read r = read_vector(rdram, ctx, c.current, c.a1);
    const std::uint32_t record = record_of(rdram, ctx, c.acting);
    // The result is set before the early return so that each path reports the operand as consumed;
    // after this there are only plain loads and stores.
    set_result(ctx, r.next);
    if (record == 0 || !has(rdram, record, has_extended_fields)) return;
    if (c.number == 170) {
        // A component that is zero, negative or not a number leaves the stored one alone. For
        // (1.5, 0, -2) only +0x178 changes, and +0x17C and +0x180 keep their values.
        for (std::uint32_t k = 0; k < 3; ++k)
            if (std::bit_cast<float>(r.words[k]) > 0.0f) store_u32(rdram, record + 0x178 + 4 * k, r.words[k]);
    } else if (c.number == 172) {
        store_words(rdram, record + 0x184, r.words, 3);
    }
}

// Whole target vectors with their component bits.
void func_8005B32C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Context c = begin(rdram, ctx);
    const Read r = read_vector(rdram, ctx, c.current, c.a1);
    const std::uint32_t record = record_of(rdram, ctx, c.acting);
    set_result(ctx, r.next);
    if (record == 0) return;
    // Actions 112 and 118 store the same vector A and set the same three component bits, 0xE0000;
    // they differ in clearing or setting the companion bit. Actions 122 and 126 do the same for B
    // with 0x700000.
    switch (c.number) {
    case 112:
        update(rdram, record, DynamicsRecord::flags, a_companion, 0xE0000);
        store_words(rdram, record + vector_a, r.words, 3);
        break;
    case 118:
        update(rdram, record, DynamicsRecord::flags, 0, 0xE4000);
        store_words(rdram, record + vector_a, r.words, 3);
        break;
    case 122:
        update(rdram, record, DynamicsRecord::flags, b_companion, 0x700000);
        store_words(rdram, record + vector_b, r.words, 3);
        break;
    case 126:
        update(rdram, record, DynamicsRecord::flags, 0, 0x708000);
        store_words(rdram, record + vector_b, r.words, 3);
        break;
    case 130:
        update(rdram, record, DynamicsRecord::flags, 0, 0x3810000);
        if (has(rdram, record, has_extended_fields)) store_words(rdram, record + vector_e, r.words, 3);
        break;
    default: break;
    }
}

namespace {
// One row describes one action: the floats go to the vector's offset plus 4 times the first
// component. Action 127 has vector 0x30 and first 2, so it writes one float at +0x38 and sets
// 0x408000 in the flags.
struct Components {
    std::int32_t number;
    std::uint32_t vector, first, count, clear, set;
};
// Components of A or B: which vector, from which component, how many floats, and the bits.
constexpr Components components[] = {
    {113, vector_a, 0, 1, a_companion, 0x20000},
    {114, vector_a, 1, 1, a_companion, 0x40000},
    {115, vector_a, 2, 1, a_companion, 0x80000},
    {116, vector_a, 0, 2, a_companion, 0x60000},
    {117, vector_a, 0, 3, a_companion, 0xE0000},
    {119, vector_a, 2, 1, 0, 0x84000},
    {120, vector_a, 0, 2, 0, 0x64000},
    {121, vector_a, 0, 3, 0, 0xE4000},
    {123, vector_b, 0, 1, b_companion, 0x100000},
    {124, vector_b, 1, 1, b_companion, 0x200000},
    {125, vector_b, 2, 1, b_companion, 0x400000},
    {127, vector_b, 2, 1, 0, 0x408000},
    {128, vector_b, 0, 2, 0, 0x308000},
};
} // namespace

// Target components; the holder is looked at before any operand.
void func_8005B4C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Context c = begin(rdram, ctx);
    const std::uint32_t record = record_of(rdram, ctx, c.acting);
    // Stays at a1 unless a table row matches, so without a record the operands are not evaluated
    // at all.
    std::uint32_t next = c.a1;
    if (record != 0) {
        // Actions 174 and 179 only clear bits and have no row in the table, so they consume no
        // operand.
        if (c.number == 174) update(rdram, record, DynamicsRecord::flags, 0x1C000000, 0);
        if (c.number == 179) update(rdram, record, DynamicsRecord::kind, 0x400000, 0);
        // Numbers in the table are unique, so at most one row applies. A second row with the same
        // number would read the same operands again from a1.
        for (const Components& k : components) {
            if (k.number != c.number) continue;
            const Read r = read_words(rdram, ctx, c.current, c.a1, static_cast<int>(k.count));
            update(rdram, record, DynamicsRecord::flags, k.clear, k.set);
            store_words(rdram, record + k.vector + 4 * k.first, r.words, static_cast<int>(k.count));
            next = r.next;
        }
    }
    set_result(ctx, next);
}

// 143: the extension's support word cleared; 144: the extension's contact word cleared.
void func_8005BC48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Context c = begin(rdram, ctx);
    if (c.number == 143) {
        // The call is made only for an actor that has data with a nonzero base word.
        const std::uint32_t data = data_of(rdram, c.acting);
        if (data != 0 && load_u32(rdram, data + ActorData::base) != 0)
            call_game(rdram, ctx, func_8002874C, c.acting, 0);
    } else if (c.number == 144) {
        const std::uint32_t extension = call_game(rdram, ctx, func_80047614, c.acting);
        // This is the flag word by which the contact slot readers choose their slots. While it is
        // 0 they fall back to slot 0 alone, so 115 then gives slot 0's direction, normalized.
        if (extension != 0) store_u32(rdram, extension + 0x04, 0);
    }
    set_result(ctx, c.a1);
}

// 175: the scale vector, given; 176: three floats into +0x168.
void func_8005BCF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Context c = begin(rdram, ctx);
    const std::uint32_t record = record_of(rdram, ctx, c.acting);
    // Without a record the function returns before evaluating anything, so the three operands are
    // left unread.
    if (record == 0) return set_result(ctx, c.a1);
    const Read r = read_words(rdram, ctx, c.current, c.a1, 3);
    if (c.number == 175) {
        store_words(rdram, record + DynamicsRecord::scale, r.words, 3);
        // The kind bit 0x1000 is set along with the scale. The scale is stored without a kind
        // test, unlike the floats at +0x168.
        update(rdram, record, DynamicsRecord::kind, 0, 0x1000);
    } else if (c.number == 176 && has(rdram, record, has_extended_fields)) {
        store_words(rdram, record + 0x168, r.words, 3);
    }
    set_result(ctx, r.next);
}
