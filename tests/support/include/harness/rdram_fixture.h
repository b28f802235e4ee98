#pragma once
// The harness for game code: a fresh RDRAM block and context per test, the register-contract
// call helper, and a diff that lists every changed byte.

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"
#include "platform/virtual_memory.h"
#include "harness/fatal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// Where the call helper puts the caller's stack: the top of the console's 8 MiB.
inline constexpr std::uint32_t test_stack_pointer = 0x807FFC00u;

// Arguments by the game's calling convention. Floats in f12/f14 are single precision unless
// given as doubles.
struct Args {
    std::uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    std::optional<float> f12, f14;
    std::optional<double> d12, d14;
    std::vector<std::uint32_t> stack; // words at sp + 0x10, sp + 0x14, ...
};

struct Result {
    std::uint64_t v0;
    std::uint64_t v1;
    float f0;
    double d0;
    std::uint32_t v0_u32() const { return static_cast<std::uint32_t>(v0); }
    std::int32_t v0_s32() const { return static_cast<std::int32_t>(v0); }
};

// Loads the arguments into ctx (sp = test_stack_pointer unless already set), calls the function
// and reads the results.
Result call(GameFunction function, std::uint8_t* rdram, CpuContext& ctx, const Args& args);

// A copy of chosen RDRAM ranges; diff() names every byte that changed since.
class RdramSnapshot {
public:
    // Ranges are (game address, size); by default the console's 8 MiB.
    explicit RdramSnapshot(const std::uint8_t* rdram,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {{0x80000000u, 0x800000u}});

    struct Change {
        std::uint32_t address;
        std::uint8_t before;
        std::uint8_t after;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> diff() const;
    // Changed bytes outside the allowed ranges (game address, size).
    std::vector<Change> diff_outside(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> allowed) const;

private:
    const std::uint8_t* rdram_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
    std::vector<std::vector<std::uint8_t>> copies_;
};

std::string describe(const std::vector<RdramSnapshot::Change>& changes, std::size_t limit = 16);

// A fresh 4 GiB RDRAM reservation with the runtime's 512 MiB committed, a zeroed context, and
// fatal exits turned into FatalError.
class RdramTest : public ::testing::Test {
protected:
    RdramTest();

    Result call(GameFunction function, const Args& args = {}) { return harness::call(function, rdram, ctx, args); }

    platform::Reservation block;
    std::uint8_t* rdram = nullptr;
    CpuContext ctx{};
    ThrowOnFatal fatal_guard;
};

} // namespace harness
