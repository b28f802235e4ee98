#pragma once
// What the engine tests share: the boot region as a simple bump allocator, and the engine error
// reporter as a recorder that stops (throws) for fatal codes.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "kalvane/error_handling.h"

#include <cstdint>
#include <vector>

namespace engine_test {

struct Report {
    std::uint32_t threshold, module, key, code;
    bool operator==(const Report&) const = default;
};

class EngineTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t region_start = 0x80300000u;

    EngineTest() {
        quarn::store_u8(rdram, 0x800C9540u, 1); // the memory system's module number
        call(func_800A53BC, {.a0 = 2});
    }

    // Codes reported since the start (or the last clear of this list).
    std::vector<std::uint32_t> codes() const {
        std::vector<std::uint32_t> out;
        for (const Report& r : reports) out.push_back(r.code);
        return out;
    }
    // True when the call stopped the game through the reporter with `code`.
    template <typename Body>
    bool stops_with(std::uint32_t code, Body&& body) {
        try {
            body();
        } catch (const harness::FatalError&) {
            return !reports.empty() && reports.back().code == code;
        }
        return false;
    }

    std::vector<Report> reports;
    std::uint32_t next_region = region_start;
    std::vector<std::uint32_t> released;
    // The boot region: 8-aligned blocks one after another (override `region_answer` to return
    // something else).
    std::uint32_t region_answer = 0xFFFFFFFFu;
    harness::FakeFunction region{0x80002EDCu, [this](std::uint8_t*, CpuContext* c) {
                                     const std::uint32_t size = quarn::gpr_u32(c, reg::a0);
                                     std::uint32_t block = next_region;
                                     if (region_answer != 0xFFFFFFFFu) {
                                         block = region_answer;
                                     } else {
                                         next_region += (size + 7) & ~7u;
                                     }
                                     quarn::set_gpr_u32(c, reg::v0, block);
                                 }};
    harness::FakeFunction region_release{
        0x80002DA4u, [this](std::uint8_t*, CpuContext* c) { released.push_back(quarn::gpr_u32(c, reg::a0)); }};
    harness::FakeFunction reporter{
        0x80082C8Cu, [this](std::uint8_t*, CpuContext* c) {
            const Report r{quarn::gpr_u32(c, reg::a0) & 0xFFFF, quarn::gpr_u32(c, reg::a1) & 0xFF,
                           quarn::gpr_u32(c, reg::a2), quarn::gpr_u32(c, reg::a3) & 0xFFFF};
            reports.push_back(r);
            if (r.code < r.threshold) {
                kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1, "engine error");
            }
        }};
    harness::FakeFunction clear_report{0x80082B24u};
};

} // namespace engine_test
