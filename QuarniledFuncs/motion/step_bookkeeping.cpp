// Bookkeeping of the per-object step: exact comparisons of transform records, the end-of-step
// hand-over of the current transform to the previous one, the normalisation of a transform with
// the record's scale, and the publication of the step's contacts into the record's extension.

#include "contacts.h"
#include "quarniled/globals.h"
#include "quarniled/transform_record.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;
using quarniled::TransformRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::contacts;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t r_kept_previous = 0x2E0, r_kept_current = 0x288;
constexpr std::uint32_t published = 40;
constexpr std::uint32_t x_bits = 0x04, x_first = 0x08;

// n floats at a and b compare equal one by one (a NaN never does, -0.0 equals 0.0).
bool same_floats(const std::uint8_t* rdram, std::uint32_t a, std::uint32_t b, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!(quarn::load_f32(rdram, a + 4 * i) == quarn::load_f32(rdram, b + 4 * i))) return false;
    }
    return true;
}

void copy_bytes(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; i += 4) set(rdram, to + i, word(rdram, from + i));
}

std::uint32_t slot(std::uint32_t i) { return step_summary + 4 + entry_size * i; }

} // namespace

// 1 when the translations and the linear matrices of a0 and a1 are exactly equal.
void func_800810B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    set_result(ctx, same_floats(rdram, a + TransformRecord::translation, b + TransformRecord::translation, 3) &&
                            same_floats(rdram, a + TransformRecord::matrix, b + TransformRecord::matrix, 9)
                        ? 1
                        : 0);
}

// 1 when the linear matrices of a0 and a1 are exactly equal.
void func_80081260_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x60);
    const std::uint32_t ma = frame.at(0x10), mb = frame.at(0x34);
    call_game(rdram, ctx, func_80087C78, a, ma, ma + 12, ma + 24);
    call_game(rdram, ctx, func_80087C78, b, mb, mb + 12, mb + 24);
    set_result(ctx, same_floats(rdram, ma, mb, 9) ? 1 : 0);
}

// 0 when the record's current transform equals its previous one (translation and rotation).
void func_800801E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cur = arg(ctx, 0) + DynamicsRecord::current_transform,
                        prev = arg(ctx, 0) + DynamicsRecord::previous_transform;
    const bool same = same_floats(rdram, cur + TransformRecord::translation, prev + TransformRecord::translation, 3) &&
                      same_floats(rdram, cur + TransformRecord::rotation, prev + TransformRecord::rotation, 9);
    set_result(ctx, same ? 0 : 1);
}

// End of the step: the largest kind keeps copies of both; the previous transform takes the current.
void func_80080F48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    if ((word(rdram, record + DynamicsRecord::kind) & kind_large) != 0) {
        copy_bytes(rdram, record + r_kept_previous, record + DynamicsRecord::previous_transform, TransformRecord::size);
        copy_bytes(rdram, record + r_kept_current, record + DynamicsRecord::current_transform, TransformRecord::size);
    }
    copy_bytes(rdram, record + DynamicsRecord::previous_transform, record + DynamicsRecord::current_transform,
               TransformRecord::size);
}

// Normalise transform a1 with the scale diagonal of record a0.
void func_8008103C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), transform = arg(ctx, 1);
    call_game(rdram, ctx, func_80085EBC, transform);
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t rows = frame.at(0x10);
    quarn::fill_rdram(rdram, rows, 0, 36);
    for (std::uint32_t i = 0; i < 3; ++i)
        set(rdram, rows + 16 * i, word(rdram, record + DynamicsRecord::scale + 4 * i));
    call_game(rdram, ctx, func_8008767C, transform, rows, rows + 12, rows + 24);
}

// Publish the step's contacts: a0 = record with an extension.
void func_8007CFBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const std::uint32_t bits = word(rdram, step_summary);
    if ((word(rdram, record + DynamicsRecord::kind) & has_extension) == 0 || bits == 0) return;
    const std::uint32_t ext = word(rdram, record + DynamicsRecord::extension);
    copy_bytes(rdram, ext + x_first, slot(0), published);
    static constexpr struct {
        std::uint32_t bit, slot, at;
    } order[] = {{0x10000, 3, 0x80}, {0x40, 4, 0xA8}, {0x1, 1, 0x30}, {0x4, 2, 0x58}, {0x10, 5, 0xD0}};
    for (const auto& o : order) {
        if ((bits & o.bit) == 0) continue;
        set(rdram, ext + x_bits, word(rdram, ext + x_bits) | o.bit);
        copy_bytes(rdram, ext + o.at, slot(o.slot), published);
    }
}
