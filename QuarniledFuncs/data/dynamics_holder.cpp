// The dynamics holder of an actor and the allocation of its dynamics record: three sizes by kind,
// an optional extension, and two heaps (the data services' engine heap, or the utilities heap for
// a pooled record). The record's own fields belong to the object motion code.

#include "records.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::DynamicsHolder;
using quarniled::DynamicsRecord;

using namespace quarniled::data;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;

namespace {

constexpr std::uint32_t holder_size = 12, companion_size = 28, extension_size = 364;
constexpr std::uint32_t kind_bits = 7, has_extension = 0x4000, pooled_bit = 0x40000;
constexpr std::uint32_t record_sizes[3] = {340, 476, 824};
constexpr std::uint32_t kind_codes[3] = {1, 3, 7};
constexpr std::uint32_t source_text = 0x800CAB40u;
constexpr std::uint32_t pooled_base_bit = 0x10; // byte +0x25 of the ActorBaseRecord

std::uint32_t holder_of(const std::uint8_t* rdram, std::uint32_t actor_data) {
    return load_u32(rdram, actor_data + ActorData::dynamics);
}
std::uint32_t flags_of(const std::uint8_t* rdram, std::uint32_t record) {
    return load_u32(rdram, record + DynamicsRecord::kind);
}

// Kind 2, 1 or 0 from the kind code: the highest code bit set.
std::uint32_t kind_of(std::uint32_t flags) { return (flags & 4) ? 2 : (flags & 2) ? 1 : 0; }

std::uint32_t take(std::uint8_t* rdram, CpuContext* ctx, bool pooled, std::uint32_t size) {
    return call_game(rdram, ctx, pooled ? func_80089308 : func_8002F578, size);
}

} // namespace

// v0 = 12, the holder size.
void func_800327B0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, holder_size); }

// v0 = a new holder with its companion block.
void func_80032880_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t holder = allocate(rdram, ctx, holder_size);
    const std::uint32_t companion = allocate(rdram, ctx, companion_size);
    store_u32(rdram, holder + DynamicsHolder::companion, companion);
    set_result(ctx, holder);
}

// Creates the dynamics component of ActorData a0: a holder with a kind-0 record without extension,
// pooled when the actor's base record asks for it.
void func_800327B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t holder = create_component(rdram, ctx, actor_data, ActorData::dynamics, func_80032880);
    const std::uint32_t pooled = call_game(rdram, ctx, func_8003FB74, actor_data);
    call_game(rdram, ctx, func_800328C4, holder, 0, 0, pooled);
}

// Allocates the record of holder a0: a1 = kind (0, 1, 2), a2 = extension flag, a3 = pooled flag
// (both by their low byte). Another kind leaves the holder without a record. v0 = the record.
void func_800328C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t holder = arg(ctx, 0), kind = arg(ctx, 1);
    const bool extension = (arg(ctx, 2) & 0xFF) != 0, pooled = (arg(ctx, 3) & 0xFF) != 0;
    if (kind > 2) {
        call_game(rdram, ctx, func_80032F4C, holder, 0);
        return set_result(ctx, 0);
    }
    const std::uint32_t record = take(rdram, ctx, pooled, record_sizes[kind]);
    const std::uint32_t old = flags_of(rdram, record);
    store_u32(rdram, record + DynamicsRecord::kind, kind == 2 ? (old | 7) : ((old & ~kind_bits) + kind_codes[kind]));
    call_game(rdram, ctx, func_80032F4C, holder, record);

    std::uint32_t flags = flags_of(rdram, record);
    flags = pooled ? (flags | pooled_bit) : (flags & ~pooled_bit);
    store_u32(rdram, record + DynamicsRecord::kind, flags);
    const std::uint32_t block = extension ? take(rdram, ctx, pooled, extension_size) : 0;
    store_u32(rdram, record + DynamicsRecord::extension, block);
    flags = flags_of(rdram, record);
    store_u32(rdram, record + DynamicsRecord::kind, extension ? (flags | has_extension) : (flags & ~has_extension));
    set_result(ctx, record);
}

// Releases the record of holder a0 and its extension, each to the heap it came from.
void func_80032A9C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t holder = arg(ctx, 0);
    const std::uint32_t record = load_u32(rdram, holder + DynamicsHolder::record);
    if (record == 0) return;
    const std::uint32_t flags = flags_of(rdram, record);
    if (flags & pooled_bit) {
        if (flags & has_extension) call_game(rdram, ctx, func_800893B8, record + DynamicsRecord::extension);
        call_game(rdram, ctx, func_800893B8, holder + DynamicsHolder::record);
    } else {
        if (flags & has_extension) {
            const std::uint32_t block = load_u32(rdram, record + DynamicsRecord::extension);
            trace(rdram, ctx, block, source_text, 304);
            release(rdram, ctx, block);
            store_u32(rdram, record + DynamicsRecord::extension, 0);
        }
        trace(rdram, ctx, record, source_text, 305);
        release(rdram, ctx, record);
    }
    store_u32(rdram, holder + DynamicsHolder::record, 0);
}

