// Actor creation: an actor's ActorData and the components the archive describes, kept resident
// so that a second request for the same actor id returns the same ActorData, and the scene node
// that places an actor.

#include "level_resources.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::actors;
using quarniled::level::Block;
using quarniled::level::none;
using namespace quarniled::globals;

namespace {

// func_800FC2A0 sets the first word to 1 or 0 for each behaviour it builds, and func_800FABC0
// reads it right afterwards to decide whether the new ActorData is recorded in the second.
constexpr std::uint32_t flagged_build = 0x80100A20u, flagged_actor = 0x800C8E50u;
constexpr std::uint32_t actor_size = 44;

// The size is in bytes, so callers multiply a count by the element size first.
std::uint32_t engine_block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8002F578, size);
}

// A word of the caller's frame for a builder to fill.
class LocalWord {
public:
    // The word starts at 0, so a builder that stores nothing is seen as having produced nothing.
    // Offset 0x18 lies above the first 16 bytes of the frame, which the MIPS calling convention
    // lets a called function use for its argument registers.
    LocalWord(std::uint8_t* rdram, CpuContext* ctx)
        : rdram_(rdram), frame_(rdram, ctx, 0x20), address_(frame_.at(0x18)) {
        set_word(rdram_, address_, 0);
    }
    std::uint32_t address() const { return address_; }
    std::uint32_t value() const { return word(rdram_, address()); }
    void set(std::uint32_t v) { set_word(rdram_, address(), v); }

private:
    std::uint8_t* rdram_;
    // Has to stay declared before address_, which is initialised from it.
    StackFrame frame_;
    std::uint32_t address_; // taken at once: frame_.at follows later frames below this one
};

// The activity kinds of base flag bits 2 to 7.
constexpr std::uint32_t activity_of_bit[6] = {5, 0, 1, 2, 3, 3};

} // namespace

// a0 = actor id: its resident ActorData, or a new one built from the descriptor.
void func_800FABC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Only the low 16 bits count as the id, both for the lookup and for the load.
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t d = level::resident(rdram, ctx, 1, id)) return set_result(ctx, d);
    const std::uint32_t d = engine_block(rdram, ctx, actor_size);
    // The new block goes in together with the id before any component is built. This is the one
    // call here that ties the two together, and the lookup above depends on it for later requests.
    const Block desc(rdram, ctx, level::load_tagged(rdram, ctx, 1, id, d, 20));

    {
        // Base and behaviour come first because later parts need them: the state builder finds the
        // actor model through the behaviour state, which must already be stored in the ActorData.
        // The model word stays 0 when the base names no model.
        LocalWord model(rdram, ctx);
        set_word(rdram, d + ActorData::base,
                 call_game(rdram, ctx, func_800FCDC0, desc.u16(12), id, 0, model.address()));
        LocalWord events(rdram, ctx);
        const std::uint32_t s = call_game(rdram, ctx, func_800FC2A0, desc.u16(0), events.address());
        set_word(rdram, d + ActorData::behaviour_state, s);
        // Must follow the behaviour build directly, since the word describes only the latest
        // behaviour built.
        if (word(rdram, flagged_build) != 0) set_word(rdram, flagged_actor, d);
        set_word(rdram, s + BehaviourStateRecord::model, model.value());
        std::uint32_t table = events.value();
        // A behaviour with an event table of its own passes it on together with the model;
        // otherwise func_80042040 supplies a table from the model alone. Either way the same
        // address goes into both words below.
        if (table != 0) {
            call_game(rdram, ctx, func_80042090, model.value(), table);
        } else {
            table = call_game(rdram, ctx, func_80042040, model.value());
        }
        set_word(rdram, s + BehaviourStateRecord::selector, table);
        set_word(rdram, s + 0x0C, table);
    }
    // The block size comes from the game routine, and the first word of the block receives the
    // script itself. An actor without a script gets an explicit 0.
    if (desc.u16(2) != none) {
        const std::uint32_t script = engine_block(rdram, ctx, call_game(rdram, ctx, func_80030270));
        set_word(rdram, d + ActorData::script, script);
        set_word(rdram, script, call_game(rdram, ctx, func_800F8B70, desc.u16(2)));
    } else {
        set_word(rdram, d + ActorData::script, 0);
    }
    if (desc.u16(14) != none)
        set_word(rdram, d + ActorData::dynamics, call_game(rdram, ctx, func_800FC980, desc.u16(14)));
    // No result is stored here, because the motion builder attaches its record to the ActorData
    // itself.
    if (desc.u16(4) != none) call_game(rdram, ctx, func_800FC660, desc.u16(4), d);
    if (desc.u16(6) != none)
        set_word(rdram, d + ActorData::state, call_game(rdram, ctx, func_800FC830, desc.u16(6), d));
    if (desc.u16(8) != none) set_word(rdram, d + ActorData::visual, call_game(rdram, ctx, func_800FCA80, desc.u16(8)));
    // Runs for each new actor, whichever optional parts it has, after the visual part and before
    // the sound part.
    call_game(rdram, ctx, func_80036058, d);
    if (desc.u16(10) != none) set_word(rdram, d + ActorData::sound, call_game(rdram, ctx, func_800FCC40, desc.u16(10)));
    // This field is a byte and marks absence with 255 instead of none. Its value is not passed on;
    // it only decides whether the cursor is created.
    if (desc.u8(18) != 255) set_word(rdram, d + ActorData::list_cursor, call_game(rdram, ctx, func_800FCF20));
    if (desc.u16(16) != none)
        set_word(rdram, d + ActorData::builder_pair, call_game(rdram, ctx, func_800FCD40, desc.u16(16)));
    set_result(ctx, d);
}

