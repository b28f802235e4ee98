/*
 * Each routine here appends a line of text to one shared list, so a test can compare what
 * generated code did, and in what order, with plain strings. The LiveTest constructor empties that
 * list, notes which RDRAM block to expect, resets the context and fills the inputs with these
 * routines. A test then compiles a context or a few words, passes the output to run, which calls
 * the generated function on the fixture's RDRAM and context, and reads the list or the registers
 * afterwards.
 */
#pragma once
// Runs translated mod code: an RDRAM block and context from the shared harness, inputs whose
// routines record what generated code asked of them, and a compile helper over the live generator.

#include "N64Quarn/live_generator.h"
#include "support/mod_fixture.h"
#include "harness/rdram_fixture.h"

#include <fmt/format.h>

#include <sstream>
#include <string>
#include <vector>

namespace N64Quarn::test {

// What the recording routines saw, in order.
inline std::vector<std::string>& recorded() {
    // A static inside an inline function is one object for the whole program, so it outlives a
    // single test; the LiveTest constructor has to clear it.
    static std::vector<std::string> calls;
    return calls;
}
// Returns a reference to the pointer itself, so the constructor can assign the block that the
// routines compare against.
inline std::uint8_t*& expected_rdram() {
    static std::uint8_t* rdram = nullptr;
    return rdram;
}

inline void record_switch_error(const char* func, std::uint32_t vram, std::uint32_t table) {
    recorded().push_back(fmt::format("switch_error {} 0x{:08X} 0x{:08X}", func, vram, table));
}
inline void record_break(std::uint32_t vram) { recorded().push_back(fmt::format("break 0x{:08X}", vram)); }
// A wrong pointer is recorded as a trailing " ?" instead of being asserted here, so it surfaces as
// a string mismatch in the test's own comparison.
inline void record_pause(std::uint8_t* rdram) { recorded().push_back(rdram == expected_rdram() ? "pause" : "pause ?"); }
inline void record_event(std::uint8_t* rdram, CpuContext*, std::uint32_t index) {
    recorded().push_back(fmt::format("event {}{}", index, rdram == expected_rdram() ? "" : " ?"));
}
inline void record_hook(std::uint8_t* rdram, CpuContext*, std::uint64_t slot) {
    recorded().push_back(fmt::format("hook {}{}", slot, rdram == expected_rdram() ? "" : " ?"));
}
// gpr[4] is a0, the first argument register, so the text shows which argument value had reached
// the context by the time of the call.
inline void record_callee(std::uint8_t* rdram, CpuContext* ctx) {
    recorded().push_back(fmt::format("callee a0={}{}", ctx->gpr[4], rdram == expected_rdram() ? "" : " ?"));
}
inline void record_other_callee(std::uint8_t*, CpuContext* ctx) {
    recorded().push_back(fmt::format("other a0={}", ctx->gpr[4]));
}
// Hands back record_callee for whatever address is asked, so a lookup that is then called leaves
// two entries: "lookup 0x80005000", then "callee a0=...".
inline TranslatedFunction record_lookup(std::uint32_t vram) {
    recorded().push_back(fmt::format("lookup 0x{:08X}", vram));
    return &record_callee;
}

class LiveTest : public ::harness::RdramTest {
protected:
    LiveTest() {
        recorded().clear();
        expected_rdram() = rdram;
        quarn::reset_context(ctx);
        inputs.cop0_status_read = &quarn::cop0_status_read;
        inputs.cop0_status_write = &quarn::cop0_status_write;
        inputs.switch_error = &record_switch_error;
        inputs.do_break = &record_break;
        inputs.get_function = &record_lookup;
        inputs.pause_self = &record_pause;
        inputs.trigger_event = &record_event;
        inputs.run_hook = &record_hook;
        // The inputs hold raw pointers into the two vectors. Changing elements in place is fine,
        // as the loop below does, but growing either vector could move its storage and leave the
        // pointer dangling.
        inputs.reference_section_addresses = reference_addresses.data();
        inputs.local_section_addresses = local_addresses.data();
        // Mod sections placed where they were linked, unless a test moves them.
        for (std::size_t i = 0; i < local_addresses.size(); ++i)
            local_addresses[i] = static_cast<std::int32_t>(0x80000000u + 0x10000u * i);
    }

    LiveGeneratorOutput compile(const Context& context, std::string* err = nullptr) {
        // Sized for the number of functions in the context, and given the inputs as they stand
        // now, so a test that wants other routines or addresses sets them before compiling.
        LiveGenerator generator(context.functions.size(), inputs);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        bool ok = true;
        // Stops at the first function that fails, so the captured error text ends with that
        // failure.
        for (std::size_t i = 0; i < context.functions.size() && ok; ++i) {
            std::ostringstream text;
            ok = translate_function_live(generator, context, i, text, {}, true);
        }
        // Read before finish() runs, so err holds what translation printed and nothing from
        // finishing. GoogleTest allows one capturer per stream at a time, so a test must not be
        // capturing either stream itself when it compiles.
        const std::string e = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        if (err != nullptr) *err = e;
        LiveGeneratorOutput out = generator.finish();
        // Overrides whatever finish() reported, so the output of a failed translation is stopped
        // by the check in run.
        if (!ok) out.good = false;
        return out;
    }

    // Compiles `code` as function 0 at 0x80000000 (section 0, 0x200 bytes, data words at +0x100).
    LiveGeneratorOutput compile_words(const std::vector<std::uint32_t>& code,
                                      const std::vector<std::uint32_t>& data = {}) {
        TestMod mod;
        // The data goes in at byte 0x100 of the same section, so with data present the code can be
        // at most 64 words; a longer one would have its tail overwritten.
        mod.section(0x80000000u, 0, code, 0x200);
        put_words(mod.binary, 0x100, data);
        mod.function(0, 0, static_cast<std::uint32_t>(4 * code.size()), "f");
        return compile(mod.build());
    }

    // A failed ASSERT returns from this helper and not from the calling test, which goes on with
    // the registers and the recorded list as they were.
    void run(const LiveGeneratorOutput& out, std::size_t index = 0) {
        ASSERT_TRUE(out.good);
        ASSERT_NE(out.functions.at(index), nullptr);
        out.functions[index](rdram, &ctx);
    }

    LiveGeneratorInputs inputs;
    std::vector<std::int32_t> reference_addresses = std::vector<std::int32_t>(16, 0);
    std::vector<std::int32_t> local_addresses = std::vector<std::int32_t>(4, 0);
};

} // namespace N64Quarn::test
