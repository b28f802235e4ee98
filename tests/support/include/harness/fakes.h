#pragma once
// Fakes of game functions. A FakeFunction takes a game function's slot for its lifetime, so
// direct calls and calls through get_function both reach it; it records every call's argument
// registers and runs an optional scripted behaviour.

#include "quarn/cpu_context.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace harness {

struct RecordedCall {
    std::uint64_t a0, a1, a2, a3;
    std::uint64_t sp, ra;
    float f12, f14;
    CpuContext registers; // the whole context as the fake saw it
};

// Puts `function` into the slot of the game function at `address` and restores the old value
// when destroyed. Fails the test (throws) when no game function starts at `address`.
class ScopedSlot {
public:
    ScopedSlot(std::uint32_t address, GameFunction function);
    ~ScopedSlot();
    ScopedSlot(const ScopedSlot&) = delete;
    ScopedSlot& operator=(const ScopedSlot&) = delete;

private:
    GameFunction* slot_;
    GameFunction previous_;
};

// Leaves a0..a3 as any call may: holding an address no test uses (inside the committed block, so
// a pointer read from one cannot fault). A stand-in that calls this on its way out makes a caller
// that reads its own arguments after the call fail in every build.
void overwrite_arguments(CpuContext* ctx);

class FakeFunction {
public:
    using Behaviour = std::function<void(std::uint8_t* rdram, CpuContext* ctx)>;

    explicit FakeFunction(std::uint32_t address, Behaviour behaviour = {});
    ~FakeFunction();
    FakeFunction(const FakeFunction&) = delete;
    FakeFunction& operator=(const FakeFunction&) = delete;

    // Sets v0 (sign-extended) on every call after the behaviour ran.
    FakeFunction& returns(std::uint32_t v0);
    FakeFunction& returns_float(float f0);
    void set_behaviour(Behaviour behaviour) { behaviour_ = std::move(behaviour); }

    const std::vector<RecordedCall>& calls() const { return calls_; }
    std::size_t call_count() const { return calls_.size(); }
    std::uint32_t address() const { return address_; }
    // The native function that stands for this fake (what its slot holds).
    GameFunction native() const { return trampoline_; }

    void invoke(std::uint8_t* rdram, CpuContext* ctx);

private:
    std::uint32_t address_;
    std::size_t pool_index_;
    GameFunction trampoline_;
    Behaviour behaviour_;
    std::vector<RecordedCall> calls_;
    bool has_v0_ = false;
    std::uint32_t v0_ = 0;
    bool has_f0_ = false;
    float f0_ = 0;
    std::optional<ScopedSlot> slot_;
};

} // namespace harness