// a0 = actor id: the ActorData, with a scene node of its own when it has none yet.
void func_800FBAA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = call_game(rdram, ctx, func_800FABC0, arg(ctx, 0));
    const std::uint32_t b = word(rdram, d + ActorData::base);
    // The ActorData is shared by all requests for one id, so a second call finds the node already
    // linked to the base and creates no other.
    if (call_game(rdram, ctx, func_800372A0, b) == 0) {
        const std::uint32_t n = call_game(rdram, ctx, func_800AA36C);
        set_word(rdram, n + SceneNode::kind, quarniled::scene_node::actor_kind);
        set_word(rdram, n + SceneNode::linked_data, d);
        // The link runs both ways: the node refers to the ActorData, and the base gets the node
        // that the test above looks for.
        call_game(rdram, ctx, func_800372B4, b, n);
    }
    set_result(ctx, d);
}

// a0 = word, a1 = actor id: the word refers to the actor now, or once the fix-ups are resolved.
void func_800FBED0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t target = arg(ctx, 0), id = arg(ctx, 1) & 0xFFFF;
    // Only looks the actor up and never builds it. The word holds 0 until the fix-up, which is
    // queued with the same pair of 1 and id as the lookup.
    const std::uint32_t d = level::resident(rdram, ctx, 1, id);
    set_word(rdram, target, d);
    if (d == 0) call_game(rdram, ctx, func_800015B8, target, 1, id);
}