// Destroys the dynamics component of ActorData a0. The companion block stays allocated.
void func_80032B70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t holder = checked_record(rdram, ctx, actor_data, ActorData::dynamics);
    call_game(rdram, ctx, func_80032A9C, holder);
    trace(rdram, ctx, holder, source_text, 337);
    release(rdram, ctx, holder);
    store_u32(rdram, actor_data + ActorData::dynamics, 0);
}

// Reset by mode (a1): modes 0 to 4 reset the record and clear the companion block. No checks.
void func_80032C48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t holder = holder_of(rdram, arg(ctx, 0));
    if (arg(ctx, 1) > 4) return;
    call_game(rdram, ctx, func_800723F8, load_u32(rdram, holder + DynamicsHolder::record));
    quarniled::engine::zero_bytes(rdram, ctx, load_u32(rdram, holder + DynamicsHolder::companion), companion_size);
}

// Release by mode (a1): mode 1 gives a pooled record back.
void func_80032C90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mode = arg(ctx, 1);
    const std::uint32_t holder = checked_record(rdram, ctx, arg(ctx, 0), ActorData::dynamics);
    if (mode != 1) return;
    const std::uint32_t record = load_u32(rdram, holder + DynamicsHolder::record);
    if (record != 0 && (flags_of(rdram, record) & pooled_bit)) call_game(rdram, ctx, func_80032A9C, holder);
}

// Copies the dynamics of ActorData a1 into ActorData a0. The destination keeps its record when that
// is large enough for the source's kind and agrees on the extension; otherwise it gets a new one.
void func_80032D78_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest_data = arg(ctx, 0), source_data = arg(ctx, 1);
    const std::uint32_t dest = holder_of(rdram, dest_data), source = holder_of(rdram, source_data);
    const std::uint32_t source_record = load_u32(rdram, source + DynamicsHolder::record);
    if (source_record == 0) return;

    const std::uint32_t pooled = call_game(rdram, ctx, func_8003FB74, dest_data);
    const std::uint32_t source_flags = flags_of(rdram, source_record);
    const std::uint32_t kind = kind_of(source_flags);

    std::uint32_t dest_record = load_u32(rdram, dest + DynamicsHolder::record);
    if (dest_record != 0) {
        const std::uint32_t dest_flags = flags_of(rdram, dest_record);
        const bool fits =
            (dest_flags & (1u << kind)) != 0 && (dest_flags & has_extension) == (source_flags & has_extension);
        if (!fits) {
            call_game(rdram, ctx, func_80032A9C, dest);
            dest_record = 0;
        }
    }
    if (dest_record == 0) {
        dest_record = call_game(rdram, ctx, func_800328C4, dest, kind, (source_flags & has_extension) ? 1 : 0, pooled);
    }
    call_game(rdram, ctx, func_80072808, dest_record, source_record);
    copy_bytes(rdram, ctx, load_u32(rdram, dest + DynamicsHolder::companion),
               load_u32(rdram, source + DynamicsHolder::companion), companion_size);
    store_u32(rdram, dest + DynamicsHolder::shape_kind, load_u32(rdram, source + DynamicsHolder::shape_kind));
    const std::uint32_t flags = flags_of(rdram, dest_record);
    store_u32(rdram, dest_record + DynamicsRecord::kind,
              (pooled & 0xFF) ? (flags | pooled_bit) : (flags & ~pooled_bit));
}

// Resets the record of holder a0.
void func_80032F20_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800722E0, load_u32(rdram, arg(ctx, 0) + DynamicsHolder::record));
}

// v0 = the dynamics record of the actor of SceneNode a0; 0 without ActorData or holder.
void func_80032F6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = actor_data_of(rdram, arg(ctx, 0));
    const std::uint32_t holder = actor_data != 0 ? holder_of(rdram, actor_data) : 0;
    set_result(ctx, holder != 0 ? load_u32(rdram, holder + DynamicsHolder::record) : 0);
}

// The generic first-word getter, and the holder's small accessors.
void func_80032F44_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, load_u32(rdram, arg(ctx, 0))); }
void func_80032F4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, arg(ctx, 0) + DynamicsHolder::record, arg(ctx, 1));
}
void func_80032F5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, arg(ctx, 0) + DynamicsHolder::companion, arg(ctx, 1));
}
void func_80032F54_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, arg(ctx, 0) + DynamicsHolder::companion));
}
void func_80032F64_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, arg(ctx, 0) + DynamicsHolder::shape_kind, arg(ctx, 1));
}
