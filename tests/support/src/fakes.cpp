#include "harness/fakes.h"

#include "harness/call_check.h"

#include "quarn/call_check.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace harness {

namespace {

// Slots hold plain function pointers, so each live fake borrows one trampoline of a fixed pool.
constexpr std::size_t pool_size = 128;
std::array<FakeFunction*, pool_size> g_pool{};

template <std::size_t I>
void trampoline(std::uint8_t* rdram, CpuContext* ctx) {
    g_pool[I]->invoke(rdram, ctx);
}

template <std::size_t... I>
constexpr std::array<GameFunction, pool_size> make_trampolines(std::index_sequence<I...>) {
    return {trampoline<I>...};
}
constexpr std::array<GameFunction, pool_size> g_trampolines = make_trampolines(std::make_index_sequence<pool_size>{});

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", v);
    return buffer;
}

} // namespace

ScopedSlot::ScopedSlot(std::uint32_t address, GameFunction function)
    : slot_(quarn::overlays::find_slot_in(quarn::game_code::game_slot_table(), address)) {
    if (!slot_) throw std::invalid_argument("no game function starts at " + hex(address));
    previous_ = std::exchange(*slot_, function);
}

ScopedSlot::~ScopedSlot() { *slot_ = previous_; }

void overwrite_arguments(CpuContext* ctx) {
    for (int n = reg::a0; n <= reg::a3; ++n) quarn::set_gpr_u32(ctx, n, 0x807E0000u);
}

FakeFunction::FakeFunction(std::uint32_t address, Behaviour behaviour)
    : address_(address), behaviour_(std::move(behaviour)) {
    install_call_check();
    auto free_entry = std::find(g_pool.begin(), g_pool.end(), nullptr);
    if (free_entry == g_pool.end()) throw std::length_error("too many fakes alive at once");
    pool_index_ = static_cast<std::size_t>(free_entry - g_pool.begin());
    *free_entry = this;
    trampoline_ = g_trampolines[pool_index_];
    try {
        slot_.emplace(address, trampoline_);
    } catch (...) {
        g_pool[pool_index_] = nullptr;
        throw;
    }
}

FakeFunction::~FakeFunction() {
    slot_.reset();
    g_pool[pool_index_] = nullptr;
}

FakeFunction& FakeFunction::returns(std::uint32_t v0) {
    has_v0_ = true;
    v0_ = v0;
    return *this;
}

FakeFunction& FakeFunction::returns_float(float f0) {
    has_f0_ = true;
    f0_ = f0;
    return *this;
}

void FakeFunction::invoke(std::uint8_t* rdram, CpuContext* ctx) {
    // Under the call check the stand-in is called as a routine is: f0 holds no result until it
    // gives one, and on its way out the argument registers are clobbered, as a real callee may
    // leave them, also where a call reaches it without its slot's own call (a routine mapped by
    // add_loaded_function, reached through get_function). What it may write through the pointers
    // it is given counts as written.
    if constexpr (quarn::call_check::enabled()) {
        quarn::call_check::frames_written_by_stand_in(rdram, ctx);
        quarn::call_check::enter(ctx, address_);
    }
    {
        // What the stand-in reads, its recording of every argument included, is not checked.
        struct StandIn {
            StandIn() { quarn::call_check::enter_fake(); }
            ~StandIn() { quarn::call_check::exit_fake(); }
        } stand_in;
        calls_.push_back(RecordedCall{ctx->gpr[reg::a0], ctx->gpr[reg::a1], ctx->gpr[reg::a2], ctx->gpr[reg::a3],
                                      ctx->gpr[reg::sp], ctx->gpr[reg::ra], quarn::fpr_f32(ctx, 12),
                                      quarn::fpr_f32(ctx, 14), *ctx});
        if (behaviour_) behaviour_(rdram, ctx);
    }
    if constexpr (quarn::call_check::enabled()) quarn::call_check::leave(ctx, address_);
    if (has_v0_) quarn::set_gpr_u32(ctx, reg::v0, v0_);
    if (has_f0_) quarn::set_fpr_f32(ctx, 0, f0_);
}

} // namespace harness