// a0 = base resource id, a1 = actor id, a3 = word for the actor model.
void func_800FCDC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // All arguments are read before the first game call, which may change the registers. The third
    // is not used.
    const std::uint32_t res = arg(ctx, 0), id = arg(ctx, 1), model = arg(ctx, 3);
    const std::uint32_t b = call_game(rdram, ctx, func_80036C8C);
    const Block r(rdram, ctx, 71, res, 24);
    // Without a model neither the caller's word nor the descriptor and identifier fields are
    // written, so the caller keeps the 0 it put there.
    if (r.u16(8) != none) {
        set_word(rdram, model, call_game(rdram, ctx, func_800FA240, r.u16(8)));
        set_word(rdram, b + ActorBaseRecord::descriptor, id);
        set_word(rdram, b + ActorBaseRecord::identifier, r.u16(8));
    }
    set_byte(rdram, b + ActorBaseRecord::value, r.u8(11));
    set_byte(rdram, b + ActorBaseRecord::maximum, r.u8(13));
    set_byte(rdram, b + ActorBaseRecord::upper_bound, r.u8(15));
    const std::uint32_t flags = r.u16(16);
    // Bit 0 takes precedence over bit 1: flags of 3 give mode 5. With neither set, the field keeps
    // what func_80036C8C left in it.
    if (flags & 1) {
        set_word(rdram, b + ActorBaseRecord::reset_mode, 5);
    } else if (flags & 2) {
        set_word(rdram, b + ActorBaseRecord::reset_mode, 0);
    }
    // The lowest set bit decides. Flags of 0x28 have bits 3 and 5 set, so bit 3 selects entry 1 of
    // the table, activity 0, and the loop stops. With none of the six set, the activity is left
    // alone.
    for (std::uint32_t bit = 2; bit <= 7; ++bit) {
        if (flags & (1u << bit)) {
            set_word(rdram, b + ActorBaseRecord::activity, activity_of_bit[bit - 2]);
            break;
        }
    }
    set_byte(rdram, b + ActorBaseRecord::drawing_mode, r.u8(20));
    set_word(rdram, b + ActorBaseRecord::flag_word, r.u32(0));
    set_word(rdram, b + ActorBaseRecord::builder_value, r.u32(4));
    set_byte(rdram, b + ActorBaseRecord::fade_start, r.u8(21));
    set_byte(rdram, b + ActorBaseRecord::fade_end, r.u8(22));
    set_byte(rdram, b + ActorBaseRecord::activation_range, r.u8(23));
    set_result(ctx, b);
}

// a0 = behaviour resource id, a1 = word for the event table.
void func_800FC2A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t res = arg(ctx, 0), events = arg(ctx, 1);
    const std::uint32_t s = call_game(rdram, ctx, func_8002F8D4);
    const Block r(rdram, ctx, 9, res, 20);
    if (r.u16(12) != none)
        set_word(rdram, s + BehaviourStateRecord::state_word, call_game(rdram, ctx, func_800FA430, r.u16(12), 0));
    // Written in both cases, since the caller uses 0 to choose the table derived from the model.
    set_word(rdram, events, r.u16(14) != none ? call_game(rdram, ctx, func_800FBFA0, r.u16(14)) : 0);
    set_word(rdram, s + BehaviourStateRecord::scale_0, r.u32(4));
    set_word(rdram, s + BehaviourStateRecord::scale_1, r.u32(8));
    // The current drawing flags and the value they are reset to start out the same, from a single
    // resource word.
    set_word(rdram, s + BehaviourStateRecord::draw_reset, r.u32(0));
    set_word(rdram, s + BehaviourStateRecord::draw_flags, r.u32(0));
    set_byte(rdram, s + BehaviourStateRecord::opacity, 255);
    set_byte(rdram, s + BehaviourStateRecord::period, r.u8(16));
    // Stored as 0 too, so that a flagged behaviour does not carry over to the next actor built.
    set_word(rdram, flagged_build, r.u8(17) == 1 ? 1 : 0);
    set_result(ctx, s);
}

