/*
 * Doubles for game services, built on FakeFunction, which holds a game function's slot while it
 * lives. EngineStops records clears and reports before passing them to the real routines, and
 * turns severe reports into exceptions. FakeHeaps replaces two allocators with simple bump
 * allocation in emulated memory. ScriptTables points entries of the game's dispatch tables at
 * fakes installed on otherwise unused function addresses.
 */
#include "harness/game_doubles.h"

#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarniled/game_code.h"

namespace harness {

namespace {

std::uint32_t a(const CpuContext* ctx, int n) { return quarn::gpr_u32(ctx, reg::a0 + n); }
void set_v0(CpuContext* ctx, std::uint32_t v) { quarn::set_gpr_u32(ctx, reg::v0, v); }

// The eighth argument: the fourth word of the caller's outgoing stack area.
std::uint32_t eighth_argument(const std::uint8_t* rdram, const CpuContext* ctx) {
    // The calling convention reserves sp+0 to sp+0xF for a0 to a3, so the fifth argument is at
    // sp+0x10 and the eighth at sp+0x1C.
    return quarn::load_u32(rdram, quarn::gpr_u32(ctx, reg::sp) + 0x1C);
}

GameFunction slot_value(std::uint32_t address) {
    return *quarn::overlays::find_slot_in(quarn::game_code::game_slot_table(), address);
}

} // namespace

// The real functions must be read before the fakes take over the slots, so those members have to
// be initialised first. Otherwise each fake would forward to itself.
EngineStops::EngineStops()
    : real_clear_(slot_value(0x80082B24u)), real_report_(slot_value(0x80082C8Cu)),
      clear_(0x80082B24u,
             [this](std::uint8_t* rdram, CpuContext* ctx) {
                 cleared_.push_back(a(ctx, 0));
                 last_clear_ = a(ctx, 0);
                 real_clear_(rdram, ctx);
             }),
      report_(0x80082C8Cu, [this](std::uint8_t* rdram, CpuContext* ctx) {
          EngineStop stop{a(ctx, 0) & 0xFFFF,
                          a(ctx, 1) & 0xFF,
                          a(ctx, 2),
                          a(ctx, 3) & 0xFFFF,
                          eighth_argument(rdram, ctx),
                          last_clear_ == static_cast<std::int64_t>(a(ctx, 2))};
          // No 32-bit argument widens to -1, so a clear is matched with one report only.
          last_clear_ = -1;
          // Code 3 with threshold 5 throws and skips the real report; code 5 is kept as a warning
          // and passed on.
          if (stop.code < stop.threshold) throw stop;
          warnings_.push_back(stop);
          real_report_(rdram, ctx);
      }) {}

FakeHeaps::FakeHeaps(std::uint8_t* rdram)
    : engine_allocate_(0x8002F578u,
                       [this](std::uint8_t* r, CpuContext* c) { set_v0(c, take(r, Heap::engine, a(c, 0))); }),
      engine_free_(0x8002F6A4u,
                   [this](std::uint8_t*, CpuContext* c) {
                       frees_.push_back({Heap::engine, a(c, 0), 0});
                   }),
      utilities_allocate_(0x80089308u,
                          [this](std::uint8_t* r, CpuContext* c) { set_v0(c, take(r, Heap::utilities, a(c, 0))); }),
      // Frees the block held in the word at a0 and clears the word.
      utilities_free_(0x800893B8u, [this](std::uint8_t* r, CpuContext* c) {
          // The address is logged before the word is cleared. Freed memory is never handed out
          // again.
          frees_.push_back({Heap::utilities, quarn::load_u32(r, a(c, 0)), 0});
          quarn::store_u32(r, a(c, 0), 0);
      }) {
    quarn::fill_rdram(rdram, engine_base, 0xCD, heap_size);
    quarn::fill_rdram(rdram, utilities_base, 0xCD, heap_size);
}

std::uint32_t FakeHeaps::take(std::uint8_t* rdram, Heap heap, std::uint32_t size) {
    std::uint32_t& next = next_[heap == Heap::engine ? 0 : 1];
    const std::uint32_t base = heap == Heap::engine ? engine_base : utilities_base;
    // Rounds up to 8 bytes: a size of 13 advances next by 16. Only the 13 bytes are zeroed, so the
    // padding keeps its 0xCD fill.
    const std::uint32_t rounded = (size + 7) & ~7u;
    // An empty request or a full heap returns 0 and logs no allocation.
    if (size == 0 || next + rounded > base + heap_size) return 0;
    const std::uint32_t block = next;
    next += rounded;
    quarn::fill_rdram(rdram, block, 0, size);
    allocations_.push_back({heap, block, size});
    return block;
}

bool FakeHeaps::owns(Heap heap, std::uint32_t address) const {
    const std::uint32_t base = heap == Heap::engine ? engine_base : utilities_base;
    return address >= base && address < base + heap_size;
}

// Matches only a block's start address, and still answers after the block is freed; 0 means no
// such block.
std::uint32_t FakeHeaps::size_of(std::uint32_t address) const {
    for (const Block& b : allocations_) {
        if (b.address == address) return b.size;
    }
    return 0;
}

ScriptTables::ScriptTables(std::uint8_t* rdram)
    : rdram_(rdram), next_index_(quarn::game_code::function_addresses().size()) {
    namespace ov = quarn::overlays;
    ov::clear_registrations();
    quarn::game_code::register_game_code();
    // The map is reset before the sections load, so their entries survive and earlier ones don't.
    ov::reset_function_map();
    for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
}

// Walks down from the end of the list and never goes back, so each call gives a different address.
std::uint32_t ScriptTables::unused_function() {
    const auto all = quarn::game_code::function_addresses();
    while (next_index_ > 0) {
        const std::uint32_t address = all[--next_index_];
        if (quarn::game_code::is_placeholder(address)) return address;
    }
    throw std::length_error("no listed game function is left without a body");
}

FakeFunction& ScriptTables::fake_at(std::uint32_t word_address, FakeFunction::Behaviour behaviour) {
    const std::uint32_t function = unused_function();
    quarn::store_u32(rdram_, word_address, function);
    // Held by pointer because the trampoline pool and callers keep the fake's address while this
    // list grows.
    fakes_.push_back(std::make_unique<FakeFunction>(function, std::move(behaviour)));
    return *fakes_.back();
}

FakeFunction& ScriptTables::handler(std::uint32_t type, FakeFunction::Behaviour behaviour) {
    return fake_at(handler_table + 4 * type, std::move(behaviour));
}

// Entries are 16 bytes, with start at +0 and poll at +4: index 3 uses offsets 48 and 52.
std::pair<FakeFunction*, FakeFunction*> ScriptTables::latent(std::uint32_t index, FakeFunction::Behaviour start,
                                                             FakeFunction::Behaviour poll) {
    FakeFunction& s = fake_at(latent_table + 16 * index, std::move(start));
    FakeFunction& p = fake_at(latent_table + 16 * index + 4, std::move(poll));
    return {&s, &p};
}

FakeFunction& ScriptTables::action(std::uint32_t index, FakeFunction::Behaviour behaviour, std::uint8_t consume) {
    // Entries are 8 bytes, the function word and then the consume byte: index 2 uses offsets 16
    // and 20.
    quarn::store_u8(rdram_, action_table + 8 * index + 4, consume);
    return fake_at(action_table + 8 * index, std::move(behaviour));
}

} // namespace harness
