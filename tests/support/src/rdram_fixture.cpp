/*
 * Calls a game function with its arguments placed as the MIPS o32 convention wants them, and finds
 * which bytes of memory a call changed. RdramTest reserves the memory and resets the context that
 * such calls use. A snapshot copies its ranges when it is built and compares them with the memory
 * as it stands when diff is called, so it must be taken before the call under test and must not
 * outlive the memory.
 */
#include "harness/rdram_fixture.h"

#include "harness/call_check.h"

#include "quarn/call_check.h"
#include "quarn/rdram_block.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace harness {

Result call(GameFunction function, std::uint8_t* rdram, CpuContext& ctx, const Args& args) {
    install_call_check();
    // Zero counts as not set yet, so a test that chose its own stack pointer keeps it.
    if (ctx.gpr[reg::sp] == 0) ctx.gpr[reg::sp] = quarn::sign_extend(test_stack_pointer);
    quarn::set_gpr_u32(&ctx, reg::a0, args.a0);
    quarn::set_gpr_u32(&ctx, reg::a1, args.a1);
    quarn::set_gpr_u32(&ctx, reg::a2, args.a2);
    quarn::set_gpr_u32(&ctx, reg::a3, args.a3);
    if (args.f12) quarn::set_fpr_f32(&ctx, 12, *args.f12);
    if (args.f14) quarn::set_fpr_f32(&ctx, 14, *args.f14);
    if (args.d12) ctx.fpr[12].d = *args.d12;
    if (args.d14) ctx.fpr[14].d = *args.d14;
    const std::uint32_t sp = static_cast<std::uint32_t>(ctx.gpr[reg::sp]);
    for (std::size_t i = 0; i < args.stack.size(); ++i) {
        // The 16 bytes at sp are the home space o32 reserves for a0 to a3, so the fifth argument
        // lies at sp + 0x10 and the sixth at sp + 0x14.
        quarn::store_u32(rdram, sp + 0x10 + 4 * static_cast<std::uint32_t>(i), args.stack[i]);
    }
    {
        // The function called is game code even when the test names its body rather than its
        // slot: what it reads after its own calls is checked as well (its results, read below by
        // the test, are not).
        struct TestsOwnCall {
            TestsOwnCall() { quarn::call_check::enter(0); }
            // Runs even when the function leaves by an exception, which keeps enter and exit
            // paired.
            ~TestsOwnCall() { quarn::call_check::exit(0); }
        } checked;
        function(rdram, &ctx);
    }
    return Result{ctx.gpr[reg::v0], ctx.gpr[reg::v1], quarn::fpr_f32(&ctx, 0), ctx.fpr[0].d};
}

RdramSnapshot::RdramSnapshot(const std::uint8_t* rdram, std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges)
    : rdram_(rdram), ranges_(std::move(ranges)) {
    for (const auto& [address, size] : ranges_) {
        // The bytes are copied in host order, so a range holds exactly the game bytes it names
        // only if it starts and ends on a four-byte boundary.
        const std::uint8_t* p = rdram + quarn::rdram_offset(address);
        copies_.emplace_back(p, p + size);
    }
}

std::vector<RdramSnapshot::Change> RdramSnapshot::diff() const {
    std::vector<Change> out;
    for (std::size_t r = 0; r < ranges_.size(); ++r) {
        const auto [address, size] = ranges_[r];
        const std::uint8_t* now = rdram_ + quarn::rdram_offset(address);
        const std::vector<std::uint8_t>& before = copies_[r];
        for (std::uint32_t i = 0; i < size; ++i) {
            if (now[i] != before[i]) {
                // Host offset i holds the game byte at (offset ^ 3).
                std::uint32_t game = (quarn::rdram_offset(address) + i) ^ 3u;
                out.push_back({game + quarn::rdram_base_address, before[i], now[i]});
            }
        }
    }
    // The xor reverses the order inside a word: host offsets 0, 1, 2, 3 give game offsets 3, 2, 1,
    // 0, so the list is not yet in address order.
    std::sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.address < b.address; });
    return out;
}

std::vector<RdramSnapshot::Change>
RdramSnapshot::diff_outside(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> allowed) const {
    std::vector<Change> out;
    for (const Change& c : diff()) {
        bool inside = false;
        for (const auto& [address, size] : allowed) {
            // The first test keeps the subtraction from wrapping, and comparing the distance with
            // size avoids an overflow of address + size near the top of the address space.
            if (c.address >= address && c.address - address < size) inside = true;
        }
        if (!inside) out.push_back(c);
    }
    return out;
}

std::string describe(const std::vector<RdramSnapshot::Change>& changes, std::size_t limit) {
    std::string out;
    char line[64];
    for (std::size_t i = 0; i < changes.size() && i < limit; ++i) {
        std::snprintf(line, sizeof line, "0x%08X: %02X -> %02X\n", changes[i].address, changes[i].before,
                      changes[i].after);
        out += line;
    }
    if (changes.size() > limit) out += "... " + std::to_string(changes.size() - limit) + " more\n";
    return out;
}

RdramTest::RdramTest() : block(quarn::reserve_rdram()) {
    if (!block) throw std::runtime_error("cannot reserve RDRAM for the test");
    rdram = block.data();
    quarn::reset_context(ctx);
}

} // namespace harness