// a0 = dynamics resource id. Each builder keeps its id before the allocation, which may leave
// any argument register changed.
void func_800FC980_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t res = arg(ctx, 0);
    const std::uint32_t h = call_game(rdram, ctx, func_80032880);
    const Block r(rdram, ctx, 155, res, 16);
    // Kinds 0 to 2 are passed on with their own parameter byte. Any other, for example 5, is
    // treated as kind 2 with parameter 1, and byte 15 is ignored.
    const std::uint32_t kind = r.u8(14);
    if (kind <= 2) {
        call_game(rdram, ctx, func_800328C4, h, kind, r.u8(15), 0);
    } else {
        call_game(rdram, ctx, func_800328C4, h, 2, 1, 0);
    }
    call_game(rdram, ctx, func_80032F20, h);
    const std::uint32_t d = call_game(rdram, ctx, func_80032F44, h);
    // Only when bit 1 of the word at 0x0C is set do the first 12 bytes of the resource go into the
    // data block.
    if (word(rdram, d + 0x0C) & 2) copy_block(rdram, d + 0x168, r.address(), 12);
    // The result is the handle from func_80032880, not the data block it leads to.
    set_result(ctx, h);
}

// a0 = motion resource id, a1 = ActorData: the MotionRecord with its first block filled.
void func_800FC660_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t res = arg(ctx, 0), d = arg(ctx, 1);
    // Must come first: the motion record read on the next line is reached through the ActorData
    // and is put there by this call.
    call_game(rdram, ctx, func_8003089C, d);
    const std::uint32_t block = word(rdram, word(rdram, d + ActorData::motion) + MotionRecord::initial);
    const Block r(rdram, ctx, 67, res, 116);
    // The two vectors at offsets 0 and 12 are passed by address, whereas the setters below take
    // values.
    call_game(rdram, ctx, func_800311E8, block, r.address());
    call_game(rdram, ctx, func_80031204, block, r.address() + 12);
    struct Setter {
        GameFunction f;
        std::uint32_t offset;
    };
    // The pairs follow the setters rather than the resource layout. Together they cover each word
    // from offset 24 to 96 exactly once, so a changed offset would leave one word unused and
    // another used twice.
    const Setter words[] = {
        {func_80031220, 60}, {func_80031228, 64}, {func_80031230, 68}, {func_80031238, 72}, {func_80031240, 84},
        {func_80031248, 88}, {func_80031250, 92}, {func_80031258, 96}, {func_80031260, 24}, {func_80031268, 28},
        {func_80031270, 32}, {func_80031278, 36}, {func_80031280, 40}, {func_80031288, 44}, {func_80031290, 48},
        {func_80031298, 52}, {func_800312A0, 56}, {func_800312B0, 76}, {func_800312B8, 80},
    };
    for (const Setter& s : words) call_game(rdram, ctx, s.f, block, r.u32(s.offset));
    call_game(rdram, ctx, func_800312C8, block, r.u16(104));
    call_game(rdram, ctx, func_800312D0, block, r.u16(106));
    call_game(rdram, ctx, func_800312A8, block, r.u32(100));
    call_game(rdram, ctx, func_800312E0, block, r.u16(108));
    call_game(rdram, ctx, func_80031300, block, r.u8(111));
    // The byte is signed and is widened as such: 0xFF becomes -1. Byte 111 above is passed
    // unsigned, so there 0xFF stays 255.
    call_game(rdram, ctx, func_800312F0, block,
              static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(r.u8(113)))));
}

// a0 = state resource id, a1 = ActorData: a state record with two groups of four optional
// pointers. The ActorData must already have its behaviour state and model, because the tables of
// the second group are indexed by the states of that model.
void func_800FC830_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t res = arg(ctx, 0), d = arg(ctx, 1);
    const std::uint32_t a = call_game(rdram, ctx, func_80031D4C, 0, 0);
    const Block r(rdram, ctx, 68, res, 20);
    struct Field {
        std::uint32_t resource, record;
    };
    // The pairs are listed in building order, and resource and record offsets do not run in
    // parallel: halfword 2 goes to 0x08 and halfword 0 to 0x00. An absent resource leaves the word
    // as func_80031D4C made it.
    for (const Field f : {Field{2, 0x08}, {0, 0x00}, {4, 0x04}, {6, 0x0C}})
        if (r.u16(f.resource) != none)
            set_word(rdram, a + f.record, call_game(rdram, ctx, func_800FCF40, r.u16(f.resource)));
    // Here 12 goes to 0x14 and 10 to 0x18, so the offsets cannot be replaced by a simple formula.
    for (const Field f : {Field{8, 0x10}, {12, 0x14}, {10, 0x18}, {14, 0x1C}})
        if (r.u16(f.resource) != none)
            set_word(rdram, a + f.record, call_game(rdram, ctx, func_800FC390, r.u16(f.resource), d));
    call_game(rdram, ctx, func_800322DC, a, r.u8(17));
    call_game(rdram, ctx, func_800322E4, a, r.u8(18));
    call_game(rdram, ctx, func_80032424, a, r.u8(19));
    set_result(ctx, a);
}

// a0 = visual resource id.
void func_800FCA80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t res = arg(ctx, 0);
    const std::uint32_t v = call_game(rdram, ctx, func_8003305C);
    const Block r(rdram, ctx, 69, res, 140);
    const auto w = [&](std::uint32_t offset) { return r.u32(offset); };
    // Bits 0 and 1 hold the mode, with 0 standing for 4, and bit 2 is a separate switch. A value
    // of 6 therefore gives mode 2 with the switch on, and a value of 4 gives mode 4 with it on.
    const std::uint32_t mode = r.u16(132);
    call_game(rdram, ctx, func_80033710, v, (mode & 3) == 0 ? 4 : mode & 3);
    call_game(rdram, ctx, func_8003376C, v, (mode >> 2) & 1);
    call_game(rdram, ctx, func_800337FC, v, w(0), w(4));
    call_game(rdram, ctx, func_80033844, v, w(8), w(12));
    {
        // Five arguments: four go in registers, and the fifth needs a stack slot above the 16
        // bytes reserved for them. The frame is limited to this one call.
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, w(36));
        call_game(rdram, ctx, func_800338BC, v, w(24), w(28), w(32));
    }
    call_game(rdram, ctx, func_80033924, v, r.u8(134), w(40));
    call_game(rdram, ctx, func_80033950, v, r.u8(135), w(44), w(48));
    struct Triple {
        GameFunction f;
        std::uint32_t offset;
    };
    // Each setter takes three consecutive words, so offset 64 stands for 64, 68 and 72. The six
    // triples join without a gap from 52 up to 124, where the final pair begins.
    for (const Triple t : {Triple{func_80033980, 52},
                           {func_80033AD8, 64},
                           {func_800339B0, 76},
                           {func_800339E8, 88},
                           {func_80033A20, 100},
                           {func_80033A58, 112}})
        call_game(rdram, ctx, t.f, v, w(t.offset), w(t.offset + 4), w(t.offset + 8));
    call_game(rdram, ctx, func_80033A90, v, w(124), w(128));
    set_result(ctx, v);
}

// a0 = placement resource id.
void func_800FCC40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t res = arg(ctx, 0);
    const std::uint32_t p = call_game(rdram, ctx, func_80035274);
    const std::uint32_t t = word(rdram, p);
    // Cleared before the object behind the first word is set up, and given its real value from bit
    // 0 of halfword 4 only at the end.
    set_byte(rdram, p + 4, 0);
    call_game(rdram, ctx, func_80085598, t);
    const Block r(rdram, ctx, 70, res, 6);
    if (r.u16(0) != none) {
        // Room for three 12-byte vectors at 0x10, 0x1C and 0x28. The first call fills them and the
        // second reads them, so both must run while this frame exists.
        StackFrame frame(rdram, ctx, 0x40);
        const std::uint32_t b0 = frame.at(0x10), b1 = frame.at(0x1C), b2 = frame.at(0x28);
        call_game(rdram, ctx, func_800FD4AC, r.u16(0), b0, b1, b2);
        call_game(rdram, ctx, func_80087334, t, b0, b1, b2);
    }
    if (r.u16(2) != none) {
        const Block v(rdram, ctx, call_game(rdram, ctx, func_800FD438, r.u16(2)));
        call_game(rdram, ctx, func_80087D18, t, v.address());
    }
    set_byte(rdram, p + 4, r.u16(4) & 1);
    set_result(ctx, p);
}

void func_800FCF20_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, call_game(rdram, ctx, func_80034A44)); }

// a0 = audio resource id: the two audio words, or the defaults when either is 0.
void func_800FCD40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t res = arg(ctx, 0);
    const std::uint32_t p = call_game(rdram, ctx, func_8003460C);
    const Block r(rdram, ctx, 74, res, 8);
    // Both words must be present. If only one is 0 the other is dropped as well, and the defaults
    // fill the pair as a whole.
    if (r.u32(0) != 0 && r.u32(4) != 0) {
        set_word(rdram, p, r.u32(0));
        set_word(rdram, p + 4, r.u32(4));
    } else {
        call_game(rdram, ctx, func_800B6C50, p);
    }
    set_result(ctx, p);
}

// a0 = event table id: the table, resident under (6, id).
void func_800FBFA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t t = level::resident(rdram, ctx, 6, id)) return set_result(ctx, t);
    const std::uint32_t t = call_game(rdram, ctx, func_80042060);
    const Block r(rdram, ctx, level::load_tagged(rdram, ctx, 6, id, t, 8));
    // Stored before the count is looked at, so an empty table has this halfword too.
    set_half(rdram, t + 6, r.u16(4));
    const std::uint32_t count = r.u16(2);
    // An empty table gets a null entry pointer and a count of 0. It is still resident, so the next
    // request returns it without another load.
    if (count == 0) {
        set_word(rdram, t, 0);
        set_half(rdram, t + 4, 0);
        return set_result(ctx, t);
    }
    // Has to precede the loop, which reads the address of the entries from the first word of the
    // table.
    call_game(rdram, ctx, func_8004210C, t, count);
    if (r.u16(0) != none) {
        const Block list(rdram, ctx, 75, r.u16(0), count * 12);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Entries are 16 bytes in the table and 12 in the resource: for i = 2 the offsets are
            // 32 and 24.
            const std::uint32_t e = word(rdram, t) + 16 * i, q = list.address() + 12 * i;
            // A non-zero first halfword selects an entry of kind 5, with an 8-byte record of its
            // own behind the second word.
            if (half(rdram, q) != 0) {
                set_half(rdram, e + 0x0C, 5);
                set_word(rdram, e, 0);
                set_word(rdram, e + 8, 255);
                const std::uint32_t x = call_game(rdram, ctx, func_800FBF80);
                set_word(rdram, e + 4, x);
                set_byte(rdram, x + 4, byte(rdram, q + 8));
                set_byte(rdram, x + 6, byte(rdram, q + 9));
                // The last two bytes change places: resource byte 11 goes to 5 and byte 10 to 7.
                set_byte(rdram, x + 5, byte(rdram, q + 11));
                set_byte(rdram, x + 7, byte(rdram, q + 10));
                // The record's kind byte decides how the word at 4 is used: kind 0 converts it
                // with func_800AFD84, kind 3 takes it unchanged. For other kinds the first word
                // stays the 0 that func_800FBF80 stored.
                if (byte(rdram, q + 8) == 0) {
                    set_word(rdram, x, call_game(rdram, ctx, func_800AFD84, word(rdram, q + 4)));
                } else if (byte(rdram, q + 8) == 3) {
                    set_word(rdram, x, word(rdram, q + 4));
                }
            } else {
                set_word(rdram, e + 4, 0);
                set_word(rdram, e + 8, 255);
                // Must be written before func_800FC1E4 runs, because that routine leaves the word
                // alone when the vector is (1, 1, 1).
                set_word(rdram, e, 0);
                if (half(rdram, q + 4) != none) {
                    set_word(rdram, e + 4, call_game(rdram, ctx, func_800FFB08, half(rdram, q + 4)));
                    // Only the value 39 gives 0 here; every other value, like an entry without a
                    // resource, gives 0xFFFF.
                    set_half(rdram, e + 0x0C, half(rdram, q + 8) == 39 ? 0 : 0xFFFF);
                } else {
                    set_half(rdram, e + 0x0C, 0xFFFF);
                }
                if (half(rdram, q + 6) != none) call_game(rdram, ctx, func_800FC1E4, half(rdram, q + 6), e);
            }
        }
    }
    set_result(ctx, t);
}

// a0 = vector index, a1 = event entry: a copy of the vector unless it is (1, 1, 1).
void func_800FC1E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // shape_vectors holds the address of the vector table, and each vector takes 12 bytes, so
    // index 2 lies at offset 24.
    const std::uint32_t v = word(rdram, shape_vectors) + 12 * arg(ctx, 0), e = arg(ctx, 1);
    // The comparison is exact: a component that differs from 1.0 even slightly leads to a copy. On
    // this return the entry's word keeps the 0 set by func_800FBFA0.
    if (quarn::load_f32(rdram, v) == 1.0f && quarn::load_f32(rdram, v + 4) == 1.0f &&
        quarn::load_f32(rdram, v + 8) == 1.0f)
        return;
    const std::uint32_t copy = engine_block(rdram, ctx, 12);
    copy_block(rdram, copy, v, 12);
    set_word(rdram, e, copy);
}

void func_800FBF80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t x = engine_block(rdram, ctx, 8);
    // Only the first word is cleared. func_800FBFA0 writes the four bytes of the second one by
    // one.
    set_word(rdram, x, 0);
    set_result(ctx, x);
}

// a0 = state-table id, a1 = ActorData: the table, resident under (10, id).
void func_800FC390_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF, d = arg(ctx, 1);
    if (const std::uint32_t x = level::resident(rdram, ctx, 10, id)) return set_result(ctx, x);
    const std::uint32_t x = call_game(rdram, ctx, func_8002DE64);
    const Block r(rdram, ctx, level::load_tagged(rdram, ctx, 10, id, x, 4));
    if (r.u16(0) != none) {
        const std::uint32_t count = r.u16(2);
        const Block entries(rdram, ctx, 88, r.u16(0), count * 4);
        const std::uint32_t model =
            word(rdram, word(rdram, d + ActorData::behaviour_state) + BehaviourStateRecord::model);
        // The table has one word for each state of the model, not one for each resource entry, and
        // its stored length is that of the model.
        const std::uint32_t n = word(rdram, model + 0x14);
        set_word(rdram, x, engine_block(rdram, ctx, n * 4));
        set_word(rdram, x + 4, n);
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t list = frame.at(0x10), index = frame.at(0x14);
        for (std::uint32_t i = 0; i < count; ++i) {
            // An entry without a list stores 0 rather than the list of the entry before it.
            set_word(rdram, list, 0);
            set_word(rdram, index, 0);
            // Fills in both words: which state the entry belongs to, and its list.
            call_game(rdram, ctx, func_800FC4C0, list, entries.address() + 4 * i, d, index);
            // The position comes from the state, not from the order of the entries: index 3 is
            // written at offset 12. If two entries name the same state, the later one stays.
            set_word(rdram, word(rdram, x) + 4 * word(rdram, index), word(rdram, list));
        }
    }
    set_result(ctx, x);
}

// a0 = list word, a1 = entry, a2 = ActorData, a3 = index word.
void func_800FC4C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0), entry = arg(ctx, 1), d = arg(ctx, 2), index = arg(ctx, 3);
    // The entry holds the list id first and the state id second; either may be none. Without a
    // state the index is 0, so the list goes to the first state.
    const std::uint32_t state = half(rdram, entry + 2), values = half(rdram, entry);
    std::uint32_t i = 0;
    if (state != none) {
        const std::uint32_t model =
            word(rdram, word(rdram, d + ActorData::behaviour_state) + BehaviourStateRecord::model);
        const std::uint32_t def = call_game(rdram, ctx, func_800FA430, state, 0);
        // Turns the address of the state into its number within the model's array of 32-byte
        // states: an address 96 bytes past the start gives 3. This holds only for a state that
        // lies in that array.
        i = static_cast<std::uint32_t>(static_cast<std::int32_t>(def - word(rdram, model + 0x10)) / 32);
    }
    set_word(rdram, index, i);
    // Without values the list word is not touched, and the caller has set it to 0 beforehand.
    if (values != none) set_word(rdram, list, call_game(rdram, ctx, func_800FC55C, values));
}

// a0 = halfword-list id: the list, resident under (11, id).
void func_800FC55C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t x = level::resident(rdram, ctx, 11, id)) return set_result(ctx, x);
    const std::uint32_t x = call_game(rdram, ctx, func_8002DE48);
    const Block r(rdram, ctx, level::load_tagged(rdram, ctx, 11, id, x, 4));
    if (r.u16(0) != none) {
        const std::uint32_t count = r.u16(2);
        const Block values(rdram, ctx, 89, r.u16(0), count * 2);
        const std::uint32_t array = engine_block(rdram, ctx, count * 2);
        // The halfwords are copied into a block of their own, which the list refers to from then
        // on along with the count.
        for (std::uint32_t i = 0; i < count; ++i) set_half(rdram, array + 2 * i, values.u16(2 * i));
        set_word(rdram, x, array);
        set_word(rdram, x + 4, count);
    }
    set_result(ctx, x);
}

// a0 = state list id, a1 = actor model: the model's array of 32-byte states.
void func_800FA350_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t model = arg(ctx, 1);
    const Block r(rdram, ctx, 107, arg(ctx, 0), 4);
    // A model without states is left as it is, with neither the array address nor the count
    // written.
    if (r.u16(0) == none) return;
    const std::uint32_t count = r.u16(2);
    const Block list(rdram, ctx, 108, r.u16(0), count * 2);
    // The size of one state comes from the game, while the loop below steps by 32 and
    // func_800FC4C0 divides by 32. The three have to agree.
    const std::uint32_t states = engine_block(rdram, ctx, count * call_game(rdram, ctx, func_8002B3B0));
    set_word(rdram, model + 0x10, states);
    set_word(rdram, model + 0x14, count);
    // Passing a slot builds the state in place, whereas func_800FC2A0 and func_800FC4C0 pass 0 and
    // work with the address returned.
    for (std::uint32_t i = 0; i < count; ++i) call_game(rdram, ctx, func_800FA430, list.u16(2 * i), states + 32 * i);
}

void func_800FA6F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Block r(rdram, ctx, 109, arg(ctx, 0), 16);
    // func_800FD0EC needs a word to write the address to. Only its result is used here, so the
    // word ends with this call.
    LocalWord holder(rdram, ctx);
    const std::uint32_t block = call_game(rdram, ctx, func_800FD0EC, holder.address());
    call_game(rdram, ctx, func_800FD130, block, r.address(), r.u32(12));
    set_result(ctx, block);
}

void func_800FD0EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, level::allocate_into(rdram, ctx, arg(ctx, 0), 16));
}

void func_800FD130_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = arg(ctx, 0);
    // With no destination nothing is written, so func_800FA6F0 hands a failed allocation on as a
    // result of 0.
    if (dest == 0) return;
    // Twelve bytes and the word after them fill exactly the 16 that func_800FD0EC asks for.
    copy_block(rdram, dest, arg(ctx, 1), 12);
    set_word(rdram, dest + 12, arg(ctx, 2));
}
